// Font system: lazy face slots, measuring, and glyph rasterization.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "system/system.hpp"
#include "system/system_testing.hpp"

namespace lorekin {
namespace {

// Tests how a FontSystem loads faces on first use, measures characters and texts with them, and
// turns glyphs into coverage bitmaps. Expected numbers come from the built-in faces of both
// editions and from a tiny embedded face whose bitmaps can be worked out by hand. Systems over the
// embedded face own their faces and so start with empty slots, while systems of one edition share
// theirs across the whole process, which makes load checks on them depend on what ran before.
// Widths are compared exactly, so the order of float additions matters.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A 600-byte face with the built-in faces' metrics (1200 units per em, ascender 900) and five
// shapes whose bitmaps are known exactly at size 12 (100 units = 1 pixel):
//   'F'  a bar over a stem: top row 3 pixels, then 6 rows of 1 pixel (shows the row order)
//   'o'  a 3 x 3 pixel square at (0.5, -1.5): half-covered edges, quarter-covered corners
//   '-'  a 2 x 1 pixel bar at (-2.5, 1), left of the pen
//   'B'  a solid 10 x 10 pixel square at the origin, advance 1100
//   ' '  no outline, advance 400; glyph 0 has no outline and advances 600
// Made with fontTools' FontBuilder (rectangles through TTGlyphPen, no name or post table).
alignas(4) const unsigned char TINY_FACE[] = {
    0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x80, 0x00, 0x03, 0x00, 0x00, 0x4f, 0x53, 0x2f, 0x32,
    0x45, 0x64, 0x44, 0x84, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x60, 0x63, 0x6d, 0x61, 0x70,
    0x00, 0x91, 0x01, 0x53, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x54, 0x67, 0x6c, 0x79, 0x66,
    0x3e, 0x83, 0x09, 0xe8, 0x00, 0x00, 0x01, 0xe4, 0x00, 0x00, 0x00, 0x72, 0x68, 0x65, 0x61, 0x64,
    0x30, 0x9a, 0xc3, 0x1e, 0x00, 0x00, 0x00, 0x8c, 0x00, 0x00, 0x00, 0x36, 0x68, 0x68, 0x65, 0x61,
    0x06, 0x74, 0x03, 0xbd, 0x00, 0x00, 0x00, 0xc4, 0x00, 0x00, 0x00, 0x24, 0x68, 0x6d, 0x74, 0x78,
    0x0c, 0x80, 0xff, 0x38, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0x18, 0x6c, 0x6f, 0x63, 0x61,
    0x00, 0x5a, 0x00, 0x41, 0x00, 0x00, 0x01, 0xd4, 0x00, 0x00, 0x00, 0x0e, 0x6d, 0x61, 0x78, 0x70,
    0x00, 0x09, 0x00, 0x0a, 0x00, 0x00, 0x00, 0xe8, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0xf3, 0x95, 0x56, 0x44, 0x5f, 0x0f, 0x3c, 0xf5, 0x00, 0x03, 0x04, 0xb0,
    0x00, 0x00, 0x00, 0x00, 0xe7, 0x4a, 0xbf, 0x12, 0x00, 0x00, 0x00, 0x00, 0xe7, 0x4a, 0xbf, 0x12,
    0xff, 0x06, 0xff, 0x6a, 0x03, 0xe8, 0x03, 0xe8, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x84, 0xff, 0x38, 0x00, 0x00, 0x04, 0x4c,
    0xff, 0x06, 0x00, 0x32, 0x03, 0xe8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x08,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x15, 0x01, 0x90, 0x00, 0x05,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x3f, 0x3f, 0x3f, 0x3f, 0x00, 0x00, 0x00, 0x20, 0x00, 0x6f, 0x03, 0x84, 0xff, 0x38,
    0x00, 0x00, 0x03, 0x84, 0x00, 0xc8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x02, 0x58, 0x00, 0x00, 0x01, 0x90, 0x00, 0x00,
    0x01, 0x90, 0x00, 0x00, 0x01, 0x90, 0x00, 0x32, 0x01, 0x2c, 0xff, 0x06, 0x04, 0x4c, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00, 0x03, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x14, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x04, 0x00, 0x20, 0x00, 0x2d, 0x00, 0x42, 0x00, 0x46, 0x00, 0x6f, 0xff, 0xff, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x2d, 0x00, 0x42, 0x00, 0x46, 0x00, 0x6f, 0xff, 0xff, 0xff, 0xe1, 0xff, 0xd7,
    0xff, 0xc3, 0xff, 0xbc, 0xff, 0x94, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x21, 0x00, 0x2d,
    0x00, 0x39, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2c, 0x02, 0xbc, 0x00, 0x03,
    0x00, 0x07, 0x00, 0x00, 0x11, 0x35, 0x21, 0x15, 0x01, 0x11, 0x33, 0x11, 0x01, 0x2c, 0xfe, 0xd4,
    0x64, 0x02, 0x58, 0x64, 0x64, 0xfd, 0xa8, 0x02, 0x58, 0xfd, 0xa8, 0x00, 0x00, 0x01, 0x00, 0x32,
    0xff, 0x6a, 0x01, 0x5e, 0x00, 0x96, 0x00, 0x03, 0x00, 0x00, 0x17, 0x11, 0x21, 0x11, 0x32, 0x01,
    0x2c, 0x96, 0x01, 0x2c, 0xfe, 0xd4, 0x00, 0x01, 0xff, 0x06, 0x00, 0x64, 0xff, 0xce, 0x00, 0xc8,
    0x00, 0x03, 0x00, 0x00, 0x27, 0x35, 0x33, 0x15, 0xfa, 0xc8, 0x64, 0x64, 0x64, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x03, 0xe8, 0x03, 0xe8, 0x00, 0x03, 0x00, 0x00, 0x31, 0x11, 0x21, 0x11,
    0x03, 0xe8, 0x03, 0xe8, 0xfc, 0x18, 0x00, 0x00,
};
// FaceData refers to the bytes instead of copying them, which the test that changes its data in
// place relies on. This array is static and outlives each system built on it.
const FaceData TINY{TINY_FACE, sizeof TINY_FACE};

// Puts the same data into the four style slots and the two family slots. The slots can then be
// told apart only by face address, id and load count, not by their shapes.
FaceDataForTesting all_faces(FaceData data) {
  return {{data, data, data, data}, data, data};
}

// Returns the text of the InternalError that the call throws, or a fixed text when it throws
// nothing, so that a comparison fails with a readable message. Exceptions of other types pass
// through and fail the test.
std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const InternalError& e) {
    return e.what();
  }
  return "(no InternalError)";
}

