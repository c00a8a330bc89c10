#pragma once
// What every module may use and nothing else defines: the one error model (ErrorCode, Error,
// Result, InternalError) and the small character rules more than one module applies. Depends
// on nothing, so any module can include it without pulling in another.
//
// How the core fails: an operation that can fail returns Result<T>, the value or an Error
// whose code says why. The few failures deep inside operations that otherwise cannot fail (a
// face that will not load, a glyph bitmap too large to allocate) throw InternalError, which
// carries an Error too. Running out of memory is std::bad_alloc. The core never prints and
// never aborts.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace lorekin {

// Every way an operation of the core can fail. message(code) gives each one's words.
enum class ErrorCode : std::uint8_t {
  // JSON syntax: the reader's first error in an input, with its place (Error::offset).
  EofWhileParsingList,       // the input ends inside an array
  EofWhileParsingObject,     // the input ends inside an object
  EofWhileParsingString,     // the input ends inside a string or one of its escapes
  EofWhileParsingValue,      // the input ends where a value is expected
  ExpectedColon,             // an object key not followed by `:`
  ExpectedListCommaOrEnd,    // an array element followed by something else
  ExpectedObjectCommaOrEnd,  // an object member followed by something else
  ExpectedIdent,             // a word starting like null/true/false that is not one
  ExpectedValue,             // a byte that cannot start a value
  InvalidEscape,             // an unknown escape, or a non-hexadecimal digit in \u
  InvalidNumber,             // a number that breaks the grammar
  NumberOutOfRange,          // a number beyond the range of a 64-bit float
  ControlCharacter,          // a raw byte below 0x20 inside a string
  KeyMustBeAString,          // an object key that is not a string
  LoneLeadingSurrogate,      // an unpaired or badly paired UTF-16 surrogate escape
  TrailingComma,             // a comma directly before `]` or `}`
  TrailingCharacters,        // anything but whitespace after the root value
  UnexpectedEndOfHexEscape,  // a leading surrogate not followed by `\u`
  RecursionLimitExceeded,    // one level deeper than json::MAX_DEPTH
  // Components: well-formed JSON that a strict reading refuses (ReadProblem says where).
  BadComponent,  // a member or value of the wrong shape
  // Images (Error::width and height say which size).
  CapacityOverflow,  // more than INT64_MAX bytes: no buffer of that size can be asked for
  OutOfMemory,       // the allocation failed
  TooManyPixels,     // a composition's image beyond the caller's pixel limit
  BadScale,          // a composition's scale outside 1 to MAX_SCALE
  BadAlign,          // a horizontal alignment name other than left, center, right
  BadVAlign,         // a vertical alignment name other than top, middle, bottom
  BadIconSize,       // icon bytes that are not ICON_SIDE x ICON_SIDE RGBA pixels
  // PNG encoding (Error::width and height say which size).
  EmptyImage,    // width or height is 0: a PNG has at least one pixel
  PngTooLarge,   // width or height above PNG_MAX_DIMENSION, the largest a PNG can state
  SizeMismatch,  // the pixels are not width * height * 4 bytes
  BadLevel,      // the compression level is outside 0 to 9
  ZlibFailed,    // the deflate library reported a fault other than running out of memory
  // PNG decoding and data URLs.
  BadPng,             // not a PNG libspng can decode; Error::library_error is libspng's number
  PngTooLargeToRead,  // sides or pixels beyond the reader's limits (Error::width and height)
  NotPngDataUrl,      // a string that does not start "data:image/png;base64,"
  BadBase64,          // a character outside base64 or a bad ending; Error::offset is where
  // Animations and WebP (Error::width and height say which size).
  NoFrames,            // an animation without frames
  TooManyFrames,       // an animation of more than MAX_FRAMES frames
  FrameSizeMismatch,   // a frame of another size than the first; Error::offset is its index
  BadDelay,            // a frame delay outside 1 to MAX_DELAY_MS
  BadLoop,             // a loop count outside 0 to MAX_LOOP
  BadAnimationFormat,  // a format name other than png and webp
  BadAnimationPath,    // a file name not ending in .png, .apng or .webp
  WebpBadSize,         // width or height 0 or above WEBP_MAX_SIDE
  WebpFailed,          // libwebp reported a fault other than running out of memory
  // Faces and glyphs (thrown as InternalError: they arise inside measuring and drawing).
  EmptyFontData,     // a face's data is empty
  FontDataTooLarge,  // a face's data is larger than FreeType can address
  NoOutlines,        // a face that is not scalable, or has no units per em
  FreeTypeFailed,    // FreeType refused; Error::library_error is its error number
  GlyphTooLarge,     // a glyph bitmap of more than the rasterizer's limit
  // Text outputs. The writers' refusals name the span (Error::span) and the character's byte
  // index in its text (Error::offset).
  BadAnsiColors,           // a colour depth name other than truecolor, 256, 16
  CodeInLegacyText,        // a span's text holds a character write_legacy cannot write as text
  SectionSignInComponent,  // a span's text holds a section sign, which JSON text cannot escape
  // Drawing.
  RendererStopped,  // a TextRenderer ended the render early
  // Batches.
  BadThreadCount,  // a batch's thread count outside 1 to MAX_BATCH_THREADS
  // Web pages and faces.
  BadWebFontStyle,  // a web font style name other than the six faces' names
  BadEdition,       // an edition name other than legacy and modern
  BadPageColor,     // a page background that is not "#rrggbb"
  BadLineHeight,    // a page's line height outside 1 to MAX_LINE_HEIGHT
  BadNonce,         // a nonce with a character outside base64's, '-' and '_', or empty
  BadFontUrl,       // a font URL holding a control character, quote, backslash or angle bracket
  SubsetFailed,     // HarfBuzz's subsetter refused a built-in face
};

