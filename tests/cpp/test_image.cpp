#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "image/image.hpp"
#include "image/kept.hpp"
#include "image/png.hpp"

namespace lorekin {
namespace {

const FontSystem& modern() {
  static const FontSystem fonts(FontEdition::Modern);
  return fonts;
}

TEST(Image, MadeZeroedOrRefusedWhole) {
  const ImageResult made = make_image(3, 2);
  ASSERT_TRUE(made.ok());
  const Image& image = made.value();
  EXPECT_EQ(image.size, 24u);
  EXPECT_TRUE(std::all_of(image.bytes().begin(), image.bytes().end(),
                          [](std::uint8_t b) { return b == 0; }));
  // No pixels: a valid image without an allocation.
  for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    const ImageResult empty = make_image(w, h);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().pixels, nullptr);
    EXPECT_EQ(empty.value().width, w);
  }
  // More bytes than a signed 64-bit size: refused before anything is asked of the allocator.
  const ImageResult huge = make_image(UINT32_MAX, UINT32_MAX);
  ASSERT_TRUE(!huge.ok());
  EXPECT_EQ(huge.error().code, ErrorCode::CapacityOverflow);
  EXPECT_EQ(message(ErrorCode::CapacityOverflow), "capacity overflow");
}

// A recycled image's pixels come back zeroed in the next image of as many bytes, once; an image
// of another size, or one too large to keep, is a fresh allocation.
TEST(Image, RecycledPixelsComeBackZeroedForTheSameSizeOnly) {
  const auto take = [](std::uint32_t w, std::uint32_t h) {
    ImageResult made = make_image(w, h);
    return std::move(made.value());
  };
  const auto zero = [](const Image& image) {
    return std::all_of(image.bytes().begin(), image.bytes().end(),
                       [](std::uint8_t b) { return b == 0; });
  };
  Image used = take(7, 5);
  std::fill(used.bytes().begin(), used.bytes().end(), std::uint8_t{0xAB});
  const std::uint8_t* const pixels = used.pixels.get();
  recycle(std::move(used));
  const Image other = take(6, 5);
  EXPECT_NE(other.pixels.get(), pixels);
  EXPECT_TRUE(zero(other));
  const Image again = take(5, 7);  // as many bytes
  EXPECT_EQ(again.width, 5u);
  EXPECT_EQ(again.pixels.get(), pixels);
  EXPECT_TRUE(zero(again));
  const Image next = take(7, 5);  // taken once only
  EXPECT_NE(next.pixels.get(), pixels);

  Image large = take(1024, 1025);  // above KEPT_IMAGE_BYTES: freed, and the next one fresh
  std::fill(large.bytes().begin(), large.bytes().end(), std::uint8_t{0xAB});
  recycle(std::move(large));
  EXPECT_TRUE(zero(take(1024, 1025)));
}

// Several images of one byte count are kept, newest taken first; one of another count
// replaces them all, so a thread never holds pixels of a size it has stopped drawing.
TEST(Image, KeptImagesAreOneByteCountNewestFirst) {
  const auto take = [](std::uint32_t w, std::uint32_t h) {
    ImageResult made = make_image(w, h);
    return std::move(made.value());
  };
  std::vector<Image> three;
  std::vector<const std::uint8_t*> pixels;
  for (int i = 0; i < 3; ++i) {
    three.push_back(take(9, 4));
    pixels.push_back(three.back().pixels.get());
  }
  for (Image& image : three) recycle(std::move(image));
  EXPECT_EQ(take(4, 9).pixels.get(), pixels[2]);
  EXPECT_EQ(take(9, 4).pixels.get(), pixels[1]);
  recycle(take(3, 3));  // another count: the one left goes
  EXPECT_FALSE(take_kept(9 * 4 * 4).has_value());
  EXPECT_TRUE(take_kept(3 * 3 * 4).has_value());
}

// A rendered image's ink is the rows its drawing touched, every other byte zero; the next image
// of its size zeroes only those rows again and renders to the same bytes as a fresh one.
TEST(Image, RenderedInkIsItsRowsAndRecyclingItGivesFreshBytes) {
  const auto render = [](const char* text) {
    ImageResult made =
        render_image(modern(), Lorekin::parse(text), LayoutOptions::for_size(16.0f), 60, 40);
    return std::move(made.value());
  };
  Image first = render("\u00a7aHi");
  ASSERT_LT(first.ink_begin, first.ink_end);
  EXPECT_EQ(first.ink_begin % (60 * 4), 0u);
  EXPECT_LE(first.ink_end, first.size);
  for (std::size_t i = 0; i < first.size; ++i) {
    if (i < first.ink_begin || i >= first.ink_end) {
      ASSERT_EQ(first.pixels.get()[i], 0) << i;
    }
  }
  const std::uint8_t* const pixels = first.pixels.get();
  recycle(std::move(first));
  const Image again = render("\u00a7b\nx");  // drawn lower, over the first one's pixels
  EXPECT_EQ(again.pixels.get(), pixels);
  const Image fresh = render("\u00a7b\nx");  // nothing kept now: a new allocation
  EXPECT_NE(fresh.pixels.get(), pixels);
  EXPECT_TRUE(std::equal(again.bytes().begin(), again.bytes().end(), fresh.bytes().begin(),
                         fresh.bytes().end()));
  // Nothing drawn: no ink at all.
  const Image blank = render("");
  EXPECT_EQ(blank.ink_begin, blank.ink_end);
}