// --- Measuring with the built-in faces -----------------------------------------------------

struct CharCase {
  char32_t ch;
  FontStyle style;
  float size;
  float expected;
};

// Each TEST_P on this fixture runs once per edition, so the numbers in it have to hold for the
// legacy and the modern faces alike.
class BuiltInEdition : public ::testing::TestWithParam<FontEdition> {};

TEST_P(BuiltInEdition, MeasureChar) {
  // A width is advance * size / 1200: 'A' has 600 units, so 8 at size 16, and 700 in bold, so
  // 9.333334. A space is the exception: it takes 0.4 * size in the regular and the bold italic
  // style alike, whatever its glyph's advance. Zero and negative sizes go through the same
  // scaling, so -16 gives -8 for 'A'.
  const CharCase cases[] = {
      {U'A', FontStyle::Regular, 16, 8.0f},
      {U'A', FontStyle::Bold, 16, 9.333334f},
      {U'A', FontStyle::Italic, 16, 8.0f},
      {U'A', FontStyle::BoldItalic, 16, 9.333334f},
      {U'A', FontStyle::Regular, 12, 6.0f},
      {U'i', FontStyle::Regular, 16, 2.6666667f},
      {U'l', FontStyle::Regular, 16, 4.0f},
      {U'l', FontStyle::Bold, 16, 5.3333335f},
      {0x4E00, FontStyle::Regular, 16, 11.333334f},
      {0x4E00, FontStyle::Italic, 16, 11.333334f},
      {0x4E00, FontStyle::Bold, 16, 12.0f},
      {U' ', FontStyle::Regular, 16, 6.4f},
      {U' ', FontStyle::BoldItalic, 16, 6.4f},
      {U' ', FontStyle::Regular, -16, -6.4f},
      {U'A', FontStyle::Regular, -16, -8.0f},
      {U'A', FontStyle::Regular, 0, 0.0f},
      // Not in any map (and beyond Unicode): glyph 0, the box, 600 units; bold 700.
      {0x10FFFF, FontStyle::Regular, 16, 8.0f},
      {0x110000, FontStyle::Regular, 16, 8.0f},
      {0xFFFFFFFF, FontStyle::Bold, 16, 9.333334f},
  };
  const FontSystem fs(GetParam());
  for (const CharCase& c : cases) {
    // The character is cast to an integer because C++20 deletes the stream output of char32_t.
    EXPECT_EQ(fs.measure_char(c.ch, c.style, c.size), c.expected)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.ch) << " style "
        << static_cast<int>(c.style) << " size " << c.size;
  }
}

TEST_P(BuiltInEdition, MeasureText) {
  struct TextCase {
    const char* text;
    float size;
    float expected;
  };
  const TextCase cases[] = {
      {"", 16, 0.0f},
      {"A", 16, 8.0f},
      {"A A", 16, 22.4f},  // 8 + 6.4 + 8 in float
      {"§aA", 16, 8.0f},
      {"§lA", 16, 8.0f},  // a bold code does not switch faces
      {"A§", 16, 8.0f},
      {"§§A", 16, 8.0f},  // the second sign is the first one's code
      {"§", 16, 0.0f},
      {"§\u4E00A", 16, 8.0f},  // the code character may be any character
      {"\tA\n", 16, 8.0f},
      {"\x7F\u0080\u009FA\x1F", 16, 8.0f},  // U+007F, U+0080, U+009F, U+001F
      {"\xC2\xA0", 16, 5.3333335f},         // U+00A0 is measured by its glyph, not as a space
      {"   ", 16, 19.2f},
      {"A A", 0, 0.0f},
      {"A A", -16, -22.4f},
  };
  const FontSystem fs(GetParam());
  for (const TextCase& c : cases) {
    EXPECT_EQ(fs.measure_text(c.text, c.size), c.expected) << '"' << c.text << '"';
  }
  // The reset code does not switch faces either: both letters stay in the bold face that was
  // passed in, 700 units each.
  EXPECT_EQ(fs.measure_text_styled("A§rA", FontStyle::Bold, 16), 9.333334f * 2);
  // The parentheses spell out the left-to-right float sum. A multiplication by 3 might round
  // differently and miss the exact comparison.
  EXPECT_EQ(fs.measure_text_styled("iii", FontStyle::Regular, 16),
            (2.6666667f + 2.6666667f) + 2.6666667f);
}

