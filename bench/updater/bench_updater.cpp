// Download + verification + staging of a signed .tar.gz from a loopback HTTPS server, with the
// peak growth of this process's resident memory, the verification throughput of the archive
// on disk next to `minisign -Vm` on the same file in the same run, and the installation of an
// archive of 20,000 files (unpack, one sync, exchange, removal of the old tree).
//
//   bench_updater [--quick] [--size-mib N]     (default 200 MiB, five runs; --quick: 8 MiB, one run)
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fw/support/base64.h"
#include "fw/updater/install.h"
#include "fw/updater/minisign.h"
#include "fw/updater/updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// kB from /proc/self/status.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// A .tar.gz holding one member of `size` pseudo-random bytes (gzip cannot shrink them).
bool write_archive(const fs::path& file, std::size_t size) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_filter_option(a, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) return false;
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "share/payload");
  archive_entry_set_size(entry, static_cast<la_int64_t>(size));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_write_header(a, entry);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t done = 0; done < size;) {
    for (auto& word : block) word = random();
    const std::size_t n = std::min(size - done, block.size() * sizeof(std::uint64_t));
    archive_write_data(a, block.data(), n);
    done += n;
  }
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

// An installation's archive: the marker, the program and `files` files of 1 KiB in 100
// directories.
bool write_many_files_archive(const fs::path& file, int files) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) return false;
  const std::string data(1024, 'k');
  const auto add = [&](const std::string& path, std::string_view content, int mode) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, mode);
    archive_write_header(a, entry);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  };
  add(std::string(fw::updater::installation_marker), "", 0644);
  add("bin/app", "#!/bin/sh\n", 0755);
  for (int i = 2; i < files; ++i)
    add("share/d" + std::to_string(i % 100) + "/f" + std::to_string(i), data, 0644);
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

// Installs the archive over a fresh installation `runs` times; answers the median time, or a
// negative value when an installation failed.
double time_installs(const fs::path& dir, const fs::path& archive_file, int runs) {
  const auto text = [&] {
    std::ifstream in(archive_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const fs::path root = dir / ("installed-" + std::to_string(i)) / "app";
    fs::create_directories(root / "bin");
    std::ofstream(root / fw::updater::installation_marker).flush();
    const auto start = Clock::now();
    const auto installed = fw::updater::install_archive(bytes, {root, "bin/app"});
    times.push_back(seconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "installation failed: %s\n", installed.error().message.c_str());
      return -1;
    }
    fs::remove_all(root.parent_path());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Our verification of the archive on disk: read in pieces, hash, check the signature.
double verify_ours(const fw::updater::MinisignPublicKey& key, const fw::updater::MinisignSignature& signature,
                   const fs::path& file) {
  const auto start = Clock::now();
  fw::updater::MinisignDigest digest;
  std::vector<std::uint8_t> buffer(64 * 1024);  // stays in the cache between read and hash
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    digest.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  if (!fw::updater::verify_digest(key, signature, digest.finish())) {
    std::fprintf(stderr, "our verification failed\n");
    std::exit(1);
  }
  return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size_mib = 200;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      size_mib = 8;
      runs = 1;
    } else if (arg == "--size-mib" && i + 1 < argc) {
      size_mib = std::strtoul(argv[++i], nullptr, 10);
    }
  }
  std::string pattern = (fs::temp_directory_path() / "bench-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path www = dir / "www", archive = www / "update.tar.gz", root = dir / "install" / "app";
  fs::create_directories(www);
  fs::create_directories(root);

  // The signed archive, the key pair, the certificate and the server.
  if (!write_archive(archive, size_mib << 20)) return 1;
  const auto archive_size = fs::file_size(archive);
  if (run({"minisign", "-G", "-W", "-p", (dir / "k.pub").string(), "-s", (dir / "k.key").string()}) != 0 ||
      run({"minisign", "-S", "-s", (dir / "k.key").string(), "-m", archive.string(), "-x",
           (dir / "update.minisig").string()}) != 0 ||
      run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
           (dir / "server.key").string(), "-out", (dir / "server.pem").string()}) != 0) {
    std::fprintf(stderr, "minisign or openssl failed\n");
    return 1;
  }
  const auto key = fw::updater::parse_public_key_file(read_text(dir / "k.pub"));
  const auto signature_text = read_text(dir / "update.minisig");
  const auto signature = fw::updater::parse_signature_file(signature_text);
  if (!key || !signature) return 1;
  const pid_t server =
      spawn({"python3", BENCH_HTTPS_SERVER, "--root", www.string(), "--cert", (dir / "server.pem").string(),
             "--key", (dir / "server.key").string(), "--port-file", (dir / "port").string(), "--log",
             (dir / "requests.log").string(), "--lifetime", "600"});
  for (int i = 0; i < 1000 && !fs::exists(dir / "port"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(dir / "port")) return 1;
  const std::string url = "https://127.0.0.1:" + read_text(dir / "port") + "/update.tar.gz";
  ::setenv("no_proxy", "127.0.0.1", 1);

  fw::updater::Update update;
  update.version = "2.0.0";
  update.url = url;
  update.signature = fw::base64_encode(std::string_view(signature_text));
  update.pubkey = *key;
  update.request.extra_ca_file = dir / "server.pem";
  update.request.timeout = std::chrono::seconds(60);
  update.installation_root = root;

  std::vector<double> download_times, ours, theirs;
  long peak_growth_kb = 0;
  for (int i = 0; i < runs; ++i) {
    // The peak since the reset, over the resident size before the download.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before_kb = status_kb("VmRSS:");
    const auto start = Clock::now();
    auto staged = update.download();
    download_times.push_back(seconds_since(start));
    if (!staged) {
      std::fprintf(stderr, "download failed: %s\n", staged.error().message.c_str());
      ::kill(server, SIGTERM);
      return 1;
    }
    peak_growth_kb = std::max(peak_growth_kb, status_kb("VmHWM:") - before_kb);
    // Verification of the same file, ours then minisign's, alternating with the runs.
    ours.push_back(verify_ours(*key, *signature, staged->file()));
    const auto minisign_start = Clock::now();
    if (run({"minisign", "-Vm", staged->file().string(), "-x", (dir / "update.minisig").string(), "-p",
             (dir / "k.pub").string()}) != 0) {
      std::fprintf(stderr, "minisign -Vm refused the archive\n");
      return 1;
    }
    theirs.push_back(seconds_since(minisign_start));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);

  constexpr int many_files = 20'000;
  const fs::path many = dir / "many-files.tar.gz";
  const double install_time =
      write_many_files_archive(many, many_files) ? time_installs(dir, many, runs) : -1;
  fs::remove_all(dir);
  if (install_time < 0) return 1;

  const double mib = static_cast<double>(archive_size) / (1 << 20);
  std::printf("archive: %.1f MiB, %d run(s), medians\n", mib, runs);
  std::printf("download + verify + stage: %.2f s (%.0f MiB/s), peak RSS growth %.1f MiB (target <= 32 MiB)\n",
              median(download_times), mib / median(download_times),
              static_cast<double>(peak_growth_kb) / 1024.0);
  std::printf("verification: ours %.0f MiB/s, minisign -Vm %.0f MiB/s, ratio %.2fx (target >= 1.00x)\n",
              mib / median(ours), mib / median(theirs), median(theirs) / median(ours));
  std::printf("installation of %d files: %.2f s (the installation's limit is 20 s)\n", many_files,
              install_time);
  return 0;
}
