// PNG encoding: an image drawn from the bytes, written at every level, with and without a
// palette, read back by zlib's inflate and our own un-filtering (nothing of the encoder's), and
// by read_png.
//  - encode_png never crashes and never reads or writes outside its buffers;
//  - the file's chunks are whole, with right CRCs; IHDR is the image's size, 8 bits, RGBA or
//    (asked for, and at most 256 colours) a palette with tRNS covering its translucent entries;
//  - the zlib stream inflates to exactly the filtered rows, its Adler-32 and end in place, and
//    un-filters to the exact pixels (a palette image's indices expanded), as read_png reads them.
//
// The input: 2 bytes of width and 2 of height (1 to 300 each, small sides likelier, at most
// SMALL_PIXELS in all, or with 0x80 of the next byte MAX_PIXELS: past 64 KiB of rows, where
// the encoder's 16-bit positions wrap, and past its 32 KiB window), a byte of level (0 to 9,
// low nibble), palette (0x10), small IDAT chunks (0x20) and 45 more colours (0x40), a byte of
// colour count for the table colours, then a program that paints the pixels in order, read
// cyclically: runs of the pixel before, copies of the row above or of some pixels back, table
// colours (few colours, as text has), literal pixels and noise, so that every matcher of the
// encoder finds something to match and something to miss.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "image/image.hpp"
#include "image/png.hpp"

// The harness's own loops run over every byte: they are left out of libFuzzer's coverage and
// comparison tracing, which would otherwise cost most of each run and teach it nothing.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::uint32_t MAX_SIDE = 300;
// Under the sanitizers and libFuzzer's comparison tracing a run costs 1 to 13 microseconds a
// pixel (levels 5 and 6 over noise the most): most images stay small, so that runs are many.
constexpr std::size_t SMALL_PIXELS = 4096;
constexpr std::size_t MAX_PIXELS = 20000;

