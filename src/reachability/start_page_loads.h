// The content web view's loads of the start page, told by its page-load handler and waited
// for by the probe: an enter script sent before the start page committed ran in the page
// being left, so each later load of the start page while online gets it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "fw/app.h"
#include "fw/webview.h"

namespace kestrion::reachability {

class StartPageLoads {
 public:
  // The start page's address; loads are counted from then on.
  void watch(std::string start_url);
  // A page of the content web view has loaded: counted when it is the start page, except
  // the view's first document, which always gets the scripts asked for before it.
  void page_loaded(const std::string& url);
  std::uint64_t count() const;
  // Waits up to `pause`, returning early once the count differs from `seen` or `stop` is
  // asked; answers the count.
  std::uint64_t wait_past(std::uint64_t seen, std::chrono::milliseconds pause,
                          const std::stop_token& stop = {}) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::optional<std::string> start_url_;
  bool first_document_seen_ = false;
  std::uint64_t count_ = 0;
};

// For the content web view's page-load handler: tells the probe's StartPageLoads, when the
// application keeps one, of every finished load.
void note_page_load(const fw::AppHandle& app, const fw::PageLoadEvent& event);

}  // namespace kestrion::reachability
