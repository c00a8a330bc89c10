// Font definition files: JSON through our own reader (json/reader.hpp), whose errors carry the
// line and column a pack's author needs, then each provider's members checked for shape.

#include "pack/definition.hpp"

#include <cmath>
#include <string>

#include "base/base.hpp"
#include "json/reader.hpp"
#include "text/utf8.hpp"

namespace lorekin::pack_detail {
namespace {

using json::Kind;
using json::Value;

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (const char32_t ch : utf8::CodePoints(s)) out.push_back(ch);
  return out;
}

// Wraps one JSON object for the provider functions below: each getter looks a member up, checks
// its type, then its range, and gives up through `bad` at the first problem. The caller must have
// checked that the value is an object. Members that no getter asks for pass unnoticed.
class Reader {
 public:
  Reader(std::string where, Value object) : where_(std::move(where)), object_(object) {}

  // Does not return, which is why the getters and `type_of` can go on after it as if the check had
  // passed, or end with no return value.
  [[noreturn]] void bad(std::string_view key, std::string_view what) const {
    fail(where_, "`" + std::string(key) + "` " + std::string(what));
  }

  std::optional<Value> find(std::string_view key) const { return object_.find(key); }

  Value need(std::string_view key) const {
    const std::optional<Value> v = object_.find(key);
    if (!v) bad(key, "is missing");
    return *v;
  }

  std::string string(std::string_view key) const {
    const Value v = need(key);
    if (!v.is_string()) bad(key, "must be a string");
    return std::string(v.string());
  }

  // A missing member gives `fallback` as it stands, without the range check. Both ends of the
  // range are allowed, and the negated test also refuses a NaN.
  double number(std::string_view key, double fallback, double low, double high) const {
    const std::optional<Value> v = object_.find(key);
    if (!v) return fallback;
    if (!v->is_number()) bad(key, "must be a number");
    const double n = v->number();
    if (!(n >= low && n <= high)) {
      bad(key, "must be from " + trim(low) + " to " + trim(high));
    }
    return n;
  }

