#pragma once
// What the tests do with a font system that callers never need: systems over faces of their
// own (bad bytes, bytes that change between calls), a look into the face slots and the glyph
// cache, an uncached handle, and rasterizing a character straight from its face. Only tests
// and fuzz targets include this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "system/system.hpp"
#include "system/system_faces.hpp"

namespace lorekin {

// Face data for a system built by tests.
struct FaceDataForTesting {
  std::array<FaceData, 4> styles;  // indexed by FontStyle
  FaceData enchanting;
  FaceData illager;
  std::size_t glyph_cache_bytes = DEFAULT_GLYPH_CACHE_BYTES;
};

struct FontSystemTesting {
  // A system over `faces`, with its own faces, Enchanting and Illager slots and cache.
  static FontSystem make(const FaceDataForTesting& faces) {
    auto own = std::make_unique<SystemFaces>(faces.glyph_cache_bytes);
    own->style_data = faces.styles;
    own->enchanting_data = faces.enchanting;
    own->illager_data = faces.illager;
    own->own_family_slots = std::make_unique<std::array<FaceSlot, 2>>();
    return FontSystem(std::move(own));
  }

  // A handle onto the same faces that never reads or fills the glyph cache: every draw
  // rasterizes afresh, for comparing cached drawing with the rasterizer's own output.
  // `fonts` must outlive the result.
  static FontSystem uncached(const FontSystem& fonts) {
    return FontSystem(*fonts.faces_, fonts.legacy_set_, false);
  }

  // The slot a style's face loads into, or a family's (Minecraft: the Regular slot).
  static const FaceSlot& slot(const FontSystem& fonts, FontStyle style) noexcept {
    return fonts.faces_->styles[static_cast<std::size_t>(style) & 3];
  }
  static const FaceSlot& slot(const FontSystem& fonts, FontFamily family) noexcept {
    if (family == FontFamily::Minecraft) return slot(fonts, FontStyle::Regular);
    return fonts.family_slot(family);
  }

  // The glyph cache's current size in bytes (0 for an uncached handle).
  static std::size_t glyph_cache_bytes(const FontSystem& fonts) {
    return fonts.cached_ ? fonts.faces_->cache.bytes() : 0;
  }
};

inline FontSystem make_testing_system(const FaceDataForTesting& faces) {
  return FontSystemTesting::make(faces);
}
inline FontSystem uncached_handle(const FontSystem& fonts) {
  return FontSystemTesting::uncached(fonts);
}
inline std::size_t glyph_cache_bytes(const FontSystem& fonts) {
  return FontSystemTesting::glyph_cache_bytes(fonts);
}

// What has been loaded.
template <typename StyleOrFamily>
bool is_loaded(const FontSystem& fonts, StyleOrFamily which) noexcept {
  return FontSystemTesting::slot(fonts, which).is_loaded();
}
template <typename StyleOrFamily>
std::uint32_t load_count(const FontSystem& fonts, StyleOrFamily which) noexcept {
  return FontSystemTesting::slot(fonts, which).load_count();
}

// A character of a style's face, straight from the face: no space rule (the space glyph gives
// an empty bitmap and its own advance), no cache.
inline RasterizedGlyph rasterize(const FontSystem& fonts, char32_t ch, FontStyle style,
                                 float size) {
  const Face& f = fonts.face(style);
  return f.rasterize(f.glyph_index(ch), size);
}
inline GlyphMetrics glyph_metrics(const FontSystem& fonts, char32_t ch, FontStyle style,
                                  float size) {
  const Face& f = fonts.face(style);
  return f.glyph_metrics(f.glyph_index(ch), size);
}
inline RasterizedWindow rasterize_window(const FontSystem& fonts, char32_t ch, FontStyle style,
                                         float size, PixelWindow window) {
  const Face& f = fonts.face(style);
  return f.rasterize_window(f.glyph_index(ch), size, window);
}

}  // namespace lorekin
