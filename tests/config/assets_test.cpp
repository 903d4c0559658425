// The asset table: the start page stored compressed, with the hash of its inline script.
#include "config/assets.h"

#include <gtest/gtest.h>

#include "config/generated_tables.h"
#include "fw/support/base64.h"
#include "fw/support/brotli.h"
#include "fw/support/crypto.h"
#include "test_settings.h"

namespace kestrion::config {
namespace {

using namespace testing;

TEST(AssetTable, HoldsTheStartPageUnderItsSlashKeyOnly) {
  const fw::AssetTable table = compiled_asset_table();
  ASSERT_EQ(table.entries().size(), 1u);
  const fw::AssetEntry* page = table.entry("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->brotli);
  EXPECT_EQ(page->mime_type, "text/html");
  // The table refers to the program's stored bytes instead of copying them.
  EXPECT_EQ(page->bytes.data(), generated::kAssets[0].bytes.data());

  // Keys are exact: without the leading slash, entry, get and page_hashes all find nothing.
  EXPECT_EQ(table.entry("index.html"), nullptr);
  EXPECT_FALSE(table.get("index.html").has_value());
  EXPECT_TRUE(table.page_hashes("index.html").empty());
  // The only hash is attached to the page; none applies to every page.
  EXPECT_TRUE(table.global_hashes().empty());
}

TEST(AssetTable, ScriptHashIsTheSha256OfTheStoredPagesInlineScript) {
  const fw::AssetTable table = compiled_asset_table();
  const fw::AssetEntry* page = table.entry("/index.html");
  ASSERT_NE(page, nullptr);
  // get must equal the decompressed stored bytes, so it hands back the page text, not the
  // compressed form.
  auto text = fw::brotli_decompress(page->bytes);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(table.get("/index.html"), *text);

  const auto open = text->find("<script>");
  const auto close = text->find("</script>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // Searching for '<script' from past the first tag catches a second one, with or without
  // attributes.
  EXPECT_EQ(text->find("<script", open + 1), std::string::npos) << "one inline script only";
  // 8 is the length of '<script>', so this is exactly the text between the tags: with open at 100
  // and close at 120 it takes 12 characters starting at 108.
  const std::string script = text->substr(open + 8, close - open - 8);
  const auto digest = fw::sha256(script);
  const std::string expected = "'sha256-" + fw::base64_encode(std::span<const std::uint8_t>(digest)) + "'";

  const auto hashes = table.page_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, fw::CspHashKind::Script);
  EXPECT_EQ(hashes[0].value, expected);
  EXPECT_EQ(hashes[0].value.size(), 8u + 44u + 1u);  // "'sha256-", 44 Base64 characters, "'"
}

TEST(AssetTable, ProductionOriginIsWrittenIntoThePage) {
  const auto text = compiled_asset_table().get("/index.html");
  ASSERT_TRUE(text.has_value());
  // The placeholder being gone and the production URL being present shows the substitution ran
  // when the table was built.
  EXPECT_EQ(text->find("__KESTRION_PRODUCTION_URL__"), std::string::npos);
  EXPECT_NE(text->find(std::string(s::PRODUCTION_URL)), std::string::npos);
}

}  // namespace
}  // namespace kestrion::config
