#pragma once
// The font system: the built-in faces of one edition, loaded lazily per style, the shared
// Enchanting and Illager faces, and the operations that measure text and rasterize glyphs.
//
// Units: a size is the em size in pixels (float). Advances are float pixels, never rounded.
// Glyph bitmaps are placed by their bounds, y up from the baseline:
//
//          pen x
//            |  xmin
//            |<---->+-------+  ^
//            |      | bitmap|  | height
//            |      |       |  |
//  baseline -+------+-------+--v----  (ymin = 0 here; negative ymin reaches below)
//            |<------ advance_width ------>|
//
// A drawer with pen x on baseline y (y axis down) puts the bitmap's top-left pixel at
// (x + xmin, y - height - ymin).

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.hpp"  // Result; InternalError, thrown when a face will not load

namespace lorekin {

// Face selector: (bold ? 1 : 0) + (italic ? 2 : 0).
enum class FontStyle : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

constexpr FontStyle font_style_for(bool bold, bool italic) noexcept {
  return static_cast<FontStyle>((bold ? 1 : 0) + (italic ? 2 : 0));
}

// Glyph family. Any value other than Minecraft and Enchanting is drawn as Illager.
enum class FontFamily : std::uint8_t { Minecraft = 0, Enchanting = 1, Illager = 2 };

enum class FontEdition : std::uint8_t { Legacy, Modern };

// Placement of one glyph bitmap at one size; see the diagram above.
struct GlyphMetrics {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance_width = 0.0f;
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

// A glyph's coverage bitmap: width x height bytes, top row first, 0 empty to 255 full.
struct RasterizedGlyph {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance_width = 0.0f;
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  std::vector<std::uint8_t> coverage;
  friend bool operator==(const RasterizedGlyph&, const RasterizedGlyph&) = default;
};

// A rectangle of a glyph bitmap in bitmap pixels: columns from the left, rows from the top.
struct PixelWindow {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelWindow&, const PixelWindow&) = default;
};

// Part of a glyph bitmap: `window` is the requested window clipped to the bitmap, and
// `coverage` holds its window.width x window.height bytes, the same bytes the full bitmap has
// there. Lets a drawer rasterize only what is visible, whatever the size.
struct RasterizedWindow {
  GlyphMetrics metrics;
  PixelWindow window;
  std::vector<std::uint8_t> coverage;
};

// Horizontal header values in font units.
struct LineMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;
  float line_gap = 0.0f;
};

struct FaceData;  // an embedded face's bytes (system/faces.hpp)

// One loaded TrueType face, read in place from its FaceData. Immutable to its users and safe
// to use from several threads. Character lookups come from a table of 256-character pages,
// each filled on first use and read without locking afterwards.
class Face {
 public:
  // Glyph index, unscaled advance and left side bearing (the ink's left edge, from the
  // face's horizontal metrics) of one character.
  struct GlyphEntry {
    std::uint16_t glyph;
    std::uint16_t advance;
    std::int16_t left_bearing = 0;
  };

  // Parses the face; `data` must outlive the face. Cheap: glyphs are read on demand. Fails
  // with EmptyFontData, FontDataTooLarge, NoOutlines or FreeTypeFailed.
  static Result<std::unique_ptr<Face>> load(const FaceData& data);

  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  float units_per_em() const noexcept { return units_per_em_; }
  // Unique in the process and never reused, so it can key cached glyphs of this face.
  std::uint32_t id() const noexcept { return id_; }
  // The box holding every glyph's bitmap at `size`, relative to the pen on the baseline (y up),
  // from the face's own bounds: a glyph whose box cannot touch an image can be skipped
  // without loading it. Whole pixels, rounded outward. Meaningful for positive finite sizes.
  struct PixelBounds {
    float left, bottom, right, top;
  };
  PixelBounds pixel_bounds(float size) const noexcept {
    const float scale = size / units_per_em_;
    return {std::floor(bounds_[0] * scale) - 1.0f, std::floor(bounds_[1] * scale) - 1.0f,
            std::ceil(bounds_[2] * scale) + 1.0f, std::ceil(bounds_[3] * scale) + 1.0f};
  }
  const std::optional<LineMetrics>& line_metrics() const noexcept { return line_metrics_; }

  // Over all of the face's Unicode character maps; glyph 0 for an unmapped character.
  GlyphEntry lookup(char32_t ch) const {
    if (ch >= CHARACTER_LIMIT) return missing_;
    const Page* page = pages_[ch >> 8].load(std::memory_order_acquire);
    if (page == nullptr) page = &fill_page(ch >> 8);
    return page->entries[ch & 0xFF];
  }
  std::uint16_t glyph_index(char32_t ch) const { return lookup(ch).glyph; }

