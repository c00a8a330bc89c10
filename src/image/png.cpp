// PNG encoding: the signature, IHDR, the rows deflated by zlib into IDAT chunks, IEND.

#include "image/png.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace lorekin {
namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t BYTES_PER_PIXEL = 4;
// Rows (with their filter type byte) are deflated in batches of about this many bytes: small enough
// to stay in cache and to bound the scratch memory, large enough that zlib's per-call cost does not
// show.
constexpr std::size_t BATCH_BYTES = 128 * 1024;
// zlib counts input and output in 32-bit unsigned integers; one call takes at most this much.
constexpr std::size_t ZLIB_STEP = std::size_t{1} << 30;
// Under PNG's limit of 2^31 - 1 data bytes per chunk.
constexpr std::size_t MAX_IDAT = std::size_t{1} << 30;

void put_u32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appends chunks to the file; the IDAT chunk stays open while compressed data arrives and is
// split when it reaches its limit.
class ChunkWriter {
 public:
  ChunkWriter(std::vector<std::uint8_t>& out, std::size_t max_idat) noexcept
      : out_(out), max_idat_(max_idat) {}

  void chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
    open(type);
    out_.insert(out_.end(), data.begin(), data.end());
    close();
  }

  void idat(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      if (!open_) open("IDAT");
      const std::size_t take = std::min(n, max_idat_ - (out_.size() - start_ - 8));
      out_.insert(out_.end(), data, data + take);
      data += take;
      n -= take;
      if (out_.size() - start_ - 8 == max_idat_) close();
    }
  }

  void end_idat() {
    if (open_) close();
  }

 private:
  void open(const char (&type)[5]) {
    start_ = out_.size();
    out_.resize(start_ + 8);
    std::memcpy(out_.data() + start_ + 4, type, 4);
    open_ = true;
  }

  // Length before the type, CRC of type and data after them.
  void close() {
    const std::size_t length = out_.size() - start_ - 8;
    put_u32(out_.data() + start_, static_cast<std::uint32_t>(length));
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), out_.data() + start_ + 4, length + 4);
    std::uint8_t tail[4];
    put_u32(tail, static_cast<std::uint32_t>(crc));
    out_.insert(out_.end(), tail, tail + 4);
    open_ = false;
  }

  std::vector<std::uint8_t>& out_;
  std::size_t max_idat_;
  std::size_t start_ = 0;  // where the open chunk's length field is
  bool open_ = false;
};

// Frees zlib's state on every way out.
struct Deflater {
  z_stream z{};
  bool live = false;
  ~Deflater() {
    if (live) deflateEnd(&z);
  }
};

// Every row is left unfiltered (filter type 0). Rendered text is runs of transparent pixels
// and of a few exact colours that recur along and across rows; unfiltered, those recur as the
// same byte strings and deflate matches them. Measured on rendered text, Sub, Up and the usual
// per-row choice among them (least sum of magnitudes) gave files 30 to 45% larger and took longer.
void copy_row(const std::uint8_t* row, std::size_t n, std::uint8_t* out) noexcept {
  out[0] = 0;
  std::memcpy(out + 1, row, n);
}

// Feeds `n` bytes to deflate (all of them, or the end of the stream when `finish`), passing
// what comes out to the IDAT chunks. False when zlib reports a fault; throws when it runs out
// of memory.
bool deflate_into(z_stream& z, const std::uint8_t* in, std::size_t n, bool finish,
                  std::vector<std::uint8_t>& buffer, ChunkWriter& chunks) {
  do {
    const std::size_t step = std::min(n, ZLIB_STEP);
    z.next_in = const_cast<Bytef*>(in);  // zlib's interface predates const; it never writes
    z.avail_in = static_cast<uInt>(step);
    in += step;
    n -= step;
    const int flush = finish && n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      chunks.idat(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && status != Z_STREAM_END) return false;
  } while (n > 0);
  return true;
}

}  // namespace

namespace png_detail {

PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level, std::size_t max_idat) {
  Error refused{};
  refused.width = width;
  refused.height = height;
  if (compress_level < 0 || compress_level > 9) return ErrorCode::BadLevel;
  if (width == 0 || height == 0) {
    refused.code = ErrorCode::EmptyImage;
    return refused;
  }
  if (width > PNG_MAX_DIMENSION || height > PNG_MAX_DIMENSION) {
    refused.code = ErrorCode::PngTooLarge;
    return refused;
  }
  // Both dimensions are below 2^31, so width * height * 4 is below 2^64.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (expected != rgba.size()) return ErrorCode::SizeMismatch;
  const std::size_t row_bytes = std::size_t{width} * BYTES_PER_PIXEL;
  const std::size_t stride = row_bytes + 1;  // the filter type byte leads each row
  const std::size_t batch_rows = std::clamp<std::size_t>(BATCH_BYTES / stride, 1, height);

  Deflater deflater;
  // zlib's default window and memory level (about 256 KiB of state); a larger hash table was
  // measured slower on text images, its extra cache misses outweighing the shorter chains.
  switch (deflateInit2(&deflater.z, compress_level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY)) {
    case Z_OK: break;
    case Z_MEM_ERROR: throw std::bad_alloc();
    default: return ErrorCode::ZlibFailed;
  }
  deflater.live = true;

  std::vector<std::uint8_t> out;
  // Text images compress to a few percent: one growth step at most for most of them. Capped so
  // that a huge image does not ask for a huge block its file may never need.
  constexpr std::size_t RESERVE_CAP = std::size_t{16} << 20;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected / 16, RESERVE_CAP)) + 64);
  ChunkWriter chunks(out, std::max<std::size_t>(max_idat, 1));
  out.insert(out.end(), SIGNATURE.begin(), SIGNATURE.end());
  std::uint8_t ihdr[13];
  put_u32(ihdr, width);
  put_u32(ihdr + 4, height);
  ihdr[8] = 8;   // bits per channel
  ihdr[9] = 6;   // colour type: RGBA
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, filter type per row
  ihdr[12] = 0;  // no interlacing
  chunks.chunk("IHDR", ihdr);

  std::vector<std::uint8_t> rows_in(batch_rows * stride);
  std::vector<std::uint8_t> compressed(64 * 1024);
  for (std::size_t y = 0; y < height; y += batch_rows) {
    const std::size_t rows = std::min<std::size_t>(batch_rows, height - y);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* row = rgba.data() + (y + r) * row_bytes;
      copy_row(row, row_bytes, rows_in.data() + r * stride);
    }
    if (!deflate_into(deflater.z, rows_in.data(), rows * stride, y + rows == height, compressed,
                      chunks)) {
      return ErrorCode::ZlibFailed;
    }
  }
  chunks.end_idat();
  chunks.chunk("IEND", {});
  return out;
}

}  // namespace png_detail

PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level) {
  return png_detail::encode_png(rgba, width, height, compress_level, MAX_IDAT);
}

}  // namespace lorekin
