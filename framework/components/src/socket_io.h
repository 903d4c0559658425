// Bounded reads and writes on a Unix stream socket, and its address.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "fw/support/result.h"

namespace fw::component_support {

using Deadline = std::chrono::steady_clock::time_point;

// Reads until `size` bytes arrived or the peer closed; answers how many arrived. Fails on
// an error or when the deadline passes first.
Result<std::size_t> read_until_full(int fd, char* buffer, std::size_t size, Deadline deadline);

// Writes all of `data` (no SIGPIPE); fails on an error or when the deadline passes first.
Status write_all(int fd, std::string_view data, Deadline deadline);

// A filesystem address; fails when the path does not fit into sun_path.
Result<sockaddr_un> unix_address(const std::filesystem::path& path);

}  // namespace fw::component_support
