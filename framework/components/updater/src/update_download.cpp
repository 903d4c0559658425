#include <chrono>
#include <string_view>

#include "fw/support/base64.h"
#include "fw/updater/updater.h"
#include "http_get.h"

namespace fw::updater {
namespace {

// A stall of the transfer fails it after the request time-out; this only bounds a transfer
// that keeps trickling.
constexpr std::chrono::seconds archive_total_timeout{3600};

}  // namespace

Result<std::vector<std::uint8_t>> Update::download() const {
  detail::HttpGet get;
  get.url = url;
  get.headers = request.headers;
  get.headers.emplace_back("Accept", "application/octet-stream");
  get.user_agent = request.user_agent;
  get.connect_timeout = get.stall_timeout = request.timeout;
  get.total_timeout = archive_total_timeout;
  get.max_body = max_archive_bytes;
  get.extra_ca_file = request.extra_ca_file;
  get.cancel = request.cancel;

  auto answer = detail::http_get(get);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    return error("Download request failed with status: {}", answer->status);
  }

  auto signature_file = base64_decode_to_string(signature);
  if (!signature_file) {
    return error("the signature of version {} is not Base64: {}", version,
                 signature_file.error().message);
  }
  if (auto verified = verify_signature_file(pubkey, *signature_file, answer->body); !verified) {
    return error("the archive of version {} failed its signature check: {}", version,
                 verified.error().message);
  }
  return std::move(answer->body);
}

}  // namespace fw::updater
