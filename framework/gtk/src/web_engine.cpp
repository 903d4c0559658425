/*
 * Builds the application's WebKit context: data and cache directories under the XDG base
 * directories, made user-only before the engine uses them, a website data manager that fails on
 * TLS errors, the web-process sandbox, an optional extra certificate for listed hosts, and
 * download tracking. Custom schemes are registered on that context and recorded in a process-wide
 * set that scheme_is_registered reads.
 */
#include "web_engine.h"

#include <glib/gstdio.h>

#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "downloads.h"
#include "fw/support/atomic_file.h"
#include "fw/support/xdg.h"
#include "log.h"
#include "scheme_request.h"

namespace fw::gtk {
namespace {

// Schemes registered with any context of the process; touched on the UI thread only.
std::set<std::string, std::less<>>& registered_schemes() {
  // A function-local static, so it exists before its first use.
  static std::set<std::string, std::less<>> schemes;
  return schemes;
}

bool usable_identifier(std::string_view id) {
  // Rejects names that would resolve to the base directory itself or its parent ("..") and any '/'
  // or NUL, which would split or cut the path.
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

// The engine keeps pages' cookies, storage and cache here: the user's alone, made so before
// the engine writes anything (every directory made on the way too), and an older one
// tightened.
void make_private_dir(const std::filesystem::path& dir) {
  // On failure only a warning is logged and the permission change is skipped.
  if (auto made = create_private_directories(dir); !made) {
    log_warn("cannot create " + dir.string(), made.error().message);
    return;
  }
  // Sets 0700 on a directory that already existed too.
  g_chmod(dir.c_str(), 0700);
}

// Trusted besides the system's CAs, for its hosts only.
void trust_certificate(WebKitWebContext* context, const TrustedCertificate& trusted) {
  // No file, or not a regular file: nothing extra is trusted and nothing is logged.
  if (trusted.pem_file.empty() || !g_file_test(trusted.pem_file.c_str(), G_FILE_TEST_IS_REGULAR)) return;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
  if (cert == nullptr) {
    log_warn("trusted certificate unreadable", error != nullptr ? error->message : trusted.pem_file.string());
    g_clear_error(&error);
    return;
  }
  // Each listed host gets the same certificate; the local reference is dropped after the loop.
  for (const auto& host : trusted.hosts)
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host.c_str());
  g_object_unref(cert);
}

struct SchemeRoute {
  // Heap-allocated at registration and deleted by the destroy callback given there.
  NativeSchemeHandler handler;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded("scheme request", [&] { serve_scheme_request(request, static_cast<SchemeRoute*>(data)->handler); });
}

}  // namespace

EngineDirs engine_dirs(const std::string& identifier) {
  // "", ".", ".." or "a/b" all fall back to "fw-application".
  std::string id = usable_identifier(identifier) ? identifier : std::string("fw-application");
  return EngineDirs{xdg::app_dir(xdg::BaseDir::Data, id) / "webkit",
                    xdg::app_dir(xdg::BaseDir::Cache, id) / "webkit"};
}

WebEngine::WebEngine(const std::string& identifier, const std::optional<TrustedCertificate>& trusted)
    : dirs_(engine_dirs(identifier)) {
  make_private_dir(dirs_.data);
  make_private_dir(dirs_.cache);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dirs_.data.c_str(), "base-cache-directory", dirs_.cache.c_str(), nullptr);
  // Any certificate error fails the load rather than being ignored.
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context is made with the manager, so the local reference is released.
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  if (trusted) trust_certificate(context_, *trusted);
  // Downloads go to the directory the callback returns.
  track_downloads(context_, [] { return xdg::download_dir(); });
}

WebEngine::~WebEngine() {
  if (context_ != nullptr) g_object_unref(context_);
}

bool scheme_is_registered(std::string_view scheme) {
  return registered_schemes().contains(scheme);
}

void WebEngine::register_scheme(const std::string& scheme, NativeSchemeHandler handler) {
  // Inserting a scheme already in the set leaves one entry.
  registered_schemes().insert(scheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &on_scheme_request,
                                         new SchemeRoute{std::move(handler)},
                                         [](gpointer p) { delete static_cast<SchemeRoute*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Secure and CORS-enabled, so pages served from the scheme count as secure contexts and can make
  // cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fw::gtk
