// to_html with events, html_document and stylesheet.
//
// Nothing of the input reaches the markup but escaped text inside elements and quoted
// attributes (titles, http and https links): classes, CSS and the script are written from our
// own values (colours from the colour model, faces, numbers), and the stand-ins' table goes to
// the script as an escaped attribute, never as script text.

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "component/component.hpp"
#include "format/format.hpp"
#include "layout/layout.hpp"
#include "text/utf8.hpp"
#include "web/web.hpp"

namespace lorekin {
namespace {

constexpr std::array<std::string_view, WEB_FACE_COUNT> FACE_NAMES = {
    "regular", "bold", "italic", "bold_italic", "enchanting", "illager"};

// The page's and the stylesheet's font-family, weight and style of each face.
struct FaceCss {
  std::string_view family, weight, style;
};
constexpr std::array<FaceCss, WEB_FACE_COUNT> FACE_CSS = {{
    {"lorekin", "400", "normal"},
    {"lorekin", "700", "normal"},
    {"lorekin", "400", "italic"},
    {"lorekin", "700", "italic"},
    {"lorekin-alt", "400", "normal"},
    {"lorekin-illageralt", "400", "normal"},
}};

// Swaps each obfuscated character every 50 ms for a stand-in of its group (the same advance in
// the same face, as the renderer picks them); copies of one run (data-lk-o) show the same.
constexpr std::string_view SCRIPT =
    "(function(){var r=document.querySelector('[data-lk-groups]');if(!r)return;"
    "var G=JSON.parse(r.getAttribute('data-lk-groups')).map(function(s){return Array.from(s)});"
    "var R={};document.querySelectorAll('[data-lk-o]').forEach(function(e){"
    "var k=e.getAttribute('data-lk-o');if(!R[k])R[k]={e:[],g:e.getAttribute('data-lk-g')"
    ".split(' '),t:Array.from(e.textContent)};R[k].e.push(e)});"
    "function f(){Object.keys(R).forEach(function(k){var u=R[k],o='';"
    "for(var i=0;i<u.t.length;i++){var c=G[u.g[i]];"
    "o+=c?c[Math.floor(Math.random()*c.length)]:u.t[i]}"
    "u.e.forEach(function(e){e.textContent=o})})}f();setInterval(f,50)})();";

void put_number(std::string& out, std::uint32_t n) {
  out += std::to_string(n);
}
void put_px(std::string& out, std::uint32_t n) {
  put_number(out, n);
  out += "px";
}

constexpr std::string_view HEX = "0123456789abcdef";
void put_hex_byte(std::string& out, std::uint8_t v) {
  out += HEX[v >> 4];
  out += HEX[v & 15];
}

void put_base64(std::string& out, std::string_view bytes) {
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return std::uint32_t{static_cast<unsigned char>(bytes[k])};
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = at(i) << 16;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
}

// A JSON string whose every character outside letters, digits and space is a \u escape, so that
// no character of it is markup, a quote or a line terminator wherever it is put.
void put_json_string(std::string& out, std::u32string_view text) {
  out += '"';
  const auto escape = [&](std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 15];
  };
  for (const char32_t c : text) {
    const bool plain = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                       (c >= U'0' && c <= U'9') || c == U' ';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c >= 0x10000) {
      escape(0xD800 + ((c - 0x10000) >> 10));
      escape(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      escape(c);
    }
  }
  out += '"';
}

bool has_prefix_ignoring_case(std::string_view s, std::string_view prefix) noexcept {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i])) {
      return false;
    }
  }
  return true;
}

// The events of a run, read from their JSON as the tree reader reads them.
Component events_of(const RunStyle& s) {
  const RunExtras& e = s.extra();
  std::string json = "{\"text\":\"\"";
  if (e.click_event) json += ",\"clickEvent\":" + *e.click_event;
  if (e.hover_event) json += ",\"hoverEvent\":" + *e.hover_event;
  json += '}';
  Result<Component> read = component_from_json(json);
  return read.ok() ? std::move(read).value() : Component{};
}

