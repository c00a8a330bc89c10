#pragma once
// Images as files: PNG encoding of the RGBA images the renderer draws.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace lorekin {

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
