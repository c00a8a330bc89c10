// The face tables: pointer and length of each face that faces.S embeds. Both are link-time
// constants, so the tables are constant-initialised and usable from any static initialiser.

#include "system/faces.hpp"

#include "face_sizes.h"

#define LOREKIN_FACE_SYMBOL(name) \
  extern "C" __attribute__((visibility("hidden"))) const unsigned char name[]

LOREKIN_FACE_SYMBOL(lorekin_face_legacy_regular);
LOREKIN_FACE_SYMBOL(lorekin_face_legacy_bold);
LOREKIN_FACE_SYMBOL(lorekin_face_legacy_italic);
LOREKIN_FACE_SYMBOL(lorekin_face_legacy_bolditalic);
LOREKIN_FACE_SYMBOL(lorekin_face_modern_regular);
LOREKIN_FACE_SYMBOL(lorekin_face_modern_bold);
LOREKIN_FACE_SYMBOL(lorekin_face_modern_italic);
LOREKIN_FACE_SYMBOL(lorekin_face_modern_bolditalic);
LOREKIN_FACE_SYMBOL(lorekin_face_enchanting);
LOREKIN_FACE_SYMBOL(lorekin_face_illager);

namespace lorekin {

const FaceData LEGACY_FACES[4] = {
    {lorekin_face_legacy_regular, LOREKIN_FACE_SIZE_LEGACY_REGULAR},
    {lorekin_face_legacy_bold, LOREKIN_FACE_SIZE_LEGACY_BOLD},
    {lorekin_face_legacy_italic, LOREKIN_FACE_SIZE_LEGACY_ITALIC},
    {lorekin_face_legacy_bolditalic, LOREKIN_FACE_SIZE_LEGACY_BOLDITALIC},
};

const FaceData MODERN_FACES[4] = {
    {lorekin_face_modern_regular, LOREKIN_FACE_SIZE_MODERN_REGULAR},
    {lorekin_face_modern_bold, LOREKIN_FACE_SIZE_MODERN_BOLD},
    {lorekin_face_modern_italic, LOREKIN_FACE_SIZE_MODERN_ITALIC},
    {lorekin_face_modern_bolditalic, LOREKIN_FACE_SIZE_MODERN_BOLDITALIC},
};

const FaceData ENCHANTING_FACE_DATA = {lorekin_face_enchanting, LOREKIN_FACE_SIZE_ENCHANTING};
const FaceData ILLAGER_FACE_DATA = {lorekin_face_illager, LOREKIN_FACE_SIZE_ILLAGER};

}  // namespace lorekin
