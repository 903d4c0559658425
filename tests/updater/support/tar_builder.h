// Builds .tar.gz archives member by member (libarchive), including members that a tar
// program would refuse to write, such as "../evil".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::updater::testing {

struct TarMember {
  enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
  Kind kind = Kind::File;
  std::string path;
  std::string content;  // File: the data; Symlink and Hardlink: the target
  unsigned mode = 0644;
};

TarMember file_member(std::string path, std::string content, unsigned mode = 0644);
TarMember directory_member(std::string path, unsigned mode = 0755);
TarMember symlink_member(std::string path, std::string target);
TarMember hardlink_member(std::string path, std::string target);

// gzip: false writes a plain, uncompressed tar.
std::vector<std::uint8_t> make_tar(const std::vector<TarMember>& members, bool gzip = true);

}  // namespace fw::updater::testing
