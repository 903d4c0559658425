#include "test_support/https_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "test_support/files.h"

namespace kestrion::test_support {

TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name) {
  TestCertificate cert{dir / (name + ".pem"), dir / (name + ".key")};
  const auto run = run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                "-keyout", cert.key.string(), "-out", cert.cert.string()});
  if (run.exit_code != 0) ADD_FAILURE() << "openssl req failed: " << run.output;
  return cert;
}

HttpsServer::HttpsServer() : HttpsServer(TestCertificate{}) {}

HttpsServer::HttpsServer(TestCertificate certificate)
    : root_(dir_.path() / "root"),
      log_(dir_.path() / "requests.log"),
      replies_file_(dir_.path() / "replies.json"),
      last_request_(dir_.path() / "last-request.json"),
      cert_(std::move(certificate)) {
  // A proxy from the environment must not see loopback requests.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);

  std::filesystem::create_directories(root_);
  // An empty certificate path, as the default constructor passes, means one is made here as
  // server.pem and server.key.
  if (cert_.cert.empty()) cert_ = make_certificate(dir_.path(), "server");
  const auto port_file = dir_.path() / "port";
  process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
      "python3", TEST_HTTPS_SERVER_SCRIPT, "--root", root_.string(), "--cert", cert_.cert.string(), "--key",
      cert_.key.string(), "--port-file", port_file.string(), "--log", log_.string(), "--replies",
      replies_file_.string(), "--last-request", last_request_.string()});
  if (!process_->started()) {
    ADD_FAILURE() << "python3 did not start";
    return;
  }
  // Bounded wait for the server to listen.
  for (int i = 0; i < 1000 && port_ == 0; ++i) {
    if (std::filesystem::exists(port_file)) {
      port_ = static_cast<std::uint16_t>(std::stoi(read_text(port_file)));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) ADD_FAILURE() << "the loopback HTTPS server did not come up within 10 s";
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::put(const std::string& path, const std::string& content) const {
  put(path, std::vector<std::uint8_t>(content.begin(), content.end()));
}

void HttpsServer::put(const std::string& path, const std::vector<std::uint8_t>& content) const {
  // Dropping the first character (the "/" of "/a/b") keeps the file under root_ instead of at an
  // absolute path.
  const auto file = root_ / path.substr(1);
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, content);
}

void HttpsServer::reply(const std::string& path, int status, std::string_view content_type,
                        std::string_view body) {
  // replies_ holds every reply set so far, and each call rewrites the whole file; a second call
  // for the same path replaces its entry.
  replies_[path] = {{"status", status}, {"type", content_type}, {"body", body}};
  // The server reads the file at each request: it must never see half of it.
  const auto part = replies_file_.string() + ".part";
  write_text(part, replies_.dump());
  std::filesystem::rename(part, replies_file_);
}

std::vector<std::string> HttpsServer::requests_with_encoding() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> HttpsServer::requests() const {
  auto lines = requests_with_encoding();
  // Each log line ends with a tab and the encoding field; cutting at the last tab keeps only the
  // request part.
  for (auto& line : lines) line.resize(line.rfind('\t'));
  return lines;
}

fw::Json HttpsServer::last_request() const {
  // Before any request the file is absent and a null Json comes back; text that does not parse is
  // a test failure and also gives a null Json.
  if (!std::filesystem::exists(last_request_)) return fw::Json();
  auto parsed = fw::parse_json_strict(read_text(last_request_));
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? *parsed : fw::Json();
}

}  // namespace kestrion::test_support