// The ink's boxes hold every pixel drawn, line by line: texts of lines of unlike widths, more
// lines than boxes, shadows and decorations, and an image of the same bytes but another shape
// drawn over the first, all render to the bytes of a fresh image when recycled.
TEST(Image, InkBoxesHoldEveryDrawnPixelAndRecyclingThemGivesFreshBytes) {
  const auto render = [](const std::string& text, bool shadow, std::uint32_t w, std::uint32_t h) {
    LayoutOptions options = LayoutOptions::for_size(16.0f);
    options.shadow = shadow;
    options.decorations = true;
    ImageResult made = render_image(modern(), Lorekin::parse(text), options, w, h);
    return std::move(made.value());
  };
  struct Case {
    std::string text;
    bool shadow;
  };
  const Case cases[] = {
      {"\u00a76Wide line of text here\nx\n\u00a7n  under\nmid width line", false},
      {"a\nbb\nccc\ndddd\neeeee\nffffff\nggggggg\nhhhhhhhh\niiiiiiiii\njj\nk", true},
      {"    right\n\u00a7mstruck through\ngjpqy descend", true},
  };
  for (const Case& c : cases) {
    Image first = render(c.text, c.shadow, 120, 200);
    ASSERT_GT(first.ink_box_count, 0u) << c.text;
    ASSERT_LE(first.ink_box_count, first.ink_boxes.size());
    for (std::uint32_t y = 0; y < first.height; ++y) {
      for (std::uint32_t x = 0; x < first.width; ++x) {
        bool inside = false;
        for (std::size_t b = 0; b < first.ink_box_count; ++b) {
          const SoftwareRenderer::Box& box = first.ink_boxes[b];
          inside |= y >= box.top && y < box.bottom && x >= box.left && x < box.right;
        }
        if (inside) continue;
        const std::uint8_t* px = first.pixels.get() + (std::size_t{y} * first.width + x) * 4;
        ASSERT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0) << c.text << x << y;
      }
    }
    for (const auto& [w, h] : {std::pair{120u, 200u}, std::pair{200u, 120u}}) {
      recycle(render(c.text, c.shadow, 120, 200));
      const Image again = render("\u00a7e\n  over", false, w, h);
      recycle(render("", false, 1, 1));  // forgets the kept pixels: the next one is fresh
      const Image fresh = render("\u00a7e\n  over", false, w, h);
      EXPECT_TRUE(std::equal(again.bytes().begin(), again.bytes().end(), fresh.bytes().begin(),
                             fresh.bytes().end()))
          << c.text << w;
    }
  }
}

TEST(Image, RenderFamilyDrawsWhiteCoverageOnOneLine) {
  const ImageResult made =
      render_family_image(modern(), FontFamily::Enchanting, "ab c", 16.0f, 60, 20);
  ASSERT_TRUE(made.ok());
  const Image& image = made.value();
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
  ASSERT_TRUE(made.ok());
  std::vector<std::uint8_t> want(50 * 16 * 4, 0);
  SoftwareRenderer renderer(modern(), want, 50, 16);
  TextRenderContext(modern()).render(renderer, text, options, 0, 0);
  const Image& image = made.value();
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

// The decompressed IDAT stream with every row's filter undone (the three the encoder might
// use), `unit` bytes a pixel.
Bytes unfilter(const std::vector<Chunk>& chunks, std::uint32_t width, std::uint32_t height,
               std::size_t unit, std::set<int>* filters = nullptr) {
  Bytes stream;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  }
  const std::size_t row = std::size_t{width} * unit;
  Bytes raw(height * (row + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &raw_size, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  Bytes pixels(height * row);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[y * (row + 1)];
    if (filters != nullptr) filters->insert(filter);
    const std::uint8_t* in = &raw[y * (row + 1) + 1];
    std::uint8_t* out = &pixels[y * row];
    for (std::size_t i = 0; i < row; ++i) {
      const std::uint8_t left = i >= unit ? out[i - unit] : 0;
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

// The RGBA pixels of a file of colour type 6, or of type 3 through its PLTE and tRNS, checking
// the header on the way.
Bytes decode_pixels(const std::vector<Chunk>& chunks, std::uint32_t width, std::uint32_t height,
                    std::set<int>* filters = nullptr) {
  EXPECT_EQ(chunks.front().type, "IHDR");
  const Bytes& ihdr = chunks.front().data;
  EXPECT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(read_u32(&ihdr[0]), width);
  EXPECT_EQ(read_u32(&ihdr[4]), height);
  EXPECT_EQ(ihdr[8], 8);
  EXPECT_TRUE(ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0);
  if (ihdr[9] == 6) return unfilter(chunks, width, height, 4, filters);
  EXPECT_EQ(ihdr[9], 3);
  Bytes plte, trns;
  for (const Chunk& c : chunks) {
    if (c.type == "PLTE") plte = c.data;
    if (c.type == "tRNS") trns = c.data;
  }
  EXPECT_TRUE(!plte.empty() && plte.size() % 3 == 0 && plte.size() <= 768);
  EXPECT_LE(trns.size(), plte.size() / 3);
  const Bytes indices = unfilter(chunks, width, height, 1, filters);
  Bytes pixels;
  for (const std::uint8_t i : indices) {
    EXPECT_LT(i * 3u, plte.size());
    if (i * 3u >= plte.size()) return pixels;
    pixels.insert(pixels.end(), &plte[i * 3u], &plte[i * 3u] + 3);
    pixels.push_back(i < trns.size() ? trns[i] : 255);
  }
  return pixels;
}

// Rows by y % 6: transparent, a flat run, that run again, noise, that noise again, and a run
// of one translucent colour.
Bytes sample_image(std::uint32_t width, std::uint32_t height) {
  Bytes px(std::size_t{width} * height * 4);
  std::uint32_t seed = 12345;
  const std::size_t row = std::size_t{width} * 4;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* r = &px[y * row];
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = r + x * 4;
      switch (y % 6) {
        case 1: p[0] = 200, p[1] = 30, p[2] = 30, p[3] = 255; break;
        case 3:
          for (int c = 0; c < 4; ++c)
            p[c] = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
          break;
        case 5: p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 128; break;
        default: break;
      }
    }
    if (y % 6 == 2 || y % 6 == 4) std::memcpy(r, r - row, row);
  }
  return px;
}

std::size_t color_count(const Bytes& px) {
  std::set<std::uint32_t> colors;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    std::uint32_t c;
    std::memcpy(&c, &px[i], 4);
    colors.insert(c);
  }
  return colors.size();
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
    const PngResult result = png_detail::encode_png(px, w, h, PngOptions{c.level}, c.max_idat);
    ASSERT_TRUE(result.ok());
    const std::vector<Chunk> chunks = read_chunks(result.value());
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

// Every level, RGBA and palette, at the edge sizes: one pixel, one row, one column, a wide
// image, and rows that repeat (filtered Up) beside rows of one colour repeated (left as they
// are).
TEST(Png, EveryLevelAndColorTypeReadsBackExactly) {
  struct Size {
    std::uint32_t width, height;
  };
  for (const Size s : {Size{1, 1}, Size{9, 1}, Size{1, 13}, Size{3000, 7}, Size{7, 12}}) {
    const Bytes px = sample_image(s.width, s.height);
    const bool fits = color_count(px) <= 256;
    for (int level = 0; level <= 9; ++level) {
      for (const bool palette : {false, true}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " level " << level
                                        << (palette ? " palette" : " rgba"));
        const PngResult result = encode_png(px, s.width, s.height, PngOptions{level, palette});
        ASSERT_TRUE(result.ok());
        const std::vector<Chunk> chunks = read_chunks(result.value());
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().data[9], palette && fits ? 3 : 6);
        std::set<int> filters;
        EXPECT_EQ(decode_pixels(chunks, s.width, s.height, &filters), px);
        // Repeated noise rows are filtered Up; repeated flat rows are not.
        EXPECT_EQ(filters.count(2), s.height >= 5 && s.width > 1 ? 1u : 0u);
      }
    }
  }
}

