// plugin:image|new, from_bytes, from_path, rgba, size. Images are resources of the calling
// web view; bytes travel as lists of numbers 0 to 255. A file is never read on the UI thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "command_group.h"
#include "core_commands.h"
#include "fw/app.h"
#include "fw/runtime.h"
#include "image_resource.h"

namespace fw::detail {
namespace {

constexpr std::size_t MAX_FILE_BYTES = std::size_t{16} << 20;

Result<std::vector<std::uint8_t>> bytes_arg(const InvokeCall& call, std::string_view name,
                                            std::size_t limit) {
  const Json* v = optional_arg(call, name);
  if (v == nullptr || !v->is_array()) return error("argument \"{}\" must be a list of bytes", name);
  if (v->size() > limit) return error("argument \"{}\" holds more than {} bytes", name, limit);
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return error("argument \"{}\" must be a list of bytes", name);
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

Result<Json> add_image(InvokeCall& call, CoreCommandsShared& shared, ImageResource image) {
  auto id = shared.resources.add(caller_view(call), std::make_shared<ImageResource>(std::move(image)));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

// One answer whatever went wrong: a page learns nothing about which files exist.
constexpr std::string_view NOT_A_PNG = "cannot be read as a PNG image";

// A regular file of at most MAX_FILE_BYTES, read whole. Opened without blocking (a FIFO or
// a device never holds the reader), judged on the opened descriptor, bounded before reading.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > MAX_FILE_BYTES) return std::nullopt;  // it grew since fstat
  bytes.resize(used);
  return bytes;
}

std::optional<ImageResource> read_png_file(const std::string& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  auto image = decode_png(*bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The file is read and decoded on the runtime; the image joins the caller's table on the UI
// thread, and only while the document that asked is still the one shown.
Result<Json> from_path(InvokeCall& call, const std::shared_ptr<CoreCommandsShared>& shared) {
  auto path = string_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  auto responder = std::make_shared<InvokeResponder>(std::move(call.responder));
  const AppHandle app = call.app();
  app.runtime().spawn([app, responder, command = call.command, weak_view = std::weak_ptr(caller_view(call)),
                       generation = caller_view(call)->document_generation,
                       weak_shared = std::weak_ptr(shared), path = std::move(*path)]() mutable {
    auto image = std::make_shared<std::optional<ImageResource>>(read_png_file(path));
    auto answer = [responder, command, weak_view, generation, weak_shared, image] {
      auto shared = weak_shared.lock();
      auto record = weak_view.lock();
      if (!shared || !record || !record->alive.load() || record->document_generation != generation) {
        responder->reject("the sending page is no longer shown");
        return;
      }
      if (!image->has_value()) {
        responder->reject(command + ": " + std::string(NOT_A_PNG));
        return;
      }
      auto id = shared->resources.add(record, std::make_shared<ImageResource>(std::move(**image)));
      if (!id) {
        responder->reject(command + ": " + id.error().message);
      } else {
        responder->resolve(Json(*id));
      }
    };
    // Not taken (the loop has ended): the responder's release rejects the call.
    (void)app.post(std::move(answer));
  });
  return Json(nullptr);  // answered later, through the responder taken above
}

}  // namespace

std::unique_ptr<Component> make_image_commands(std::shared_ptr<CoreCommandsShared> shared) {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["new"] = [shared](InvokeCall& call) -> Result<Json> {
    auto width = id_arg(call, "width");
    if (!width) return std::unexpected(width.error());
    auto height = id_arg(call, "height");
    if (!height) return std::unexpected(height.error());
    const std::uint64_t pixels = std::uint64_t{*width} * *height;
    if (pixels == 0 || pixels > MAX_IMAGE_PIXELS)
      return error("an image needs 1 to {} pixels", MAX_IMAGE_PIXELS);
    auto rgba = bytes_arg(call, "rgba", static_cast<std::size_t>(MAX_IMAGE_PIXELS * 4));
    if (!rgba) return std::unexpected(rgba.error());
    if (rgba->size() != pixels * 4)
      return error("{}x{} pixels need {} bytes of RGBA, not {}", *width, *height, pixels * 4, rgba->size());
    ImageResource image;
    image.rgba = std::move(*rgba);
    image.width = *width;
    image.height = *height;
    return add_image(call, *shared, std::move(image));
  };
  commands["from_bytes"] = [shared](InvokeCall& call) -> Result<Json> {
    auto bytes = bytes_arg(call, "bytes", MAX_FILE_BYTES);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_png(*bytes);
    if (!image) return std::unexpected(image.error());
    return add_image(call, *shared, std::move(*image));
  };
  commands["from_path"] = [shared](InvokeCall& call) { return from_path(call, shared); };
  commands["rgba"] = [shared](InvokeCall& call) -> Result<Json> {
    auto rid = id_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto image = shared->resources.get_as<ImageResource>(caller_view(call), *rid, "image");
    if (!image) return std::unexpected(image.error());
    return Json((*image)->rgba);
  };
  commands["size"] = [shared](InvokeCall& call) -> Result<Json> {
    auto rid = id_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto image = shared->resources.get_as<ImageResource>(caller_view(call), *rid, "image");
    if (!image) return std::unexpected(image.error());
    return Json{{"width", (*image)->width}, {"height", (*image)->height}};
  };
  return std::make_unique<CommandGroup>("image", std::move(commands));
}

}  // namespace fw::detail
