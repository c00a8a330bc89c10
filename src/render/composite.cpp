// Source-over compositing of coverage rows: the per-pixel reference and its vector forms.
//
// Every form computes the same bytes as composite_pixel; the tests hold them to it. x86 gets
// SSE2 code in 16-bit lanes because its baseline has no 32-bit lane multiply, and every product
// here fits 16 bits; other GCC and clang targets use the compiler's vector types, where a 32-bit
// lane multiply is native (NEON); any other compiler composites pixel by pixel. A build may
// force the reference with -DLOREKIN_VECTOR_COMPOSITING=0.

#include "render/composite.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#if !defined(LOREKIN_VECTOR_COMPOSITING)
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LOREKIN_VECTOR_COMPOSITING 2  // SSE2
#elif defined(__GNUC__)
#define LOREKIN_VECTOR_COMPOSITING 1  // compiler vector types
#else
#define LOREKIN_VECTOR_COMPOSITING 0
#endif
#endif

#if LOREKIN_VECTOR_COMPOSITING == 2
#include <emmintrin.h>
#endif

namespace lorekin {
namespace render_detail {
namespace {

// ceil(2^32 / q): with n < 2^17 the rounding error of n * R[q] stays below 2^32 / q, so the
// product's top bits are exactly floor(n / q).
constexpr std::array<std::uint64_t, 256> make_reciprocals() {
  std::array<std::uint64_t, 256> r{};
  for (std::uint64_t q = 1; q < 256; ++q) r[q] = ((std::uint64_t{1} << 32) + q - 1) / q;
  return r;
}
constexpr std::array<std::uint64_t, 256> RECIPROCALS = make_reciprocals();

}  // namespace

std::uint32_t div_small(std::uint32_t n, std::uint32_t q) noexcept {
  return static_cast<std::uint32_t>((n * RECIPROCALS[q]) >> 32);
}

}  // namespace render_detail

namespace {

using render_detail::div255;

// The general source-over, for a = (k * A) / 255 >= 1.
inline void blend(const std::uint32_t src_c[3], std::uint32_t a, std::uint8_t* dst) noexcept {
  const std::uint32_t d = dst[3];
  const std::uint32_t i = 255 - a;
  const std::uint32_t out_a = a + div255(i * d);  // >= 1 because a is
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint32_t num = src_c[c] * a + div255(dst[c] * i * d);
    // Rounding the new alpha down can leave it below the weights it divides: a = 1 over
    // d = 1 gives out_a = 1 against a numerator up to 509. Clamp instead of wrapping.
    dst[c] = static_cast<std::uint8_t>(std::min(render_detail::div_small(num, out_a), 255u));
  }
  dst[3] = static_cast<std::uint8_t>(out_a);
}

// composite_pixel with the common cases first. Each shortcut is the general formula worked
// out for its inputs: a = 255 or d = 0 leave the source colour at alpha a; over d = 255 the
// alpha stays 255 and each channel is (s * a + t * (255 - a)) / 255.
inline void composite(Rgba src, const std::uint32_t src_c[3], std::uint32_t k,
                      std::uint8_t* dst) noexcept {
  const std::uint32_t a = div255(k * src.a);
  if (a == 0) return;
  const std::uint32_t d = dst[3];
  if (a == 255 || d == 0) {
    dst[0] = src.r;
    dst[1] = src.g;
    dst[2] = src.b;
    dst[3] = static_cast<std::uint8_t>(a);
  } else if (d == 255) {
    const std::uint32_t i = 255 - a;
    for (std::size_t c = 0; c < 3; ++c) {
      dst[c] = static_cast<std::uint8_t>(div255(src_c[c] * a + dst[c] * i));
    }
  } else {
    blend(src_c, a, dst);
  }
}

void reference_row(Rgba src, const std::uint8_t* k, std::uint8_t* p, std::uint32_t columns) {
  const std::uint32_t src_c[3] = {src.r, src.g, src.b};
  for (std::uint32_t c = 0; c < columns; ++c) {
    if (k[c] != 0) composite(src, src_c, k[c], p + std::size_t{c} * 4);
  }
}

// The vector forms work on groups of four pixels held as little-endian 32-bit words. A row's
// last group is read whole where the samples allow (the bytes past the row are masked off) and
// written whole where the row has room (its extra lanes have no coverage and store back the
// bytes they loaded); otherwise it is read sample by sample and goes through a copy.
template <typename Group>
void grouped_rows(const Group& group, render_detail::CoverageRows coverage,
                  render_detail::PixelRows pixels, std::uint32_t columns, std::uint32_t rows) {
  if (columns == 0 || rows == 0) return;
  const std::uint32_t last = (columns - 1) / 4;   // the last group; the ones before are full
  const std::uint32_t rest = columns - last * 4;  // 1 to 4 samples in it
  const std::uint32_t mask =
      rest == 4 ? ~0u : (1u << (8 * rest)) - 1;  // little-endian: the first ones
  // The last group may be written whole when the row has room for four pixels there (always
  // so when it is full: the room is at least the columns).
  const bool last_whole = pixels.room - last * 4 >= 4;
  // Rows whose last group is also read as a word: all of them, but those whose word would
  // reach past the samples' end.
  std::uint32_t fast_rows = 0;
  if (last_whole) {
    const auto readable = static_cast<std::size_t>(coverage.end - coverage.data);
    const std::size_t need = std::size_t{last} * 4 + 4;
    if (readable >= need) {
      // Commonly all of them; the division only for samples that end early.
      const std::size_t all = need + std::size_t{rows - 1} * coverage.stride;
      const std::size_t fit =
          coverage.stride == 0 || readable >= all ? rows : (readable - need) / coverage.stride + 1;
      fast_rows = static_cast<std::uint32_t>(std::min<std::size_t>(rows, fit));
    }
  }
  const auto full_groups = [&](const std::uint8_t* k, std::uint8_t* p) {
    for (std::uint32_t g = 0; g < last; ++g) {
      std::uint32_t four = 0;
      std::memcpy(&four, k + g * 4, 4);
      if (four != 0) group(four, p + std::size_t{g} * 16);
    }
  };
  std::uint32_t r = 0;
  for (; r < fast_rows; ++r) {
    const std::uint8_t* k = coverage.data + r * coverage.stride;
    std::uint8_t* p = pixels.data + r * pixels.stride;
    full_groups(k, p);
    std::uint32_t four = 0;
    std::memcpy(&four, k + last * 4, 4);
    four &= mask;
    if (four != 0) group(four, p + std::size_t{last} * 16);
  }
  for (; r < rows; ++r) {  // the last group sample by sample, and through a copy if need be
    const std::uint8_t* k = coverage.data + r * coverage.stride;
    std::uint8_t* p = pixels.data + r * pixels.stride;
    full_groups(k, p);
    std::uint32_t four = 0;
    for (std::uint32_t j = 0; j < rest; ++j) four |= std::uint32_t{k[last * 4 + j]} << (8 * j);
    if (four == 0) continue;
    std::uint8_t* at = p + std::size_t{last} * 16;
    if (last_whole) {
      group(four, at);
      continue;
    }
    std::uint8_t tail[16] = {};
    std::memcpy(tail, at, std::size_t{rest} * 4);
    group(four, tail);
    std::memcpy(at, tail, std::size_t{rest} * 4);
  }
}

#if LOREKIN_VECTOR_COMPOSITING == 2
#if defined(_MSC_VER) && !defined(__clang__)
#define LOREKIN_NOINLINE __declspec(noinline)
#else
#define LOREKIN_NOINLINE __attribute__((noinline))
#endif

// SSE2. Each pixel's channels sit in four 16-bit lanes, two pixels to a register; a pixel's
// alpha a and the destination's alpha d are spread over its lanes. All products and sums are
// below 2^16 (for the general formula's numerator: s a + floor(t i d / 255) <= 255 a + i d <=
// 255 (a + i) = 255^2), so 16-bit lanes hold them exactly. An opaque source (the usual text
// colour) has a = k, which the type knows, so its groups spend nothing on the source alpha.
template <bool OpaqueSource>
class Sse2Group {
 public:
  explicit Sse2Group(Rgba src) noexcept
      : alpha_(_mm_set1_epi16(static_cast<short>(src.a))),
        rgb_(_mm_set1_epi32(static_cast<int>(src.r | (src.g << 8) | (src.b << 16)))),
        opaque_(_mm_or_si128(rgb_, _mm_set1_epi32(static_cast<int>(0xFF000000u)))),
        // The alpha lane holds 255: over an opaque pixel the weighted mean gives 255 there.
        source_(_mm_unpacklo_epi8(opaque_, _mm_setzero_si128())) {}

