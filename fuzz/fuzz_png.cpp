// PNG decoding: bytes as a PNG file (or, after "data:", as a data URL holding one). Input
// without the PNG signature is a file's chunks after it, whose CRCs are put right before
// reading: libspng is not instrumented, so the fuzzer learns nothing from its checks, and
// mutated chunks would otherwise rarely get past the checksums to the parsers behind them.
//  - read_png never crashes, never reads outside the input, and asks for no more than its
//    limits (a 1 MiB image here, so that each input stays cheap);
//  - a decoded image has its header's size, and what our encoder writes of it reads back
//    to the same pixels.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "image/image.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr lorekin::PngReadLimits LIMITS{4096, std::size_t{1} << 20};

// The signature, then `chunks` with each complete chunk's CRC recomputed.
std::vector<std::uint8_t> with_sums(std::span<const std::uint8_t> chunks) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.insert(png.end(), chunks.begin(), chunks.end());
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    const uLong crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) {
      png[at + 8 + length + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += 12 + length;
  }
  return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lorekin::ImageResult read = lorekin::Error{lorekin::ErrorCode::BadPng};
  if (text.starts_with("data:")) {
    const auto png = lorekin::png_from_data_url(text);
    if (!png.ok()) return 0;
    read = lorekin::read_png(png.value(), LIMITS);
  } else if (lorekin::has_png_signature(bytes)) {
    read = lorekin::read_png(bytes, LIMITS);
  } else {
    read = lorekin::read_png(with_sums(bytes), LIMITS);
  }
  if (!read.ok()) {
    const lorekin::ErrorCode code = read.error().code;
    check(code == lorekin::ErrorCode::BadPng || code == lorekin::ErrorCode::PngTooLargeToRead);
    if (code == lorekin::ErrorCode::BadPng) {
      check(!lorekin::png_problem(read.error().library_error).empty());
    }
    return 0;
  }
  const lorekin::Image& image = read.value();
  check(image.width >= 1 && image.height >= 1 && image.width <= LIMITS.max_side &&
        image.height <= LIMITS.max_side && image.size <= LIMITS.max_bytes);
  check(image.size == std::size_t{image.width} * image.height * 4);
  const lorekin::PngResult again = lorekin::encode_png(image.bytes(), image.width, image.height, 1);
  check(again.ok());
  const lorekin::ImageResult back = lorekin::read_png(again.value(), LIMITS);
  check(back.ok() && back.value().width == image.width && back.value().height == image.height);
  const auto a = image.bytes(), b = back.value().bytes();
  check(std::equal(a.begin(), a.end(), b.begin()));
  return 0;
}
