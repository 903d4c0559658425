/*
 * Drives the real minisign program through run_process. minisign_generate writes an unencrypted
 * key pair into a directory and keeps the .pub text, and minisign_sign signs a file into a
 * .minisig beside it. sign_bytes_for_manifest chains writing the bytes, signing them and
 * Base64-encoding the result. Each failure is reported with ADD_FAILURE and returns an empty
 * value, so the test goes on and fails where that value is used.
 */
#include "minisign_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fw/support/base64.h"

namespace fw::updater::testing {

MinisignKeys minisign_generate(const std::filesystem::path& dir, const std::string& name) {
  // The pair is named <name>.pub and <name>.key inside dir; public_key_text stays empty until the
  // run succeeds.
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
  const auto run =
      run_process({"minisign", "-G", "-W", "-p", keys.public_key.string(), "-s", keys.secret_key.string()});
  if (run.exit_code != 0) {
    ADD_FAILURE() << "minisign -G failed: " << run.output;
    return {};
  }
  keys.public_key_text = read_text(keys.public_key);
  return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment) {
  // ".minisig" is appended to the whole file name rather than replacing its extension, so
  // "a.tar.gz" is signed into "a.tar.gz.minisig".
  const auto signature = std::filesystem::path(file.string() + ".minisig");
  std::vector<std::string> argv = {"minisign", "-S",          "-s", keys.secret_key.string(),
                                   "-m",       file.string(), "-x", signature.string()};
  if (legacy) argv.emplace_back("-l");
  if (!trusted_comment.empty()) {
    argv.emplace_back("-t");
    argv.push_back(trusted_comment);
  }
  const auto run = run_process(argv);
  if (run.exit_code != 0) {
    ADD_FAILURE() << "minisign -S failed: " << run.output;
    return {};
  }
  return read_text(signature);
}

std::string sign_bytes_for_manifest(const MinisignKeys& keys, const std::filesystem::path& file,
                                    const std::vector<std::uint8_t>& bytes) {
  write_bytes(file, bytes);
  // The manifest carries the complete .minisig text, comment lines included, Base64-encoded; a
  // failed signing yields the encoding of an empty string.
  return base64_encode(minisign_sign(keys, file));
}

}  // namespace fw::updater::testing
