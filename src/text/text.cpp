#include "text/text.hpp"

#include "text/utf8.hpp"

namespace lorekin {
namespace {

void apply_code(char32_t code, RunStyle& style) noexcept {
  const LegacyCode c = read_code(code);
  switch (c.kind) {
    case LegacyCode::Kind::Reset: style = RunStyle{}; break;
    case LegacyCode::Kind::Color: style = RunStyle{TextColor(c.color), Style{}}; break;
    case LegacyCode::Kind::Flag: style.flags.set(c.flag); break;
    case LegacyCode::Kind::Other: break;  // unknown codes are dropped
  }
}

}  // namespace

Lorekin Lorekin::parse(std::string_view text) {
  // Every code ends the run before it, so each span's text is exactly one contiguous slice of
  // the input between codes; a final lone section sign stays inside the last slice.
  Lorekin out;
  RunStyle style;
  CodeWalk walk(text);
  for (;;) {
    const CodeWalk::Step step = walk.next();
    if (step.end) {
      const std::string_view rest = step.with_lone_sign();
      if (!rest.empty()) out.spans.push_back({std::string(rest), style});
      return out;
    }
    if (!step.run.empty()) out.spans.push_back({std::string(step.run), style});
    apply_code(step.code, style);
  }
}

std::string Lorekin::plain_text() const {
  std::size_t total = 0;
  for (const Span& s : spans) total += s.text.size();
  std::string out;
  out.reserve(total);
  for (const Span& s : spans) out += s.text;
  return out;
}

std::string Lorekin::to_legacy() const {
  std::string out;
  for (const Span& s : spans) {
    const std::optional<TextColor>& color = s.style.color;
    if (color && color->is_named()) {
      out += SECTION_SIGN_UTF8;
      out += color->named().code();
    }
    // Flags after the colour: reading a colour code back clears the flags.
    for (const FlagInfo& f : FLAGS) {
      if (s.style.flags.has(f.flag)) {
        out += SECTION_SIGN_UTF8;
        out += f.code;
      }
    }
    out += s.text;
  }
  return out;
}

Lorekin Lorekin::concat(Lorekin other) && {
  spans.insert(spans.end(), std::make_move_iterator(other.spans.begin()),
               std::make_move_iterator(other.spans.end()));
  return std::move(*this);
}

bool Lorekin::is_empty() const noexcept {
  for (const Span& s : spans) {
    if (!s.text.empty()) return false;
  }
  return true;
}

SpanBuilder SpanBuilder::then(std::string text) && {
  spans.push_back(std::move(current));
  current = Span{std::move(text), {}};
  return std::move(*this);
}

void SpanBuilder::color(std::string_view value) noexcept {
  if (const auto parsed = TextColor::parse(value)) current.style.color = *parsed;
}

void SpanBuilder::font(std::string name) {
  RunExtras extras = current.style.extra();
  extras.font = std::move(name);
  current.style.set_extras(std::move(extras));
}

void SpanBuilder::shadow_color(Rgba color) {
  RunExtras extras = current.style.extra();
  extras.shadow_color = color;
  current.style.set_extras(std::move(extras));
}

void SpanBuilder::insertion(std::string text) {
  RunExtras extras = current.style.extra();
  extras.insertion = std::move(text);
  current.style.set_extras(std::move(extras));
}

Lorekin SpanBuilder::build() && {
  spans.push_back(std::move(current));
  return Lorekin{std::move(spans)};
}

std::string strip_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  CodeWalk walk(text);
  for (;;) {
    const CodeWalk::Step step = walk.next();
    out.append(step.run);
    if (step.end) return out;  // a final lone section sign goes too
  }
}

std::size_t count_visible_chars(std::string_view text) noexcept {
  std::size_t visible = 0;
  CodeWalk walk(text);
  for (;;) {
    const CodeWalk::Step step = walk.next();
    visible += utf8::count(step.run);
    if (step.end) return visible;
  }
}

}  // namespace lorekin
