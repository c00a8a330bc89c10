// Animations: the checks every format shares, and APNG.
//
// An APNG is a PNG whose IDAT holds the first frame (so that a reader without animation
// shows it), an acTL chunk naming the frame and play counts, and per frame an fcTL chunk
// (its rectangle, delay and how it is composed) followed by its image data: IDAT for the
// first, fdAT chunks (a sequence number, then the zlib stream as IDAT would hold it) after.
// Each frame's stream is what encode_png writes for the frame's rectangle, taken out of its
// IDAT chunks: the one deflate path of the module.

#include "image/animation.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/base.hpp"

namespace lorekin {
namespace animation_detail {
namespace {

// Each frame is deflated at the level to_png uses by default.
constexpr int LEVEL = 6;

constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// PNG's CRC-32 (that of zlib), over the few small chunks written here and each frame's data.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) noexcept {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = CRC_TABLE[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends one chunk: its length, its type, `data`'s bytes, its CRC.
void chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
           std::span<const std::uint8_t> head, std::span<const std::uint8_t> data = {}) {
  put_u32(out, static_cast<std::uint32_t>(head.size() + data.size()));
  const std::size_t start = out.size();
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(out.data() + start, out.size() - start));
}

// The data of each IDAT chunk of a PNG encode_png wrote, in order.
std::vector<std::span<const std::uint8_t>> idat_data(const std::vector<std::uint8_t>& png) {
  std::vector<std::span<const std::uint8_t>> parts;
  std::size_t at = 8;  // after the signature
  while (at + 12 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      parts.emplace_back(png.data() + at + 8, length);
    }
    at += 12 + length;
  }
  return parts;
}

// Where two frames of one size differ: a rectangle [x0, x1) x [y0, y1); empty when they are
// equal.
struct Rect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Rect changed(const RgbaView& before, const RgbaView& now) noexcept {
  const std::size_t row_bytes = std::size_t{now.width} * 4;
  Rect r{now.width, now.height, 0, 0};
  for (std::uint32_t y = 0; y < now.height; ++y) {
    const std::uint8_t* a = before.rgba.data() + y * row_bytes;
    const std::uint8_t* b = now.rgba.data() + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    std::uint32_t first = 0, last = now.width;
    while (std::memcmp(a + std::size_t{first} * 4, b + std::size_t{first} * 4, 4) == 0) ++first;
    while (std::memcmp(a + std::size_t{last - 1} * 4, b + std::size_t{last - 1} * 4, 4) == 0) {
      --last;
    }
    r.x0 = std::min(r.x0, first);
    r.x1 = std::max(r.x1, last);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  if (r.x1 == 0) return {};
  return r;
}

// fcTL: the sequence number, the rectangle, the delay (delay_ms / 1000 s), then dispose op 0
// (the frame stays as the next one's background) and blend op 0 (the rectangle's pixels
// replace what was there, transparent ones too).
void frame_control(std::vector<std::uint8_t>& out, std::uint32_t sequence, const Rect& r,
                   std::int64_t delay_ms) {
  std::vector<std::uint8_t> fc;
  put_u32(fc, sequence);
  put_u32(fc, r.x1 - r.x0);
  put_u32(fc, r.y1 - r.y0);
  put_u32(fc, r.x0);
  put_u32(fc, r.y0);
  put_u16(fc, static_cast<std::uint32_t>(delay_ms));
  put_u16(fc, 1000);
  fc.push_back(0);
  fc.push_back(0);
  chunk(out, "fcTL", fc);
}

}  // namespace