  // A group of a bitmap's runs (GroupMask). An opaque source over four blank pixels is the
  // mask and the colour, and with Blank the caller vouches for the pixels being blank.
  template <bool Blank>
  void masked(__m128i mask, std::uint8_t* p) const noexcept {
    if constexpr (OpaqueSource) {
      if constexpr (!Blank) {
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(dst, _mm_setzero_si128())) != 0xFFFF) {
          // A group of zero samples leaves its pixels as they are.
          if (const std::uint32_t four = samples(mask); four != 0) mixed(four, dst, p);
          return;
        }
      }
      write(p, _mm_and_si128(mask, opaque_));
    } else {
      const std::uint32_t four = samples(mask);
      if constexpr (Blank) {
        const __m128i a24 = alpha_high(four);
        write(p,
              _mm_andnot_si128(_mm_cmpeq_epi32(a24, _mm_setzero_si128()), _mm_or_si128(rgb_, a24)));
      } else if (four != 0) {
        (*this)(four, p);
      }
    }
  }

  // Text is mostly drawn over blank pixels, where source-over leaves the source colour at
  // alpha a: that case is a few instructions here, and the others go out of line so that
  // they do not crowd the common loop's registers.
  void operator()(std::uint32_t four, std::uint8_t* p) const noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Four transparent black pixels, all bytes zero as in a new image: the source colour at
    // alpha a, and zero where a is 0. (A caller's pixels of alpha 0 with colour bytes go out
    // of line.)
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(dst, zero)) != 0xFFFF) return mixed(four, dst, p);
    const __m128i a24 = alpha_high(four);
    write(p, _mm_andnot_si128(_mm_cmpeq_epi32(a24, zero), _mm_or_si128(rgb_, a24)));
  }

 private:
  // a = floor(k A / 255) per pixel, in the top byte of its 32-bit lane; for an opaque
  // source that is k itself.
  __m128i alpha_high(std::uint32_t four) const noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_cvtsi32_si128(static_cast<int>(four));
    if constexpr (OpaqueSource) {
      return _mm_unpacklo_epi16(zero, _mm_unpacklo_epi8(zero, k));
    } else {
      const __m128i a16 = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(k, zero), alpha_));
      return _mm_slli_epi32(_mm_unpacklo_epi16(a16, zero), 24);
    }
  }

  // The samples of a mask, one a byte as composite_groups takes them.
  static std::uint32_t samples(__m128i mask) noexcept {
    const __m128i k = _mm_srli_epi32(mask, 24);
    const __m128i k16 = _mm_packs_epi32(k, k);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(k16, k16)));
  }

  // Some destination pixel has alpha above 0.
  LOREKIN_NOINLINE void mixed(std::uint32_t four, __m128i dst, std::uint8_t* p) const noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i k16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    const __m128i a16 = OpaqueSource ? k16 : div255(_mm_mullo_epi16(k16, alpha_));
    const __m128i a32 = _mm_unpacklo_epi16(a16, zero);
    const __m128i d32 = _mm_srli_epi32(dst, 24);
    const __m128i none = _mm_cmpeq_epi32(a32, zero);
    const __m128i c255x4 = _mm_set1_epi32(255);
    const __m128i store = _mm_or_si128(_mm_cmpeq_epi32(a32, c255x4), _mm_cmpeq_epi32(d32, zero));
    const __m128i stored = _mm_or_si128(rgb_, _mm_slli_epi32(a32, 24));
    // At full coverage (or over blank pixels): the source colour at alpha a.
    if (_mm_movemask_epi8(_mm_or_si128(none, store)) == 0xFFFF) {
      return write(p, select(none, dst, stored));
    }
    const __m128i aa = _mm_unpacklo_epi16(a16, a16);
    const __m128i a_lo = _mm_unpacklo_epi32(aa, aa), a_hi = _mm_unpackhi_epi32(aa, aa);
    const __m128i i_lo = _mm_sub_epi16(c255, a_lo), i_hi = _mm_sub_epi16(c255, a_hi);
    const __m128i t_lo = _mm_unpacklo_epi8(dst, zero), t_hi = _mm_unpackhi_epi8(dst, zero);
    const __m128i opaque = _mm_cmpeq_epi32(d32, c255x4);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(none, store), opaque)) == 0xFFFF) {
      // Over opaque pixels a weighted mean at alpha 255, (s a + t i) / 255.
      const __m128i lo =
          div255(_mm_add_epi16(_mm_mullo_epi16(source_, a_lo), _mm_mullo_epi16(t_lo, i_lo)));
      const __m128i hi =
          div255(_mm_add_epi16(_mm_mullo_epi16(source_, a_hi), _mm_mullo_epi16(t_hi, i_hi)));
      const __m128i blended = _mm_packus_epi16(lo, hi);
      return write(p, select(none, dst, select(store, stored, blended)));
    }
    // The general formula, which the shortcuts above only work out for their inputs, on every
    // lane: out_a = a + floor(i d / 255), each channel floor((s a + floor(t i d / 255)) / out_a)
    // clamped to 255.
    const __m128i lo = general(a_lo, i_lo, t_lo), hi = general(a_hi, i_hi, t_hi);
    return write(p, select(none, dst, _mm_packus_epi16(lo, hi)));
  }

  // floor(n / 255) per 16-bit lane, exact for every n < 2^16.
  static __m128i div255(__m128i n) noexcept {
    return _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  }
  static __m128i select(__m128i mask, __m128i yes, __m128i no) noexcept {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  static void write(std::uint8_t* p, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }

  // Two pixels: a and i = 255 - a spread over each pixel's lanes, t its channels. Returns the
  // 16-bit result lanes, alpha included.
  __m128i general(__m128i a, __m128i i, __m128i t) const noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
    const __m128i id = _mm_mullo_epi16(i, d);
    // floor(t i d / 255) as t q + floor(t r / 255) with i d = 255 q + r: each step below 2^16.
    const __m128i q = div255(id);
    const __m128i r = _mm_sub_epi16(id, _mm_mullo_epi16(q, _mm_set1_epi16(255)));
    const __m128i out_a = _mm_add_epi16(a, q);
    const __m128i num =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(source_, a), _mm_mullo_epi16(t, q)),
                      div255(_mm_mullo_epi16(t, r)));
    // num < 2^16 and out_a <= 255. The quotient is num times the pixel's float reciprocal, plus
    // 2^-12: both roundings together are off by less than 2^-14 below 256, and the true
    // quotient's fraction is 0 or between 1/255 and 1 - 1/255, so truncation floors it the
    // same; at 256 and above the saturating packs clamp both to 255. Lanes without coverage may
    // have out_a = 0; they divide by 1 and are dropped by the caller.
    const __m128i divisor = _mm_max_epi16(out_a, _mm_set1_epi16(1));
    const __m128i pixels =
        _mm_unpacklo_epi64(_mm_unpacklo_epi16(divisor, zero), _mm_unpackhi_epi16(divisor, zero));
    const __m128 reciprocal = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(pixels));
    const __m128 nudge = _mm_set1_ps(1.0f / 4096.0f);
    const auto quotient = [&](__m128i n16, __m128 inverse) {
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n16), inverse), nudge));
    };
    const __m128i lo =
        quotient(_mm_unpacklo_epi16(num, zero), _mm_shuffle_ps(reciprocal, reciprocal, 0x00));
    const __m128i hi =
        quotient(_mm_unpackhi_epi16(num, zero), _mm_shuffle_ps(reciprocal, reciprocal, 0xAA));
    const __m128i channels = _mm_packs_epi32(lo, hi);  // quotients up to 65535 saturate at 32767
    const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return select(alpha_lanes, out_a, channels);
  }

  __m128i alpha_, rgb_, opaque_, source_;  // in this order: each is made from those before
};
#endif