// The encoder's own deflate (levels 1 to 6) at its edges: noise (blocks stored rather than
// coded), many blocks, rows too far apart to match (more than 32 KiB), and literals so skewed
// that their Huffman code needs lengths past 15 bits folded back.
TEST(Png, OwnDeflateReadsBackAtItsEdges) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Bytes px;
  };
  std::vector<Case> cases;
  std::uint32_t seed = 99;
  const auto next = [&] {
    return static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  };
  Bytes noise(300 * 300 * 4);
  for (std::uint8_t& b : noise) b = next();
  cases.push_back({"noise", 300, 300, noise});
  cases.push_back({"wide", 9000, 4, sample_image(9000, 4)});
  // Byte k + 1 appears fib(k) times, in a shuffled order, on one row.
  Bytes skewed;
  for (std::uint32_t k = 0, a = 1, b = 1; k < 21; ++k, b = a + b, a = b - a) {
    skewed.insert(skewed.end(), a, static_cast<std::uint8_t>(k + 1));
  }
  for (std::size_t i = skewed.size() - 1; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(skewed[i], skewed[(seed >> 8) % (i + 1)]);
  }
  skewed.resize(skewed.size() / 4 * 4);
  cases.push_back({"skewed", static_cast<std::uint32_t>(skewed.size() / 4), 1, skewed});
  for (const Case& c : cases) {
    for (int level = 1; level <= 6; ++level) {
      SCOPED_TRACE(testing::Message() << c.name << " level " << level);
      const PngResult result = encode_png(c.px, c.width, c.height, level);
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(decode_pixels(read_chunks(result.value()), c.width, c.height), c.px);
      if (c.px.size() == noise.size()) {
        EXPECT_LT(result.value().size(), noise.size() + noise.size() / 50);
      }
    }
  }
}

TEST(Png, PaletteHoldsEachColourOnceTranslucentOnesFirst) {
  // 256 colours: as many as a palette holds. Alpha 255 for even i, i for odd i.
  Bytes px;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(i);
    px.insert(px.end(), {v, static_cast<std::uint8_t>(255 - v), 7, i % 2 ? v : std::uint8_t{255}});
  }
  const Bytes twice = [&] {
    Bytes b = px;
    b.insert(b.end(), px.rbegin(), px.rend());  // reversed bytes: other colours, some new
    return b;
  }();
  const PngResult made = encode_png(px, 16, 16, PngOptions{6, true});
  ASSERT_TRUE(made.ok());
  const std::vector<Chunk> chunks = read_chunks(made.value());
  EXPECT_EQ(chunks.front().data[9], 3);
  ASSERT_EQ(chunks[1].type, "PLTE");
  EXPECT_EQ(chunks[1].data.size(), 256u * 3);
  ASSERT_EQ(chunks[2].type, "tRNS");
  EXPECT_EQ(chunks[2].data.size(), 127u);  // odd i from 1 to 253: 255 is opaque
  for (const std::uint8_t a : chunks[2].data) EXPECT_LT(a, 255);
  EXPECT_EQ(decode_pixels(chunks, 16, 16), px);
  // One colour more falls back to RGBA; an opaque palette has no tRNS.
  const PngResult more = encode_png(twice, 32, 16, PngOptions{6, true});
  ASSERT_TRUE(more.ok());
  EXPECT_EQ(read_chunks(more.value()).front().data[9], 6);
  EXPECT_EQ(decode_pixels(read_chunks(more.value()), 32, 16), twice);
  const Bytes opaque = {1, 2, 3, 255, 4, 5, 6, 255};
  const std::vector<Chunk> plain =
      read_chunks(encode_png(opaque, 2, 1, PngOptions{6, true}).value());
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[1].type, "PLTE");
  EXPECT_EQ(plain[2].type, "IDAT");
  EXPECT_EQ(decode_pixels(plain, 2, 1), opaque);
}

