/*
 * Extracts a gzip-compressed tar archive into a directory given as a file descriptor, without
 * letting any member land outside it. Every member path is split and refused if absolute or
 * containing "..". Parent directories are opened one component at a time with O_NOFOLLOW, and
 * files, directories and links are created relative to those descriptors. Symbolic link targets
 * are checked lexically when created and again through openat2 with RESOLVE_BENEATH once all
 * members exist. The total expanded bytes and the member count are capped by ExtractLimits, and
 * sync_tree is meant to be called after extraction, since files are not synced one by one.
 */
#include "safe_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/unique_fd.h"

namespace fw::updater::detail {
namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};

using Components = std::vector<std::string>;

// Joins the first count components with '/', for messages. For example, {a, b, c} with count 2
// gives "a/b".
std::string join(const Components& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// "./a//b/" -> {a, b}. Absolute paths and ".." are refused, not resolved.
Result<Components> split_member_path(std::string_view path) {
  if (path.starts_with('/')) return error("the archive holds the absolute path '{}'", path);
  Components parts;
  while (!path.empty()) {
    const auto end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (part == "..") return error("the archive holds the path '{}' with '..'", path);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

// A link target, read from the link's directory, must stay in the tree.
Status check_link_parts(const Components& link, std::string_view target) {
  // The depth starts at the number of directories above the link, and each ".." must leave it at
  // zero or more. For "a/b/l", depth starts at 2, so "../../x" ends at 0 and is accepted, while
  // "../../../x" drops to -1 and is refused. Because each step is counted in order, "x/../../../y"
  // is accepted: it climbs to 3 before descending.
  if (target.empty()) return error("the symbolic link '{}' has no target", join(link, link.size()));
  if (target.starts_with('/')) {
    return error("the symbolic link '{}' points to the absolute path '{}'", join(link, link.size()), target);
  }
  long depth = static_cast<long>(link.size()) - 1;
  while (!target.empty()) {
    const auto end = target.find('/');
    const std::string_view part = target.substr(0, end);
    if (part == "..") {
      if (--depth < 0) {
        return error("the symbolic link '{}' points outside the installation", join(link, link.size()));
      }
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (end == std::string_view::npos) break;
    target.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

// Splits the link's own path with the member rules, so an absolute or ".." link path is refused
// before its target is examined.
Status check_link_target(std::string_view link, std::string_view target) {
  auto parts = split_member_path(link);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return check_link_parts(*parts, target);
}

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Opens (creating when missing) the directory that holds the member, never following a
// symbolic link on the way.
Result<UniqueFd> open_parent(int root_fd, const Components& parts, std::size_t count) {
  // The root descriptor is duplicated so that closing current, as the loop moves down, never
  // closes the caller's descriptor.
  UniqueFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return error("cannot open the new installation: {}", errno_text(errno));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    // O_NOFOLLOW makes a symbolic link in the path fail with ELOOP, and a regular file in the path
    // fails with ENOTDIR. Both are reported below as a path through a non-directory.
    int fd = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is accepted because the name may have appeared between the failed open and mkdirat.
      // The second open then decides whether it is a directory.
      if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
        return error("cannot create '{}': {}", join(parts, i + 1), errno_text(errno));
      }
      fd = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ELOOP || err == ENOTDIR) {
        return error("the archive's path '{}' passes through '{}', which is not a directory",
                     join(parts, parts.size()), join(parts, i + 1));
      }
      return error("cannot open '{}': {}", join(parts, i + 1), errno_text(err));
    }
    current.reset(fd);
  }
  return current;
}

// Counts what the archive expands to; the sizes of its headers may lie, the data cannot.
struct Expansion {
  const ExtractLimits& limits;
  std::uint64_t bytes = 0;
  std::size_t members = 0;
};

Status write_regular(archive* a, int parent_fd, const Components& parts, mode_t mode, Expansion& expansion) {
  const std::string path = join(parts, parts.size());
  UniqueFd fd(
      ::openat(parent_fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return error("the archive holds '{}' twice", path);
    return error("cannot create '{}': {}", path, errno_text(errno));
  }
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      return error("cannot read '{}' from the archive: {}", path,
                   archive_error_text(a, "its data is damaged or cut short"));
    }
    // The bytes are counted before they are written, so the chunk that crosses the limit is never
    // stored.
    expansion.bytes += static_cast<std::uint64_t>(got);
    if (expansion.bytes > expansion.limits.max_expanded_bytes) {
      return error("the archive expands to more than {} bytes", expansion.limits.max_expanded_bytes);
    }
    std::size_t done = 0;
    // Short writes are resumed from the offset already written, and a write interrupted by a
    // signal is retried.
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t wrote = ::write(fd.get(), buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return error("cannot write '{}': {}", path, errno_text(errno));
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (::fchmod(fd.get(), mode) != 0) return error("cannot set the mode of '{}': {}", path, errno_text(errno));
  // Synced with the whole tree once it is written (sync_tree): one sync per file would make a
  // large update slower than the installation's time limit.
  if (::close(fd.release()) != 0) return error("cannot close '{}': {}", path, errno_text(errno));
  return {};
}

Status make_directory(int parent_fd, const Components& parts, mode_t mode) {
  const std::string path = join(parts, parts.size());
  const char* name = parts.back().c_str();
  // An existing name is accepted only when it is a real directory, for instance one created by
  // open_parent for an earlier member. A file or link under that name is reported as a duplicate.
  if (::mkdirat(parent_fd, name, 0700) != 0) {
    if (errno != EEXIST) return error("cannot create '{}': {}", path, errno_text(errno));
    struct stat st {};
    if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      return error("the archive holds '{}' twice", path);
    }
  }
  // The owner keeps full access so that the tree can be filled and, one day, removed.
  if (::fchmodat(parent_fd, name, mode | 0700, 0) != 0) {
    return error("cannot set the mode of '{}': {}", path, errno_text(errno));
  }
  return {};
}

Status extract_entry(archive* a, archive_entry* entry, int root_fd, std::vector<std::string>& symlinks,
                     Expansion& expansion) {
  // The native-encoding name is preferred, with the UTF-8 name used only when the first is
  // unavailable.
  const char* raw_path = archive_entry_pathname(entry);
  if (raw_path == nullptr) raw_path = archive_entry_pathname_utf8(entry);
  if (raw_path == nullptr) return error("the archive holds a member without a readable name");
  auto parts = split_member_path(raw_path);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Only the permission bits are kept; set-id and sticky bits are dropped.
  const mode_t mode = archive_entry_perm(entry) & 0777;  // no set-id or sticky bits
  const auto type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);

  if (parts->empty()) {
    if (type == AE_IFDIR && hardlink == nullptr) return {};  // "./", the root itself
    return error("the archive holds a member without a name");
  }
  // Hard link entries skip this filter whatever type they carry; they are handled on their own
  // below.
  if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    return error("the archive holds '{}', which is a device, FIFO or socket", raw_path);
  }

  auto parent = open_parent(root_fd, *parts, parts->size() - 1);
  if (!parent) return std::unexpected(std::move(parent.error()));
  const std::string path = join(*parts, parts->size());

  // The target must already have been extracted as a regular file, so a hard link listed before
  // its target fails. The target is reached through the same no-follow directory walk, and linkat
  // gets no flags, so it does not follow a final symbolic link either.
  if (hardlink != nullptr) {
    auto target = split_member_path(hardlink);
    if (!target) return std::unexpected(std::move(target.error()));
    if (target->empty()) return error("the hard link '{}' has no target", path);
    auto target_parent = open_parent(root_fd, *target, target->size() - 1);
    if (!target_parent) return std::unexpected(std::move(target_parent.error()));
    // A second name for a symbolic link would read its target from another directory.
    struct stat st {};
    if (::fstatat(target_parent->get(), target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      return error("the hard link '{}' does not point to a regular file of the archive", path);
    }
    if (::linkat(target_parent->get(), target->back().c_str(), parent->get(), parts->back().c_str(), 0) !=
        0) {
      return error("cannot link '{}' to '{}': {}", path, hardlink, errno_text(errno));
    }
    return {};
  }
  switch (type) {
    case AE_IFREG:
      return write_regular(a, parent->get(), *parts, mode, expansion);
    case AE_IFDIR:
      return make_directory(parent->get(), *parts, mode);
    // Only AE_IFLNK reaches this case, because the type filter above admits just regular files,
    // directories and links when there is no hard link.
    default: {  // AE_IFLNK
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr) target = archive_entry_symlink_utf8(entry);
      if (target == nullptr) return error("the symbolic link '{}' has no readable target", path);
      if (auto inside = check_link_parts(*parts, target); !inside) return inside;
      if (::symlinkat(target, parent->get(), parts->back().c_str()) != 0) {
        if (errno == EEXIST) return error("the archive holds '{}' twice", path);
        return error("cannot create the symbolic link '{}': {}", path, errno_text(errno));
      }
      // The link is recorded so that the kernel can resolve it once every member, including later
      // links it may pass through, exists.
      symlinks.push_back(path);
      return {};
    }
  }
}