TEST_P(BuiltInEdition, MeasureFamily) {
  const FontSystem fs(GetParam());
  // No code skipping here: the sign and the letter are measured, 600 units each.
  EXPECT_EQ(fs.measure_text_family("§a", FontFamily::Minecraft, 16), 16.0f);
  EXPECT_EQ(fs.measure_text_family("", FontFamily::Minecraft, 16), 0.0f);
  // Control characters are left out here as well, so only the letter counts: 600 units, 8 pixels.
  EXPECT_EQ(fs.measure_text_family("\ta\n", FontFamily::Enchanting, 16), 8.0f);
  EXPECT_EQ(fs.measure_char_family(U'a', FontFamily::Enchanting, 16), 8.0f);
  // A space takes 0.4 * size in a family too: 16 * 0.4 = 6.4.
  EXPECT_EQ(fs.measure_char_family(U' ', FontFamily::Illager, 16), 6.4f);
  EXPECT_EQ(fs.measure_text_family("A A", FontFamily::Minecraft, 16), 22.4f);
}

TEST_P(BuiltInEdition, AscentRatioIsThreeQuarters) {
  const FontSystem fs(GetParam());
  for (FontStyle s :
       {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldItalic}) {
    // Ascender over units per em: 900 / 1200.
    EXPECT_EQ(fs.ascent_ratio(s), 0.75f);
  }
  const Face& face = fs.face(FontStyle::Regular);
  EXPECT_EQ(face.units_per_em(), 1200.0f);
  // Stops the test before the optional is dereferenced. The descent below is negative because it
  // lies under the baseline.
  ASSERT_TRUE(face.line_metrics().has_value());
  EXPECT_EQ(face.line_metrics()->ascent, 900.0f);
  EXPECT_EQ(face.line_metrics()->descent, -200.0f);
  EXPECT_EQ(face.line_metrics()->line_gap, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Editions, BuiltInEdition,
                         ::testing::Values(FontEdition::Legacy, FontEdition::Modern),
                         [](const ::testing::TestParamInfo<FontEdition>& edition) {
                           // Becomes the suffix of the test names. GoogleTest accepts only
                           // distinct names of letters, digits and underscores here.
                           return edition.param == FontEdition::Legacy ? "Legacy" : "Modern";
                         });

TEST(BuiltInFaces, CharactersAboveTheBmpResolveOnlyInModernFaces) {
  const FontSystem legacy = FontSystem::legacy();
  const FontSystem modern = FontSystem::modern();
  for (char32_t ch : {char32_t{0x10330}, char32_t{0x1034A}}) {
    // Index 0 is the answer for a character that the face does not map. It is also a real glyph,
    // the box, which is why such a character still has a width.
    EXPECT_EQ(legacy.face(FontStyle::Regular).glyph_index(ch), 0);
    for (FontStyle s :
         {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldItalic}) {
      EXPECT_NE(modern.face(s).glyph_index(ch), 0) << std::hex << static_cast<int>(ch);
    }
  }
  // BMP characters still resolve in the modern faces next to the 32-bit map.
  EXPECT_NE(modern.face(FontStyle::Regular).glyph_index(U'A'), 0);
  EXPECT_NE(modern.face(FontStyle::Regular).glyph_index(0x4E00), 0);
  // An unmapped character measures as glyph 0: 0.5 x size in the regular face.
  EXPECT_EQ(legacy.measure_char(0x1F600, FontStyle::Regular, 16), 8.0f);
  // The four UTF-8 bytes are one character, so the text measures as one box, 0.5 * 30, and not as
  // four.
  EXPECT_EQ(legacy.measure_text("\xF0\x9F\x98\x80", 30), 15.0f);
}

TEST(BuiltInFaces, ModernPunctuationIsNarrower) {
  const FontSystem legacy = FontSystem::legacy();
  const FontSystem modern = FontSystem::modern();
  for (char32_t ch : {U'"', U'\'', U'(', U')', U'{', U'}'}) {
    // One pixel at size 12 is 100 units, so each of these six characters advances 100 units less
    // in the modern face.
    EXPECT_EQ(legacy.measure_char(ch, FontStyle::Regular, 12),
              modern.measure_char(ch, FontStyle::Regular, 12) + 1.0f)
        << static_cast<char>(ch);
  }
}

// --- Rasterizing ---------------------------------------------------------------------------

TEST(Rasterize, BuiltInAAtTwelveIsWholePixels) {
  for (const FontSystem& fs : {FontSystem::legacy(), FontSystem::modern()}) {
    const RasterizedGlyph g = rasterize(fs, U'A', FontStyle::Regular, 12);
    EXPECT_EQ(g.width, 5u);
    EXPECT_EQ(g.height, 7u);
    EXPECT_EQ(g.xmin, 0);
    EXPECT_EQ(g.ymin, 0);
    // One pixel more than the bitmap is wide, which leaves the gap before the next letter.
    EXPECT_EQ(g.advance_width, 6.0f);
    ASSERT_EQ(g.coverage.size(), 35u);
    // At size 12 one pixel is 100 units and the outline lies on that grid, so no pixel is partly
    // covered.
    EXPECT_TRUE(std::all_of(g.coverage.begin(), g.coverage.end(),
                            [](std::uint8_t k) { return k == 0 || k == 255; }));
    // Keeps an all-zero bitmap from passing the check above.
    EXPECT_GT(std::count(g.coverage.begin(), g.coverage.end(), 255), 10);
  }
}

TEST(Rasterize, BuiltInSpaceHasNoBitmapButItsOwnAdvance) {
  const FontSystem fs = FontSystem::legacy();
  const RasterizedGlyph g = rasterize(fs, U' ', FontStyle::Regular, 16);
  // The bitmap's advance is the glyph's own, 400 units or 5.3333335 at size 16, and not the 6.4
  // that measure_char reports for a space. In bold it is 500 units.
  EXPECT_EQ(g, (RasterizedGlyph{0, 0, 5.3333335f, 0, 0, {}}));
  EXPECT_EQ(rasterize(fs, U' ', FontStyle::Bold, 16).advance_width, 6.666667f);
}

TEST(Rasterize, SizesWithoutPixelsGiveAllZeros) {
  const FontSystem fs = FontSystem::modern();
  for (float size : {0.0f, -0.0f, -12.0f, -INF, NaN, INF}) {
    // Even the advance is zero here, while measure_char scales it and gives -8 for 'A' at size
    // -16.
    EXPECT_EQ(rasterize(fs, U'A', FontStyle::Regular, size), RasterizedGlyph{}) << size;
    EXPECT_EQ(glyph_metrics(fs, U'A', FontStyle::Regular, size), GlyphMetrics{}) << size;
  }
}

TEST(Rasterize, TinyFaceShapesAtTwelve) {
  const FontSystem fs = make_testing_system(all_faces(TINY));
  struct Shape {
    char32_t ch;
    // The fields are width, height, advance, xmin, ymin and then the coverage rows. 'o' covers 0.5
    // to 3.5 by -1.5 to 1.5, so its box grows to the whole pixels 0 to 4 by -2 to 2. A corner
    // pixel is a quarter covered and gives 64, an edge pixel is half covered and gives 128.
    RasterizedGlyph expected;
  };
  // clang-format off: one bitmap row per line
  const Shape shapes[] = {
      // Top row first: the bar, then the stem.
      {U'F', {3, 7, 4.0f, 0, 0, {255, 255, 255, 255, 0,   0, 255, 0,   0, 255, 0,
                                 0,   255, 0,   0,   255, 0, 0,   255, 0, 0}}},
      {U'o',
       {4,
        4,
        4.0f,
        0,
        -2,
        {64, 128, 128, 64, 128, 255, 255, 128, 128, 255, 255, 128, 64, 128, 128, 64}}},
      {U'-', {3, 1, 3.0f, -3, 1, {128, 255, 128}}},
      {U' ', {0, 0, 4.0f, 0, 0, {}}},
      {U'?', {0, 0, 6.0f, 0, 0, {}}},  // unmapped: glyph 0, which has no outline here
  };
  // clang-format on
  for (const Shape& s : shapes) {
    EXPECT_EQ(rasterize(fs, s.ch, FontStyle::Regular, 12), s.expected) << static_cast<char>(s.ch);
    // The metrics computed without a bitmap have to describe the same box as the bitmap itself.
    const GlyphMetrics m = glyph_metrics(fs, s.ch, FontStyle::Regular, 12);
    EXPECT_EQ(m, (GlyphMetrics{s.expected.width, s.expected.height, s.expected.advance_width,
                               s.expected.xmin, s.expected.ymin}));
  }
}

TEST(Rasterize, BoundsHoldFractionalOffsets) {
  const FontSystem fs = make_testing_system(all_faces(TINY));
  // 'o' spans units 50..350 x -150..150; at size 18 that is 0.75..5.25 x -2.25..2.25 pixels.
  const GlyphMetrics m = glyph_metrics(fs, U'o', FontStyle::Regular, 18);
  // Lower bounds round down and upper bounds round up: 0.75..5.25 becomes 0..6 and -2.25..2.25
  // becomes -3..3, hence 6 x 6 pixels with ymin -3. Rounding the size alone, 4.5 to 5, would cut
  // off covered pixels.
  EXPECT_EQ(m, (GlyphMetrics{6, 6, 6.0f, 0, -3}));
  // '-' spans -250..-50: at size 6, -1.25..-0.25, so one column left of the pen is not enough.
  EXPECT_EQ(glyph_metrics(fs, U'-', FontStyle::Regular, 6), (GlyphMetrics{2, 1, 1.5f, -2, 0}));
}

TEST(Rasterize, SlantedFacesMoveEveryPointAFifthOfItsHeightRight) {
  // The last field of FaceData turns the slant on; the bytes are the same as in the upright face.
  const FontSystem fs = make_testing_system(all_faces({TINY_FACE, sizeof TINY_FACE, 0, true}));
  // 'B' is 0..1000 units square: its top edge moves 200 units right; the advance stays 1100.
  EXPECT_EQ(glyph_metrics(fs, U'B', FontStyle::Regular, 12), (GlyphMetrics{12, 10, 11.0f, 0, 0}));
  // 'o' spans 50..350 x -150..150: from 50 - 30 at its bottom to 350 + 30 at its top.
  EXPECT_EQ(glyph_metrics(fs, U'o', FontStyle::Regular, 120),
            (GlyphMetrics{36, 30, 40.0f, 2, -15}));
  const FontSystem upright = make_testing_system(all_faces(TINY));
  // The same glyph without the slant: 50..350 units at 10 units per pixel is 5..35, so 30 columns
  // instead of 36. Height, ymin and advance are equal in both.
  EXPECT_EQ(glyph_metrics(upright, U'o', FontStyle::Regular, 120),
            (GlyphMetrics{30, 30, 40.0f, 5, -15}));
}

// Cuts a window out of a full bitmap, row by row from the top, as the reference for
// rasterize_window. The window must already lie within the bitmap, because its positions are used
// as indices unchanged.
std::vector<std::uint8_t> crop(const RasterizedGlyph& g, const PixelWindow& w) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t r = w.top; r < w.top + w.height; ++r) {
    for (std::uint32_t c = w.left; c < w.left + w.width; ++c) {
      out.push_back(g.coverage[std::size_t{r} * g.width + c]);
    }
  }
  return out;
}

