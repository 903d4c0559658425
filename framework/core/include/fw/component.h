// Components extend the framework: settings from the configuration, page scripts,
// "plugin:<name>|<command>" commands and life-cycle hooks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw/events.h"
#include "fw/invoke.h"
#include "fw/support/json.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;
class WebView;
class Window;

class Component {
 public:
  virtual ~Component() = default;
  virtual std::string_view name() const = 0;

  // At build time, in registration order, before any component is initialised: nothing has
  // opened a file or a window yet. May end the process (a later launch hands over here).
  virtual void before_initialize(const AppHandle& app) { (void)app; }
  // At build time, in registration order, with the component's settings (nullptr: none).
  // An error stops the build.
  virtual Status initialize(const AppHandle& app, const Json* settings) {
    (void)app;
    (void)settings;
    return {};
  }
  // Right before the event loop runs; may end the process (a second instance does).
  virtual void before_run(const AppHandle& app) { (void)app; }
  // Page scripts put into every page of every web view (top frame, document start).
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A command the access table has already admitted; `command` is the part after '|' of
  // "plugin:<name>|<command>" (call.command holds the full name). Called on the UI thread.
  // false when the component has no such command (the framework then rejects the call).
  virtual bool handle_command(std::string_view command, InvokeCall& call) {
    (void)command;
    (void)call;
    return false;
  }
  virtual void window_created(const Window& window) { (void)window; }
  // A web view now shows another document (UI thread, inside the engine's report of the
  // commit): what the previous document made through the component is its own and goes.
  virtual void document_committed(const WebView& view) { (void)view; }
  virtual void window_event(const Window& window, const WindowEvent& event) {
    (void)window;
    (void)event;
  }
  virtual void exiting(const AppHandle& app) { (void)app; }
};

}  // namespace fw