// An http or https URL without control characters or spaces, which a browser can only read
// as that URL; anything else is no link.
std::optional<std::string> link_of(const Component& events) {
  const Boxed<ClickEvent>& click = events.style.click_event;
  if (!click || click->action != ClickEvent::Action::OpenUrl) return std::nullopt;
  const std::string& url = click->value;
  if (!has_prefix_ignoring_case(url, "http://") && !has_prefix_ignoring_case(url, "https://")) {
    return std::nullopt;
  }
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  if (url.size() <= 8) return std::nullopt;  // a scheme and nothing after it
  return url;
}

std::optional<std::string> title_of(const Component& events) {
  const Boxed<HoverEvent>& hover = events.style.hover_event;
  if (!hover || hover->action != HoverEvent::Action::ShowText || !hover->text) {
    return std::nullopt;
  }
  return plain_text(*hover->text);
}

// The escaped title attribute and the link of a run, as the options ask.
struct RunEvents {
  std::string attributes;
  std::optional<std::string> link;
};
RunEvents run_events(const RunStyle& s, const HtmlOptions& options) {
  RunEvents out;
  const RunExtras& e = s.extra();
  if (!(options.links && e.click_event) && !(options.titles && e.hover_event)) return out;
  const Component events = events_of(s);
  if (options.titles) {
    if (const std::optional<std::string> title = title_of(events)) {
      out.attributes = " title=\"";
      append_html_text(out.attributes, *title, true);
      out.attributes += '"';
    }
  }
  if (options.links) out.link = link_of(events);
  return out;
}

void open_link(std::string& out, const std::string& url) {
  out += "<a href=\"";
  append_html_text(out, url, true);
  out += "\" rel=\"noopener nofollow ugc\">";
}

bool valid_nonce(std::string_view nonce) noexcept {
  if (nonce.empty() || nonce.size() > 256) return false;
  return std::all_of(nonce.begin(), nonce.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=' || c == '-' || c == '_';
  });
}

Status check_web(const WebOptions& o) {
  if (o.scale < 1 || o.scale > MAX_WEB_SCALE) return ErrorCode::BadScale;
  if (o.line_height < 1 || o.line_height > MAX_LINE_HEIGHT) return ErrorCode::BadLineHeight;
  return {};
}

WebFace web_face_of(const RunStyle& s) noexcept {
  switch (font_family_of(s)) {
    case FontFamily::Enchanting: return WebFace::Enchanting;
    case FontFamily::Illager: return WebFace::Illager;
    case FontFamily::Minecraft: break;
  }
  return static_cast<WebFace>(font_style_of(s));
}

// One @font-face rule per face, its source a URL or the font's bytes inline.
// `line_height`, when 7 design pixels or more, makes the face's line box exactly that tall with
// the baseline 7 under its top (the game's lines), whatever the leading would split.
void put_font_face(std::string& out, WebFace face, std::string_view source_url,
                   std::string_view bytes, std::uint32_t line_height = 0) {
  const FaceCss& css = FACE_CSS[static_cast<std::size_t>(face)];
  out += "@font-face{font-family:";
  out += css.family;
  out += ";src:url(\"";
  if (bytes.empty()) {
    out += source_url;
  } else {
    out += "data:font/ttf;base64,";
    put_base64(out, bytes);
  }
  out += "\") format(\"truetype\");font-weight:";
  out += css.weight;
  out += ";font-style:";
  out += css.style;
  if (line_height >= 7) {
    // Percentages of the em (12 design pixels), to more places than a pixel needs.
    const auto percent = [&](std::uint32_t rows) {
      const std::uint64_t millionths = std::uint64_t{rows} * 100'000'000 / 12;
      out += std::to_string(millionths / 1'000'000);
      std::string fraction = std::to_string(1'000'000 + millionths % 1'000'000);
      out += '.';
      out += fraction.substr(1);
      out += '%';
    };
    out += ";ascent-override:";
    percent(7);
    out += ";descent-override:";
    percent(line_height - 7);
    out += ";line-gap-override:0%";
  }
  out += ";font-display:block}\n";
}

