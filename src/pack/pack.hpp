#pragma once
// Resource-pack fonts: the font definitions of a stack of resource packs (folders or zips),
// read once into glyphs that layout measures and the renderer draws, as the game reads them.
//
// A pack is outside input: every file it names stays inside it, every read is bounded, and a
// pack that cannot be read gives an error naming the file (and, for JSON, the place) instead of
// a partly read set of fonts. Once loaded, a PackFonts is immutable and holds every glyph's
// texels, so drawing with it takes no lock and touches no file.
//
// Units: design pixels, the game's pixels at GUI scale 1 (size / 12 image pixels each).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lorekin {

// The options a provider's `filter` is matched against.
struct PackOptions {
  bool uniform = false;  // the game's "force Unicode font"
  bool jp = false;       // Japanese glyph variants
};

// Bounds on what a set of packs may make us read and keep.
inline constexpr std::uint64_t MAX_PACK_FILE_BYTES = std::uint64_t{64} << 20;  // one file
// Every byte read out of the packs of one load, after decompression (font definitions,
// sheets, fonts, .hex archives and their members): the bound on a zip's expansion.
inline constexpr std::uint64_t MAX_PACK_READ_BYTES = std::uint64_t{512} << 20;
// Texels, coverage and bits kept for drawing.
inline constexpr std::uint64_t MAX_PACK_GLYPH_BYTES = std::uint64_t{512} << 20;
inline constexpr std::uint32_t MAX_PACK_GLYPH_SIDE = 512;  // a glyph's texels, each side
inline constexpr std::uint32_t MAX_PACK_SHEET_SIDE = 8192;
inline constexpr std::size_t MAX_PACK_FONT_FILES = 4096;  // font definitions in one pack
inline constexpr std::size_t MAX_PACK_PROVIDERS = 16384;  // providers over all definitions
inline constexpr std::size_t MAX_PACKS = 64;

// How a glyph's texels are stored.
enum class PackTexels : std::uint8_t {
  None,      // nothing drawn (a space provider, an empty cell)
  Rgba,      // a sheet's straight RGBA texels (bitmap)
  Coverage,  // one byte of white coverage per texel (ttf)
  Bits,      // one 32-bit row per texel row, the leftmost column the highest bit (unihex)
};

// One glyph of a pack font. Its texels form a width x height block whose top-left corner is
// `left` design pixels right of the pen and `top` design pixels above the baseline, each texel
// `scale` design pixels square. Texel (x, y): Rgba: texels + y * stride + x * 4; Coverage:
// texels + y * stride + x; Bits: bit (31 - (bit_left + x)) of bits[y].
struct PackGlyph {
  float advance = 0.0f;      // design pixels, bold not included
  float bold_offset = 1.0f;  // where bold's second copy goes, and what it adds to the advance
  float left = 0.0f;
  float top = 0.0f;
  float scale = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PackTexels kind = PackTexels::None;
  bool white = false;  // every texel white or transparent: its alpha is all it draws
  std::uint32_t stride = 0;
  std::uint32_t bit_left = 0;
  const std::uint8_t* texels = nullptr;
  const std::uint32_t* bits = nullptr;
  // Unique in the process and never reused (unlike the glyph's address once its fonts are
  // gone), so that it can key remembered drawings of the glyph.
  std::uint64_t id = 0;

  bool draws() const noexcept { return kind != PackTexels::None && width != 0 && height != 0; }
};

// One font id's glyphs, every provider's combined (the first provider holding a character
// wins). Characters it lacks draw as the base system's font of that id would.
class PackFont {
 public:
  const PackGlyph* find(char32_t ch) const noexcept {
    if (ch >= 0x110000) return nullptr;
    const Page* page = pages_[ch >> 8].get();
    return page == nullptr ? nullptr : (*page)[ch & 0xFF];
  }
  // A character of this font that draws something and advances as `ch` does, chosen by
  // `pick`: an obfuscated glyph's stand-in. `ch` itself when none other qualifies.
  char32_t same_advance(char32_t ch, std::uint64_t pick) const noexcept;
  std::size_t glyph_count() const noexcept { return by_advance_.size(); }

 private:
  friend struct PackBuilder;  // pack.cpp
  using Page = std::array<const PackGlyph*, 256>;
  std::vector<std::unique_ptr<Page>> pages_ = std::vector<std::unique_ptr<Page>>(0x1100);
  // (advance bits, character) of the glyphs that draw, sorted: the stand-ins' pool.
  std::vector<std::pair<float, char32_t>> by_advance_;
};

// The fonts of a stack of packs, and where they came from (so that a stack can be rebuilt
// with more packs on top, or pickled as its paths).
class PackFonts {
 public:
  // The font a run's font name picks: no name is minecraft:default, a name without a
  // namespace is in minecraft's. Null when no pack defines it.
  const PackFont* font_for(const std::optional<std::string>& name) const noexcept;
  // The ids the packs define, sorted.
  std::vector<std::string> ids() const;
  // The packs, highest first, and the options they were read with.
  const std::vector<std::string>& paths() const noexcept { return paths_; }
  const PackOptions& options() const noexcept { return options_; }

  PackFonts() = default;
  PackFonts(const PackFonts&) = delete;
  PackFonts& operator=(const PackFonts&) = delete;

 private:
  friend struct PackBuilder;
  std::vector<std::string> paths_;
  PackOptions options_;
  std::unordered_map<std::string, std::unique_ptr<PackFont>> fonts_;
  const PackFont* default_font_ = nullptr;  // minecraft:default, looked up most
  // What the glyphs point into.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes_;
  std::vector<std::unique_ptr<std::vector<std::uint32_t>>> words_;
  std::vector<std::unique_ptr<std::vector<PackGlyph>>> glyphs_;
};

// A load's outcome: the fonts, or the reason, which names the pack and file ("pack.zip:
// assets/minecraft/font/default.json: line 3, column 7: expected `,` or `}`"). A reason
// needs words no ErrorCode holds, so this is not a Result.
struct PackLoad {
  std::shared_ptr<const PackFonts> fonts;
  std::string error;
  bool ok() const noexcept { return fonts != nullptr; }
};

// Reads the font definitions of `paths` (folders or .zip files, the first the highest) and
// every file they name. Never throws but std::bad_alloc.
PackLoad load_pack_fonts(std::span<const std::string> paths, const PackOptions& options);

// One font definition's providers as the reader understands them, for the fuzz target and the
// tests: `text` parsed as the file `name` would be, without reading what it names. The empty
// string, or the reason it is refused.
std::string check_font_definition(std::string_view name, std::string_view text);

}  // namespace lorekin
