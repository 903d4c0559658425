// A one-file HTTP server on 127.0.0.1 for tests: answers every request with the same
// response, on a thread of its own, until destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace fw::gtk::testing {

class LoopbackServer {
 public:
  // `head` holds the status line and headers without the final blank line.
  LoopbackServer(std::string head, std::string body);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const noexcept { return port_ != 0; }
  std::string url(const std::string& path) const;

 private:
  void serve();
  std::string response_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace fw::gtk::testing
