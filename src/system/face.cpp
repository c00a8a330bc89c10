// Loading a face and filling its character lookup pages.

#include "system/face.hpp"

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>

namespace lorekin {

Face::Impl::~Impl() {
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}

namespace {

bool is_32_bit_unicode_map(const FT_CharMap map) {
  return (map->platform_id == 3 && map->encoding_id == 10) ||
         (map->platform_id == 0 && (map->encoding_id == 4 || map->encoding_id == 6));
}

// Unscaled advance of a glyph, 0 if the face cannot say. Caller holds the lock.
std::uint16_t advance_units(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<std::uint16_t>(std::clamp<FT_Fixed>(advance, 0, 0xFFFF));
}

// Big-endian reads inside [data, data + size); false when out of bounds.
bool read_u16(const unsigned char* data, std::size_t size, std::size_t at, std::uint32_t& out) {
  if (at > size || size - at < 2) return false;
  out = (std::uint32_t{data[at]} << 8) | data[at + 1];
  return true;
}
bool read_u32(const unsigned char* data, std::size_t size, std::size_t at, std::uint32_t& out) {
  std::uint32_t hi = 0, lo = 0;
  if (!read_u16(data, size, at, hi) || !read_u16(data, size, at + 2, lo)) return false;
  out = (hi << 16) | lo;
  return true;
}

// Finds the hmtx table of the face in `data` (a font file or collection), checked against
// the bytes; leaves `impl` without one when anything does not fit.
void find_hmtx(const FaceData& data, FT_Face ft, Face::Impl& impl) {
  const unsigned char* const bytes = data.data;
  const std::size_t size = data.size;
  std::uint32_t font = 0, tag = 0;
  if (!read_u32(bytes, size, 0, tag)) return;
  if (tag == 0x74746366) {  // 'ttcf': the face's offset table is named in the header
    std::uint32_t count = 0;
    if (!read_u32(bytes, size, 8, count) || data.index < 0 ||
        static_cast<std::uint64_t>(data.index) >= count ||
        !read_u32(bytes, size, 12 + 4 * static_cast<std::size_t>(data.index), font)) {
      return;
    }
  }
  std::uint32_t tables = 0;
  if (!read_u16(bytes, size, std::size_t{font} + 4, tables)) return;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t record = std::size_t{font} + 12 + 16 * std::size_t{i};
    std::uint32_t offset = 0, length = 0;
    if (!read_u32(bytes, size, record, tag) || !read_u32(bytes, size, record + 8, offset) ||
        !read_u32(bytes, size, record + 12, length)) {
      return;
    }
    if (tag != 0x686D7478) continue;  // 'hmtx'
    if (offset > size || size - offset < length) return;
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    if (hhea == nullptr) return;
    impl.hmtx = bytes + offset;
    impl.hmtx_size = length;
    impl.long_metrics = hhea->number_Of_HMetrics;
    return;
  }
}

// A glyph's left side bearing from the hmtx table; 0 when the table does not hold it.
std::int16_t left_bearing(const Face::Impl& impl, FT_UInt glyph) {
  const std::size_t at = glyph < impl.long_metrics
                             ? 4 * std::size_t{glyph} + 2
                             : 4 * impl.long_metrics + 2 * (std::size_t{glyph} - impl.long_metrics);
  std::uint32_t v = 0;
  if (impl.hmtx == nullptr || impl.long_metrics == 0 ||
      !read_u16(impl.hmtx, impl.hmtx_size, at, v)) {
    return 0;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

}  // namespace

Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Face::~Face() {
  if (pages_ == nullptr) return;
  for (std::size_t i = 0; i < PAGE_COUNT; ++i) delete pages_[i].load(std::memory_order_relaxed);
}

void Face::lock_for_fork() const {
  impl_->mutex.lock();
}

void Face::unlock_after_fork() const {
  impl_->mutex.unlock();
}

Result<std::unique_ptr<Face>> Face::load(const FaceData& data) {
  auto impl = std::make_unique<Impl>();
  if (const FT_Error error = FT_Init_FreeType(&impl->library); error != 0) {
    impl->library = nullptr;
    return freetype_error(error);
  }
  if (data.data == nullptr || data.size == 0) return ErrorCode::EmptyFontData;
  if (data.size > static_cast<std::size_t>(LONG_MAX)) return ErrorCode::FontDataTooLarge;

  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = data.data;
  args.memory_size = static_cast<FT_Long>(data.size);
  if (const FT_Error error = FT_Open_Face(impl->library, &args, data.index, &impl->face);
      error != 0) {
    impl->face = nullptr;
    return freetype_error(error);
  }
  const FT_Face ft = impl->face;
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return ErrorCode::NoOutlines;

  for (FT_Int i = 0; i < ft->num_charmaps; ++i) {
    if (ft->charmaps[i]->encoding == FT_ENCODING_UNICODE) {
      impl->unicode_maps.push_back(ft->charmaps[i]);
    }
  }
  std::stable_partition(impl->unicode_maps.begin(), impl->unicode_maps.end(),
                        is_32_bit_unicode_map);

  find_hmtx(data, ft, *impl);

  std::unique_ptr<Face> face(new Face(std::move(impl)));
  face->slanted_ = data.slanted;
  // Never 0 and never reused: a cached glyph of a face that is gone cannot be mistaken for
  // one of a new face.
  static std::atomic<std::uint32_t> next_id{1};
  face->id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  face->units_per_em_ = static_cast<float>(ft->units_per_EM);
  // A slanted face shares the upright face's header box; the slant moves a point by
  // floor(y / 5) units, so the box widens by that at its bottom and top.
  const FT_Pos slant_lo = data.slanted ? slant_shift(ft->bbox.yMin) : 0;
  const FT_Pos slant_hi = data.slanted ? slant_shift(ft->bbox.yMax) : 0;
  face->bounds_[0] = static_cast<float>(ft->bbox.xMin + std::min<FT_Pos>(slant_lo, 0));
  face->bounds_[1] = static_cast<float>(ft->bbox.yMin);
  face->bounds_[2] = static_cast<float>(ft->bbox.xMax + std::max<FT_Pos>(slant_hi, 0));
  face->bounds_[3] = static_cast<float>(ft->bbox.yMax);
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
    face->line_metrics_ =
        LineMetrics{static_cast<float>(hhea->Ascender), static_cast<float>(hhea->Descender),
                    static_cast<float>(hhea->Line_Gap)};
  }
  face->missing_ = {0, advance_units(ft, 0)};
  face->pages_ = std::make_unique<std::atomic<const Page*>[]>(PAGE_COUNT);
  return face;
}

const Face::Page& Face::fill_page(char32_t page_index) const {
  const std::lock_guard lock(impl_->mutex);
  std::atomic<const Page*>& cell = pages_[page_index];
  if (const Page* filled = cell.load(std::memory_order_acquire)) return *filled;

  auto page = std::make_unique<Page>();
  std::fill(std::begin(page->entries), std::end(page->entries), missing_);
  const FT_Face ft = impl_->face;
  const FT_ULong first = static_cast<FT_ULong>(page_index) << 8;
  for (const FT_CharMap map : impl_->unicode_maps) {
    // Maps FreeType will not select (such as variation-sequence maps) are skipped.
    if (FT_Set_Charmap(ft, map) != 0) continue;
    for (FT_ULong i = 0; i < 256; ++i) {
      GlyphEntry& entry = page->entries[i];
      if (entry.glyph != 0) continue;
      const FT_UInt glyph = FT_Get_Char_Index(ft, first + i);
      if (glyph == 0 || glyph > 0xFFFF) continue;
      entry = {static_cast<std::uint16_t>(glyph), advance_units(ft, glyph),
               left_bearing(*impl_, glyph)};
    }
  }
  const Page* published = page.release();
  cell.store(published, std::memory_order_release);
  return *published;
}

Error freetype_error(FT_Error error) noexcept {
  Error e{ErrorCode::FreeTypeFailed};
  e.library_error = error;
  return e;
}

std::string error_text(const Error& error) {
  if (error.code != ErrorCode::FreeTypeFailed) return std::string(message(error.code));
  return freetype_error_text(error.library_error);
}

std::string freetype_error_text(FT_Error error) {
  // The shared library is built without FT_Error_String texts, so take them from the
  // error list itself. Kept last in the file: the list leaves FreeType's error macros undefined.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_START_LIST switch (FT_ERROR_BASE(error)) {
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  return "FreeType error " + std::to_string(error);
}

}  // namespace lorekin