TEST(Png, RejectsWhatAPngCannotHold) {
  const Bytes px(4 * 4);
  const Bytes none;
  struct Case {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width, height;
    int level;
    ErrorCode want;
  };
  const Case cases[] = {
      {none, 0, 5, 6, ErrorCode::EmptyImage},
      {none, 5, 0, 6, ErrorCode::EmptyImage},
      {none, 0, 0, 6, ErrorCode::EmptyImage},
      {px, 2, 2, -1, ErrorCode::BadLevel},
      {px, 2, 2, 10, ErrorCode::BadLevel},
      {px, 2, 3, 6, ErrorCode::SizeMismatch},
      // Checked before the pixels: no buffer of this size needs to exist.
      {px, PNG_MAX_DIMENSION + 1, 1, 6, ErrorCode::PngTooLarge},
      {px, 1, 0xFFFFFFFF, 6, ErrorCode::PngTooLarge},
      // 2^31 - 1 squared times 4 is just below 2^64: no wrap to a small size that matches.
      {px, PNG_MAX_DIMENSION, PNG_MAX_DIMENSION, 6, ErrorCode::SizeMismatch},
  };
  for (const Case& c : cases) {
    const PngResult result = encode_png(c.rgba, c.width, c.height, c.level);
    ASSERT_TRUE(!result.ok()) << c.width << "x" << c.height;
    EXPECT_EQ(result.error().code, c.want) << c.width << "x" << c.height;
  }
  for (int level = 0; level <= 9; ++level) {
    EXPECT_TRUE(encode_png(px, 2, 2, level).ok()) << level;
  }
}

// --- Compositions ---------------------------------------------------------------------------

Rgba pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.get() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Rgba over(Rgba src, Rgba dst) {
  std::uint8_t p[4] = {dst.r, dst.g, dst.b, dst.a};
  composite_pixel(src, 255, p);
  return {p[0], p[1], p[2], p[3]};
}

TEST(TextImage, FittedSizeIsTheBlockPlusPadding) {
  const Lorekin text = Lorekin::parse("\u00A7lBold end\nsecond line");
  for (const bool shadow : {false, true}) {
    LayoutOptions options = LayoutOptions::for_size(24);
    options.shadow = shadow;
    const BlockSize block = LayoutEngine(modern()).size_of(text, options);
    // Bold is measured in the bold face: wider than the regular measure.
    EXPECT_GT(block.width, modern().measure_text("Bold end", 24));
    Placement placement;
    placement.padding = 5;
    placement.background = Rgba{1, 2, 3, 255};
    const ImageResult made = render_text_image(modern(), text, options, placement);
    const Image& image = made.value();
    EXPECT_EQ(image.width, block.width + 10);
    EXPECT_EQ(image.height, block.height + 10);
    EXPECT_EQ(pixel(image, 0, 0), (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(pixel(image, image.width - 1, image.height - 1), (Rgba{1, 2, 3, 255}));
  }
}

TEST(TextImage, AlignmentsPlaceTheBlockAtWholePixels) {
  const Lorekin text = Lorekin::parse("Ab");
  const LayoutOptions options = LayoutOptions::for_size(24);
  const BlockSize block = LayoutEngine(modern()).size_of(text, options);
  struct Case {
    TextAlign h;
    VAlign v;
    std::int64_t x, y;  // where the block's corner must land in a 101 x 51 image, padding 3
  };
  const std::int64_t spare_x = 101 - 6 - std::int64_t{block.width};
  const std::int64_t spare_y = 51 - 6 - std::int64_t{block.height};
  const Case cases[] = {
      {TextAlign::Left, VAlign::Top, 3, 3},
      {TextAlign::Center, VAlign::Middle, 3 + spare_x / 2, 3 + spare_y / 2},
      {TextAlign::Right, VAlign::Bottom, 3 + spare_x, 3 + spare_y},
  };
  for (const Case& c : cases) {
    Placement placement{101, 51, 3, std::nullopt, c.h, c.v};
    const Image got = render_text_image(modern(), text, options, placement).value();
    Image want = make_image(101, 51).value();
    SoftwareRenderer renderer(modern(), want.bytes(), 101, 51);
    TextRenderContext(modern()).render(renderer, text, options, static_cast<float>(c.x),
                                       static_cast<float>(c.y));
    EXPECT_TRUE(std::equal(got.bytes().begin(), got.bytes().end(), want.bytes().begin()))
        << static_cast<int>(c.h);
  }
  // Centred: the two margins differ by at most one pixel.
  EXPECT_LE(std::abs((spare_x - spare_x / 2) - spare_x / 2), 1);
}

TEST(Tooltip, CornersBorderAndBackground) {
  const ImageResult made = render_tooltip_image(modern(), Lorekin::parse("E"), 2);
  const Image& image = made.value();
  // As the game draws it: one line is 8 design pixels of text, then 2 clear, 1 border and 1
  // widening on each side; "E" is 12 pixels wide.
  ASSERT_EQ(image.width, 12u + 16u);
  ASSERT_EQ(image.height, 16u + 16u);
  const std::uint32_t w = image.width, h = image.height;
  const Rgba bg{0x10, 0x00, 0x10, 0xF0};
  const Rgba top = over({0x50, 0x00, 0xFF, 0x50}, bg);
  const Rgba bottom = over({0x28, 0x00, 0x7F, 0x50}, bg);
  for (const auto& [x, y] :
       {std::pair{0u, 0u}, {1u, 1u}, {w - 1, 0u}, {0u, h - 1}, {w - 2, h - 2}}) {
    EXPECT_EQ(pixel(image, x, y).a, 0) << x << "," << y;  // the rounded corners
  }
  EXPECT_EQ(pixel(image, 2, 0), bg);  // the widening, beside a corner
  EXPECT_EQ(pixel(image, 0, 2), bg);
  EXPECT_EQ(pixel(image, w - 1, h - 3), bg);
  EXPECT_EQ(pixel(image, 2, 2), top);  // the border, top row
  EXPECT_EQ(pixel(image, w - 3, 3), top);
  EXPECT_EQ(pixel(image, 2, h - 3), bottom);  // bottom row
  // The sides shade from the top colour to the bottom colour, row by row.
  const Rgba upper = pixel(image, 2, 4), lower = pixel(image, 3, h - 5);
  EXPECT_GT(upper.b, lower.b);
  EXPECT_LE(upper.b, top.b);
  EXPECT_GE(lower.b, bottom.b);
  EXPECT_EQ(pixel(image, 4, 4), bg);  // inside the border, 2 design pixels clear of the text
  EXPECT_EQ(pixel(image, 7, 7), bg);
  // The text: "E" at x 8 with its capitals' top at y 8, white over the background.
  EXPECT_EQ(pixel(image, 8, 8), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 8, 7), bg);
}

TEST(Tooltip, TitleGapAndLineHeight) {
  const Image one = render_tooltip_image(modern(), Lorekin::parse("E"), 1).value();
  const Image three = render_tooltip_image(modern(), Lorekin::parse("E\nE\nE"), 1).value();
  EXPECT_EQ(three.height, one.height + 2 + 2 * 10);
  // Capitals' tops: title at 4, then 4 + 12 and 4 + 22.
  EXPECT_EQ(pixel(three, 4, 4), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(three, 4, 16), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(three, 4, 26), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(render_tooltip_image(modern(), Lorekin{}, 0).error().code, ErrorCode::BadScale);
}

TEST(ServerEntry, SizeIconAndLines) {
  std::vector<std::uint8_t> icon(64 * 64 * 4);
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    const std::size_t x = i / 4 % 64;
    icon[i] = x < 32 ? 255 : 0;  // left half red, right half blue
    icon[i + 2] = x < 32 ? 0 : 255;
    icon[i + 3] = 255;
  }
  const Lorekin status = Lorekin::parse("12/100");
  const Lorekin motd = Lorekin::parse("first\nsecond\nthird");
  const Image image = render_server_entry_image(modern(), Lorekin::parse("Name"), motd,
                                                IconPixels{icon, 64, 64}, &status, 1)
                          .value();
  ASSERT_EQ(image.width, 305u);
  ASSERT_EQ(image.height, 36u);
  EXPECT_EQ(pixel(image, 2, 2), (Rgba{255, 0, 0, 255}));  // the icon slot, 32 x 32 at (2, 2)
  EXPECT_EQ(pixel(image, 33, 33), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 34, 2).a, 0);
  EXPECT_EQ(pixel(image, 1, 1).a, 0);
  // "N" at x 37, capitals from y 3: white. The MOTD's "f" from y 14, grey AAAAAA.
  EXPECT_EQ(pixel(image, 37, 3), (Rgba{255, 255, 255, 255}));
  const Rgba grey{0xAA, 0xAA, 0xAA, 255};
  bool grey_first = false, anything_low = false;
  for (std::uint32_t x = 37; x < 60; ++x) grey_first = grey_first || pixel(image, x, 15) == grey;
  // The third line would stand from y 32: nothing is drawn there.
  for (std::uint32_t x = 37; x < 300; ++x) anything_low = anything_low || pixel(image, x, 33).a;
  EXPECT_TRUE(grey_first);
  EXPECT_FALSE(anything_low);
  // The status's advance ends at the right margin, its last ink one design pixel before.
  bool at_margin = false;
  for (std::uint32_t y = 0; y < 12; ++y) {
    at_margin = at_margin || pixel(image, 301, y).a;
    EXPECT_EQ(pixel(image, 302, y).a, 0);
  }
  EXPECT_TRUE(at_margin);
}

