// The application: builder, application, and the cloneable, thread-safe handle.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "fw/backend.h"
#include "fw/component.h"
#include "fw/context.h"
#include "fw/events.h"
#include "fw/invoke.h"
#include "fw/menu.h"
#include "fw/protocol.h"
#include "fw/runtime.h"
#include "fw/support/result.h"
#include "fw/webview.h"
#include "fw/window.h"

namespace fw {

namespace detail {
struct AppCore;
}

class App;

struct UriSchemeContext {
  const AppHandle& app;
  std::string webview_label;
};
using UriSchemeHandler = std::function<void(const UriSchemeContext&, UriSchemeRequest, UriSchemeResponder)>;

enum class RunEvent : std::uint8_t { Ready, ExitRequested, Exit };

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  // Managed state, by type. manage() keeps the first value of a type and drops later ones
  // (answers false then).
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  std::optional<Window> get_window(std::string_view label) const;
  std::optional<WebView> get_webview(std::string_view label) const;

  // Thread-safe; fails once the event loop has ended.
  Status post(std::function<void()> task) const;
  bool on_ui_thread() const;

  const AppContext& context() const;
  const DesktopConfig& config() const { return context().config; }
  const PackageDetails& package_info() const { return context().package; }
  const std::string& invoke_key() const;

  // Events: listeners run on the UI thread; emit may be called from any thread.
  EventId listen(std::string name, std::function<void(const Event&)> handler) const;
  void unlisten(EventId id) const;
  Status emit(std::string name, const Json& payload) const;

  // UI thread.
  Status set_menu(Menu menu) const;
  void on_menu_event(std::function<void(const AppHandle&, const std::string& id)> handler) const;
  Result<Window> create_window(const WindowEntry& entry) const;

  // Ends the application with `code`; from any thread. The request is posted: the run
  // event ExitRequested and the components' exit hooks run on the UI thread, then the loop
  // quits. If the request cannot reach the event loop the process ends here (std::exit)
  // with `code` after the components' exit hooks.
  void exit(int code) const;

  Runtime& runtime() const;

  template <class C>
  C* component() const {
    for (Component* c : components()) {
      if (auto* typed = dynamic_cast<C*>(c)) return typed;
    }
    return nullptr;
  }
  std::vector<Component*> components() const;

  const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  // Draws the invoke key (16 bytes of entropy, Z85); a failing entropy source stops the
  // process.
  explicit Builder(std::unique_ptr<Backend> backend);
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Component> component);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    return *this;
  }
  Builder& register_asynchronous_uri_scheme_protocol(std::string scheme, UriSchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  // Bare (application) commands are admitted only from local pages and from remote pages
  // for which this predicate answers true; others are refused with an error reply. The
  // predicate sees the URL of the document that sent the call (the one the view has
  // committed), never the address of a load in progress.
  Builder& trusted_remote(std::function<bool(const weburl::Url&)> predicate);
  // Runs once on the UI thread when the loop is ready, after the configuration's windows
  // marked for creation exist. An error ends the application with status 1 after the line
  // "Failed to setup app: <error>" (log and standard error).
  Builder& setup(std::function<Status(App&)> setup);

  // The key drawn at construction (20 characters of Z85).
  const std::string& invoke_key() const noexcept;

  // Registers the asset scheme and the application's schemes with the backend, then
  // initialises the components in order. The builder is used up.
  Result<App> build(AppContext context);

 private:
  // A second value of one type stops the process: registration is a programming step.
  void manage_any(std::type_index type, std::shared_ptr<void> value);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The one owner of the running application. When it goes away (on the UI thread) the core
// stops the runtime and releases windows, web views, handlers, states and components;
// handles kept elsewhere stay valid objects whose requests then fail.
class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);
  ~App();
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const;
  // Runs the event loop on the calling (main) thread until exit; returns the exit code.
  // The application also ends (with 0) when its last window is destroyed. After the loop
  // the components' exit hooks run (once, also when the loop ended on its own).
  int run(std::function<void(const AppHandle&, RunEvent)> on_event = {});

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw
