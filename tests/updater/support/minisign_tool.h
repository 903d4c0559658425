// Keys and signatures made by the real minisign program, in a temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shared_helpers.h"

namespace fw::updater::testing {

struct MinisignKeys {
  std::filesystem::path public_key;  // the .pub file
  std::filesystem::path secret_key;  // unencrypted (-W)
  std::string public_key_text;       // the .pub file's text
};

// `minisign -G -W`; a failed run is reported with ADD_FAILURE and leaves the paths empty.
MinisignKeys minisign_generate(const std::filesystem::path& dir, const std::string& name);

// `minisign -S` of the file; returns the text of the .minisig file (empty on failure).
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy = false,
                          const std::string& trusted_comment = {});

// Writes bytes to a file, signs it, and returns the manifest's form of the signature
// (Base64 of the .minisig text).
std::string sign_bytes_for_manifest(const MinisignKeys& keys, const std::filesystem::path& file,
                                    const std::vector<std::uint8_t>& bytes);

}  // namespace fw::updater::testing