// The rows of an image column range that hold any ink.
std::vector<std::uint32_t> ink_rows(const Image& image) {
  std::vector<std::uint32_t> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (pixel(image, x, y).a != 0) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST(GameMetrics, CapitalsOnTheTopSevenRowsDescendersOnTheEighth) {
  LayoutOptions options = LayoutOptions::game(1);
  options.shadow = false;
  EXPECT_EQ(ink_rows(render_image(modern(), Lorekin::parse("E"), options, 20, 20).value()),
            std::vector<std::uint32_t>({0, 1, 2, 3, 4, 5, 6}));
  const Image g = render_image(modern(), Lorekin::parse("g"), options, 20, 20).value();
  EXPECT_EQ(ink_rows(g).back(), 7u);
  // A 50-unit glyph's cell is the same eight rows.
  const std::vector<std::uint32_t> rows =
      ink_rows(render_image(modern(), Lorekin::parse("\u4E00\u3042"), options, 20, 20).value());
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.back(), 7u);
  // Drawn from its ink's left edge, as it is measured: U+3042's ink starts a pixel in.
  const Image a = render_image(modern(), Lorekin::parse("\u3042"), options, 20, 20).value();
  std::uint32_t first = a.width;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      if (pixel(a, x, y).a != 0) first = std::min(first, x);
    }
  }
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(modern().face(FontStyle::Regular).lookup(U'\u3042').left_bearing, 100);
}

