// A loopback HTTPS server (Python) with a certificate made at test time by openssl.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace fw::updater::testing {

// A self-signed certificate for localhost and 127.0.0.1, which is its own CA.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name);

class TestServer {
 public:
  // Serves the files under root(); empty port() when it did not come up (the failure is
  // already reported to GoogleTest).
  TestServer();
  // With a certificate made elsewhere (the build's test certificate, which the
  // application's demo build trusts).
  explicit TestServer(TestCertificate certificate);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool up() const noexcept { return port_ != 0; }
  std::uint16_t port() const noexcept { return port_; }
  const std::filesystem::path& root() const noexcept { return root_; }
  const std::filesystem::path& ca_file() const noexcept { return cert_.cert; }
  // "https://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;

  void put(const std::string& path, const std::string& content) const;
  void put(const std::string& path, const std::vector<std::uint8_t>& content) const;
  // The requests so far, each "<path>\t<Accept header>".
  std::vector<std::string> requests() const;
  // The same, each followed by "\t<Accept-Encoding header>".
  std::vector<std::string> requests_with_encoding() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path log_;
  TestCertificate cert_;
  std::unique_ptr<BackgroundProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace fw::updater::testing
