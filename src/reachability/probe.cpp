/*
 * Decides whether the hosted application's host accepts a TCP connection, and moves the content
 * web view between an offline script and an enter script to match. start_reachability_probe_at
 * turns the target URL into a host and port, registers a StartPageLoads counter in the application
 * state for the current page, and starts a runtime loop whose ProbeOps wrap target_reachable, the
 * web view's eval and navigate, and sleeps and waits that end when stop is asked. probe_loop is
 * the state machine that runs on that loop. The stop token also reaches pending connects through
 * StopWake's descriptor, so a connect in progress ends early.
 */
#include "reachability/probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/fatal.h"
#include "base/stand_in_port.h"
#include "build_settings.h"
#include "fw/runtime.h"
#include "fw/support/log.h"
#include "reachability/start_page_loads.h"
#include "weburl/url.h"

namespace kestrion::reachability {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::reachability";

// One non-blocking connect, waited for with poll for at most `timeout` in all, or until
// `stop_fd` turns readable.
bool connect_within(const addrinfo& address, std::chrono::milliseconds timeout, int stop_fd) {
  // SOCK_NONBLOCK makes connect return at once with EINPROGRESS, so poll can bound the wait.
  const int fd =
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return false;
  bool connected = false;
  // A non-blocking connect may still complete at once; that counts as connected without polling.
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    // The deadline is fixed once, so retries after EINTR share one budget instead of restarting
    // the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Example: with a 1500 ms timeout and an interruption at 1200 ms, the next poll gets 300 ms;
      // at 0 or less the connect is given up.
      if (left.count() <= 0) break;
      pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
      // The stop descriptor is polled only when it is valid; with -1, only the socket is watched.
      const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;  // resumed with the time that remains
      // 0 is the timeout, and any poll error other than EINTR also answers unreachable.
      if (ready <= 0) break;
      const pollfd& pfd = fds[0];
      // poll reported something, but not on the socket, so the stop descriptor woke it.
      if (pfd.revents == 0) break;  // stopped
      if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
      int error = 0;
      socklen_t length = sizeof error;
      // POLLOUT alone does not mean success: SO_ERROR holds the connect's result, and 0 means
      // established.
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      break;
    }
  }
  ::close(fd);
  return connected;
}
}  // namespace

// AF_UNSPEC lets both IPv4 and IPv6 results be tried, with stream sockets only.
bool target_reachable(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                      int stop_fd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // URL hosts keep IPv6 literals in brackets; the resolver wants them bare.
  std::string name = host;
  // Example: "[::1]" becomes "::1"; a name of two characters or fewer, such as "[]", is left as it
  // is.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) return false;
  bool reachable = false;
  // Addresses are tried in the resolver's order until one connects, each with its own full
  // timeout, so two unreachable addresses can take up to 3000 ms at 1500 each.
  for (const addrinfo* address = found; address != nullptr && !reachable; address = address->ai_next) {
    reachable = connect_within(*address, timeout, stop_fd);
  }
  ::freeaddrinfo(found);
  return reachable;
}

void probe_loop(const ProbeOps& ops, const std::optional<std::string>& start_url, std::size_t max_cycles) {
  // An empty stopped function means the loop is never stopped from outside.
  const auto stopped = [&ops] { return ops.stopped && ops.stopped(); };
  bool online = false;
  std::uint64_t start_page_loads = 0;
  // A cycle is one reachability answer; the online waits below all happen inside a single cycle.
  for (std::size_t cycle = 0; max_cycles == 0 || cycle < max_cycles; ++cycle) {
    if (ops.reachable()) {
      if (!online) {
        // Loads of the start page until now are covered by this enter script.
        start_page_loads = ops.start_page_loads();
        if (!ops.eval(ENTER_SCRIPT)) return;
      }
      online = true;
      // The enter script may have reached the page being left (the start page had not
      // committed yet): every later load of the start page while online gets it again.
      for (auto loads = ops.wait_for_start_page(start_page_loads, ONLINE_RECHECK); loads != start_page_loads;
           loads = ops.wait_for_start_page(start_page_loads, ONLINE_RECHECK)) {
        if (stopped()) return;
        start_page_loads = loads;
        if (!ops.eval(ENTER_SCRIPT)) return;
      }
      if (stopped()) return;
      continue;
    }
    // Only the change from online to offline navigates back; later offline cycles just repeat the
    // offline script.
    if (online) {
      fw::log::info(TARGET, "cible injoignable, retour a l'ecran hors-ligne");
      // Without a start URL there is nowhere to return to, so only the offline script runs.
      if (start_url && !ops.navigate(*start_url)) return;
    }
    if (!ops.eval(OFFLINE_SCRIPT)) return;
    online = false;
    // Offline cycles come OFFLINE_RETRY apart, plus whatever time the connect attempts took.
    ops.sleep(OFFLINE_RETRY);
    if (stopped()) return;
  }
}