#if LOREKIN_VECTOR_COMPOSITING == 1
// Compiler vector types, four 32-bit lanes; a lane without coverage keeps its pixel.
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));

// floor(n / 255) for n <= 65535, exactly.
inline U32x4 div255_small(U32x4 n) noexcept {
  return (n * 0x8081u) >> 23;
}

class VectorGroup {
 public:
  explicit VectorGroup(Rgba src) noexcept : src_(src), c_{src.r, src.g, src.b} {}

  void operator()(std::uint32_t four, std::uint8_t* p) const noexcept {
    const U32x4 kv = {four & 0xFFu, (four >> 8) & 0xFFu, (four >> 16) & 0xFFu, four >> 24};
    U32x4 dst;
    std::memcpy(&dst, p, 16);
    const U32x4 a = div255_small(kv * std::uint32_t{src_.a});
    const U32x4 i = 255u - a;
    const U32x4 d = dst >> 24;
    const auto none = reinterpret_cast<U32x4>(a == 0u);
    // The common groups first: over blank pixels (or at full coverage) the source colour at
    // alpha a, over opaque ones a weighted mean at alpha 255; no division.
    const auto store = reinterpret_cast<U32x4>((a == 255u) | (d == 0u));
    const auto opaque = reinterpret_cast<U32x4>(d == 255u);
    const U32x4 handled = none | store | opaque;
    U32x4 out;
    if ((handled[0] & handled[1] & handled[2] & handled[3]) != 0) {
      const U32x4 r = div255_small(c_[0] * a + (dst & 0xFFu) * i);
      const U32x4 g = div255_small(c_[1] * a + ((dst >> 8) & 0xFFu) * i);
      const U32x4 b = div255_small(c_[2] * a + ((dst >> 16) & 0xFFu) * i);
      const U32x4 blended = r | (g << 8) | (b << 16) | 0xFF000000u;
      const U32x4 stored = (c_[0] | (c_[1] << 8) | (c_[2] << 16)) | (a << 24);
      out = (store & stored) | (~store & blended);
    } else {
      // Every lane takes the general formula of `blend`.
      const U32x4 id = i * d;  // <= 255 * 255
      const U32x4 id_q = div255_small(id);
      const U32x4 id_r = id - id_q * 255u;
      const U32x4 out_a = a + id_q;
      const F32x4 divisor = __builtin_convertvector(out_a | (out_a == 0u ? 1u : 0u), F32x4);
      out = out_a << 24;
      for (std::uint32_t c = 0; c < 3; ++c) {
        const U32x4 t = (dst >> (8 * c)) & 0xFFu;
        // floor(t * i * d / 255), split so that each step stays below 2^16: id = 255 q + r.
        const U32x4 num = c_[c] * a + t * id_q + div255_small(t * id_r);
        // num < 2^17 and out_a <= 255: a float quotient below 256 is within 2^-17 of the
        // true one, whose fraction is 0 or at least 1/255, so it floors the same; at 256 and
        // above both clamp to 255.
        const F32x4 q = __builtin_convertvector(num, F32x4) / divisor;
        const U32x4 v = __builtin_convertvector(q < 255.0f ? q : 255.0f, U32x4);
        out |= v << (8 * c);
      }
    }
    out = (none & dst) | (~none & out);
    std::memcpy(p, &out, 16);
  }