TEST(TextImage, FittedSizesHoldTheInk) {
  // Every printable ASCII glyph in the leaning styles, alone and at the end of a word, with
  // and without a shadow, in both metrics: nothing is drawn right of the fitted width.
  int widened = 0;
  for (const bool game : {false, true}) {
    for (const char* codes : {"\u00A7o", "\u00A7l\u00A7o"}) {
      for (char c = '!'; c <= '~'; ++c) {
        for (const bool shadow : {false, true}) {
          LayoutOptions options = game ? LayoutOptions::game(2) : LayoutOptions::for_size(12);
          options.shadow = shadow;
          const Lorekin text = Lorekin::parse(std::string(codes) + "ab " + c);
          const BlockSize block = LayoutEngine(modern()).size_of(text, options);
          const LayoutResult laid = LayoutEngine(modern()).layout_at(text, options, 0, 0);
          widened += block != block_size(laid, options) ? 1 : 0;
          const Image image =
              render_image(modern(), text, options, block.width + 8, block.height).value();
          for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = block.width; x < image.width; ++x) {
              ASSERT_EQ(pixel(image, x, y).a, 0) << codes << c << " shadow " << shadow;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(widened, 100);
  // Fitted, the ink left of the origin (an italic comma's tail) is inside too: the picture
  // holds all the ink a roomy one does.
  auto ink = [](const Image& image) {
    std::uint64_t sum = 0;
    for (std::size_t i = 3; i < image.size; i += 4) sum += image.bytes()[i];
    return sum;
  };
  for (const char* text : {"\u00A7o,", "\u00A7o_x", "\u00A7o;\nab"}) {
    for (const float size : {12.0f, 48.0f}) {
      const LayoutOptions options = LayoutOptions::for_size(size);
      const Lorekin t = Lorekin::parse(text);
      Placement roomy;
      roomy.padding = 8;
      const Image fitted = render_text_image(modern(), t, options, Placement{}).value();
      EXPECT_EQ(ink(fitted), ink(render_text_image(modern(), t, options, roomy).value())) << text;
      EXPECT_EQ(fitted.width, LayoutEngine(modern()).size_of(t, options).width + 1) << text;
    }
  }
  // The case: "!" leans into its third column.
  EXPECT_EQ(LayoutEngine(modern()).size_of(Lorekin::parse("\u00A7o!"), LayoutOptions::for_size(12)),
            (BlockSize{3, 12}));
}

TEST(Tooltip, GameGeometry) {
  // "AB" is 12 design pixels: 20 x 16 at scale 1, the text's top-left at (4, 4).
  const Image image = render_tooltip_image(modern(), Lorekin::parse("\u00A7fAB"), 1).value();
  EXPECT_EQ(image.width, 20u);
  EXPECT_EQ(image.height, 16u);
  // "A": its top row from x 5, its left column from y 5, its last row at y 10.
  const Rgba white{255, 255, 255, 255}, bg{0x10, 0x00, 0x10, 0xF0};
  EXPECT_EQ(pixel(image, 5, 4), white);
  EXPECT_EQ(pixel(image, 4, 5), white);
  EXPECT_EQ(pixel(image, 4, 10), white);
  EXPECT_EQ(pixel(image, 4, 4), bg);
  EXPECT_EQ(pixel(image, 3, 5), bg);
  EXPECT_EQ(pixel(image, 5, 3), bg);
  // Two lines: h is 10 a line.
  EXPECT_EQ(render_tooltip_image(modern(), Lorekin::parse("A\nB"), 1).value().height, 28u);
}

TEST(Compositions, ObfuscatedTextIsAlwaysReplacedAndFramesMoveOn) {
  const Lorekin shown = Lorekin::parse("ABCDEFGHIJ"), hidden = Lorekin::parse("\u00A7kABCDEFGHIJ");
  auto same = [](const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
  };
  const Image real = render_tooltip_image(modern(), shown, 1).value();
  const Image frame0 =
      render_tooltip_image(modern(), hidden, 1, std::nullopt, DEFAULT_MAX_PIXELS, frame_seed(0, 0))
          .value();
  const Image frame1 =
      render_tooltip_image(modern(), hidden, 1, std::nullopt, DEFAULT_MAX_PIXELS, frame_seed(0, 1))
          .value();
  EXPECT_TRUE(same(render_tooltip_image(modern(), hidden, 1).value(), frame0));
  EXPECT_FALSE(same(real, frame0));
  EXPECT_FALSE(same(frame0, frame1));
  EXPECT_TRUE(same(frame1, render_tooltip_image(modern(), hidden, 1, std::nullopt,
                                                DEFAULT_MAX_PIXELS, frame_seed(0, 1))
                               .value()));
  EXPECT_EQ(frame_seed(7, 0), 7u);
  EXPECT_NE(frame_seed(7, 1), frame_seed(7, 2));
  EXPECT_NE(frame_seed(7, 1), frame_seed(8, 1));
}

// The columns of the entry's signal box (292 to 301 at scale 1) that hold a lit bar.
int lit_bars(const Image& image) {
  int lit = 0;
  for (std::uint32_t i = 0; i < 5; ++i) lit += pixel(image, 292 + 2 * i, 6).g > 0xA0 ? 1 : 0;
  return lit;
}

TEST(ServerEntry, SignalBarsEmptySlotAndTheCountBesideThem) {
  const Lorekin name = Lorekin::parse("Name"), motd = Lorekin::parse("motd");
  const Lorekin status = Lorekin::parse("12/100");
  auto entry = [&](std::optional<std::int64_t> ping) {
    return render_server_entry_image(modern(), name, motd, std::nullopt, &status, 1, std::nullopt,
                                     DEFAULT_MAX_PIXELS, ping)
        .value();
  };
  // (latency in milliseconds, bars lit), at the game's grades.
  const std::pair<std::int64_t, int> grades[] = {{0, 5},    {149, 5},   {150, 4}, {299, 4},
                                                 {300, 3},  {599, 3},   {600, 2}, {999, 2},
                                                 {1000, 1}, {60000, 1}, {-1, 0}};
  for (const auto& [ping, lit] : grades) EXPECT_EQ(lit_bars(entry(ping)), lit) << ping;
  // No connection: crossed out in red; no ping: nothing there at all.
  const Image lost = entry(-1);
  EXPECT_EQ(pixel(lost, 294, 3), (Rgba{0xE0, 0x20, 0x20, 0xFF}));
  const Image none = entry(std::nullopt);
  const Image bare =
      render_server_entry_image(modern(), name, motd, std::nullopt, nullptr, 1).value();
  for (std::uint32_t y = 0; y < 12; ++y) {
    for (std::uint32_t x = 292; x < 302; ++x) EXPECT_EQ(pixel(bare, x, y).a, 0) << x << "," << y;
  }
  // The count's advance ends 2 design pixels left of the bars (its ink one before that),
  // and at the margin without them.
  auto last_ink = [](const Image& image) {
    std::uint32_t last = 0;
    for (std::uint32_t y = 2; y < 11; ++y) {
      for (std::uint32_t x = 250; x < 291; ++x) {
        if (pixel(image, x, y).a != 0) last = std::max(last, x);
      }
    }
    return last;
  };
  EXPECT_EQ(last_ink(entry(100)), 288u);
  bool at_margin = false;
  for (std::uint32_t y = 2; y < 11; ++y) at_margin = at_margin || pixel(none, 301, y).a != 0;
  EXPECT_TRUE(at_margin);
  // Without an icon: the empty slot, a frame round a dark square.
  EXPECT_EQ(pixel(none, 2, 2), (Rgba{0x6B, 0x6B, 0x6B, 0xFF}));
  EXPECT_EQ(pixel(none, 33, 33), (Rgba{0x6B, 0x6B, 0x6B, 0xFF}));
  EXPECT_EQ(pixel(none, 3, 3), (Rgba{0x2B, 0x2B, 0x2B, 0xFF}));
  EXPECT_EQ(pixel(none, 34, 2).a, 0);
}

TEST(Compositions, RefuseImagesOverTheirPixelLimitBeforeDrawing) {
  const Lorekin text = Lorekin::parse("W");
  const LayoutOptions options = LayoutOptions::for_size(16);
  // (what, the image's size, the limit, the error or nothing)
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::uint64_t limit;
    std::optional<ErrorCode> error;
  };
  const Case cases[] = {
      {"at the limit", 4, 4, 16, std::nullopt},
      {"one over", 4, 5, 19, ErrorCode::TooManyPixels},
      {"default", 8193, 8192, DEFAULT_MAX_PIXELS, ErrorCode::TooManyPixels},
      {"no limit but no buffer", UINT32_MAX, UINT32_MAX, UINT64_MAX, ErrorCode::OutOfMemory},
  };
  for (const Case& c : cases) {
    Placement placement;
    placement.width = c.width;
    placement.height = c.height;
    placement.max_pixels = c.limit;
    const ImageResult made = render_text_image(modern(), text, options, placement);
    ASSERT_EQ(made.ok(), !c.error) << c.what;
    if (!c.error) continue;
    EXPECT_EQ(made.error().code, *c.error) << c.what;
    EXPECT_EQ(made.error().width, c.width) << c.what;
    EXPECT_EQ(made.error().height, c.height) << c.what;
  }
  // The game pictures: a 3000-character tooltip at scale 64 would be over a million pixels
  // wide; the smallest entry (305 x 36) is refused by a limit one below its size.
  const ImageResult wide =
      render_tooltip_image(modern(), Lorekin::parse(std::string(3000, 'W')), 64);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().code, ErrorCode::TooManyPixels);
  EXPECT_EQ(wide.error().height, 1024u);
  const ImageResult entry = render_server_entry_image(modern(), text, text, std::nullopt, nullptr,
                                                      1, std::nullopt, 305 * 36 - 1);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().code, ErrorCode::TooManyPixels);
}

TEST(Compositions, ArgumentRules) {
  for (const std::int64_t bad : {std::int64_t{0}, std::int64_t{65}, std::int64_t{-1}, INT64_MAX}) {
    EXPECT_EQ(checked_scale(bad).error().code, ErrorCode::BadScale) << bad;
  }
  EXPECT_EQ(checked_scale(1).value(), 1u);
  EXPECT_EQ(checked_scale(64).value(), 64u);
  const std::vector<std::uint8_t> icon(64 * 64 * 4);
  EXPECT_EQ(icon_from_bytes(icon).value().width, 64u);
  EXPECT_EQ(icon_from_bytes(std::span(icon).first(icon.size() - 1)).error().code,
            ErrorCode::BadIconSize);
  EXPECT_EQ(align_from_name("center").value(), TextAlign::Center);
  EXPECT_EQ(align_from_name("Center").error().code, ErrorCode::BadAlign);
  EXPECT_EQ(align_from_name("").value_or(TextAlign::Right), TextAlign::Right);
  EXPECT_EQ(valign_from_name("bottom").value(), VAlign::Bottom);
  EXPECT_EQ(valign_from_name("center").error().code, ErrorCode::BadVAlign);
}

// A batch gives each text what render_image (and encode_png) gives it alone, in order, on any
// number of threads; the first text in order that fails decides the outcome.
TEST(Batch, EqualsOneRenderPerTextOnAnyThreads) {
  std::vector<Lorekin> texts;
  for (const char* t : {"\u00a7bDiamond \u00a7lSword", "", "two\nlines \u00a7cred",
                        "\u00a7o\u00a7kobf \u4e00\u4e8c", "W"}) {
    for (int k = 0; k < 4; ++k) texts.push_back(Lorekin::parse(t));
  }
  std::vector<const Lorekin*> pointers;
  for (const Lorekin& t : texts) pointers.push_back(&t);
  LayoutOptions options = LayoutOptions::for_size(14.0f);
  options.shadow = true;
  options.obfuscation_seed = 3;
  for (const bool png : {false, true}) {
    for (const std::optional<std::uint32_t> width :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{90}}) {
      for (const std::uint32_t threads : {1u, 3u, 8u, 64u}) {
        const BatchRequest request{width, std::nullopt, png};
        Result<std::vector<BatchOutput>> made =
            render_batch(modern(), pointers, options, request, threads);
        ASSERT_TRUE(made.ok());
        ASSERT_EQ(made.value().size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const BlockSize fitted = LayoutEngine(modern()).size_of(texts[i], options);
          ImageResult alone = render_image(modern(), texts[i], options,
                                           width.value_or(fitted.width), fitted.height);
          ASSERT_TRUE(alone.ok());
          const BatchOutput& out = made.value()[i];
          if (png) {
            const PngResult file =
                encode_png(alone.value().bytes(), alone.value().width, alone.value().height, 6);
            ASSERT_TRUE(file.ok());
            EXPECT_EQ(std::get<std::vector<std::uint8_t>>(out), file.value()) << i;
          } else {
            const Image& image = std::get<Image>(out);
            EXPECT_EQ(image.width, alone.value().width);
            EXPECT_EQ(image.height, alone.value().height);
            EXPECT_TRUE(std::ranges::equal(image.bytes(), alone.value().bytes())) << i;
          }
        }
      }
    }
  }
}