  // The advance game metrics count in font units: from the ink's left edge (a glyph is drawn
  // from there) to the advance's end, which for every glyph of our faces is its ink width plus
  // one grid step; the advance itself for a glyph without ink to its left.
  static std::int32_t ink_advance(GlyphEntry entry) noexcept {
    return entry.left_bearing > 0 && entry.left_bearing < entry.advance
               ? std::int32_t{entry.advance} - entry.left_bearing
               : std::int32_t{entry.advance};
  }

  // advance units x (size / units per em), quotient first.
  float advance_width(char32_t ch, float size) const {
    return static_cast<float>(lookup(ch).advance) * (size / units_per_em_);
  }

  // Bitmap bounds and advance of a glyph. A size that is not a positive finite number gives
  // all zeros; a glyph whose pixel coordinates the rasterizer cannot hold gives an empty
  // bitmap (0 x 0 at 0, 0) with its advance.
  GlyphMetrics glyph_metrics(std::uint16_t glyph, float size) const;
  // Both throw InternalError rather than allocate more than 1 GiB of coverage.
  RasterizedGlyph rasterize(std::uint16_t glyph, float size) const;
  // Only the pixels of `window`; allocates window-sized coverage at most.
  RasterizedWindow rasterize_window(std::uint16_t glyph, float size, PixelWindow window) const;
  // Metrics and pixels from one outline load: `choose` is given the glyph's metrics and
  // returns the window to rasterize. `out` keeps its coverage capacity from call to call.
  using ChooseWindow = PixelWindow (*)(const GlyphMetrics& metrics, const void* context);
  void rasterize_chosen(std::uint16_t glyph, float size, ChooseWindow choose, const void* context,
                        RasterizedWindow& out) const;

  struct Impl;  // the FreeType side, in system/face.hpp

 private:
  // The fork handlers take and give back the lock on the face's FreeType state through its
  // slot (system/system_faces.hpp).
  friend class FaceSlot;
  void lock_for_fork() const;
  void unlock_after_fork() const;

  static constexpr char32_t CHARACTER_LIMIT = 0x110000;
  static constexpr std::size_t PAGE_COUNT = CHARACTER_LIMIT / 256;
  struct Page {
    GlyphEntry entries[256];
  };

  explicit Face(std::unique_ptr<Impl> impl);
  const Page& fill_page(char32_t page_index) const;

  std::unique_ptr<Impl> impl_;
  bool slanted_ = false;  // FaceData::slanted
  std::uint32_t id_ = 0;
  float units_per_em_ = 0.0f;
  float bounds_[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax in font units
  std::optional<LineMetrics> line_metrics_;
  GlyphEntry missing_{0, 0};
  // PAGE_COUNT pointers, null until the page is filled; each page is written once.
  std::unique_ptr<std::atomic<const Page*>[]> pages_;
};

// Bytes of glyph bitmaps (and their bookkeeping) each font system's cache keeps at most: 32 MiB,
// some 100,000 glyphs at size 16. The built-in editions take LOREKIN_GLYPH_CACHE_BYTES from the
// environment instead when it is set at their first use (0 turns their caches off).
inline constexpr std::size_t DEFAULT_GLYPH_CACHE_BYTES = std::size_t{32} << 20;

class FaceSlot;      // system/system_faces.hpp
struct SystemFaces;  // the faces and cache a system draws with; system/system_faces.hpp
class PackFonts;     // resource-pack fonts, pack/pack.hpp

// One edition of the Minecraft faces, four faces loaded on first use, plus access to the
// process-wide Enchanting and Illager faces. A built-in system is a cheap handle: every system
// of an edition shares the process-wide faces of that edition and their glyph cache, so a new
// system costs nothing to make and draws warm. Every operation only reads the system (apart
// from filling slots and the cache) and may run on several threads at once. Measuring never
// rasterizes and allocates nothing once the faces and lookup pages it needs are loaded.
class FontSystem {
 public:
  explicit FontSystem(FontEdition edition);
  static FontSystem legacy() { return FontSystem(FontEdition::Legacy); }
  static FontSystem modern() { return FontSystem(FontEdition::Modern); }
  // An edition's faces under the fonts of resource packs: a run whose font the packs define
  // draws their glyphs for the characters they have, and everything else as `edition` draws.
  FontSystem(FontEdition edition, std::shared_ptr<const PackFonts> pack);
  ~FontSystem();

  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // Another handle onto the same faces and cache, drawing exactly as this one. A caller that
  // shares `this` with other threads takes one for a long call, so that its reads of the
  // handle stay in memory of its own. `this` must outlive the result.
  FontSystem handle() const;

