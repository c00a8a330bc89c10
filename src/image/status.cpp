// Server status responses as the multiplayer list shows them.

#include <charconv>
#include <cmath>
#include <string>

#include "component/component.hpp"
#include "image/image.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

// A whole number of a player count; the list reads the count as a 32-bit int.
std::optional<std::int32_t> count_of(const std::optional<json::Value>& v) noexcept {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->number();
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != std::floor(d)) return std::nullopt;
  return static_cast<std::int32_t>(d);
}

Span colored(std::string text, NamedColor color) {
  return Span{std::move(text), RunStyle{TextColor(color)}};
}

// "online/max" as the list formats it, or "???" when the response has no usable count.
Lorekin player_count(const json::Value& status) {
  Lorekin shown;
  std::optional<std::int32_t> online;
  std::optional<std::int32_t> max;
  if (const auto players = status.find("players"); players && players->is_object()) {
    online = count_of(players->find("online"));
    max = count_of(players->find("max"));
  }
  if (!online || !max) {
    shown.spans.push_back(colored("???", NamedColor::DarkGray));
    return shown;
  }
  shown.spans.push_back(colored(std::to_string(*online), NamedColor::Gray));
  shown.spans.push_back(colored("/", NamedColor::DarkGray));
  shown.spans.push_back(colored(std::to_string(*max), NamedColor::Gray));
  return shown;
}

// The version's name as literal text in red: its own codes act over that colour.
Lorekin version_name(const json::Value& status, const ComponentNames& names) {
  std::string name;
  if (const auto version = status.find("version"); version && version->is_object()) {
    if (const auto n = version->find("name"); n && n->is_string()) name = n->string();
  }
  Component c{TextContent{std::move(name)}, {}, {}};
  c.style.color = TextColor(NamedColor::Red);
  return resolve(c, names);
}

std::optional<Image> favicon_of(const json::Value& status) {
  const auto favicon = status.find("favicon");
  if (!favicon || !favicon->is_string()) return std::nullopt;
  ImageResult image = read_png_data_url(favicon->string());
  if (!image.ok()) return std::nullopt;
  if (image.value().width != FAVICON_SIDE || image.value().height != FAVICON_SIDE) {
    return std::nullopt;
  }
  return std::move(image).value();
}

}  // namespace

ServerStatus read_status(const json::Value& status, const ComponentNames& names) {
  ServerStatus shown;
  if (!status.is_object()) {
    shown.players.spans.push_back(colored("???", NamedColor::DarkGray));
    return shown;
  }
  if (const auto description = status.find("description")) {
    // Lenient, as the list is: a description of the wrong shape shows nothing.
    const Result<Component> motd = component_from_value(*description);
    if (motd.ok()) shown.motd = resolve(motd.value(), names);
  }
  shown.players = player_count(status);
  shown.version = version_name(status, names);
  shown.favicon = favicon_of(status);
  return shown;
}

Result<ServerStatus> read_status(std::string_view json, const ComponentNames& names) {
  const Result<json::Document> read = json::read(json);
  if (!read.ok()) return read.error();
  return read_status(read.value().root(), names);
}

ImageResult render_status_image(const FontSystem& fonts, const ServerStatus& status,
                                const StatusCard& card) {
  Lorekin default_name;
  if (card.name == nullptr) default_name.spans.push_back(Span{"Minecraft Server", {}});
  const Lorekin& name = card.name != nullptr ? *card.name : default_name;
  std::optional<IconPixels> icon;
  if (status.favicon) {
    icon = IconPixels{status.favicon->bytes(), status.favicon->width, status.favicon->height};
  }
  const Lorekin& shown = card.incompatible ? status.version : status.players;
  // An incompatible server's bars are the list's crossed-out mark, whatever its latency.
  std::optional<std::int64_t> ping = card.ping;
  if (card.incompatible) ping = -1;
  const GamePicture& picture = card.picture;
  return render_server_entry_image(fonts, name, status.motd, icon, &shown, picture.scale,
                                   picture.background, picture.max_pixels, ping, picture.seed);
}

}  // namespace lorekin
