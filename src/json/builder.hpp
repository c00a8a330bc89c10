#pragma once
// A value tree built value by value rather than read from text: a caller that already holds
// decoded JSON (a Python dict, a status response) hands it to the readers over json::Value
// without writing and reading it back. The tree is the reader's: the same nodes in document
// order, strings in the document's arena, numbers keeping the text they were given.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin::json {

// Values are added in document order: a container is opened, its elements (an object's as key
// string, value) are added, and it is closed with the index its opening returned and the number
// of elements or members. The document refers to the builder's own storage, so a builder stays
// where it is (neither copied nor moved) while its document is used.
class Builder {
 public:
  Builder() = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  void null_value() { doc_.nodes_.emplace_back(Kind::Null, false); }
  void boolean(bool value) { doc_.nodes_.emplace_back(Kind::Bool, value); }
  // `text` is the number as JSON writes it ("1", "-2.5", "1e+16"): what number_text() gives.
  void number(double value, std::string_view text);
  void string(std::string_view text);

  // The opened container's index, or nullopt when it would nest deeper than MAX_DEPTH, the
  // bound every reader over a Value relies on (the text reader refuses the same).
  std::optional<std::size_t> open_array() { return open(Kind::Array); }
  std::optional<std::size_t> open_object() { return open(Kind::Object); }
  void close(std::size_t at, std::size_t count);

  // The tree of the values added: one complete value. Valid until the builder changes.
  const Document& document() noexcept {
    doc_.input_ = numbers_;
    return doc_;
  }
  // Empties the builder for another value, keeping its storage.
  void clear() noexcept;

 private:
  std::optional<std::size_t> open(Kind kind);

  Document doc_;
  std::string numbers_;  // each number's text and a separator: the document's input
  std::size_t depth_ = 0;
};

}  // namespace lorekin::json
