/*
 * Exercises fw::log in three parts. format_line renders a Record as bracketed date, time, target
 * and level followed by the message. A process-wide logger filters by level and fans each record
 * out to registered sinks. The helpers field and url bound outside text before it is logged.
 * Argument text has control characters escaped, messages are cut at MAX_RECORD_BYTES with
 * CUT_MARK, and formatting exceptions are caught. LoggerTest resets sinks and level around each
 * test because both are shared by every test in the process.
 */
#include "fw/support/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono;
using fw::log::Level;

// An argument type whose formatter always throws, used to show that a failing format does not
// escape the logging call.
struct Explosive {};

}  // namespace

// Declared outside the anonymous namespace because a specialization of fmt::formatter must sit at
// namespace scope enclosing fmt.
template <>
struct fmt::formatter<Explosive> {
  // Consumes no format spec, so only a bare "{}" suits this type.
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const Explosive&, fmt::format_context& ctx) const -> decltype(ctx.out()) {
    throw std::runtime_error("boom");
  }
};

namespace {

// Builds a whole-second time point from calendar fields via sys_days plus hour, minute and second
// offsets.
sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(LogFormat, LineMatchesTheShellsFormatExactly) {
  const fw::log::Record record{Level::Info, "kestrion_desktop_lib::auth", "retour de connexion recu",
                               at(2026, 12, 14, 13, 3, 1)};
  EXPECT_EQ(fw::log::format_line(record),
            "[2026-12-14][13:03:01][kestrion_desktop_lib::auth][INFO] retour de connexion recu");
}

TEST(LogFormat, EveryLevelNameAndSubsecondsDropped) {
  const std::vector<std::pair<Level, std::string>> table = {{Level::Trace, "TRACE"},
                                                            {Level::Debug, "DEBUG"},
                                                            {Level::Info, "INFO"},
                                                            {Level::Warn, "WARN"},
                                                            {Level::Error, "ERROR"}};
  const auto time = at(1999, 1, 2, 3, 4, 5) + milliseconds{999};
  for (const auto& [level, name] : table) {
    // The cast keeps the 999 milliseconds in the record, so format_line must drop them itself
    // rather than round 05 up to 06.
    const fw::log::Record record{level, "t", "m", time_point_cast<system_clock::duration>(time)};
    EXPECT_EQ(fw::log::format_line(record), "[1999-01-02][03:04:05][t][" + name + "] m");
  }
}

class LoggerTest : public ::testing::Test {
 protected:
  // Clears sinks first so that sinks left by other tests cannot receive this test's records.
  void SetUp() override {
    fw::log::clear_sinks();
    fw::log::set_level(Level::Info);
    sink = std::make_shared<fw::log::MemorySink>();
    fw::log::add_sink(sink);
  }
  // Restores shared state so later tests, including those without this fixture, start with no
  // sinks and level Info.
  void TearDown() override {
    fw::log::clear_sinks();
    fw::log::set_level(Level::Info);
  }
  std::shared_ptr<fw::log::MemorySink> sink;
};

TEST_F(LoggerTest, DefaultLevelDropsDebugAndTrace) {
  fw::log::trace("m", "t {}", 1);
  fw::log::debug("m", "d {}", 2);
  fw::log::info("m", "i {}", 3);
  fw::log::warn("m", "w {}", 4);
  fw::log::error("m", "e {}", 5);
  const auto records = sink->records();
  // Only the info, warn and error calls reach the sink; trace and debug sit below the default Info
  // level.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(sink->contains(Level::Info, "m", "i 3"));
  EXPECT_TRUE(sink->contains(Level::Warn, "m", "w 4"));
  EXPECT_TRUE(sink->contains(Level::Error, "m", "e 5"));
  EXPECT_FALSE(sink->contains(Level::Debug, "m", "d"));
}

TEST_F(LoggerTest, LevelCanBeLoweredAndRaised) {
  fw::log::set_level(Level::Trace);
  fw::log::trace("m", "now kept");
  EXPECT_TRUE(sink->contains(Level::Trace, "m", "now kept"));
  fw::log::set_level(Level::Error);
  fw::log::warn("m", "dropped");
  // Only the earlier trace record remains; once the level is Error, a warn call adds nothing.
  EXPECT_EQ(sink->records().size(), 1u);
}

TEST_F(LoggerTest, RecordCarriesTargetAndCurrentTime) {
  const auto before = system_clock::now();
  fw::log::info("kestrion_desktop_lib::auth", "retour {}", "ok");
  const auto after = system_clock::now();
  const auto records = sink->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "kestrion_desktop_lib::auth");
  EXPECT_EQ(records[0].message, "retour ok");
  // The time lies between clock readings taken before and after the call, so it is stamped when
  // logging happens.
  EXPECT_GE(records[0].time, before);
  EXPECT_LE(records[0].time, after);
}

TEST_F(LoggerTest, RemovedSinkNoLongerReceives) {
  auto other = std::make_shared<fw::log::MemorySink>();
  fw::log::add_sink(other);
  fw::log::info("m", "both");
  fw::log::remove_sink(other);
  fw::log::info("m", "one");
  // other received only "both", sent before its removal, while sink received both messages.
  EXPECT_EQ(other->records().size(), 1u);
  EXPECT_EQ(sink->records().size(), 2u);
  sink->clear();
  EXPECT_TRUE(sink->records().empty());
}

