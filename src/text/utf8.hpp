#pragma once
// The one UTF-8 walker every part uses.
//
// Text reaching the core from Python is always valid UTF-8. Text from elsewhere (fuzzers, C++
// callers) may not be: a byte that does not start a well-formed sequence decodes as U+FFFD and
// consumes exactly one byte, so every walk makes progress and never reads past the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorekin::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
  char32_t cp;
  std::uint32_t len;  // bytes consumed, 1 to 4
};

// Decodes the code point that starts at s[i]. Precondition: i < s.size().
constexpr Decoded decode(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) {
    return k < left && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {(static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      const char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
      // Overlong forms and UTF-16 surrogates are not scalar values.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      const char32_t cp =
          (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
    }
  }
  return {REPLACEMENT, 1};
}

// Appends the UTF-8 form of a Unicode scalar value.
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// for (char32_t c : utf8::CodePoints(text)) ...
class CodePoints {
 public:
  explicit constexpr CodePoints(std::string_view s) noexcept : s_(s) {}

  class iterator {
   public:
    constexpr iterator(std::string_view s, std::size_t i) noexcept : s_(s), i_(i) {}
    constexpr char32_t operator*() const noexcept { return decode(s_, i_).cp; }
    constexpr iterator& operator++() noexcept {
      i_ += decode(s_, i_).len;
      return *this;
    }
    constexpr bool operator!=(const iterator& o) const noexcept { return i_ != o.i_; }
    constexpr std::size_t offset() const noexcept { return i_; }

   private:
    std::string_view s_;
    std::size_t i_;
  };

  constexpr iterator begin() const noexcept { return {s_, 0}; }
  constexpr iterator end() const noexcept { return {s_, s_.size()}; }

 private:
  std::string_view s_;
};

// Number of code points (as decode counts them).
constexpr std::size_t count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decode(s, i).len) ++n;
  return n;
}

}  // namespace lorekin::utf8