PngResult encode_apng(std::span<const RgbaView> frames, const AnimationTiming& timing) {
  const RgbaView& first = frames[0];
  PngResult still = encode_png(first.rgba, first.width, first.height, LEVEL);
  if (!still.ok()) return still;
  const std::vector<std::uint8_t>& png = still.value();
  // The signature and IHDR as encode_png wrote them: 8 bytes, then 25 of chunk.
  constexpr std::size_t HEAD = 33;
  std::vector<std::uint8_t> out(png.size() * 2 + 64);
  std::memcpy(out.data(), png.data(), HEAD);
  out.resize(HEAD);
  std::vector<std::uint8_t> actl;
  put_u32(actl, static_cast<std::uint32_t>(frames.size()));
  put_u32(actl, static_cast<std::uint32_t>(timing.loop));
  chunk(out, "acTL", actl);

  std::uint32_t sequence = 0;
  frame_control(out, sequence++, Rect{0, 0, first.width, first.height}, timing.delay_ms);
  for (const std::span<const std::uint8_t> part : idat_data(png)) chunk(out, "IDAT", part);

  std::vector<std::uint8_t> crop;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    Rect r = changed(frames[i - 1], frames[i]);
    if (r.x1 == 0) r = Rect{0, 0, 1, 1};  // a frame as the one before: one pixel, unchanged
    const std::size_t w = r.x1 - r.x0, h = r.y1 - r.y0, row_bytes = std::size_t{first.width} * 4;
    crop.resize(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
      std::memcpy(crop.data() + y * w * 4,
                  frames[i].rgba.data() + (r.y0 + y) * row_bytes + std::size_t{r.x0} * 4, w * 4);
    }
    PngResult part =
        encode_png(crop, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), LEVEL);
    if (!part.ok()) return part;
    frame_control(out, sequence++, r, timing.delay_ms);
    for (const std::span<const std::uint8_t> data : idat_data(part.value())) {
      std::vector<std::uint8_t> head;
      put_u32(head, sequence++);
      chunk(out, "fdAT", head, data);
    }
  }
  chunk(out, "IEND", {});
  return out;
}

}  // namespace animation_detail

Result<AnimationFormat> animation_format_from_name(std::string_view name) noexcept {
  if (name == "png") return AnimationFormat::Png;
  if (name == "webp") return AnimationFormat::Webp;
  return ErrorCode::BadAnimationFormat;
}

Result<AnimationFormat> animation_format_from_path(std::string_view path) noexcept {
  auto ends_with = [path](std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return ascii_lower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
  };
  if (ends_with(".png") || ends_with(".apng")) return AnimationFormat::Png;
  if (ends_with(".webp")) return AnimationFormat::Webp;
  return ErrorCode::BadAnimationPath;
}

PngResult encode_animation(std::span<const RgbaView> frames, AnimationFormat format,
                           const AnimationTiming& timing) {
  if (frames.empty()) return ErrorCode::NoFrames;
  if (frames.size() > MAX_FRAMES) return ErrorCode::TooManyFrames;
  if (timing.delay_ms < 1 || timing.delay_ms > MAX_DELAY_MS) return ErrorCode::BadDelay;
  if (timing.loop < 0 || timing.loop > MAX_LOOP) return ErrorCode::BadLoop;
  const RgbaView& first = frames[0];
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const RgbaView& f = frames[i];
    if (f.width != first.width || f.height != first.height) {
      Error error{ErrorCode::FrameSizeMismatch};
      error.width = f.width;
      error.height = f.height;
      error.offset = i;
      return error;
    }
    if (f.rgba.size() != std::uint64_t{f.width} * f.height * 4) return ErrorCode::SizeMismatch;
  }
  Error refused{};
  refused.width = first.width;
  refused.height = first.height;
  if (format == AnimationFormat::Webp) {
    if (first.width == 0 || first.height == 0 || first.width > WEBP_MAX_SIDE ||
        first.height > WEBP_MAX_SIDE) {
      refused.code = ErrorCode::WebpBadSize;
      return refused;
    }
    return animation_detail::encode_animated_webp(frames, timing);
  }
  if (first.width == 0 || first.height == 0) {
    refused.code = ErrorCode::EmptyImage;
    return refused;
  }
  if (first.width > PNG_MAX_DIMENSION || first.height > PNG_MAX_DIMENSION) {
    refused.code = ErrorCode::PngTooLarge;
    return refused;
  }
  return animation_detail::encode_apng(frames, timing);
}

}  // namespace lorekin
