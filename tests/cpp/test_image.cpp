#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "image/image.hpp"

namespace lorekin {
namespace {

const FontSystem& modern() {
  static const FontSystem fonts(FontEdition::Modern);
  return fonts;
}

TEST(Image, MadeZeroedOrRefusedWhole) {
  const ImageResult made = make_image(3, 2);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  const Image& image = std::get<Image>(made);
  EXPECT_EQ(image.size, 24u);
  EXPECT_TRUE(std::all_of(image.bytes().begin(), image.bytes().end(),
                          [](std::uint8_t b) { return b == 0; }));
  // No pixels: a valid image without an allocation.
  for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    const ImageResult empty = make_image(w, h);
    ASSERT_TRUE(std::holds_alternative<Image>(empty));
    EXPECT_EQ(std::get<Image>(empty).pixels, nullptr);
    EXPECT_EQ(std::get<Image>(empty).width, w);
  }
  // More bytes than a signed 64-bit size: refused before anything is asked of the allocator.
  const ImageResult huge = make_image(UINT32_MAX, UINT32_MAX);
  ASSERT_TRUE(std::holds_alternative<ImageError>(huge));
  EXPECT_EQ(std::get<ImageError>(huge), ImageError::CapacityOverflow);
  EXPECT_EQ(describe(ImageError::CapacityOverflow), "capacity overflow");
}

TEST(Image, RenderFamilyDrawsWhiteCoverageOnOneLine) {
  const ImageResult made =
      render_family_image(modern(), FontFamily::Enchanting, "ab c", 16.0f, 60, 20);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  const Image& image = std::get<Image>(made);
  std::size_t drawn = 0;
  for (std::size_t p = 0; p < image.size; p += 4) {
    const std::uint8_t* px = image.pixels.get() + p;
    if (px[3] == 0) {
      EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0);
    } else {
      EXPECT_TRUE(px[0] == 255 && px[1] == 255 && px[2] == 255);
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 0u);
  // A buffer shorter than the image it claims gets the pixels it holds whole, and no more.
  std::vector<std::uint8_t> short_buffer(60 * 4 * 9 + 3, 0);
  render_family(modern(), FontFamily::Enchanting, "ab c", 16.0f, short_buffer, 60, 20);
  EXPECT_TRUE(std::equal(short_buffer.begin(), short_buffer.end() - 3, image.pixels.get()));
  EXPECT_TRUE(std::all_of(short_buffer.end() - 3, short_buffer.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(Image, RenderMatchesTheSoftwareRenderer) {
  const Lorekin text = Lorekin::parse("\u00A7cHi \u00A7lthere");
  const LayoutOptions options = LayoutOptions::for_size(12.0f);
  const ImageResult made = render_image(modern(), text, options, 50, 16);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  std::vector<std::uint8_t> want(50 * 16 * 4, 0);
  SoftwareRenderer renderer(modern(), want, 50, 16);
  TextRenderContext(modern()).render(renderer, text, options, 0, 0);
  const Image& image = std::get<Image>(made);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), image.pixels.get()));
}

using Bytes = std::vector<std::uint8_t>;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
  std::string type;
  Bytes data;
};

