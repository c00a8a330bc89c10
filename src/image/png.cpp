// PNG encoding: the signature, IHDR, PLTE and tRNS for a palette image, the filtered rows
// deflated by libdeflate into IDAT chunks, IEND.

#include "image/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "image/png_fast.hpp"

namespace lorekin {
namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t BYTES_PER_PIXEL = 4;
// Under PNG's limit of 2^31 - 1 data bytes per chunk.
constexpr std::size_t MAX_IDAT = std::size_t{1} << 30;
constexpr std::size_t MAX_PALETTE = 256;

void put_u32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appends chunks to the file, splitting the compressed stream into IDAT chunks of at most
// `max_idat` bytes.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

  // Length before the type, CRC of type and data after them.
  void chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
    const std::size_t start = out_.size();
    out_.resize(start + 12 + data.size());
    std::uint8_t* const p = out_.data() + start;
    put_u32(p, static_cast<std::uint32_t>(data.size()));
    std::memcpy(p + 4, type, 4);
    if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
    put_u32(p + 8 + data.size(), libdeflate_crc32(0, p + 4, data.size() + 4));
  }

  void idat(std::span<const std::uint8_t> data, std::size_t max_idat) {
    do {
      const std::size_t take = std::min(data.size(), max_idat);
      chunk("IDAT", data.first(take));
      data = data.subspan(take);
    } while (!data.empty());
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// The rows as deflate takes them: each row's filter type byte, then the row. A row that repeats
// the one above is filtered Up (to zeros) unless it is one value throughout; every other row is
// left as it is (None). Rendered text is runs of a few exact colours, recurring along and across
// rows, which deflate matches as they are; a picture drawn at a scale repeats each row scale
// times. Measured with libdeflate at level 6 over tooltips, server entries and text pictures,
// this gave files 0 to 16% smaller than None throughout and 2 to 29% smaller than the usual
// per-row choice (least sum of magnitudes over the five filters), which also costs five trial
// filterings a row. `unit` is the bytes of one pixel.
void filter_rows(const std::uint8_t* rows, std::size_t row_bytes, std::size_t height,
                 std::size_t unit, std::uint8_t* out) noexcept {
  const std::size_t stride = row_bytes + 1;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows + y * row_bytes;
    std::uint8_t* dst = out + y * stride;
    const bool repeats = y > 0 && std::memcmp(row, row - row_bytes, row_bytes) == 0;
    if (repeats && std::memcmp(row, row + unit, row_bytes - unit) != 0) {
      dst[0] = 2;  // Up
      std::memset(dst + 1, 0, row_bytes);
    } else {
      dst[0] = 0;  // None
      std::memcpy(dst + 1, row, row_bytes);
    }
  }
}

// The palette of an image of at most 256 colours, and each pixel's index into it (row after
// row, no filter bytes).
struct Palette {
  std::array<std::uint8_t, MAX_PALETTE * 4> rgba{};  // in index order
  std::size_t size = 0;
  std::size_t translucent = 0;  // entries with alpha below 255: the first ones
};

// Indexes `pixels` into `palette` and `indices`; false when the image has more than 256
// colours (what `indices` then holds is left undefined). Colours are numbered translucent ones
// first, each group in order of first appearance, so that tRNS stops at the last translucent
// entry.
bool index_colors(const std::uint8_t* pixels, std::size_t count, Palette& palette,
                  std::uint8_t* indices) noexcept {
  // Open addressing over twice the palette's size; runs of one colour skip the lookup.
  constexpr std::size_t SLOTS = 2 * MAX_PALETTE;
  std::array<std::uint32_t, SLOTS> keys{};
  std::array<std::int16_t, SLOTS> slot_index;
  slot_index.fill(-1);
  std::array<std::uint32_t, MAX_PALETTE> found{};
  std::size_t found_count = 0;
  std::uint32_t last = 0;
  std::uint8_t last_index = 0;
  bool have_last = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t key;
    std::memcpy(&key, pixels + i * 4, 4);
    if (!have_last || key != last) {
      std::size_t slot = (key * 0x9E3779B1u) >> 23;  // the top 9 bits: 0 to 511
      while (slot_index[slot] >= 0 && keys[slot] != key) slot = (slot + 1) % SLOTS;
      if (slot_index[slot] < 0) {
        if (found_count == MAX_PALETTE) return false;
        keys[slot] = key;
        slot_index[slot] = static_cast<std::int16_t>(found_count);
        found[found_count++] = key;
      }
      last = key;
      last_index = static_cast<std::uint8_t>(slot_index[slot]);
      have_last = true;
    }
    indices[i] = last_index;
  }
  // Renumber: translucent colours first.
  std::array<std::uint8_t, MAX_PALETTE> renumber{};
  std::size_t next = 0;
  for (const bool translucent : {true, false}) {
    for (std::size_t k = 0; k < found_count; ++k) {
      std::uint8_t c[4];
      std::memcpy(c, &found[k], 4);
      if ((c[3] < 255) != translucent) continue;
      renumber[k] = static_cast<std::uint8_t>(next);
      std::memcpy(palette.rgba.data() + next * 4, c, 4);
      ++next;
    }
    if (translucent) palette.translucent = next;
  }
  palette.size = found_count;
  for (std::size_t i = 0; i < count; ++i) indices[i] = renumber[indices[i]];
  return true;
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

}  // namespace

