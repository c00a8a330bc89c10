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

namespace lorekin::json {

std::string_view description(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorCode::ExpectedIdent: return "expected ident";
    case ErrorCode::ExpectedValue: return "expected value";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeAString: return "key must be a string";
    case ErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "unknown error";
}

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

// Recursive descent over the input, appending nodes in document order. Every parse_* returns
// false after recording the first error; nothing is thrown. Recursion is bounded by MAX_DEPTH.
//
// Positions: an error at a byte that exists reports p = its index + 1, whether the byte was only
// looked at or already consumed (the two coincide); an error at the end reports p = size.
class Parser {
 public:
  explicit Parser(std::string_view input) : s_(input), n_(input.size()) {
    // Every value spans at least one byte; a modest guess avoids most regrowth on small inputs
    // without reserving a node per byte on large ones.
    nodes.reserve(std::min<std::size_t>(n_ / 4 + 4, 1u << 16));
  }

  bool run() {
    if (!parse_value()) return false;
    skip_ws();
    if (i_ < n_) return fail_at(ErrorCode::TrailingCharacters, i_);
    return true;
  }

  std::vector<Node> nodes;
  std::string arena;
  ErrorCode error_code = ErrorCode::EofWhileParsingValue;
  std::size_t error_p = 0;

 private:
  bool fail(ErrorCode code, std::size_t p) {
    error_code = code;
    error_p = p;
    return false;
  }
  bool fail_at(ErrorCode code, std::size_t byte) { return fail(code, byte + 1); }
  bool fail_eof(ErrorCode code) { return fail(code, n_); }

  // Hot loops work on local copies of the cursor: stores into the node vector and the arena
  // would otherwise force the compiler to reload members on every byte.
  void skip_ws() noexcept {
    const char* const s = s_.data();
    std::size_t i = i_;
    while (i < n_ && is_ws(s[i])) ++i;
    i_ = i;
  }

  // Index of the first byte at or after i that is not a digit.
  std::size_t skip_digits(std::size_t i) const noexcept {
    const char* const s = s_.data();
    while (i < n_ && is_digit(s[i])) ++i;
    return i;
  }

