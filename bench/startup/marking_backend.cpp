#include "marking_backend.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "fw/support/json.h"

namespace kestrion::bench {
namespace {

void mark_once(std::atomic<bool>& done, const char* name) {
  if (done.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "bench-mark %.6f %s\n", static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9, name);
  std::fflush(stderr);
}

struct Marks {
  std::atomic<bool> chrome_ready{false};
  std::atomic<bool> start_page_loaded{false};
};

bool is_command(const std::string& body, std::string_view command) {
  auto parsed = fw::parse_json_strict(body);
  if (!parsed || !parsed->is_object()) return false;
  auto cmd = parsed->find("cmd");
  return cmd != parsed->end() && cmd->is_string() && cmd->get<std::string>() == command;
}

void watch(fw::NativeWebViewSpec& spec, const std::shared_ptr<Marks>& marks) {
  if (spec.config.label == "chrome") {
    auto forward = std::move(spec.hooks.bridge_message);
    spec.hooks.bridge_message = [marks, forward](std::string body, auto reply) {
      if (is_command(body, "chrome_ready")) mark_once(marks->chrome_ready, "chrome_ready");
      if (forward) forward(std::move(body), std::move(reply));
    };
  } else if (spec.config.label == "main") {
    auto forward = std::move(spec.hooks.page_load);
    spec.hooks.page_load = [marks, forward](const fw::PageLoadEvent& event) {
      if (event.kind == fw::PageLoadKind::Finished && event.url.starts_with("app:"))
        mark_once(marks->start_page_loaded, "start_page_loaded");
      if (forward) forward(event);
    };
  }
}

class MarkingWindow final : public fw::NativeWindow {
 public:
  MarkingWindow(std::unique_ptr<fw::NativeWindow> inner, std::shared_ptr<Marks> marks)
      : inner_(std::move(inner)), marks_(std::move(marks)) {}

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
  fw::Status set_fullscreen(bool fullscreen) override { return inner_->set_fullscreen(fullscreen); }
  fw::Status set_position(fw::PhysicalPosition position) override { return inner_->set_position(position); }
  fw::Status set_size(fw::PhysicalSize size) override { return inner_->set_size(size); }
  fw::Status request_close() override { return inner_->request_close(); }
  fw::Status destroy() override { return inner_->destroy(); }
  fw::Status start_dragging() override { return inner_->start_dragging(); }
  fw::Result<std::unique_ptr<fw::NativeWebView>> add_child(fw::NativeWebViewSpec spec,
                                                           fw::Bounds bounds) override {
    watch(spec, marks_);
    return inner_->add_child(std::move(spec), bounds);
  }

 private:
  std::unique_ptr<fw::NativeWindow> inner_;
  std::shared_ptr<Marks> marks_;
};

class MarkingBackend final : public fw::Backend {
 public:
  explicit MarkingBackend(std::unique_ptr<fw::Backend> inner) : inner_(std::move(inner)) {}

  fw::Status post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  int run(std::function<void()> ready) override { return inner_->run(std::move(ready)); }
  void quit(int code) override { inner_->quit(code); }
  bool loop_open_after_run() const override { return inner_->loop_open_after_run(); }
  fw::Status register_uri_scheme(const std::string& scheme, fw::NativeSchemeHandler handler) override {
    return inner_->register_uri_scheme(scheme, std::move(handler));
  }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowEntry& entry,
                                                              const fw::Image& icon,
                                                              fw::NativeWindowHooks hooks) override {
    auto window = inner_->create_window(entry, icon, std::move(hooks));
    if (!window) return window;
    return std::make_unique<MarkingWindow>(std::move(*window), marks_);
  }
  fw::Status set_menu(const fw::Menu& menu, std::function<void(const std::string& id)> activated) override {
    return inner_->set_menu(menu, std::move(activated));
  }
  void set_application_info(const fw::DesktopConfig& config, const fw::PackageDetails& package) override {
    inner_->set_application_info(config, package);
  }

 private:
  std::unique_ptr<fw::Backend> inner_;
  std::shared_ptr<Marks> marks_ = std::make_shared<Marks>();
};

}  // namespace

std::unique_ptr<fw::Backend> marking_backend(std::unique_ptr<fw::Backend> inner) {
  return std::make_unique<MarkingBackend>(std::move(inner));
}

}  // namespace kestrion::bench