TEST(RasterizeWindow, EqualsTheFullBitmapClipped) {
  const FontSystem fs = FontSystem::modern();
  const FontSystem tiny = make_testing_system(all_faces(TINY));
  struct Glyph {
    const FontSystem* fs;
    char32_t ch;
    FontStyle style;
    float size;
  };
  // The fractional sizes put outline edges inside pixels, so partial coverage is compared as well
  // as solid pixels.
  const Glyph glyphs[] = {
      {&fs, U'A', FontStyle::Regular, 12},       {&fs, U'A', FontStyle::Italic, 37.3f},
      {&fs, 0x4E00, FontStyle::Bold, 41.7f},     {&fs, U'g', FontStyle::BoldItalic, 99.9f},
      {&fs, 0x10330, FontStyle::Regular, 23.0f}, {&tiny, U'o', FontStyle::Regular, 13.1f},
      {&tiny, U'-', FontStyle::Regular, 50.5f},
  };
  for (const Glyph& g : glyphs) {
    const RasterizedGlyph full = rasterize(*g.fs, g.ch, g.style, g.size);
    const GlyphMetrics metrics{full.width, full.height, full.advance_width, full.xmin, full.ymin};
    const std::uint32_t w = full.width, h = full.height;
    // An empty bitmap would make the comparison pointless, and h - 1 below would wrap around for h
    // = 0.
    ASSERT_GT(w * h, 0u);
    // In order: the whole bitmap, an inner part, one that runs past the far corner, a single pixel
    // in the last row, one that starts just past the right edge, an empty one, and two with
    // extreme values, the last of which lies wholly outside.
    const PixelWindow windows[] = {
        {0, 0, w, h},
        {1, 1, w / 2, h / 3},
        {w / 2, h / 2, w, h},
        {0, h - 1, 1, 1},
        {w, 0, 5, 5},
        {0, 0, 0, 0},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const PixelWindow& requested : windows) {
      const RasterizedWindow part = rasterize_window(*g.fs, g.ch, g.style, g.size, requested);
      // The metrics describe the whole glyph, whatever window is asked for.
      EXPECT_EQ(part.metrics, metrics);
      // A window that starts past the bitmap is reported at its edge with no size: the last
      // request becomes {w, h, 0, 0}.
      const std::uint32_t left = std::min(requested.left, w), top = std::min(requested.top, h);
      // The far edge is summed in 64 bits, because 0xFFFFFFFF + 0xFFFFFFFF does not fit in 32.
      // Clamping both edges to the same limit keeps the far one from falling before the near one,
      // so the subtraction cannot go below zero.
      const PixelWindow clipped{
          left, top,
          static_cast<std::uint32_t>(
              std::min<std::uint64_t>(std::uint64_t{requested.left} + requested.width, w) - left),
          static_cast<std::uint32_t>(
              std::min<std::uint64_t>(std::uint64_t{requested.top} + requested.height, h) - top)};
      EXPECT_EQ(part.window, clipped);
      EXPECT_EQ(part.coverage, crop(full, clipped))
          << "U+" << std::hex << static_cast<std::uint32_t>(g.ch) << " size " << g.size
          << " window " << std::dec << requested.left << "," << requested.top;
    }
  }
}

