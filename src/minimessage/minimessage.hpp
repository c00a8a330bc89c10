#pragma once
// MiniMessage, the tag format of server plugins' configs and messages ("<gold>Welcome
// <bold>Steve</bold>!"), read into component trees and written from them.

#include <string>
#include <string_view>

#include "base/base.hpp"
#include "component/component.hpp"

namespace lorekin {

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
//    UUID, a section sign before a code character (which the reader refuses as a legacy code).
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