// A batch's results let go on the calling thread give their pixels to its next batch of as
// many bytes, whose images (of that shape or another, with less ink or more) are the bytes of
// images drawn on fresh pixels.
TEST(Batch, RecycledResultsGiveTheNextBatchFreshBytes) {
  LayoutOptions options = LayoutOptions::for_size(16.0f);
  options.shadow = true;
  options.decorations = true;
  const auto parsed = [](std::initializer_list<const char*> lines) {
    std::vector<Lorekin> texts;
    for (const char* t : lines) texts.push_back(Lorekin::parse(t));
    return texts;
  };
  const std::vector<Lorekin> inky = parsed(
      {"\u00a7nWide underlined line\nand a second\nthird\nfourth line", "\u00a7mstruck\n\n  gap",
       "W W W W W W W W W W W\nx", "\u00a7lbold\nbb\nccc\ndddd\neeeee\nffffff"});
  const std::vector<Lorekin> light = parsed({"\u00a7ex", "", "\n\n   low", "  .\n  ."});
  const auto pointers = [](const std::vector<Lorekin>& texts) {
    std::vector<const Lorekin*> out;
    for (int k = 0; k < 6; ++k) {
      for (const Lorekin& t : texts) out.push_back(&t);
    }
    return out;
  };
  const auto fresh = [&](const Lorekin& text, std::uint32_t w, std::uint32_t h) {
    Image image;
    image.size = std::size_t{w} * h * 4;
    image.width = w;
    image.height = h;
    image.pixels.reset(static_cast<std::uint8_t*>(std::calloc(image.size, 1)));
    render_into(modern(), text, options, image);
    return image;
  };
  for (const auto& [w, h] : {std::pair{120u, 50u}, std::pair{50u, 120u}}) {
    for (const std::vector<Lorekin>* next : {&light, &inky}) {
      const std::vector<const Lorekin*> first = pointers(inky);
      Result<std::vector<BatchOutput>> made =
          render_batch(modern(), first, options, BatchRequest{120, 50, false}, 3);
      ASSERT_TRUE(made.ok());
      std::set<const std::uint8_t*> given;
      for (auto out = made.value().rbegin(); out != made.value().rend(); ++out) {
        Image& image = std::get<Image>(*out);
        given.insert(image.pixels.get());
        recycle(std::move(image));  // as a list of results is let go, last first
      }
      const std::vector<const Lorekin*> second = pointers(*next);
      made = render_batch(modern(), second, options, BatchRequest{w, h, false}, 3);
      ASSERT_TRUE(made.ok());
      std::size_t reused = 0;
      for (std::size_t i = 0; i < second.size(); ++i) {
        const Image& image = std::get<Image>(made.value()[i]);
        reused += given.count(image.pixels.get());
        const Image expected = fresh(*second[i], w, h);
        ASSERT_EQ(image.width, w);
        EXPECT_TRUE(std::ranges::equal(image.bytes(), expected.bytes())) << w << " " << i;
      }
      EXPECT_EQ(reused, second.size());
    }
  }
}

