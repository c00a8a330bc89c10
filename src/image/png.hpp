#pragma once
// The PNG encoder's own knob. Only src/image and the tests include this header.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image.hpp"

namespace lorekin::png_detail {

// encode_png with at most `max_idat` (at least 1) bytes of compressed data per IDAT chunk, so
// that a test can split a small image's stream as a huge image's must be split.
PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     const PngOptions& options, std::size_t max_idat);

}  // namespace lorekin::png_detail
