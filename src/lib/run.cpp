#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/fatal.h"
#include "chrome/chrome_state.h"
#include "chrome_scheme/scheme.h"
#include "config/app_context.h"
#include "config/assets.h"
#include "fw/components/deep_link.h"
#include "fw/components/logging.h"
#include "fw/components/opener.h"
#include "fw/components/shell.h"
#include "fw/components/single_instance.h"
#include "fw/components/window_state.h"
#include "fw/support/log.h"
#include "fw/support/threads.h"
#include "fw/updater/component.h"
#include "lib/dispatcher.h"
#include "lib/second_instance.h"
#include "navigation/redact.h"
#include "navigation/url_class.h"

namespace kestrion::lib {

void register_components(fw::Builder& builder) {
  using fw::window_state::StateFlags;
  builder.plugin(fw::make_single_instance(on_second_instance))
      .plugin(
          fw::make_window_state(StateFlags::ALL & ~StateFlags::DECORATIONS, std::string(WINDOW_STATE_FILE)))
      .plugin(fw::make_shell())
      .plugin(fw::make_opener())
      .plugin(fw::make_deep_link())
      .plugin(std::make_unique<fw::updater::UpdaterComponent>())
      .plugin(fw::make_logging(
          fw::logging::Options{.level = fw::log::Level::Info, .to_stdout = true, .max_file_bytes = 40000}));
}

void register_shell(fw::Builder& builder, SetupOptions options) {
  builder.manage(std::make_shared<chrome::Chrome>())
      .register_asynchronous_uri_scheme_protocol(std::string(chrome_scheme::SCHEME),
                                                 chrome_scheme::serve_chrome_page)
      .invoke_handler(dispatch_command)
      .setup([options = std::move(options)](fw::App& app) { return setup(app, options); });
}

fw::Builder make_builder(std::unique_ptr<fw::Backend> backend) {
  fw::Builder builder(std::move(backend));
  register_components(builder);
  register_shell(builder);
  return builder;
}

fw::AppContext build_context() {
  config::ContextSlot slot;
  auto joined = fw::run_joined_with_stack(
      fw::stack_8mib, [&slot] { config::app_context(slot, config::compiled_asset_table()); },
      "unable to create thread with 8MiB stack", "gen-context");
  if (!joined) base::stop_process(joined.error().message);
  auto context = slot.take();
  if (!context) {
    base::stop_process("the generated context panicked during its creation: " + context.error().message);
  }
  return std::move(*context);
}

int run_with(std::unique_ptr<fw::Backend> backend) {
  // The framework writes page URLs to the log in the shell's redacted form.
  fw::log::set_url_redactor(navigation::redact_url);
  fw::Builder builder = make_builder(std::move(backend));
  auto context = build_context();
  // Remote pages reach the shell's own commands only when the URL classifier calls them
  // the product's own; partner pages shown in the window reach none. The URL is that of the
  // document that sent the call: a partner page whose navigation to a product page is still
  // loading is still the partner page.
  builder.trusted_remote([](const weburl::Url& url) {
    return navigation::classify_url(url, false) == navigation::UrlClass::InApp;
  });
  int code = 0;
  bool background_ended = true;
  {
    auto app = builder.build(std::move(context));
    if (!app) base::stop_process("error while running Kestrion Desktop: " + app.error().message);
    code = app->run({});
    // Every background task, timer and loop (probe, watcher, installer) ends here, before
    // the application they use is released.
    background_ended = app->handle().runtime().stop();
  }
  if (!background_ended) {
    // A loop still inside a call that does not watch its stop (an installation that the
    // watchdog cut short, a name resolution that hangs) must not meet the static
    // destructors of the process's end: leave without them.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace kestrion::lib
