#pragma once
// Text for web pages that looks as the game draws it: our faces as web fonts (subsets made by
// HarfBuzz's subsetter), a stylesheet for to_html's markup, whole pages, and to_html with its
// click and hover events.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/base.hpp"
#include "color/color.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin {

// The faces a page uses: the edition's four styles and the two rune faces.
enum class WebFace : std::uint8_t { Regular, Bold, Italic, BoldItalic, Enchanting, Illager };
inline constexpr std::size_t WEB_FACE_COUNT = 6;

// "regular", "bold", "italic", "bold_italic", "enchanting", "illager"; else BadWebFontStyle.
Result<WebFace> web_face_from_name(std::string_view name) noexcept;
std::string_view web_face_name(WebFace face) noexcept;
// "legacy" or "modern"; else BadEdition.
Result<FontEdition> edition_from_name(std::string_view name) noexcept;

// "#rrggbb", either case; else BadPageColor.
Result<Rgb> page_color(std::string_view text) noexcept;

// A TrueType face (glyf outlines) of one built-in face holding the characters of `chars`
// (UTF-8; every character of the face when absent) and glyph 0, subset by HarfBuzz and then
// laid out by game metrics, so that a browser places every glyph where the game does: each
// glyph's ink starts at its pen (the left bearing taken off), advances are the game's (the
// upright regular face's ink width plus one step, one design pixel more in bold, a space 4 or
// 5), the italic faces hold the sheared outlines, and the line metrics are 7 design pixels
// above the baseline and 2 below, so that a line 9 design pixels tall has its baseline 7 under
// its top. Fails with SubsetFailed only when HarfBuzz does.
Result<std::string> web_font(FontEdition edition, WebFace face,
                             std::optional<std::string_view> chars);

// to_html's options. `links`: a run whose click event opens an http or https URL becomes a
// link to it (rel="noopener nofollow ugc"); any other URL or action stays text. `titles`: a run
// whose hover event shows text gets that text, plain, as its title.
struct HtmlOptions {
  bool links = false;
  bool titles = false;
};
// to_html(text) with both off, byte for byte; with either on, the same spans with their links
// and titles.
std::string to_html(const Lorekin& text, const HtmlOptions& options);

// A page's and a stylesheet's settings; the binding's defaults.
struct WebOptions {
  std::uint32_t scale = 2;  // CSS pixels per design pixel, 1 to 64 (else BadScale)
  FontEdition edition = FontEdition::Modern;
  std::uint32_t line_height = 9;  // design pixels from one baseline to the next, 1 to 64
};
inline constexpr std::uint32_t MAX_WEB_SCALE = 64;
inline constexpr std::uint32_t MAX_LINE_HEIGHT = 64;

struct PageOptions {
  WebOptions web;
  Rgb background{0x1e, 0x1e, 0x1e};
  std::optional<std::string_view> title;  // the page's <title>, as plain text
  // The nonce of a Content-Security-Policy that allows no inline style or script without it
  // (letters, digits, + / = - _ only, else BadNonce): the page's one <style> and one <script>
  // carry it, and the markup has no style attribute, so nothing else needs allowing but
  // `font-src data:` for the inline faces.
  std::optional<std::string_view> nonce;
};

// A whole page showing each text as a block, as `render` draws it with LayoutOptions::game:
// the faces inline as subsets of the characters used (and the stand-ins of obfuscated ones),
// uncoloured text white, each text's shadow copy under it (the colour divided by four, or the
// run's own shadow colour, one design pixel right and down), underlines and strikethroughs one
// design pixel thick from one design pixel left of the pen, and obfuscated runs animated by an
// inline script that swaps each character for another of the same advance. Markup is classes
// only; colours are rules of the page's stylesheet written from our own colour model. Fails
// with BadScale, BadLineHeight, BadNonce or SubsetFailed.
Result<std::string> html_document(std::span<const Lorekin* const> texts,
                                  const PageOptions& options);

// The rules that make to_html's markup look like the game inside an element of class
// "lorekin": the faces (each from `font_url` with "{style}" replaced by the face's name, or
// else inline subsets of Basic Latin and Latin-1), size and line height, white for uncoloured
// text and the shadow. `font_url` must be free of control characters, quotes, backslashes and
// angle brackets (else BadFontUrl).
Result<std::string> stylesheet(const WebOptions& options, std::optional<std::string_view> font_url);

}  // namespace lorekin
