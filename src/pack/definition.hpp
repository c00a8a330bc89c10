#pragma once
// One font definition file read into its providers, without reading what they name. Only
// src/pack includes this header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/pack.hpp"
#include "pack/pack_source.hpp"

namespace lorekin::pack_detail {

enum class ProviderType : std::uint8_t { Bitmap, Space, Ttf, Unihex, Reference };

struct SizeOverride {
  char32_t from = 0, to = 0;
  int left = 0, right = 0;  // columns, both included
};

// A provider as written. `where` names it in errors ("pack.zip: assets/x/font/a.json:
// provider 2").
struct Provider {
  ProviderType type = ProviderType::Bitmap;
  std::size_t pack = 0;  // which pack of the load
  std::string where;
  std::optional<bool> filter_uniform, filter_jp;
  Location file;  // bitmap, ttf; unihex: hex_file
  // bitmap
  int height = 8;
  int ascent = 0;
  std::vector<std::u32string> chars;
  // space
  std::vector<std::pair<char32_t, float>> advances;
  // ttf
  float size = 11.0f, oversample = 1.0f, shift_x = 0.0f, shift_y = 0.0f;
  std::u32string skip;
  // unihex
  std::vector<SizeOverride> overrides;
  // reference: the font id, namespaced
  std::string id;

  bool passes(const PackOptions& options) const noexcept {
    return (!filter_uniform || *filter_uniform == options.uniform) &&
           (!filter_jp || *filter_jp == options.jp);
  }
};

// The providers of one definition `text`, named `where` in errors; fails (PackFailure) on bad
// JSON (with its line and column) and on members of the wrong shape.
std::vector<Provider> read_definition(std::string_view where, std::string_view text,
                                      std::size_t pack);

// "assets/<ns>/font/<name>.json" -> "<ns>:<name>".
std::string font_id_of(std::string_view file);

}  // namespace lorekin::pack_detail
