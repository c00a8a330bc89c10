// The face tables: where each built-in face is in the embedded collection. The collection's
// address and length are link-time constants, so the tables are constant-initialised and
// usable from any static initialiser. The entries come from the generator's face table
// (faces_table.inc); the bytes from faces.S (.incbin) or the generated faces_data.c.

#include "system/faces.hpp"

#if defined(LOREKIN_FACES_ROW_BYTES)
// faces_data.c: the collection as the rows of one two-dimensional array, contiguous by the
// array's layout.
extern "C" const unsigned char lorekin_faces[][LOREKIN_FACES_ROW_BYTES];
#define LOREKIN_FACES_BYTES (&lorekin_faces[0][0])
#else
#if defined(__GNUC__)
#define LOREKIN_FACES_HIDDEN __attribute__((visibility("hidden")))
#else
#define LOREKIN_FACES_HIDDEN
#endif
extern "C" LOREKIN_FACES_HIDDEN const unsigned char lorekin_faces[];
#define LOREKIN_FACES_BYTES lorekin_faces
#endif

namespace lorekin {

#include "faces_table.inc"

}  // namespace lorekin