  // Index of the first byte at or after i that ends a plain run inside a string. Eight bytes at
  // a time: in each zero/less-than test below, a false positive can only appear above a true
  // one (borrows run upwards), so the lowest flagged byte is exact.
  std::size_t skip_plain(std::size_t i) const noexcept {
    const char* const s = s_.data();
    if constexpr (std::endian::native == std::endian::little) {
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

  bool parse_value() {
    skip_ws();
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
    switch (s_[i_]) {
      case 'n': return parse_ident("null", Node{Kind::Null});
      case 't': return parse_ident("true", Node{Kind::Bool, true});
      case 'f': return parse_ident("false", Node{Kind::Bool, false});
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
      case '9': return parse_number();
      case '"': {
        ++i_;
        nodes.push_back(Node{Kind::String});
        return parse_string(nodes.size() - 1);
      }
      case '[': return parse_array();
      case '{': return parse_object();
      default: return fail_at(ErrorCode::ExpectedValue, i_);
    }
  }

  // The first letter is known to match; the rest must follow byte by byte.
  bool parse_ident(std::string_view word, Node node) {
    ++i_;
    for (std::size_t k = 1; k < word.size(); ++k, ++i_) {
      if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
      if (s_[i_] != word[k]) return fail_at(ErrorCode::ExpectedIdent, i_);
    }
    nodes.push_back(node);
    return true;
  }

  bool parse_number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    const std::size_t int_start = i_;
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < n_ && is_digit(s_[i_])) return fail_at(ErrorCode::InvalidNumber, i_);
    } else if (is_digit(s_[i_])) {
      i_ = skip_digits(i_ + 1);
    } else {
      return fail_at(ErrorCode::InvalidNumber, i_);
    }
    const std::size_t int_len = i_ - int_start;
    if (i_ < n_ && s_[i_] == '.') {
      ++i_;
      if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
      if (!is_digit(s_[i_])) return fail_at(ErrorCode::InvalidNumber, i_);
      i_ = skip_digits(i_ + 1);
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      bool negative_exponent = false;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) negative_exponent = s_[i_++] == '-';
      if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
      if (!is_digit(s_[i_])) return fail_at(ErrorCode::InvalidNumber, i_);
      const std::size_t exponent_start = i_;
      i_ = skip_digits(i_ + 1);
      // A positive exponent beyond 32 bits is out of range for any non-zero mantissa, and the
      // error stands at the digit that overflows, not at the end of the number.
      const std::string_view exponent = s_.substr(exponent_start, i_ - exponent_start);
      if (!negative_exponent) {
        const std::size_t at = exponent_overflow_at(exponent);
        if (at < exponent.size() &&
            has_nonzero_digit(s_.substr(int_start, exponent_start - int_start))) {
          return fail_at(ErrorCode::NumberOutOfRange, exponent_start + at);
        }
      }
    }
    // The bytes now form a JSON number, a subset of what from_chars accepts, so it reads all of
    // them. It is locale-independent, unlike strtod.
    double value = 0.0;
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      // from_chars says "out of range" for underflow too, and leaves value untouched.
      if (magnitude_at_least_one(s_.substr(int_start, i_ - int_start), int_len)) {
        return fail(ErrorCode::NumberOutOfRange, i_);
      }
      value = s_[start] == '-' ? -0.0 : 0.0;
    }
    nodes.push_back(Node{Kind::Number, false, 0, std::bit_cast<std::uint64_t>(value)});
    return true;
  }

  // After the opening quote. A string without escapes stays a view into the input; the first
  // escape moves the string into the arena, where the rest of it is decoded.
  bool parse_string(std::size_t node) {
    const std::size_t begin = i_;
    i_ = skip_plain(i_);
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingString);
    if (s_[i_] == '"') {
      nodes[node].a = begin;
      nodes[node].b = i_ - begin;
      ++i_;
      return true;
    }
    const std::size_t arena_begin = arena.size();
    arena.append(s_.substr(begin, i_ - begin));
    for (;;) {
      if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingString);
      const char c = s_[i_];
      if (c == '"') break;
      if (c == '\\') {
        ++i_;
        if (!parse_escape()) return false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return fail_at(ErrorCode::ControlCharacter, i_);
      } else {
        const std::size_t run = i_;
        i_ = skip_plain(i_);
        arena.append(s_.substr(run, i_ - run));
      }
    }
    ++i_;
    nodes[node].flag = true;
    nodes[node].a = arena_begin;
    nodes[node].b = arena.size() - arena_begin;
    return true;
  }

  // After the backslash.
  bool parse_escape() {
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingString);
    char decoded;
    switch (s_[i_]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': ++i_; return parse_unicode_escape();
      default: return fail_at(ErrorCode::InvalidEscape, i_);
    }
    ++i_;
    arena.push_back(decoded);
    return true;
  }

  // Four bytes are taken before any is judged; a bad digit reports the position past the fourth.
  bool read_hex4(std::uint32_t& out) {
    if (n_ - i_ < 4) return fail_eof(ErrorCode::EofWhileParsingString);
    std::uint32_t v = 0;
    bool ok = true;
    for (std::size_t k = 0; k < 4; ++k) {
      const int d = hex_digit_value(static_cast<unsigned char>(s_[i_ + k]));
      ok = ok && d >= 0;
      v = v * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    i_ += 4;
    if (!ok) return fail(ErrorCode::InvalidEscape, i_);
    out = v;
    return true;
  }

  // After "\u".
  bool parse_unicode_escape() {
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    char32_t cp = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(ErrorCode::LoneLeadingSurrogate, i_);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      for (const char expected : {'\\', 'u'}) {
        if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingString);
        if (s_[i_] != expected) return fail_at(ErrorCode::UnexpectedEndOfHexEscape, i_);
        ++i_;
      }
      std::uint32_t trail = 0;
      if (!read_hex4(trail)) return false;
      if (trail < 0xDC00 || trail > 0xDFFF) return fail(ErrorCode::LoneLeadingSurrogate, i_);
      cp = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
    }
    utf8::append(arena, cp);
    return true;
  }

  // Opens a container: the depth check comes before the bracket is consumed.
  bool open(Kind kind, std::size_t& self) {
    if (depth_ == MAX_DEPTH) return fail_at(ErrorCode::RecursionLimitExceeded, i_);
    ++depth_;
    ++i_;
    self = nodes.size();
    nodes.push_back(Node{kind});
    return true;
  }

  void close(std::size_t self, std::uint64_t count) {
    --depth_;
    nodes[self].a = nodes.size();
    nodes[self].b = count;
  }

  bool parse_array() {
    std::size_t self = 0;
    if (!open(Kind::Array, self)) return false;
    std::uint64_t count = 0;
    skip_ws();
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingList);
    if (s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        if (!parse_value()) return false;
        ++count;
        skip_ws();
        if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingList);
        if (s_[i_] == ']') {
          ++i_;
          break;
        }
        if (s_[i_] != ',') return fail_at(ErrorCode::ExpectedListCommaOrEnd, i_);
        ++i_;
        skip_ws();
        // At the end of input parse_value reports "EOF while parsing a value".
        if (i_ < n_ && s_[i_] == ']') return fail_at(ErrorCode::TrailingComma, i_);
      }
    }
    close(self, count);
    return true;
  }

  bool parse_object() {
    std::size_t self = 0;
    if (!open(Kind::Object, self)) return false;
    std::uint64_t count = 0;
    skip_ws();
    if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingObject);
    if (s_[i_] == '}') {
      ++i_;
    } else {
      for (;;) {
        // The end of input and `}` are only possible here after a comma.
        if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingValue);
        if (s_[i_] == '}') return fail_at(ErrorCode::TrailingComma, i_);
        if (s_[i_] != '"') return fail_at(ErrorCode::KeyMustBeAString, i_);
        ++i_;
        nodes.push_back(Node{Kind::String});
        if (!parse_string(nodes.size() - 1)) return false;
        skip_ws();
        if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingObject);
        if (s_[i_] != ':') return fail_at(ErrorCode::ExpectedColon, i_);
        ++i_;
        if (!parse_value()) return false;
        ++count;
        skip_ws();
        if (i_ == n_) return fail_eof(ErrorCode::EofWhileParsingObject);
        if (s_[i_] == '}') {
          ++i_;
          break;
        }
        if (s_[i_] != ',') return fail_at(ErrorCode::ExpectedObjectCommaOrEnd, i_);
        ++i_;
        skip_ws();
      }
    }
    close(self, count);
    return true;
  }

  std::string_view s_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<Value> Value::find(std::string_view key) const noexcept {
  std::optional<Value> found;
  for (const auto& [name, value] : members()) {
    if (name == key) found = value;
  }
  return found;
}

std::variant<Document, Error> read(std::string_view input) {
  Parser parser(input);
  if (!parser.run()) return make_error(parser.error_code, input, parser.error_p);
  Document doc;
  doc.input_ = input;
  doc.arena_ = std::move(parser.arena);
  doc.nodes_ = std::move(parser.nodes);
  return doc;
}

}  // namespace lorekin::json
