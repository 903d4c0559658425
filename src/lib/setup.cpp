/*
 * Builds the main window once the event loop is ready. A native-decorated window holds two child
 * web views: an unfocused title bar across the top, and the content view below it, which gets the
 * navigation policy, init scripts, user agent and page-load tracking. Before any view exists, the
 * sign-in, update and start-page-load states are managed and the update loop is started, because
 * views and background work look them up. Any failing step returns its error and the steps after
 * it do not run; some invalid conditions stop the process instead.
 */
#include "lib/setup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "auth/deep_link.h"
#include "auth/sign_in.h"
#include "base/fatal.h"
#include "base/labels.h"
#include "base/stand_in_port.h"
#include "build_settings.h"
#include "chrome/chrome_state.h"
#include "chrome/layout.h"
#include "chrome/watcher.h"
#include "chrome_scheme/scheme.h"
#include "fw/components/deep_link.h"
#include "fw/runtime.h"
#include "fw/support/json.h"
#include "handoff/exchange.h"
#include "lib/window_events.h"
#include "menu/app_menu.h"
#include "navigation/opener.h"
#include "navigation/policy.h"
#include "navigation/script.h"
#include "platform/native_ops.h"
#include "reachability/probe.h"
#include "reachability/start_page_loads.h"
#include "updater/first_check_delay.h"
#include "updater/state.h"
#include "updater/task.h"
#include "weburl/url.h"

