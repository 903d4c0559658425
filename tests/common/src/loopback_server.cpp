/*
 * Makes test certificates with a helper script and runs a python3 loopback server over HTTP or
 * HTTPS, driven through files in the temporary directory dir_. run_certificate makes one
 * certificate per test process, on first use, and every HTTPS server reuses it. The constructor
 * spawns the script and waits for its port file. put fills the document root, reply publishes
 * canned answers with extra headers, and requests and last_request read back what the server
 * logged. Errors are recorded with ADD_FAILURE, never thrown.
 */
#include "test_support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "test_support/files.h"

namespace kestrion::test_support {

namespace {

// The one certificate maker of the tests: it leaves a certificate that is still good in
// place, so the run's certificate is made by the first test that asks for it.
TestCertificate made_by_script(const std::filesystem::path& cert, const std::filesystem::path& key) {
  // The script has up to 60 s before run_process stops it; any failing run gives an empty
  // certificate, which callers test for.
  const auto run =
      run_process({TEST_MAKE_CERT_SCRIPT, cert.string(), key.string()}, std::chrono::seconds(60));
  if (run.exit_code != 0) {
    ADD_FAILURE() << "make_cert.sh failed: " << run.output;
    return {};
  }
  return {cert, key};
}

}  // namespace

TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name) {
  // The key sits beside the certificate as <name>-key.pem, e.g. server.pem and server-key.pem.
  return made_by_script(dir / (name + ".pem"), dir / (name + "-key.pem"));
}

const TestCertificate& run_certificate() {
  // A function-local static: the script runs once, on the first call, and every later call gets
  // the same result, an empty one included.
  static const TestCertificate certificate = [] {
    const std::filesystem::path cert = TEST_RUN_CERT;
    // For a TEST_RUN_CERT of dir/run.pem the key becomes dir/run-key.pem.
    return made_by_script(cert, cert.parent_path() / (cert.stem().string() + "-key.pem"));
  }();
  return certificate;
}

LoopbackServer::LoopbackServer(Protocol protocol)
    : protocol_(protocol),
      root_(dir_.path() / "root"),
      log_(dir_.path() / "requests.log"),
      replies_file_(dir_.path() / "replies.json"),
      last_request_(dir_.path() / "last-request.json") {
  // A proxy from the environment must not see loopback requests.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);

  std::filesystem::create_directories(root_);
  const auto port_file = dir_.path() / "port";
  std::vector<std::string> argv{
      "python3",     TEST_LOOPBACK_SERVER_SCRIPT, "--root",         root_.string(),
      "--port-file", port_file.string(),          "--log",          log_.string(),
      "--replies",   replies_file_.string(),      "--last-request", last_request_.string()};
  if (protocol_ == Protocol::Https) {
    cert_ = run_certificate();
    // Without a certificate no process is started and port_ stays 0; made_by_script has already
    // added the failure.
    if (cert_.cert.empty()) return;
    // Only HTTPS servers get --cert and --key.
    argv.insert(argv.end(), {"--cert", cert_.cert.string(), "--key", cert_.key.string()});
  }
  process_ = std::make_unique<BackgroundProcess>(argv);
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
  if (port_ == 0) ADD_FAILURE() << "the loopback server did not come up within 10 s";
}

std::string LoopbackServer::url(const std::string& path) const {
  const char* scheme = protocol_ == Protocol::Https ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::put(const std::string& path, const std::string& content) const {
  put(path, std::vector<std::uint8_t>(content.begin(), content.end()));
}

void LoopbackServer::put(const std::string& path, const std::vector<std::uint8_t>& content) const {
  const auto file = root_ / path.substr(1);
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, content);
}

void LoopbackServer::reply(const std::string& path, int status, std::string_view content_type,
                           std::string_view body, const Headers& headers) {
  fw::Json extra = fw::Json::array();
  // Headers become an array of [name, value] pairs, which keeps their order and any repeated
  // names.
  for (const auto& [name, value] : headers) extra.push_back(fw::Json::array({name, value}));
  replies_[path] = {{"status", status}, {"type", content_type}, {"body", body}, {"headers", extra}};
  // The server reads the file at each request: it must never see half of it.
  const auto part = replies_file_.string() + ".part";
  write_text(part, replies_.dump());
  // rename replaces the file in one step, so a reader sees the old set of replies or the new one.
  std::filesystem::rename(part, replies_file_);
}

std::vector<std::string> LoopbackServer::requests_with_encoding() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LoopbackServer::requests() const {
  auto lines = requests_with_encoding();
  // Each log line ends with a tab and the encoding field; cutting at the last tab keeps the
  // request part.
  for (auto& line : lines) line.resize(line.rfind('\t'));
  return lines;
}

fw::Json LoopbackServer::last_request() const {
  if (!std::filesystem::exists(last_request_)) return fw::Json();
  auto parsed = fw::parse_json_strict(read_text(last_request_));
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? *parsed : fw::Json();
}

}  // namespace kestrion::test_support
