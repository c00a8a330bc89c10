#pragma once
// The little SNBT that hover events held before 1.16: an item or an entity as one compound,
// `{id:"minecraft:stone",Count:1b,tag:{...}}`. Only the top level is read; nested compounds
// and lists are kept as their text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorekin::snbt {

// An entity's name in that SNBT is JSON text, which may hold another entity and its name: a
// document inside a string inside a document. Writers write names this many documents deep at
// most and readers read them as deep, no deeper; each level escapes the one inside, so without
// a bound a short tree would write text of exponential length.
inline constexpr int MAX_NAME_DOCUMENTS = 2;

struct Field {
  std::string key;
  std::string value;  // a quoted string decoded; anything else as written, trimmed
};

// The members of the compound `text` is, or nullopt when it is none.
std::optional<std::vector<Field>> top_level(std::string_view text);

// The last field named `key`, or null.
const Field* find(const std::vector<Field>& fields, std::string_view key) noexcept;

// An integer field ("1b", "64", "3s"), suffix and all.
std::optional<std::int32_t> integer(const Field& field) noexcept;

// Appends `text` as a double-quoted SNBT string.
void append_quoted(std::string& out, std::string_view text);

}  // namespace lorekin::snbt