namespace png_detail {

PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     const PngOptions& options, std::size_t max_idat) {
  Error refused{};
  refused.width = width;
  refused.height = height;
  const int level = options.compress_level;
  if (level < 0 || level > 9) return ErrorCode::BadLevel;
  if (width == 0 || height == 0) {
    refused.code = ErrorCode::EmptyImage;
    return refused;
  }
  if (width > PNG_MAX_DIMENSION || height > PNG_MAX_DIMENSION) {
    refused.code = ErrorCode::PngTooLarge;
    return refused;
  }
  // Both dimensions are below 2^31, so width * height * 4 is below 2^64.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (expected != rgba.size()) return ErrorCode::SizeMismatch;
  const std::size_t pixels = std::size_t{width} * height;

  // libdeflate compresses a whole buffer at a time: the filtered rows are made first, all of
  // them. Neither buffer is initialised before it is written.
  Palette palette;
  std::unique_ptr<std::uint8_t[]> indices;
  bool indexed = false;
  if (options.palette) {
    indices.reset(new std::uint8_t[pixels]);
    indexed = index_colors(rgba.data(), pixels, palette, indices.get());
    if (!indexed) indices.reset();
  }
  const std::size_t unit = indexed ? 1 : BYTES_PER_PIXEL;
  const std::size_t row_bytes = std::size_t{width} * unit;
  const std::size_t filtered_size = (row_bytes + 1) * height;
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filtered_size]);
  filter_rows(indexed ? indices.get() : rgba.data(), row_bytes, height, unit, filtered.get());
  indices.reset();

  // Levels 1 to 6 are the encoder's own (png_fast.cpp), which matches what rendered text repeats:
  // measured over tooltips, server entries and text pictures, level 6 wrote files 0 to 7%
  // larger than libdeflate's level 6 in a half to a fifth of its time, and level 1 ran 1.5 to
  // 3.5 times as fast as libdeflate's level 1. Levels 7 to 9 are libdeflate's, for the smallest
  // files. Effort by level: 1, 1, 2, 2, 3, 3 (matching only a pixel and a row back, measured,
  // was slower than effort 1 as well as larger: more literals to code).
  std::vector<std::uint8_t> fast_stream;
  std::unique_ptr<std::uint8_t[]> stream;
  std::size_t stream_size = 0;
  if (level >= 1 && level <= 6) {
    fast_stream.reserve(filtered_size / 8 + 64);
    constexpr int EFFORT[7] = {0, 1, 1, 2, 2, 3, 3};
    deflate_rows_fast(filtered.get(), filtered_size, row_bytes + 1, EFFORT[level], fast_stream);
    stream_size = fast_stream.size();
  } else {
    // The level is checked: the compressor is refused only for want of memory.
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
    stream.reset(new std::uint8_t[bound]);
    stream_size = libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size,
                                           stream.get(), bound);
    if (stream_size == 0) return ErrorCode::ZlibFailed;  // the bound always holds the stream
  }
  filtered.reset();
  const std::uint8_t* const stream_data = stream ? stream.get() : fast_stream.data();

  max_idat = std::max<std::size_t>(max_idat, 1);
  const std::size_t idat_chunks = (stream_size + max_idat - 1) / max_idat;
  std::vector<std::uint8_t> out;
  out.reserve(SIGNATURE.size() + 25 + (indexed ? 24 + 3 * palette.size + palette.translucent : 0) +
              12 * idat_chunks + stream_size + 12);
  out.insert(out.end(), SIGNATURE.begin(), SIGNATURE.end());
  ChunkWriter chunks(out);
  std::uint8_t ihdr[13];
  put_u32(ihdr, width);
  put_u32(ihdr + 4, height);
  ihdr[8] = 8;                // bits per channel, or per palette index
  ihdr[9] = indexed ? 3 : 6;  // colour type: palette, or RGBA
  ihdr[10] = 0;               // deflate
  ihdr[11] = 0;               // adaptive filtering, filter type per row
  ihdr[12] = 0;               // no interlacing
  chunks.chunk("IHDR", ihdr);
  if (indexed) {
    std::array<std::uint8_t, MAX_PALETTE * 3> plte;
    std::array<std::uint8_t, MAX_PALETTE> alpha;
    for (std::size_t k = 0; k < palette.size; ++k) {
      std::memcpy(plte.data() + k * 3, palette.rgba.data() + k * 4, 3);
      alpha[k] = palette.rgba[k * 4 + 3];
    }
    chunks.chunk("PLTE", std::span(plte).first(palette.size * 3));
    if (palette.translucent > 0) chunks.chunk("tRNS", std::span(alpha).first(palette.translucent));
  }
  chunks.idat({stream_data, stream_size}, max_idat);
  chunks.chunk("IEND", {});
  return out;
}

}  // namespace png_detail

PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     const PngOptions& options) {
  return png_detail::encode_png(rgba, width, height, options, MAX_IDAT);
}

PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level) {
  return encode_png(rgba, width, height, PngOptions{compress_level, false});
}

}  // namespace lorekin
