/*
 * Decodes PNG bytes with libpng's simplified read API into an ImageResource of 8-bit RGBA pixels.
 * Images whose pixel count exceeds MAX_IMAGE_PIXELS are refused after the header is read and
 * before any pixel buffer is allocated.
 */
#include <png.h>

#include <cstring>

#include "image_resource.h"

namespace fw::detail {

Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  // The simplified API needs a zeroed png_image with its version set before the first read call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return error("not a PNG image: {}", message);
  }
  // The product is widened to 64 bits so it cannot wrap: 70000x70000 is 4.9e9, which is beyond 32
  // bits.
  if (static_cast<std::uint64_t>(image.width) * image.height > MAX_IMAGE_PIXELS) {
    png_image_free(&image);
    return error("image of {}x{} pixels is too large", image.width, image.height);
  }
  image.format = PNG_FORMAT_RGBA;
  ImageResource out;
  out.width = image.width;
  out.height = image.height;
  // PNG_IMAGE_SIZE reads the format set just above, so RGBA must be chosen first; that gives
  // width*height*4 bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed row width, which matches the buffer size.
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return error("the PNG image cannot be decoded: {}", message);
  }
  return out;
}

}  // namespace fw::detail
