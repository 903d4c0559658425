// The C++ tests' loopback server (Python, on 127.0.0.1 only): HTTPS with the test run's
// certificate, or plain HTTP; files by path, canned replies, and a record of the requests
// it saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/support/json.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace kestrion::test_support {

// A self-signed certificate for localhost, 127.0.0.1, 127.0.0.2 and ::1, which is its own CA.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
// A new certificate in `dir` (another than the run's: one that nothing trusts).
TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name);
// The test run's certificate, made once for every test process of the run (the one the
// demo build trusts when it trusts one); empty paths when it could not be made (already
// reported to GoogleTest).
const TestCertificate& run_certificate();

class LoopbackServer {
 public:
  enum class Protocol { Https, Http };
  // The path whose reply answers every path that has no reply of its own.
  static constexpr const char* ANY_PATH = "*";
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Serves the files under root(); up() is false when it did not come up (the failure is
  // already reported to GoogleTest).
  explicit LoopbackServer(Protocol protocol = Protocol::Https);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool up() const noexcept { return port_ != 0; }
  std::uint16_t port() const noexcept { return port_; }
  const std::filesystem::path& root() const noexcept { return root_; }
  // The certificate to trust (HTTPS only).
  const std::filesystem::path& ca_file() const noexcept { return cert_.cert; }
  // "https://127.0.0.1:<port><path>" ("http://" for plain HTTP)
  std::string url(const std::string& path) const;

  // A file answered to GET `path` with status 200.
  void put(const std::string& path, const std::string& content) const;
  void put(const std::string& path, const std::vector<std::uint8_t>& content) const;
  // The answer to any method at `path` (no query): this status, Content-Type, body and
  // further headers. Under "/hang/<path>" the server reads the request and answers
  // nothing; under "/truncated/<path>" it sends the head of <path>'s reply announcing 100
  // bytes more than its body, the body, and then nothing.
  void reply(const std::string& path, int status, std::string_view content_type, std::string_view body,
             const Headers& headers = {});

  // The requests so far, each "<path>\t<Accept header>".
  std::vector<std::string> requests() const;
  // The same, each followed by "\t<Accept-Encoding header>".
  std::vector<std::string> requests_with_encoding() const;
  // The last request: {"method", "path", "headers": [[name, value], ...], "body"}; null
  // when there was none.
  fw::Json last_request() const;

 private:
  Protocol protocol_;
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path log_;
  std::filesystem::path replies_file_;
  std::filesystem::path last_request_;
  fw::Json replies_ = fw::Json::object();
  TestCertificate cert_;
  std::unique_ptr<BackgroundProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace kestrion::test_support
