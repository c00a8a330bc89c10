// Face slots, the choice of a face by style and family, and measuring.

#include "system/system.hpp"

#include <bit>
#include <cstdlib>

#include "base/base.hpp"
#include "system/face.hpp"  // error_text
#include "system/glyph_cache.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

constexpr char32_t SPACE = 0x20;

FaceSlot& process_slot(FontFamily family) {
  // Shared by every FontSystem and never destroyed, so a face handed out from them stays
  // valid until the process ends, whatever the order of static destruction.
  static FaceSlot* const ENCHANTING_FONT = new FaceSlot;
  static FaceSlot* const ILLAGER_FONT = new FaceSlot;
  return family == FontFamily::Enchanting ? *ENCHANTING_FONT : *ILLAGER_FONT;
}

}  // namespace

const Face& FaceSlot::load(const FaceData& data, std::string_view context) {
  const std::lock_guard lock(mutex_);
  if (const Face* face = face_.load(std::memory_order_acquire)) return *face;
  Result<std::unique_ptr<Face>> loaded = Face::load(data);
  if (!loaded.ok()) {
    // The slot stays empty; the next use tries again.
    throw InternalError(loaded.error(),
                        std::string(context) + ": \"" + error_text(loaded.error()) + "\"");
  }
  const Face* face = loaded.value().release();
  loads_.fetch_add(1, std::memory_order_release);
  face_.store(face, std::memory_order_release);
  return *face;
}

// What a system draws with. Built-in editions: one per edition for the whole process, never
// destroyed, so faces and cached glyphs handed out stay valid whatever the order of static
// destruction. Test systems own theirs.
struct SystemFaces {
  std::array<FaceData, 4> style_data;
  FaceData enchanting_data;
  FaceData illager_data;
  std::array<FaceSlot, 4> styles;
  // Null for the built-in editions, which use the process-wide family slots.
  std::unique_ptr<std::array<FaceSlot, 2>> own_family_slots;
  GlyphCache cache;

  explicit SystemFaces(std::size_t cache_bytes) : cache(cache_bytes) {}
};

namespace {

std::size_t builtin_cache_bytes() {
  // Read once per edition, at its first use; a malformed value keeps the default.
  const char* text = std::getenv("LOREKIN_GLYPH_CACHE_BYTES");
  if (text == nullptr || *text == 0) return DEFAULT_GLYPH_CACHE_BYTES;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == nullptr || *end != 0) return DEFAULT_GLYPH_CACHE_BYTES;
  return static_cast<std::size_t>(value);
}

SystemFaces& builtin_faces(FontEdition edition) {
  const auto make = [](const FaceData* table) {
    auto* faces = new SystemFaces(builtin_cache_bytes());
    for (std::size_t i = 0; i < faces->style_data.size(); ++i) faces->style_data[i] = table[i];
    faces->enchanting_data = ENCHANTING_FACE_DATA;
    faces->illager_data = ILLAGER_FACE_DATA;
    return faces;
  };
  static SystemFaces* const LEGACY = make(LEGACY_FACES);
  static SystemFaces* const MODERN = make(MODERN_FACES);
  return edition == FontEdition::Legacy ? *LEGACY : *MODERN;
}

}  // namespace

FontSystem::FontSystem(FontEdition edition)
    : legacy_set_(edition == FontEdition::Legacy), faces_(&builtin_faces(edition)) {}

FontSystem::FontSystem(const FaceDataForTesting& faces)
    : legacy_set_(true), own_(std::make_unique<SystemFaces>(faces.glyph_cache_bytes)) {
  own_->style_data = faces.styles;
  own_->enchanting_data = faces.enchanting;
  own_->illager_data = faces.illager;
  own_->own_family_slots = std::make_unique<std::array<FaceSlot, 2>>();
  faces_ = own_.get();
}

FontSystem::FontSystem(const SystemFaces& faces, bool legacy_set, bool cached) noexcept
    : legacy_set_(legacy_set), cached_(cached), faces_(const_cast<SystemFaces*>(&faces)) {}

FontSystem::~FontSystem() = default;

FontSystem FontSystem::uncached() const {
  return FontSystem(*faces_, legacy_set_, false);
}

FontSystem FontSystem::handle() const {
  return FontSystem(*faces_, legacy_set_, cached_);
}

FaceSlot& FontSystem::family_slot(FontFamily family) const noexcept {
  const bool enchanting = family == FontFamily::Enchanting;
  if (faces_->own_family_slots != nullptr) return (*faces_->own_family_slots)[enchanting ? 0 : 1];
  return process_slot(enchanting ? FontFamily::Enchanting : FontFamily::Illager);
}

const Face& FontSystem::face(FontStyle style) const {
  // Masked so that a stray value still names a slot.
  const std::size_t index = static_cast<std::size_t>(style) & 3;
  return faces_->styles[index].get(faces_->style_data[index], "Failed to load font");
}

const Face& FontSystem::font_for_family(FontFamily family) const {
  switch (family) {
    case FontFamily::Minecraft: return face(FontStyle::Regular);
    case FontFamily::Enchanting:
      return family_slot(family).get(faces_->enchanting_data, "Failed to load enchanting font");
    default: return family_slot(family).get(faces_->illager_data, "Failed to load illager font");
  }
}

