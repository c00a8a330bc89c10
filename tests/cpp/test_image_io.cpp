// PNG decoding, data URLs, APNG and WebP output (src/image: png_read.cpp, animation.cpp,
// webp.cpp).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "image/png.hpp"

namespace lorekin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeded RGBA noise with every alpha value, and runs of transparent black as text leaves.
Bytes noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Bytes out(std::size_t{w} * h * 4);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if (x % 3 == 0) continue;  // transparent black
    std::memcpy(&out[i], &x, 4);
  }
  return out;
}

Bytes encoded(const Bytes& rgba, std::uint32_t w, std::uint32_t h, int level = 6) {
  PngResult png = encode_png(rgba, w, h, level);
  EXPECT_TRUE(png.ok());
  return png.ok() ? png.value() : Bytes{};
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void add_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes deflated(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(size);
  return out;
}

Bytes inflated(const Bytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  std::uint8_t buffer[4096];
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// A PNG of our own making: IHDR's fields, then IDAT of `raw` (scanlines with their filter
// bytes) deflated, then IEND.
Bytes handmade(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color,
               const Bytes& raw, std::uint8_t interlace = 0) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_u32(ihdr, w);
  put_u32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, color, 0, 0, interlace});
  add_chunk(out, "IHDR", ihdr);
  add_chunk(out, "IDAT", deflated(raw));
  add_chunk(out, "IEND", {});
  return out;
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks of a PNG after its signature, each checked against its CRC.
std::vector<Chunk> chunks_of(const Bytes& png) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = get_u32(&png[at]);
    const std::uint8_t* type = &png[at + 4];
    EXPECT_EQ(get_u32(type + 4 + length), crc32(0, type, length + 4)) << "chunk at " << at;
    out.push_back(
        {std::string(reinterpret_cast<const char*>(type), 4), Bytes(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return out;
}

TEST(ReadPng, EveryImageOurEncoderWritesReadsBackExactly) {
  struct Case {
    std::uint32_t w, h;
    int level;
    std::size_t max_idat;  // 0: the encoder's own
  };
  for (const Case& c : {Case{1, 1, 6, 0}, Case{97, 61, 0, 0}, Case{97, 61, 9, 0},
                        Case{300, 5, 6, 7}, Case{1, 400, 1, 0}, Case{97, 61, 3, 0}}) {
    // Noise (RGBA, whatever is asked), and noise of at most 129 colours (a palette image when
    // asked for one): 32 greys at 4 alphas, and transparent black.
    Bytes few = noise(c.w, c.h, c.w + c.h);
    for (std::size_t i = 0; i < few.size(); i += 4) {
      if (few[i + 3] == 0) continue;
      few[i] = few[i + 1] = few[i + 2] = static_cast<std::uint8_t>(few[i + 2] & 0x3E);
      few[i + 3] |= 0x3F;
    }
    for (const bool limited : {false, true}) {
      const Bytes rgba = limited ? few : noise(c.w, c.h, c.w + c.h);
      for (const bool palette : {false, true}) {
        const PngOptions options{c.level, palette};
        PngResult png = c.max_idat ? png_detail::encode_png(rgba, c.w, c.h, options, c.max_idat)
                                   : encode_png(rgba, c.w, c.h, options);
        ASSERT_TRUE(png.ok());
        // The colour type: a palette where one was asked for and the colours fit (one pixel
        // of noise is one colour).
        const bool fits = limited || c.w * c.h == 1;
        EXPECT_EQ(png.value()[25], palette && fits ? 3 : 6);
        const ImageResult read = read_png(png.value());
        ASSERT_TRUE(read.ok()) << png_problem(read.error().library_error);
        EXPECT_EQ(read.value().width, c.w);
        EXPECT_EQ(read.value().height, c.h);
        EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), read.value().bytes().begin()))
            << c.w << " x " << c.h << " level " << c.level << (palette ? " palette" : "");
      }
    }
  }
}