// What the page's and the stylesheet's text share: the face, size, line height and the
// rules of the styles and decorations, under `scope`.
void put_text_rules(std::string& out, std::string_view scope, const WebOptions& o,
                    std::string_view white_space) {
  const std::uint32_t s = o.scale;
  out += scope;
  out += "{font-family:lorekin;font-size:";
  put_px(out, 12 * s);
  out += ";line-height:";
  put_px(out, o.line_height * s);
  out +=
      ";font-weight:400;font-style:normal;font-synthesis:none;font-kerning:none;"
      "font-variant-ligatures:none;letter-spacing:0;word-spacing:0;text-rendering:optimizeSpeed;"
      "color:#ffffff;white-space:";
  out += white_space;
  out += "}\n";
}

// The stand-ins of an obfuscated character: every character same_advance_char can pick for it,
// at most MAX_STAND_INS of them (spread over the block), or none when it has no other.
constexpr std::size_t MAX_STAND_INS = 64;
std::u32string stand_ins(const Face& face, char32_t ch) {
  std::u32string all;
  const char32_t first = same_advance_char(face, ch, 0, true);
  all += first;
  for (std::uint64_t k = 1; k < 256; ++k) {
    const char32_t c = same_advance_char(face, ch, k, true);
    if (c == first) break;
    all += c;
  }
  if (all.size() <= 1) return {};
  if (all.size() <= MAX_STAND_INS) return all;
  std::u32string some;
  for (std::size_t i = 0; i < MAX_STAND_INS; ++i) some += all[i * all.size() / MAX_STAND_INS];
  return some;
}

// A page being written: the faces' characters, the colour classes and the stand-in groups.
class PageWriter {
 public:
  explicit PageWriter(const PageOptions& options)
      : options_(options), fonts_(options.web.edition) {}

  // One text: its shadow copy, then the text.
  void add(const Lorekin& text) {
    body_ += "<div class=\"lk-text\">\n<div class=\"lk-layer lk-shadow\" aria-hidden=\"true\">";
    const std::uint32_t first_run = runs_;
    put_layer(text, true);
    body_ += "</div>\n<div class=\"lk-layer lk-main\">";
    runs_ = first_run;  // the main copy's runs share the shadow copy's numbers
    put_layer(text, false);
    body_ += "</div>\n</div>\n";
  }

