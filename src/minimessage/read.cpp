// The MiniMessage reader: the input split into text and tags, the tags into a tree (lenient or
// strict about closing), colour changes applied as their tags close, the tree compacted.

#include <algorithm>
#include <array>
#include <span>

#include "minimessage/minimessage.hpp"
#include "minimessage/read_impl.hpp"
#include "text/utf8.hpp"

namespace lorekin {

using minimessage_detail::ColorChange;
using minimessage_detail::TagEffect;
using minimessage_detail::TagStatus;

namespace {

constexpr std::size_t NONE = std::string_view::npos;

// The characters that end a stretch of text, and of a tag outside its quotes: a table, which
// costs one look-up a character where comparing costs one a candidate.
constexpr std::array<bool, 256> stops(std::string_view chars) {
  std::array<bool, 256> out{};
  for (const char c : chars) out[static_cast<unsigned char>(c)] = true;
  return out;
}
constexpr std::array<bool, 256> TEXT_STOPS = stops("<\\");
constexpr std::array<bool, 256> TAG_STOPS = stops("><\\'\"");

bool stops_at(const std::array<bool, 256>& table, char c) noexcept {
  return table[static_cast<unsigned char>(c)];
}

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
// The tokens are appended to `out`.
void tokenize(std::string_view s, std::vector<Token>& out) {
  const std::size_t n = s.size();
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
      while (i < n && !stops_at(TEXT_STOPS, s[i])) ++i;
      budget -= std::min(budget, i - from);
      if (i == n) continue;
    } else {
      // Inside a tag or its string, up to the next character that can change the state.
      const std::size_t from = i;
      if (state == State::Tag) {
        while (i < n && !stops_at(TAG_STOPS, s[i])) ++i;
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
  std::string_view written;       // the name as written
  std::string_view name;          // lower-cased: `written` itself, or `lowered`
  std::string lowered;            // the name lower-cased, where it has capitals
  std::vector<std::string> args;  // quotes removed, escapes resolved
};

// Whether `written` lower-cased is `lower`.
bool same_name(std::string_view written, std::string_view lower) noexcept {
  if (written.size() != lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(written[i])) !=
        static_cast<unsigned char>(lower[i])) {
      return false;
    }
  }
  return true;
}

// What each character is in a name: none of it (0), a lower-case letter, a digit, '_' or '-'
// (1), or a capital (2).
constexpr std::array<std::uint8_t, 256> NAME_CHARS = [] {
  std::array<std::uint8_t, 256> out{};
  for (int c = 'a'; c <= 'z'; ++c) out[static_cast<std::size_t>(c)] = 1;
  for (int c = '0'; c <= '9'; ++c) out[static_cast<std::size_t>(c)] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) out[static_cast<std::size_t>(c)] = 2;
  out['_'] = 1;
  out['-'] = 1;
  return out;
}();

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
  // The name runs to the first colon: letters in any case, digits, '_' and '-', after one '!',
  // '?' or '#' at most. (A quote before the colon would be part of it, which no name may hold.)
  std::size_t colon = 0;
  if (!body.empty() && (body[0] == '!' || body[0] == '?' || body[0] == '#')) colon = 1;
  const std::size_t name_start = colon;
  bool capitals = false;
  for (; colon < body.size(); ++colon) {
    const std::uint8_t kind = NAME_CHARS[static_cast<unsigned char>(body[colon])];
    if (kind == 0) break;
    capitals = capitals || kind == 2;
  }
  if (colon == name_start || (colon < body.size() && body[colon] != ':')) return false;
  t.written = body.substr(0, colon);
  t.name = t.written;
  if (capitals) {
    t.lowered.assign(t.written);
    for (char& c : t.lowered) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    t.name = t.lowered;
  }
  if (colon == body.size()) return true;
  char quote = 0;
  std::size_t start = colon + 1;
  for (std::size_t i = start; i < body.size(); ++i) {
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
      t.args.push_back(unquote(body.substr(start, i - start)));
      start = i + 1;
    }
  }
  t.args.push_back(unquote(body.substr(start)));
  return true;
}

using minimessage_detail::edit;
using minimessage_detail::is_text;
using minimessage_detail::text_of;

bool is_empty_text(const Component& c) noexcept {
  const auto* t = std::get_if<TextContent>(&c.content);
  return t != nullptr && t->text.empty();
}

bool is_text_leaf(const Component& c) noexcept {
  return c.children.empty() && is_text(c);
}

// The parent's style under the child's own: what a wrapper of one child shows as that child.
void inherit(ComponentStyle& child, ComponentStyle&& parent) {
  if (!child.color) child.color = parent.color;
  if (!child.shadow_color) child.shadow_color = parent.shadow_color;
  child.flags_on.bits = static_cast<std::uint8_t>(child.flags_on.bits |
                                                  (parent.flags_on.bits & ~child.flags_given.bits));
  child.flags_given |= parent.flags_given;
  if (!child.font) child.font = std::move(parent.font);
  if (!child.insertion) child.insertion = std::move(parent.insertion);
  if (!child.click_event) child.click_event = std::move(parent.click_event);
  if (!child.hover_event) child.hover_event = std::move(parent.hover_event);
}