void FontSystem::rasterize_for_drawing(const Face& face, std::uint16_t glyph, float size,
                                       Face::ChooseWindow choose, const void* context,
                                       RasterizedWindow& out) const {
  const GlyphCache::Key key{face.id(), std::bit_cast<std::uint32_t>(size), glyph};
  GlyphCache* const cache = cached_ ? &faces_->cache : nullptr;
  if (cache != nullptr && cache->find(key, out)) return;
  struct Choice {
    Face::ChooseWindow choose;
    const void* context;
  };
  const Choice choice{choose, context};
  // A small glyph costs about as much whole as a window of it, and whole it serves every
  // later draw wherever it lands.
  face.rasterize_chosen(
      glyph, size,
      [](const GlyphMetrics& m, const void* c) {
        if (std::uint64_t{m.width} * m.height <= WHOLE_GLYPH_PIXELS) {
          return PixelWindow{0, 0, m.width, m.height};
        }
        const auto* ch = static_cast<const Choice*>(c);
        return ch->choose(m, ch->context);
      },
      &choice, out);
  const GlyphMetrics& m = out.metrics;
  if (cache != nullptr && std::uint64_t{m.width} * m.height <= WHOLE_GLYPH_PIXELS) {
    cache->insert(key, out);
  }
}

std::size_t FontSystem::glyph_cache_limit() const noexcept {
  return cached_ ? faces_->cache.limit() : 0;
}

std::size_t FontSystem::glyph_cache_bytes() const {
  return cached_ ? faces_->cache.bytes() : 0;
}

float FontSystem::ascent_ratio(FontStyle style) const {
  const Face& f = face(style);
  const std::optional<LineMetrics>& metrics = f.line_metrics();
  if (!metrics) return 0.8f;
  return ((16.0f / f.units_per_em()) * metrics->ascent) * 0.0625f;
}

float FontSystem::measure_char(char32_t ch, FontStyle style, float size) const {
  if (ch == SPACE) return space_advance(size);
  return face(style).advance_width(ch, size);
}

float FontSystem::measure_text_styled(std::string_view text, FontStyle style, float size) const {
  float sum = 0.0f;
  const Face* f = nullptr;  // taken at the first character that needs it
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.len;
    if (d.cp == SECTION_SIGN) {
      // A formatting code: the sign and whatever follows it. A final sign ends the text.
      if (i >= text.size()) break;
      i += utf8::decode(text, i).len;
      continue;
    }
    if (is_control(d.cp)) continue;
    if (d.cp == SPACE) {
      sum += space_advance(size);
      continue;
    }
    if (f == nullptr) f = &face(style);
    sum += f->advance_width(d.cp, size);
  }
  return sum;
}

float FontSystem::measure_text(std::string_view text, float size) const {
  return measure_text_styled(text, FontStyle::Regular, size);
}

float FontSystem::measure_char_family(char32_t ch, FontFamily family, float size) const {
  if (ch == SPACE) return space_advance(size);
  return font_for_family(family).advance_width(ch, size);
}

float FontSystem::measure_text_family(std::string_view text, FontFamily family, float size) const {
  float sum = 0.0f;
  const Face* f = nullptr;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.len;
    if (is_control(d.cp)) continue;
    if (d.cp == SPACE) {
      sum += space_advance(size);
      continue;
    }
    if (f == nullptr) f = &font_for_family(family);
    sum += f->advance_width(d.cp, size);
  }
  return sum;
}

RasterizedGlyph FontSystem::rasterize(char32_t ch, FontStyle style, float size) const {
  const Face& f = face(style);
  return f.rasterize(f.glyph_index(ch), size);
}

GlyphMetrics FontSystem::glyph_metrics(char32_t ch, FontStyle style, float size) const {
  const Face& f = face(style);
  return f.glyph_metrics(f.glyph_index(ch), size);
}

RasterizedWindow FontSystem::rasterize_window(char32_t ch, FontStyle style, float size,
                                              PixelWindow window) const {
  const Face& f = face(style);
  return f.rasterize_window(f.glyph_index(ch), size, window);
}

char32_t same_advance_char(const Face& face, char32_t ch, std::uint64_t pick) {
  const Face::GlyphEntry own = face.lookup(ch);
  // Block 0 is split in two: ASCII stands in for ASCII, Latin-1 for Latin-1.
  const char32_t first = ch < 0x80 ? 0 : (ch < 0x100 ? 0x80 : ch & ~char32_t{0xFF});
  const char32_t last = ch < 0x80 ? 0x80 : first + 0x100;  // one past the end
  auto qualifies = [&](char32_t c) {
    if (is_control(c) || c == SPACE) return false;
    const Face::GlyphEntry e = face.lookup(c);
    return e.glyph != 0 && e.advance == own.advance;
  };
  std::uint64_t count = 0;
  for (char32_t c = first; c < last; ++c) count += qualifies(c) ? 1u : 0u;
  if (count == 0) return ch;
  std::uint64_t k = pick % count;
  for (char32_t c = first; c < last; ++c) {
    if (qualifies(c) && k-- == 0) return c;
  }
  return ch;
}

bool FontSystem::is_loaded(FontStyle style) const noexcept {
  return faces_->styles[static_cast<std::size_t>(style) & 3].is_loaded();
}

bool FontSystem::is_loaded(FontFamily family) const noexcept {
  if (family == FontFamily::Minecraft) return is_loaded(FontStyle::Regular);
  return family_slot(family).is_loaded();
}

std::uint32_t FontSystem::load_count(FontStyle style) const noexcept {
  return faces_->styles[static_cast<std::size_t>(style) & 3].load_count();
}

std::uint32_t FontSystem::load_count(FontFamily family) const noexcept {
  if (family == FontFamily::Minecraft) return load_count(FontStyle::Regular);
  return family_slot(family).load_count();
}

}  // namespace lorekin
