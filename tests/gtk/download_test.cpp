// Downloads (from a loopback HTTP server): destination in the user's download directory, the
// decision of the core, and the finished event.
#include <fstream>
#include <sstream>
#include <vector>

#include "backend_fixture.h"
#include "test_support/loopback_server.h"

namespace fw::gtk::testing {
namespace {

using DownloadTest = BackendTest;
using kestrion::test_support::LoopbackServer;

// Reads the whole file as bytes; a file that does not exist gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Events are kept in arrival order. code stays -1 when the server is not up, so the test's check
// of code against 0 fails.
struct Outcome {
  std::vector<DownloadEvent> events;
  int code = -1;
};

class DownloadCase : public DownloadTest, public ::testing::WithParamInterface<bool> {
 protected:
  Outcome download(bool allow) {
    // Clearing the directory first means a report.bin left by an earlier run can neither satisfy
    // nor spoil the checks.
    std::filesystem::remove_all(TestDisplay::instance().home() / "Downloads");
    serve_pages({{"/main", "<!doctype html><title>main</title>"}});
    LoopbackServer server(LoopbackServer::Protocol::Http);
    // The suggested name tries to climb two directories; the expected destination is report.bin
    // directly inside Downloads.
    server.reply(LoopbackServer::ANY_PATH, 200, "application/octet-stream", "payload bytes",
                 {{"Content-Disposition", "attachment; filename=\"../../report.bin\""}});
    Outcome out;
    if (!server.up()) return out;
    file_url = server.url("/file");
    bool asked = false;
    std::unique_ptr<NativeWindow> window;
    std::unique_ptr<NativeWebView> content;
    out.code = run([&] {
      window = std::move(*backend->create_window(entry(), Image{}, {}));
      auto s = spec("main", "app://localhost/main");
      s.hooks.page_load = [&](const PageLoadEvent& e) {
        // asked makes sure only the first finished load starts the download, so a later Finished
        // load cannot start a second one.
        if (e.kind == PageLoadKind::Finished && !asked) {
          asked = true;
          (void)content->navigate(file_url);
        }
      };
      s.hooks.download = [&, allow](DownloadEvent& e) {
        out.events.push_back(e);
        // When the download is allowed, its Finished event ends the loop.
        if (e.kind == DownloadEvent::Kind::Finished) backend->quit(0);
        // A refused download sends no further event. A poll whose check never succeeds ends the
        // loop after 50 tries of 20 ms, about one second.
        if (e.kind == DownloadEvent::Kind::Requested && !allow) {
          // Refused: nothing more comes; end once WebKit has let the download go.
          poll([] { return false; }, [&] { backend->quit(0); }, 50);
        }
        // The returned bool is the decision: true lets the download go ahead.
        return allow;
      };
      // The view sits below a 32-pixel strip and fills the rest of the 800x600 window.
      content = std::move(*window->add_child(std::move(s), {{0, 32}, {800, 568}}));
    });
    return out;
  }
  std::string file_url;
};

TEST_P(DownloadCase, GoesToTheDownloadDirectoryUnlessRefused) {
  const bool allow = GetParam();
  Outcome out = download(allow);
  ASSERT_EQ(out.code, 0);
  const auto expected = TestDisplay::instance().home() / "Downloads" / "report.bin";
  ASSERT_GE(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, DownloadEvent::Kind::Requested);
  EXPECT_EQ(out.events[0].url, file_url);
  EXPECT_EQ(out.events[0].destination, expected) << "the server's name cannot leave the directory";
  if (allow) {
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[1].kind, DownloadEvent::Kind::Finished);
    EXPECT_TRUE(out.events[1].success);
    EXPECT_EQ(out.events[1].path, expected);
    EXPECT_EQ(read_file(expected), "payload bytes");
  } else {
    // When refused, only the Requested event arrives and no file is written.
    EXPECT_EQ(out.events.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(expected));
  }
}

// Each case is named after its decision.
INSTANTIATE_TEST_SUITE_P(Decisions, DownloadCase, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Allowed" : "Refused"; });

}  // namespace
}  // namespace fw::gtk::testing
