#pragma once
// A provider's files decoded into glyphs: sheets through read_png, fonts through our FreeType
// face (rasterized once, at load, at the provider's own size), .hex archives through libzip.
// Only src/pack includes this header.

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/definition.hpp"
#include "pack/pack.hpp"
#include "pack/pack_source.hpp"

namespace lorekin::pack_detail {

// A provider's glyphs, in the order its definition gives them (a character at most once), and
// the texels they point into.
struct DecodedProvider {
  std::unique_ptr<std::vector<std::uint8_t>> bytes;
  std::unique_ptr<std::vector<std::uint32_t>> words;
  std::unique_ptr<std::vector<PackGlyph>> glyphs = std::make_unique<std::vector<PackGlyph>>();
  std::vector<char32_t> chars;  // (*glyphs)[i] draws chars[i]
};

// Memory the glyphs of one load may keep, counted down.
struct GlyphBudget {
  std::uint64_t left = MAX_PACK_GLYPH_BYTES;
  void take(std::uint64_t n, std::string_view where);
};

// Any provider but a reference. Fails (PackFailure) on a missing or undecodable file.
DecodedProvider decode_provider(const Provider& provider, PackSource& source, ReadBudget& reads,
                                GlyphBudget& memory);

}  // namespace lorekin::pack_detail
