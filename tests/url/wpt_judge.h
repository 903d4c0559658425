// Turns a list of mismatches into a test verdict, honouring expected-failures.txt.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "wpt_support.h"

namespace wpt {

// A string as a JSON literal, so controls and odd bytes stay visible in messages.
inline std::string show(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Mismatches {
  std::vector<std::string> items;
  void expect(const char* what, const std::string& got, const std::string& want) {
    if (got != want) items.push_back(std::string(what) + ": got " + show(got) + ", want " + show(want));
  }
  void note(std::string text) { items.push_back(std::move(text)); }
};

inline void judge(const std::string& suite, const std::string& key, const Mismatches& m) {
  std::string all;
  for (const auto& item : m.items) all += "\n  " + item;
  const std::string reason = expected_failure(suite, key);
  if (reason.empty()) {
    EXPECT_TRUE(m.items.empty()) << suite << " " << show(key) << all;
    return;
  }
  EXPECT_FALSE(m.items.empty()) << show(key) << " is listed in expected-failures.txt but passes; remove it";
  if (!m.items.empty()) {
    ::testing::Test::RecordProperty("expected_failure", reason);
  }
}

}  // namespace wpt