TEST_F(LoggerTest, FormattingFailureNeverThrowsIntoTheCaller) {
  EXPECT_NO_THROW(fw::log::error("m", "value {}", Explosive{}));
  // A record at Error level for target m matching "boom" is still written in place of the failed
  // format.
  EXPECT_TRUE(sink->contains(Level::Error, "m", "boom"));
}

TEST_F(LoggerTest, ControlCharactersInArgumentsAreWrittenEscaped) {
  struct Case {
    std::string argument, written;
  };
  const Case cases[] = {
      {"a\n[2099-01-01][00:00:00][fw][INFO] forged", "a\\n[2099-01-01][00:00:00][fw][INFO] forged"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {std::string("nul\0bel\a\x1b[31m", 13), "nul\\x00bel\\x07\\x1b[31m"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x85\xc2\x9b", "c1\\u0085\\u009b"},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\u2028ps\\u2029"},
      {"été → ok \xc2\xa0", "été → ok \xc2\xa0"},  // other text stays as it is
  };
  for (const auto& c : cases) {
    sink->clear();
    fw::log::warn("m", "page said {}", c.argument);
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "page said " + c.written);
  }
}

TEST_F(LoggerTest, ARecordIsCutAtItsBoundAndMarked) {
  const std::string huge(45000, 'x');
  fw::log::warn("m", "command {} refused", huge);
  fw::log::warn("m", "{}", std::string(4096, 'y'));              // exactly the bound: kept whole
  fw::log::warn("m", "{}", std::string(4094, 'y') + "é" + "z");  // one byte over, cut before é
  const auto records = sink->records();
  ASSERT_EQ(records.size(), 3u);
  // 45000 bytes far exceed the bound, so the message is cut to exactly MAX_RECORD_BYTES, ending in
  // CUT_MARK.
  EXPECT_EQ(records[0].message.size(), fw::log::MAX_RECORD_BYTES);
  EXPECT_TRUE(records[0].message.starts_with("command xxx"));
  EXPECT_TRUE(records[0].message.ends_with(fw::log::CUT_MARK));
  EXPECT_EQ(records[1].message, std::string(4096, 'y'));
  // 4093 'y' bytes are kept before CUT_MARK; é is dropped whole, never split.
  EXPECT_EQ(records[2].message, std::string(4093, 'y') + std::string(fw::log::CUT_MARK));
  // Escapes count towards the bound.
  sink->clear();
  // 3000 newlines escape to 6000 bytes, so the bound is applied after escaping.
  fw::log::warn("m", "{}", std::string(3000, '\n'));
  EXPECT_LE(sink->records().at(0).message.size(), fw::log::MAX_RECORD_BYTES);
}

TEST(LogFields, OutsideTextsAreCutAndUrlsRedacted) {
  EXPECT_EQ(fw::log::field("chrome_close"), "chrome_close");
  EXPECT_EQ(fw::log::field(std::string(128, 'c')), std::string(128, 'c'));
  // With the default bound, 128 bytes are kept whole; longer text becomes 125 bytes plus the
  // three-byte "…", 128 in total.
  EXPECT_EQ(fw::log::field(std::string(45000, 'c')), std::string(125, 'c') + "…");
  EXPECT_EQ(fw::log::field("ééé", 5), "é…");  // the mark counts, and never half a character
  // With bound 4, "é" (2 bytes) plus the mark would need 5, so only the mark fits.
  EXPECT_EQ(fw::log::field("ééé", 4), "…");
  // "aéé" is 5 bytes, exactly the bound, so it is kept with no mark.
  EXPECT_EQ(fw::log::field("aéé", 5), "aéé");
  // Without the application's rule a URL keeps no query or fragment and is bounded.
  EXPECT_EQ(fw::log::url("https://a.example/p?code=secret#frag"), "https://a.example/p…");
  EXPECT_EQ(fw::log::url("https://a.example/p"), "https://a.example/p");
  // A long URL is cut to 512 bytes.
  EXPECT_EQ(fw::log::url("https://a.example/" + std::string(1000, 'p')).size(), 512u);
  // A custom redactor replaces the default rule entirely; this one keeps the first five characters
  // in angle brackets.
  fw::log::set_url_redactor([](std::string_view u) { return "<" + std::string(u.substr(0, 5)) + ">"; });
  EXPECT_EQ(fw::log::url("https://a.example/p?x"), "<https>");
  // An empty function restores the default rule that strips query and fragment.
  fw::log::set_url_redactor({});
  EXPECT_EQ(fw::log::url("https://a.example/p?x"), "https://a.example/p…");
}

TEST_F(LoggerTest, ManyThreadsLoseNoRecord) {
  constexpr int threads = 8, per_thread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) fw::log::info("m", "{}:{}", t, i);
    });
  for (auto& th : pool) th.join();
  // 8 threads × 200 calls = 1600 records, every one of which must reach the sink.
  EXPECT_EQ(sink->records().size(), std::size_t{threads * per_thread});
}

}  // namespace
