/*
 * Covers two strict parsers and two compact writers. parse_json_strict and
 * parse_ordered_json_strict reject duplicate keys at any depth, trailing data, comments and other
 * text standard JSON forbids. They report ErrorKind::duplicate or invalid_argument, and the
 * ordered form must keep key order yet fail with the same message as the sorted one.
 * to_compact_json and json_string emit sorted keys without whitespace. They escape only the
 * characters the table lists and replace invalid UTF-8 with U+FFFD instead of throwing.
 */
#include "fw/support/json.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseJsonStrict, AcceptsValidDocuments) {
  auto v = fw::parse_json_strict(R"( {"a": [1, 2.5, "x", null, true], "b": {"c": {}}} )");
  ASSERT_TRUE(v) << v.error().message;
  // Index 2 of array "a" is "x"; the 2.5 and null around it check mixed element types in one
  // array.
  EXPECT_EQ((*v)["a"][2], "x");
  EXPECT_TRUE((*v)["b"]["c"].is_object());
  EXPECT_EQ(fw::parse_json_strict("\"caf\xc3\xa9\"").value(), "caf\xc3\xa9");
}

TEST(ParseJsonStrict, RejectsDuplicateKeysAtAnyDepth) {
  for (const char* text : {R"({"a":1,"a":2})", R"({"x":{"a":1,"b":2,"a":3}})", R"([{"k":1},{"k":2,"k":2}])",
                           R"({"a\u0062":1,"ab":2})"}) {
    auto v = fw::parse_json_strict(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().kind, fw::ErrorKind::duplicate) << v.error().message;
    EXPECT_NE(v.error().message.find("duplicate"), std::string::npos) << v.error().message;
  }
}

TEST(ParseOrderedJsonStrict, KeepsTheKeyOrderAndRefusesWhatTheSortedParserRefuses) {
  auto v = fw::parse_ordered_json_strict(R"({"z":1,"a":{"y":2,"b":3},"m":[]})");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  // dump() reproducing z, a, m and y, b in input order shows no sorting at either nesting level.
  EXPECT_EQ(v->dump(), R"({"z":1,"a":{"y":2,"b":3},"m":[]})");
  const struct {
    const char* text;
    fw::ErrorKind kind;
  } refused[] = {
      {R"({"x":{"a":1,"b":2,"a":3}})", fw::ErrorKind::duplicate},
      {R"({"a":1} trailing)", fw::ErrorKind::invalid_argument},
      {R"({"a":1 /* comment */})", fw::ErrorKind::invalid_argument},
      {R"({"a": )", fw::ErrorKind::invalid_argument},
  };
  for (const auto& c : refused) {
    auto ordered = fw::parse_ordered_json_strict(c.text);
    ASSERT_FALSE(ordered.has_value()) << c.text;
    EXPECT_EQ(ordered.error().kind, c.kind) << c.text << ": " << ordered.error().message;
    auto sorted = fw::parse_json_strict(c.text);
    ASSERT_FALSE(sorted.has_value()) << c.text;
    // Equal messages show both parsers report one input's error the same way.
    EXPECT_EQ(ordered.error().message, sorted.error().message) << c.text;
  }
}

TEST(ParseJsonStrict, SameKeyInSiblingObjectsIsFine) {
  EXPECT_TRUE(fw::parse_json_strict(R"([{"k":1},{"k":2}])").has_value());
  EXPECT_TRUE(fw::parse_json_strict(R"({"k":{"k":{"k":1}}})").has_value());
}

TEST(ParseJsonStrict, RejectsMalformedText) {
  for (const char* text : {"", "{", "{} x", "[1] [2]", "[1,]", "{\"a\":1,}", "// c\n{}", "/* c */ {}",
                           "{\"a\":1 /* c */}", "'a'", "NaN", "01", "\"\xff\"", "\"\\ud800\"", "\"a\nb\""}) {
    EXPECT_FALSE(fw::parse_json_strict(text).has_value()) << '"' << text << '"';
  }
}

TEST(CompactJson, HasNoWhitespaceAndKeepsUtf8) {
  fw::Json v = {{"b", {1, 2}}, {"a", "é ✓"}};
  // Keys come out sorted, "a" before "b", although "b" was given first.
  EXPECT_EQ(fw::to_compact_json(v), "{\"a\":\"é ✓\",\"b\":[1,2]}");
}

TEST(CompactJson, EscapesControlCharactersAsSpecified) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"\b", R"("\b")"},
      {"\t", R"("\t")"},
      {"\n", R"("\n")"},
      {"\f", R"("\f")"},
      {"\r", R"("\r")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x0b", R"("\u000b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<script>", R"("<script>")"},
  };
  for (const auto& [raw, escaped] : table) {
    // json_string and to_compact_json must produce identical text for every string.
    EXPECT_EQ(fw::json_string(raw), escaped);
    EXPECT_EQ(fw::to_compact_json(fw::Json(raw)), escaped);
  }
}

TEST(CompactJson, InvalidUtf8IsReplacedNotThrown) {
  std::string out;
  EXPECT_NO_THROW(out = fw::json_string("a\xff"
                                        "b"));
  // The bad byte becomes the three-byte UTF-8 form of U+FFFD, and the text on either side is kept.
  EXPECT_EQ(out,
            "\"a\xef\xbf\xbd"
            "b\"");
  EXPECT_NO_THROW(out = fw::to_compact_json(fw::Json{{"k", "\xc3"}}));
  // A lead byte with no continuation byte is replaced the same way.
  EXPECT_EQ(out, "{\"k\":\"\xef\xbf\xbd\"}");
}

TEST(CompactJson, RoundTripsThroughStrictParser) {
  const fw::Json v = {{"s", "line\nnext\x01"}, {"n", -12}, {"f", 0.5}, {"z", nullptr}};
  // Covers an escaped control character, a negative integer, a fraction and null surviving write
  // then parse.
  EXPECT_EQ(fw::parse_json_strict(fw::to_compact_json(v)).value(), v);
}

}  // namespace
