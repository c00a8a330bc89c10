#pragma once
// The two animation writers behind encode_animation, which has checked the frames (at least
// one, at most MAX_FRAMES, all of one size whose pixels match it) and the timing. Only
// src/image includes this header.

#include <span>

#include "image/image.hpp"

namespace lorekin::animation_detail {

PngResult encode_apng(std::span<const RgbaView> frames, const AnimationTiming& timing);
PngResult encode_animated_webp(std::span<const RgbaView> frames, const AnimationTiming& timing);

}  // namespace lorekin::animation_detail