std::optional<ProbeTarget> probe_target(std::string_view target_url) {
  auto parsed = weburl::Url::parse(target_url);
  if (!parsed) return std::nullopt;
  const auto host = parsed->host();
  const auto port = parsed->port_or_default();
  // A host is required, and so is a port, either explicit or the scheme's default; IPv6 hosts keep
  // their brackets here.
  if (!host || host->empty() || !port) return std::nullopt;
  return ProbeTarget{std::string(*host), *port};
}

void start_reachability_probe(const fw::WebView& content) {
  start_reachability_probe_at(content, base::on_stand_in_port(settings::TARGET_URL));
}

void start_reachability_probe_at(const fw::WebView& content, std::string_view target_url) {
  auto target = probe_target(target_url);
  // With no usable host, no thread starts and the probe stays off.
  if (!target) {
    fw::log::warn(TARGET, "cible sans hote, sonde desactivee: {}", target_url);
    return;
  }
  std::optional<std::string> start_url;
  // The web view's URL at this moment becomes the start page; with none, nothing navigates back
  // and no loads are counted.
  if (auto current = content.url()) start_url = std::move(*current);
  // The content web view's page-load handler counts the start page's loads into it.
  const fw::AppHandle app = content.app();
  // The page-load handler reaches this same instance through the application state.
  app.manage(std::make_shared<StartPageLoads>());
  auto loads = app.state<StartPageLoads>();
  // Without a start URL, watch is never called and the count stays 0.
  if (loads && start_url) loads->watch(*start_url);

  // Unnamed, on the platform's default stack, as an ordinary thread of the platform would be.
  auto started = app.runtime().run_loop([webview = content, target = std::move(*target), start_url,
                                         loads](std::stop_token stop) {
    // wake.fd() is the descriptor handed to target_reachable as stop_fd.
    const fw::StopWake wake(stop);
    ProbeOps ops{
        .reachable = [&] { return target_reachable(target.host, target.port, CONNECT_TIMEOUT, wake.fd()); },
        .eval = [&](std::string_view script) { return webview.eval(std::string(script)); },
        .navigate = [&](const std::string& url) { return webview.navigate(url); },
        .sleep = [&](std::chrono::milliseconds pause) { (void)fw::sleep_for(stop, pause); },
        .start_page_loads = [&] { return loads ? loads->count() : 0; },
        .wait_for_start_page =
            [&](std::uint64_t seen, std::chrono::milliseconds pause) {
              // Without a counter, the wait only sleeps and answers the same count, so the enter
              // script is never sent again.
              if (!loads) {
                (void)fw::sleep_for(stop, pause);
                return seen;
              }
              return loads->wait_past(seen, pause, stop);
            },
        .stopped = [&] { return stop.stop_requested(); },
    };
    // No cycle bound here: the thread ends only on stop or on a refused evaluation or navigation.
    probe_loop(ops, start_url);
  });
  // If the loop cannot be started, the process stops.
  if (!started) base::stop_process(fmt::format("failed to spawn thread: {}", started.error().message));
}

}  // namespace kestrion::reachability
