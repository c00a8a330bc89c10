#pragma once
// The ten built-in TrueType faces, embedded in the module as read-only data.

#include <cstddef>

namespace lorekin {

// One embedded TrueType file. The bytes live in the module's read-only data for the whole
// process and are read in place, never copied.
struct FaceData {
  const unsigned char* data;
  std::size_t size;
};

// Indexed by FontStyle: Regular, Bold, Italic, BoldItalic.
extern const FaceData LEGACY_FACES[4];
extern const FaceData MODERN_FACES[4];
extern const FaceData ENCHANTING_FACE_DATA;
extern const FaceData ILLAGER_FACE_DATA;

}  // namespace lorekin
