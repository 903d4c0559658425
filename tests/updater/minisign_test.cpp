// Verification against keys and signatures made by the minisign program itself.
#include "fw/updater/minisign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fw/support/base64.h"
#include "support/minisign_tool.h"
#include "support/shared_helpers.h"

namespace fw::updater {
namespace {

using testing::MinisignKeys;

// Copies the characters of text into a byte vector.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Two key pairs made by the minisign program are generated once for the whole suite, not per test,
// in one temporary directory. The static pointers are freed in reverse order in TearDownTestSuite.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    keys_ = new MinisignKeys(testing::minisign_generate(dir_->path(), "signer"));
    other_ = new MinisignKeys(testing::minisign_generate(dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete other_;
    delete keys_;
    delete dir_;
  }

  // Writes the message and signs it with `keys`.
  std::string sign(const MinisignKeys& keys, std::string_view message, bool legacy = false,
                   const std::string& comment = {}) {
    // The counter gives each message signed within a test its own file name.
    const auto file = dir_->path() / ("message-" + std::to_string(++counter_));
    testing::write_bytes(file, bytes_of(message));
    return testing::minisign_sign(keys, file, legacy, comment);
  }

  // A parse failure is recorded as a test failure, but a default key is still returned, so the
  // caller goes on and fails at verification.
  static MinisignPublicKey key(const MinisignKeys& keys) {
    auto parsed = parse_public_key_file(keys.public_key_text);
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed.value_or(MinisignPublicKey{});
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_ = nullptr;
  int counter_ = 0;
};

TEST_F(MinisignTest, KeyIdReadsAsMinisignPrintsIt) {
  const auto parsed = key(*keys_);
  // minisign names the key in the comment line: "untrusted comment: minisign public key <ID>".
  // It prints the id as a plain hexadecimal number, without leading zeros.
  const auto first_line = keys_->public_key_text.substr(0, keys_->public_key_text.find('\n'));
  std::string id = key_id_hex(parsed.key_id);
  // Strips leading zeros but keeps at least one digit. For "00ab", find_first_not_of gives 2 and
  // leaves "ab". For "0000" it gives npos, the min gives 3, and "0" remains.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_EQ(first_line, "untrusted comment: minisign public key " + id);
}

TEST_F(MinisignTest, SettingFormDecodesToTheSameKey) {
  const auto from_file = key(*keys_);
  // The setting form is the whole public key file encoded in Base64; it must decode to the same id
  // and key bytes.
  const auto from_setting = decode_public_key_setting(base64_encode(keys_->public_key_text));
  ASSERT_TRUE(from_setting) << from_setting.error().message;
  EXPECT_EQ(from_setting->key_id, from_file.key_id);
  EXPECT_EQ(from_setting->key, from_file.key);
}

TEST_F(MinisignTest, BuildsPublicKeyDecodes) {
  // The key compiled into the build settings must decode.
  const auto key = decode_public_key_setting(kestrion::settings::UPDATER_PUBKEY);
  EXPECT_TRUE(key) << key.error().message;
}

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
  // Includes non-text bytes, so the signed data is not plain text.
  const std::string message = "the archive's bytes\n\x01\x02";
  // Prehashed signatures are minisign's default and legacy ones the older form. The parser must
  // report which one it read, and both must verify.
  for (const bool legacy : {false, true}) {
    const auto signature = sign(*keys_, message, legacy, "timestamp:1 file:app.tar.gz");
    auto parsed = parse_signature_file(signature);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:app.tar.gz");
    const auto verified = verify_signature_file(key(*keys_), signature, bytes_of(message));
    EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message;
  }
}

TEST_F(MinisignTest, CarriageReturnsAtLineEndsAreDroppedLikeMinisignDoes) {
  const std::string message = "the archive's bytes";
  for (const std::string_view line_end : {"\r\n", "\r\r\r\n"}) {
    std::string signature = sign(*keys_, message, false, "timestamp:1");
    // Replaces each "\n" with the chosen line ending. The search resumes after the inserted text,
    // so the "\n" at its end is not found again. With "\r\n" inserted at position p, the next
    // search starts at p+2.
    for (auto at = signature.find('\n'); at != std::string::npos;
         at = signature.find('\n', at + line_end.size())) {
      signature.replace(at, 1, line_end);
    }
    const auto parsed = parse_signature_file(signature);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The trusted comment comes back without the carriage returns.
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1");
    const auto verified = verify_signature_file(key(*keys_), signature, bytes_of(message));
    EXPECT_TRUE(verified) << verified.error().message;
  }
}

TEST_F(MinisignTest, TamperedMessageFails) {
  for (const bool legacy : {false, true}) {
    const auto signature = sign(*keys_, "original", legacy);
    // The data differs from the signed message by one character.
    const auto verified = verify_signature_file(key(*keys_), signature, bytes_of("0riginal"));
    ASSERT_FALSE(verified) << (legacy ? "legacy" : "prehashed");
    EXPECT_EQ(verified.error().message, "the signature does not match the data");
    EXPECT_EQ(verified.error().kind, ErrorKind::refused);
  }
}

TEST_F(MinisignTest, TamperedTrustedCommentFails) {
  // The trusted comment is changed while the message stays the same, so verification must fail on
  // the comment.
  auto signature = sign(*keys_, "message", false, "version 1.0.0");
  const auto at = signature.find("trusted comment: version 1.0.0");
  ASSERT_NE(at, std::string::npos);
  signature.replace(at, std::string_view("trusted comment: version 1.0.0").size(),
                    "trusted comment: version 9.0.0");
  const auto verified = verify_signature_file(key(*keys_), signature, bytes_of("message"));
  ASSERT_FALSE(verified);
  EXPECT_NE(verified.error().message.find("trusted comment"), std::string::npos) << verified.error().message;
}

TEST_F(MinisignTest, SignatureOfAnotherKeyFailsOnTheKeyId) {
  const auto signature = sign(*other_, "message");
  const auto verified = verify_signature_file(key(*keys_), signature, bytes_of("message"));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, ErrorKind::refused);
  // The error names both the key that signed and the trusted key.
  EXPECT_EQ(verified.error().message, "the signature was made with key " + key_id_hex(key(*other_).key_id) +
                                          ", not with the trusted key " + key_id_hex(key(*keys_).key_id));
}

TEST_F(MinisignTest, ForgedKeyIdStillFailsTheSignature) {
  // Another key's signature relabelled with the trusted key id.
  auto parsed = parse_signature_file(sign(*other_, "message"));
  ASSERT_TRUE(parsed);
  // Overwriting the key id gets past the id comparison, so verify must then fail on the signature
  // itself.
  parsed->key_id = key(*keys_).key_id;
  const auto verified = verify(key(*keys_), *parsed, bytes_of("message"));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message, "the signature does not match the data");
  EXPECT_EQ(verified.error().kind, ErrorKind::refused);
}