  // The edition whose faces (a built-in system) or character set (one over faces of its own)
  // this system draws with.
  FontEdition edition() const noexcept {
    return legacy_set_ ? FontEdition::Legacy : FontEdition::Modern;
  }

  // The face of a style of this edition, loaded if needed.
  const Face& face(FontStyle style) const;
  // Minecraft: this system's Regular face; Enchanting, Illager: the shared faces.
  const Face& font_for_family(FontFamily family) const;
  // The ascent as a fraction of the em: ((16 / units_per_em) * ascent) * 0.0625, or 0.8
  // for a face without horizontal line metrics.
  float ascent_ratio(FontStyle style) const;

  // U+0020 is 0.4 * size for every style, without touching a face.
  float measure_char(char32_t ch, FontStyle style, float size) const;
  // Skips control characters and section-sign pairs (a final lone U+00A7 ends the text); the
  // whole text is measured in `style`.
  float measure_text_styled(std::string_view text, FontStyle style, float size) const;
  float measure_text(std::string_view text, float size) const;
  float measure_char_family(char32_t ch, FontFamily family, float size) const;
  // Skips control characters only: section signs are measured like any character.
  float measure_text_family(std::string_view text, FontFamily family, float size) const;

  // A glyph of `face` (one of this system's, or a family face) for drawing, from one load or the
  // cache: its metrics, and the pixels of a window holding at least the window `choose` picks
  // from the metrics. A glyph of at most WHOLE_GLYPH_PIXELS pixels comes whole (and is cached);
  // a larger one comes as the chosen window, clipped to the bitmap. The bytes are those of the
  // whole bitmap either way.
  void rasterize_for_drawing(const Face& face, std::uint16_t glyph, float size,
                             Face::ChooseWindow choose, const void* context,
                             RasterizedWindow& out) const;
  static constexpr std::uint64_t WHOLE_GLYPH_PIXELS = 64 * 64;

  // The glyph cache's limit in bytes (0 for a handle that caches nothing).
  std::size_t glyph_cache_limit() const noexcept;

  // The resource-pack fonts over the faces, or null.
  const PackFonts* pack() const noexcept { return pack_.get(); }
  const std::shared_ptr<const PackFonts>& shared_pack() const noexcept { return pack_; }

 private:
  // Tests build systems over faces of their own and look into the slots and the cache
  // (system/system_testing.hpp).
  friend struct FontSystemTesting;

  FontSystem(const SystemFaces& faces, bool legacy_set, bool cached,
             std::shared_ptr<const PackFonts> pack = nullptr) noexcept;
  // A system that owns its faces, Enchanting and Illager slots and cache.
  explicit FontSystem(std::unique_ptr<SystemFaces> own);
  FaceSlot& family_slot(FontFamily family) const noexcept;

  bool legacy_set_;
  bool cached_ = true;
  SystemFaces* faces_;  // process-wide for the built-in editions, else own_
  std::unique_ptr<SystemFaces> own_;
  std::shared_ptr<const PackFonts> pack_;  // immutable, shared by every handle
};

// A built-in face's bytes as embedded in the module (read in place, for writers of font
// files): the collection, the face's index in it, and whether it is drawn slanted (the italic
// styles, which are their upright faces' outlines sheared by x += floor(y / 5)).
struct EmbeddedFace {
  const unsigned char* data;
  std::size_t size;
  long index;
  bool slanted;
};
EmbeddedFace embedded_face(FontEdition edition, FontStyle style) noexcept;
// The Enchanting or Illager face; the Minecraft family gives the modern Regular face.
EmbeddedFace embedded_family_face(FontFamily family) noexcept;

// U+0020's advance in every face: measuring never touches a face for it.
constexpr float space_advance(float size) noexcept {
  return 0.4f * size;
}

// A character of `face` with the advance `ch` has there, chosen by `pick` among the mapped,
// visible characters of ch's own 256-character block (Basic Latin and Latin-1 for ASCII), so
// that a stand-in looks like the script it replaces; `ch` itself when no other qualifies.
// The same (face, ch, pick) always gives the same character. Reads only the lookup table.
// `ink`: the same Face::ink_advance instead, the advance game metrics count and draw.
char32_t same_advance_char(const Face& face, char32_t ch, std::uint64_t pick, bool ink = false);

}  // namespace lorekin
