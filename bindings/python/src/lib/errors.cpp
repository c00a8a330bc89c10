#include "errors.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "image/image.hpp"  // the limits the messages state

namespace lorekin::py {
namespace {

enum class Raises : std::uint8_t { ValueError, MemoryError, InternalFailure };

// What a message is made of: message(code) alone (InternalFailure's text, when no thrown
// text comes with the error), the format as it stands, the JSON error's place, the call's
// subject, the error's size, or the size and the subject; Span: a writer's refusal, the
// span's index, its text (the subject), the character refused and its index in the text
// (Error::offset, in code points).
enum class Shows : std::uint8_t { Message, Fixed, Place, Subject, Size, SizeAndSubject, Span };

struct Row {
  Raises raises;
  Shows shows;
  // For PyErr_Format, its conversions in the order `shows` names them; Place: the prefix.
  const char* format;
};

static_assert(MAX_SCALE == 64 && ICON_SIDE == 64 && PNG_MAX_DIMENSION == 2147483647,
              "the messages below state these limits");
static_assert(PngReadLimits{}.max_side == 4096 && MAX_FRAMES == 10000 && MAX_DELAY_MS == 65535 &&
                  MAX_LOOP == 65535 && WEBP_MAX_SIDE == 16383,
              "the messages below state these limits");

// The table. A switch without a default, so that the compiler names a code left without a row.
Row row_of(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::EofWhileParsingList:
    case ErrorCode::EofWhileParsingObject:
    case ErrorCode::EofWhileParsingString:
    case ErrorCode::EofWhileParsingValue:
    case ErrorCode::ExpectedColon:
    case ErrorCode::ExpectedListCommaOrEnd:
    case ErrorCode::ExpectedObjectCommaOrEnd:
    case ErrorCode::ExpectedIdent:
    case ErrorCode::ExpectedValue:
    case ErrorCode::InvalidEscape:
    case ErrorCode::InvalidNumber:
    case ErrorCode::NumberOutOfRange:
    case ErrorCode::ControlCharacter:
    case ErrorCode::KeyMustBeAString:
    case ErrorCode::LoneLeadingSurrogate:
    case ErrorCode::TrailingComma:
    case ErrorCode::TrailingCharacters:
    case ErrorCode::UnexpectedEndOfHexEscape:
    case ErrorCode::RecursionLimitExceeded:
      return {Raises::ValueError, Shows::Place, "invalid JSON: "};
    case ErrorCode::BadComponent:  // the reader's caller raises with the problem's own words
      return {Raises::ValueError, Shows::Message, nullptr};
    case ErrorCode::CapacityOverflow:  // render's documented internal failure
      return {Raises::InternalFailure, Shows::Message, nullptr};
    case ErrorCode::OutOfMemory: return {Raises::MemoryError, Shows::Message, nullptr};
    case ErrorCode::TooManyPixels:
      return {Raises::ValueError, Shows::SizeAndSubject,
              "the image would be %llu x %llu pixels, more than max_pixels (%S)"};
    case ErrorCode::BadScale:
      return {Raises::ValueError, Shows::Subject, "scale must be between 1 and 64, not %R"};
    case ErrorCode::BadAlign:
      return {Raises::ValueError, Shows::Subject,
              "halign must be 'left', 'center' or 'right', not %R"};
    case ErrorCode::BadVAlign:
      return {Raises::ValueError, Shows::Subject,
              "valign must be 'top', 'middle' or 'bottom', not %R"};
    case ErrorCode::BadIconSize:
      return {Raises::ValueError, Shows::Subject,
              "argument 'icon': expected 64 x 64 RGBA pixels (16384 bytes), got %S bytes"};
    case ErrorCode::EmptyImage:
      // A PNG states both sizes as at least 1; a file no reader opens helps nobody.
      return {Raises::ValueError, Shows::Size,
              "cannot write a %llu x %llu image as PNG: PNG needs at least one pixel"};
    case ErrorCode::PngTooLarge:
      return {Raises::ValueError, Shows::Size,
              "cannot write a %llu x %llu image as PNG: width and height are at most "
              "2147483647"};
    case ErrorCode::BadLevel:
      return {Raises::ValueError, Shows::Subject, "compress_level must be between 0 and 9, not %S"};
    case ErrorCode::BadPng:  // the subject: png_problem's words
      return {Raises::ValueError, Shows::Subject, "invalid PNG: %S"};
    case ErrorCode::PngTooLargeToRead:
      return {Raises::ValueError, Shows::Size,
              "cannot read a %llu x %llu PNG: width and height are at most 4096"};
    case ErrorCode::NotPngDataUrl:
      return {Raises::ValueError, Shows::Fixed,
              "expected a PNG data URL: 'data:image/png;base64,' and the file in base64"};
    case ErrorCode::BadBase64:  // the subject: the offset
      return {Raises::ValueError, Shows::Subject, "invalid base64 in the data URL at offset %S"};
    case ErrorCode::NoFrames:
      return {Raises::ValueError, Shows::Fixed, "an animation needs at least one frame"};
    case ErrorCode::TooManyFrames:
      return {Raises::ValueError, Shows::Subject, "an animation has at most 10000 frames, not %S"};
    case ErrorCode::FrameSizeMismatch:  // the subject: the frame's index
      return {Raises::ValueError, Shows::SizeAndSubject,
              "every frame must have the first frame's size, not %llu x %llu (frame %S)"};
    case ErrorCode::BadDelay:
      return {Raises::ValueError, Shows::Subject, "delay_ms must be between 1 and 65535, not %S"};
    case ErrorCode::BadLoop:
      return {Raises::ValueError, Shows::Subject, "loop must be between 0 and 65535, not %S"};
    case ErrorCode::BadAnimationFormat:
      return {Raises::ValueError, Shows::Subject, "format must be 'png' or 'webp', not %R"};
    case ErrorCode::BadAnimationPath:
      return {Raises::ValueError, Shows::Subject,
              "cannot tell the format of %R: expected a name ending in .png, .apng or .webp"};
    case ErrorCode::WebpBadSize:
      return {Raises::ValueError, Shows::Size,
              "cannot write a %llu x %llu image as WebP: width and height are 1 to 16383"};
    case ErrorCode::WebpFailed:
      return {Raises::InternalFailure, Shows::Message, "WebP encoding failed"};
    case ErrorCode::SizeMismatch:  // the module's images always match their size
    case ErrorCode::ZlibFailed:
      return {Raises::InternalFailure, Shows::Message, "PNG encoding failed"};
    case ErrorCode::EmptyFontData:  // thrown as InternalError, whose text is the message
    case ErrorCode::FontDataTooLarge:
    case ErrorCode::NoOutlines:
    case ErrorCode::FreeTypeFailed:
    case ErrorCode::GlyphTooLarge:
    case ErrorCode::BadAnsiColors:
      return {Raises::ValueError, Shows::Fixed, "colors must be 'truecolor', '256' or '16'"};
    case ErrorCode::CodeInLegacyText:
      return {Raises::ValueError, Shows::Span,
              "cannot write span %zu (%R) as legacy text: its %R at index %zu would read as a "
              "code"};
    case ErrorCode::SectionSignInComponent:
      return {Raises::ValueError, Shows::Span,
              "cannot write span %zu (%R) as a component: the game reads its %R at index %zu as "
              "a code, and JSON text has no escape for it"};
    case ErrorCode::RendererStopped:  // the module's renderers never stop
      return {Raises::InternalFailure, Shows::Message, nullptr};
    case ErrorCode::BadThreadCount:
      return {Raises::ValueError, Shows::Subject, "threads must be between 1 and 1024, not %R"};
    case ErrorCode::BadWebFontStyle:
      return {Raises::ValueError, Shows::Subject,
              "style must be 'regular', 'bold', 'italic', 'bold_italic', 'enchanting' or "
              "'illager', not %R"};
    case ErrorCode::BadEdition:
      return {Raises::ValueError, Shows::Subject, "edition must be 'modern' or 'legacy', not %R"};
    case ErrorCode::BadPageColor:
      return {Raises::ValueError, Shows::Subject,
              "background must be a colour written '#rrggbb', not %R"};
    case ErrorCode::BadLineHeight:
      return {Raises::ValueError, Shows::Subject, "line_height must be between 1 and 64, not %R"};
    case ErrorCode::BadNonce:
      return {Raises::ValueError, Shows::Subject,
              "nonce must be letters, digits and '+/=-_' only, not %R"};
    case ErrorCode::BadFontUrl:
      return {Raises::ValueError, Shows::Subject,
              "font_url must hold no control character, space, quote, backslash or angle "
              "bracket: %R"};
    case ErrorCode::SubsetFailed: return {Raises::InternalFailure, Shows::Message, nullptr};
  }
  return {Raises::InternalFailure, Shows::Message, nullptr};
}

// Raises the row's exception; `text` replaces message(code) for a row that shows the message.
// Allocates nothing of its own but the JSON error's text, so that it can answer an exception
// in a noexcept frame.
PyObject* raise_row(ModuleState* st, const Error& error, PyObject* subject,
                    const char* text) noexcept {
  const Row row = row_of(error.code);
  if (row.raises == Raises::MemoryError) return PyErr_NoMemory();
  const char* const words = message(error.code).data();  // a literal: NUL-terminated
  PyObject* const type = PyExc_ValueError;               // the one other kind of the table
  const auto width = static_cast<unsigned long long>(error.width);
  const auto height = static_cast<unsigned long long>(error.height);
  if (row.raises == Raises::InternalFailure) {
    const char* shown = text != nullptr ? text : row.format != nullptr ? row.format : words;
    raise_internal_failure(st, shown);
    return nullptr;
  }
  const bool needs_subject =
      row.shows == Shows::Subject || row.shows == Shows::SizeAndSubject || row.shows == Shows::Span;
  switch (needs_subject && subject == nullptr ? Shows::Message : row.shows) {
    case Shows::Message: PyErr_SetString(type, words); break;
    case Shows::Fixed: PyErr_SetString(type, row.format); break;
    case Shows::Place: {
      // Built here rather than by PyErr_Format: a reader's error is an ordinary answer to bad
      // input, and the format's parsing would be a third of its cost.
      try {
        const std::string shown = row.format + std::string(words) + " at line " +
                                  std::to_string(error.line) + " column " +
                                  std::to_string(error.column);
        PyErr_SetString(type, shown.c_str());
      } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
      }
      break;
    }
    case Shows::Subject: PyErr_Format(type, row.format, subject); break;
    case Shows::Size: PyErr_Format(type, row.format, width, height); break;
    case Shows::SizeAndSubject: PyErr_Format(type, row.format, width, height, subject); break;
    case Shows::Span: {
      const auto at = static_cast<Py_ssize_t>(error.offset);
      PyObject* const refused = PyUnicode_Substring(subject, at, at + 1);
      if (refused == nullptr) break;
      PyErr_Format(type, row.format, error.span, subject, refused, error.offset);
      Py_DECREF(refused);
      break;
    }
  }
  return nullptr;
}

}  // namespace