 private:
  Rgba src_;
  std::uint32_t c_[3];
};
#endif

}  // namespace

void composite_pixel(Rgba src, std::uint8_t k, std::uint8_t* dst) noexcept {
  const std::uint32_t src_c[3] = {src.r, src.g, src.b};
  composite(src, src_c, k, dst);
}

render_detail::MaskedBitmap render_detail::coverage_masks(const std::uint8_t* coverage,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::vector<GroupMask>& masks) {
  const auto has_samples = [&](std::uint32_t r) {
    const std::uint8_t* row = coverage + std::size_t{r} * width;
    return std::any_of(row, row + width, [](std::uint8_t k) { return k != 0; });
  };
  std::uint32_t top = 0, end = height;
  while (top < end && !has_samples(top)) ++top;
  while (end > top && !has_samples(end - 1)) --end;
  const std::uint32_t groups = (width + 3) / 4;
  MaskedBitmap made{static_cast<std::uint32_t>(masks.size()), static_cast<std::uint16_t>(top),
                    static_cast<std::uint16_t>(end - top), static_cast<std::uint16_t>(groups)};
  for (std::uint32_t r = top; r < end; ++r) {
    const std::uint8_t* row = coverage + std::size_t{r} * width;
    for (std::uint32_t c = 0; c < width; c += 4) {
      GroupMask m{};
      for (std::uint32_t j = 0; j < 4 && c + j < width; ++j) {
        const std::uint32_t k = row[c + j];
        m.lanes[j] = (k << 24) | (k != 0 ? 0xFFFFFFu : 0u);
      }
      masks.push_back(m);
    }
  }
  return made;
}

