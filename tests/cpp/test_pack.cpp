// Resource-pack fonts in the core: what the definition reader refuses, and a folder pack
// written here measured and drawn through the layout and the renderer. The Python suite
// (test_pack_fonts.py) covers zips, every provider and the hostile packs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image/image.hpp"
#include "layout/layout.hpp"
#include "pack/pack.hpp"
#include "render/render.hpp"
#include "text/text.hpp"

namespace lorekin {
namespace {

namespace fs = std::filesystem;

std::string bitmap_with_file(const std::string& file) {
  return R"({"providers":[{"type":"bitmap","file":")" + file + R"(","ascent":7,"chars":["a"]}]})";
}

TEST(PackDefinition, ResourceLocationsStayInsideThePack) {
  for (const char* bad : {"../x.png", "a/../../x.png", "/abs.png", "c:/x.png", "C:x.png",
                          "a\\\\b.png", "a//b.png", "./a.png", "Upper.png", "ns:", ":x"}) {
    const std::string problem = check_font_definition("f.json", bitmap_with_file(bad));
    EXPECT_NE(problem.find("is not a resource location"), std::string::npos) << bad;
  }
  for (const char* good : {"font/a.png", "ns:font/a.png", "minecraft:a-b_c.d/e.png"}) {
    EXPECT_EQ(check_font_definition("f.json", bitmap_with_file(good)), "") << good;
  }
}

TEST(PackDefinition, RefusalsNameTheFileAndPlace) {
  EXPECT_EQ(check_font_definition("p: f.json", "{\"providers\": [1,]}"),
            "p: f.json: line 1, column 18: trailing comma");
  EXPECT_EQ(
      check_font_definition("f.json", R"({"providers":[{"type":"space","advances":{"a":1e9}}]})"),
      "f.json: provider 0: `advances` values must be numbers from -65536 to 65536");
  EXPECT_EQ(check_font_definition("f.json", R"({"providers":{}})"),
            "f.json: `providers` must be a list");
}

class FolderPack : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("lorekin-pack-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // One 8 x 8 cell, columns 0 to 2 white: a glyph 3 wide, advancing 4.
    std::vector<std::uint8_t> rgba(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 4; ++c) rgba[static_cast<std::size_t>((y * 8 + x) * 4 + c)] = 255;
      }
    }
    const PngResult png = encode_png(rgba, 8, 8, 6);
    ASSERT_TRUE(png.ok());
    write("assets/minecraft/textures/font/a.png",
          std::string(png.value().begin(), png.value().end()));
    write("assets/minecraft/font/default.json", bitmap_with_file("font/a.png"));
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, const std::string& bytes) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }

  fs::path root_;
};

TEST_F(FolderPack, MeasuresAndDrawsOnEveryHandle) {
  const std::vector<std::string> paths{root_.string()};
  const PackLoad loaded = load_pack_fonts(paths, {});
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  const FontSystem fonts(FontEdition::Modern, loaded.fonts);
  const Lorekin text = Lorekin::parse("aaa");
  EXPECT_EQ(game_width(fonts, text), 12.0f);
  EXPECT_EQ(game_width(FontSystem::modern(), Lorekin::parse("b")),
            game_width(fonts, Lorekin::parse("b")));
  const FontSystem handle = fonts.handle();
  EXPECT_EQ(handle.pack(), fonts.pack());

  // Threads drawing from one system see the same pixels.
  auto draw = [&](const FontSystem& with) {
    ImageResult image = render_image(with, text, LayoutOptions::game(2.0f), 30, 20);
    EXPECT_TRUE(image.ok());
    return std::vector<std::uint8_t>(image.value().bytes().begin(), image.value().bytes().end());
  };
  const std::vector<std::uint8_t> expected = draw(fonts);
  EXPECT_EQ(expected[3], 255);  // the top-left texel, two pixels square
  EXPECT_EQ(expected[(2 * 30 + 0) * 4 + 3], 255);
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back(
        [&, t] { same[static_cast<std::size_t>(t)] = draw(fonts.handle()) == expected; });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(same, std::vector<int>(4, 1));
}

