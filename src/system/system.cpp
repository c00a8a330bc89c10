// Face slots, the choice of a face by style and family, and measuring.

#include "system/system.hpp"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <bit>
#include <cstdlib>
#include <new>

#include "base/base.hpp"
#include "system/face.hpp"  // error_text
#include "system/system_faces.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

constexpr char32_t SPACE = 0x20;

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

void FaceSlot::lock_for_fork() {
  mutex_.lock();
  // No load is under way while the slot's lock is held: the face is there or it is not.
  if (const Face* face = face_.load(std::memory_order_acquire)) face->lock_for_fork();
}

void FaceSlot::unlock_after_fork() {
  if (const Face* face = face_.load(std::memory_order_acquire)) face->unlock_after_fork();
  mutex_.unlock();
}

namespace {

// ---------------------------------------------------------------------------------------------
// Locks across fork()
//
// fork() copies only the thread that calls it. A lock that another thread held at that moment
// stays held in the child for ever (the child's first uncached glyph waited on it), and the
// table it guards may be half-written; multiprocessing forks by default on Linux. So handlers
// take every lock of the font systems before fork, in one fixed order (the list's own lock,
// then each system's style slots with their faces, its own family slots and its cache's
// shards, then the process-wide family slots with their faces), and give them back after it,
// in the parent and in the child: the child inherits every table whole and every lock free.
// No other code holds two of these locks at once, so the order cannot deadlock with a thread
// drawing meanwhile. The built-in editions' faces are made under the list's lock, and the
// family slots initialised as constants, rather than as function statics, whose guard a fork
// while one was being made would leave taken in the child.
struct Systems {
  std::mutex mutex;
  SystemFaces* first = nullptr;  // every live SystemFaces, through next_system
  std::array<std::atomic<SystemFaces*>, 2> builtin{};  // Legacy, Modern; made on first use
  // Enchanting and Illager, shared by the built-in editions.
  std::array<FaceSlot, 2> family_slots;
  bool handlers_installed = false;
};

// Never destroyed, so that a face handed out stays valid until the process ends, whatever the
// order of static destruction (threads may still draw while the process exits).
union SystemsStorage {
  constexpr SystemsStorage() : systems() {}
  ~SystemsStorage() {}
  Systems systems;
};
constinit SystemsStorage systems_storage;

Systems& systems() noexcept {
  return systems_storage.systems;
}

#ifndef _WIN32
void before_fork() {
  Systems& all = systems();
  all.mutex.lock();
  for (SystemFaces* faces = all.first; faces != nullptr; faces = faces->next_system) {
    for (FaceSlot& slot : faces->styles) slot.lock_for_fork();
    if (faces->own_family_slots != nullptr) {
      for (FaceSlot& slot : *faces->own_family_slots) slot.lock_for_fork();
    }
    faces->cache.lock_for_fork();
  }
  for (FaceSlot& slot : all.family_slots) slot.lock_for_fork();
}

// In the parent and in the child alike.
void after_fork() {
  Systems& all = systems();
  for (FaceSlot& slot : all.family_slots) slot.unlock_after_fork();
  for (SystemFaces* faces = all.first; faces != nullptr; faces = faces->next_system) {
    faces->cache.unlock_after_fork();
    if (faces->own_family_slots != nullptr) {
      for (FaceSlot& slot : *faces->own_family_slots) slot.unlock_after_fork();
    }
    for (FaceSlot& slot : faces->styles) slot.unlock_after_fork();
  }
  all.mutex.unlock();
}
#endif

// Adds a complete SystemFaces to the list; the caller holds the list's lock. The handlers are
// installed with the first.
void add_system(Systems& all, SystemFaces& faces) {
#ifndef _WIN32
  if (!all.handlers_installed) {
    if (pthread_atfork(before_fork, after_fork, after_fork) != 0) {
      throw std::bad_alloc();  // the one failure pthread_atfork has
    }
    all.handlers_installed = true;
  }
#endif
  faces.next_system = all.first;
  all.first = &faces;
}

FaceSlot& process_slot(FontFamily family) {
  return systems().family_slots[family == FontFamily::Enchanting ? 0 : 1];
}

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
  Systems& all = systems();
  const bool legacy = edition == FontEdition::Legacy;
  std::atomic<SystemFaces*>& cell = all.builtin[legacy ? 0 : 1];
  if (SystemFaces* faces = cell.load(std::memory_order_acquire)) return *faces;
  const std::lock_guard lock(all.mutex);
  if (SystemFaces* faces = cell.load(std::memory_order_relaxed)) return *faces;
  auto faces = std::make_unique<SystemFaces>(builtin_cache_bytes());
  const FaceData* const table = legacy ? LEGACY_FACES : MODERN_FACES;
  for (std::size_t i = 0; i < faces->style_data.size(); ++i) faces->style_data[i] = table[i];
  faces->enchanting_data = ENCHANTING_FACE_DATA;
  faces->illager_data = ILLAGER_FACE_DATA;
  add_system(all, *faces);
  cell.store(faces.get(), std::memory_order_release);
  return *faces.release();  // never destroyed, as the comment on SystemFaces says
}

}  // namespace

