// The encoder's own deflate: rendered text is runs of a pixel, rows that repeat the row above
// and glyphs that recur, so each byte is matched against 4 bytes back (the pixel before), a row
// back (the pixel above) and the last places the same 4 bytes were seen, and a match is
// extended 8 bytes at a time. Where none holds 3 bytes the byte goes out as a literal. Blocks
// of tokens are Huffman coded with their own codes, or stored where that is smaller.
//
// Why by hand: libdeflate's level 1, the fastest deflate packaged, ran at about 0.3x fpng's
// speed on text pictures, against a goal of 0.5x; matching only the places text repeats gets
// there at smaller sizes. It only writes: every read is of `rows`, below `size`. zlib, Pillow
// and libspng read its streams back in the tests, and fuzz_png_write checks them pixel for
// pixel (ARCHITECTURE.md).

#include "image/png_fast.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace lorekin::png_detail {
namespace {

constexpr std::size_t MIN_MATCH = 3;
constexpr std::size_t MAX_MATCH = 258;
constexpr std::size_t MAX_DISTANCE = 32768;
constexpr std::size_t BLOCK_TOKENS = std::size_t{1} << 14;
constexpr int LITLEN_SYMBOLS = 286;
constexpr int DIST_SYMBOLS = 30;
constexpr int END_OF_BLOCK = 256;
// A token: a literal byte, or MATCH | length << 15 | (distance - 1).
constexpr std::uint32_t MATCH = 0x80000000u;
constexpr unsigned HASH_BITS = 12;

struct Table {
  std::array<std::uint16_t, MAX_MATCH + 1> length_symbol{};
  std::array<std::uint8_t, MAX_MATCH + 1> length_bits{};
  std::array<std::uint16_t, MAX_MATCH + 1> length_extra{};
};

constexpr Table make_table() {
  constexpr std::uint16_t base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  Table t;
  for (int code = 0; code < 29; ++code) {
    const int last = code == 28 ? 258 : base[code] + (1 << bits[code]) - 1;
    for (int len = base[code]; len <= last && len <= 258; ++len) {
      t.length_symbol[static_cast<std::size_t>(len)] = static_cast<std::uint16_t>(257 + code);
      t.length_bits[static_cast<std::size_t>(len)] = bits[code];
      t.length_extra[static_cast<std::size_t>(len)] = static_cast<std::uint16_t>(len - base[code]);
    }
  }
  return t;
}
constexpr Table TABLE = make_table();

struct Distance {
  int symbol;
  unsigned bits;
  std::uint32_t extra;
};

// The distance symbol of distance - 1 below 256 at [distance - 1], else at [256 + (distance - 1
// >> 7)], as zlib tabulates it.
struct DistanceTable {
  std::array<std::uint8_t, 512> symbol{};
};

constexpr DistanceTable make_distance_table() {
  constexpr std::uint16_t base[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  DistanceTable t;
  for (std::uint8_t code = 0; code < 30; ++code) {
    const std::size_t end = code == 29 ? MAX_DISTANCE + 1 : base[code + 1];
    for (std::size_t d = base[code]; d < end; ++d) {
      t.symbol[d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7)] = code;
    }
  }
  return t;
}

Distance distance_code(std::size_t distance) noexcept {
  static constexpr std::uint16_t BASE[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr DistanceTable TABLE_D = make_distance_table();
  const std::size_t at = distance - 1 < 256 ? distance - 1 : 256 + ((distance - 1) >> 7);
  const int code = TABLE_D.symbol[at];
  return {code, code < 4 ? 0u : static_cast<unsigned>(code / 2 - 1),
          static_cast<std::uint32_t>(distance - BASE[code])};
}

// How many of the bytes at `a` equal those at `b`, up to `limit`.
std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) noexcept {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      // The first differing byte: the lowest set byte of the difference on a little-endian
      // machine; elsewhere counted by hand.
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
      }
      break;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Code lengths of at most `limit` bits for `count` symbols of frequencies `freq`, at least two
// symbols coded (decoders expect a complete code).
void code_lengths(const std::uint32_t* freq, int count, unsigned limit, std::uint8_t* lengths) {
  std::array<std::uint32_t, LITLEN_SYMBOLS> weight{};
  std::array<std::uint16_t, LITLEN_SYMBOLS> symbol{};
  int used = 0;
  for (int s = 0; s < count; ++s) {
    lengths[s] = 0;
    if (freq[s] > 0) symbol[static_cast<std::size_t>(used++)] = static_cast<std::uint16_t>(s);
  }
  for (int s = 0; used < 2; ++s) {  // pad with unused symbols, frequency 0
    if (freq[s] == 0) symbol[static_cast<std::size_t>(used++)] = static_cast<std::uint16_t>(s);
  }
  const auto n = static_cast<std::size_t>(used);
  std::sort(symbol.begin(), symbol.begin() + used, [&](std::uint16_t a, std::uint16_t b) {
    return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
  });
  for (std::size_t i = 0; i < n; ++i) weight[i] = freq[symbol[i]];
  // Moffat and Katajainen's in-place minimum-redundancy lengths over ascending weights.
  std::uint32_t* a = weight.data();
  a[0] += a[1];
  std::size_t root = 0, leaf = 2;
  for (std::size_t next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (std::size_t next = n - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  std::array<std::uint32_t, 64> per_length{};
  {
    std::size_t avail = 1, used_here = 0, depth = 0, next = n;
    std::ptrdiff_t r = static_cast<std::ptrdiff_t>(n) - 2;
    while (avail > 0) {
      while (r >= 0 && a[r] == depth) {
        ++used_here;
        --r;
      }
      while (avail > used_here) {
        ++per_length[std::min<std::size_t>(depth, 63)];
        --next;
        --avail;
      }
      avail = 2 * used_here;
      ++depth;
      used_here = 0;
    }
  }
  // Fold lengths over the limit back in, keeping the Kraft sum exactly one.
  for (std::size_t len = limit + 1; len < per_length.size(); ++len) {
    per_length[limit] += per_length[len];
    per_length[len] = 0;
  }
  std::uint64_t kraft = 0;
  for (unsigned len = 1; len <= limit; ++len)
    kraft += std::uint64_t{per_length[len]} << (limit - len);
  while (kraft > (std::uint64_t{1} << limit)) {
    --per_length[limit];
    for (unsigned len = limit - 1; len > 0; --len) {
      if (per_length[len] > 0) {
        --per_length[len];
        per_length[len + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The shortest codes to the most frequent symbols.
  std::size_t at = n;
  for (unsigned len = 1; len <= limit; ++len) {
    for (std::uint32_t k = 0; k < per_length[len]; ++k) {
      lengths[symbol[--at]] = static_cast<std::uint8_t>(len);
    }
  }
}

// Canonical codes, bit-reversed for deflate's least-significant-bit-first order.
void make_codes(const std::uint8_t* lengths, int count, std::uint16_t* codes) noexcept {
  std::array<std::uint16_t, 16> per_length{}, next{};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  std::uint16_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = static_cast<std::uint16_t>((code + per_length[static_cast<std::size_t>(len - 1)]) << 1);
    next[static_cast<std::size_t>(len)] = code;
  }
  for (int s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const unsigned c = next[len]++;
    unsigned reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out), pos_(out.size()) {}

  // Room for `bits` more bits.
  void reserve(std::uint64_t bits) { out_.resize(pos_ + static_cast<std::size_t>(bits / 8) + 16); }

  void put(std::uint32_t value, unsigned bits) noexcept {
    buffer_ |= std::uint64_t{value} << count_;
    count_ += bits;
    if (count_ >= 32) {
      for (int k = 0; k < 4; ++k) out_[pos_++] = static_cast<std::uint8_t>(buffer_ >> (8 * k));
      buffer_ >>= 32;
      count_ -= 32;
    }
  }

  // Pads to a byte boundary and writes out every whole byte.
  void align() noexcept {
    put(0, (8 - count_ % 8) % 8);
    while (count_ > 0) {
      out_[pos_++] = static_cast<std::uint8_t>(buffer_);
      buffer_ >>= 8;
      count_ -= 8;
    }
  }

  void bytes(const std::uint8_t* p, std::size_t n) noexcept {
    std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }

  void finish() {
    align();
    out_.resize(pos_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t pos_;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

constexpr std::uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Block {
  std::array<std::uint32_t, LITLEN_SYMBOLS> litlen_freq{};
  std::array<std::uint32_t, DIST_SYMBOLS> dist_freq{};
  std::array<std::uint8_t, LITLEN_SYMBOLS + DIST_SYMBOLS> lengths{};  // litlen then distance
  std::array<std::uint16_t, LITLEN_SYMBOLS> litlen_code{};
  std::array<std::uint16_t, DIST_SYMBOLS> dist_code{};
  // The code lengths run-length coded: symbol (0 to 18) | extra value << 8.
  std::array<std::uint16_t, LITLEN_SYMBOLS + DIST_SYMBOLS> runs{};
  std::size_t run_count = 0;
  std::array<std::uint32_t, 19> cl_freq{};
  std::array<std::uint8_t, 19> cl_lengths{};
  std::array<std::uint16_t, 19> cl_code{};
  int hlit = 257, hdist = 1, hclen = 4;
};

// Run-length codes the concatenated code lengths (symbols 16, 17 and 18).
void code_runs(Block& b, std::size_t total) noexcept {
  const std::uint8_t* len = b.lengths.data();
  for (std::size_t i = 0; i < total;) {
    std::size_t run = 1;
    while (i + run < total && len[i + run] == len[i]) ++run;
    std::size_t left = run;
    if (len[i] == 0) {
      while (left >= 11) {
        const std::size_t take = std::min<std::size_t>(left, 138);
        b.runs[b.run_count++] = static_cast<std::uint16_t>(18 | (take - 11) << 8);
        left -= take;
      }
      if (left >= 3) {
        b.runs[b.run_count++] = static_cast<std::uint16_t>(17 | (left - 3) << 8);
        left = 0;
      }
    } else {
      b.runs[b.run_count++] = len[i];
      --left;
      while (left >= 3) {
        const std::size_t take = std::min<std::size_t>(left, 6);
        b.runs[b.run_count++] = static_cast<std::uint16_t>(16 | (take - 3) << 8);
        left -= take;
      }
    }
    while (left-- > 0) b.runs[b.run_count++] = len[i];
    i += run;
  }
  for (std::size_t r = 0; r < b.run_count; ++r) ++b.cl_freq[b.runs[r] & 0xFF];
}

constexpr unsigned CL_EXTRA_BITS[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// Writes the tokens as one block (the bytes they cover being rows[start, end)), dynamically coded
// or stored, whichever is smaller.
void write_block(const std::uint32_t* tokens, std::size_t count, const std::uint8_t* rows,
                 std::size_t start, std::size_t end, bool final, BitWriter& out) {
  Block b;
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint32_t token = tokens[t];
    if (token & MATCH) {
      ++b.litlen_freq[TABLE.length_symbol[(token >> 15) & 0x1FF]];
      ++b.dist_freq[static_cast<std::size_t>(distance_code((token & 0x7FFF) + 1).symbol)];
    } else {
      ++b.litlen_freq[token];
    }
  }
  b.litlen_freq[END_OF_BLOCK] = 1;
  code_lengths(b.litlen_freq.data(), LITLEN_SYMBOLS, 15, b.lengths.data());
  code_lengths(b.dist_freq.data(), DIST_SYMBOLS, 15, b.lengths.data() + LITLEN_SYMBOLS);
  make_codes(b.lengths.data(), LITLEN_SYMBOLS, b.litlen_code.data());
  make_codes(b.lengths.data() + LITLEN_SYMBOLS, DIST_SYMBOLS, b.dist_code.data());
  b.hlit = LITLEN_SYMBOLS;
  while (b.hlit > 257 && b.lengths[static_cast<std::size_t>(b.hlit - 1)] == 0) --b.hlit;
  b.hdist = DIST_SYMBOLS;
  while (b.hdist > 1 && b.lengths[static_cast<std::size_t>(LITLEN_SYMBOLS + b.hdist - 1)] == 0) {
    --b.hdist;
  }
  // The lengths sent: hlit of the literal/length code, then hdist of the distance code.
  std::memmove(b.lengths.data() + b.hlit, b.lengths.data() + LITLEN_SYMBOLS,
               static_cast<std::size_t>(b.hdist));
  code_runs(b, static_cast<std::size_t>(b.hlit + b.hdist));
  code_lengths(b.cl_freq.data(), 19, 7, b.cl_lengths.data());
  make_codes(b.cl_lengths.data(), 19, b.cl_code.data());
  b.hclen = 19;
  while (b.hclen > 4 && b.cl_lengths[CODE_LENGTH_ORDER[b.hclen - 1]] == 0) --b.hclen;

  // Each code's lengths by symbol, as sent.
  std::array<std::uint8_t, LITLEN_SYMBOLS> litlen_len{};
  std::array<std::uint8_t, DIST_SYMBOLS> dist_len{};
  std::memcpy(litlen_len.data(), b.lengths.data(), static_cast<std::size_t>(b.hlit));
  std::memcpy(dist_len.data(), b.lengths.data() + b.hlit, static_cast<std::size_t>(b.hdist));

  std::uint64_t bits = 3 + 14 + 3 * static_cast<std::uint64_t>(b.hclen);
  for (int s = 0; s < 19; ++s) {
    bits += std::uint64_t{b.cl_freq[static_cast<std::size_t>(s)]} *
            (b.cl_lengths[static_cast<std::size_t>(s)] + CL_EXTRA_BITS[s]);
  }
  for (int s = 0; s < LITLEN_SYMBOLS; ++s) {
    const auto i = static_cast<std::size_t>(s);
    bits += std::uint64_t{b.litlen_freq[i]} * litlen_len[i];
    if (s > 256) {
      // Extra bits of a length symbol: the table's, the same for all of its lengths.
      static constexpr std::uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
      bits += std::uint64_t{b.litlen_freq[i]} * LEN_EXTRA[s - 257];
    }
  }
  for (int s = 0; s < DIST_SYMBOLS; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const unsigned extra = s < 4 ? 0u : static_cast<unsigned>(s / 2 - 1);
    bits += std::uint64_t{b.dist_freq[i]} * (dist_len[i] + extra);
  }
  const std::size_t size = end - start;
  const std::size_t stored_blocks = std::max<std::size_t>(1, (size + 65534) / 65535);
  const std::uint64_t stored_bits = 8 * std::uint64_t{size} + 48 * stored_blocks;

  if (stored_bits < bits) {
    out.reserve(stored_bits + 8);
    std::size_t at = start;
    for (std::size_t k = 0; k < stored_blocks; ++k) {
      const std::size_t take = std::min<std::size_t>(end - at, 65535);
      out.put(final && k + 1 == stored_blocks ? 1 : 0, 1);
      out.put(0, 2);
      out.align();
      out.put(static_cast<std::uint32_t>(take), 16);
      out.put(static_cast<std::uint32_t>(~take & 0xFFFF), 16);
      out.align();
      out.bytes(rows + at, take);
      at += take;
    }
    return;
  }
  out.reserve(bits + 8);
  out.put(final ? 1 : 0, 1);
  out.put(2, 2);  // dynamic Huffman codes
  out.put(static_cast<std::uint32_t>(b.hlit - 257), 5);
  out.put(static_cast<std::uint32_t>(b.hdist - 1), 5);
  out.put(static_cast<std::uint32_t>(b.hclen - 4), 4);
  for (int k = 0; k < b.hclen; ++k) out.put(b.cl_lengths[CODE_LENGTH_ORDER[k]], 3);
  for (std::size_t r = 0; r < b.run_count; ++r) {
    const unsigned s = b.runs[r] & 0xFF;
    out.put(b.cl_code[s], b.cl_lengths[s]);
    if (CL_EXTRA_BITS[s] > 0) out.put(b.runs[r] >> 8, CL_EXTRA_BITS[s]);
  }
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint32_t token = tokens[t];
    if (token & MATCH) {
      const std::size_t len = (token >> 15) & 0x1FF;
      const std::size_t sym = TABLE.length_symbol[len];
      out.put(b.litlen_code[sym], litlen_len[sym]);
      out.put(TABLE.length_extra[len], TABLE.length_bits[len]);
      const Distance d = distance_code((token & 0x7FFF) + 1);
      const auto ds = static_cast<std::size_t>(d.symbol);
      out.put(b.dist_code[ds], dist_len[ds]);
      out.put(d.extra, d.bits);
    } else {
      out.put(b.litlen_code[token], litlen_len[token]);
    }
  }
  out.put(b.litlen_code[END_OF_BLOCK], litlen_len[END_OF_BLOCK]);
}

}  // namespace

namespace {

// Finds matches at a position: 4 bytes back, a row back, and the last `ways`
// places the position's 4 bytes were seen (remembering the position there), unless one of the
// first two already gives `enough_` bytes.
class Matcher {
 public:
  Matcher(const std::uint8_t* rows, std::size_t size, std::size_t stride, int effort)
      : rows_(rows),
        size_(size),
        stride_(stride <= MAX_DISTANCE ? stride : 0),
        ways_(effort <= 1   ? 1
              : effort == 2 ? 4
                            : 8),
        enough_(effort >= 3 ? 64 : 16),
        seen_(ways_ << HASH_BITS) {}

  struct Match {
    std::size_t length = 0, distance = 0;
  };

  Match find(std::size_t p) noexcept {
    const std::size_t limit = std::min(MAX_MATCH, size_ - p);
    Match m;
    if (p >= 4) m = {match_length(rows_ + p, rows_ + p - 4, limit), 4};
    if (stride_ > 0 && p >= stride_ && m.length < limit) {
      const std::size_t up = match_length(rows_ + p, rows_ + p - stride_, limit);
      if (up > m.length) m = {up, stride_};
    }
    if (ways_ > 0 && limit >= 4) {
      std::uint16_t* const bucket = seen_.data() + hash(p) * ways_;
      if (m.length < enough_) {
        for (std::size_t k = 0; k < ways_; ++k) {
          const std::size_t distance = (p - bucket[k]) & 0xFFFF;
          if (distance == 0 || distance > MAX_DISTANCE || distance > p) continue;
          const std::size_t n = match_length(rows_ + p, rows_ + p - distance, limit);
          if (n > m.length + 1) m = {n, distance};
        }
      }
      remember(bucket, p);
    }
    return m;
  }

  // Records a position inside a match as a place its bytes were seen.
  void note(std::size_t p) noexcept {
    if (ways_ > 0 && size_ - p >= 4) remember(seen_.data() + hash(p) * ways_, p);
  }

 private:
  std::size_t hash(std::size_t p) const noexcept {
    std::uint32_t word;
    std::memcpy(&word, rows_ + p, 4);
    return (word * 0x9E3779B1u) >> (32 - HASH_BITS);
  }

  // Positions are kept modulo 2^16, which covers the window twice over: an entry older than
  // that, or one never written (0), names some other place, which the match then checks.
  void remember(std::uint16_t* bucket, std::size_t p) const noexcept {
    for (std::size_t k = ways_ - 1; k > 0; --k) bucket[k] = bucket[k - 1];
    bucket[0] = static_cast<std::uint16_t>(p);
  }

  const std::uint8_t* rows_;
  std::size_t size_, stride_, ways_, enough_;
  std::vector<std::uint16_t> seen_;
};

std::uint32_t match_token(const Matcher::Match& m) noexcept {
  return MATCH | static_cast<std::uint32_t>(m.length) << 15 |
         static_cast<std::uint32_t>(m.distance - 1);
}

}  // namespace

void deflate_rows_fast(const std::uint8_t* rows, std::size_t size, std::size_t stride, int effort,
                       std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // fastest; the check bits make 0x7801 a multiple of 31
  const std::unique_ptr<std::uint32_t[]> tokens(new std::uint32_t[BLOCK_TOKENS]);
  Matcher matcher(rows, size, stride, effort);
  BitWriter bits(out);
  std::size_t p = 0;
  do {
    const std::size_t start = p;
    std::size_t count = 0;
    while (p < size && count < BLOCK_TOKENS - 1) {
      Matcher::Match m = matcher.find(p);
      // One step of lazy matching: a longer match a byte on wins over this one.
      while (effort >= 2 && m.length >= MIN_MATCH && m.length < 32 && p + 1 < size &&
             count < BLOCK_TOKENS - 1) {
        const Matcher::Match next = matcher.find(p + 1);
        if (next.length <= m.length) break;
        tokens[count++] = rows[p++];
        m = next;
      }
      if (m.length >= MIN_MATCH) {
        tokens[count++] = match_token(m);
        if (effort >= 2 && m.length <= 32) {
          for (std::size_t k = 2; k < m.length; ++k) matcher.note(p + k);
        }
        p += m.length;
      } else {
        tokens[count++] = rows[p++];
      }
    }
    write_block(tokens.get(), count, rows, start, p, p == size, bits);
  } while (p < size);
  bits.finish();
  const std::uint32_t adler = libdeflate_adler32(1, rows, size);
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(adler >> (8 * k)));
}

}  // namespace lorekin::png_detail
