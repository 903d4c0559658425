// A process that installs an update for the tests, so that they can kill it for real.
//
//   install_helper install <root> <archive> <step>
//       installs <archive> over <root> (program bin/app); on reaching <step> ("unpack",
//       "sync", "swap", "clean-up") it prints "paused <step>" and waits to be killed.
//   install_helper disk-full <dir> <archive>
//       in a mount namespace of its own, mounts a 1 MiB tmpfs on <dir>, makes an installation
//       "kestrion" there and installs <archive> over it; prints "error: <message>" (or
//       "installed") and then every path left in <dir>. Exit 77: no tmpfs can be mounted here.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fw/updater/install.h"

namespace {

namespace fs = std::filesystem;
using fw::updater::InstallStep;

std::vector<std::uint8_t> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int install_and_pause(const fs::path& root, const fs::path& archive, std::string_view pause_at) {
  fw::updater::InstallOptions options;
  options.at_step = [pause_at](InstallStep step) {
    if (fw::updater::install_step_name(step) != pause_at) return;
    std::printf("paused %s\n", std::string(pause_at).c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  };
  const auto installed = fw::updater::install_archive(read_file(archive), {root, "bin/app"}, options);
  std::printf("%s\n", installed ? "installed" : ("error: " + installed.error().message).c_str());
  return installed ? 0 : 1;
}

int install_on_full_disk(const fs::path& dir, const fs::path& archive) {
  const auto bytes = read_file(archive);  // before the mount hides anything
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
    return 77;
  }
  const fs::path root = dir / "kestrion";
  fs::create_directories(root / "bin");
  std::ofstream(root / ".app-installation").flush();
  std::ofstream(root / "bin" / "app") << "#!/bin/sh\necho old\n";
  fs::permissions(root / "bin" / "app", fs::perms(0755));
  const auto installed = fw::updater::install_archive(bytes, {root, "bin/app"});
  std::printf("%s\n", installed ? "installed" : ("error: " + installed.error().message).c_str());
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    std::printf("%s\n", item.path().lexically_relative(dir).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "install") return install_and_pause(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "disk-full") return install_on_full_disk(args[1], args[2]);
  std::fprintf(stderr, "usage: install_helper install <root> <archive> <step> | disk-full <dir> <archive>\n");
  return 2;
}
