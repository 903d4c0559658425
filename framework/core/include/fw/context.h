// The compiled-in application context that the application is built from.
// Built once (on a thread of its own at start-up), read-only afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/acl.h"
#include "fw/support/json.h"
#include "fw/support/semver.h"

namespace fw {

enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };

// One window description. Optional values that are not set are absent, not empty.
struct WindowEntry {
  std::string label;
  bool create = true;
  std::string url = "index.html";  // a path among the application's assets
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool zoom_hotkeys_enabled = false;
  bool drag_drop_enabled = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool javascript_disabled = false;
  std::optional<std::string> user_agent;
};

struct SecuritySettings {
  std::string csp;                        // the content-security policy text
  std::vector<std::string> capabilities;  // capability identifiers
};

// Settings per component, by component name (e.g. "deep-link", "shell", "updater").
using PluginSettings = std::map<std::string, Json, std::less<>>;

struct DesktopConfig {
  std::string product_name;
  std::string identifier;  // reverse-DNS; names the per-user directories
  std::string web_assets_dir;
  std::vector<WindowEntry> windows;
  SecuritySettings security;
  PluginSettings plugins;
  std::vector<std::string> bundle_icons;

  const WindowEntry* window(std::string_view label) const noexcept;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// RGBA, 4 bytes a pixel, rows from the top.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class CspHashKind : std::uint8_t { Script, Style };
struct CspHash {
  CspHashKind kind;
  std::string value;  // e.g. "'sha256-...='"
};

// Embedded assets served by the asset protocol. Keys carry a leading slash.
// Stored bytes may be Brotli-compressed; they live in the program's read-only data.
struct AssetEntry {
  std::span<const std::uint8_t> bytes;
  bool brotli = false;
  std::string_view mime_type = "text/html";
};
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::map<std::string, AssetEntry, std::less<>> entries,
             std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes)
      : entries_(std::move(entries)), page_hashes_(std::move(page_hashes)) {}

  // Decompressed bytes of a key, or nothing for a key not in the table.
  std::optional<std::string> get(std::string_view key) const;
  const AssetEntry* entry(std::string_view key) const noexcept;
  std::span<const CspHash> page_hashes(std::string_view key) const noexcept;
  std::span<const CspHash> global_hashes() const noexcept { return {}; }
  const auto& entries() const noexcept { return entries_; }

 private:
  std::map<std::string, AssetEntry, std::less<>> entries_;
  std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes_;
};

// A certificate trusted besides the system's CAs: by the web engine for the named hosts
// only, and by the updater's requests (a development server on loopback, say).
struct TrustedCertificate {
  std::filesystem::path pem_file;  // skipped while it is not a regular file
  std::vector<std::string> hosts;  // as the engine names them: "localhost", "127.0.0.1", "[::1]"
};

struct AppContext {
  DesktopConfig config;
  AssetTable assets;
  Image default_window_icon;
  PackageDetails package;
  AccessData access;
  std::optional<TrustedCertificate> trusted_certificate;  // none: the system's CAs alone
};

}  // namespace fw
