#pragma once
// MiniMessage, the tag format of server plugin configs ("<gold>Welcome <bold>back</bold>!"), read
// into the component tree and written from it.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/base.hpp"
#include "component/component.hpp"

namespace lorekin {

// --- reading -----------------------------------------------------------------------------------

struct MiniMessageOptions {
  // Lenient (the default): an unknown or invalid tag is text, an unclosed tag closes at the end
  // and a closing tag closes back to its opener. Strict refuses <reset>, a closing tag that
  // skips open tags, an unclosed tag and a known tag with arguments it cannot take.
  bool strict = false;
};

// Why a reading failed, one line: "character 27, <reset>: not allowed in strict mode". The
// position counts code points from the start of the input; for a tag inside a quoted argument
// (a hover text, a translation argument) it is the enclosing tag's.
struct MiniMessageProblem {
  std::size_t position = 0;
  std::string tag;  // the tag as written, or the legacy code
  std::string what;
  std::string to_string() const;
};

// Open tags nest at most this deep (quoted arguments read as MiniMessage count towards it), so
// that the tree stays within what the recursive walks over trees take.
inline constexpr std::size_t MAX_MINIMESSAGE_DEPTH = 400;

// The tree a MiniMessage string reads as, compacted: wrappers without style are spliced into
// their parents, a wrapper of one child is that child under the merged style, empty texts are
// left out and neighbouring texts of one style are joined. Every standard tag and alias is
// read; gradient, rainbow, transition and pride colour each code point as the reference reader
// does, and give a computed colour equal to one of the sixteen as that named colour.
// ErrorCode::BadMiniMessage with `problem` filled for: a section-sign legacy code (in either
// mode), nesting beyond MAX_MINIMESSAGE_DEPTH, and strict mode's refusals.
Result<Component> component_from_minimessage(std::string_view text, MiniMessageOptions options = {},
                                             MiniMessageProblem* problem = nullptr);

// The text with every tag of a standard name removed (whatever its arguments) and the escapes
// resolved; unknown tags stay as written. Legacy codes are kept, not refused.
std::string strip_minimessage(std::string_view text);

}  // namespace lorekin