  // An empty `fallback` makes the member required; otherwise a missing one takes the fallback.
  int integer(std::string_view key, std::optional<int> fallback, int low, int high) const {
    const std::optional<Value> v = object_.find(key);
    if (!v) {
      if (!fallback) bad(key, "is missing");
      return *fallback;
    }
    // 8 and 8.0 pass, 8.5 does not. A huge value such as 1e300 counts as whole here and is stopped
    // by the range check below.
    if (!v->is_number() || std::trunc(v->number()) != v->number()) {
      bad(key, "must be a whole number");
    }
    const double n = v->number();
    // Compared as a double before the cast, since converting a double that does not fit an int is
    // undefined.
    if (!(n >= low && n <= high)) {
      bad(key, "must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(n);
  }

  Location location(std::string_view key) const {
    const std::string text = string(key);
    std::optional<Location> loc = parse_location(text);
    if (!loc) bad(key, "is not a resource location inside the pack: \"" + text + "\"");
    return *loc;
  }

  // One character, written as a string of one code point.
  char32_t character(std::string_view key, Value v) const {
    // `v` is already looked up, so `key` serves only the message. Length is counted in code
    // points: a character of several UTF-8 bytes is still one.
    if (!v.is_string()) bad(key, "must be a string of one character");
    const std::u32string cps = code_points(v.string());
    if (cps.size() != 1) bad(key, "must be a string of one character");
    return cps[0];
  }

  const std::string& where() const noexcept { return where_; }

 private:
  static std::string trim(double v) {
    // std::to_string writes six decimals, so 512 comes as "512.000000". Dropping zeros stops at
    // the point, which goes last, leaving "512"; 0.5 stays "0.5".
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }

  std::string where_;
  Value object_;
};

ProviderType type_of(const Reader& r) {
  std::string type = r.string("type");
  // The prefix is optional and is cut only at the start: "minecraft:bitmap" loses its first 10
  // characters and becomes "bitmap".
  if (type.rfind("minecraft:", 0) == 0) type = type.substr(10);
  if (type == "bitmap") return ProviderType::Bitmap;
  if (type == "space") return ProviderType::Space;
  if (type == "ttf") return ProviderType::Ttf;
  if (type == "unihex") return ProviderType::Unihex;
  if (type == "reference") return ProviderType::Reference;
  r.bad("type", "is not bitmap, space, ttf, unihex or reference: \"" + type + "\"");
}

// An option that is not written stays unset in the provider, and `Provider::passes` then ignores
// it. Unlike other members, an unknown name in here is an error.
void read_filter(const Reader& r, Provider& p) {
  const std::optional<Value> filter = r.find("filter");
  if (!filter) return;
  if (!filter->is_object()) r.bad("filter", "must be an object");
  for (const auto& [key, value] : filter->members()) {
    if (!value.is_bool()) r.bad("filter", "values must be true or false");
    if (key == "uniform") {
      p.filter_uniform = value.boolean();
    } else if (key == "jp") {
      p.filter_jp = value.boolean();
    } else {
      r.bad("filter", "has an option other than uniform and jp: \"" + std::string(key) + "\"");
    }
  }
}

void read_bitmap(const Reader& r, Provider& p) {
  p.file = r.location("file");
  p.height = r.integer("height", 8, 0, static_cast<int>(MAX_PACK_GLYPH_SIDE));
  // No fallback, so `ascent` is required, while `height` may be left out. It may be negative, but
  // the check below keeps it from going above the height.
  p.ascent = r.integer("ascent", std::nullopt, -static_cast<int>(MAX_PACK_GLYPH_SIDE),
                       static_cast<int>(MAX_PACK_GLYPH_SIDE));
  if (p.ascent > p.height) {
    r.bad("ascent", "(" + std::to_string(p.ascent) + ") is higher than the height (" +
                        std::to_string(p.height) + ")");
  }
  const Value chars = r.need("chars");
  if (!chars.is_array() || chars.size() == 0) r.bad("chars", "must be a list of strings");
  for (const Value row : chars.elements()) {
    if (!row.is_string()) r.bad("chars", "must be a list of strings");
    p.chars.push_back(code_points(row.string()));
    // The first row is compared with itself, so for it only the empty test counts; each later row
    // must match the first in code points, not bytes.
    if (p.chars.back().size() != p.chars.front().size() || p.chars.back().empty()) {
      r.bad("chars", "rows must be of one length, not empty");
    }
    // Tested as each row is added, so an oversized list stops at the first row past the limit
    // instead of being copied whole.
    if (p.chars.back().size() > MAX_PACK_SHEET_SIDE || p.chars.size() > MAX_PACK_SHEET_SIDE) {
      r.bad("chars", "has more cells than a sheet can hold");
    }
  }
}

void read_space(const Reader& r, Provider& p) {
  const Value advances = r.need("advances");
  if (!advances.is_object()) r.bad("advances", "must be an object");
  for (const auto& [key, value] : advances.members()) {
    const std::u32string cps = code_points(key);
    if (cps.size() != 1) r.bad("advances", "keys must be one character each");
    // Written as a negated `<=` so that a NaN fails too; -65536 and 65536 themselves pass.
    if (!value.is_number() || !(std::fabs(value.number()) <= 65536.0)) {
      r.bad("advances", "values must be numbers from -65536 to 65536");
    }
    p.advances.emplace_back(cps[0], static_cast<float>(value.number()));
  }
}

void read_ttf(const Reader& r, Provider& p) {
  p.file = r.location("file");
  p.size = static_cast<float>(r.number("size", 11.0, 0.0, 512.0));
  p.oversample = static_cast<float>(r.number("oversample", 1.0, 0.0, 64.0));
  // The ranges above let 0 through, so it is refused here, after the conversion to float, which
  // also catches a tiny double that rounds to 0. The product needs its own limit: 512 and 64 each
  // pass alone but multiply to 32768.
  if (!(p.size > 0.0f) || !(p.oversample > 0.0f) ||
      !(p.size * p.oversample <= static_cast<float>(MAX_PACK_GLYPH_SIDE))) {
    r.bad("size", "times `oversample` must be above 0 and at most 512");
  }
  if (const std::optional<Value> shift = r.find("shift")) {
    // The size must be checked before the loop, because `i` indexes the two-element `xy` with no
    // bound of its own.
    if (!shift->is_array() || shift->size() != 2) r.bad("shift", "must be two numbers");
    float xy[2] = {0, 0};
    int i = 0;
    for (const Value v : shift->elements()) {
      if (!v.is_number() || !(std::fabs(v.number()) <= 512.0)) {
        r.bad("shift", "must be two numbers from -512 to 512");
      }
      xy[i++] = static_cast<float>(v.number());
    }
    p.shift_x = xy[0];
    p.shift_y = xy[1];
  }
  // Both forms end as one run of code points: "ab" and ["a", "b"] give the same `skip`.
  if (const std::optional<Value> skip = r.find("skip")) {
    if (skip->is_string()) {
      p.skip = code_points(skip->string());
    } else if (skip->is_array()) {
      for (const Value v : skip->elements()) {
        if (!v.is_string()) r.bad("skip", "must be a string or a list of strings");
        p.skip += code_points(v.string());
      }
    } else {
      r.bad("skip", "must be a string or a list of strings");
    }
  }
}

void read_unihex(const Reader& r, Provider& p) {
  p.file = r.location("hex_file");
  const std::optional<Value> overrides = r.find("size_overrides");
  if (!overrides) return;
  if (!overrides->is_array()) r.bad("size_overrides", "must be a list");
  for (const Value o : overrides->elements()) {
    if (!o.is_object()) r.bad("size_overrides", "must be a list of objects");
    // Shares the provider's `where`, so an error in an override names the provider and the member
    // but not which override it was.
    const Reader each(r.where(), o);
    SizeOverride s;
    s.from = each.character("from", each.need("from"));
    s.to = each.character("to", each.need("to"));
    // Both columns are required, as neither has a fallback.
    s.left = each.integer("left", std::nullopt, 0, 31);
    s.right = each.integer("right", std::nullopt, 0, 31);
    p.overrides.push_back(s);
  }
}

}  // namespace

std::string font_id_of(std::string_view file) {
  // assets/<ns>/font/<name>.json, as PackSource::font_files lists them.
  const std::string_view rest = file.substr(7);
  const std::size_t slash = rest.find('/');
  const std::string_view name = rest.substr(slash + 6, rest.size() - slash - 6 - 5);
  return std::string(rest.substr(0, slash)) + ":" + std::string(name);
}

std::vector<Provider> read_definition(std::string_view where, std::string_view text,
                                      std::size_t pack) {
  Result<json::Document> doc = json::read(text);
  if (!doc.ok()) {
    const Error& e = doc.error();
    fail(where, "line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " +
                    std::string(message(e.code)));
  }
  const Value root = doc.value().root();
  if (!root.is_object()) fail(where, "not a JSON object");
  const std::optional<Value> providers = root.find("providers");
  // A missing list is an error, but an empty one is valid and gives no providers.
  if (!providers || !providers->is_array()) fail(where, "`providers` must be a list");
  if (providers->size() > MAX_PACK_PROVIDERS) {
    fail(where, "more than " + std::to_string(MAX_PACK_PROVIDERS) + " providers");
  }
  std::vector<Provider> out;
  std::size_t index = 0;
  for (const Value v : providers->elements()) {
    Provider p;
    p.pack = pack;
    // Counted from 0, so the first provider in the list is "provider 0" in errors.
    p.where = std::string(where) + ": provider " + std::to_string(index++);
    if (!v.is_object()) fail(p.where, "not a JSON object");
    const Reader r(p.where, v);
    p.type = type_of(r);
    // Read before the switch, so a filter works on every type, references included.
    read_filter(r, p);
    switch (p.type) {
      case ProviderType::Bitmap: read_bitmap(r, p); break;
      case ProviderType::Space: read_space(r, p); break;
      case ProviderType::Ttf: read_ttf(r, p); break;
      case ProviderType::Unihex: read_unihex(r, p); break;
      case ProviderType::Reference: {
        const std::string id = r.string("id");
        const std::optional<Location> loc = parse_location(id);
        if (!loc) r.bad("id", "is not a font id: \"" + id + "\"");
        // Keeps the parsed form rather than the text as written, because references are later
        // matched by exact string against the ids `font_id_of` makes.
        p.id = loc->text();
        break;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace lorekin::pack_detail