namespace {

// The samples of a mask, one a byte.
inline std::uint32_t samples_of(const render_detail::GroupMask& m) noexcept {
  return (m.lanes[0] >> 24) | ((m.lanes[1] >> 24) << 8) | ((m.lanes[2] >> 24) << 16) |
         (m.lanes[3] & 0xFF000000u);
}

// Each group of the bitmap with samples, as its samples and its first pixel.
template <typename Group>
void each_masked(const Group& group, const render_detail::GroupMask* masks,
                 const render_detail::MaskedBitmap& bitmap,
                 const render_detail::PixelRows& pixels) noexcept {
  // Copies, which the stores into the pixels cannot be taken to change.
  const std::size_t stride = pixels.stride;
  const std::uint32_t groups = bitmap.groups, rows = bitmap.rows;
  std::uint8_t* row = pixels.data + bitmap.top * stride;
  const render_detail::GroupMask* m = masks + bitmap.first;
  for (std::uint32_t r = 0; r < rows; ++r, row += stride) {
    for (std::uint32_t g = 0; g < groups; ++g, ++m) {
      if (const std::uint32_t four = samples_of(*m); four != 0) group(four, row + g * 16);
    }
  }
}

#if LOREKIN_VECTOR_COMPOSITING == 2
template <bool Blank, bool OpaqueSource>
void sse2_masked(const Sse2Group<OpaqueSource>& group, const render_detail::GroupMask* masks,
                 const render_detail::MaskedBitmap& bitmap,
                 const render_detail::PixelRows& pixels) noexcept {
  const std::size_t stride = pixels.stride;
  const std::uint32_t groups = bitmap.groups, rows = bitmap.rows;
  std::uint8_t* row = pixels.data + bitmap.top * stride;
  const auto* m = reinterpret_cast<const __m128i*>(masks + bitmap.first);
  for (std::uint32_t r = 0; r < rows; ++r, row += stride) {
    for (std::uint32_t g = 0; g < groups; ++g, ++m) {
      group.template masked<Blank>(_mm_loadu_si128(m), row + g * 16);
    }
  }
}

template <bool OpaqueSource>
void sse2_masked(Rgba src, const render_detail::GroupMask* masks,
                 const render_detail::MaskedBitmap& bitmap, const render_detail::PixelRows& pixels,
                 bool blank) noexcept {
  const Sse2Group<OpaqueSource> group(src);
  if (blank) return sse2_masked<true>(group, masks, bitmap, pixels);
  sse2_masked<false>(group, masks, bitmap, pixels);
}
#endif

}  // namespace

