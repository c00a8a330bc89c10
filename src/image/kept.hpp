#pragma once
// The pixels a thread keeps of the images it let go (recycle), for render_batch, which takes
// them on the calling thread and zeroes them on the drawing ones. Only src/image includes this.

#include <cstddef>
#include <optional>

#include "image/image.hpp"

namespace lorekin {

// At most this many images, of at most this many bytes in all, are kept per thread.
inline constexpr std::size_t KEPT_IMAGES = 1024;
inline constexpr std::size_t KEPT_TOTAL_BYTES = std::size_t{16} << 20;

// This thread's newest kept image when it has `bytes` bytes, its ink still on it (clear_ink
// zeroes it); none otherwise.
std::optional<Image> take_kept(std::size_t bytes) noexcept;

// Zeroes what `image`'s ink says may not be zero: its boxes' rows, column range by column
// range, when it has boxes (a text's lines, mostly narrower than the image), else its byte
// range of ink.
void clear_ink(const Image& image) noexcept;

}  // namespace lorekin
