// A component tree -> JSON text for one game version. One pass, appending to one string; what
// a version writes differently is decided once per call (Writer's flags), not per node.

#include <array>
#include <charconv>

#include "component/component.hpp"
#include "component/snbt.hpp"
#include "json/component_parts.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

// The version that reads "fallback" of translatable components.
constexpr GameVersion TRANSLATE_FALLBACK{1, 19, 4};

void put_int(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// The shortest digits that read back as the same double, with a "." or exponent so that they
// read back as a double and not an integer. JSON has no infinities or NaN: those are null.
void put_double(std::string& out, double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  if (digits.find_first_of("ni") != std::string_view::npos) {
    out += "null";
    return;
  }
  out += digits;
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The UUID's four ints, when `text` is one in the form the reader keeps.
std::optional<std::array<std::int32_t, 4>> uuid_ints(std::string_view text) noexcept {
  if (text.size() != 36) return std::nullopt;
  std::array<std::int32_t, 4> words{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int d = hex_digit_value(static_cast<unsigned char>(text[i]));
    if (d < 0) return std::nullopt;
    auto& w = words[digit / 8];
    w = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << 4 | static_cast<unsigned>(d));
    ++digit;
  }
  return words;
}

// Whether `text` is one JSON value, which may then stand in the output as it is. The reader
// keeps inline dialogs, payloads and item components as compact JSON; a value built otherwise
// that is no JSON is written as a string (or, for components, left out) rather than breaking
// the output.
bool is_json(std::string_view text) {
  return json::read(text).ok();
}

class Writer {
 public:
  // `documents`: how many documents this one is inside (a pre-1.16 entity's name).
  // `whole`: write an item's legacy tag beside its components too (to_json_whole).
  Writer(std::string& out, GameVersion v, int documents = 0, bool whole = false) noexcept
      : out_(out),
        documents_(documents),
        rgb_(v >= versions::RGB_AND_FONT),
        item_components_(v >= versions::ITEM_COMPONENTS),
        shadow_(v >= versions::SHADOW_COLOR),
        snake_(v >= versions::SNAKE_CASE_EVENTS),
        dialogs_(v >= versions::DIALOGS),
        objects_(v >= versions::OBJECT_CONTENTS),
        translate_fallback_(v >= TRANSLATE_FALLBACK),
        whole_(whole),
        version_(v) {}

  // `argument`: the component is a translation argument, where a bare string would read back
  // as a string argument rather than a component.
  void component(const Component& c, bool argument = false) {
    if (!objects_ && c.kind() == Component::Kind::Object) return object_as_fallback(c, argument);
    if (c.children.empty()) return head(c, argument);
    out_ += '[';
    head(c, false);
    for (const ComponentPtr& child : c.children) {
      out_ += ',';
      component(*child);
    }
    out_ += ']';
  }

  void click(const ClickEvent& e) {
    using A = ClickEvent::Action;
    out_ += R"({"action":")";
    out_ += action_name(e.action);
    out_ += '"';
    if (!snake_) {
      member("value");
      append_json_string(out_, e.value);
      out_ += '}';
      return;
    }
    switch (e.action) {
      case A::OpenUrl: member("url"); break;
      case A::OpenFile: member("path"); break;
      case A::RunCommand:
      case A::SuggestCommand: member("command"); break;
      case A::ChangePage: {
        member("page");
        std::int32_t page = 0;
        const auto [end, ec] =
            std::from_chars(e.value.data(), e.value.data() + e.value.size(), page);
        if (ec == std::errc() && end == e.value.data() + e.value.size()) {
          put_int(out_, page);
        } else {
          append_json_string(out_, e.value);
        }
        out_ += '}';
        return;
      }
      case A::CopyToClipboard: member("value"); break;
      case A::ShowDialog:
        member("dialog");
        if (e.value.starts_with('{') && is_json(e.value)) {
          out_ += e.value;  // an inline dialog, kept as compact JSON
        } else {
          append_json_string(out_, e.value);
        }
        out_ += '}';
        return;
      case A::Custom:
        member("id");
        append_json_string(out_, e.value);
        if (e.payload) {
          member("payload");
          if (is_json(*e.payload)) {
            out_ += *e.payload;
          } else {
            append_json_string(out_, *e.payload);
          }
        }
        out_ += '}';
        return;
    }
    append_json_string(out_, e.value);
    out_ += '}';
  }

  void hover(const HoverEvent& e) {
    using A = HoverEvent::Action;
    out_ += R"({"action":")";
    out_ += action_name(e.action);
    out_ += '"';
    const bool contents = rgb_ && !snake_;  // 1.16 to 1.21.4
    switch (e.action) {
      case A::ShowText:
        member(contents ? "contents" : "value");
        component(*e.text);
        break;
      case A::ShowItem:
        if (!rgb_) {
          member("value");
          append_json_string(out_, legacy_item(e));
        } else if (contents) {
          member("contents");
          out_ += '{';
          item_fields(e, false);
          out_ += '}';
        } else {
          item_fields(e, true);
        }
        break;
      case A::ShowEntity:
        if (!rgb_) {
          member("value");
          append_json_string(out_, legacy_entity(e));
        } else if (contents) {
          member("contents");
          out_ += R"({"type":)";
          append_json_string(out_, e.id);
          member("id");
          append_json_string(out_, e.uuid);
          if (e.text) {
            member("name");
            component(*e.text);
          }
          out_ += '}';
        } else {
          member("id");
          append_json_string(out_, e.id);
          member("uuid");
          append_json_string(out_, e.uuid);
          if (e.text) {
            member("name");
            component(*e.text);
          }
        }
        break;
    }
    out_ += '}';
  }

  bool holds(const ClickEvent& e) const noexcept {
    return dialogs_ ||
           (e.action != ClickEvent::Action::ShowDialog && e.action != ClickEvent::Action::Custom);
  }
  static bool holds(const HoverEvent& e) noexcept {
    return e.action != HoverEvent::Action::ShowText || e.text != nullptr;
  }

 private:
  // `,"key":`
  void member(std::string_view key) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
  }
  // The first member of an object: `{"key":`
  void open(std::string_view key) {
    out_ += "{\"";
    out_ += key;
    out_ += "\":";
  }

  // The component without its children: a string when it is text alone, else an object.
  void head(const Component& c, bool argument) {
    const auto* text = std::get_if<TextContent>(&c.content);
    if (text != nullptr && !argument && c.style.empty()) {
      append_json_string(out_, text->text);
      return;
    }
    const std::size_t start = out_.size();
    content(c.content);
    const std::size_t content_end = out_.size();
    style(c.style);
    if (text != nullptr && out_.size() == content_end && !argument) {
      // Only members this version cannot hold: text alone after all.
      out_.resize(start);
      append_json_string(out_, text->text);
      return;
    }
    out_ += '}';
  }

  void content(const Content& content) {
    std::visit([this](const auto& c) { this->put(c); }, content);
  }

  void put(const TextContent& c) {
    open("text");
    append_json_string(out_, c.text);
  }
  void put(const TranslatableContent& c) {
    open("translate");
    append_json_string(out_, c.key);
    if (c.fallback && translate_fallback_) {
      member("fallback");
      append_json_string(out_, *c.fallback);
    }
    if (c.args.empty()) return;
    member("with");
    out_ += '[';
    bool first = true;
    for (const Argument& a : c.args) {
      if (!first) out_ += ',';
      first = false;
      std::visit(
          [this](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ComponentPtr>) {
              component(*v, true);
            } else if constexpr (std::is_same_v<V, std::string>) {
              append_json_string(out_, v);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              put_int(out_, v);
            } else if constexpr (std::is_same_v<V, double>) {
              put_double(out_, v);
            } else {
              out_ += v ? "true" : "false";
            }
          },
          a);
    }
    out_ += ']';
  }
  void put(const KeybindContent& c) {
    open("keybind");
    append_json_string(out_, c.key);
  }
  void put(const ScoreContent& c) {
    open("score");
    out_ += R"({"name":)";
    append_json_string(out_, c.name);
    member("objective");
    append_json_string(out_, c.objective);
    if (c.value) {
      member("value");
      append_json_string(out_, *c.value);
    }
    out_ += '}';
  }
  void put(const SelectorContent& c) {
    open("selector");
    append_json_string(out_, c.pattern);
    separator(c.separator);
  }
  void put(const NbtContent& c) {
    open("nbt");
    append_json_string(out_, c.path);
    static constexpr std::string_view SOURCES[] = {"block", "entity", "storage"};
    member(SOURCES[static_cast<std::size_t>(c.source)]);
    append_json_string(out_, c.target);
    if (c.interpret) {
      member("interpret");
      out_ += *c.interpret ? "true" : "false";
    }
    if (c.plain) {
      member("plain");
      out_ += *c.plain ? "true" : "false";
    }
    separator(c.separator);
  }
  void put(const ObjectContent& c) {
    if (c.kind == ObjectContent::Kind::Atlas) {
      open("object");
      out_ += R"("atlas")";
      if (c.atlas) {
        member("atlas");
        append_json_string(out_, *c.atlas);
      }
      member("sprite");
      append_json_string(out_, c.sprite);
    } else {
      open("object");
      out_ += R"("player","player":)";
      char sep = '{';
      const auto field = [&](std::string_view key) {
        out_ += sep;
        sep = ',';
        out_ += '"';
        out_ += key;
        out_ += "\":";
      };
      if (c.player_name) {
        field("name");
        append_json_string(out_, *c.player_name);
      }
      if (c.player_id) {
        field("id");
        // The profile's id is the four-int form; a text that is no UUID is kept as a string.
        if (const auto ints = uuid_ints(*c.player_id)) {
          out_ += '[';
          for (std::size_t i = 0; i < 4; ++i) {
            if (i != 0) out_ += ',';
            put_int(out_, (*ints)[i]);
          }
          out_ += ']';
        } else {
          append_json_string(out_, *c.player_id);
        }
      }
      if (c.player_texture) {
        field("texture");
        append_json_string(out_, *c.player_texture);
      }
      if (sep == '{') out_ += '{';
      out_ += '}';
      if (c.hat) {
        member("hat");
        out_ += *c.hat ? "true" : "false";
      }
    }
    if (c.fallback) {
      member("fallback");
      component(*c.fallback);
    }
  }

  void separator(const ComponentPtr& s) {
    if (!s) return;
    member("separator");
    component(*s);
  }

  void style(const ComponentStyle& s) {
    if (s.color) {
      member("color");
      out_ += '"';
      const TextColor color =
          s.color->is_named() || rgb_ ? *s.color : TextColor(NamedColor::nearest(s.color->rgb()));
      json::Appender appender{out_};
      json::put_color_value(appender, color);
      out_ += '"';
    }
    for (const FlagInfo& f : FLAGS) {
      if (!s.flags_given.has(f.flag)) continue;
      member(f.name);
      out_ += s.flags_on.has(f.flag) ? "true" : "false";
    }
    if (s.font && rgb_) {
      member("font");
      append_json_string(out_, *s.font);
    }
    if (s.shadow_color && shadow_) {
      member("shadow_color");
      const Rgba c = *s.shadow_color;
      // As the game writes it: the ARGB value as a signed 32-bit integer.
      const std::uint32_t argb = std::uint32_t{c.a} << 24 | std::uint32_t{c.r} << 16 |
                                 std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
      put_int(out_, static_cast<std::int32_t>(argb));
    }
    if (s.insertion) {
      member("insertion");
      append_json_string(out_, *s.insertion);
    }
    if (s.click_event && holds(*s.click_event)) {
      member(snake_ ? "click_event" : "clickEvent");
      click(*s.click_event);
    }
    if (s.hover_event && holds(*s.hover_event)) {
      member(snake_ ? "hover_event" : "hoverEvent");
      hover(*s.hover_event);
    }
  }

  // id, count unless 1, then components (1.20.5 on) or tag (before); `first_comma` when the
  // fields follow others in the same object.
  void item_fields(const HoverEvent& e, bool after_action) {
    if (after_action) {
      member("id");
    } else {
      out_ += R"("id":)";
    }
    append_json_string(out_, e.id);
    if (e.count != 1) {
      member("count");
      put_int(out_, e.count);
    }
    if (item_components_) {
      if (e.components && e.components->starts_with('{') && is_json(*e.components)) {
        member("components");
        out_ += *e.components;
      }
    }
    if ((!item_components_ || whole_) && e.tag) {
      member("tag");
      append_json_string(out_, *e.tag);
    }
  }

  // Before 1.16: `{id:"minecraft:stone",Count:1b,tag:{...}}`.
  std::string legacy_item(const HoverEvent& e) const {
    std::string s = "{id:";
    snbt::append_quoted(s, e.id);
    s += ",Count:";
    put_int(s, e.count);
    if (e.count >= -128 && e.count <= 127) s += 'b';
    // The tag stands unquoted in the SNBT, so only a compound the SNBT reader reads is written.
    if (e.tag && snbt::top_level(*e.tag)) {
      s += ",tag:";
      s += *e.tag;
    }
    s += '}';
    return s;
  }

  // Before 1.16: `{type:"minecraft:pig",id:"<uuid>",name:"<JSON text>"}`.
  std::string legacy_entity(const HoverEvent& e) const {
    std::string s = "{type:";
    snbt::append_quoted(s, e.id);
    s += ",id:";
    snbt::append_quoted(s, e.uuid);
    if (e.text && documents_ + 1 <= snbt::MAX_NAME_DOCUMENTS) {
      s += ",name:";
      std::string name;
      Writer(name, version_, documents_ + 1, whole_).component(*e.text);
      snbt::append_quoted(s, name);
    }
    s += '}';
    return s;
  }

  // Before 1.21.9: the object's style over its fallback, then its children.
  void object_as_fallback(const Component& c, bool argument) {
    const ComponentPtr& fallback = std::get<ObjectContent>(c.content).fallback;
    if (c.style.empty() && c.children.empty() && fallback) return component(*fallback, argument);
    Component stand_in{TextContent{}, c.style, {}};
    stand_in.children.reserve(c.children.size() + 1);
    if (fallback) stand_in.children.push_back(fallback);
    stand_in.children.insert(stand_in.children.end(), c.children.begin(), c.children.end());
    component(stand_in, argument);
  }

  std::string& out_;
  int documents_;
  bool rgb_, item_components_, shadow_, snake_, dialogs_, objects_, translate_fallback_, whole_;
  GameVersion version_;
};

}  // namespace

std::string to_json(const Component& c, GameVersion version) {
  std::string out;
  out.reserve(128);
  Writer(out, version).component(c);
  return out;
}

std::string to_json_whole(const Component& c) {
  std::string out;
  out.reserve(128);
  Writer(out, versions::LATEST, 0, true).component(c);
  return out;
}

std::string to_json(const ClickEvent& event, GameVersion version) {
  std::string out;
  Writer w(out, version);
  if (w.holds(event)) w.click(event);
  return out;
}

std::string to_json(const HoverEvent& event, GameVersion version) {
  std::string out;
  Writer w(out, version);
  if (Writer::holds(event)) w.hover(event);
  return out;
}

}  // namespace lorekin