void render_detail::composite_groups(Rgba src, const GroupMask* masks, const MaskedBitmap& bitmap,
                                     const PixelRows& pixels,
                                     [[maybe_unused]] bool blank) noexcept {
#if LOREKIN_VECTOR_COMPOSITING == 2
  if (src.a == 255) return sse2_masked<true>(src, masks, bitmap, pixels, blank);
  return sse2_masked<false>(src, masks, bitmap, pixels, blank);
#elif LOREKIN_VECTOR_COMPOSITING == 1
  if constexpr (std::endian::native == std::endian::little) {
    return each_masked(VectorGroup(src), masks, bitmap, pixels);
  }
#endif
  // The reference, a group's samples taken apart into a row of four.
  each_masked(
      [src](std::uint32_t four, std::uint8_t* p) {
        std::uint8_t k[4];
        for (std::uint32_t j = 0; j < 4; ++j) k[j] = static_cast<std::uint8_t>(four >> (8 * j));
        reference_row(src, k, p, 4);
      },
      masks, bitmap, pixels);
}

void render_detail::pair_groups(Rgba shadow_color, Rgba glyph_color, const std::uint8_t* coverage,
                                std::uint32_t width, std::uint32_t height, std::uint32_t dx,
                                std::uint32_t dy, std::vector<PairGroup>& out) {
  // The sample of the bitmap at (column, row) of a copy placed (x, y) into the pair's box.
  const auto sample = [&](std::uint32_t column, std::uint32_t row, std::uint32_t x,
                          std::uint32_t y) -> std::uint8_t {
    if (column < x || row < y || column - x >= width || row - y >= height) return 0;
    return coverage[std::size_t{row - y} * width + (column - x)];
  };
  for (std::uint32_t r = 0; r < height + dy; ++r) {
    for (std::uint32_t c = 0; c < width + dx; c += 4) {
      PairGroup g{};
      for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint8_t s = sample(c + j, r, dx, dy), k = sample(c + j, r, 0, 0);
        g.shadow |= std::uint32_t{s} << (8 * j);
        g.glyph |= std::uint32_t{k} << (8 * j);
        // The reference's own bytes, over a blank pixel.
        if (s != 0) composite_pixel(shadow_color, s, g.blank + 4 * j);
        if (k != 0) composite_pixel(glyph_color, k, g.blank + 4 * j);
      }
      if (g.shadow == 0 && g.glyph == 0) continue;
      g.row = static_cast<std::uint16_t>(r);
      g.column = static_cast<std::uint16_t>(c);
      out.push_back(g);
    }
  }
}