// 1 to MAX_SIDE from 16 bits, growing with their square: half of all values give at most a
// quarter of the side, which keeps the average run cheap.
std::uint32_t side(std::uint8_t high, std::uint8_t low) {
  const std::uint64_t v = std::uint64_t{high} << 8 | low;
  return 1 + static_cast<std::uint32_t>(v * v * (MAX_SIDE - 1) / (65535u * 65535u));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The program's bytes, read round and round (zeros when there are none).
class Program {
 public:
  explicit Program(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  HARNESS std::uint8_t next() {
    if (bytes_.empty()) return 0;
    const std::uint8_t b = bytes_[at_];
    at_ = (at_ + 1) % bytes_.size();
    return b;
  }
  HARNESS std::uint32_t next_u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | next();
    return v;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

HARNESS std::uint32_t xorshift(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Paints `pixels` (RGBA words in memory order) from the program.
HARNESS void paint(Program& program, std::size_t colors, std::size_t width,
                   std::vector<std::uint32_t>& px) {
  std::array<std::uint32_t, 512> table{};
  std::uint32_t seed = program.next_u32() | 1;
  for (std::size_t k = 0; k < colors; ++k) {
    table[k] = xorshift(seed);
    // Most colours opaque, as text is; some translucent, some fully transparent.
    const std::uint32_t kind = xorshift(seed) % 4;
    std::uint8_t c[4];
    std::memcpy(c, &table[k], 4);
    if (kind < 2) c[3] = 255;
    if (kind == 2) c[0] = c[1] = c[2] = c[3] = 0;
    std::memcpy(&table[k], c, 4);
  }
  std::size_t p = 0;
  const std::size_t total = px.size();
  while (p < total) {
    const std::uint8_t op = program.next();
    std::size_t n = 1 + (op & 0x1F);
    if (op & 0x10)
      n = 1 + ((static_cast<std::size_t>(op & 0x0F) << 4) | (program.next() & 0x0Fu)) * 4;
    n = std::min(n, total - p);
    switch (op >> 5) {
      case 0:  // a run of the pixel before
      case 1:
        for (std::size_t k = 0; k < n; ++k, ++p) px[p] = p > 0 ? px[p - 1] : table[0];
        break;
      case 2:  // the row above
        for (std::size_t k = 0; k < n; ++k, ++p) px[p] = p >= width ? px[p - width] : 0;
        break;
      case 3: {  // some pixels back
        const std::size_t back = 1 + (std::size_t{program.next()} << 8 | program.next());
        for (std::size_t k = 0; k < n; ++k, ++p) px[p] = p >= back ? px[p - back] : 0;
        break;
      }
      case 4:  // one table colour
      case 5: {
        const std::uint32_t c = colors > 0 ? table[program.next() % colors] : 0;
        for (std::size_t k = 0; k < n; ++k, ++p) px[p] = c;
        break;
      }
      case 6:  // table colours, one each
        for (std::size_t k = 0; k < n; ++k, ++p) {
          px[p] = colors > 0 ? table[program.next() % colors] : program.next_u32();
        }
        break;
      default:  // noise: literal pixels, or a generator's
        if (op & 0x08) {
          for (std::size_t k = 0; k < n; ++k, ++p) px[p] = program.next_u32();
        } else {
          for (std::size_t k = 0; k < n; ++k, ++p) px[p] = xorshift(seed);
        }
        break;
    }
  }
}

HARNESS int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the five filters in place; false for an unknown filter type.
HARNESS bool unfilter(std::vector<std::uint8_t>& rows, std::size_t row_bytes, std::size_t height,
                      std::size_t unit) {
  const std::size_t stride = row_bytes + 1;
  const std::vector<std::uint8_t> zeros(row_bytes);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + y * stride + 1;
    const std::uint8_t* up = y > 0 ? row - stride : zeros.data();
    const std::uint8_t type = row[-1];
    if (type > 4) return false;
    if (type == 0) continue;
    if (type == 2) {  // the only other filter the encoder writes
      for (std::size_t i = 0; i < row_bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
      continue;
    }
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= unit ? row[i - unit] : 0, b = up[i], c = i >= unit ? up[i - unit] : 0;
      const int add = type == 1 ? a : type == 3 ? (a + b) / 2 : paeth(a, b, c);
      row[i] = static_cast<std::uint8_t>(row[i] + add);
    }
  }
  return true;
}

// More than 256 distinct colours among the pixels.
HARNESS bool over_256_colors(const std::vector<std::uint32_t>& px) {
  std::vector<std::uint32_t> sorted(px);
  std::sort(sorted.begin(), sorted.end());
  return std::unique(sorted.begin(), sorted.end()) - sorted.begin() > 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint32_t width = side(data[0], data[1]);
  std::uint32_t height = side(data[2], data[3]);
  const std::size_t max_pixels = data[4] & 0x80 ? MAX_PIXELS : SMALL_PIXELS;
  height = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(max_pixels / width));
  const int level = (data[4] & 0x0F) % 10;
  const bool palette = (data[4] & 0x10) != 0;
  const bool small_idat = (data[4] & 0x20) != 0;
  // Up to 300 colours: either side of a palette's 256.
  const std::size_t colors = data[5] + (data[4] & 0x40 ? 45 : 0);
  Program program({data + 6, size - 6});

  const std::size_t count = std::size_t{width} * height;
  std::vector<std::uint32_t> px(count);
  paint(program, colors, width, px);
  const std::span<const std::uint8_t> rgba(reinterpret_cast<const std::uint8_t*>(px.data()),
                                           count * 4);

  const lorekin::PngOptions options{level, palette};
  const std::size_t max_idat = small_idat ? 1 + data[5] % 64 : std::size_t{1} << 30;
  const lorekin::PngResult written =
      lorekin::png_detail::encode_png(rgba, width, height, options, max_idat);
  check(written.ok());
  const std::vector<std::uint8_t>& png = written.value();

  // The chunks.
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  check(png.size() >= 8 && std::memcmp(png.data(), SIGNATURE, 8) == 0);
  std::size_t at = 8;
  std::vector<std::uint8_t> stream, plte, trns;
  bool ihdr = false, iend = false, indexed = false;
  while (at < png.size()) {
    check(!iend && png.size() - at >= 12);
    const std::uint32_t length = get_u32(&png[at]);
    check(length <= png.size() - at - 12);
    const std::uint8_t* type = &png[at + 4];
    const std::uint8_t* body = type + 4;
    check(get_u32(body + length) == crc32(0, type, length + 4));
    if (std::memcmp(type, "IHDR", 4) == 0) {
      check(!ihdr && at == 8 && length == 13);
      check(get_u32(body) == width && get_u32(body + 4) == height && body[8] == 8);
      check(body[9] == 3 || body[9] == 6);
      check(body[10] == 0 && body[11] == 0 && body[12] == 0);
      indexed = body[9] == 3;
      ihdr = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      check(ihdr && indexed && plte.empty() && stream.empty());
      check(length >= 3 && length <= 768 && length % 3 == 0);
      plte.assign(body, body + length);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      check(!plte.empty() && trns.empty() && stream.empty());
      check(length >= 1 && length <= plte.size() / 3);
      trns.assign(body, body + length);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      check(ihdr && (!indexed || !plte.empty()) && length <= max_idat);
      stream.insert(stream.end(), body, body + length);
    } else {
      check(std::memcmp(type, "IEND", 4) == 0 && length == 0 && !stream.empty());
      iend = true;
    }
    at += 12 + length;
  }
  check(iend);
  // A palette where one was asked for and fits, RGBA otherwise.
  check(indexed == (palette && !over_256_colors(px)));

  // The stream inflates to exactly the filtered rows, no byte more or less, and ends with it.
  const std::size_t unit = indexed ? 1 : 4;
  const std::size_t row_bytes = std::size_t{width} * unit;
  std::vector<std::uint8_t> rows((row_bytes + 1) * height + 1);
  z_stream z{};
  check(inflateInit(&z) == Z_OK);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = rows.data();
  z.avail_out = static_cast<uInt>(rows.size());
  const int inflated = inflate(&z, Z_FINISH);
  const std::size_t out_size = z.total_out;
  const uInt left_in = z.avail_in;
  inflateEnd(&z);
  check(inflated == Z_STREAM_END && left_in == 0 && out_size == rows.size() - 1);
  rows.pop_back();
  check(unfilter(rows, row_bytes, height, unit));

  std::vector<std::uint8_t> back(count * 4);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows.data() + y * (row_bytes + 1) + 1;
    std::uint8_t* out = back.data() + y * std::size_t{width} * 4;
    if (!indexed) {
      std::memcpy(out, row, row_bytes);
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t k = row[x];
      check(k < plte.size() / 3);
      std::memcpy(out + x * 4, &plte[k * 3], 3);
      out[x * 4 + 3] = k < trns.size() ? trns[k] : 255;
    }
  }
  check(std::equal(back.begin(), back.end(), rgba.begin()));

  // And libspng reads the same pixels.
  const lorekin::ImageResult read = lorekin::read_png(png);
  check(read.ok() && read.value().width == width && read.value().height == height);
  const auto b = read.value().bytes();
  check(std::equal(b.begin(), b.end(), rgba.begin()));
  return 0;
}
