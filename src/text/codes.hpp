#pragma once
// The one walk over legacy formatting codes. Every reader of legacy text (the parser, the
// dialects, strip_codes and count_visible_chars, the component readers, measuring, the code-unit
// walks the binding takes) steps through text with a BasicCodeWalk, reads each code with
// read_code (text.hpp, beside the flag table) and decides only what a code does to its state.
//
// The rule: text is runs of plain text, each ended by a code or by the end of the text. With the
// section sign, a code is the sign and the character after it, whatever that is: the game's
// rule. A section sign with nothing after it (a final lone sign) is no code; whether it shows as
// text is the reader's choice. With any other code character (the "&" of configs), a code is
// the character followed by a code character, as the config tools convert them: 0-9, a-f, k-o,
// r or x in either case, or "#" and six hex digits where the dialect has hex colours. Any other
// code character, a final one included, is text. So "&x" is a code whatever follows, as the
// tools convert it (an incomplete x form is then the codes it holds), while "&#" with fewer
// than six hex digits, or without hex colours, is text: the tools match the whole "&#rrggbb".

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "base/base.hpp"
#include "text/utf8.hpp"

namespace lorekin {

inline constexpr char32_t SECTION_SIGN = 0xA7;
inline constexpr std::string_view SECTION_SIGN_UTF8 = "\xC2\xA7";

// Byte index of the next section sign (UTF-8 C2 A7) at or after `from`, or text.size(). The
// byte 0xC2 never occurs inside another character's encoding, so a byte scan finds exactly the
// section signs a code-point walk would.
inline std::size_t find_section_sign(std::string_view s, std::size_t from) noexcept {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, SECTION_SIGN_UTF8[0], s.size() - from);
    if (hit == nullptr) return s.size();
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (at + 1 < s.size() && s[at + 1] == SECTION_SIGN_UTF8[1]) return at;
    from = at + 1;
  }
  return s.size();
}

// What a walk walks: where the next code sign is, how long the sign is, and the character after
// it. One of these per kind of text, so the walk compiles to the loop that kind wants.

// UTF-8 with the section sign: the hot case, a memchr per code.
struct SectionSignCodes {
  using Text = std::string_view;
  static std::size_t find(Text s, std::size_t from) noexcept { return find_section_sign(s, from); }
  static constexpr bool sign_at(Text s, std::size_t i) noexcept {
    return s[i] == SECTION_SIGN_UTF8[0] && i + 1 < s.size() && s[i + 1] == SECTION_SIGN_UTF8[1];
  }
  static constexpr std::size_t sign_size() noexcept { return SECTION_SIGN_UTF8.size(); }
  static constexpr utf8::Decoded decode(Text s, std::size_t i) noexcept {
    return utf8::decode(s, i);
  }
};

// Whether `c`, after a code character other than the section sign, makes a code: r, a colour
// (0-9, a-f), a flag (k-o) or the x of the hex form, ASCII letters in either case. text.hpp
// checks this against read_code's table.
constexpr bool is_code_follower(char32_t c) noexcept {
  const char32_t k = ascii_lower(c);
  return (k >= '0' && k <= '9') || (k >= 'a' && k <= 'f') || (k >= 'k' && k <= 'o') || k == 'r' ||
         k == 'x';
}

// UTF-8 with any code character, given as its UTF-8 bytes. UTF-8 is self-synchronising and the
// decoder steps one byte over anything ill-formed, so a byte match is exactly a code point the
// code-point walk would meet. With the section sign every sign starts a code; with another code
// character only one followed by a code character does (the rule above), and the others stay
// inside the run.
struct CodeCharCodes {
  using Text = std::string_view;
  std::string_view sign;
  bool hex = true;  // "#" and six hex digits after the code character is a code

  std::size_t find(Text s, std::size_t from) const noexcept {
    if (sign == SECTION_SIGN_UTF8) return find_section_sign(s, from);
    for (;;) {
      const std::size_t at = s.find(sign, from);
      if (at == Text::npos) return s.size();
      if (follows_code(s, at + sign.size())) return at;
      from = at + sign.size();  // the character after it may be a code character itself
    }
  }
  bool sign_at(Text s, std::size_t i) const noexcept {
    return s.substr(i, sign.size()) == sign &&
           (sign == SECTION_SIGN_UTF8 || follows_code(s, i + sign.size()));
  }
  std::size_t sign_size() const noexcept { return sign.size(); }
  static constexpr utf8::Decoded decode(Text s, std::size_t i) noexcept {
    return utf8::decode(s, i);
  }

  // Whether what starts at byte `at`, just after a code character other than the section sign,
  // makes that character a code.
  bool follows_code(Text s, std::size_t at) const noexcept {
    if (at >= s.size()) return false;  // a final code character is text
    if (is_code_follower(static_cast<unsigned char>(s[at]))) return true;
    if (!hex || s[at] != '#' || s.size() - at < 7) return false;
    for (std::size_t i = at + 1; i < at + 7; ++i) {
      if (hex_digit_value(static_cast<unsigned char>(s[i])) < 0) return false;
    }
    return true;
  }
};

