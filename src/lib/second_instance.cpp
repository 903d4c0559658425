/*
 * Handles a later launch of the program. It brings the main window back and passes each argument
 * that parses as a URL of the shell's scheme to the deep-link handler, in argument order, with the
 * code exchange as its starter.
 */
#include "lib/second_instance.h"

#include <utility>

#include "auth/deep_link.h"
#include "base/labels.h"
#include "handoff/exchange.h"

namespace kestrion::lib {

// The comparison is exact; parsing already lower-cases the scheme.
bool is_app_scheme(const weburl::Url& url) {
  return url.scheme() == base::APP_SCHEME;
}

std::vector<weburl::Url> app_links(const std::vector<std::string>& args) {
  std::vector<weburl::Url> links;
  for (const auto& arg : args) {
    // Arguments that fail to parse, and URLs of other schemes, are skipped silently.
    auto url = weburl::Url::parse(arg);
    if (url && is_app_scheme(*url)) links.push_back(std::move(*url));
  }
  return links;
}

void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd,
                        std::string activation_token) {
  (void)cwd;
  // With no main window, the window steps are skipped, but the links are still handled below.
  // Their results are ignored.
  if (auto window = app.get_window(base::MAIN_LABEL)) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->present(std::move(activation_token));
  }
  // Each accepted link may spawn its own code exchange, which is not waited for.
  for (const auto& link : app_links(args)) auth::handle_deep_link(app, link, handoff::spawn_code_exchange);
}

}  // namespace kestrion::lib