TEST(ReadPng, ConvertsWhatItReadsToRgba8) {
  // Two pixels each: the samples, and what they become.
  struct Case {
    const char* what;
    std::uint8_t depth, color;
    Bytes row;  // with its filter byte
    Bytes extra_chunk_data;
    const char* extra_chunk;
    Bytes rgba;
  };
  const Case cases[] = {
      {"grey 1-bit", 1, 0, {0, 0b10000000}, {}, nullptr, {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey 4-bit", 4, 0, {0, 0x3C}, {}, nullptr, {0x33, 0x33, 0x33, 255, 0xCC, 0xCC, 0xCC, 255}},
      {"grey 16-bit keeps the high byte",
       16,
       0,
       {0, 0x12, 0xFF, 0xAB, 0x00},
       {},
       nullptr,
       {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
      {"grey with tRNS", 8, 0, {0, 7, 8}, {0, 7}, "tRNS", {7, 7, 7, 0, 8, 8, 8, 255}},
      {"grey and alpha", 8, 4, {0, 9, 128, 10, 0}, {}, nullptr, {9, 9, 9, 128, 10, 10, 10, 0}},
      {"RGB 16-bit",
       16,
       2,
       {0, 1, 2, 3, 4, 5, 6, 0xFF, 0, 0x80, 0, 0x10, 0},
       {},
       nullptr,
       {1, 3, 5, 255, 0xFF, 0x80, 0x10, 255}},
      {"palette with tRNS", 8, 3, {0, 1, 0}, {255, 0}, "tRNS", {4, 5, 6, 0, 1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    Bytes png = handmade(2, 1, c.depth, c.color, c.row);
    // Ancillary chunks go between IHDR and IDAT (33 bytes in); a palette image's PLTE too.
    Bytes head(png.begin(), png.begin() + 33), tail(png.begin() + 33, png.end());
    if (c.color == 3) add_chunk(head, "PLTE", {1, 2, 3, 4, 5, 6});
    if (c.extra_chunk != nullptr) add_chunk(head, c.extra_chunk, c.extra_chunk_data);
    head.insert(head.end(), tail.begin(), tail.end());
    const ImageResult read = read_png(head);
    ASSERT_TRUE(read.ok()) << c.what << ": " << png_problem(read.error().library_error);
    EXPECT_EQ(Bytes(read.value().bytes().begin(), read.value().bytes().end()), c.rgba) << c.what;
  }
}

TEST(ReadPng, RefusesEveryBrokenFileAsBadPng) {
  const Bytes good = encoded(noise(9, 7, 3), 9, 7);
  std::vector<std::pair<std::string, Bytes>> bad;
  // Every cut inside the signature, a chunk header or the image data. (A cut inside IEND,
  // which holds nothing, may still read: the pixels are whole and checked.)
  for (std::size_t n = 0; n < good.size() - 12; ++n) {
    bad.emplace_back("cut at " + std::to_string(n),
                     Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // One bit flipped in every byte of IHDR, IDAT and IEND past the signature: the CRCs (or a
  // length that runs past the end) catch each.
  for (std::size_t i = 8; i < good.size(); ++i) {
    Bytes flipped = good;
    flipped[i] ^= 0x10;
    bad.emplace_back("flipped byte " + std::to_string(i), flipped);
  }
  const Bytes row = {0, 0, 0, 0, 0};
  bad.emplace_back("bit depth 3", handmade(1, 1, 3, 0, row));
  bad.emplace_back("colour type 5", handmade(1, 1, 8, 5, row));
  bad.emplace_back("RGB at 4 bits", handmade(1, 1, 4, 2, row));
  bad.emplace_back("width 0", handmade(0, 1, 8, 0, row));
  bad.emplace_back("interlace method 2", handmade(1, 1, 8, 0, row, 2));
  bad.emplace_back("palette without PLTE", handmade(1, 1, 8, 3, {0, 0}));
  bad.emplace_back("filter type 9", handmade(1, 1, 8, 0, {9, 0}));
  bad.emplace_back("too little image data", handmade(4, 4, 8, 0, {0, 1, 2, 3, 4}));
  for (const auto& [what, data] : bad) {
    const ImageResult read = read_png(data);
    ASSERT_FALSE(read.ok()) << what;
    // A flipped high bit of a side asks for a larger image than allowed, which is refused
    // on that ground before any checksum is looked at.
    if (read.error().code == ErrorCode::PngTooLargeToRead) {
      EXPECT_TRUE(what.starts_with("flipped")) << what;
      continue;
    }
    EXPECT_EQ(read.error().code, ErrorCode::BadPng) << what;
    EXPECT_FALSE(png_problem(read.error().library_error).empty());
  }
  EXPECT_EQ(png_problem(read_png(Bytes(good.begin(), good.begin() + 40)).error().library_error),
            "the data ends early");
}

TEST(ReadPng, RefusesLargeImagesFromTheHeaderAlone) {
  // A "bomb": a header claiming a huge image over a few bytes of data. Refused with the size
  // before decoding; the limit is the sides', and a caller's smaller byte limit.
  struct Case {
    std::uint32_t w, h;
    PngReadLimits limits;
    bool refused;
  };
  for (const Case& c :
       {Case{4097, 1, {}, true}, Case{1, 4097, {}, true}, Case{100000, 100000, {}, true},
        Case{0x7FFFFFFF, 0x7FFFFFFF, {}, true}, Case{1024, 1024, {4096, 4 << 20}, false},
        Case{1024, 1025, {4096, 4 << 20}, true}}) {
    const Bytes png = handmade(c.w, c.h, 1, 0, {0, 0});
    const ImageResult read = read_png(png, c.limits);
    ASSERT_FALSE(read.ok());
    if (!c.refused) {
      EXPECT_EQ(read.error().code, ErrorCode::BadPng) << c.w;  // within them: the data is short
      continue;
    }
    EXPECT_EQ(read.error().code, ErrorCode::PngTooLargeToRead) << c.w << " x " << c.h;
    EXPECT_EQ(read.error().width, c.w);
    EXPECT_EQ(read.error().height, c.h);
  }
  // The largest image allowed decodes: 4096 x 4096 of zeros, a 64 MiB image from 67 KB.
  Bytes raw(4096 * (4096 + 1), 0);
  const ImageResult largest = read_png(handmade(4096, 4096, 8, 0, raw));
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest.value().size, std::size_t{64} << 20);
}

TEST(ReadPng, DataUrls) {
  struct Case {
    std::string_view url;
    std::string_view bytes;  // empty with an error
    ErrorCode error;
    std::size_t offset;
  };
  const Case cases[] = {
      {"data:image/png;base64,", "", {}, 0},
      {"data:image/png;base64,TWFu", "Man", {}, 0},
      {"data:image/png;base64,TWE=", "Ma", {}, 0},
      {"data:image/png;base64,TWE", "Ma", {}, 0},  // padding optional
      {"data:image/png;base64,TQ==", "M", {}, 0},
      {"data:image/png;base64,TW\nFu\r\n TQ", "ManM", {}, 0},  // broken lines
      {"data:image/png;base64,+/+/", "\xFB\xFF\xBF", {}, 0},
      {"data:image/jpeg;base64,TWFu", "", ErrorCode::NotPngDataUrl, 0},
      {"DATA:image/png;base64,TWFu", "", ErrorCode::NotPngDataUrl, 0},
      {"TWFu", "", ErrorCode::NotPngDataUrl, 0},
      {"data:image/png;base64,TW-u", "", ErrorCode::BadBase64, 24},
      {"data:image/png;base64,TWFuT", "", ErrorCode::BadBase64, 26},  // six bits: no byte
      {"data:image/png;base64,TQ=a", "", ErrorCode::BadBase64, 25},
      {"data:image/png;base64,TWFu=", "", ErrorCode::BadBase64, 26},
      {"data:image/png;base64,TQ=", "", ErrorCode::BadBase64, 24},
  };
  for (const Case& c : cases) {
    const Result<Bytes> got = png_from_data_url(c.url);
    if (c.error == ErrorCode{}) {
      ASSERT_TRUE(got.ok()) << c.url;
      EXPECT_EQ(std::string(got.value().begin(), got.value().end()), c.bytes) << c.url;
    } else {
      ASSERT_FALSE(got.ok()) << c.url;
      EXPECT_EQ(got.error().code, c.error) << c.url;
      EXPECT_EQ(got.error().offset, c.offset) << c.url;
    }
  }
}

// An animation's frames as a viewer composes them from the APNG's chunks: each frame's
// stream decoded by read_png as a PNG of the frame's rectangle, then copied into the canvas.
std::vector<Bytes> played(const Bytes& apng, std::uint32_t w, std::uint32_t h,
                          std::uint32_t& frames, std::uint32_t& plays,
                          std::vector<std::uint32_t>& delays) {
  const std::vector<Chunk> chunks = chunks_of(apng);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks[1].type, "acTL");
  EXPECT_EQ(chunks.back().type, "IEND");
  frames = get_u32(&chunks[1].data[0]);
  plays = get_u32(&chunks[1].data[4]);
  std::vector<Bytes> out;
  Bytes canvas(std::size_t{w} * h * 4);
  std::uint32_t sequence = 0;
  for (std::size_t i = 2; i < chunks.size(); ++i) {
    if (chunks[i].type != "fcTL") continue;
    const Bytes& fc = chunks[i].data;
    EXPECT_EQ(get_u32(&fc[0]), sequence++);
    const std::uint32_t fw = get_u32(&fc[4]), fh = get_u32(&fc[8]);
    const std::uint32_t fx = get_u32(&fc[12]), fy = get_u32(&fc[16]);
    delays.push_back(std::uint32_t{fc[20]} << 8 | fc[21]);
    EXPECT_EQ(std::uint32_t{fc[22]} << 8 | fc[23], 1000u);
    EXPECT_EQ(fc[24], 0);  // dispose: none
    EXPECT_EQ(fc[25], 0);  // blend: source
    Bytes stream;
    for (std::size_t j = i + 1; j < chunks.size() && chunks[j].type != "fcTL"; ++j) {
      if (chunks[j].type == "IDAT") {
        EXPECT_EQ(out.size(), 0u);
        stream.insert(stream.end(), chunks[j].data.begin(), chunks[j].data.end());
      } else if (chunks[j].type == "fdAT") {
        EXPECT_EQ(get_u32(&chunks[j].data[0]), sequence++);
        stream.insert(stream.end(), chunks[j].data.begin() + 4, chunks[j].data.end());
      }
    }
    const ImageResult part = read_png(handmade(fw, fh, 8, 6, inflated(stream)));
    EXPECT_TRUE(part.ok());
    if (!part.ok()) return out;
    for (std::uint32_t y = 0; y < fh; ++y) {
      std::memcpy(&canvas[((fy + y) * std::size_t{w} + fx) * 4],
                  part.value().bytes().data() + y * std::size_t{fw} * 4, fw * 4);
    }
    out.push_back(canvas);
  }
  return out;
}

TEST(Animation, ApngHoldsEveryFrameAndPlaysItBackExactly) {
  const std::uint32_t w = 40, h = 12;
  std::vector<Bytes> pixels;
  pixels.push_back(noise(w, h, 1));
  Bytes changed = pixels[0];
  changed[(5 * w + 30) * 4] ^= 0xFF;  // one pixel
  pixels.push_back(changed);
  pixels.push_back(changed);  // no change
  pixels.push_back(noise(w, h, 2));
  std::vector<RgbaView> frames;
  for (const Bytes& p : pixels) frames.push_back({p, w, h});
  const PngResult apng = encode_animation(frames, AnimationFormat::Png, {120, 3});
  ASSERT_TRUE(apng.ok());
  std::uint32_t count = 0, plays = 0;
  std::vector<std::uint32_t> delays;
  const std::vector<Bytes> shown = played(apng.value(), w, h, count, plays, delays);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(plays, 3u);
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{120, 120, 120, 120}));
  EXPECT_EQ(shown, pixels);
  // The first frame is the still image too: a plain PNG reader shows it.
  const ImageResult still = read_png(apng.value());
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(Bytes(still.value().bytes().begin(), still.value().bytes().end()), pixels[0]);
  // A changed pixel is stored as itself: the file grows by far less than a frame.
  const std::vector<RgbaView> one = {frames[0]};
  const PngResult single = encode_animation(one, AnimationFormat::Png, {});
  ASSERT_TRUE(single.ok());
  const std::vector<RgbaView> two = {frames[0], frames[1]};
  const PngResult pair = encode_animation(two, AnimationFormat::Png, {});
  ASSERT_TRUE(pair.ok());
  EXPECT_LT(pair.value().size() - single.value().size(), 100u);
}

TEST(Animation, RefusesWhatNoFormatCanHold) {
  const Bytes a = noise(4, 3, 1), b = noise(3, 4, 1), wide(16384 * 4, 0);
  const RgbaView fa{a, 4, 3}, fb{b, 3, 4}, fw{wide, 16384, 1}, empty{{}, 0, 0};
  struct Case {
    std::vector<RgbaView> frames;
    AnimationFormat format;
    AnimationTiming timing;
    ErrorCode error;
  };
  const std::vector<RgbaView> too_many(MAX_FRAMES + 1, fa);
  const Case cases[] = {
      {{}, AnimationFormat::Png, {}, ErrorCode::NoFrames},
      {too_many, AnimationFormat::Webp, {}, ErrorCode::TooManyFrames},
      {{fa}, AnimationFormat::Png, {0, 0}, ErrorCode::BadDelay},
      {{fa}, AnimationFormat::Webp, {65536, 0}, ErrorCode::BadDelay},
      {{fa}, AnimationFormat::Png, {50, -1}, ErrorCode::BadLoop},
      {{fa}, AnimationFormat::Png, {50, 65536}, ErrorCode::BadLoop},
      {{fa, fa, fb}, AnimationFormat::Png, {}, ErrorCode::FrameSizeMismatch},
      {{empty}, AnimationFormat::Png, {}, ErrorCode::EmptyImage},
      {{empty}, AnimationFormat::Webp, {}, ErrorCode::WebpBadSize},
      {{fw}, AnimationFormat::Webp, {}, ErrorCode::WebpBadSize},
  };
  for (const Case& c : cases) {
    const PngResult got = encode_animation(c.frames, c.format, c.timing);
    ASSERT_FALSE(got.ok()) << static_cast<int>(c.error);
    EXPECT_EQ(got.error().code, c.error);
    if (c.error == ErrorCode::FrameSizeMismatch) {
      EXPECT_EQ(got.error().offset, 2u);
      EXPECT_EQ(got.error().width, 3u);
      EXPECT_EQ(got.error().height, 4u);
    }
  }
  // The largest frames and timing are taken.
  const std::vector<RgbaView> one = {fw};
  EXPECT_TRUE(encode_animation(one, AnimationFormat::Png, {MAX_DELAY_MS, MAX_LOOP}).ok());
  EXPECT_EQ(encode_webp(fw).error().code, ErrorCode::WebpBadSize);
  EXPECT_EQ(encode_webp(empty).error().code, ErrorCode::WebpBadSize);
  EXPECT_EQ(encode_webp({std::span(a).first(47), 4, 3}).error().code, ErrorCode::SizeMismatch);
}

TEST(Animation, WebpFilesAreLosslessRiffs) {
  const Bytes a = noise(30, 20, 5);
  const PngResult still = encode_webp({a, 30, 20});
  ASSERT_TRUE(still.ok());
  const Bytes& s = still.value();
  ASSERT_GT(s.size(), 20u);
  EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(s.begin() + 8, s.begin() + 16), "WEBPVP8L");  // lossless, no alpha chunk
  const Bytes b = noise(30, 20, 6);
  const std::vector<RgbaView> frames = {{a, 30, 20}, {b, 30, 20}};
  const PngResult anim = encode_animation(frames, AnimationFormat::Webp, {});
  ASSERT_TRUE(anim.ok());
  const std::string head(anim.value().begin(), anim.value().begin() + 16);
  EXPECT_EQ(head.substr(8), "WEBPVP8X");  // the extended form, which holds ANIM
  EXPECT_NE(std::string(anim.value().begin(), anim.value().end()).find("ANMF"), std::string::npos);
}

TEST(Animation, FormatsByNameAndPath) {
  EXPECT_EQ(animation_format_from_name("png").value(), AnimationFormat::Png);
  EXPECT_EQ(animation_format_from_name("webp").value(), AnimationFormat::Webp);
  EXPECT_FALSE(animation_format_from_name("PNG").ok());
  EXPECT_FALSE(animation_format_from_name("gif").ok());
  for (const char* p : {"a.png", "a.APNG", "dir.webp/b.Png", ".png"}) {
    EXPECT_EQ(animation_format_from_path(p).value(), AnimationFormat::Png) << p;
  }
  EXPECT_EQ(animation_format_from_path("x.WebP").value(), AnimationFormat::Webp);
  for (const char* p : {"a.gif", "png", "a.png.txt", ""}) {
    EXPECT_EQ(animation_format_from_path(p).error().code, ErrorCode::BadAnimationPath) << p;
  }
}

}  // namespace
}  // namespace lorekin
