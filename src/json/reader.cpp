#include "json/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/base.hpp"
#include "text/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorekin::json {

Error make_error(ErrorCode code, std::string_view input, std::size_t p) noexcept {
  p = std::min(p, input.size());
  const std::string_view before = input.substr(0, p);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  const auto feeds =
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return Error{code, p, 1 + static_cast<std::size_t>(feeds), p - line_start};
}

namespace {

constexpr bool is_ws(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Bytes that end a plain run inside a string: the quote, the backslash and raw control bytes.
constexpr std::array<bool, 256> STRING_SPECIAL = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

constexpr bool is_special(char c) noexcept {
  return STRING_SPECIAL[static_cast<unsigned char>(c)];
}

// The sign of the decimal exponent of a number from_chars called out of range: overflow when
// its magnitude is at least 1, underflow otherwise. Any cut between 1e-324 and 1e308 would do;
// 1 is simplest. `digits` is the number without its sign; int_len counts its integer digits.
bool magnitude_at_least_one(std::string_view digits, std::size_t int_len) noexcept {
  std::int64_t lead;  // decimal exponent of the first non-zero digit before the exponent part
  std::size_t k = 0;
  if (digits[0] != '0') {
    lead = static_cast<std::int64_t>(int_len) - 1;
    k = int_len;
  } else {
    // "0.000ddd": the first non-zero fraction digit at position j (0-based) has exponent -(j+1).
    if (int_len >= digits.size() || digits[int_len] != '.') return false;  // zero
    k = int_len + 1;
    std::int64_t j = 0;
    while (k < digits.size() && digits[k] == '0') ++k, ++j;
    if (k >= digits.size() || !is_digit(digits[k])) return false;  // zero is never out of range
    lead = -(j + 1);
  }
  while (k < digits.size() && digits[k] != 'e' && digits[k] != 'E') ++k;
  if (k == digits.size()) return lead >= 0;
  ++k;
  bool negative = false;
  if (digits[k] == '+' || digits[k] == '-') negative = digits[k++] == '-';
  // Saturate far beyond any length an input can have, so lead + exponent cannot overflow.
  constexpr std::int64_t CAP = std::int64_t{1} << 61;
  std::int64_t exponent = 0;
  for (; k < digits.size(); ++k) {
    exponent = exponent >= CAP / 10 ? CAP : exponent * 10 + (digits[k] - '0');
  }
  return (negative ? lead - exponent : lead + exponent) >= 0;
}

// The index of the digit at which the decimal exponent `digits` passes INT32_MAX when read
// digit by digit, or digits.size() if it never does.
std::size_t exponent_overflow_at(std::string_view digits) noexcept {
  constexpr std::int32_t LIMIT = std::numeric_limits<std::int32_t>::max();
  std::int32_t value = 0;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    const std::int32_t digit = digits[k] - '0';
    if (value > (LIMIT - digit) / 10) return k;
    value = value * 10 + digit;
  }
  return digits.size();
}

// Whether the mantissa (digits and at most one '.') holds a digit other than 0.
bool has_nonzero_digit(std::string_view mantissa) noexcept {
  for (const char c : mantissa) {
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// One pass over the input, appending nodes in document order. The containers that are open
// sit on an explicit stack rather than the call stack, so a value costs no call and the cursor
// stays in a register; the steps are the same as a recursive descent's, in the same order, so
// every error is the one a recursive reader reports first. Every step returns false after
// recording the first error; nothing is thrown. Nesting is bounded by MAX_DEPTH.
//
// Positions: an error at a byte that exists reports p = its index + 1, whether the byte was only
// looked at or already consumed (the two coincide); an error at the end reports p = size.
class Parser {
 public:
  // `reuse`, `reuse_arena`: memory of an earlier reading, emptied and filled again.
  explicit Parser(std::string_view input, std::vector<Node> reuse = {},
                  std::string reuse_arena = {})
      : nodes(std::move(reuse)), arena(std::move(reuse_arena)), s_(input), n_(input.size()) {
    nodes.clear();
    arena.clear();
    // A member takes two nodes and, with its quotes, colon and comma, rarely fewer than a
    // dozen bytes: a guess that avoids most regrowth on small inputs without reserving a node
    // per byte on large ones.
    nodes.reserve(std::min<std::size_t>(n_ / 6 + 4, 1u << 16));
  }

  // The labels are the reader's states: `value` expects a value to start, `member` a key,
  // `next` follows a finished value, `close` ends the innermost container. The innermost
  // container's node, kind and count live in locals; the enclosing ones' wait on a stack.
  bool run() {
    const char* const s = s_.data();
    std::size_t i = 0;
    std::size_t depth = 0;    // open containers
    std::size_t current = 0;  // node index of the innermost one
    std::uint64_t count = 0;  // its elements or members so far
    bool in_object = false;   // whether it is an object
    std::size_t stop = 0;     // where the plain run of the string being read ends
    // Whitespace bytes skipped and strings decoded so far: a container read while this stayed
    // the same is compact as written.
    std::size_t irregular = 0;
    struct Outer {
      std::size_t node;
      std::uint64_t count;
    };
    std::array<Outer, MAX_DEPTH> outer;  // outer[d]: what depth d + 1 interrupted

  value:
    switch (peek(i, irregular)) {
      case END: return fail_eof(ErrorCode::EofWhileParsingValue);
      case '"':
        // Strings are read here and at `member` rather than in a function of their own, which
        // the compiler would not inline into this loop.
        stop = skip_plain(i + 1);
        if (stop < n_ && s[stop] == '"') {
          nodes.push_back(Node{Kind::String, false, i + 1, stop - (i + 1)});
          i = stop + 1;
        } else {
          ++irregular;
          i = parse_escaped_string(i + 1, stop);
          if (i == FAILED) return false;
        }
        goto next;
      case '{':
      case '[': {
        // The depth check comes before the bracket is consumed.
        if (depth == MAX_DEPTH) return fail_at(ErrorCode::RecursionLimitExceeded, i);
        in_object = s[i] == '{';
        outer[depth] = {current, count};
        ++depth;
        current = nodes.size();
        count = 0;
        // Until the container closes, its node's a holds where it opens and b holds
        // `irregular` as it opened.
        nodes.push_back(Node{in_object ? Kind::Object : Kind::Array, false, i, irregular});
        ++i;
        const int c = peek(i, irregular);
        if (c == END) {
          return fail_eof(in_object ? ErrorCode::EofWhileParsingObject
                                    : ErrorCode::EofWhileParsingList);
        }
        if (c == (in_object ? '}' : ']')) {
          ++i;
          goto close;
        }
        if (in_object) goto member;
        goto value;
      }
      case 'n': i = parse_ident(i, "null", Node{Kind::Null, false}); break;
      case 't': i = parse_ident(i, "true", Node{Kind::Bool, true}); break;
      case 'f': i = parse_ident(i, "false", Node{Kind::Bool, false}); break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': i = parse_number(i); break;
      default: return fail_at(ErrorCode::ExpectedValue, i);
    }
    if (i == FAILED) return false;

  next:
    if (depth == 0) {
      if (peek(i, irregular) != END) return fail_at(ErrorCode::TrailingCharacters, i);
      return true;
    }
    ++count;
    if (!in_object) {
      switch (peek(i, irregular)) {
        case END: return fail_eof(ErrorCode::EofWhileParsingList);
        case ']': ++i; goto close;
        case ',': break;
        default: return fail_at(ErrorCode::ExpectedListCommaOrEnd, i);
      }
      ++i;
      // At the end of input the value step reports "EOF while parsing a value".
      if (peek(i, irregular) == ']') return fail_at(ErrorCode::TrailingComma, i);
      goto value;
    }
    switch (peek(i, irregular)) {
      case END: return fail_eof(ErrorCode::EofWhileParsingObject);
      case '}': ++i; goto close;
      case ',': break;
      default: return fail_at(ErrorCode::ExpectedObjectCommaOrEnd, i);
    }
    ++i;
    // The end of input and `}` are only possible here, after a comma.
    switch (peek(i, irregular)) {
      case END: return fail_eof(ErrorCode::EofWhileParsingValue);
      case '}': return fail_at(ErrorCode::TrailingComma, i);
      default: break;
    }

  member:  // at a byte that is neither whitespace nor the end
    if (s[i] != '"') return fail_at(ErrorCode::KeyMustBeAString, i);
    stop = skip_plain(i + 1);
    if (stop < n_ && s[stop] == '"') {
      nodes.push_back(Node{Kind::String, false, i + 1, stop - (i + 1)});
      i = stop + 1;
    } else {
      ++irregular;
      i = parse_escaped_string(i + 1, stop);
      if (i == FAILED) return false;
    }
    switch (peek(i, irregular)) {
      case END: return fail_eof(ErrorCode::EofWhileParsingObject);
      case ':': break;
      default: return fail_at(ErrorCode::ExpectedColon, i);
    }
    ++i;
    goto value;

  close:
    close_container(current, i, count, irregular);
    --depth;
    current = outer[depth].node;
    count = outer[depth].count;
    in_object = depth > 0 && nodes[current].kind() == Kind::Object;
    goto next;
  }

  std::vector<Node> nodes;
  std::string arena;
  ErrorCode error_code = ErrorCode::EofWhileParsingValue;
  std::size_t error_p = 0;

 private:
  // What a step returns in place of the next index once it has recorded an error.
  static constexpr std::size_t FAILED = std::numeric_limits<std::size_t>::max();

  bool fail(ErrorCode code, std::size_t p) {
    error_code = code;
    error_p = p;
    return false;
  }
  bool fail_at(ErrorCode code, std::size_t byte) { return fail(code, byte + 1); }
  bool fail_eof(ErrorCode code) { return fail(code, n_); }
  std::size_t failed(ErrorCode code, std::size_t p) {
    fail(code, p);
    return FAILED;
  }

  // Completes the container at node `at`, whose text ends before byte i: its node's a holds
  // where it opened and b the whitespace and escapes met before (see run).
  void close_container(std::size_t at, std::size_t i, std::uint64_t count,
                       std::size_t irregular) noexcept {
    Node& open = nodes[at];
    const std::uint64_t length = i - open.a();
    if (irregular == open.b() && length >> 32 == 0) {
      open.close(nodes.size(), count | length << 32, true);
    } else {
      open.close(nodes.size(), count);
    }
  }

  // What peek reports at the end of the input.
  static constexpr int END = -1;

  // Cursors are passed and returned by value (or by reference into inlined code): kept in
  // members, every store into the node vector or the arena would force the compiler to reload
  // them.
  //
  // Moves i past whitespace; returns the byte there, or END. Compact JSON (what servers send)
  // has no whitespace between tokens, and a byte above the space is none: most calls end at
  // the first test. Each whitespace byte skipped adds one to `irregular`.
  int peek(std::size_t& i, std::size_t& irregular) const noexcept {
    const char* const s = s_.data();
    if (i < n_) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c > ' ') return c;
    }
    const std::size_t from = i;
    for (; i < n_; ++i) {
      if (!is_ws(s[i])) break;
    }
    irregular += i - from;
    return i < n_ ? static_cast<unsigned char>(s[i]) : END;
  }

  // Index of the first byte at or after i that is not a digit.
  std::size_t skip_digits(std::size_t i) const noexcept {
    const char* const s = s_.data();
    while (i < n_ && is_digit(s[i])) ++i;
    return i;
  }

  // Index of the first byte at or after i that ends a plain run inside a string. Sixteen bytes
  // at a time, in SSE2 on x86 and in compiler vector types (NEON) elsewhere, then eight
  // at a time in a word: in each zero/less-than test there, a false positive can only appear
  // above a true one (borrows run upwards), so the lowest flagged byte is exact. Byte order
  // matters to both, so big-endian machines take the plain loop.
  std::size_t skip_plain(std::size_t i) const noexcept {
    const char* const s = s_.data();
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__SSE2__)
      // The byte mask of the three tests in one movemask: fewer steps than the lane halves
      // below, for the short keys and texts components are made of.
      const __m128i quote16 = _mm_set1_epi8('"');
      const __m128i backslash16 = _mm_set1_epi8('\\');
      const __m128i below_space = _mm_set1_epi8(0x1F);
      for (; n_ - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // A byte is at most 0x1F (unsigned) when the minimum of it and 0x1F is itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote16), _mm_cmpeq_epi8(v, backslash16)), control);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
      }
#elif defined(__GNUC__)
      using U8x16 = std::uint8_t __attribute__((vector_size(16)));
      constexpr std::uint8_t QUOTE = '"', BACKSLASH = '\\', SPACE = 0x20;
      for (; n_ - i >= 16; i += 16) {
        U8x16 v;
        std::memcpy(&v, s + i, 16);  // memcpy, not a cast: the input has no alignment
        // Each lane is all ones where its byte ends the run.
        const auto hits = (v == QUOTE) | (v == BACKSLASH) | (v < SPACE);
        std::uint64_t halves[2];
        static_assert(sizeof(hits) == sizeof(halves));
        std::memcpy(halves, &hits, sizeof(halves));
        if (halves[0] != 0) return i + static_cast<std::size_t>(std::countr_zero(halves[0]) >> 3);
        if (halves[1] != 0) {
          return i + 8 + static_cast<std::size_t>(std::countr_zero(halves[1]) >> 3);
        }
      }
#endif
      constexpr std::uint64_t ONES = 0x0101010101010101;
      constexpr std::uint64_t HIGH = 0x8080808080808080;
      for (; n_ - i >= 8; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);  // memcpy, not a cast: the input has no alignment
        const std::uint64_t quote = w ^ (ONES * '"');
        const std::uint64_t backslash = w ^ (ONES * '\\');
        const std::uint64_t control = (w - ONES * 0x20) & ~w & HIGH;  // bytes below 0x20
        const std::uint64_t quotes = (quote - ONES) & ~quote & HIGH;  // zero bytes of quote
        const std::uint64_t backslashes = (backslash - ONES) & ~backslash & HIGH;
        const std::uint64_t hits = control | quotes | backslashes;
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits) >> 3);
      }
    }
    while (i < n_ && !is_special(s[i])) ++i;
    return i;
  }

  // The first letter at i is known to match; the rest must follow byte by byte.
  std::size_t parse_ident(std::size_t i, std::string_view word, Node node) {
    ++i;
    for (std::size_t k = 1; k < word.size(); ++k, ++i) {
      if (i == n_) return failed(ErrorCode::EofWhileParsingValue, n_);
      if (s_[i] != word[k]) return failed(ErrorCode::ExpectedIdent, i + 1);
    }
    nodes.push_back(node);
    return i;
  }

  std::size_t parse_number(std::size_t i) {
    const std::size_t start = i;
    if (s_[i] == '-') ++i;
    const std::size_t int_start = i;
    if (i == n_) return failed(ErrorCode::EofWhileParsingValue, n_);
    if (s_[i] == '0') {
      ++i;
      if (i < n_ && is_digit(s_[i])) return failed(ErrorCode::InvalidNumber, i + 1);
    } else if (is_digit(s_[i])) {
      i = skip_digits(i + 1);
    } else {
      return failed(ErrorCode::InvalidNumber, i + 1);
    }
    const std::size_t int_len = i - int_start;
    if (i < n_ && s_[i] == '.') {
      ++i;
      if (i == n_) return failed(ErrorCode::EofWhileParsingValue, n_);
      if (!is_digit(s_[i])) return failed(ErrorCode::InvalidNumber, i + 1);
      i = skip_digits(i + 1);
    }
    if (i < n_ && (s_[i] == 'e' || s_[i] == 'E')) {
      ++i;
      bool negative_exponent = false;
      if (i < n_ && (s_[i] == '+' || s_[i] == '-')) negative_exponent = s_[i++] == '-';
      if (i == n_) return failed(ErrorCode::EofWhileParsingValue, n_);
      if (!is_digit(s_[i])) return failed(ErrorCode::InvalidNumber, i + 1);
      const std::size_t exponent_start = i;
      i = skip_digits(i + 1);
      // A positive exponent beyond 32 bits is out of range for any non-zero mantissa, and the
      // error stands at the digit that overflows, not at the end of the number.
      const std::string_view exponent = s_.substr(exponent_start, i - exponent_start);
      if (!negative_exponent) {
        const std::size_t at = exponent_overflow_at(exponent);
        if (at < exponent.size() &&
            has_nonzero_digit(s_.substr(int_start, exponent_start - int_start))) {
          return failed(ErrorCode::NumberOutOfRange, exponent_start + at + 1);
        }
      }
    }
    // The bytes now form a JSON number, a subset of what from_chars accepts, so it reads all of
    // them. It is locale-independent, unlike strtod.
    double value = 0.0;
    const char* first = s_.data() + start;
    const char* last = s_.data() + i;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      // from_chars says "out of range" for underflow too, and leaves value untouched.
      if (magnitude_at_least_one(s_.substr(int_start, i - int_start), int_len)) {
        return failed(ErrorCode::NumberOutOfRange, i);
      }
      value = s_[start] == '-' ? -0.0 : 0.0;
    }
    nodes.push_back(Node{Kind::Number, false, start, std::bit_cast<std::uint64_t>(value)});
    return i;
  }

  // After the opening quote at begin - 1, when the plain run from begin ended at i on anything
  // but the closing quote: the whole string is decoded into the arena. Returns the index after
  // the closing quote. Strings without escapes never come here; they stay views into the input.
  std::size_t parse_escaped_string(std::size_t begin, std::size_t i) {
    const std::size_t arena_begin = arena.size();
    arena.append(s_.substr(begin, i - begin));
    for (;;) {
      if (i == n_) return failed(ErrorCode::EofWhileParsingString, n_);
      const char c = s_[i];
      if (c == '"') break;
      if (c == '\\') {
        i = parse_escape(i + 1);
        if (i == FAILED) return FAILED;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return failed(ErrorCode::ControlCharacter, i + 1);
      } else {
        const std::size_t run = i;
        i = skip_plain(i);
        arena.append(s_.substr(run, i - run));
      }
    }
    nodes.push_back(Node{Kind::String, true, arena_begin, arena.size() - arena_begin});
    return i + 1;
  }

  // After the backslash.
  std::size_t parse_escape(std::size_t i) {
    if (i == n_) return failed(ErrorCode::EofWhileParsingString, n_);
    char decoded;
    switch (s_[i]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': return parse_unicode_escape(i + 1);
      default: return failed(ErrorCode::InvalidEscape, i + 1);
    }
    arena.push_back(decoded);
    return i + 1;
  }

  // Four bytes from i are taken before any is judged; a bad digit reports the position past the
  // fourth. Returns i + 4.
  std::size_t read_hex4(std::size_t i, std::uint32_t& out) {
    if (n_ - i < 4) return failed(ErrorCode::EofWhileParsingString, n_);
    std::uint32_t v = 0;
    bool ok = true;
    for (std::size_t k = 0; k < 4; ++k) {
      const int d = hex_digit_value(static_cast<unsigned char>(s_[i + k]));
      ok = ok && d >= 0;
      v = v * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    i += 4;
    if (!ok) return failed(ErrorCode::InvalidEscape, i);
    out = v;
    return i;
  }

  // After "\u".
  std::size_t parse_unicode_escape(std::size_t i) {
    std::uint32_t unit = 0;
    i = read_hex4(i, unit);
    if (i == FAILED) return FAILED;
    char32_t cp = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return failed(ErrorCode::LoneLeadingSurrogate, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      for (const char expected : {'\\', 'u'}) {
        if (i == n_) return failed(ErrorCode::EofWhileParsingString, n_);
        if (s_[i] != expected) return failed(ErrorCode::UnexpectedEndOfHexEscape, i + 1);
        ++i;
      }
      std::uint32_t trail = 0;
      i = read_hex4(i, trail);
      if (i == FAILED) return FAILED;
      if (trail < 0xDC00 || trail > 0xDFFF) return failed(ErrorCode::LoneLeadingSurrogate, i);
      cp = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
    }
    utf8::append(arena, cp);
    return i;
  }

  std::string_view s_;
  std::size_t n_;
};

}  // namespace