// The lexical rule above cannot see chains of links (a link through another link's "..");
// the kernel resolves each one and says whether it leaves the tree.
Status check_links_resolve_inside(int root_fd, const std::vector<std::string>& symlinks) {
  for (const auto& path : symlinks) {
    // RESOLVE_BENEATH makes the open fail with EXDEV when resolving the link leaves root_fd.
    // O_PATH resolves the link without reading anything.
    const int fd = open_beneath(root_fd, path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    const int err = errno;
    if (err == EXDEV) return error("the symbolic link '{}' points outside the installation", path);
    // The first ENOSYS or EPERM ends the whole check, since it means openat2 cannot be used here.
    // Other errors, such as ENOENT or ELOOP, skip only that link.
    if (err == ENOSYS || err == EPERM) return {};  // no openat2: the lexical rule stands alone
    // A dangling link or a loop stays harmless inside the tree.
  }
  return {};
}

}  // namespace

// Calls openat2 directly through syscall and returns its descriptor, or -1 with errno set on
// failure.
int open_beneath(int dir_fd, const char* path, int flags) noexcept {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
}

std::string archive_error_text(struct archive* a, std::string_view what) {
  const char* text = a != nullptr ? archive_error_string(a) : nullptr;
  // The fallback text is used when there is no archive handle or libarchive has no message.
  if (text == nullptr || *text == '\0') return std::string(what);
  return text;
}

