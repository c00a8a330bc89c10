// The MiniMessage reader: the input split into text and tags, the tags into a tree (lenient or
// strict about closing), colour changes applied as their tags close, the tree compacted.

#include <algorithm>
#include <array>
#include <span>

#include "component/arena.hpp"
#include "minimessage/minimessage.hpp"
#include "minimessage/read_impl.hpp"
#include "text/utf8.hpp"

namespace lorekin {

using minimessage_detail::ColorChange;
using minimessage_detail::Draft;
using minimessage_detail::TagEffect;
using minimessage_detail::TagStatus;

namespace {

constexpr std::size_t NONE = std::string_view::npos;

struct Token {
  std::size_t begin;
  std::size_t end;
  bool tag;
};

// Text and tag tokens, as the reference splits them: a tag runs from '<' to '>' outside
// quotes; a '<' inside a tag starts it afresh; `\<` ends it as text; a tag the input never
// closes is text up to its '<', the scan resuming after that. A quote whose string would never
// close (no unescaped quote of its kind follows) is treated at once as a tag that never closes,
// which keeps the scan linear; pathological input that would still rescan too much (a budget
// of 16 passes over the input) leaves its rest as text.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  const std::size_t n = s.size();
  out.reserve(std::min<std::size_t>(n / 4 + 1, 256));
  // The last unescaped ' and ": from the end back to the first one that an even run of
  // backslashes (none, or escapes of each other) precedes; found when a tag first holds a quote.
  std::array<std::size_t, 2> last_quote{NONE, NONE};
  bool quotes_found = false;
  auto find_quotes = [&] {
    quotes_found = true;
    for (const char q : {'\'', '"'}) {
      for (std::size_t at = s.rfind(q); at != NONE; at = at == 0 ? NONE : s.rfind(q, at - 1)) {
        std::size_t run = 0;
        while (run < at && s[at - 1 - run] == '\\') ++run;
        if (run % 2 == 0) {
          last_quote[q == '"'] = at;
          break;
        }
      }
    }
  };
  enum class State { Normal, Tag, String } state = State::Normal;
  char quote = 0;
  std::size_t marker = 0;
  std::size_t text_start = 0;
  std::size_t budget = 16 * n + 64;
  std::size_t i = 0;
  auto emit_text = [&](std::size_t end) {
    if (end > text_start) out.push_back({text_start, end, false});
  };
  while (true) {
    if (i >= n || budget == 0) {
      if (state == State::Normal || budget == 0) break;
      state = State::Normal;  // a tag never closed: text, resuming after its '<'
      i = marker + 1;
      continue;
    }
    --budget;
    if (state == State::Normal) {
      // Plain text up to the next '<' or '\\', the only characters that act outside a tag.
      const std::size_t from = i;
      while (i < n && s[i] != '<' && s[i] != '\\') ++i;
      budget -= std::min(budget, i - from);
      if (i == n) continue;
    } else {
      // Inside a tag or its string, up to the next character that can change the state.
      const std::size_t from = i;
      if (state == State::Tag) {
        while (i < n && s[i] != '>' && s[i] != '<' && s[i] != '\\' && s[i] != '\'' && s[i] != '"') {
          ++i;
        }
      } else {
        while (i < n && s[i] != quote && s[i] != '\\') ++i;
      }
      budget -= std::min(budget, i - from);
      if (i == n) continue;
    }
    const char c = s[i];
    if (c == '\\' && i + 1 < n) {
      const char next = s[i + 1];
      if (state == State::Normal && (next == '<' || next == '\\')) {
        i += 2;
        continue;
      }
      if (state == State::String && (next == quote || next == '\\')) {
        i += 2;
        continue;
      }
      if (state == State::Tag && next == '<') {
        state = State::Normal;
        i += 2;
        continue;
      }
    }
    switch (state) {
      case State::Normal:
        if (c == '<') {
          marker = i;
          state = State::Tag;
        }
        break;
      case State::Tag:
        if (c == '>') {
          state = State::Normal;
          if (i != marker + 1) {
            emit_text(marker);
            out.push_back({marker, i + 1, true});
            text_start = i + 1;
          }
        } else if (c == '<') {
          marker = i;
        } else if (c == '\'' || c == '"') {
          if (!quotes_found) find_quotes();
          const std::size_t last = last_quote[c == '"'];
          if (last == NONE || last <= i) {
            state = State::Normal;
            i = marker + 1;
            continue;
          }
          state = State::String;
          quote = c;
        }
        break;
      case State::String:
        if (c == quote) state = State::Tag;
        break;
    }
    ++i;
  }
  text_start = std::min(text_start, n);
  emit_text(n);
  return out;
}

// Text with `\<` and `\\` resolved.
void append_unescaped(std::string& out, std::string_view s) {
  for (std::size_t at = s.find('\\'); at != NONE && at + 1 < s.size(); at = s.find('\\')) {
    const bool escape = s[at + 1] == '<' || s[at + 1] == '\\';
    out.append(s.substr(0, escape ? at : at + 1));
    s.remove_prefix(escape ? at + 1 : at + 1);
    if (escape) {
      out += s[0];
      s.remove_prefix(1);
    }
  }
  out.append(s);
}

struct ParsedTag {
  bool closing = false;
  bool self_closing = false;
  std::string name;               // lower-cased
  std::vector<std::string> args;  // quotes removed, escapes resolved
};

bool valid_name(std::string_view name) {
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '!' || name[0] == '?' || name[0] == '#')) i = 1;
  if (i == name.size()) return false;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string unquote(std::string_view part) {
  if (part.size() < 2 || (part[0] != '\'' && part[0] != '"') || part.back() != part[0]) {
    return std::string(part);
  }
  const char q = part[0];
  const std::string_view inner = part.substr(1, part.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == q || inner[i + 1] == '\\')) {
      ++i;
    }
    out += inner[i];
  }
  return out;
}