TEST(RasterizeWindow, HugeSizesDrawOnlyTheWindow) {
  const FontSystem fs = make_testing_system(all_faces(TINY));
  // 'B' covers units 0..1000: at size 150000 a 125000-pixel square, far too big to allocate.
  const float size = 150000.0f;
  // Metrics need no bitmap, so they work at this size: 1000 units * 150000 / 1200 = 125000 pixels,
  // and the advance of 1100 units gives 137500.
  const GlyphMetrics m = glyph_metrics(fs, U'B', FontStyle::Regular, size);
  EXPECT_EQ(m, (GlyphMetrics{125000, 125000, 137500.0f, 0, 0}));
  EXPECT_EQ(message_of([&] { rasterize(fs, U'B', FontStyle::Regular, size); }),
            "Glyph bitmap too large to allocate: 125000x125000 pixels");

  // The window lies wholly inside the square, so all 8 * 4 = 32 pixels are solid.
  const RasterizedWindow inside =
      rasterize_window(fs, U'B', FontStyle::Regular, size, {60000, 70000, 8, 4});
  EXPECT_EQ(inside.coverage, std::vector<std::uint8_t>(32, 255));
  // Only two columns and two rows remain from 124998 to 125000, so the 10 x 10 request shrinks to
  // 2 x 2.
  const RasterizedWindow corner =
      rasterize_window(fs, U'B', FontStyle::Regular, size, {124998, 124998, 10, 10});
  EXPECT_EQ(corner.window, (PixelWindow{124998, 124998, 2, 2}));
  EXPECT_EQ(corner.coverage, std::vector<std::uint8_t>(4, 255));
}

