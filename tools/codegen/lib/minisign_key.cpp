#include "minisign_key.h"

#include <charconv>
#include <string>

#include "fw/support/base64.h"

namespace kestrion::codegen {

namespace {
constexpr std::string_view kCommentPrefix = "untrusted comment: minisign public key ";
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
}  // namespace

Expected<MinisignPublicKey> decode_minisign_pubkey(std::string_view base64_file) {
  if (base64_file.size() != 152) {
    return fail("the public key must be 152 characters of Base64, not " + std::to_string(base64_file.size()));
  }
  const auto file_bytes = fw::base64_decode(base64_file);
  if (!file_bytes) return fail("the public key is not valid Base64");
  const std::string_view file(reinterpret_cast<const char*>(file_bytes->data()), file_bytes->size());

  const auto first_end = file.find('\n');
  if (first_end == std::string_view::npos || file.empty() || file.back() != '\n' ||
      file.find('\n', first_end + 1) != file.size() - 1) {
    return fail("the public key does not decode to two lines, each ending in a line feed");
  }
  const auto comment = file.substr(0, first_end);
  const auto key_line = file.substr(first_end + 1, file.size() - first_end - 2);

  if (!comment.starts_with(kCommentPrefix))
    return fail("the first line is not a minisign public-key comment");
  const auto id_text = comment.substr(kCommentPrefix.size());
  std::uint64_t comment_id = 0;
  const auto [id_end, id_error] =
      std::from_chars(id_text.data(), id_text.data() + id_text.size(), comment_id, 16);
  if (id_text.empty() || id_error != std::errc{} || id_end != id_text.data() + id_text.size()) {
    return fail("the comment line does not end in a hexadecimal key id");
  }

  const auto key_bytes = fw::base64_decode(key_line);
  if (!key_bytes || key_bytes->size() != kKeyLineBytes) {
    return fail("the key line is not the Base64 form of 42 bytes");
  }
  if ((*key_bytes)[0] != 'E' || (*key_bytes)[1] != 'd')
    return fail("the key line does not hold an Ed25519 key");

  MinisignPublicKey out;
  for (int i = 7; i >= 0; --i) out.key_id = (out.key_id << 8) | (*key_bytes)[2 + static_cast<std::size_t>(i)];
  if (out.key_id != comment_id) return fail("the key id in the comment differs from the key line's");
  for (std::size_t i = 0; i < out.key.size(); ++i) out.key[i] = (*key_bytes)[10 + i];
  return out;
}

}  // namespace kestrion::codegen