// The parts of "<name:arg:'quoted arg'>", split at colons outside quotes, into `t` (reused from
// tag to tag, so that its buffers are); false for a name that cannot be a tag's.
bool parse_tag(std::string_view source, ParsedTag& t) {
  std::string_view body = source.substr(1, source.size() - 2);
  t.closing = false;
  t.self_closing = false;
  t.args.clear();
  if (!body.empty() && body[0] == '/') {
    t.closing = true;
    body.remove_prefix(1);
  }
  if (!body.empty() && body.back() == '/') {
    t.self_closing = true;
    body.remove_suffix(1);
  }
  // Most tags have a few parts: those stay on the stack.
  std::array<std::string_view, 8> few;
  std::vector<std::string_view> many;
  std::size_t count = 0;
  auto add = [&](std::string_view part) {
    if (count < few.size()) {
      few[count] = part;
    } else {
      if (many.empty()) many.assign(few.begin(), few.end());
      many.push_back(part);
    }
    ++count;
  };
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quote != 0) {
      if (c == '\\' && i + 1 < body.size() && (body[i + 1] == quote || body[i + 1] == '\\')) {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ':') {
      add(body.substr(start, i - start));
      start = i + 1;
    }
  }
  add(body.substr(start));
  const std::span<const std::string_view> parts =
      count <= few.size() ? std::span<const std::string_view>(few.data(), count)
                          : std::span<const std::string_view>(many);
  t.name.assign(parts[0]);
  for (char& c : t.name) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  if (!valid_name(t.name)) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) t.args.push_back(unquote(parts[i]));
  return true;
}

bool is_empty_text(const Draft& d) {
  return d.is_text() && d.text.empty();
}

bool is_text_leaf(const Draft& d) {
  return d.is_text() && d.children.empty();
}