PyObject* raise_error(ModuleState* st, const Error& error, PyObject* subject) {
  return raise_row(st, error, subject, nullptr);
}

void raise_current_exception(ModuleState* st) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const InternalError& e) {
    raise_row(st, e.error(), nullptr, e.what());
  } catch (const std::exception& e) {
    raise_internal_failure(st, e.what());
  } catch (...) {
    raise_internal_failure(st, nullptr);
  }
}

void raise_internal_failure(ModuleState* st, const char* message) {
  const char* text = message != nullptr && *message != '\0' ? message : "internal failure";
  std::fprintf(stderr, "lorekin: internal failure: %s\n", text);
  std::fflush(stderr);
  if (st == nullptr) {
    PyErr_SetString(PyExc_SystemError, text);
    return;
  }
  if (st->internal_failure == nullptr) {
    // BaseException, not Exception: `except Exception` must not swallow a broken invariant.
    st->internal_failure = PyErr_NewExceptionWithDoc(
        "lorekin.InternalFailure",
        "A failure inside lorekin that the call could not report as a value.", PyExc_BaseException,
        nullptr);
    if (st->internal_failure == nullptr) return;  // that failure is raised instead
  }
  PyObject* value =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
  if (value == nullptr) return;
  PyErr_SetObject(st->internal_failure, value);
  Py_DECREF(value);
}

}  // namespace lorekin::py
