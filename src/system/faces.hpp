#pragma once
// The ten built-in TrueType faces, embedded in the module as read-only data.

#include <cstddef>

namespace lorekin {

// One face of an embedded TrueType file or collection. The bytes live in the module's
// read-only data for the whole process and are read in place, never copied.
struct FaceData {
  const unsigned char* data;
  std::size_t size;
  long index = 0;  // the face's index in a collection; 0 for a single face
  // Drawn with every outline point moved right by floor(y / 5) font units: the italic styles
  // are their upright faces sheared so, point for point what a stored italic outline holds.
  bool slanted = false;
};

// Indexed by FontStyle: Regular, Bold, Italic, BoldItalic.
extern const FaceData LEGACY_FACES[4];
extern const FaceData MODERN_FACES[4];
extern const FaceData ENCHANTING_FACE_DATA;
extern const FaceData ILLAGER_FACE_DATA;

}  // namespace lorekin