TEST_F(FolderPack, EveryWayOfDrawingGivesTheSamePixels) {
  // A coloured texel (drawn texel by texel) beside the white ones (drawn from the memo when
  // wholly inside a whole image), at whole and fractional scales, cut by the image's edges
  // and by a buffer shorter than the image.
  std::vector<std::uint8_t> rgba(16 * 8 * 4, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 5; ++x) {
      std::uint8_t* t = &rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
      t[0] = t[1] = t[2] = t[3] = 255;
      std::uint8_t* u = &rgba[static_cast<std::size_t>((y * 16 + 8 + x) * 4)];
      u[0] = 40, u[1] = 200, u[2] = 90, u[3] = static_cast<std::uint8_t>(100 + 20 * x);
    }
  }
  const PngResult png = encode_png(rgba, 16, 8, 6);
  ASSERT_TRUE(png.ok());
  write("assets/minecraft/textures/font/a.png",
        std::string(png.value().begin(), png.value().end()));
  write(
      "assets/minecraft/font/default.json",
      R"({"providers":[{"type":"bitmap","file":"font/a.png","ascent":9,"height":9,"chars":["ab"]}]})");
  const std::vector<std::string> paths{root_.string()};
  const PackLoad loaded = load_pack_fonts(paths, {});
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  const FontSystem fonts(FontEdition::Modern, loaded.fonts);
  const Lorekin text = Lorekin::parse("ab\u00a7lab\u00a7cab");
  for (const float scale : {1.0f, 2.0f, 1.5f, 2.3f}) {
    const LayoutOptions options = LayoutOptions::game(scale);
    for (const float x : {0.0f, -3.0f, 0.4f, 30.0f}) {
      const std::uint32_t w = 48, h = 20;
      ImageResult whole = make_image(w, h);
      ASSERT_TRUE(whole.ok());
      SoftwareRenderer full(fonts, whole.value().bytes(), w, h);
      ASSERT_TRUE(TextRenderContext(fonts).render(full, text, options, x, 1.0f).ok());
      // The same drawing with the buffer cut short: its rows are the whole image's first rows.
      std::vector<std::uint8_t> part(std::size_t{w} * 4 * 7 + 12, 0);
      SoftwareRenderer cut(fonts, part, w, h);
      ASSERT_TRUE(TextRenderContext(fonts).render(cut, text, options, x, 1.0f).ok());
      const std::span<const std::uint8_t> bytes = whole.value().bytes();
      EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin()))
          << "scale " << scale << " x " << x;
      EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
    }
  }
}

// Hands each glyph on alone, so that a shadow and its glyph are never drawn together.
struct OneByOne final : TextRenderer {
  SoftwareRenderer& inner;
  explicit OneByOne(SoftwareRenderer& r) : inner(r) {}
  Status render_glyph(const GlyphDraw& glyph) override { return inner.render_glyph(glyph); }
};

// A pack's glyph with its shadow is the pack's, drawn as one draw after the other, even where
// this thread drew the same character from the built-in face just before (the face's bitmap
// then being remembered for pairs).
TEST_F(FolderPack, AGlyphAndItsShadowAreThePacksAfterTheFacesOwn) {
  const std::vector<std::string> paths{root_.string()};
  const PackLoad loaded = load_pack_fonts(paths, {});
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  const FontSystem packed(FontEdition::Modern, loaded.fonts);
  const FontSystem plain = FontSystem::modern();
  const Lorekin text = Lorekin::parse("aaa");
  LayoutOptions options = LayoutOptions::for_size(16.0f);
  options.shadow = true;
  const auto draw = [&](const FontSystem& fonts, bool pairs) {
    std::vector<std::uint8_t> pixels(std::size_t{40} * 24 * 4, 0);
    SoftwareRenderer software(fonts, pixels, 40, 24);
    OneByOne alone(software);
    TextRenderer& renderer = pairs ? static_cast<TextRenderer&>(software) : alone;
    EXPECT_TRUE(TextRenderContext(fonts).render(renderer, text, options, 1.0f, 1.0f).ok());
    return pixels;
  };
  const std::vector<std::uint8_t> face = draw(plain, true);
  EXPECT_EQ(draw(plain, true), face);
  const std::vector<std::uint8_t> want = draw(packed, false);
  EXPECT_NE(want, face);
  EXPECT_EQ(draw(packed, true), want);
}

TEST_F(FolderPack, ALoadThatFailsLeavesNothing) {
  write("assets/ns/font/bad.json", R"({"providers":[{"type":"reference","id":"ns:bad"}]})");
  const std::vector<std::string> paths{root_.string()};
  const PackLoad loaded = load_pack_fonts(paths, {});
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error.find("bad.json: provider 0: reference cycle: ns:bad -> ns:bad"),
            std::string::npos)
      << loaded.error;
  EXPECT_EQ(load_pack_fonts({}, {}).error, "no resource packs given");
}

}  // namespace
}  // namespace lorekin
