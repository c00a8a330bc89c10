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
// The same with the root shared like the other nodes, in the reading's blocks, for callers that
// keep a tree behind a pointer. No node of the tree is shared with another place in it.
Result<ComponentPtr> shared_component_from_minimessage(std::string_view text,
                                                       MiniMessageOptions options = {},
                                                       MiniMessageProblem* problem = nullptr);

// The text with every tag of a standard name removed (whatever its arguments) and the escapes
// resolved; unknown tags stay as written. Legacy codes are kept, not refused.
std::string strip_minimessage(std::string_view text);

// --- writing -----------------------------------------------------------------------------------

struct MiniMessageWriteOptions {
  // Closes every tag it opens, in reverse order, as a strict reader requires; otherwise the
  // tags still open at the end are left open, as MiniMessage allows.
  bool strict = false;
};

// MiniMessage that reads back to the same text runs (each run's text or content with its whole
// inherited style; the tree's shape is not kept, as MiniMessage has no form for it):
//  - Fewest tags: runs of one style share their tags; a tag stays open under the runs that
//    keep its value and is overridden from above rather than closed where a later run sets
//    the same member again (`<red>a<blue>b</blue>c`); a closing tag is written only where the
//    next run no longer has the member at all, or where closing reveals the value it needs.
//    Tags always nest, so that the output also reads in strict mode, and they nest at most
//    MINIMESSAGE_MAX_OPEN levels from overriding alone. Escapes only where text would read as
//    a tag (a '<' starting one, a '\' before '<' or '\'); a newline is written "<br>".
//  - Per-character colours are written as they are, never as a gradient.
//  - What MiniMessage has no form for and the game shows alike is written as shown: a
//    translation argument that is a string, number or boolean as a text argument. What it
//    cannot hold and only servers or old versions use is left out: a score's resolved value,
//    nbt's `plain`, an object's fallback, an nbt interpret stated false. What would change
//    what the text does is refused (ErrorCode::NotMiniMessage, `problem` saying what): click
//    events show_dialog and custom, show_item's data components, a show_entity id that is no
//    UUID, a player head given by a skin texture, by both name and id or by a name shaped as a
//    UUID, a section sign before a code character (which the reader refuses as a legacy code), a
//    text ending in a section sign before one of the same style (the sign, which shows nothing
//    at a text's end, would act on the text it is joined with).
// Nesting follows the tree's, which its builders bound.
Result<std::string> to_minimessage(const Component& c, MiniMessageWriteOptions options = {},
                                   std::string* problem = nullptr);

// The text escaped so that MiniMessage reads it back as itself: to_minimessage's escapes for
// text of one run, a newline kept as it is. Refuses (ErrorCode::NotMiniMessage) text holding a
// section sign before a code character, which no escape keeps from reading as a legacy code.
Result<std::string> escape_minimessage(std::string_view text, std::string* problem = nullptr);

// Overriding a member nests a tag; past this many open tags a run closes the overridden ones
// instead (two tags a change rather than one), so that long runs of colour changes stay shallow.
inline constexpr std::size_t MINIMESSAGE_MAX_OPEN = 16;

}  // namespace lorekin
