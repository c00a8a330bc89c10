#pragma once
// Owned RGBA images in the format of render/render.hpp, the renders that make one, and PNG
// encoding of such images.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "layout/layout.hpp"
#include "render/render.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin {

// An image that owns its pixels: width * height * 4 bytes, all zero (transparent black) when
// made. The pixels come from calloc, which hands out zero pages lazily, so a large image costs
// only what is drawn on it.
struct Image {
  struct Free {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> pixels;  // null when the image has no pixels
  std::size_t size = 0;                        // bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::span<std::uint8_t> bytes() noexcept { return {pixels.get(), size}; }
  std::span<const std::uint8_t> bytes() const noexcept { return {pixels.get(), size}; }
};

enum class ImageError : std::uint8_t {
  CapacityOverflow,  // more than INT64_MAX bytes: no buffer of that size can be asked for
  OutOfMemory,       // the allocation failed
};

// "capacity overflow" or "out of memory".
std::string_view describe(ImageError error) noexcept;

using ImageResult = std::variant<Image, ImageError>;

// A new transparent black image.
ImageResult make_image(std::uint32_t width, std::uint32_t height) noexcept;

// A new image with the text laid out from its top-left corner and drawn by the software
// renderer. Throws InternalError when a face will not load.
ImageResult render_image(const FontSystem& fonts, const Lorekin& text, const LayoutOptions& options,
                         std::uint32_t width, std::uint32_t height);

// A new image with one line of plain text in one family's face (see render_family).
ImageResult render_family_image(const FontSystem& fonts, FontFamily family, std::string_view text,
                                float size, std::uint32_t width, std::uint32_t height);

// Why an image cannot be written as a PNG.
enum class PngError : std::uint8_t {
  EmptyImage,    // width or height is 0: a PNG has at least one pixel
  TooLarge,      // width or height above 2^31 - 1, the largest a PNG can state
  SizeMismatch,  // the pixels are not width * height * 4 bytes
  BadLevel,      // the compression level is outside 0 to 9
  ZlibFailed,    // zlib reported a fault other than running out of memory
};

// The PNG file's bytes, or why there are none.
using PngResult = std::variant<std::vector<std::uint8_t>, PngError>;

inline constexpr std::uint32_t PNG_MAX_DIMENSION = 0x7FFFFFFF;

// Encodes straight (not premultiplied) RGBA, 8 bits per channel, rows from the top, as a PNG of
// colour type 6 without interlacing. `compress_level` is zlib's: 0 stores, 9 compresses most.
// Memory use beyond the result is bounded by a few hundred kilobytes (or one row), whatever
// the image's size. Throws std::bad_alloc when memory runs out, nothing else.
PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level);

namespace png_detail {
// encode_png with at most `max_idat` (at least 1) bytes of compressed data per IDAT chunk, so
// that a test can split a small image's stream as a huge image's must be split.
PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level, std::size_t max_idat);
}  // namespace png_detail

}  // namespace lorekin