TEST(Batch, FirstFailureInOrderAndThreadCounts) {
  const Lorekin text = Lorekin::parse("x");
  const Lorekin empty;
  const std::vector<const Lorekin*> texts = {&text, &text, &empty, &text, &empty};
  const LayoutOptions options = LayoutOptions::for_size(16.0f);
  // Width 0 makes empty images, which have no PNG: the first is text 0's.
  Result<std::vector<BatchOutput>> made =
      render_batch(modern(), texts, options, BatchRequest{0, 16, true}, 4);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().code, ErrorCode::EmptyImage);
  made = render_batch(modern(), texts, options, BatchRequest{UINT32_MAX, UINT32_MAX, false}, 4);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().code, ErrorCode::CapacityOverflow);
  for (const std::uint32_t bad : {0u, MAX_BATCH_THREADS + 1}) {
    made = render_batch(modern(), texts, options, BatchRequest{}, bad);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, ErrorCode::BadThreadCount);
  }
  EXPECT_EQ(checked_threads(-1).error().code, ErrorCode::BadThreadCount);
  EXPECT_EQ(checked_threads(MAX_BATCH_THREADS).value(), MAX_BATCH_THREADS);
  EXPECT_GE(available_processors(), 1u);
  made = render_batch(modern(), {}, options, BatchRequest{}, 8);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made.value().empty());
}

TEST(Errors, EveryCodeHasWordsOfItsOwn) {
  std::vector<std::string_view> seen;
  for (int i = 0; i <= static_cast<int>(ErrorCode::BadThreadCount); ++i) {
    const std::string_view words = message(static_cast<ErrorCode>(i));
    EXPECT_NE(words, "unknown error") << i;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), words), 0) << words;
    seen.push_back(words);
  }
}

}  // namespace
}  // namespace lorekin
