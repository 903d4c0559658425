#include "marking_backend.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "fw/support/json.h"

namespace kestrion::bench {

void mark(const char* name) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> written;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::lock_guard guard(lock);
  if (!written.emplace(name).second) return;
  std::fprintf(stderr, "bench-mark %.6f %s\n", static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9, name);
  std::fflush(stderr);
}

namespace {

bool is_command(const std::string& body, std::string_view command) {
  auto parsed = fw::parse_json_strict(body);
  if (!parsed || !parsed->is_object()) return false;
  auto cmd = parsed->find("cmd");
  return cmd != parsed->end() && cmd->is_string() && cmd->get<std::string>() == command;
}

void watch(fw::NativeWebViewSpec& spec) {
  const bool chrome = spec.config.label == "chrome";
  if (chrome) {
    auto forward = std::move(spec.hooks.bridge_message);
    spec.hooks.bridge_message = [forward](std::string body, auto reply) {
      if (is_command(body, "chrome_ready")) mark("chrome_ready");
      if (forward) forward(std::move(body), std::move(reply));
    };
  } else if (spec.config.label == "main") {
    auto forward = std::move(spec.hooks.page_load);
    spec.hooks.page_load = [forward](const fw::PageLoadEvent& event) {
      if (event.kind == fw::PageLoadKind::Finished && event.url.starts_with("app:"))
        mark("start_page_loaded");
      if (forward) forward(event);
    };
  }
  auto committed = std::move(spec.hooks.document_committed);
  spec.hooks.document_committed = [committed, chrome](const fw::CommittedDocument& document) {
    mark(chrome ? "chrome_committed" : "content_committed");
    return committed ? committed(document) : fw::DocumentIdentity{};
  };
}

class MarkingWebView final : public fw::NativeWebView {
 public:
  MarkingWebView(std::unique_ptr<fw::NativeWebView> inner, bool chrome)
      : inner_(std::move(inner)), chrome_(chrome) {}

  std::string url() override { return inner_->url(); }
  fw::CommittedDocument committed_document() override { return inner_->committed_document(); }
  fw::Status navigate(const std::string& url) override { return inner_->navigate(url); }
  fw::Status eval(const std::string& script) override {
    mark(chrome_ ? "chrome_first_state" : "content_first_eval");
    return inner_->eval(script);
  }
  fw::Status set_bounds(fw::Bounds bounds) override { return inner_->set_bounds(bounds); }
  fw::Bounds bounds() override { return inner_->bounds(); }
  fw::Status set_focus() override { return inner_->set_focus(); }
  fw::Status set_zoom(double factor) override { return inner_->set_zoom(factor); }
  fw::PlatformWebView* platform() override { return inner_->platform(); }
  void close() override { inner_->close(); }
  fw::Status toggle_inspector() override { return inner_->toggle_inspector(); }

 private:
  std::unique_ptr<fw::NativeWebView> inner_;
  bool chrome_;
};

class MarkingWindow final : public fw::NativeWindow {
 public:
  explicit MarkingWindow(std::unique_ptr<fw::NativeWindow> inner) : inner_(std::move(inner)) {}