  Result<std::string> finish() {
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
    if (options_.title) {
      out += "<title>";
      append_html_text(out, *options_.title, true);  // a line feed as a character reference
      out += "</title>\n";
    }
    out += "<style";
    put_nonce(out);
    out += ">\n";
    for (std::size_t f = 0; f < WEB_FACE_COUNT; ++f) {
      if (chars_[f].empty()) continue;
      std::string chars;
      for (const char32_t c : chars_[f]) utf8::append(chars, c);
      Result<std::string> font = web_font(options_.web.edition, static_cast<WebFace>(f), chars);
      if (!font.ok()) return font.error();
      put_font_face(out, static_cast<WebFace>(f), {}, font.value(), options_.web.line_height);
    }
    put_page_rules(out);
    out += "</style></head>\n<body><div class=\"lk-page\"";
    if (!groups_.empty()) {
      std::string json = "[";
      for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (i > 0) json += ',';
        put_json_string(json, groups_[i]);
      }
      json += ']';
      out += " data-lk-groups=\"";
      append_html_text(out, json, true);
      out += '"';
    }
    out += ">\n";
    out += body_;
    out += "</div>";
    if (!groups_.empty()) {
      out += "\n<script";
      put_nonce(out);
      out += '>';
      out += SCRIPT;
      out += "</script>";
    }
    out += "\n</body></html>\n";
    return out;
  }

 private:
  void put_nonce(std::string& out) const {
    if (!options_.nonce) return;
    out += " nonce=\"";
    out += *options_.nonce;  // checked: base64 characters only
    out += '"';
  }

  void put_page_rules(std::string& out) const {
    const std::uint32_t s = options_.web.scale;
    out += "html{background:#";
    put_hex_byte(out, options_.background.r);
    put_hex_byte(out, options_.background.g);
    put_hex_byte(out, options_.background.b);
    out += "}\nbody{margin:0}\n.lk-page{padding:";
    put_px(out, 4 * s);
    out += "}\n";
    put_text_rules(out, ".lk-page", options_.web, "normal");
    // Characters in the order of the text, as the renderer draws them: no bidirectional reordering.
    out +=
        ".lk-layer{white-space:pre;unicode-bidi:bidi-override;direction:ltr}\n.lk-text{position:"
        "relative}\n.lk-text+.lk-text{margin-top:";
    put_px(out, 4 * s);
    out += "}\n.lk-shadow{position:absolute;left:";
    put_px(out, s);
    out += ";top:";
    put_px(out, s);
    out += "}\n.lk-main{position:relative}\n.lk-main a{color:inherit;text-decoration:none}\n";
    out += ".lk-b{font-weight:700}\n.lk-i{font-style:italic}\n";
    out += ".lk-alt{font-family:lorekin-alt}\n.lk-ill{font-family:lorekin-illageralt}\n";
    // Decorations as backgrounds, which start one design pixel left of the pen as the game's
    // do: the line box's top is 7 design pixels over the baseline.
    out += ".lk-u,.lk-s{padding-left:";
    put_px(out, s);
    out += ";margin-left:-";
    put_px(out, s);
    out += ";background-repeat:no-repeat;background-size:100% ";
    put_px(out, s);
    const std::string_view line = "linear-gradient(currentColor,currentColor)";
    out += "}\n.lk-u{background-image:";
    out += line;
    out += ";background-position:0 ";
    put_px(out, 8 * s);
    out += "}\n.lk-s{background-image:";
    out += line;
    out += ";background-position:0 ";
    put_px(out, 4 * s);
    out += "}\n.lk-u.lk-s{background-image:";
    out += line;
    out += ',';
    out += line;
    out += ";background-position:0 ";
    put_px(out, 4 * s);
    out += ",0 ";
    put_px(out, 8 * s);
    out += "}\n";
    for (const std::string& c : colors_) {
      out += ".k";
      out += c;
      out += "{color:#";
      out += c;
      out += "}\n";
    }
  }

  std::string color_class(Rgba c) {
    std::string name;
    put_hex_byte(name, c.r);
    put_hex_byte(name, c.g);
    put_hex_byte(name, c.b);
    if (c.a != 255) put_hex_byte(name, c.a);
    const auto at = std::lower_bound(colors_.begin(), colors_.end(), name);
    if (at == colors_.end() || *at != name) colors_.insert(at, name);
    return name;
  }

  // The group number of a stand-in set, or "-" for a character that keeps its glyph. The set
  // depends only on the character's block and advance (same_advance_char's rule), so it is
  // worked out once for each of those.
  std::string group_of(WebFace face, const Face& drawn, char32_t ch) {
    if (ch == U' ') return "-";
    const char32_t block = ch < 0x80 ? 0 : (ch < 0x100 ? 0x80 : ch & ~char32_t{0xFF});
    const std::int32_t advance = Face::ink_advance(drawn.lookup(ch));
    const GroupKey key{static_cast<int>(face), block, advance};
    auto known = group_of_key_.find(key);
    if (known == group_of_key_.end()) {
      std::u32string set = stand_ins(drawn, ch);
      std::string name = "-";
      if (!set.empty()) {
        for (const char32_t c : set) chars_[static_cast<std::size_t>(face)].push_back(c);
        name = std::to_string(groups_.size());
        groups_.push_back(std::move(set));
      }
      known = group_of_key_.emplace(key, std::move(name)).first;
    }
    return known->second;
  }

  void put_layer(const Lorekin& text, bool shadow) {
    for (const Span& span : text.spans) {
      if (span.text.empty()) continue;
      const RunStyle& s = span.style;
      const WebFace face = web_face_of(s);
      auto& chars = chars_[static_cast<std::size_t>(face)];
      const TextColor color = s.color.value_or(TextColor(NamedColor::White));
      Rgba rgba{color.rgb().r, color.rgb().g, color.rgb().b, 255};
      if (shadow) {
        const Rgb d = color.shadow_rgb();
        rgba = s.extra().shadow_color.value_or(Rgba{d.r, d.g, d.b, 255});
      }
      std::string classes = "k" + color_class(rgba);
      if (face == WebFace::Enchanting) classes += " lk-alt";
      if (face == WebFace::Illager) classes += " lk-ill";
      if (s.flags.has(Flag::Bold)) classes += " lk-b";
      if (s.flags.has(Flag::Italic)) classes += " lk-i";
      if (s.flags.has(Flag::Underlined)) classes += " lk-u";
      if (s.flags.has(Flag::Strikethrough)) classes += " lk-s";
      const RunEvents events = shadow ? RunEvents{} : run_events(s, HtmlOptions{true, true});
      const bool obfuscated = s.flags.has(Flag::Obfuscated);
      const Face& drawn = face == WebFace::Enchanting
                              ? fonts_.font_for_family(FontFamily::Enchanting)
                          : face == WebFace::Illager ? fonts_.font_for_family(FontFamily::Illager)
                                                     : fonts_.face(font_style_of(s));
      // One element per line of the span: a line feed is a <br> between them.
      std::size_t begin = 0;
      while (begin <= span.text.size()) {
        std::size_t end = span.text.find('\n', begin);
        if (end == std::string::npos) end = span.text.size();
        const std::string_view line = std::string_view(span.text).substr(begin, end - begin);
        if (!line.empty()) {
          std::string groups;
          for (std::size_t i = 0; i < line.size();) {
            const utf8::Decoded d = utf8::decode(line, i);
            chars.push_back(d.cp);
            if (obfuscated) {
              if (!groups.empty()) groups += ' ';
              groups += group_of(face, drawn, d.cp);
            }
            i += d.len;
          }
          if (events.link) open_link(body_, *events.link);
          body_ += "<span class=\"";
          body_ += classes;
          body_ += '"';
          if (obfuscated) {
            body_ += " data-lk-o=\"";
            put_number(body_, runs_++);
            body_ += "\" data-lk-g=\"";
            body_ += groups;
            body_ += '"';
          }
          body_ += events.attributes;
          body_ += '>';
          append_html_text(body_, line);
          body_ += "</span>";
          if (events.link) body_ += "</a>";
        }
        if (end == span.text.size()) break;
        body_ += "<br>";
        begin = end + 1;
      }
    }
    for (auto& c : chars_) {
      std::sort(c.begin(), c.end());
      c.erase(std::unique(c.begin(), c.end()), c.end());
    }
  }

  const PageOptions& options_;
  const FontSystem fonts_;
  std::string body_;
  std::array<std::u32string, WEB_FACE_COUNT> chars_{};
  std::vector<std::string> colors_;  // sorted
  std::vector<std::u32string> groups_;
  using GroupKey = std::tuple<int, char32_t, std::int32_t>;  // face, block, advance
  std::map<GroupKey, std::string> group_of_key_;
  std::uint32_t runs_ = 0;
};

}  // namespace