TEST_F(MinisignTest, MalformedPublicKeysAreRefused) {
  // The file's second line, the Base64 key line, reused under a wrong first line.
  const std::string good_line = keys_->public_key_text.substr(keys_->public_key_text.find('\n') + 1);
  const struct {
    const char* name;
    // The other-algorithm case has the size of a real key, 2 + 40 bytes, but an unknown
    // two-character prefix.
    std::string text;
  } cases[] = {
      {"one line", "untrusted comment: x\n"},
      {"no comment prefix", "comment: x\n" + good_line},
      {"key line not Base64", "untrusted comment: x\nRW***\n"},
      {"short key", "untrusted comment: x\nRWQ=\n"},
      {"other algorithm",
       "untrusted comment: x\n" + base64_encode(std::string("Xd") + std::string(40, 'k')) + "\n"},
      {"three lines", keys_->public_key_text + "extra\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_public_key_file(c.text)) << c.name;
  // The setting form must also be valid Base64.
  EXPECT_FALSE(decode_public_key_setting("not base64!"));
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefused) {
  const auto good = sign(*keys_, "message");
  std::vector<std::string> lines;
  // Splits on "\n" and drops the line feeds. A final line without "\n" would not be kept, but
  // minisign's output ends with one, as the count of 4 confirms.
  for (std::size_t begin = 0, end; (end = good.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(good.substr(begin, end - begin));
  }
  ASSERT_EQ(lines.size(), 4u);
  const auto joined = [](std::vector<std::string> l) {
    std::string out;
    for (auto& s : l) out += s + "\n";
    return out;
  };
  // One case cuts the last line to 44 characters; another builds a signature line of 2 + 72 bytes
  // with an unknown algorithm prefix.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"three lines", joined({lines[0], lines[1], lines[2]})},
      {"no untrusted comment", joined({"comment", lines[1], lines[2], lines[3]})},
      {"no trusted comment", joined({lines[0], lines[1], "comment: x", lines[3]})},
      {"signature not Base64", joined({lines[0], "@@@@", lines[2], lines[3]})},
      {"global signature cut", joined({lines[0], lines[1], lines[2], lines[3].substr(0, 44)})},
      {"unknown algorithm",
       joined({lines[0], base64_encode(std::string("Xx") + std::string(72, 's')), lines[2], lines[3]})},
  };
  // Every broken form is refused at parse time, before any key is involved.
  for (const auto& c : cases) EXPECT_FALSE(parse_signature_file(c.text)) << c.name;
  // Without the final line feed the file is still whole.
  EXPECT_TRUE(verify_signature_file(key(*keys_), good.substr(0, good.size() - 1), bytes_of("message")));
}

}  // namespace
}  // namespace fw::updater
