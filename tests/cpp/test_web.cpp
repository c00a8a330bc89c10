/*
 * Checks the web output of the library from outside: fonts built for the browser, name and colour
 * parsing, and option checks for pages and stylesheets. The font tests go through one helper,
 * which builds a font and opens the resulting bytes again, so glyphs and metrics are judged from
 * the finished font. The remaining tests call the parsers and page functions directly and compare
 * error codes.
 */
#include <gtest/gtest.h>

#include "system/faces.hpp"
#include "system/system.hpp"
#include "web/web.hpp"

namespace lorekin {
namespace {

// A web font read back by FreeType, as the renderer reads faces.
struct LoadedFont {
  // Declared before the face so that it is destroyed after it: the face is loaded from a pointer
  // into this buffer.
  std::string bytes;
  std::unique_ptr<Face> face;
};
// Uses EXPECT because gtest's ASSERT macros only work in functions returning void.
LoadedFont load(FontEdition edition, WebFace which, std::string_view chars) {
  LoadedFont out;
  Result<std::string> font = web_font(edition, which, chars);
  EXPECT_TRUE(font.ok());
  out.bytes = std::move(font).value();
  const FaceData data{reinterpret_cast<const unsigned char*>(out.bytes.data()), out.bytes.size(), 0,
                      false};
  Result<std::unique_ptr<Face>> face = Face::load(data);
  EXPECT_TRUE(face.ok());
  out.face = std::move(face).value();
  return out;
}

// Each glyph's ink starts at its pen and advances as game metrics count it: the upright
// regular face's ink advance, one design pixel (100 units) more in bold, a space 4 or 5.
TEST(WebFont, GameAdvancesWithTheInkAtThePen) {
  const FontSystem fonts(FontEdition::Modern);
  // Leaves out "B" on purpose, so the lookup of it below must give glyph 0.
  const std::string_view chars = "A i\u4e00\u0416";
  for (const WebFace which : {WebFace::Regular, WebFace::Bold, WebFace::Italic}) {
    SCOPED_TRACE(std::string(web_face_name(which)));
    const LoadedFont font = load(FontEdition::Modern, which, chars);
    const int extra = which == WebFace::Bold ? 100 : 0;
    for (const char32_t ch : {U'A', U'i', U'\u4e00', U'\u0416'}) {
      const Face::GlyphEntry e = font.face->lookup(ch);
      ASSERT_NE(e.glyph, 0) << static_cast<unsigned>(ch);
      // The upright regular face is the reference for italic too, so slanting must not change an
      // advance.
      EXPECT_EQ(e.advance, Face::ink_advance(fonts.face(FontStyle::Regular).lookup(ch)) + extra);
      // Slanting moves the ink sideways, so the italic bearing is not held to 0.
      if (which != WebFace::Italic) {
        EXPECT_EQ(e.left_bearing, 0);
      }
    }
    EXPECT_EQ(font.face->lookup(U' ').advance, which == WebFace::Bold ? 500 : 400);
    EXPECT_EQ(font.face->lookup(U'B').glyph, 0);  // not asked for
  }
  // The italic face leans: its "A" reaches further right than the upright one's.
  const LoadedFont upright = load(FontEdition::Modern, WebFace::Regular, "A");
  const LoadedFont italic = load(FontEdition::Modern, WebFace::Italic, "A");
  EXPECT_GT(italic.face->pixel_bounds(12).right, upright.face->pixel_bounds(12).right);
  ASSERT_TRUE(italic.face->line_metrics());
}

TEST(WebFont, RuneFacesAndWholeFaces) {
  const LoadedFont runes = load(FontEdition::Modern, WebFace::Enchanting, "abc");
  EXPECT_NE(runes.face->lookup(U'a').glyph, 0);
  EXPECT_EQ(runes.face->lookup(U'\u4e00').glyph, 0);
  // With nullopt in place of a character list the font is not cut down, hence the size of over a
  // million bytes.
  const Result<std::string> whole = web_font(FontEdition::Legacy, WebFace::Regular, std::nullopt);
  ASSERT_TRUE(whole.ok());
  EXPECT_GT(whole.value().size(), 1'000'000u);
}

TEST(WebNames, FacesEditionsAndColours) {
  for (std::size_t i = 0; i < WEB_FACE_COUNT; ++i) {
    const auto face = static_cast<WebFace>(i);
    EXPECT_EQ(web_face_from_name(web_face_name(face)).value(), face);
  }
  // Names match by exact case.
  EXPECT_EQ(web_face_from_name("Bold").error().code, ErrorCode::BadWebFontStyle);
  EXPECT_EQ(edition_from_name("modern").value(), FontEdition::Modern);
  EXPECT_EQ(edition_from_name("").error().code, ErrorCode::BadEdition);
  EXPECT_EQ(page_color("#1E1e1f").value(), (Rgb{0x1e, 0x1e, 0x1f}));
  // In turn: no hash, five digits, a non-hex digit, and a trailing character after a valid colour.
  for (const std::string_view bad : {"1e1e1e", "#1e1e1", "#1e1e1g", "#1e1e1e;"}) {
    EXPECT_FALSE(page_color(bad).ok()) << bad;
  }
}

TEST(Page, RefusesBadOptionsBeforeWriting) {
  const Lorekin text = Lorekin::parse("\u00a7kx");
  const Lorekin* const texts[] = {&text};
  PageOptions options;
  // Default options must pass first, so each later error comes from the one field changed.
  EXPECT_TRUE(html_document(texts, options).ok());
  for (const std::string_view nonce : {"", "a b", "a\"", "<"}) {
    options.nonce = nonce;
    EXPECT_EQ(html_document(texts, options).error().code, ErrorCode::BadNonce) << nonce;
  }
  // A leftover bad nonce could be reported instead of the scale; the scale is likewise restored
  // before the line height is tried.
  options.nonce.reset();
  options.web.scale = 0;
  EXPECT_EQ(html_document(texts, options).error().code, ErrorCode::BadScale);
  options.web.scale = 2;
  options.web.line_height = MAX_LINE_HEIGHT + 1;
  EXPECT_EQ(html_document(texts, options).error().code, ErrorCode::BadLineHeight);
  EXPECT_EQ(stylesheet({}, "a\\b").error().code, ErrorCode::BadFontUrl);
}

}  // namespace
}  // namespace lorekin