namespace {

template <typename ShadowGroup, typename GlyphGroup>
void each_pair(const ShadowGroup& shadow, const GlyphGroup& glyph,
               std::span<const render_detail::PairGroup> groups,
               const render_detail::PixelRows& pixels) noexcept {
  std::uint8_t* const data = pixels.data;
  const std::size_t stride = pixels.stride;
  // Pixels drawn before only where the pair has no samples (a neighbour's edge, commonly):
  // the blank pixels take the group's own, the others stay. Apart from the loop, so that the
  // blank groups' test keeps to registers.
  const auto drawn_on = [&](const render_detail::PairGroup& g, std::uint8_t* p) {
    std::uint32_t lanes[4], out[4];
    std::memcpy(lanes, p, 16);
    std::memcpy(out, g.blank, 16);
    const std::uint32_t samples = g.shadow | g.glyph;
    bool apart = true;
    for (std::uint32_t j = 0; j < 4; ++j) {
      if (lanes[j] == 0) continue;
      apart = apart && ((samples >> (8 * j)) & 0xFFu) == 0;
      out[j] = lanes[j];
    }
    if (apart) {
      std::memcpy(p, out, 16);
      return;
    }
    if (g.shadow != 0) shadow(g.shadow, p);
    if (g.glyph != 0) glyph(g.glyph, p);
  };
  for (const render_detail::PairGroup& g : groups) {
    std::uint8_t* const p = data + g.row * stride + std::size_t{g.column} * 4;
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    if ((low | high) != 0) {
      drawn_on(g, p);
      continue;
    }
    std::memcpy(p, g.blank, 16);
  }
}

#if LOREKIN_VECTOR_COMPOSITING == 2
template <typename ShadowGroup>
void pairs_with_shadow(const ShadowGroup& shadow, Rgba glyph_color,
                       std::span<const render_detail::PairGroup> groups,
                       const render_detail::PixelRows& pixels) noexcept {
  if (glyph_color.a == 255) return each_pair(shadow, Sse2Group<true>(glyph_color), groups, pixels);
  each_pair(shadow, Sse2Group<false>(glyph_color), groups, pixels);
}
#endif

}  // namespace