// The words for one code: the JSON reader's for syntax errors ("trailing comma"), short
// lower-case phrases for the others ("capacity overflow"). Always a view of a string literal,
// so its data() may be passed on as a C string.
std::string_view message(ErrorCode code) noexcept;

// One failure: its code and what the code needs to be shown. Fields a code does not use are 0.
struct Error {
  ErrorCode code{};
  // JSON syntax errors: the reported byte index p that line and column derive from, the
  // 1-based line, and the bytes from the line's start up to and including the error byte.
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  // Image and PNG errors: the size refused.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // FreeTypeFailed: FreeType's own error number; BadPng: libspng's.
  int library_error = 0;
  // The writers' refusals: the index of the span refused; `offset` is then the byte index, in
  // that span's text, of the character that cannot be written.
  std::size_t span = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

// A value of T, or the Error that kept the operation from making one. value() and error()
// have ok() and !ok() as their preconditions.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>)
      : state_(std::in_place_index<0>, std::move(value)) {}
  Result(const Error& error) noexcept : state_(std::in_place_index<1>, error) {}
  Result(ErrorCode code) noexcept : Result(Error{code}) {}

  bool ok() const noexcept { return state_.index() == 0; }
  T& value() & noexcept { return *std::get_if<0>(&state_); }
  const T& value() const& noexcept { return *std::get_if<0>(&state_); }
  T&& value() && noexcept { return std::move(*std::get_if<0>(&state_)); }
  const Error& error() const noexcept { return *std::get_if<1>(&state_); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

// An operation that makes no value: ok, or the code of its failure. Holds only the code, so
// that it comes back in a register from the per-glyph calls of a renderer; no such operation
// fails with a place or a size. Not [[nodiscard]]: a caller that draws with a renderer that
// never fails has nothing to look at.
template <>
class Result<void> {
 public:
  Result() noexcept = default;
  Result(ErrorCode code) noexcept : failed_(true), code_(code) {}

  bool ok() const noexcept { return !failed_; }
  Error error() const noexcept { return Error{code_}; }

 private:
  bool failed_ = false;
  ErrorCode code_{};
};
using Status = Result<void>;

// The failure of an operation whose signature cannot fail (a face that will not load while
// text is measured, a glyph bitmap too large to allocate). what() is the whole text a caller
// shows ("Failed to load font: \"unknown file format\""); error() is the failure as a value.
class InternalError : public std::runtime_error {
 public:
  InternalError(const Error& error, const std::string& what)
      : std::runtime_error(what), error_(error) {}
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
};

// C0 and C1 control characters and DEL: never drawn, never measured.
constexpr bool is_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// ASCII upper-case letters to lower case, every other character as it is: the folding of
// legacy code characters and of colour names.
constexpr char32_t ascii_lower(char32_t c) noexcept {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The hexadecimal digit of v's low four bits, lower case unless `upper`.
constexpr char hex_digit(unsigned v, bool upper = false) noexcept {
  return "0123456789abcdef0123456789ABCDEF"[(v & 0xFu) + (upper ? 16u : 0u)];
}

// The value of one ASCII hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

}  // namespace lorekin
