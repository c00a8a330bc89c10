#include "json/builder.hpp"

#include <bit>
#include <cstdint>

namespace lorekin::json {

void Builder::number(double value, std::string_view text) {
  const std::size_t at = numbers_.size();
  numbers_ += text;
  numbers_ += ',';  // ends the number for number_text(), as a comma ends one in JSON text
  doc_.nodes_.emplace_back(Kind::Number, false, at, std::bit_cast<std::uint64_t>(value));
}

void Builder::string(std::string_view text) {
  const std::size_t at = doc_.arena_.size();
  doc_.arena_ += text;
  doc_.nodes_.emplace_back(Kind::String, true, at, text.size());
}

std::optional<std::size_t> Builder::open(Kind kind) {
  if (depth_ == MAX_DEPTH) return std::nullopt;
  ++depth_;
  doc_.nodes_.emplace_back(kind, false);
  return doc_.nodes_.size() - 1;
}

void Builder::close(std::size_t at, std::size_t count) {
  --depth_;
  doc_.nodes_[at].close(doc_.nodes_.size(), count);
}

void Builder::clear() noexcept {
  doc_.nodes_.clear();
  doc_.arena_.clear();
  numbers_.clear();
  depth_ = 0;
}

}  // namespace lorekin::json