Status extract_tar_gz(int archive_fd, int root_fd, const ExtractLimits& limits,
                      const std::function<void()>& after_member) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return error("libarchive could not start");
  // Only the built-in gzip decoder and the tar formats: no external decompressor is run.
  if (archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(a.get()) != ARCHIVE_OK) {
    return error("libarchive cannot read .tar.gz archives here");
  }
  if (archive_read_open_fd(a.get(), archive_fd, 64 * 1024) != ARCHIVE_OK) {
    return error("the update is not a .tar.gz archive: {}",
                 archive_error_text(a.get(), "its first bytes are no gzip or tar header"));
  }

  Expansion expansion{limits};
  std::vector<std::string> symlinks;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings are tolerated; only the failed and fatal statuses, which rank below ARCHIVE_WARN,
    // stop the extraction.
    if (status < ARCHIVE_WARN) {
      return error("the archive is damaged: {}", archive_error_text(a.get(), "unreadable header"));
    }
    // A member is counted before it is written, so the archive is refused at member max_members +
    // 1.
    if (++expansion.members > limits.max_members) {
      return error("the archive holds more than {} members", limits.max_members);
    }
    if (auto done = extract_entry(a.get(), entry, root_fd, symlinks, expansion); !done) return done;
    // The callback runs after each member has been extracted successfully, and never after a
    // failure.
    if (after_member) after_member();
  }
  // A plain tar would also be read with this configuration, so the filter is checked here. The
  // check runs after extraction, so the members of an uncompressed tar are already written when it
  // is refused.
  if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return error("the update is not gzip-compressed");
  }
  // The kernel check of all recorded links comes last, so that chains through links created later
  // in the archive are resolved as well.
  return check_links_resolve_inside(root_fd, symlinks);
}

Status sync_tree(int dir_fd) {
  // One call writes every file and directory of the file system that holds the tree, and
  // reports a write-back error of any of them.
  if (::syncfs(dir_fd) != 0) return error("cannot sync the new installation: {}", errno_text(errno));
  return {};
}

}  // namespace fw::updater::detail