TEST(RasterizeWindow, SizesBeyondTheRasterizerGiveEmptyBitmaps) {
  const FontSystem fs = make_testing_system(all_faces(TINY));
  for (float size : {1.0e6f, 3.0e38f}) {
    const GlyphMetrics m = glyph_metrics(fs, U'B', FontStyle::Regular, size);
    // The advance is still scaled although the box is empty. The size has to be divided first:
    // 3.0e38 / 1200 * 1100 is 2.75e38 and fits in a float, while 1100 * 3.0e38 would overflow to
    // infinity.
    EXPECT_EQ(m, (GlyphMetrics{0, 0, 1100.0f * (size / 1200.0f), 0, 0})) << size;
    // At these sizes the result is an empty bitmap and not the exception thrown at 150000.
    EXPECT_TRUE(rasterize(fs, U'B', FontStyle::Regular, size).coverage.empty());
    EXPECT_TRUE(
        rasterize_window(fs, U'B', FontStyle::Regular, size, {0, 0, 10, 10}).coverage.empty());
  }
}

// --- Loading -------------------------------------------------------------------------------

bool nothing_loaded(const FontSystem& fs) {
  for (FontStyle s :
       {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldItalic}) {
    if (is_loaded(fs, s)) return false;
  }
  return true;
}

TEST(Loading, NewSystemsAndSpacesLoadNothing) {
  for (const FontSystem& fs : {FontSystem::legacy(), FontSystem::modern()}) {
    // Holds only in a process where nothing has used a built-in style face yet, since a new system
    // finds the faces that earlier ones loaded.
    EXPECT_TRUE(nothing_loaded(fs));
    for (FontStyle s :
         {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldItalic}) {
      EXPECT_EQ(fs.measure_char(U' ', s, 16), 6.4f);
      // Three spaces count, 3 * 6.4 = 19.2; the tab and the bold code add nothing and need no face
      // to be skipped.
      EXPECT_EQ(fs.measure_text_styled("  \t§l ", s, 16), 19.2f);
    }
    EXPECT_EQ(fs.measure_char_family(U' ', FontFamily::Enchanting, 16), 6.4f);
    EXPECT_EQ(fs.measure_text_family(" \n ", FontFamily::Minecraft, 16), 12.8f);
    // Asked again after the measuring, because a face loaded by one of the calls above would show
    // only now.
    EXPECT_TRUE(nothing_loaded(fs));
  }
}

// Systems of one edition share the process-wide faces, so each check here uses a system over
// test data of its own.
TEST(Loading, EachOperationLoadsOnlyTheFaceItNeeds) {
  const FontSystem a = make_testing_system(all_faces(TINY));
  // Called for its side effect: the ratio comes from the face, so asking for it loads that slot.
  a.ascent_ratio(FontStyle::Regular);
  EXPECT_TRUE(is_loaded(a, FontStyle::Regular));
  EXPECT_FALSE(is_loaded(a, FontStyle::Bold));

  const FontSystem b = make_testing_system(all_faces(TINY));
  b.ascent_ratio(FontStyle::Bold);
  EXPECT_TRUE(is_loaded(b, FontStyle::Bold));
  EXPECT_FALSE(is_loaded(b, FontStyle::Regular));

  const FontSystem c = make_testing_system(all_faces(TINY));
  // The second call must find the face that the first one loaded; the load count of 1 checked
  // below confirms it.
  EXPECT_EQ(c.measure_text_styled("Bold", FontStyle::Bold, 12),
            c.measure_text_styled("Bold", FontStyle::Bold, 12));
  EXPECT_TRUE(is_loaded(c, FontStyle::Bold));
  EXPECT_FALSE(is_loaded(c, FontStyle::Regular));
  EXPECT_FALSE(is_loaded(c, FontStyle::Italic));
  EXPECT_FALSE(is_loaded(c, FontStyle::BoldItalic));
  // 'x' is not mapped in the tiny face, but the face has to be loaded to find that out.
  rasterize(c, U'x', FontStyle::Italic, 12);
  EXPECT_TRUE(is_loaded(c, FontStyle::Italic));
  EXPECT_FALSE(is_loaded(c, FontStyle::Regular));
  EXPECT_EQ(load_count(c, FontStyle::Bold), 1u);

  EXPECT_EQ(FontSystem::legacy().ascent_ratio(FontStyle::Regular), 0.75f);
  EXPECT_EQ(FontSystem::modern().ascent_ratio(FontStyle::Bold), 0.75f);
}

TEST(Loading, FamiliesPickTheirFaces) {
  const FontSystem legacy = FontSystem::legacy();
  const FontSystem modern = FontSystem::modern();
  // Compares addresses: the Minecraft family is the edition's regular face itself, not a second
  // copy of it.
  EXPECT_EQ(&legacy.font_for_family(FontFamily::Minecraft), &legacy.face(FontStyle::Regular));
  EXPECT_EQ(&modern.font_for_family(FontFamily::Minecraft), &modern.face(FontStyle::Regular));
  EXPECT_NE(&legacy.face(FontStyle::Regular), &modern.face(FontStyle::Regular));
  EXPECT_FALSE(is_loaded(legacy, FontStyle::Bold));  // Minecraft never uses the other styles

  const Face& illager = legacy.font_for_family(FontFamily::Illager);
  // Illager is one face for both editions, unlike the regular style compared above.
  EXPECT_EQ(&modern.font_for_family(FontFamily::Illager), &illager);
  // The raw values 3 and 255 resolve to the Illager face as well.
  EXPECT_EQ(&legacy.font_for_family(static_cast<FontFamily>(3)), &illager);
  EXPECT_EQ(&legacy.font_for_family(static_cast<FontFamily>(255)), &illager);
  EXPECT_NE(&legacy.font_for_family(FontFamily::Enchanting), &illager);
  EXPECT_NE(illager.glyph_index(U'7'), 0);  // Illager maps digits, Enchanting does not
  EXPECT_EQ(legacy.font_for_family(FontFamily::Enchanting).glyph_index(U'7'), 0);
}

