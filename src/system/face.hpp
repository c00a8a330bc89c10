#pragma once
// The FreeType side of Face. Only src/system includes this header; nothing outside it sees
// FreeType.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>
#include <vector>

#include "system/faces.hpp"
#include "system/system.hpp"

namespace lorekin {

struct Face::Impl {
  // Each face has its own library, so faces share no FreeType state and need no common lock.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face's Unicode maps, 32-bit ones first: a 32-bit map may cover only the characters
  // above the BMP, so a lookup tries each map until one knows the character.
  std::vector<FT_CharMap> unicode_maps;
  // The face's hmtx table in its bytes, read in place for left side bearings (FreeType has no
  // call for them short of loading the glyph); empty when the face has none we can read.
  const unsigned char* hmtx = nullptr;
  std::size_t hmtx_size = 0;
  std::size_t long_metrics = 0;  // hhea's numberOfHMetrics
  // FreeType faces are not thread-safe: every use of `face` and `library` after loading
  // (page fills, glyph loads, scan conversion) holds this lock.
  std::mutex mutex;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();
};

// How far a slanted face moves a point at height y (font units) to the right: floor(y / 5).
// The italic faces are their upright faces drawn with this shear.
constexpr FT_Pos slant_shift(FT_Pos y) noexcept {
  return y / 5 - ((y % 5 != 0 && y < 0) ? 1 : 0);
}

// FreeType's description of an error code, e.g. "unknown file format".
std::string freetype_error_text(FT_Error error);
// FreeTypeFailed with FreeType's error number.
Error freetype_error(FT_Error error) noexcept;
// What a face or glyph failure says in its InternalError: FreeType's description for
// FreeTypeFailed, message(code) otherwise.
std::string error_text(const Error& error);

}  // namespace lorekin