std::optional<Value> Value::find(std::string_view key) const noexcept {
  std::optional<Value> found;
  for (const auto& [name, value] : members()) {
    if (name == key) found = value;
  }
  return found;
}

std::optional<std::string_view> Value::compact_source() const noexcept {
  // The reader flags a container whose text held no whitespace and no escape (a Builder's
  // never are), and keeps its length; the first key, a view into the input, locates its start.
  if (!is_object() || size() == 0 || !node().flag()) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(node().b() >> 32);
  return doc_->input_.substr(doc_->nodes_[index_ + 1].a() - 2, length);
}

std::optional<Error> read_into(std::string_view input, Document& doc) {
  Parser parser(input, std::move(doc.nodes_), std::move(doc.arena_));
  const bool ok = parser.run();
  doc.input_ = input;
  doc.arena_ = std::move(parser.arena);
  doc.nodes_ = std::move(parser.nodes);
  if (!ok) {
    doc.nodes_.clear();
    return make_error(parser.error_code, input, parser.error_p);
  }
  return std::nullopt;
}

Result<Document> read(std::string_view input) {
  Parser parser(input);
  if (!parser.run()) return make_error(parser.error_code, input, parser.error_p);
  Document doc;
  doc.input_ = input;
  doc.arena_ = std::move(parser.arena);
  doc.nodes_ = std::move(parser.nodes);
  return doc;
}

}  // namespace lorekin::json