namespace kestrion::lib {

namespace {

// The default stack of new threads elsewhere on this platform family; glibc would give
// the main thread's limit instead.
constexpr std::size_t WATCHER_STACK_BYTES = std::size_t{2} * 1024 * 1024;

// The main entry must be in the compiled-in configuration; without it the process stops, so the
// reference returned always points into the app's config.
const fw::WindowEntry& main_entry(const fw::AppHandle& app) {
  const auto& windows = app.config().windows;
  const auto found = std::ranges::find(windows, base::MAIN_LABEL, &fw::WindowEntry::label);
  if (found == windows.end()) {
    base::stop_process(std::string("fenêtre \"") + std::string(base::MAIN_LABEL) + "\" absente de " +
                       std::string(CONFIG_FILE_NAME));
  }
  return *found;
}

// Not focused when created; setup later gives focus to the content view.
fw::WebViewBuilder title_bar_builder() {
  auto url = weburl::Url::parse(chrome_scheme::chrome_url("/"));
  if (!url) base::stop_process("URL de la barre de titre invalide");
  return fw::WebViewBuilder(std::string(base::CHROME_LABEL),
                            fw::WebViewUrl{fw::WebViewUrl::Kind::CustomProtocol, url->href()})
      .focused(false);
}

fw::WebViewBuilder content_builder(const fw::AppHandle& app, const fw::WindowEntry& entry,
                                   const navigation::ExternalOpenFlag& external_open) {
  // The policy is copied into the navigation and new-window closures, so both judge with the same
  // starter, flag and launch count. Loopback targets are not allowed.
  const navigation::PolicyContext policy{.start_sign_in = auth::sign_in_starter(app),
                                         .opener_app = app,
                                         .external_open = external_open,
                                         .allow_loopback = false};
  // The pages' own opener calls count against the same launches as the view's navigations.
  if (auto* opener = app.component<fw::opener::Opener>()) {
    // Without the opener component, no gate is set.
    opener->set_launch_gate(navigation::page_launch_gate(policy.launches));
  }
  auto builder = fw::WebViewBuilder::from_config(entry);
  // The target script is registered before the navigation script, so pages see __KESTRION_TARGET__
  // first.
  builder.user_agent(content_user_agent(app.package_info().version))
      .initialization_script_for_main_frame(target_script(base::on_stand_in_port(settings::TARGET_URL)))
      .initialization_script_for_main_frame(navigation::navigation_script_for(chrome::PLATFORM))
      .on_navigation([policy](const fw::NavigationRequest& request) {
        return navigation::navigation_policy(policy, request);
      })
      .on_new_window([policy](const weburl::Url& url, const fw::NewWindowFeatures& features) {
        return navigation::new_window_policy(policy, url, features);
      })
      .on_page_load([app](const fw::WebView&, const fw::PageLoadEvent& event) {
        // Each load event updates the title bar's loading state first, then the reachability
        // tracking.
        chrome::track_loading(app, event);
        reachability::note_page_load(app, event);
      })
      .on_document_title_changed(
          [app](const fw::WebView&, const std::string& title) { chrome::track_title(app, title); })
      .on_download(navigation::allow_download);
  return builder;
}

}  // namespace

SetupOptions default_setup_options() {
  return SetupOptions{
      .start_reachability_probe = reachability::start_reachability_probe,
      .start_chrome_watcher = spawn_chrome_watcher,
  };
}

std::string target_script(std::string_view target_url) {
  return "window.__KESTRION_TARGET__=" + fw::json_string(target_url) + ";";
}

std::string content_user_agent(const fw::SemVer& version) {
  return std::string(USER_AGENT_PRODUCT) + "/" + version.to_string();
}

void spawn_chrome_watcher(const fw::AppHandle& app) {
  // The watcher gets the runtime's stop token and ends when the runtime stops at quit.
  auto started = app.runtime().run_loop(
      [app](std::stop_token stop) { chrome::chrome_watcher(app, stop); },
      fw::LoopOptions{.name = {}, .stack_bytes = WATCHER_STACK_BYTES, .stop_wait = {}});
  if (!started) base::stop_process("failed to spawn thread");
}

fw::Status setup(fw::App& app, const SetupOptions& options) {
  const fw::AppHandle handle = app.handle();

  // Both states exist before any web view or background activity can look for them.
  handle.manage(std::make_shared<auth::SignInState>());
  handle.manage(std::make_shared<updater::UpdateState>());
  // Before the content web view, so that its first page load is seen.
  handle.manage(std::make_shared<reachability::StartPageLoads>());
  // Nothing waits for the update task: it lives until the runtime stops at quit.
  updater::update_loop(handle, updater::loop_delays_from_environment());

  // Links delivered by the deep-link component go to the same listener path as a later launch
  // does, with the code exchange as starter.
  handle.listen(std::string(fw::deep_link::NEW_URL_EVENT), [handle](const fw::Event& event) {
    auth::deep_link_listener(handle, event, handoff::spawn_code_exchange);
  });

  // The undecorated original entry configures the content view; only the window is made from the
  // copy.
  fw::WindowEntry entry = main_entry(handle);
  auto external_open = navigation::make_external_open_flag();

  // The window always has its native decorations, whatever the entry or a saved state says.
  fw::WindowEntry window_entry = entry;
  window_entry.decorations = true;
  auto window = handle.create_window(window_entry);
  if (!window) return std::unexpected(std::move(window.error()));

  // The inner size is in physical pixels, so it is divided by the scale to get logical sizes. For
  // example, 2560×1440 at 2.0 gives 1280×720.
  auto scale = window->scale_factor();
  if (!scale) return std::unexpected(std::move(scale.error()));
  auto inner = window->inner_size();
  if (!inner) return std::unexpected(std::move(inner.error()));
  // Zero, NaN, infinity, subnormal and negative scales stop the process before any division.
  if (!std::isnormal(*scale) || *scale < 0) base::stop_process("facteur d'échelle de la fenêtre invalide");
  const double width = inner->width / *scale;
  const double height = inner->height / *scale;

  auto title_bar = window->add_child(title_bar_builder(), fw::LogicalPosition{0.0, 0.0},
                                     fw::LogicalSize{width, chrome::HEIGHT});
  if (!title_bar) return std::unexpected(std::move(title_bar.error()));

  auto content = window->add_child(content_builder(handle, entry, external_open),
                                   fw::LogicalPosition{0.0, chrome::HEIGHT},
                                   fw::LogicalSize{width, std::max(height - chrome::HEIGHT, 0.0)});
  if (!content) return std::unexpected(std::move(content.error()));

  platform::enable_swipe_navigation(*content);

  // The context holds copies of the handle, the shared external-open flag and the window for every
  // window event.
  window->on_window_event(
      [context = WindowEventContext{.app = handle, .external_open = external_open, .window = *window}](
          const fw::WindowEvent& event) { handle_window_event(context, event); });

  // An empty function, as tests may pass, starts no probe.
  if (options.start_reachability_probe) options.start_reachability_probe(*content);

  auto menu = menu::build_menu(handle);
  if (!menu) return std::unexpected(std::move(menu.error()));
  // A menu that fails to install ends setup with its error.
  if (auto installed = handle.set_menu(std::move(*menu)); !installed) return installed;
  handle.on_menu_event(
      [zoom_level = std::make_shared<menu::ZoomLevel>(1.0)](const fw::AppHandle& app, const std::string& id) {
        menu::handle_menu_event(*zoom_level, app, id);
      });

  // Started last, once the views and menu it may watch exist.
  if (options.start_chrome_watcher) options.start_chrome_watcher(handle);

  (void)content->set_focus();
  // Empty status: setup succeeded and the event loop proceeds.
  return {};
}

}  // namespace kestrion::lib
