// The embedded collection against the standalone faces the generator writes for other readers
// (build_faces.py --out): every character's glyph, advance, bounds and coverage at sizes 12
// and 24, where the 100-unit grid and Unifont's 50-unit grid fall on whole or half pixels.
// The collection stores each upright outline once for both editions and draws the italic
// styles as their upright faces sheared at load, so any slip in glyph order, character maps,
// advances or the shear shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/faces.hpp"
#include "system/system.hpp"

namespace lorekin {
namespace {

struct FaceCase {
  const char* file;  // in LOREKIN_FACES_DIR
  const FaceData* embedded;
};

const FaceCase CASES[] = {
    {"legacy-regular", &LEGACY_FACES[0]},  {"legacy-bold", &LEGACY_FACES[1]},
    {"legacy-italic", &LEGACY_FACES[2]},   {"legacy-bolditalic", &LEGACY_FACES[3]},
    {"modern-regular", &MODERN_FACES[0]},  {"modern-bold", &MODERN_FACES[1]},
    {"modern-italic", &MODERN_FACES[2]},   {"modern-bolditalic", &MODERN_FACES[3]},
    {"enchanting", &ENCHANTING_FACE_DATA}, {"illager", &ILLAGER_FACE_DATA},
};

std::vector<unsigned char> read_face(const std::string& name) {
  std::ifstream in(std::string(LOREKIN_FACES_DIR) + "/" + name + ".ttf", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EmbeddedFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(EmbeddedFace, DrawsEveryGlyphAsTheStandaloneFace) {
  const std::vector<unsigned char> bytes = read_face(GetParam().file);
  ASSERT_FALSE(bytes.empty()) << "no " << GetParam().file << ".ttf in " << LOREKIN_FACES_DIR;
  const Result<std::unique_ptr<Face>> standalone = Face::load({bytes.data(), bytes.size()});
  const Result<std::unique_ptr<Face>> embedded = Face::load(*GetParam().embedded);
  ASSERT_TRUE(standalone.ok()) << message(standalone.error().code);
  ASSERT_TRUE(embedded.ok()) << message(embedded.error().code);
  const Face& want = *standalone.value();
  const Face& got = *embedded.value();
  ASSERT_EQ(got.units_per_em(), want.units_per_em());
  ASSERT_TRUE(got.line_metrics().has_value() && want.line_metrics().has_value());
  EXPECT_EQ(got.line_metrics()->ascent, want.line_metrics()->ascent);
  EXPECT_EQ(got.line_metrics()->descent, want.line_metrics()->descent);
  EXPECT_EQ(got.line_metrics()->line_gap, want.line_metrics()->line_gap);

  std::uint32_t glyphs = 0, mismatches = 0;
  for (char32_t ch = 0; ch < 0x110000; ++ch) {
    const Face::GlyphEntry a = want.lookup(ch), b = got.lookup(ch);
    // Glyph 0 is drawn once, for U+0000, which no face maps.
    if (a.glyph == 0 && ch != 0) {
      if (b.glyph != 0 && ++mismatches <= 5)
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(ch) << " mapped";
      continue;
    }
    ++glyphs;
    if (a.advance != b.advance || (b.glyph == 0) != (a.glyph == 0)) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(ch) << ": glyph or advance";
      continue;
    }
    for (const float size : {12.0f, 24.0f}) {
      const RasterizedGlyph p = want.rasterize(a.glyph, size);
      const RasterizedGlyph q = got.rasterize(b.glyph, size);
      if (p != q && ++mismatches <= 5) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(ch) << std::dec
                      << " at size " << size << ": " << q.width << "x" << q.height << " at "
                      << q.xmin << "," << q.ymin << ", want " << p.width << "x" << p.height
                      << " at " << p.xmin << "," << p.ymin;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << glyphs << " glyphs";
  EXPECT_GT(glyphs, 50u);
}

INSTANTIATE_TEST_SUITE_P(AllFaces, EmbeddedFace, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaceCase>& param) {
                           std::string name = param.param.file;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace lorekin
