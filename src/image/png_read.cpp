// PNG decoding through libspng, and the data URLs servers send their favicons in.
//
// The input is anyone's: libspng checks every chunk's checksum and the zlib streams', and
// its row-by-row inflation never holds more than two rows besides the image. What is left to
// bound here is what the file's header asks for (checked before decoding) and the memory the
// ancillary chunks it parses may take.

#include <spng.h>

#include <array>
#include <cstring>
#include <memory>

#include "image/image.hpp"

namespace lorekin {
namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks (text, profiles, palettes of suggestions) are parsed and dropped: no chunk
// of them may be larger than this, nor all of them together (zTXt and iCCP inflated) take
// more than the cache limit, so that a small file cannot ask for much memory through them.
constexpr std::size_t CHUNK_LIMIT = std::size_t{4} << 20;
constexpr std::size_t CACHE_LIMIT = std::size_t{16} << 20;

struct FreeContext {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, FreeContext>;

Error spng_failure(int code) noexcept {
  if (code == SPNG_EMEM) return Error{ErrorCode::OutOfMemory};
  Error error{ErrorCode::BadPng};
  error.library_error = code;
  return error;
}

int base64_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

Error bad_base64(std::size_t offset) noexcept {
  Error error{ErrorCode::BadBase64};
  error.offset = offset;
  return error;
}

}  // namespace

bool has_png_signature(std::span<const std::uint8_t> data) noexcept {
  return data.size() >= SIGNATURE.size() &&
         std::memcmp(data.data(), SIGNATURE.data(), SIGNATURE.size()) == 0;
}

ImageResult read_png(std::span<const std::uint8_t> data, const PngReadLimits& limits) {
  if (!has_png_signature(data)) return spng_failure(SPNG_ESIGNATURE);
  const Context ctx(spng_ctx_new(0));
  if (!ctx) return Error{ErrorCode::OutOfMemory};
  int status = spng_set_chunk_limits(ctx.get(), CHUNK_LIMIT, CACHE_LIMIT);
  if (status == 0) status = spng_set_png_buffer(ctx.get(), data.data(), data.size());
  spng_ihdr ihdr{};
  if (status == 0) status = spng_get_ihdr(ctx.get(), &ihdr);
  if (status != 0) return spng_failure(status);

  const std::uint64_t bytes = std::uint64_t{ihdr.width} * ihdr.height * 4;
  if (ihdr.width > limits.max_side || ihdr.height > limits.max_side || bytes > limits.max_bytes) {
    Error refused{ErrorCode::PngTooLargeToRead};
    refused.width = ihdr.width;
    refused.height = ihdr.height;
    return refused;
  }
  std::size_t size = 0;
  status = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (status != 0) return spng_failure(status);
  ImageResult made = make_image(ihdr.width, ihdr.height);
  if (!made.ok()) return made;
  Image& image = made.value();
  if (size != image.size) return spng_failure(SPNG_EINTERNAL);
  // Transparency from tRNS, as a viewer shows it; samples otherwise as stored (no gamma).
  status = spng_decode_image(ctx.get(), image.pixels.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  // Then the chunks after the pixels, up to IEND: a file cut short or damaged after its
  // image data is refused as any other broken file, except one cut inside IEND (which
  // holds nothing: the pixels are whole and checked), which other readers take too.
  if (status == 0) status = spng_decode_chunks(ctx.get());
  if (status != 0) return spng_failure(status);
  return made;
}

std::string_view png_problem(int library_error) noexcept {
  // libspng's words, but for the two a broken download gives most, said plainly.
  if (library_error == SPNG_EOF || library_error == SPNG_IO_EOF) return "the data ends early";
  if (library_error == SPNG_ESIGNATURE) return "no PNG signature";
  return spng_strerror(library_error);
}

Result<std::vector<std::uint8_t>> png_from_data_url(std::string_view url) {
  constexpr std::string_view PREFIX = "data:image/png;base64,";
  if (!url.starts_with(PREFIX)) return ErrorCode::NotPngDataUrl;
  std::vector<std::uint8_t> out;
  out.reserve((url.size() - PREFIX.size()) / 4 * 3 + 3);
  std::uint32_t group = 0;              // the sextets of the group read so far
  int in_group = 0;                     // how many
  std::size_t last_digit = 0;           // where the last one was
  std::size_t padding_at = url.size();  // the first '=', if any
  int padding = 0;
  for (std::size_t i = PREFIX.size(); i < url.size(); ++i) {
    const char c = url[i];
    if (is_ascii_space(c)) continue;
    if (c == '=') {
      if (padding++ == 0) padding_at = i;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0 || padding > 0) return bad_base64(i);
    group = group << 6 | static_cast<std::uint32_t>(v);
    last_digit = i;
    if (++in_group == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      in_group = 0;
    }
  }
  if (in_group == 1) return bad_base64(last_digit);  // six bits make no byte
  // Padding, when present, completes the last group exactly.
  if (padding > 0 && (in_group == 0 || in_group + padding != 4)) return bad_base64(padding_at);
  if (in_group == 2) out.push_back(static_cast<std::uint8_t>(group >> 4));
  if (in_group == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}

ImageResult read_png_data_url(std::string_view url) {
  const Result<std::vector<std::uint8_t>> png = png_from_data_url(url);
  if (!png.ok()) return png.error();
  return read_png(png.value());
}

}  // namespace lorekin