// The child's style over the parent's: what a wrapper of one child shows as that child.
ComponentStyle merged(ComponentStyle parent, ComponentStyle&& child) {
  if (child.color) parent.color = child.color;
  if (child.shadow_color) parent.shadow_color = child.shadow_color;
  for (const auto& f : FLAGS) {
    if (const auto v = child.flag(f.flag)) parent.set_flag(f.flag, v);
  }
  if (child.font) parent.font = std::move(child.font);
  if (child.insertion) parent.insertion = std::move(child.insertion);
  if (child.click_event) parent.click_event = std::move(child.click_event);
  if (child.hover_event) parent.hover_event = std::move(child.hover_event);
  return parent;
}

// Whether two runs read alike; the colours first, as a gradient's runs differ in nothing else.
bool same_style(const ComponentStyle& a, const ComponentStyle& b) noexcept {
  return a.color == b.color && a == b;
}

void push_joined(std::vector<Draft>& out, Draft&& d) {
  if (!out.empty() && is_text_leaf(d) && is_text_leaf(out.back()) &&
      same_style(out.back().style, d.style)) {
    out.back().text += d.text;
    return;
  }
  out.push_back(std::move(d));
}

void compact(Draft& d) {
  bool splices = false;
  for (Draft& child : d.children) {
    compact(child);
    splices = splices || (is_empty_text(child) && !child.children.empty() && child.style.empty());
  }
  if (splices && d.children.size() == 1) {
    // A lone wrapper (a gradient's text, split into its runs): its children, already joined,
    // are taken over whole.
    std::vector<Draft> grandchildren = std::move(d.children[0].children);
    d.children = std::move(grandchildren);
  } else if (splices) {
    std::vector<Draft> out;
    out.reserve(d.children.size());
    for (Draft& child : d.children) {
      if (is_empty_text(child) && child.children.empty()) continue;  // shows nothing
      if (is_empty_text(child) && child.style.empty()) {
        for (Draft& g : child.children) push_joined(out, std::move(g));
        continue;
      }
      push_joined(out, std::move(child));
    }
    d.children = std::move(out);
  } else {
    // The same without splicing, in place.
    std::vector<Draft>& c = d.children;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (is_empty_text(c[i]) && c[i].children.empty()) continue;
      if (kept > 0 && is_text_leaf(c[i]) && is_text_leaf(c[kept - 1]) &&
          same_style(c[kept - 1].style, c[i].style)) {
        c[kept - 1].text += c[i].text;
        continue;
      }
      if (kept != i) c[kept] = std::move(c[i]);
      ++kept;
    }
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(kept), c.end());
  }
  if (is_empty_text(d) && d.children.size() == 1) {
    Draft only = std::move(d.children[0]);
    only.style = merged(std::move(d.style), std::move(only.style));
    d = std::move(only);
  }
}

// The draft as a tree, its nodes in the reading's arena, each filled where it stands.
void freeze_into(Component& c, Draft&& d, component_detail::NodeArena* arena) {
  if (d.other) {
    c.content = std::move(*d.other);
  } else {
    c.content = TextContent{std::move(d.text)};
  }
  c.style = std::move(d.style);
  c.children.reserve(d.children.size());
  const component_detail::ArenaAllocator<Component> allocator(arena);
  for (Draft& child : d.children) {
    auto node = std::allocate_shared<Component>(allocator);
    freeze_into(*node, std::move(child), arena);
    c.children.push_back(std::move(node));
  }
}

Component freeze(Draft&& d, component_detail::NodeArena* arena) {
  Component c;
  freeze_into(c, std::move(d), arena);
  return c;
}