// Whether two runs read alike; the colours first, as a gradient's runs differ in nothing else.
bool same_style(const ComponentStyle& a, const ComponentStyle& b) noexcept {
  return a.color == b.color && a == b;
}

// Whether `d` joins the text leaf `into` (a neighbour of one style), and if so joins it.
bool joined(const ComponentPtr& into, const Component& d) {
  if (!is_text_leaf(d) || !is_text_leaf(*into) || !same_style(into->style, d.style)) return false;
  text_of(edit(into)) += text_of(d);
  return true;
}

void push_joined(std::vector<ComponentPtr>& out, ComponentPtr&& d) {
  if (!out.empty() && joined(out.back(), *d)) return;
  out.push_back(std::move(d));
}

// Compacts the node in `slot`, which a wrapper of one child leaves holding that child.
void compact(ComponentPtr& slot) {
  Component& d = edit(slot);
  bool splices = false;
  for (ComponentPtr& child : d.children) {
    compact(child);
    splices =
        splices || (is_empty_text(*child) && !child->children.empty() && child->style.empty());
  }
  if (splices && d.children.size() == 1) {
    // A lone wrapper (a gradient's text, split into its runs): its children, already joined,
    // are taken over whole.
    std::vector<ComponentPtr> grandchildren = std::move(edit(d.children[0]).children);
    d.children = std::move(grandchildren);
  } else if (splices) {
    std::vector<ComponentPtr> out;
    out.reserve(d.children.size());
    for (ComponentPtr& child : d.children) {
      if (is_empty_text(*child) && child->children.empty()) continue;  // shows nothing
      if (is_empty_text(*child) && child->style.empty()) {
        for (ComponentPtr& g : edit(child).children) push_joined(out, std::move(g));
        continue;
      }
      push_joined(out, std::move(child));
    }
    d.children = std::move(out);
  } else {
    // The same without splicing, in place.
    std::vector<ComponentPtr>& c = d.children;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (is_empty_text(*c[i]) && c[i]->children.empty()) continue;
      if (kept > 0 && joined(c[kept - 1], *c[i])) continue;
      if (kept != i) c[kept] = std::move(c[i]);
      ++kept;
    }
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(kept), c.end());
  }
  if (is_empty_text(d) && d.children.size() == 1) {
    ComponentPtr only = std::move(d.children[0]);
    inherit(edit(only).style, std::move(d.style));
    slot = std::move(only);  // the wrapper, `d`, goes
  }
}

// An open tag: its node, which takes what follows until the tag closes.
struct Frame {
  ComponentPtr node;
  // The node's child while it has one only, its list of children empty: a wrapper of one child
  // is merged into that child as it closes, with no list made for it.
  ComponentPtr first;
  // Whether an open colour change holds this frame, to recolour its subtree as it closes:
  // that walk counts depths, so it is given the subtree as written, wrappers and all.
  bool under_change = false;
  std::string_view name;  // as written
  std::vector<std::string> args;
  std::optional<ColorChange> change;
  std::string_view source;
  std::size_t at = 0;
};

// The tokens and open tags of a reading and of the quoted arguments it reads as MiniMessage,
// each reading's above those of the reading it is in: one stack of each for them all.
struct Scratch {
  std::vector<Token> tokens;
  std::vector<Frame> frames;
  std::vector<ComponentPtr> spare;  // nodes made and left out (see take_node)
};

// A guess at a reading's nodes, for its arena's first block: a tag takes three bytes at least
// and makes a node and the text after it another; configs hold a tag every ten bytes or so.
std::size_t expected_bytes(std::size_t input) noexcept {
  constexpr std::size_t NODE_BYTES = sizeof(minimessage_detail::Node) + 4 * sizeof(void*);
  return (input / 6 + 2) * NODE_BYTES;
}

