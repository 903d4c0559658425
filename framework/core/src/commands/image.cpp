// plugin:image|new, from_bytes, from_path, rgba, size. Images are resources of the calling
// web view; bytes travel as lists of numbers 0 to 255.
#include <fstream>
#include <iterator>

#include "command_group.h"
#include "core_commands.h"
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

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error("cannot open {}", path);
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > MAX_FILE_BYTES) return error("{} is larger than {} bytes", path, MAX_FILE_BYTES);
  }
  return bytes;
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
  commands["from_path"] = [shared](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_png(*bytes);
    if (!image) return std::unexpected(image.error());
    return add_image(call, *shared, std::move(*image));
  };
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
