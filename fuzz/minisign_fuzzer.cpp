// minisign public keys and signatures. The first byte picks the reader, the rest is its text:
//   0: a public-key file, 1: the Base64 setting of one, 2: a signature file.
// Beyond not crashing:
//  - a key or signature read back from its own re-encoding is the same;
//  - a signature file that verifies against the fixed key below over the fixed message is
//    one of the two genuine ones made for it (modern and legacy form): nothing else is
//    accepted, whatever the comment lines and line endings say;
//  - a signature never verifies under a key with another key id.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fw/support/base64.h"
#include "fw/updater/minisign.h"

namespace {

using fw::updater::MinisignPublicKey;
using fw::updater::MinisignSignature;

// Made with `minisign -G -W`; the secret key was thrown away once the two seeds in
// fuzz/corpus/minisign were signed with it.
constexpr std::string_view KEY_FILE =
    "untrusted comment: minisign public key 487665ECAA47F65B\n"
    "RWRb9keq7GV2SGPL/Z7RWxYrDWTmqWfW8iKkY1qiGt9xWjQehxI9abMQ\n";
constexpr std::string_view MESSAGE = "kestrion fuzz message\n";
constexpr std::string_view GENUINE[] = {
    "RURb9keq7GV2SCKr4hHG7YsKH0PhKv2N8eVE42HBWU8/TUan8ALJ53NulM/TlKCpFkLOhf0nP0KY9GJSOUGd4PBwAXZITQnu/Qc=",
    "RWRb9keq7GV2SDxWRuT8c4REDhVxMxpQHNN+qzawOfy8i03I/HpdLbaXIqGvOp/VOeu2HuV6p3/kq+KxmFLFGCEKexsWXhhNMQk=",
};
constexpr std::string_view GENUINE_COMMENT[] = {"timestamp:1700000000\tfile:msg", "legacy"};
constexpr std::string_view GENUINE_GLOBAL[] = {
    "St5oQWj2Oz8V0zZzhgoqxro4puPptKiW7q4T32V0mJD6H89axdf/vAzZygMuur5gNa7Kf5gzNoEQFQN0oFsUDw==",
    "x5syw9F2z3suVzrCRgljxuYaz6Sn2bug5B7R6ik/xw4g/Z4mrYSS4u/FoplhdgHnztWn5MABGk4T8zsuRDKSAQ==",
};

template <std::size_t N>
std::string base64(std::string_view head, const std::array<std::uint8_t, 8>& id,
                   const std::array<std::uint8_t, N>& body) {
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), id.begin(), id.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return fw::base64_encode(bytes);
}

std::string key_file(const MinisignPublicKey& key) {
  return "untrusted comment: re-encoded\n" + base64("Ed", key.key_id, key.key) + "\n";
}

std::string signature_file(const MinisignSignature& sig) {
  return "untrusted comment: re-encoded\n" + base64(sig.prehashed ? "ED" : "Ed", sig.key_id, sig.signature) +
         "\ntrusted comment: " + sig.trusted_comment + "\n" + fw::base64_encode(sig.global_signature) + "\n";
}

bool same_key(const MinisignPublicKey& a, const MinisignPublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

bool same_signature(const MinisignSignature& a, const MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

bool is_genuine(const MinisignSignature& sig) {
  for (std::size_t i = 0; i < std::size(GENUINE); ++i) {
    const auto line = fw::base64_decode(GENUINE[i]).value();
    const auto global = fw::base64_decode(GENUINE_GLOBAL[i]).value();
    if (sig.prehashed == (line[1] == 'D') &&
        std::equal(sig.signature.begin(), sig.signature.end(), line.begin() + 10) &&
        sig.trusted_comment == GENUINE_COMMENT[i] &&
        std::equal(sig.global_signature.begin(), sig.global_signature.end(), global.begin()))
      return true;
  }
  return false;
}

void check_key(const MinisignPublicKey& key, std::string_view input) {
  const auto again = fw::updater::parse_public_key_file(key_file(key));
  fuzz::check(again && same_key(*again, key), "a public key does not read back from its re-encoding", input);
  fuzz::check(fw::updater::key_id_hex(key.key_id).size() == 16, "a key id does not print as 16 digits",
              input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0) return 0;
  const std::string_view text = input.substr(1);

  switch (data[0] % 3) {
    case 0:
      if (const auto key = fw::updater::parse_public_key_file(text)) check_key(*key, input);
      break;
    case 1:
      if (const auto key = fw::updater::decode_public_key_setting(text)) check_key(*key, input);
      break;
    default: {
      const auto sig = fw::updater::parse_signature_file(text);
      if (!sig) break;
      const auto again = fw::updater::parse_signature_file(signature_file(*sig));
      fuzz::check(again && same_signature(*again, *sig),
                  "a signature does not read back from its re-encoding", input);

      static const MinisignPublicKey key = fw::updater::parse_public_key_file(KEY_FILE).value();
      const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(MESSAGE.data()),
                                                  MESSAGE.size());
      if (fw::updater::verify(key, *sig, message)) {
        fuzz::check(is_genuine(*sig), "a signature that was never made verifies", input);
      }
      // The key id is not covered by the signature (minisign signs the data alone), so a
      // signature whose id bytes were changed to another id verifies under a key with that
      // id and the same key bytes. What must hold: never under an id other than the
      // signature's own.
      MinisignPublicKey other = key;
      other.key_id[0] ^= 1;
      if (other.key_id != sig->key_id) {
        fuzz::check(!fw::updater::verify(other, *sig, message), "a signature verifies under another key id",
                    input);
      }
      break;
    }
  }
  return 0;
}
