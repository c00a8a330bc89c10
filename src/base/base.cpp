// The words of each error code.

#include "base/base.hpp"

namespace lorekin {

std::string_view message(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorCode::ExpectedIdent: return "expected ident";
    case ErrorCode::ExpectedValue: return "expected value";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeAString: return "key must be a string";
    case ErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    case ErrorCode::BadComponent: return "component of the wrong shape";
    case ErrorCode::CapacityOverflow: return "capacity overflow";
    case ErrorCode::OutOfMemory: return "out of memory";
    case ErrorCode::TooManyPixels: return "image larger than the pixel limit";
    case ErrorCode::BadScale: return "scale out of range";
    case ErrorCode::BadAlign: return "unknown horizontal alignment";
    case ErrorCode::BadVAlign: return "unknown vertical alignment";
    case ErrorCode::BadIconSize: return "icon of the wrong size";
    case ErrorCode::EmptyImage: return "image without pixels";
    case ErrorCode::PngTooLarge: return "image too large for PNG";
    case ErrorCode::SizeMismatch: return "pixels and size disagree";
    case ErrorCode::BadLevel: return "compression level out of range";
    case ErrorCode::ZlibFailed: return "PNG encoding failed";
    case ErrorCode::BadPng: return "invalid PNG";
    case ErrorCode::PngTooLargeToRead: return "PNG too large to read";
    case ErrorCode::NotPngDataUrl: return "not a PNG data URL";
    case ErrorCode::BadBase64: return "invalid base64";
    case ErrorCode::NoFrames: return "animation without frames";
    case ErrorCode::TooManyFrames: return "too many frames";
    case ErrorCode::FrameSizeMismatch: return "frames of different sizes";
    case ErrorCode::BadDelay: return "frame delay out of range";
    case ErrorCode::BadLoop: return "loop count out of range";
    case ErrorCode::BadAnimationFormat: return "unknown animation format";
    case ErrorCode::BadAnimationPath: return "unknown animation file type";
    case ErrorCode::WebpBadSize: return "image size out of WebP's range";
    case ErrorCode::WebpFailed: return "WebP encoding failed";
    case ErrorCode::EmptyFontData: return "empty font data";
    case ErrorCode::FontDataTooLarge: return "font data too large";
    case ErrorCode::NoOutlines: return "face has no outlines";
    case ErrorCode::FreeTypeFailed: return "FreeType error";
    case ErrorCode::GlyphTooLarge: return "glyph bitmap too large to allocate";
    case ErrorCode::BadAnsiColors: return "unknown colour depth";
    case ErrorCode::CodeInLegacyText: return "text that would read as a legacy code";
    case ErrorCode::SectionSignInComponent: return "section sign in component text";
    case ErrorCode::RendererStopped: return "renderer stopped";
    case ErrorCode::BadThreadCount: return "thread count out of range";
    case ErrorCode::BadWebFontStyle: return "unknown web font style";
    case ErrorCode::BadEdition: return "unknown edition";
    case ErrorCode::BadPageColor: return "bad page colour";
    case ErrorCode::BadLineHeight: return "line height out of range";
    case ErrorCode::BadNonce: return "bad nonce";
    case ErrorCode::BadFontUrl: return "bad font URL";
    case ErrorCode::SubsetFailed: return "font subsetting failed";
  }
  return "unknown error";
}

}  // namespace lorekin
