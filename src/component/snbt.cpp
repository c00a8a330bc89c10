// The top level of an SNBT compound, read and written.

#include "component/snbt.hpp"

#include <charconv>

namespace lorekin::snbt {
namespace {

constexpr bool is_ws(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_unquoted(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '+';
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) noexcept : s_(s) {}

  void skip_ws() noexcept {
    while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
  }
  bool at_end() const noexcept { return i_ == s_.size(); }
  bool eat(char c) noexcept {
    skip_ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char peek() const noexcept { return i_ < s_.size() ? s_[i_] : '\0'; }

  // A quoted string ("..." or '...', backslash escaping the next character), decoded.
  bool quoted(std::string& out) {
    const char quote = s_[i_++];
    for (; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (c == quote) {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (++i_ == s_.size()) return false;
        c = s_[i_];
      }
      out += c;
    }
    return false;
  }

  bool unquoted(std::string& out) {
    const std::size_t from = i_;
    while (i_ < s_.size() && is_unquoted(s_[i_])) ++i_;
    out.assign(s_.substr(from, i_ - from));
    return !out.empty();
  }

  // A compound or list, brackets balanced (quotes respected), as written.
  bool nested(std::string& out) {
    const std::size_t from = i_;
    std::size_t depth = 0;
    for (; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '"' || c == '\'') {
        std::string ignored;
        if (!quoted(ignored)) return false;
        --i_;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i_;
          out.assign(s_.substr(from, i_ - from));
          return true;
        }
      }
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::vector<Field>> top_level(std::string_view text) {
  Scanner in(text);
  if (!in.eat('{')) return std::nullopt;
  std::vector<Field> fields;
  if (in.eat('}')) {
    in.skip_ws();
    if (!in.at_end()) return std::nullopt;
    return fields;
  }
  for (;;) {
    Field& f = fields.emplace_back();
    in.skip_ws();
    const char k = in.peek();
    if (!(k == '"' || k == '\'' ? in.quoted(f.key) : in.unquoted(f.key))) return std::nullopt;
    if (!in.eat(':')) return std::nullopt;
    in.skip_ws();
    const char v = in.peek();
    bool ok = false;
    if (v == '"' || v == '\'') {
      ok = in.quoted(f.value);
    } else if (v == '{' || v == '[') {
      ok = in.nested(f.value);
    } else {
      ok = in.unquoted(f.value);
    }
    if (!ok) return std::nullopt;
    if (in.eat(',')) continue;
    if (!in.eat('}')) return std::nullopt;
    in.skip_ws();
    if (!in.at_end()) return std::nullopt;
    return fields;
  }
}

const Field* find(const std::vector<Field>& fields, std::string_view key) noexcept {
  const Field* found = nullptr;
  for (const Field& f : fields) {
    if (f.key == key) found = &f;
  }
  return found;
}

std::optional<std::int32_t> integer(const Field& field) noexcept {
  std::string_view digits = field.value;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'b':
      case 'B':
      case 's':
      case 'S':
      case 'l':
      case 'L': digits.remove_suffix(1); break;
      default: break;
    }
  }
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return n;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace lorekin::snbt
