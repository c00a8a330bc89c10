// Font system speed: loading a face, measuring text, rasterizing glyphs, each beside the
// plain FreeType way of doing the same on the same face.
//
// Not part of the normal build. After building lorekin_core in build/<dir>:
//   c++ -std=c++20 -O2 -Isrc -I/usr/include/freetype2 bench/system_bench.cpp \
//     build/<dir>/liblorekin_core.a build/<dir>/fonts/liblorekin_faces.a -lfreetype \
//     -o build/<dir>/system_bench && build/<dir>/system_bench

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "system/faces.hpp"
#include "system/system.hpp"
#include "text/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;
volatile float sink_f = 0.0f;
volatile std::size_t sink_n = 0;

// Median time per call in nanoseconds over `rounds` rounds of `reps` calls.
template <typename F>
double median_ns(int rounds, int reps, F&& f) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    t.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / reps);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The plain FreeType way: a library, a face, a pixel size, glyph by glyph.
struct PlainFreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit PlainFreeType(const lorekin::FaceData& data) {
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, data.data, static_cast<FT_Long>(data.size), data.index, &face);
  }
  ~PlainFreeType() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

std::string text_of(const char* unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

}  // namespace

int main() {
  using lorekin::FontStyle;
  using lorekin::FontSystem;

  std::printf("%-52s %12s\n", "operation", "time");

  const double load_first = median_ns(15, 20, [] {
    const FontSystem fs = FontSystem::legacy();
    sink_f = fs.measure_char(U'A', FontStyle::Regular, 16);
  });
  std::printf("%-52s %9.1f us\n", "new system + load face + measure 'A'", load_first / 1000);
  const double plain_load = median_ns(15, 20, [] {
    PlainFreeType ft(lorekin::LEGACY_FACES[0]);
    FT_Set_Pixel_Sizes(ft.face, 0, 16);
    FT_Load_Char(ft.face, 'A', FT_LOAD_NO_HINTING);
    sink_n = static_cast<std::size_t>(ft.face->glyph->advance.x);
  });
  std::printf("%-52s %9.1f us\n", "  plain FreeType: init + face + load 'A'", plain_load / 1000);
  const double load_cjk = median_ns(15, 20, [] {
    const FontSystem fs = FontSystem::modern();
    sink_f = fs.measure_char(0x4E00, FontStyle::Bold, 16);
  });
  std::printf("%-52s %9.1f us\n", "new system + load bold face + measure U+4E00", load_cjk / 1000);

  const FontSystem fs = FontSystem::modern();
  struct Text {
    const char* name;
    std::string text;
  };
  const Text texts[] = {
      {"1 KiB ASCII with codes", text_of("§aHello, §lworld§r! The quick brown fox. ", 1024)},
      {"1 KiB CJK", text_of("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B", 1024)},
  };
  for (const Text& t : texts) {
    sink_f = fs.measure_text(t.text, 16);  // warm-up fills the lookup pages
    const double ns = median_ns(31, 200, [&] { sink_f = fs.measure_text(t.text, 16); });
    std::printf("%-52s %9.2f us  (%.2f ns/byte)\n",
                (std::string("measure_text, ") + t.name).c_str(), ns / 1000,
                ns / static_cast<double>(t.text.size()));
    PlainFreeType ft(lorekin::MODERN_FACES[0]);
    const double plain = median_ns(11, 20, [&] {
      float sum = 0.0f;
      for (char32_t ch : lorekin::utf8::CodePoints(t.text)) {
        FT_Fixed advance = 0;
        FT_Get_Advance(ft.face, FT_Get_Char_Index(ft.face, ch), FT_LOAD_NO_SCALE, &advance);
        sum += static_cast<float>(advance) * (16.0f / 1200.0f);
      }
      sink_f = sum;
    });
    std::printf("%-52s %9.2f us  (x%.1f)\n", "  plain FreeType: char index + advance", plain / 1000,
                plain / ns);
  }

  struct Raster {
    char32_t ch;
    float size;
  };
  for (const Raster r :
       {Raster{U'A', 16}, Raster{0x4E00, 16}, Raster{0x4E00, 64}, Raster{U'g', 200}}) {
    const double ns = median_ns(21, 200, [&] {
      const lorekin::Face& face = fs.face(FontStyle::Regular);
      sink_n = face.rasterize(face.glyph_index(r.ch), r.size).coverage.size();
    });
    char name[64];
    std::snprintf(name, sizeof name, "rasterize U+%04X at %g", static_cast<unsigned>(r.ch),
                  static_cast<double>(r.size));
    std::printf("%-52s %9.2f us\n", name, ns / 1000);
    PlainFreeType ft(lorekin::MODERN_FACES[0]);
    FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(r.size));
    const double plain = median_ns(21, 200, [&] {
      FT_Load_Char(ft.face, r.ch, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      sink_n = ft.face->glyph->bitmap.rows;
    });
    std::printf("%-52s %9.2f us  (x%.2f)\n", "  plain FreeType: load + render", plain / 1000,
                plain / ns);
  }
  const double window = median_ns(11, 5, [&] {
    const lorekin::Face& face = fs.face(FontStyle::Regular);
    sink_n = face.rasterize_window(face.glyph_index(U'A'), 100000.0f, {20000, 30000, 256, 256})
                 .coverage.size();
  });
  std::printf("%-52s %9.1f us\n", "rasterize_window 256x256 of 'A' at size 100000", window / 1000);
  return 0;
}