class Reader final : public minimessage_detail::NestedReader {
 public:
  Reader(std::string_view input, bool strict, MiniMessageProblem* problem, Scratch& scratch)
      : input_(input),
        strict_(strict),
        problem_(problem),
        tokens_(scratch.tokens),
        frames_(scratch.frames),
        spare_(scratch.spare),
        arena_(component_detail::NodeArena::make(expected_bytes(input.size()))),
        nodes_(arena_) {}
  // The nodes made are counted once, and the reader's own reference on the arena goes.
  ~Reader() {
    tokens_.clear();
    frames_.clear();
    spare_.clear();
    arena_->settle();
    arena_->release();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  ComponentPtr read_whole() {
    if (!check_legacy()) return nullptr;
    return read_text(input_);
  }

  ComponentPtr read_nested(std::string_view text) override {
    if (depth_ >= MAX_MINIMESSAGE_DEPTH) {
      fail("<...>", "nested deeper than " + std::to_string(MAX_MINIMESSAGE_DEPTH) + " tags");
      return nullptr;
    }
    ++depth_;
    ++nesting_;
    ComponentPtr c = read_text(text);
    --nesting_;
    --depth_;
    return c;
  }

 private:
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

  // Reads `text`, its root the frame at base_ and its open tags the frames above.
  ComponentPtr read_text(std::string_view text) {
    const std::size_t outer_base = base_;
    const std::size_t first_token = tokens_.size();
    base_ = frames_.size();
    frames_.emplace_back().node = nodes_.make();
    const std::size_t base_depth = depth_;
    tokenize(text, tokens_);
    const std::size_t last_token = tokens_.size();
    bool ok = true;
    ParsedTag parsed;
    // By index: a quoted argument read as MiniMessage appends its tokens, which may move them.
    for (std::size_t k = first_token; k < last_token; ++k) {
      const Token tok = tokens_[k];
      const std::string_view source = text.substr(tok.begin, tok.end - tok.begin);
      if (!tok.tag) {
        add_text(source);
        continue;
      }
      locate(text, tok.begin);
      const std::size_t at = tag_at_;
      if (!parse_tag(source, parsed)) {
        add_text(source);
        continue;
      }
      if (parsed.closing) {
        ok = close(parsed, source);
      } else {
        ok = open(parsed, source, at);
      }
      depth_ = base_depth + open_count();
      if (!ok) break;
    }
    if (ok && strict_ && open_count() > 0) {
      tag_at_ = frames_.back().at;
      ok = fail(frames_.back().source, "not closed");
    }
    ComponentPtr root;
    if (ok) {
      pop_to(base_ + 1);
      settle(frames_[base_]);
      root = std::move(frames_[base_].node);
    }
    frames_.resize(base_);
    tokens_.resize(first_token);
    base_ = outer_base;
    depth_ = base_depth;
    if (root) compact(root);
    return root;
  }

  std::size_t open_count() const noexcept { return frames_.size() - base_ - 1; }

  // Text, or a tag that reads as text, with its escapes resolved either way, as the reference
  // does for every text it keeps.
  void add_text(std::string_view source) {
    Frame& f = frames_.back();
    const std::vector<ComponentPtr>& children = f.node->children;
    const ComponentPtr& last = children.empty() ? f.first : children.back();
    if (last && is_text_leaf(*last) && last->style.empty()) {
      append_unescaped(text_of(edit(last)), source);
      return;
    }
    ComponentPtr node = nodes_.make();
    append_unescaped(text_of(edit(node)), source);
    adopt(f, std::move(node));
  }

  // Closes every frame from index `keep` up, innermost first.
  void pop_to(std::size_t keep) {
    while (frames_.size() > keep) {
      Frame& f = frames_.back();
      ComponentPtr done;
      if (f.first && !f.change && !f.under_change && is_empty_text(*f.node) &&
          !f.node->style.empty()) {
        // What compacting makes of the wrapper, at once: its one child under its style.
        inherit(edit(f.first).style, std::move(edit(f.node).style));
        done = std::move(f.first);
        edit(f.node).style = {};  // an empty text again, with no children
        spare_.push_back(std::move(f.node));
      } else {
        settle(f);
        if (f.change) minimessage_detail::apply_change(edit(f.node), *f.change, nodes_);
        done = std::move(f.node);
      }
      adopt(frames_[frames_.size() - 2], std::move(done));
      frames_.pop_back();
    }
  }

  // A fresh node, an empty text: one made and left out before where there is one (a wrapper
  // merged into its child, a tag that was text), since the arena takes back no memory until
  // the whole tree goes.
  ComponentPtr take_node() {
    if (spare_.empty()) return nodes_.make();
    ComponentPtr node = std::move(spare_.back());
    spare_.pop_back();
    return node;
  }

  static void adopt(Frame& f, ComponentPtr&& d) {
    std::vector<ComponentPtr>& children = edit(f.node).children;
    if (!f.first && children.empty()) {
      f.first = std::move(d);
      return;
    }
    // Most nodes hold a few children: room for those at once rather than growing one by one.
    if (children.capacity() == 0) children.reserve(4);
    if (f.first) children.push_back(std::move(f.first));
    children.push_back(std::move(d));
  }

  // The frame's children all in its node's list.
  static void settle(Frame& f) {
    if (f.first) edit(f.node).children.push_back(std::move(f.first));
  }

  bool open(ParsedTag& tag, std::string_view source, std::size_t at) {
    ComponentPtr node = take_node();
    TagEffect effect(edit(node));
    const TagStatus status = minimessage_detail::resolve_tag(tag.name, tag.args, *this, effect);
    if (status == TagStatus::Failed) return false;
    if (status == TagStatus::Unknown || status == TagStatus::BadArguments) {
      tag_at_ = at;
      if (status == TagStatus::BadArguments && strict_) {
        return fail(source, "arguments the tag does not take");
      }
      spare_.push_back(std::move(node));  // as made: only an Ok tag changes it
      add_text(source);
      return true;
    }
    tag_at_ = at;
    if (effect.kind == TagEffect::Kind::Reset) {
      spare_.push_back(std::move(node));
      if (strict_) return fail(source, "not allowed in strict mode");
      pop_to(base_ + 1);
      return true;
    }
    const bool wraps = effect.wraps && !tag.self_closing;
    if (wraps && depth_ + 1 > MAX_MINIMESSAGE_DEPTH) {
      return fail(source, "nested deeper than " + std::to_string(MAX_MINIMESSAGE_DEPTH) + " tags");
    }
    if (!wraps && effect.kind == TagEffect::Kind::Change) {
      minimessage_detail::apply_change(edit(node), effect.change, nodes_);
    }
    if (!wraps) {
      adopt(frames_.back(), std::move(node));
      return true;
    }
    const bool under_change = frames_.back().change || frames_.back().under_change;
    Frame& f = frames_.emplace_back();
    f.under_change = under_change;
    f.node = std::move(node);
    f.source = source;
    f.at = at;
    if (effect.kind == TagEffect::Kind::Change) f.change = std::move(effect.change);
    f.name = tag.written;
    f.args = std::move(tag.args);
    ++depth_;
    return true;
  }

  bool close(const ParsedTag& tag, std::string_view source) {
    if (tag.name == "reset") return true;  // nothing to close
    for (std::size_t k = frames_.size(); k-- > base_ + 1;) {
      const Frame& f = frames_[k];
      if (!same_name(f.name, tag.name) || tag.args.size() > f.args.size() ||
          !std::equal(tag.args.begin(), tag.args.end(), f.args.begin())) {
        continue;
      }
      if (strict_ && k + 1 != frames_.size()) {
        tag_at_ = frames_.back().at;
        return fail(frames_.back().source, "not closed before " + std::string(source));
      }
      pop_to(k);
      return true;
    }
    add_text(source);  // closes nothing open: text
    return true;
  }

  std::string_view input_;
  bool strict_;
  MiniMessageProblem* problem_;
  std::vector<Token>& tokens_;
  std::vector<Frame>& frames_;
  std::vector<ComponentPtr>& spare_;
  std::size_t base_ = 0;  // the frame of the current reading's root
  std::size_t depth_ = 0;
  std::size_t nesting_ = 0;
  std::size_t tag_at_ = 0;
  component_detail::NodeArena* arena_;  // one reference, the reader's
  minimessage_detail::Nodes nodes_;
};

// Reads with the thread's own stacks, kept between readings so that a reading allocates none;
// stacks grown past a large input give their memory back.
ComponentPtr read_shared(std::string_view text, MiniMessageOptions options,
                         MiniMessageProblem* problem) {
  thread_local Scratch scratch;
  thread_local bool busy = false;
  Scratch local;
  Scratch& s = busy ? local : scratch;
  struct Done {
    Scratch& s;
    bool& busy;
    bool was_busy;
    ~Done() {
      busy = was_busy;
      if (s.tokens.capacity() > 4096) s.tokens = {};
      if (s.frames.capacity() > 64) s.frames = {};
      if (s.spare.capacity() > 64) s.spare = {};
    }
  } done{s, busy, busy};
  busy = true;
  Reader reader(text, options.strict, problem, s);
  return reader.read_whole();
}

}  // namespace

std::string MiniMessageProblem::to_string() const {
  return "character " + std::to_string(position) + ", " + tag + ": " + what;
}

Result<ComponentPtr> shared_component_from_minimessage(std::string_view text,
                                                       MiniMessageOptions options,
                                                       MiniMessageProblem* problem) {
  MiniMessageProblem local;
  ComponentPtr root = read_shared(text, options, problem != nullptr ? problem : &local);
  if (!root) return Error{ErrorCode::BadMiniMessage};
  return root;
}

Result<Component> component_from_minimessage(std::string_view text, MiniMessageOptions options,
                                             MiniMessageProblem* problem) {
  Result<ComponentPtr> root = shared_component_from_minimessage(text, options, problem);
  if (!root.ok()) return root.error();
  // A root of the reading's own, which nothing else holds: its members move out.
  return std::move(edit(root.value()));
}

std::string strip_minimessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ParsedTag parsed;
  std::vector<Token> tokens;
  tokenize(text, tokens);
  for (const Token& tok : tokens) {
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