// Splits a PNG into its chunks, checking the signature, every length and every CRC.
std::vector<Chunk> read_chunks(const Bytes& png) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_GE(png.size(), 8u);
  EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
  std::size_t at = 8;
  while (at < png.size()) {
    EXPECT_LE(at + 12, png.size());
    if (at + 12 > png.size()) break;
    const std::uint32_t length = read_u32(&png[at]);
    EXPECT_LE(at + 12 + length, png.size());
    if (at + 12 + length > png.size()) break;
    const std::uint8_t* type = &png[at + 4];
    const uLong crc = crc32(crc32(0, nullptr, 0), type, length + 4);
    EXPECT_EQ(read_u32(type + 4 + length), crc) << "CRC of chunk at " << at;
    chunks.push_back({std::string(type, type + 4), Bytes(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The decompressed IDAT stream with every row's filter undone (the three the encoder might use).
Bytes decode_pixels(const std::vector<Chunk>& chunks, std::uint32_t width, std::uint32_t height) {
  Bytes stream;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  }
  const std::size_t row = std::size_t{width} * 4;
  Bytes raw(height * (row + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &raw_size, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  Bytes pixels(height * row);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[y * (row + 1)];
    const std::uint8_t* in = &raw[y * (row + 1) + 1];
    std::uint8_t* out = &pixels[y * row];
    for (std::size_t i = 0; i < row; ++i) {
      const std::uint8_t left = i >= 4 ? out[i - 4] : 0;
      const std::uint8_t up = y > 0 ? (out - row)[i] : 0;
      switch (filter) {
        case 0: out[i] = in[i]; break;
        case 1: out[i] = static_cast<std::uint8_t>(in[i] + left); break;
        case 2: out[i] = static_cast<std::uint8_t>(in[i] + up); break;
        default: ADD_FAILURE() << "filter " << int{filter} << " in row " << y; return pixels;
      }
    }
  }
  return pixels;
}

// Transparent rows, a flat run, a row repeating the one above, and noise.
Bytes sample_image(std::uint32_t width, std::uint32_t height) {
  Bytes px(std::size_t{width} * height * 4);
  std::uint32_t seed = 12345;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(y * width + x) * 4];
      if (y % 4 == 1) {
        p[0] = 200, p[1] = 30, p[2] = 30, p[3] = 255;
      } else if (y % 4 == 2) {
        std::memcpy(p, p - std::size_t{width} * 4, 4);
      } else if (y % 4 == 3) {
        for (int c = 0; c < 4; ++c)
          p[c] = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
      }
    }
  }
  return px;
}

TEST(Png, EncodesChunksAndPixelsThatReadBack) {
  const std::uint32_t w = 7, h = 9;
  const Bytes px = sample_image(w, h);
  struct Case {
    int level;
    std::size_t max_idat;
  };
  // One IDAT chunk, and the stream split into chunks of 5 bytes as a huge image's would be.
  for (const Case c : {Case{0, 1u << 30}, Case{6, 1u << 30}, Case{9, 5}}) {
    SCOPED_TRACE(c.level);
    const PngResult result = png_detail::encode_png(px, w, h, c.level, c.max_idat);
    ASSERT_TRUE(std::holds_alternative<Bytes>(result));
    const std::vector<Chunk> chunks = read_chunks(std::get<Bytes>(result));
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    const Bytes ihdr = {0, 0, 0, 7, 0, 0, 0, 9, 8, 6, 0, 0, 0};
    EXPECT_EQ(chunks.front().data, ihdr);
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].type, "IDAT");
      EXPECT_LE(chunks[i].data.size(), c.max_idat);
    }
    if (c.max_idat == 5) {
      EXPECT_GT(chunks.size(), 4u);
    }
    EXPECT_EQ(decode_pixels(chunks, w, h), px);
  }
}

TEST(Png, RejectsWhatAPngCannotHold) {
  const Bytes px(4 * 4);
  const Bytes none;
  struct Case {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width, height;
    int level;
    PngError want;
  };
  const Case cases[] = {
      {none, 0, 5, 6, PngError::EmptyImage},
      {none, 5, 0, 6, PngError::EmptyImage},
      {none, 0, 0, 6, PngError::EmptyImage},
      {px, 2, 2, -1, PngError::BadLevel},
      {px, 2, 2, 10, PngError::BadLevel},
      {px, 2, 3, 6, PngError::SizeMismatch},
      // Checked before the pixels: no buffer of this size needs to exist.
      {px, PNG_MAX_DIMENSION + 1, 1, 6, PngError::TooLarge},
      {px, 1, 0xFFFFFFFF, 6, PngError::TooLarge},
      // 2^31 - 1 squared times 4 is just below 2^64: no wrap to a small size that matches.
      {px, PNG_MAX_DIMENSION, PNG_MAX_DIMENSION, 6, PngError::SizeMismatch},
  };
  for (const Case& c : cases) {
    const PngResult result = encode_png(c.rgba, c.width, c.height, c.level);
    ASSERT_TRUE(std::holds_alternative<PngError>(result)) << c.width << "x" << c.height;
    EXPECT_EQ(std::get<PngError>(result), c.want) << c.width << "x" << c.height;
  }
  for (int level = 0; level <= 9; ++level) {
    EXPECT_TRUE(std::holds_alternative<Bytes>(encode_png(px, 2, 2, level))) << level;
  }
}

}  // namespace
}  // namespace lorekin
