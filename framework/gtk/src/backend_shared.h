// What the backend shares with its windows. Windows may outlive the backend object
// (the core decides the order), so they hold this, never the backend itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/menu.h"
#include "web_engine.h"

namespace fw::gtk {

struct WindowState;

struct AppInfo {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string authors;
  std::string description;
};

struct BackendShared {
  AppInfo info;
  std::optional<TrustedCertificate> trusted_certificate;
  std::vector<std::pair<std::string, NativeSchemeHandler>> schemes;  // registered before the engine exists
  std::unique_ptr<WebEngine> engine;
  std::optional<Menu> menu;
  std::function<void(const std::string& id)> menu_activated;
  std::vector<std::weak_ptr<WindowState>> windows;
  // Ends the event loop with a code (the menu's Quit uses it).
  std::function<void(int)> quit;

  // The engine, made at first use with the application's identity.
  WebEngine& web_engine() {
    if (!engine) {
      engine = std::make_unique<WebEngine>(info.identifier, trusted_certificate);
      for (auto& [scheme, handler] : schemes) engine->register_scheme(scheme, handler);
    }
    return *engine;
  }
  const std::string& app_name() const { return info.product_name; }
};

}  // namespace fw::gtk