  fw::Result<double> scale_factor() override { return inner_->scale_factor(); }
  fw::Result<fw::PhysicalSize> inner_size() override { return inner_->inner_size(); }
  fw::Result<fw::PhysicalPosition> outer_position() override { return inner_->outer_position(); }
  fw::Result<fw::PhysicalSize> outer_size() override { return inner_->outer_size(); }
  fw::Result<bool> is_maximized() override { return inner_->is_maximized(); }
  fw::Result<bool> is_minimized() override { return inner_->is_minimized(); }
  fw::Result<bool> is_fullscreen() override { return inner_->is_fullscreen(); }
  fw::Result<bool> is_visible() override { return inner_->is_visible(); }
  fw::Result<bool> is_focused() override { return inner_->is_focused(); }
  std::string title() override { return inner_->title(); }
  fw::Status set_title(const std::string& title) override { return inner_->set_title(title); }
  fw::Status minimize() override { return inner_->minimize(); }
  fw::Status unminimize() override { return inner_->unminimize(); }
  fw::Status maximize() override { return inner_->maximize(); }
  fw::Status unmaximize() override { return inner_->unmaximize(); }
  fw::Status show() override { return inner_->show(); }
  fw::Status hide() override { return inner_->hide(); }
  fw::Status set_focus() override { return inner_->set_focus(); }
  fw::Status present(const std::string& activation_token) override {
    return inner_->present(activation_token);
  }
  fw::Status set_fullscreen(bool fullscreen) override { return inner_->set_fullscreen(fullscreen); }
  fw::Status set_position(fw::PhysicalPosition position) override { return inner_->set_position(position); }
  fw::Status set_size(fw::PhysicalSize size) override { return inner_->set_size(size); }
  fw::Status request_close() override { return inner_->request_close(); }
  fw::Status destroy() override { return inner_->destroy(); }
  fw::Status start_dragging() override { return inner_->start_dragging(); }
  fw::Result<std::unique_ptr<fw::NativeWebView>> add_child(fw::NativeWebViewSpec spec,
                                                           fw::Bounds bounds) override {
    const bool chrome = spec.config.label == "chrome";
    watch(spec);
    auto view = inner_->add_child(std::move(spec), bounds);
    mark(chrome ? "chrome_view_added" : "content_view_added");
    if (!view) return view;
    return std::make_unique<MarkingWebView>(std::move(*view), chrome);
  }
  fw::Result<fw::PhysicalPosition> inner_position() override { return inner_->inner_position(); }
  fw::Result<fw::WindowTraits> traits() override { return inner_->traits(); }
  fw::Result<fw::Theme> theme() override { return inner_->theme(); }
  fw::Result<std::optional<fw::MonitorInfo>> current_monitor() override { return inner_->current_monitor(); }
  fw::Status popup_menu(const fw::Submenu& menu, const std::map<std::string, bool>& checks,
                        std::function<void(const std::string& id)> activated,
                        std::optional<fw::PhysicalPosition> at) override {
    return inner_->popup_menu(menu, checks, std::move(activated), at);
  }

 private:
  std::unique_ptr<fw::NativeWindow> inner_;
};

fw::NativeSchemeHandler marking_scheme_handler(fw::NativeSchemeHandler handler) {
  return [handler = std::move(handler)](const std::string& label, fw::UriSchemeRequest request,
                                        fw::UriSchemeResponder responder) {
    if (label != "chrome") return handler(label, std::move(request), std::move(responder));
    mark("chrome_page_requested");
    auto shared = std::make_shared<fw::UriSchemeResponder>(std::move(responder));
    handler(label, std::move(request), fw::UriSchemeResponder([shared](fw::UriSchemeResponse response) {
              mark("chrome_page_answered");
              shared->respond(std::move(response));
            }));
  };
}

class MarkingBackend final : public fw::Backend {
 public:
  explicit MarkingBackend(std::unique_ptr<fw::Backend> inner) : inner_(std::move(inner)) {}

  fw::Status post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  int run(std::function<void()> ready) override {
    mark("loop_running");
    return inner_->run(std::move(ready));
  }
  void quit(int code) override { inner_->quit(code); }
  bool loop_open_after_run() const override { return inner_->loop_open_after_run(); }
  fw::Status register_uri_scheme(const std::string& scheme, fw::NativeSchemeHandler handler) override {
    mark("schemes_registered");
    return inner_->register_uri_scheme(scheme, marking_scheme_handler(std::move(handler)));
  }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowEntry& entry,
                                                              const fw::Image& icon,
                                                              fw::NativeWindowHooks hooks) override {
    auto window = inner_->create_window(entry, icon, std::move(hooks));
    mark("window_created");
    if (!window) return window;
    return std::make_unique<MarkingWindow>(std::move(*window));
  }
  fw::Status set_menu(const fw::Menu& menu, std::function<void(const std::string& id)> activated) override {
    auto status = inner_->set_menu(menu, std::move(activated));
    mark("menu_set");
    return status;
  }
  void set_application_info(const fw::DesktopConfig& config, const fw::PackageDetails& package) override {
    inner_->set_application_info(config, package);
    mark("components_initializing");
  }
  fw::Result<std::vector<fw::MonitorInfo>> monitors() override { return inner_->monitors(); }
  fw::Result<std::optional<fw::MonitorInfo>> primary_monitor() override { return inner_->primary_monitor(); }
  fw::Result<fw::PhysicalPosition> cursor_position() override { return inner_->cursor_position(); }
  void trust_certificate(const fw::TrustedCertificate& certificate) override {
    inner_->trust_certificate(certificate);
  }
  bool supports_trays() const override { return inner_->supports_trays(); }
  fw::Result<std::unique_ptr<fw::NativeTray>> create_tray(fw::NativeTraySpec spec) override {
    return inner_->create_tray(std::move(spec));
  }

 private:
  std::unique_ptr<fw::Backend> inner_;
};

}  // namespace

std::unique_ptr<fw::Backend> marking_backend(std::unique_ptr<fw::Backend> inner) {
  return std::make_unique<MarkingBackend>(std::move(inner));
}

}  // namespace kestrion::bench
