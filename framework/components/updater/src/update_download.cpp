#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "fw/support/base64.h"
#include "fw/support/unique_fd.h"
#include "fw/updater/install.h"
#include "fw/updater/updater.h"
#include "requests.h"
#include "write_all.h"

namespace fw::updater {
namespace {

// A transfer slower than the low-speed limit fails long before; this bounds one that keeps
// flowing just above it.
constexpr std::chrono::seconds archive_total_timeout{3600};

// Next to the installation the archive is for, so that it is unpacked on the same file
// system; the system's temporary directory when the running program is no installation
// (such an archive cannot be installed anyway).
Result<StagedArchive> new_staging(const Update& update) {
  if (update.installation_root) {
    return StagedArchive::create(update.installation_root->parent_path(),
                                 staging_prefix(*update.installation_root));
  }
  if (auto running = running_installation()) {
    return StagedArchive::create(running->root.parent_path(), staging_prefix(running->root));
  }
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return StagedArchive::create(temp, "fw-updater-");
}

// A legacy signature covers the whole archive, not its digest: it is checked over a
// read-only mapping of the file.
Status verify_legacy(const MinisignPublicKey& key, const MinisignSignature& signature,
                     const std::filesystem::path& file, std::uint64_t size) {
  if (size == 0) return verify(key, signature, {});
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return error("cannot read {}: {}", file.string(), std::strerror(errno));
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapped == MAP_FAILED) return error("cannot map {}: {}", file.string(), std::strerror(errno));
  const auto verified = verify(
      key, signature, std::span(static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(size)));
  ::munmap(mapped, size);
  return verified;
}

}  // namespace

Result<StagedArchive> Update::download() const {
  // The signature is read and its key checked before anything is fetched.
  auto signature_file = base64_decode_to_string(signature);
  if (!signature_file) {
    return error("the signature of version {} is not Base64: {}", version, signature_file.error().message);
  }
  auto parsed = parse_signature_file(*signature_file);
  if (!parsed) {
    return error(parsed.error().kind, "the archive of version {} failed its signature check: {}", version,
                 parsed.error().message);
  }
  if (auto same_key = check_key_id(pubkey, *parsed); !same_key) {
    return error(same_key.error().kind, "the archive of version {} failed its signature check: {}", version,
                 same_key.error().message);
  }

  auto staged = new_staging(*this);
  if (!staged) return std::unexpected(std::move(staged.error()));
  const auto file = staged->file();
  UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return error("cannot create {}: {}", file.string(), std::strerror(errno));

  // Written to disk and hashed as it arrives: memory stays small whatever the size.
  MinisignDigest digest;
  std::uint64_t received = 0;
  auto get = detail::get_request(request, url, "application/octet-stream");
  // The connection keeps the request time-out; a stall or a trickle fails by the low-speed
  // limit, and only a transfer that keeps flowing runs to this bound.
  get.total_timeout = archive_total_timeout;
  get.max_body = max_archive_bytes;
  // The signature covers the bytes as published: a server that labels its .tar.gz
  // "Content-Encoding: gzip" must not have them unpacked on the way.
  get.encoding = https::Encoding::identity;
  get.on_body = [&](std::span<const std::uint8_t> bytes) -> Status {
    if (auto wrote = detail::write_all(out.get(), bytes); !wrote) {
      return error("cannot write the archive of version {} to {}: {}", version, file.string(),
                   wrote.error().message);
    }
    digest.update(bytes);
    received += bytes.size();
    return {};
  };

  auto answer = detail::fetch(get);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    return error("Download request failed with status: {}", answer->status);
  }
  if (::close(out.release()) != 0) {
    return error("cannot write the archive of version {} to {}: {}", version, file.string(),
                 std::strerror(errno));
  }
  staged->set_size(received);

  const auto verified = parsed->prehashed ? verify_digest(pubkey, *parsed, digest.finish())
                                          : verify_legacy(pubkey, *parsed, file, received);
  if (!verified) {
    return error(verified.error().kind, "the archive of version {} failed its signature check: {}", version,
                 verified.error().message);
  }
  return staged;
}

}  // namespace fw::updater