// Fixed-width code units, one code point per unit (Latin-1, UCS-2 without surrogates, UCS-4),
// with the section sign.
template <typename Unit>
struct SectionSignUnits {
  using Text = std::span<const Unit>;
  static constexpr Unit SIGN = static_cast<Unit>(SECTION_SIGN);
  static std::size_t find(Text s, std::size_t from) noexcept {
    if constexpr (sizeof(Unit) == 1) {
      const void* hit =
          from < s.size() ? std::memchr(s.data() + from, SIGN, s.size() - from) : nullptr;
      return hit == nullptr ? s.size()
                            : static_cast<std::size_t>(static_cast<const Unit*>(hit) - s.data());
    } else {
      if (from >= s.size()) return s.size();
      return static_cast<std::size_t>(
          std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), SIGN) - s.begin());
    }
  }
  static constexpr bool sign_at(Text s, std::size_t i) noexcept { return s[i] == SIGN; }
  static constexpr std::size_t sign_size() noexcept { return 1; }
  static constexpr utf8::Decoded decode(Text s, std::size_t i) noexcept {
    return {static_cast<char32_t>(s[i]), 1};
  }
};

// One step of a walk: a run of text, then the code that ends it or the end of the text.
template <typename Text>
struct CodeStep {
  Text run;              // the text before the code, or before the end (a final lone sign left out)
  char32_t code = 0;     // the character after the code sign, as written; 0 at the end
  bool end = false;      // no code ends this run: the text is done
  std::size_t lone = 0;  // at the end: the size of a final lone code sign after `run`, else 0
                         // (always 0 for a code character that is text when no code follows)

  // The run with a final lone sign kept, for readers that show it as text.
  Text with_lone_sign() const noexcept { return Text(run.data(), run.size() + lone); }
};

// for (;;) { const auto step = walk.next(); ...; if (step.end) break; }
//
// Zero allocation; a step is a view of the text. After the end, every step is an empty end.
template <typename Codes>
class BasicCodeWalk {
 public:
  using Text = typename Codes::Text;
  using Step = CodeStep<Text>;

  constexpr explicit BasicCodeWalk(Text text, Codes codes = {}) noexcept
      : text_(text), codes_(codes) {}

  Step next() noexcept {
    const std::size_t from = at_;
    const std::size_t sign = codes_.find(text_, from);
    return sign == text_.size() ? last(from) : code_at(from, sign);
  }

  // As next(), and hands each character of the run to `take` as the scan decodes it: one pass
  // over the text for walks that use every character (measuring, strip_codes over code units),
  // where runs are a few characters long and a search and a second pass per run cost more.
  template <typename Take>
  Step next(Take&& take) noexcept(noexcept(take(char32_t{}))) {
    const Text text = text_;  // a local copy, which what `take` writes cannot alias
    const std::size_t from = at_;
    std::size_t i = from;
    while (i < text.size()) {
      if (codes_.sign_at(text, i)) return code_at(from, i);
      const utf8::Decoded d = codes_.decode(text, i);
      take(d.cp);
      i += d.len;
    }
    return last(from);
  }

  // Hands every character outside the codes to `take`, to the end of the text (a final lone
  // sign left out), in one loop with no step per code: strip_codes over code units, where
  // codes come every few characters and a step per code costs more than the copying.
  template <typename Take>
  void each_visible(Take&& take) noexcept(noexcept(take(char32_t{}))) {
    const Text text = text_;  // a local copy, which what `take` writes cannot alias
    std::size_t i = at_;
    while (i < text.size()) {
      if (codes_.sign_at(text, i)) {
        i += codes_.sign_size();
        if (i < text.size()) i += codes_.decode(text, i).len;  // the code character goes too
        continue;
      }
      const utf8::Decoded d = codes_.decode(text, i);
      take(d.cp);
      i += d.len;
    }
    at_ = text.size();
  }

  // Where the next run starts: just after the last code read.
  constexpr std::size_t position() const noexcept { return at_; }
  // For codes longer than one character (the dialects' hex colours): the walk goes on at `at`,
  // which is at most the text's size.
  constexpr void resume_at(std::size_t at) noexcept { at_ = at; }
  constexpr Text text() const noexcept { return text_; }
  constexpr const Codes& codes() const noexcept { return codes_; }

 private:
  // The step whose run goes from `from` to the code sign at `sign`.
  constexpr Step code_at(std::size_t from, std::size_t sign) noexcept {
    const Text run = slice(from, sign - from);
    const std::size_t code = sign + codes_.sign_size();
    if (code >= text_.size()) {  // a final lone sign
      at_ = text_.size();
      return {run, 0, true, text_.size() - sign};
    }
    const utf8::Decoded c = codes_.decode(text_, code);
    at_ = code + c.len;
    return {run, c.cp, false, 0};
  }

  // The step whose run goes from `from` to the end.
  constexpr Step last(std::size_t from) noexcept {
    at_ = text_.size();
    return {slice(from, text_.size() - from), 0, true, 0};
  }

  constexpr Text slice(std::size_t from, std::size_t n) const noexcept {
    return Text(text_.data() + from, n);
  }

  Text text_;
  Codes codes_;
  std::size_t at_ = 0;
};

// Section-sign codes in UTF-8 text, the walk nearly every reader takes.
using CodeWalk = BasicCodeWalk<SectionSignCodes>;

}  // namespace lorekin