Result<WebFace> web_face_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < FACE_NAMES.size(); ++i) {
    if (FACE_NAMES[i] == name) return static_cast<WebFace>(i);
  }
  return ErrorCode::BadWebFontStyle;
}

std::string_view web_face_name(WebFace face) noexcept {
  return FACE_NAMES[static_cast<std::size_t>(face)];
}

Result<FontEdition> edition_from_name(std::string_view name) noexcept {
  if (name == "modern") return FontEdition::Modern;
  if (name == "legacy") return FontEdition::Legacy;
  return ErrorCode::BadEdition;
}

Result<Rgb> page_color(std::string_view text) noexcept {
  if (text.size() != 7 || text[0] != '#') return ErrorCode::BadPageColor;
  int v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    v[i] = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
    if (v[i] < 0) return ErrorCode::BadPageColor;
  }
  return Rgb{static_cast<std::uint8_t>(v[0] * 16 + v[1]),
             static_cast<std::uint8_t>(v[2] * 16 + v[3]),
             static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

std::string to_html(const Lorekin& text, const HtmlOptions& options) {
  if (!options.links && !options.titles) return to_html(text);
  std::string out;
  for (const Span& span : text.spans) {
    if (span.text.empty()) continue;
    const RunEvents events = run_events(span.style, options);
    if (events.link) open_link(out, *events.link);
    append_html_span(out, span, events.attributes);
    if (events.link) out += "</a>";
  }
  return out;
}

Result<std::string> html_document(std::span<const Lorekin* const> texts,
                                  const PageOptions& options) {
  if (Status ok = check_web(options.web); !ok.ok()) return ok.error();
  if (options.nonce && !valid_nonce(*options.nonce)) return ErrorCode::BadNonce;
  PageWriter page(options);
  for (const Lorekin* text : texts) page.add(*text);
  return page.finish();
}

Result<std::string> stylesheet(const WebOptions& options,
                               std::optional<std::string_view> font_url) {
  if (Status ok = check_web(options); !ok.ok()) return ok.error();
  if (font_url) {
    for (const char c : *font_url) {
      const auto b = static_cast<unsigned char>(c);
      if (b <= 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>') {
        return ErrorCode::BadFontUrl;
      }
    }
  }
  // Without a URL, the faces inline as subsets of Basic Latin and Latin-1.
  std::string latin;
  for (char32_t c = 0x20; c < 0x100; ++c) {
    if (c < 0x7F || c >= 0xA0) utf8::append(latin, c);
  }
  std::string out;
  for (std::size_t f = 0; f < WEB_FACE_COUNT; ++f) {
    const auto face = static_cast<WebFace>(f);
    if (font_url) {
      std::string url(*font_url);
      const std::string_view key = "{style}";
      for (std::size_t at = url.find(key); at != std::string::npos; at = url.find(key, at)) {
        url.replace(at, key.size(), web_face_name(face));
        at += web_face_name(face).size();
      }
      put_font_face(out, face, url, {});
    } else {
      Result<std::string> font = web_font(options.edition, face, latin);
      if (!font.ok()) return font.error();
      put_font_face(out, face, {}, font.value());
    }
  }
  put_text_rules(out, ".lorekin", options, "pre-wrap");
  const std::uint32_t s = options.scale;
  // The shadow: the text's colour divided by four, where the browser can work that out, else
  // the shadow of white.
  std::string offset;
  put_px(offset, s);
  offset += ' ';
  put_px(offset, s);
  out += ".lorekin,.lorekin span{text-shadow:" + offset + " 0 #3f3f3f;text-shadow:" + offset +
         " 0 rgb(from currentColor round(down,calc(r / 4),1) round(down,calc(g / 4),1) "
         "round(down,calc(b / 4),1))}\n";
  out += ".lorekin span{text-decoration-thickness:from-font;text-underline-position:from-font}\n";
  out += ".lorekin a{color:inherit;text-decoration:none}\n";
  return out;
}

}  // namespace lorekin