// A built-in system is a handle onto its edition's process-wide faces: a new one finds them
// loaded, and they outlive every system.
TEST(Loading, SystemsOfOneEditionShareTheirFaces) {
  // Held by pointer so that it can be destroyed in mid-test while the face it returned stays in
  // use.
  auto first = std::make_unique<FontSystem>(FontEdition::Modern);
  const Face* a = &first->face(FontStyle::Regular);
  const FontSystem second(FontEdition::Modern);
  // This system has not used the face itself; it sees the slot that the first one filled.
  EXPECT_TRUE(is_loaded(second, FontStyle::Regular));
  EXPECT_EQ(a, &second.face(FontStyle::Regular));
  EXPECT_EQ(load_count(second, FontStyle::Regular), 1u);
  EXPECT_NE(a, &FontSystem::legacy().face(FontStyle::Regular));
  first.reset();
  // Both the surviving system and the bare pointer must still work after the first system is gone.
  EXPECT_EQ(second.measure_text("AA", 16), 16.0f);
  EXPECT_EQ(a->advance_width(U'A', 16), 8.0f);

  // Test systems own theirs.
  const FontSystem t1 = make_testing_system(all_faces(TINY));
  const FontSystem t2 = make_testing_system(all_faces(TINY));
  // Equal bytes do not make faces shared: each test system loads its own, with its own address and
  // id.
  EXPECT_NE(&t1.face(FontStyle::Regular), &t2.face(FontStyle::Regular));
  EXPECT_NE(t1.face(FontStyle::Regular).id(), t2.face(FontStyle::Regular).id());
}

TEST(Loading, EnchantingIsLoadedOncePerProcess) {
  // Declared outside the block so that the face can be used after both systems in it are
  // destroyed.
  const Face* shared = nullptr;
  {
    const FontSystem legacy = FontSystem::legacy();
    const FontSystem modern = FontSystem::modern();
    EXPECT_EQ(legacy.measure_char_family(U'a', FontFamily::Enchanting, 16), 8.0f);
    EXPECT_EQ(modern.measure_char_family(U'a', FontFamily::Enchanting, 16), 8.0f);
    shared = &legacy.font_for_family(FontFamily::Enchanting);
    EXPECT_EQ(&modern.font_for_family(FontFamily::Enchanting), shared);
    // Measuring in the Enchanting family must not load the edition's regular face as a side
    // effect.
    EXPECT_FALSE(is_loaded(legacy, FontStyle::Regular));
  }
  const FontSystem later = FontSystem::modern();
  EXPECT_TRUE(is_loaded(later, FontFamily::Enchanting));
  // Two systems of different editions have used the face by now, yet it was loaded a single time.
  EXPECT_EQ(load_count(later, FontFamily::Enchanting), 1u);
  EXPECT_EQ(&later.font_for_family(FontFamily::Enchanting), shared);
  EXPECT_EQ(shared->advance_width(U'a', 16), 8.0f);  // still alive after both systems died
}

TEST(Loading, BadDataFailsWithTheParserReasonAndIsRetried) {
  // Starts as garbage; becomes a valid face in place, as data that changes between calls.
  std::vector<unsigned char> bytes(sizeof TINY_FACE, 0x5A);
  // Points into the vector, so the vector must keep its storage for as long as the system uses it.
  // It has the size of the real face from the start, which lets the bytes be replaced without
  // touching this view.
  const FaceData data{bytes.data(), bytes.size()};
  const FontSystem fs = make_testing_system(all_faces(data));

  // The message names the kind of slot that failed: plain for a style, "enchanting" or "illager"
  // for a family.
  EXPECT_EQ(message_of([&] { fs.measure_char(U'F', FontStyle::Italic, 12); }),
            "Failed to load font: \"unknown file format\"");
  EXPECT_EQ(message_of([&] { fs.measure_char_family(U'F', FontFamily::Enchanting, 12); }),
            "Failed to load enchanting font: \"unknown file format\"");
  EXPECT_EQ(message_of([&] { fs.font_for_family(FontFamily::Illager); }),
            "Failed to load illager font: \"unknown file format\"");
  EXPECT_EQ(message_of([&] { fs.ascent_ratio(FontStyle::Italic); }),
            "Failed to load font: \"unknown file format\"");  // tried again, failed again
  EXPECT_FALSE(is_loaded(fs, FontStyle::Italic));
  // Only successful loads are counted, so two failed attempts leave 0.
  EXPECT_EQ(load_count(fs, FontStyle::Italic), 0u);

  // The system is not told about the change. The next use succeeds because a failure is not
  // remembered.
  std::memcpy(bytes.data(), TINY_FACE, sizeof TINY_FACE);
  // 'F' advances 400 units, which is 4 pixels at size 12.
  EXPECT_EQ(fs.measure_char(U'F', FontStyle::Italic, 12), 4.0f);
  EXPECT_EQ(fs.measure_char_family(U'F', FontFamily::Enchanting, 12), 4.0f);
  EXPECT_TRUE(is_loaded(fs, FontStyle::Italic));
  EXPECT_EQ(load_count(fs, FontStyle::Italic), 1u);

  const FontSystem empty = make_testing_system(all_faces({nullptr, 0}));
  EXPECT_EQ(message_of([&] { rasterize(empty, U'A', FontStyle::Regular, 12); }),
            "Failed to load font: \"empty font data\"");
  // The text is for people; the error inside it is for code.
  const auto code_of = [](const FontSystem& system) {
    try {
      system.face(FontStyle::Bold);
    } catch (const InternalError& e) {
      return e.error();
    }
    return Error{};
  };
  EXPECT_EQ(code_of(empty), Error{ErrorCode::EmptyFontData});
  // A fresh buffer is needed, since the first one holds a valid face by now.
  std::vector<unsigned char> garbage(sizeof TINY_FACE, 0x5A);
  const Error unreadable =
      code_of(make_testing_system(all_faces({garbage.data(), garbage.size()})));
  EXPECT_EQ(unreadable.code, ErrorCode::FreeTypeFailed);
  // FreeType uses 0 for success, so a real failure has to carry another value.
  EXPECT_NE(unreadable.library_error, 0);
  // A space never needs the face, so even a system that cannot load one measures it.
  EXPECT_EQ(empty.measure_text(" ", 10), 4.0f);
}