SystemFaces::~SystemFaces() {
  Systems& all = systems();
  const std::lock_guard lock(all.mutex);
  for (SystemFaces** link = &all.first; *link != nullptr; link = &(*link)->next_system) {
    if (*link == this) {
      *link = next_system;
      break;
    }
  }
}

FontSystem::FontSystem(FontEdition edition)
    : legacy_set_(edition == FontEdition::Legacy), faces_(&builtin_faces(edition)) {}

FontSystem::FontSystem(FontEdition edition, std::shared_ptr<const PackFonts> pack)
    : legacy_set_(edition == FontEdition::Legacy),
      faces_(&builtin_faces(edition)),
      pack_(std::move(pack)) {}

FontSystem::FontSystem(std::unique_ptr<SystemFaces> own)
    : legacy_set_(true), faces_(own.get()), own_(std::move(own)) {
  Systems& all = systems();
  const std::lock_guard lock(all.mutex);
  add_system(all, *own_);
}

FontSystem::FontSystem(const SystemFaces& faces, bool legacy_set, bool cached,
                       std::shared_ptr<const PackFonts> pack) noexcept
    : legacy_set_(legacy_set),
      cached_(cached),
      faces_(const_cast<SystemFaces*>(&faces)),
      pack_(std::move(pack)) {}

FontSystem::~FontSystem() = default;

FontSystem FontSystem::handle() const {
  return FontSystem(*faces_, legacy_set_, cached_, pack_);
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

namespace {

// The sum of the advances of characters one after another, control characters skipped. The face
// is taken (face_of()) at the first character that needs one.
template <typename FaceOf>
struct Advances {
  float size;
  FaceOf face_of;
  float sum = 0.0f;
  const Face* f = nullptr;

  void operator()(char32_t c) {
    if (is_control(c)) return;
    if (c == SPACE) {
      sum += space_advance(size);
      return;
    }
    if (f == nullptr) f = &face_of();
    sum += f->advance_width(c, size);
  }
};

template <typename FaceOf>
Advances<FaceOf> advances(float size, FaceOf face_of) {
  return {size, face_of};
}

}  // namespace

float FontSystem::measure_text_styled(std::string_view text, FontStyle style, float size) const {
  auto add = advances(size, [&]() -> const Face& { return face(style); });
  CodeWalk walk(text);  // the codes are not measured, nor a final lone sign
  while (!walk.next(add).end) {
  }
  return add.sum;
}

float FontSystem::measure_text(std::string_view text, float size) const {
  return measure_text_styled(text, FontStyle::Regular, size);
}

float FontSystem::measure_char_family(char32_t ch, FontFamily family, float size) const {
  if (ch == SPACE) return space_advance(size);
  return font_for_family(family).advance_width(ch, size);
}

float FontSystem::measure_text_family(std::string_view text, FontFamily family, float size) const {
  auto add = advances(size, [&]() -> const Face& { return font_for_family(family); });
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    add(d.cp);
    i += d.len;
  }
  return add.sum;
}

char32_t same_advance_char(const Face& face, char32_t ch, std::uint64_t pick, bool ink) {
  const Face::GlyphEntry own = face.lookup(ch);
  // Block 0 is split in two: ASCII stands in for ASCII, Latin-1 for Latin-1.
  const char32_t first = ch < 0x80 ? 0 : (ch < 0x100 ? 0x80 : ch & ~char32_t{0xFF});
  const char32_t last = ch < 0x80 ? 0x80 : first + 0x100;  // one past the end
  auto qualifies = [&](char32_t c) {
    if (is_control(c) || c == SPACE) return false;
    const Face::GlyphEntry e = face.lookup(c);
    return e.glyph != 0 &&
           (ink ? Face::ink_advance(e) == Face::ink_advance(own) : e.advance == own.advance);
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

EmbeddedFace embedded_face(FontEdition edition, FontStyle style) noexcept {
  const FaceData& d =
      (edition == FontEdition::Legacy ? LEGACY_FACES : MODERN_FACES)[static_cast<int>(style)];
  return {d.data, d.size, d.index, d.slanted};
}

EmbeddedFace embedded_family_face(FontFamily family) noexcept {
  if (family == FontFamily::Minecraft)
    return embedded_face(FontEdition::Modern, FontStyle::Regular);
  const FaceData& d = family == FontFamily::Enchanting ? ENCHANTING_FACE_DATA : ILLAGER_FACE_DATA;
  return {d.data, d.size, d.index, d.slanted};
}

}  // namespace lorekin