class Reader final : public minimessage_detail::NestedReader {
 public:
  Reader(std::string_view input, bool strict, MiniMessageProblem* problem)
      : input_(input),
        strict_(strict),
        problem_(problem),
        arena_(component_detail::NodeArena::make(input.size() * 8)) {}
  // The nodes made are counted once, and the reader's own reference on the arena goes.
  ~Reader() {
    arena_->settle();
    arena_->release();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::optional<Component> read_whole() {
    if (!check_legacy()) return std::nullopt;
    return read_text(input_);
  }

  std::optional<Component> read_nested(std::string_view text) override {
    if (depth_ >= MAX_MINIMESSAGE_DEPTH) {
      fail("<...>", "nested deeper than " + std::to_string(MAX_MINIMESSAGE_DEPTH) + " tags");
      return std::nullopt;
    }
    ++depth_;
    ++nesting_;
    auto c = read_text(text);
    --nesting_;
    --depth_;
    return c;
  }

 private:
  struct Frame {
    Draft node;
    std::string name;
    std::vector<std::string> args;
    std::optional<ColorChange> change;
    std::string_view source;
    std::size_t at;
  };

  bool check_legacy() {
    static constexpr std::string_view CODES = "0123456789abcdefklmnorx";
    for (std::size_t i = input_.find("\xC2\xA7"); i != NONE; i = input_.find("\xC2\xA7", i + 2)) {
      if (i + 2 >= input_.size()) break;
      const auto c = static_cast<char>(ascii_lower(static_cast<unsigned char>(input_[i + 2])));
      if (CODES.find(c) != NONE) {
        tag_at_ = i;
        return fail(input_.substr(i, 3), "legacy formatting codes are not MiniMessage");
      }
    }
    return true;
  }

  bool fail(std::string_view tag, std::string what) {
    if (problem_ != nullptr) {
      problem_->position = utf8::count(input_.substr(0, tag_at_));
      problem_->tag.assign(tag);
      problem_->what = std::move(what);
    }
    return false;
  }

  // Where a tag of this text stands in the whole input: its own place at the top level, the
  // enclosing tag's inside a quoted argument.
  void locate(std::string_view text, std::size_t offset) {
    if (nesting_ == 0) tag_at_ = static_cast<std::size_t>(text.data() - input_.data()) + offset;
  }

  std::optional<Component> read_text(std::string_view text) {
    std::vector<Frame> stack;
    stack.reserve(16);
    stack.push_back({});
    const std::size_t base_depth = depth_;
    const std::vector<Token> tokens = tokenize(text);
    bool ok = true;
    ParsedTag parsed;
    for (const Token& tok : tokens) {
      const std::string_view source = text.substr(tok.begin, tok.end - tok.begin);
      if (!tok.tag) {
        add_text(stack, source);
        continue;
      }
      locate(text, tok.begin);
      const std::size_t at = tag_at_;
      if (!parse_tag(source, parsed)) {
        add_text(stack, source);
        continue;
      }
      if (parsed.closing) {
        ok = close(stack, parsed, source);
      } else {
        ok = open(stack, parsed, source, at);
      }
      depth_ = base_depth + stack.size() - 1;
      if (!ok) break;
    }
    if (ok && strict_ && stack.size() > 1) {
      tag_at_ = stack.back().at;
      ok = fail(stack.back().source, "not closed");
    }
    if (!ok) {
      depth_ = base_depth;
      return std::nullopt;
    }
    pop_to(stack, 1);
    depth_ = base_depth;
    Draft root = std::move(stack[0].node);
    compact(root);
    return freeze(std::move(root), arena_);
  }

  // Text, or a tag that reads as text, with its escapes resolved either way, as the reference
  // does for every text it keeps.
  static void add_text(std::vector<Frame>& stack, std::string_view source) {
    std::vector<Draft>& children = stack.back().node.children;
    if (!children.empty() && is_text_leaf(children.back()) && children.back().style.empty()) {
      append_unescaped(children.back().text, source);
      return;
    }
    if (children.capacity() == 0) children.reserve(4);
    append_unescaped(children.emplace_back().text, source);
  }

  // Closes every frame above `keep` frames, innermost first.
  static void pop_to(std::vector<Frame>& stack, std::size_t keep) {
    while (stack.size() > keep) {
      Frame& f = stack.back();
      if (f.change) minimessage_detail::apply_change(f.node, *f.change);
      push_child(stack[stack.size() - 2].node.children, std::move(f.node));
      stack.pop_back();
    }
  }

  // Most nodes hold a few children: room for those at once rather than growing one by one.
  static void push_child(std::vector<Draft>& children, Draft&& d) {
    if (children.capacity() == 0) children.reserve(4);
    children.push_back(std::move(d));
  }

  bool open(std::vector<Frame>& stack, ParsedTag& tag, std::string_view source, std::size_t at) {
    TagEffect effect;
    const TagStatus status = minimessage_detail::resolve_tag(tag.name, tag.args, *this, effect);
    if (status == TagStatus::Failed) return false;
    if (status == TagStatus::Unknown || status == TagStatus::BadArguments) {
      tag_at_ = at;
      if (status == TagStatus::BadArguments && strict_) {
        return fail(source, "arguments the tag does not take");
      }
      add_text(stack, source);
      return true;
    }
    tag_at_ = at;
    if (effect.kind == TagEffect::Kind::Reset) {
      if (strict_) return fail(source, "not allowed in strict mode");
      pop_to(stack, 1);
      return true;
    }
    if (!effect.wraps || tag.self_closing) {
      Draft node;
      switch (effect.kind) {
        case TagEffect::Kind::Style: node.style = std::move(effect.style); break;
        case TagEffect::Kind::Insert: node = std::move(effect.insert); break;
        case TagEffect::Kind::Change: minimessage_detail::apply_change(node, effect.change); break;
        case TagEffect::Kind::Reset: break;
      }
      push_child(stack.back().node.children, std::move(node));
      return true;
    }
    if (depth_ + 1 > MAX_MINIMESSAGE_DEPTH) {
      return fail(source, "nested deeper than " + std::to_string(MAX_MINIMESSAGE_DEPTH) + " tags");
    }
    // The frame is made in its place on the stack, its node never moved until it closes.
    Frame& f = stack.emplace_back();
    f.source = source;
    f.at = at;
    switch (effect.kind) {
      case TagEffect::Kind::Style: f.node.style = std::move(effect.style); break;
      case TagEffect::Kind::Insert: f.node = std::move(effect.insert); break;
      case TagEffect::Kind::Change: f.change = std::move(effect.change); break;
      case TagEffect::Kind::Reset: break;
    }
    f.name = std::move(tag.name);
    f.args = std::move(tag.args);
    ++depth_;
    return true;
  }

  bool close(std::vector<Frame>& stack, const ParsedTag& tag, std::string_view source) {
    if (tag.name == "reset") return true;  // nothing to close
    for (std::size_t k = stack.size(); k-- > 1;) {
      const Frame& f = stack[k];
      if (f.name != tag.name || tag.args.size() > f.args.size() ||
          !std::equal(tag.args.begin(), tag.args.end(), f.args.begin())) {
        continue;
      }
      if (strict_ && k + 1 != stack.size()) {
        tag_at_ = stack.back().at;
        return fail(stack.back().source, "not closed before " + std::string(source));
      }
      pop_to(stack, k);
      return true;
    }
    add_text(stack, source);  // closes nothing open: text
    return true;
  }

  std::string_view input_;
  bool strict_;
  MiniMessageProblem* problem_;
  std::size_t depth_ = 0;
  std::size_t nesting_ = 0;
  std::size_t tag_at_ = 0;
  component_detail::NodeArena* arena_;  // one reference, the reader's
};

}  // namespace

std::string MiniMessageProblem::to_string() const {
  return "character " + std::to_string(position) + ", " + tag + ": " + what;
}

Result<Component> component_from_minimessage(std::string_view text, MiniMessageOptions options,
                                             MiniMessageProblem* problem) {
  MiniMessageProblem local;
  Reader reader(text, options.strict, problem != nullptr ? problem : &local);
  auto c = reader.read_whole();
  if (!c) return Error{ErrorCode::BadMiniMessage};
  return std::move(*c);
}

std::string strip_minimessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ParsedTag parsed;
  for (const Token& tok : tokenize(text)) {
    const std::string_view source = text.substr(tok.begin, tok.end - tok.begin);
    if (!tok.tag) {
      append_unescaped(out, source);
      continue;
    }
    if (parse_tag(source, parsed) && minimessage_detail::is_standard_tag(parsed.name)) continue;
    append_unescaped(out, source);
  }
  return out;
}

}  // namespace lorekin
