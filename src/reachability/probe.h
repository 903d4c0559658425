// Holds the start page until the hosted application's host accepts a TCP connection,
// and brings the content web view back to it when the host is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fw/support/result.h"
#include "fw/webview.h"

namespace kestrion::reachability {

inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{1500};
inline constexpr std::chrono::milliseconds ONLINE_RECHECK{3000};
inline constexpr std::chrono::milliseconds OFFLINE_RETRY{400};
inline constexpr std::string_view ENTER_SCRIPT = "window.__kestrionEnter && window.__kestrionEnter()";
inline constexpr std::string_view OFFLINE_SCRIPT = "window.__kestrionOffline && window.__kestrionOffline()";

// One cycle's question: does any resolved address of host:port accept a connection
// within `timeout` each? Resolution or connection failures answer false. A connection in
// progress is given up, unreachable, as soon as `stop_fd` (when valid) turns readable.
bool target_reachable(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                      int stop_fd = -1);

// What one probe thread works with; the operations are the framework's requests on the
// content web view (posted to the UI thread) and are replaceable in tests.
struct ProbeOps {
  std::function<bool()> reachable;
  std::function<fw::Status(std::string_view script)> eval;
  std::function<fw::Status(const std::string& url)> navigate;
  std::function<void(std::chrono::milliseconds)> sleep;
  // The loads of the start page so far, and the online pause: it waits up to its time and
  // ends early once the count differs from the one given, answering the count.
  std::function<std::uint64_t()> start_page_loads;
  std::function<std::uint64_t(std::uint64_t seen, std::chrono::milliseconds pause)> wait_for_start_page;
  // True once the application is ending: the loop returns after its current wait.
  // Empty: never.
  std::function<bool()> stopped = {};
};

// The probe's state machine; returns when the framework refuses an evaluation or a
// navigation, or once `stopped` answers true. `max_cycles` bounds the loop for tests (0 = no bound).
void probe_loop(const ProbeOps& ops, const std::optional<std::string>& start_url, std::size_t max_cycles = 0);

// Reads TARGET_URL, and starts the probe as a loop of the application's runtime on the
// content web view. The
// `_at` form probes another origin (tests aim it at a loopback listener).
void start_reachability_probe(const fw::WebView& content);
void start_reachability_probe_at(const fw::WebView& content, std::string_view target_url);

// The host and port probed for a target origin: the explicit port, else the scheme's.
struct ProbeTarget {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<ProbeTarget> probe_target(std::string_view target_url);

}  // namespace kestrion::reachability