TEST(Loading, ConcurrentFirstUsesLoadEachSlotOnce) {
  const FontSystem fs = make_testing_system(all_faces(TINY));
  constexpr int THREADS = 16;
  // Holds the threads back until all 16 have arrived, so that their first uses of a face overlap.
  std::latch start(THREADS);
  // Sized before the threads start. Each thread writes only its own element, so the vectors need
  // no lock.
  std::vector<const Face*> seen(THREADS);
  std::vector<float> widths(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Two styles at once, so threads compete for one slot while others fill a different one.
      const FontStyle style = t % 2 == 0 ? FontStyle::Bold : FontStyle::Regular;
      seen[static_cast<std::size_t>(t)] = &fs.face(style);
      // "FoB-" is 4 + 4 + 11 + 3 = 22 pixels at size 12, and the 'o' from the Illager slot adds 4,
      // hence 26 in both styles.
      widths[static_cast<std::size_t>(t)] = fs.measure_text_styled("FoB-", style, 12) +
                                            fs.measure_char_family(U'o', FontFamily::Illager, 12);
      rasterize(fs, U'o', style, 12);
    });
  }
  // The results may be read only after all threads have finished.
  for (std::thread& t : threads) t.join();
  // One address per style: a thread that lost the race must get the winner's face.
  EXPECT_EQ(std::set<const Face*>(seen.begin(), seen.end()).size(), 2u);
  EXPECT_EQ(std::set<float>(widths.begin(), widths.end()), std::set<float>{26.0f});
  EXPECT_EQ(load_count(fs, FontStyle::Bold), 1u);
  EXPECT_EQ(load_count(fs, FontStyle::Regular), 1u);
  EXPECT_EQ(load_count(fs, FontFamily::Illager), 1u);
  // A load must not spill over into a slot that no thread asked for.
  EXPECT_FALSE(is_loaded(fs, FontStyle::Italic));
}

TEST(Loading, ConcurrentPageFillsAgree) {
  const FontSystem fs = FontSystem::legacy();
  const Face& face = fs.face(FontStyle::Regular);  // the race is on the lookup pages
  // The range runs from U+4000 to U+6FFF and so includes U+4E00, which is checked at the end.
  constexpr char32_t FIRST = 0x4000, COUNT = 0x3000;
  constexpr int THREADS = 8;
  std::latch start(THREADS);
  std::vector<std::vector<Face::GlyphEntry>> seen(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Face::GlyphEntry>& mine = seen[static_cast<std::size_t>(t)];
      // Done before the latch, so that allocating does not pull the starting times apart.
      mine.resize(COUNT);
      start.arrive_and_wait();
      // Every thread walks the same fresh pages, each from a different starting point.
      for (char32_t i = 0; i < COUNT; ++i) {
        // Thread t starts 0x580 characters further on than the one before; the last starts at 7 *
        // 0x580 = 0x2680. The remainder wraps around the end, so each thread still visits all
        // 0x3000 characters.
        const char32_t k = (i + static_cast<char32_t>(t) * 0x580) % COUNT;
        mine[k] = face.lookup(FIRST + k);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (char32_t k = 0; k < COUNT; ++k) {
    // Looked up again after the threads have ended, as the reference for what each of them saw.
    const Face::GlyphEntry expected = face.lookup(FIRST + k);
    for (const auto& mine : seen) {
      // Stops at the first mismatch, since one wrong page could otherwise report a failure for
      // each of its characters.
      ASSERT_EQ(mine[k].glyph, expected.glyph);
      ASSERT_EQ(mine[k].advance, expected.advance);
    }
  }
  // The threads would also agree if each lookup gave glyph 0, so one character known to be mapped
  // is checked.
  EXPECT_NE(face.glyph_index(0x4E00), 0);
}

}  // namespace
}  // namespace lorekin
