#pragma once
// What every module may use and nothing else defines: the exception for conditions the core
// does not turn into values, and the small character rules more than one module applies.
// Depends on nothing, so any module can include it without pulling in another.

#include <stdexcept>

namespace lorekin {

// The one exception type for conditions the core does not turn into values: a face that
// will not load, a bitmap too large to allocate. The binding layer maps it to Python.
class InternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// C0 and C1 control characters and DEL: never drawn, never measured.
constexpr bool is_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The value of one ASCII hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

}  // namespace lorekin
