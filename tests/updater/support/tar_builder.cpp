/*
 * Builds tar archives in memory with libarchive, one TarMember at a time, and can gzip them. The
 * factory functions fill in each kind's fixed mode. CharDevice and Fifo members have no factory,
 * so callers set their kind directly. make_tar writes entries in the order given, through a write
 * callback that appends every byte to a vector. It closes the archive before returning that
 * vector. Any libarchive error on open or on a header is reported with ADD_FAILURE and yields an
 * empty archive.
 */
#include "tar_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace fw::updater::testing {
namespace {

// The write callback libarchive calls with each chunk of output; returning the full size tells it
// that every byte was taken.
la_ssize_t append(archive*, void* user, const void* data, std::size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

TarMember file_member(std::string path, std::string content, unsigned mode) {
  return {TarMember::Kind::File, std::move(path), std::move(content), mode};
}
TarMember directory_member(std::string path, unsigned mode) {
  return {TarMember::Kind::Directory, std::move(path), {}, mode};
}
TarMember symlink_member(std::string path, std::string target) {
  return {TarMember::Kind::Symlink, std::move(path), std::move(target), 0777};
}
TarMember hardlink_member(std::string path, std::string target) {
  return {TarMember::Kind::Hardlink, std::move(path), std::move(target), 0644};
}

std::vector<std::uint8_t> make_tar(const std::vector<TarMember>& members, bool gzip) {
  std::vector<std::uint8_t> out;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), &archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  if (gzip) archive_write_add_filter_gzip(a.get());
  // With a last block of 1 the final block is not padded, so the archive ends right after its
  // end-of-archive data.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open(a.get(), &out, nullptr, &append, nullptr) != ARCHIVE_OK) {
    ADD_FAILURE() << "archive_write_open: " << archive_error_string(a.get());
    return {};
  }
  for (const auto& m : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(e.get(), m.path.c_str());
    archive_entry_set_perm(e.get(), m.mode);
    // A fixed mtime keeps each entry's timestamp the same from run to run.
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    switch (m.kind) {
      case TarMember::Kind::File:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.content.size()));
        break;
      case TarMember::Kind::Directory:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        break;
      case TarMember::Kind::Symlink:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_set_symlink(e.get(), m.content.c_str());
        break;
      // A hard link is written as a regular entry that names its target and has no size, so no
      // data follows its header.
      case TarMember::Kind::Hardlink:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_hardlink(e.get(), m.content.c_str());
        break;
      case TarMember::Kind::CharDevice:
        archive_entry_set_filetype(e.get(), AE_IFCHR);
        archive_entry_set_rdevmajor(e.get(), 1);
        archive_entry_set_rdevminor(e.get(), 3);
        break;
      case TarMember::Kind::Fifo:
        archive_entry_set_filetype(e.get(), AE_IFIFO);
        break;
    }
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
      ADD_FAILURE() << "archive_write_header(" << m.path << "): " << archive_error_string(a.get());
      return {};
    }
    // Only regular files with content write data; links, directories and special files carry a
    // header alone.
    if (m.kind == TarMember::Kind::File && !m.content.empty()) {
      archive_write_data(a.get(), m.content.data(), m.content.size());
    }
  }
  // Closing flushes the end-of-archive blocks and, when gzip is on, the gzip trailer into out;
  // returning before this would give a truncated archive.
  archive_write_close(a.get());
  return out;
}

}  // namespace fw::updater::testing
