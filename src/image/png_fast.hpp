#pragma once
// The PNG encoder's levels 1 to 6: a zlib stream made by matching each byte against the pixel
// before it, the pixel above it and recent places of the same 4 bytes, Huffman coded per block.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lorekin::png_detail {

// The zlib stream of `size` bytes of filtered rows, `stride` bytes apart (filter byte included),
// appended to `out`. `effort` 1 matches a pixel back, a row back and the last place the same 4
// bytes were seen; 2 the last four such places, lazily; 3 the last eight, searching further.
// Throws std::bad_alloc when memory runs out.
void deflate_rows_fast(const std::uint8_t* rows, std::size_t size, std::size_t stride, int effort,
                       std::vector<std::uint8_t>& out);

}  // namespace lorekin::png_detail