void render_detail::composite_pairs(Rgba shadow_color, Rgba glyph_color,
                                    std::span<const PairGroup> groups, const PixelRows& pixels,
                                    bool blank) noexcept {
  if (blank) {
    std::uint8_t* const data = pixels.data;
    const std::size_t stride = pixels.stride;
    for (const PairGroup& g : groups) {
      std::memcpy(data + g.row * stride + std::size_t{g.column} * 4, g.blank, 16);
    }
    return;
  }
#if LOREKIN_VECTOR_COMPOSITING == 2
  if (shadow_color.a == 255) {
    return pairs_with_shadow(Sse2Group<true>(shadow_color), glyph_color, groups, pixels);
  }
  return pairs_with_shadow(Sse2Group<false>(shadow_color), glyph_color, groups, pixels);
#elif LOREKIN_VECTOR_COMPOSITING == 1
  if constexpr (std::endian::native == std::endian::little) {
    return each_pair(VectorGroup(shadow_color), VectorGroup(glyph_color), groups, pixels);
  }
#endif
  const auto reference = [](Rgba src) {
    return [src](std::uint32_t four, std::uint8_t* p) {
      std::uint8_t k[4];
      for (std::uint32_t j = 0; j < 4; ++j) k[j] = static_cast<std::uint8_t>(four >> (8 * j));
      reference_row(src, k, p, 4);
    };
  };
  each_pair(reference(shadow_color), reference(glyph_color), groups, pixels);
}

void render_detail::composite_rows(Rgba src, const CoverageRows& coverage, const PixelRows& block,
                                   std::uint32_t columns, std::uint32_t rows) noexcept {
  const PixelRows pixels{block.data, block.stride, std::max(block.room, columns)};
#if LOREKIN_VECTOR_COMPOSITING == 2
  if (src.a == 255) {
    grouped_rows(Sse2Group<true>(src), coverage, pixels, columns, rows);
  } else {
    grouped_rows(Sse2Group<false>(src), coverage, pixels, columns, rows);
  }
  return;
#elif LOREKIN_VECTOR_COMPOSITING == 1
  // The lanes hold pixels as little-endian words; elsewhere the reference.
  if constexpr (std::endian::native == std::endian::little) {
    grouped_rows(VectorGroup(src), coverage, pixels, columns, rows);
    return;
  }
#endif
  for (std::uint32_t r = 0; r < rows; ++r) {
    reference_row(src, coverage.data + r * coverage.stride, pixels.data + r * pixels.stride,
                  columns);
  }
}

}  // namespace lorekin
