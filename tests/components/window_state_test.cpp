/*
 * Drives the window-state component inside an in-memory app and checks what it writes to, and
 * restores from, its JSON state file. The fixture points XDG_CONFIG_HOME at a fresh temporary
 * folder for each test. start() builds an app with the component, open() creates a window through
 * the app so that saved state is applied, and saved_json() reads the file back strictly. Restart
 * tests run a first app in a block, let it save, then start a second app against the same file.
 */
#include "fw/components/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "component_harness.h"
#include "fw/support/json.h"

namespace fw {
namespace {

using component_tests::LogCapture;
using component_tests::read_text;
using component_tests::ScopedEnv;
using component_tests::TempDir;
using component_tests::write_text;
using window_state::StateFlags;

constexpr StateFlags SHELL_FLAGS = StateFlags::ALL & ~StateFlags::DECORATIONS;

class WindowStateTest : public ::testing::Test {
 protected:
  std::filesystem::path state_file() const {
    // Rebuilt from config_ on each call; the component is expected to write under the application
    // identifier inside the folder that env_ exports.
    return config_.path() / component_tests::IDENTIFIER / ".window-state.json";
  }
  void write_state(std::string_view text) const {
    std::filesystem::create_directories(state_file().parent_path());
    write_text(state_file(), text);
  }
  Json saved_json() const {
    // Strict parsing fails the test on a file that is not valid JSON and prints its text; an empty
    // Json is returned so the caller can still index it.
    auto parsed = parse_json_strict(read_text(state_file()));
    EXPECT_TRUE(parsed) << read_text(state_file());
    return parsed ? *parsed : Json();
  }
  component_tests::MemoryApp start(StateFlags flags = SHELL_FLAGS) {
    return component_tests::start_app([&](Builder& b) { b.plugin(make_window_state(flags)); });
  }
  // Creates window `label` as the application would, restoring whatever was saved.
  static memory::MemoryWindow* open(const component_tests::MemoryApp& t, const std::string& label = "main") {
    // Creating through the app handle, not the backend, gives the component its chance to apply
    // saved state; the pointer returned is the backend's window of that label.
    auto window = t.handle().create_window(component_tests::window_entry(label));
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return t.backend().window(label);
  }

  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(WindowStateTest, GeometryAndStateSurviveARestart) {
  {
    auto t = start();
    auto* w = open(t);
    ASSERT_NE(w, nullptr);
    w->resize_to(PhysicalSize{1000, 700});
    ASSERT_TRUE(w->set_position(PhysicalPosition{40, 60}));
    ASSERT_TRUE(w->request_close());
    // Lets the close request finish, so the save has happened before the app goes out of scope.
    t.backend().run_until_idle();
  }
  const Json saved = saved_json();
  ASSERT_TRUE(saved.contains("main"));
  EXPECT_EQ(saved["main"], Json::parse(R"({"width":1000,"height":700,"x":40,"y":60,"maximized":false,
                                           "visible":true,"fullscreen":false})"));

  auto t = start();
  auto* w = open(t);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(w->position, (PhysicalPosition{40, 60}));
  EXPECT_FALSE(w->maximized);
  EXPECT_TRUE(w->visible);
}

TEST_F(WindowStateTest, AMaximisedWindowKeepsItsNormalGeometry) {
  {
    auto t = start();
    auto* w = open(t);
    w->resize_to(PhysicalSize{900, 650});
    ASSERT_TRUE(w->set_position(PhysicalPosition{10, 20}));
    ASSERT_TRUE(w->maximize());
    // The restored window below is 900x650, so the saved size is the one from before maximising,
    // not this screen-sized one.
    w->resize_to(PhysicalSize{1920, 1080});  // what the window manager makes of it
    ASSERT_TRUE(w->set_fullscreen(true));
    ASSERT_TRUE(w->request_close());
  }
  auto t = start();
  auto* w = open(t);
  // Both flags return together, so going fullscreen on top of a maximised window does not clear
  // the maximised flag.
  EXPECT_TRUE(w->maximized);
  EXPECT_TRUE(w->fullscreen);
  EXPECT_EQ(w->size, (PhysicalSize{900, 650}));
  EXPECT_EQ(w->position, (PhysicalPosition{10, 20}));
}

TEST_F(WindowStateTest, SavedOnDestroyAndAtExitWithoutACloseRequest) {
  {
    auto t = start();
    auto* w = open(t);
    w->resize_to(PhysicalSize{1111, 777});
    // There is no close request here, yet width 1111 is in the file after the block, so destroying
    // the window alone triggers a save.
    ASSERT_TRUE(w->destroy());
    t.backend().run_until_idle();
  }
  EXPECT_EQ(saved_json()["main"]["width"], 1111);

  auto t = start();
  auto* w = open(t);
  w->resize_to(PhysicalSize{1200, 800});
  ASSERT_TRUE(w->hide());
  // Exiting with the window still open but hidden also saves, and visible=false shows the state is
  // read at exit time.
  t.handle().exit(0);
  t.backend().run_until_idle();
  EXPECT_EQ(saved_json()["main"]["width"], 1200);
  EXPECT_EQ(saved_json()["main"]["visible"], false);
}

TEST_F(WindowStateTest, AHiddenWindowIsRestoredHiddenAndOtherLabelsAreKept) {
  write_state(R"({"main":{"width":1000,"height":700,"visible":false},"other":{"width":300,"height":200}})");
  {
    auto t = start();
    auto* w = open(t);
    EXPECT_FALSE(w->visible);
    ASSERT_TRUE(w->request_close());
  }
  const Json saved = saved_json();
  // Comes back exactly as written, with no keys added, so entries of windows that were never
  // opened pass through untouched.
  EXPECT_EQ(saved["other"], Json::parse(R"({"width":300,"height":200})"));
}

TEST_F(WindowStateTest, DecorationsAreNeverSavedNorRestored) {
  write_state(R"({"main":{"width":1000,"height":700,"decorations":false}})");
  // ALL includes DECORATIONS, yet the saved false is not applied and no decorations key is written
  // back.
  auto t = start(StateFlags::ALL);  // even when asked for
  auto* w = open(t);
  EXPECT_TRUE(w->entry.decorations);
  EXPECT_EQ(w->size, (PhysicalSize{1000, 700}));
  ASSERT_TRUE(w->request_close());
  const Json saved = saved_json();
  EXPECT_FALSE(saved["main"].contains("decorations"));
}

TEST_F(WindowStateTest, OnlyTheChosenPropertiesAreWritten) {
  auto t = start(StateFlags::SIZE);
  auto* w = open(t);
  w->resize_to(PhysicalSize{640, 480});
  ASSERT_TRUE(w->request_close());
  // With SIZE alone the other keys are left out entirely rather than written with defaults.
  EXPECT_EQ(saved_json()["main"], Json::parse(R"({"width":640,"height":480})"));
}

struct BadFile {
  const char* name;
  const char* text;
};

class WindowStateBadFile : public WindowStateTest, public ::testing::WithParamInterface<BadFile> {};

// A file that cannot be read as saved state never stops the start: the window opens with
// its entry's geometry, a warning is logged, and the next save writes a sound file.
TEST_P(WindowStateBadFile, IsIgnoredWithAWarning) {
  write_state(GetParam().text);
  LogCapture logs;
  auto t = start();
  auto* w = open(t);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size, (PhysicalSize{800, 600}));
  EXPECT_EQ(w->position, (PhysicalPosition{0, 0}));
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::window_state", "saved window state"));
  ASSERT_TRUE(w->request_close());
  // The 800 written back shows the bad file was replaced in full, and the strict parse in
  // saved_json shows the result is valid JSON.
  EXPECT_EQ(saved_json()["main"]["width"], 800);
}

// Besides unparsable text, these include wrong top-level and entry types, wrong field types, and
// sizes or positions out of range; the last argument names each instance after BadFile::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateBadFile,
    ::testing::Values(BadFile{"corrupt", "\x01\x02 not json at all"},
                      BadFile{"partial", R"({"main":{"width":1000,"hei)"},
                      BadFile{"not_an_object", R"([1,2,3])"}, BadFile{"entry_not_an_object", R"({"main":7})"},
                      BadFile{"width_a_string", R"({"main":{"width":"1000","height":700,"visible":false}})"},
                      BadFile{"width_a_float", R"({"main":{"width":1000.5,"height":700,"visible":false}})"},
                      BadFile{"maximized_a_number", R"({"main":{"width":1000,"height":700,"maximized":1}})"},
                      BadFile{"negative_size", R"({"main":{"width":-1000,"height":700,"x":0,"y":0}})"},
                      BadFile{"zero_size", R"({"main":{"width":0,"height":0}})"},
                      BadFile{"absurd_position", R"({"main":{"x":-99999,"y":40}})"},
                      BadFile{"huge_size", R"({"main":{"width":100000,"height":700}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, AWrongEntryDoesNotSpoilTheOthers) {
  // Only the 'broken' entry is wrong; main still restores, so entries are checked one by one, and
  // the warning names the bad label.
  write_state(R"({"broken":{"width":true},"main":{"width":1000,"height":700,"x":5,"y":6}})");
  LogCapture logs;
  auto t = start();
  auto* w = open(t);
  EXPECT_EQ(w->size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(w->position, (PhysicalPosition{5, 6}));
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::window_state", "broken"));
}

TEST_F(WindowStateTest, TheWriteLeavesNoTemporaryFileBehind) {
  auto t = start();
  auto* w = open(t);
  w->resize_to(PhysicalSize{1000, 700});
  ASSERT_TRUE(w->request_close());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateTest, TheFileIsTheUsersAloneWhateverTheUmaskAndAnOlderFileIsTightened) {
  // Under umask 022 new files default to 0644 and folders to 0755, so the 0600 and 0700 checks
  // show the component sets the modes itself.
  const mode_t old_mask = ::umask(022);
  struct stat st {};
  // The first pass creates the file; the second loosens it to 0644 before saving again, so an
  // existing file must be tightened too.
  for (bool older_file : {false, true}) {
    SCOPED_TRACE(older_file);
    if (older_file) {
      ASSERT_EQ(::chmod(state_file().c_str(), 0644), 0);
    }
    auto t = start();
    auto* w = open(t);
    w->resize_to(PhysicalSize{1000, older_file ? 701u : 700u});
    ASSERT_TRUE(w->request_close());
    ASSERT_EQ(::stat(state_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(state_file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  ::umask(old_mask);
}

TEST(WindowStateCodec, EncodeThenDecodeGivesTheSameWindows) {
  window_state::SavedWindows windows;
  // A negative x and a y of 32768, just past the signed 16-bit range, must survive unclipped; the
  // second window leaves three fields empty, which must decode as empty again.
  windows["main"] = {PhysicalSize{1024, 768}, PhysicalPosition{-100, 32768}, true, true, false};
  windows["second"] = {PhysicalSize{1, 1}, std::nullopt, std::nullopt, false, std::nullopt};
  auto decoded = window_state::decode(window_state::encode(windows, StateFlags::ALL));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_TRUE(decoded->problems.empty());
  EXPECT_EQ(decoded->windows, windows);
}

}  // namespace
}  // namespace fw
