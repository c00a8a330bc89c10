/*
 * Checks the JSON reader, tree builder, component reader and writer against exact expected
 * results. Reader inputs go through json::read, and failures become text through shown_error so
 * that wording, line and column are compared in one step. Component tests go from JSON to spans,
 * writer tests go from spans to JSON, and the round-trip test joins both directions. Small helpers
 * build deeply nested or repeated input, and table-driven tests print the offending input when a
 * row fails. The tests share constants and helpers but no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.hpp"
#include "json/builder.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

using test::span;

using namespace std::string_literals;
using namespace std::string_view_literals;
using N = NamedColor;

// Printable form of an input for failure messages.
std::string shown(std::string_view s) {
  // Control bytes become \x plus two hex digits, so a failure message stays on one line; bytes
  // from 0x80 up are copied, which leaves UTF-8 text readable.
  std::string out;
  for (const char c : s) {
    // Where char is signed, byte 0xC3 would be negative without this cast: it would pass the u <
    // 0x20 test and then index hex below zero.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      // High four bits first: 0x1F gives '1' and then 'f'.
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += c;
    }
  }
  // The limit applies to the escaped form, not the input. 77 bytes plus three dots make 80, so
  // text of 81 bytes or more comes out at exactly 80; the cut may fall inside an escape or a UTF-8
  // sequence.
  return out.size() > 80 ? out.substr(0, 77) + "..." : out;
}

// An error as the module shows it (less its "invalid JSON: " prefix).
std::string shown_error(const Error& e) {
  // The byte offset and the span index of an Error are not part of this text, so tests that depend
  // on them compare those fields directly.
  return std::string(message(e.code)) + " at line " + std::to_string(e.line) + " column " +
         std::to_string(e.column);
}

// The reader's error for an input as shown, or "OK".
std::string read_message(std::string_view input) {
  // The error is taken only after ok() has returned false. "OK" cannot be confused with a failure,
  // since shown_error puts " at line " into its text.
  const auto result = json::read(input);
  if (!result.ok()) return shown_error(result.error());
  return "OK";
}

// Joins n copies of piece with nothing between them; n = 0 gives an empty string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// One row of the error table. Both members are views of string literals, which live for the whole
// program, so no row owns memory.
struct ErrorCase {
  // An input with a NUL byte inside needs the sv suffix: building a view from a plain literal
  // stops at the first NUL and would cut the input short.
  std::string_view input;
  std::string_view message;
};

// Every description, each reached from every state that can raise it. Positions: a byte that
// exists reports its index + 1; the end of input reports the input's length.
TEST(Reader, ErrorMessages) {
  const ErrorCase cases[] = {
      // Values.
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r ", "EOF while parsing a value at line 1 column 4"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"\xC3\xA9", "expected value at line 1 column 1"},
      {"  \"a\" x", "trailing characters at line 1 column 7"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[]]", "trailing characters at line 1 column 3"},
      {"\"a\"\"b\"", "trailing characters at line 1 column 4"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1.5.5", "trailing characters at line 1 column 4"},
      {"-0-", "trailing characters at line 1 column 3"},
      {"{}\n\n}", "trailing characters at line 3 column 1"},
      {"{}\v", "trailing characters at line 1 column 3"},  // \v and \f are not whitespace
      // Literals: the first letter picks the word, the rest must follow.
      {"t", "EOF while parsing a value at line 1 column 1"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru ", "expected ident at line 1 column 4"},
      {"fake", "expected ident at line 1 column 3"},
      {"nUll", "expected ident at line 1 column 2"},
      {"[nil]", "expected ident at line 1 column 3"},
      {"nullx", "trailing characters at line 1 column 5"},
      {"True", "expected value at line 1 column 1"},
      // Numbers.
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"[-", "EOF while parsing a value at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"- 1", "invalid number at line 1 column 2"},
      {"-.5", "invalid number at line 1 column 2"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"00", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"[01]", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1E-", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e+-1", "invalid number at line 1 column 4"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"1.5e309 ", "number out of range at line 1 column 7"},
      {"{\"a\":1e999}", "number out of range at line 1 column 10"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"0.2e310", "number out of range at line 1 column 7"},
      {"0.1e309", "OK"},
      // Strings.
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"a\\n", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\x1F\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\0\""sv,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\\n\t\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      // A raw line feed is the error byte itself, so it reports the line it starts.
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xC3\xA9\t\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"\"\x7F\xFF\"\t", "OK"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\U0041\"", "invalid escape at line 1 column 3"},
      {"\"\\'\"", "invalid escape at line 1 column 3"},
      // \u takes four bytes before judging them.
      {"\"\\u", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12\"x", "invalid escape at line 1 column 7"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\ug234\"", "invalid escape at line 1 column 7"},
      {"\"\\u 123\"", "invalid escape at line 1 column 7"},
      {"\"\\u-123\"", "invalid escape at line 1 column 7"},
      // Surrogates.
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\udfff\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uDBFF\\\"\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u", "EOF while parsing a string at line 1 column 9"},
      {"\"\\uD800\\uDC0", "EOF while parsing a string at line 1 column 12"},
      {"\"\\uD800\\uZZZZ\"", "invalid escape at line 1 column 13"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDBFF\\uE000\"", "lone leading surrogate in hex escape at line 1 column 13"},
      // Arrays.
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[ ", "EOF while parsing a list at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 ", "EOF while parsing a list at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1, ", "EOF while parsing a value at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"[1,\n]", "trailing comma at line 2 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[,]", "expected value at line 1 column 2"},
      {"[1,,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[\"\"x]", "expected `,` or `]` at line 1 column 4"},
      {"[1:2]", "expected `,` or `]` at line 1 column 3"},
      // Objects.
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{ ", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" ", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 ", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1, ", "EOF while parsing a value at line 1 column 8"},
      {"{\"a", "EOF while parsing a string at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"}", "expected `:` at line 1 column 5"},
      {"{\"a\",1}", "expected `:` at line 1 column 5"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{]", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1, }", "trailing comma at line 1 column 9"},
      {"{\"a\\q\":1}", "invalid escape at line 1 column 5"},
      // After a container closes, the one around it decides what may follow.
      {"{\"a\":[1],2}", "key must be a string at line 1 column 10"},
      {"{\"a\":{\"b\":1}]", "expected `,` or `}` at line 1 column 13"},
      {"[{\"a\":1}:2]", "expected `,` or `]` at line 1 column 9"},
      {"[[1]}", "expected `,` or `]` at line 1 column 5"},
      {"{\"a\":[{}],\"b\":[[]]}", "OK"},
      // Lines and columns: only LF starts a line; columns count bytes.
      {"[\n1,\n2\n", "EOF while parsing a list at line 4 column 0"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"[\r\r x", "expected value at line 1 column 5"},
      {"[\"\xC3\xA9\", x]", "expected value at line 1 column 8"},
      {"{\"text\":\n\"a\"\n\n,}", "trailing comma at line 4 column 2"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The input goes through
  // shown because many rows hold control bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(read_message(c.input), c.message) << "input: " << shown(c.input);
  }
}

// Checks the fields of the error itself, including the offset that the message text leaves out.
TEST(Reader, ErrorPositionParts) {
  const auto result = json::read("[1,\n  2,\n  ]");
  ASSERT_TRUE(!result.ok());
  const auto& e = result.error();
  EXPECT_EQ(e.code, ErrorCode::TrailingComma);
  EXPECT_EQ(e.offset, 12u);
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.column, 3u);
}

TEST(Reader, LongNumbers) {
  // A 1 followed by 400 zeros is 1e400, beyond the range of a double without any exponent. The
  // error lands on the last of its 401 digits.
  const std::string big = "1" + std::string(400, '0');
  EXPECT_EQ(read_message(big), "number out of range at line 1 column 401");
  // The fraction belongs to the number, so the column moves to its last digit: 1 for the bracket,
  // 401 for the digits and 2 for ".5" make 404.
  EXPECT_EQ(read_message("[" + big + ".5]"), "number out of range at line 1 column 404");
  // A long mantissa of a finite value, and values that underflow to zero, are fine.
  EXPECT_EQ(read_message("0." + std::string(400, '0') + "1"), "OK");
  // 1e400 scaled by e-390 is 1e10. Digits and exponent have to be combined before the range is
  // judged; rejecting on the 401 digits alone would break this case.
  EXPECT_EQ(read_message(big + "e-390"), "OK");
  EXPECT_EQ(read_message("0." + std::string(400, '0') + "1e700"), "OK");  // 1e299
  // The 1 stands at decimal place 401, so the value is 1e-401 times 1e710, or 1e309, just over the
  // limit. The column is 2 + 400 + 1 + 4 = 407.
  EXPECT_EQ(read_message("0." + std::string(400, '0') + "1e710"),
            "number out of range at line 1 column 407");
  // An exponent beyond 32 bits fails at the digit that overflows, whatever follows it.
  EXPECT_EQ(read_message("1e" + std::string(30, '9')), "number out of range at line 1 column 12");
  // Leading zeros of the exponent do not count towards overflow. The digits up to column 16 give
  // 669999999, which fits in 32 bits; the 9 at column 17 would make it 6699999999, so the error
  // stops there and ignores the digits after it.
  EXPECT_EQ(read_message("[0.4e00669999999" + std::string(120, '9') + "006]"),
            "number out of range at line 1 column 17");
  // 2147483647 is the largest signed 32-bit value, so this exponent is read in full and the number
  // then fails as too large. The next case overflows on its tenth exponent digit, which is the
  // same column 13.
  EXPECT_EQ(read_message("1e+2147483647"), "number out of range at line 1 column 13");
  EXPECT_EQ(read_message("1e+2147483648"), "number out of range at line 1 column 13");
  // Ten digits fit and the eleventh, at column 13, overflows. The error is raised there, so the x
  // at column 14 is never judged as a trailing character.
  EXPECT_EQ(read_message("1e21474836470x"), "number out of range at line 1 column 13");
  // The overflow is also reported ahead of the missing closing bracket, which would otherwise give
  // an end-of-input error for the list.
  EXPECT_EQ(read_message("[1e2147483648"), "number out of range at line 1 column 13");
  // A zero mantissa stays zero under any exponent, so an exponent too large for 32 bits is
  // accepted here. The next case is accepted for another reason: a huge negative exponent takes
  // the value down to zero.
  EXPECT_EQ(read_message("0.000e" + std::string(30, '9')), "OK");
  EXPECT_EQ(read_message("1e-" + std::string(30, '9')), "OK");
  EXPECT_EQ(read_message("0e" + std::string(30, '9')), "OK");
}

// Openers of `levels` nested containers, alternating arrays and objects when mixed; the last
// byte is the innermost bracket.
std::string openers(std::size_t levels, bool mixed) {
  // The key is written just before the next opener and not right after the brace. That keeps the
  // bracket as the last byte, so the string's size is also the column of its innermost bracket.
  // With mixed set, three levels give [{"k":[ because odd k are objects.
  std::string out;
  for (std::size_t k = 0; k < levels; ++k) {
    const bool object = mixed && k % 2 == 1;
    if (!out.empty() && out.back() == '{') out += "\"k\":";
    out += object ? '{' : '[';
  }
  return out;
}

// Walks the levels from the innermost out, using the same odd-k rule as openers, so both must be
// called with the same arguments to match. closers(3, true) gives ]}]. Testing k before the
// decrement lets the unsigned counter reach 0 without wrapping inside the loop.
std::string closers(std::size_t levels, bool mixed) {
  std::string out;
  for (std::size_t k = levels; k-- > 0;) out += mixed && k % 2 == 1 ? '}' : ']';
  return out;
}

// Gives the innermost container one item: a keyed value after a brace, a bare value after a square
// bracket. open must not be empty, because back() is undefined on an empty string.
std::string value_after(const std::string& open) {
  return open.back() == '{' ? "\"k\":0" : "0";
}

// The 128th level fails at its own bracket, before it is consumed and before the end of input
// is noticed.
TEST(Reader, NestingLimit) {
  for (const bool mixed : {false, true}) {
    // 127 levels is the deepest input the reader accepts. In the mixed form the innermost of these
    // is an array, as k = 126 is even, and level 128 is an object, so the limit is met by both
    // kinds of container.
    const std::string ok = openers(127, mixed);
    EXPECT_EQ(read_message(ok + value_after(ok) + closers(127, mixed)), "OK") << mixed;
    const std::string deep = openers(128, mixed);
    const std::string expected =
        "recursion limit exceeded at line 1 column " + std::to_string(deep.size());
    // The input stops right at the 128th bracket, yet the depth error wins over the end-of-input
    // error. The next check completes the same input and expects the same message, so what follows
    // the bracket has no influence.
    EXPECT_EQ(read_message(deep), expected) << mixed;
    EXPECT_EQ(read_message(deep + value_after(deep) + closers(128, mixed)), expected) << mixed;
  }
  EXPECT_EQ(read_message(repeat("{\"a\":", 127) + "1" + repeat("}", 127)), "OK");
  // Each level is 5 bytes long: 127 full levels take 635 bytes, and the 128th brace is byte 636.
  EXPECT_EQ(read_message(repeat("{\"a\":", 128)), "recursion limit exceeded at line 1 column 636");
  // Depth counts open containers, not containers ever opened.
  EXPECT_EQ(read_message(repeat("[", 126) + repeat("[],", 300) + "[]" + repeat("]", 126)), "OK");
  // The innermost container is empty and would close at once, but it still counts as level 128
  // while it is open.
  EXPECT_EQ(read_message(repeat("[", 127) + "[]" + repeat("]", 127)),
            "recursion limit exceeded at line 1 column 128");
}

// A built tree is the tree the reader makes of the same value: the same compact text, the same
// walks, numbers keeping their text; nesting stops where the reader's does.
TEST(JsonBuilder, MatchesTheReader) {
  // The tree is built in document order: a member's key goes in as a plain string just before its
  // value, and containers are closed from the inside out. Each open call returns an index that has
  // to be kept for the matching close.
  json::Builder b;
  const std::size_t root = *b.open_object();
  b.string("a");
  const std::size_t arr = *b.open_array();
  // A number is given as a value and as its text. The text is what compact() writes, so -2.5e10
  // comes out as -25000000000.0, exactly as the reader keeps it.
  b.number(1.0, "1");
  b.number(-2.5e10, "-25000000000.0");
  b.string("x\"\n\xC3\xA9");
  const std::size_t inner = *b.open_object();
  b.close(inner, 0);
  // close() takes the number of direct children: two numbers, a string and an object make 4. For
  // an object it is the number of members, so the root gets 3, with the repeated key counted and
  // keys not counted apart from their values.
  b.close(arr, 4);
  b.string("b");
  b.null_value();
  b.string("a");  // a duplicate: find() gives the later one, as for read text
  b.boolean(false);
  b.close(root, 3);
  const json::Value built = b.document().root();
  const std::string text = R"({"a":[1,-25000000000.0,"x\"\n\u00e9",{}],"b":null,"a":false})";
  const auto read = json::read(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(json::compact(built), json::compact(read.value().root()));
  EXPECT_EQ(b.document().node_count(), read.value().node_count());
  // The first "a" is an array and the second a boolean, so the kind tells which of the two find()
  // returned.
  EXPECT_TRUE(built.find("a")->is_bool());
  // Walking the members still reaches the first "a", which find() passes over. Its first element
  // carries both the text and the value given to number().
  const json::Value first = *(*built.members().begin()).second.elements().begin();
  EXPECT_EQ(first.number_text(), "1");
  EXPECT_EQ(first.number(), 1.0);

  b.clear();
  // Holds the index of each array opened, outermost first. The loop below ends when open_array()
  // returns nothing, which is how the builder reports that the depth limit is reached.
  std::vector<std::size_t> open;
  while (const auto at = b.open_array()) open.push_back(*at);
  EXPECT_EQ(open.size(), json::MAX_DEPTH);
  // Closes in reverse order. The last array opened has no children and gets 0; each array around
  // it holds exactly one and gets 1.
  for (std::size_t i = open.size(); i-- > 0;) b.close(open[i], i + 1 < open.size() ? 1 : 0);
  EXPECT_EQ(json::compact(b.document().root()),
            std::string(json::MAX_DEPTH, '[') + std::string(json::MAX_DEPTH, ']'));
}

// Compact text of an input that already is compact is its own bytes (copied whole); any
// whitespace or escape in the value sends it through the writer, which must agree.
TEST(Reader, CompactOfReadValues) {
  // Each input is an array, and one object inside it is the value under test, so the object's text
  // has to be told apart from the bytes around it.
  struct Case {
    std::string_view input;
    std::size_t element;  // the value of the input's array to write
    std::string_view compact;
    bool whole;  // whether the value's own bytes are its compact text
  };
  // Brackets inside strings, such as "}]" and "{[", must not be taken for the end of a container.
  // In the third row the space comes after the value's own closing brace, so the value still
  // counts as whole. The last two rows yield no source even though their bytes equal their compact
  // text: one contains an escape, the other is an empty object.
  const Case cases[] = {
      {R"([{"a":{"b":"}]"},"c":[1,{"d":"{["}],"e":-0.50e1}])", 0,
       R"({"a":{"b":"}]"},"c":[1,{"d":"{["}],"e":-0.50e1})", true},
      {R"([{"a":null,"b":[true,false,[],{}],"c":{"d":[[0]]}},1])", 0,
       R"({"a":null,"b":[true,false,[],{}],"c":{"d":[[0]]}})", true},
      {R"([{"a":1} ,{"b":2}])", 0, R"({"a":1})", true},
      {R"([0,{"b":{"c":[]},"d":"x"}])", 1, R"({"b":{"c":[]},"d":"x"})", true},
      {R"([{ "a":1}])", 0, R"({"a":1})", false},
      {R"([{"a" :1}])", 0, R"({"a":1})", false},
      {R"([{"a":[1 ]}])", 0, R"({"a":[1]})", false},
      {"[{\"a\":1,\n\"b\":[2 ]}]", 0, R"({"a":1,"b":[2]})", false},
      {R"([{"a":"x\/y"}])", 0, R"({"a":"x/y"})", false},
      {R"([{"\u0061":{"b":"\u00e9"}}])", 0, "{\"a\":{\"b\":\"\u00e9\"}}", false},
      {R"([{"a":{"b":"\"}"}}])", 0, R"({"a":{"b":"\"}"}})", false},
      {R"([{}])", 0, "{}", false},
  };
  for (const Case& c : cases) {
    const auto read = json::read(c.input);
    ASSERT_TRUE(read.ok()) << c.input;
    auto it = read.value().root().elements().begin();
    // Elements are reached by stepping, and one step must pass a whole subtree, since a child's
    // descendants are not elements of the outer array.
    for (std::size_t i = 0; i < c.element; ++i) ++it;
    EXPECT_EQ(json::compact(*it), c.compact) << c.input;
    // A compact container keeps its length beside its count, which must read the same.
    std::size_t members = 0;
    // Counts by walking the members, independently of size(), so a wrong stored count shows up in
    // the comparison below.
    for (const auto& member : (*it).members()) {
      (void)member;
      ++members;
    }
    EXPECT_EQ((*it).size(), members) << c.input;
    const auto source = (*it).compact_source();
    // This must be fatal when false only in the sense of ending the test: the pointer check below
    // relies on the presence of a source agreeing with the table.
    ASSERT_EQ(source.has_value(), c.whole) << c.input;
    if (source) {
      EXPECT_EQ(*source, c.compact) << c.input;
      // Comparing addresses, not just text, proves that the source is a view into the input and
      // not a copy. For the row that starts with [0, the value is found at index 3.
      EXPECT_EQ(source->data(), c.input.data() + c.input.find(c.compact)) << c.input;
    }
  }
}

TEST(Reader, Values) {
  // The document has whitespace at both ends, one member of each kind, each short escape and a
  // repeated key. The input is a named string because strings without escapes are views into it
  // and must not outlive it.
  const std::string input =
      " {\"n\":null,\"t\":true,\"f\":false,\"num\":-12.5e1,\"s\":\"plain\","
      "\"e\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\tz\\u00e9\\u20AC\\uD83D\\uDE00\\u0000\","
      "\"arr\":[1,[2,[3]],{\"x\":4}],\"dup\":1,\"dup\":2} \r\n";
  const auto result = json::read(input);
  ASSERT_TRUE(result.ok()) << read_message(input);
  const json::Value root = result.value().root();
  ASSERT_TRUE(root.is_object());
  // Both "dup" members count: the tree keeps duplicates, and only find() chooses between them.
  EXPECT_EQ(root.size(), 9u);
  EXPECT_TRUE(root.find("n")->is_null());
  EXPECT_TRUE(root.find("t")->boolean());
  EXPECT_FALSE(root.find("f")->boolean());
  EXPECT_TRUE(root.find("f")->is_bool());
  EXPECT_EQ(root.find("num")->number(), -125.0);
  EXPECT_EQ(root.find("s")->string(), "plain");
  EXPECT_EQ(root.find("e")->string(),
            "a\"\\/\b\f\n\r\tz\u00e9\u20AC\U0001F600"s + std::string(1, '\0'));
  EXPECT_EQ(root.find("dup")->number(), 2.0);  // the later key wins
  EXPECT_FALSE(root.find("missing").has_value());
  EXPECT_FALSE(root.find("N").has_value());  // keys are case-sensitive

  // Children skip whole subtrees.
  const json::Value arr = *root.find("arr");
  ASSERT_TRUE(arr.is_array());
  // The array's direct children are 1, [2,[3]] and {"x":4}. If a step entered a subtree instead of
  // passing it, the numbers 2, 3 and 4 would add entries to this list.
  std::vector<json::Kind> kinds;
  for (const json::Value v : arr.elements()) kinds.push_back(v.kind());
  EXPECT_EQ(kinds, (std::vector{json::Kind::Number, json::Kind::Array, json::Kind::Object}));
  std::vector<std::string_view> keys;
  // Members come in source order, with duplicates in place.
  for (const auto& [k, v] : root.members()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string_view>{"n", "t", "f", "num", "s", "e", "arr", "dup", "dup"}));
}

TEST(Reader, StringsWithoutEscapesAreViews) {
  const std::string input = "[\"caf\xC3\xA9\",\"a\\nb\"]";
  const auto result = json::read(input);
  const json::Value root = result.value().root();
  const json::Value plain = *root.elements().begin();
  EXPECT_EQ(plain.string(), "caf\xC3\xA9");
  // The text starts at index 2, after the bracket and the opening quote. Equal addresses show that
  // nothing was copied, so the input has to stay alive as long as the string is used.
  EXPECT_EQ(plain.string().data(), input.data() + 2);
  // The escape takes two bytes in the input but one in the result, so this string cannot be a
  // plain view of the input.
  EXPECT_EQ((*++root.elements().begin()).string(), "a\nb");
}

TEST(Reader, Numbers) {
  // Expected values are compared exactly, without a tolerance. The rows include a subnormal, the
  // largest finite double, and values too small to represent, which become zero and keep their
  // sign.
  const std::pair<std::string_view, double> cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"12", 12.0},
      {"1.5", 1.5},
      {"-2.25e2", -225.0},
      {"1E+2", 100.0},
      {"5e-1", 0.5},
      {"4e-320", 4e-320},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& [text, value] : cases) {
    const auto result = json::read(text);
    ASSERT_TRUE(result.ok()) << text;
    const double got = result.value().root().number();
    EXPECT_EQ(got, value) << text;
    // -0.0 == 0.0 is true, so the comparison above cannot see a lost minus sign; the sign bit is
    // checked on its own.
    EXPECT_EQ(std::signbit(got), std::signbit(value)) << text;
  }
}

// Strings are scanned several bytes at a time; every special byte must stop the scan where it
// stands, and bytes that only resemble one (high bit set, or next to a special byte) must not.
TEST(Reader, StringScanStopsAtEveryOffset) {
  // 0xA2, 0xDC, 0x80 and 0x9F are the quote, the backslash, NUL and 0x1F with the high bit set.
  // The space, ! and # lie just beside 0x1F and the quote, and [ and ] lie on either side of the
  // backslash. A scan that ignores the high bit or is off by one would stop on these.
  const std::string lookalikes = "\xA2\xDC\x80\x9F\xA0\xFF !#[]\x7F";
  // k is the length of the ordinary text before the byte that must stop the scan, so that byte
  // lands on 40 successive positions. Every third byte is a lookalike, and the choice rotates with
  // k: for k = 5 the text starts with lookalike 5, followed by lookalike 6 at position 3.
  for (std::size_t k = 0; k < 40; ++k) {
    std::string plain;
    for (std::size_t j = 0; j < k; ++j)
      plain += j % 3 == 0 ? lookalikes[(j / 3 + k) % lookalikes.size()] : 'a';
    const std::string closed = "\"" + plain + "\"";
    const auto result = json::read(closed);
    ASSERT_TRUE(result.ok()) << k;
    EXPECT_EQ(result.value().root().string(), plain);
    for (const char special : {'\0', '\x01', '\t', '\n', '\x1F'}) {
      const std::string input = "\"" + plain + special + std::string(20, 'b') + "\"";
      const Error e = json::read(input).error();
      EXPECT_EQ(e.code, ErrorCode::ControlCharacter) << k;
      // The opening quote is at index 0 and the special byte at index k + 1, reported as index +
      // 1. The offset counts bytes from the start of the input, so a line feed gives the same
      // number as the others.
      EXPECT_EQ(e.offset, k + 2) << k;
    }
    const std::string escaped = "\"" + plain + "\\n" + std::string(20, 'b') + "\"";
    // After the escape the scan has to resume at once: the text before it, the decoded line feed
    // and the 20 bytes after it must join without loss.
    EXPECT_EQ(json::read(escaped).value().root().string(), plain + "\n" + std::string(20, 'b'));
  }
}

// Ill-formed UTF-8 is not the reader's concern: it passes through as it stands.
TEST(Reader, RawBytesPassThrough) {
  // The bytes are ill-formed in three ways: 0xFF never occurs in UTF-8, 0xC3 lacks its
  // continuation byte, and ED A0 80 encodes a surrogate.
  const std::string input = "\"\xFF\xC3(\xED\xA0\x80\"";
  const auto result = json::read(input);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().root().string(), "\xFF\xC3(\xED\xA0\x80");
}

// --- component reader ---

constexpr Style BOLD{Flag::Bold};

// Returns the spans by value, since the result that holds them is local. ASSERT macros need a void
// function, so an error is recorded with ADD_FAILURE and an empty list is returned. A row that
// expects no spans therefore still fails if its JSON is rejected.
std::vector<Span> component(std::string_view json) {
  const ComponentResult result = try_parse_json_component(json);
  if (!result.ok()) {
    ADD_FAILURE() << "unexpected error for " << shown(json) << ": " << shown_error(result.error());
    return {};
  }
  return result.value().spans;
}

struct ComponentCase {
  std::string_view json;
  // In output order: a component's own text comes first, then its translation key, then its
  // children, whatever the order of the members in the JSON.
  std::vector<Span> spans;
};

TEST(Component, Spans) {
  const ComponentCase cases[] = {
      {"\"Hello\"", {span("Hello")}},
      {"\"\u00A76Gold\"", {span("Gold", N::Gold)}},
      {"42", {}},
      {"true", {}},
      {"null", {}},
      {"{}", {}},
      {"[]", {}},
      {"{\"text\":\"\"}", {}},
      {"{\"text\":5}", {}},
      {"{\"extra\":\"x\"}", {}},
      {"[1,null,{\"x\":\"y\"}]", {}},
      {"{\"translate\":\"\"}", {span("")}},
      {"{\"translate\":\"k\"}", {span("k")}},
      {"{\"translate\":\"\u00A7ck\"}", {span("\u00A7ck")}},  // translation keys are not parsed
      {"{\"text\":\"a\",\"color\":\"#ff8000\"}", {span("a", Rgb{255, 128, 0})}},
      {"{\"text\":\"a\",\"color\":\"#12345\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"#zzzzzz\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"ff8000\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"pink\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":16711680}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"#red\"}", {span("a")}},
      {"{\"text\":\"a\",\"color\":\"DARK_GREY\"}", {span("a", N::DarkGray)}},
      {"{\"color\":\"red\",\"extra\":[{\"text\":\"a\",\"color\":\"#red\"}]}", {span("a", N::Red)}},
      {"{\"text\":\"a\",\"bold\":\"true\"}", {span("a")}},
      {"{\"text\":\"a\",\"bold\":1}", {span("a")}},
      {"{\"bold\":true,\"extra\":[{\"text\":\"x\",\"bold\":false},\"y\"]}",
       {span("x"), span("y", std::nullopt, BOLD)}},
      {"{\"bold\":true,\"extra\":[{\"text\":\"x\",\"bold\":null}]}",
       {span("x", std::nullopt, BOLD)}},
      {"[{\"text\":\"a\",\"color\":\"red\"},\"b\"]", {span("a", N::Red), span("b")}},
      {"{\"extra\":[\"b\"],\"translate\":\"k\",\"text\":\"a\"}", {span("a"), span("k"), span("b")}},
      {"{\"text\":\"\u00A7lHi\"}", {span("\u00A7lHi")}},
      {"{\"text\":\"\u00A7cHi\",\"bold\":true}", {span("Hi", N::Red, BOLD)}},
      {"{\"color\":\"gold\",\"text\":\"A\u00A79B\"}", {span("A", N::Gold), span("B", N::Blue)}},
      {"{\"text\":\"a\",\"text\":\"b\"}", {span("b")}},
      {"{\"\\u0074ext\":\"a\"}", {span("a")}},  // keys are compared decoded
      {"{\"text\":\"a\",\"text\":7}", {}},      // the later member replaces, whatever its kind
      {"{\"bold\":true,\"bold\":\"x\",\"text\":\"a\"}", {span("a")}},
      {"{\"text\":\"a\"} \t\n\r ", {span("a")}},
      {"{\"Text\":\"a\"}", {}},
      {"{\"text\":\"a\\u00A7cb\"}", {span("a"), span("b", N::Red)}},  // escaped codes count too
      {"{\"text\":\"\u00A7c\"}", {span("\u00A7c")}},  // a colour code colouring nothing
      {"{\"text\":\"\u00A7c\u00A7rX\"}", {span("\u00A7c\u00A7rX")}},
      {"{\"text\":\"\u00A7cA\u00A7rB\",\"color\":\"gold\",\"italic\":true}",
       {span("A", N::Red, Style{Flag::Italic}), span("B", N::Gold, Style{Flag::Italic})}},
      {"{\"text\":\"\u00A7c\u00A7\"}", {span("\u00A7", N::Red)}},  // a final lone sign is text
      {"{\"text\":\"x\",\"underlined\":true,\"strikethrough\":true,\"obfuscated\":true,"
       "\"italic\":true,\"bold\":true}",
       {span("x", std::nullopt,
             Style{Flag::Bold, Flag::Italic, Flag::Underlined, Flag::Strikethrough,
                   Flag::Obfuscated})}},
      {"{\"text\":\"p\",\"color\":\"aqua\",\"extra\":[{\"text\":\"c\",\"extra\":[{\"text\":\"g\","
       "\"color\":\"#010203\",\"obfuscated\":true}]}]}",
       {span("p", N::Aqua), span("c", N::Aqua), span("g", Rgb{1, 2, 3}, Style{Flag::Obfuscated})}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(component(c.json), c.spans) << "input: " << shown(c.json);
  }
}

// The expected errors list code, offset, line and column. In the third row the line feed is byte 9
// of 12, so the column is 12 - 9 = 3. In the second, the section sign takes two bytes and the
// error points at the first.
TEST(Component, ErrorsComeFromTheReader) {
  // The reader's error comes through whole, position included.
  const std::pair<std::string_view, Error> cases[] = {
      {"", {ErrorCode::EofWhileParsingValue, 0, 1, 0}},
      {"\u00A7cHello", {ErrorCode::ExpectedValue, 1, 1, 1}},  // no legacy fallback
      {"{\"text\":\n\"a\"", {ErrorCode::EofWhileParsingObject, 12, 2, 3}},
      {"[\"a\",]", {ErrorCode::TrailingComma, 6, 1, 6}},
  };
  for (const auto& [input, error] : cases) {
    const ComponentResult result = try_parse_json_component(input);
    ASSERT_TRUE(!result.ok()) << shown(input);
    EXPECT_EQ(result.error(), error) << shown(input);
  }
}

TEST(Component, DeepNesting) {
  // Nested arrays add no style, so the one string comes out plain even at the deepest level
  // allowed.
  const std::string ok = repeat("[", 127) + "\"x\"" + repeat("]", 127);
  EXPECT_EQ(component(ok), std::vector{span("x")});
  std::string extra_chain;
  // Each round opens an object and an array, so 63 rounds give 126 levels, under the limit of 127.
  // Bold has to pass down through each of them to reach the text.
  for (int i = 0; i < 63; ++i) extra_chain += "{\"bold\":true,\"extra\":[";
  extra_chain += "\"deep\"";
  for (int i = 0; i < 63; ++i) extra_chain += "]}";
  EXPECT_EQ(component(extra_chain), std::vector{span("deep", std::nullopt, BOLD)});
  // One more array than the accepted case above. The component reader must report the limit at the
  // same bracket as json::read.
  const ComponentResult too_deep =
      try_parse_json_component(repeat("[", 128) + "\"x\"" + repeat("]", 128));
  ASSERT_TRUE(!too_deep.ok());
  EXPECT_EQ(shown_error(too_deep.error()), "recursion limit exceeded at line 1 column 128");
}

// push_text_with_inheritance, checked against its definition in terms of the legacy parser on
// random texts dense in codes.
TEST(Component, TextInheritanceMatchesDefinition) {
  // Section signs and code letters are separate pieces, so random joins make valid codes, unknown
  // codes and lone signs. C2 and A7 are the two halves of the sign in UTF-8 and form a real one
  // when they meet.
  const std::string_view pieces[] = {"\u00A7",  "c",       "C",       "l",
                                     "r",       "R",       "z",       "a",
                                     "9",       " ",       "\u00E9",  "\u00A7\u00A7",
                                     "\u00A7r", "\u00A7l", "\u00A7c", "\u00A7k",
                                     "\xC2",    "\xA7",    "\xFF"};  // ill-formed bytes too
  // With a fixed seed the generator gives the same sequence on each platform, so a failing text
  // can be reproduced.
  std::mt19937 rng(12345);
  const std::optional<TextColor> contexts[] = {std::nullopt, TextColor(N::Gold),
                                               TextColor(Rgb{1, 2, 3})};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Between 0 and 6 pieces, so the empty text is covered as well.
    const auto len = rng() % 7;
    for (unsigned k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
    const std::optional<TextColor> color = contexts[rng() % 3];
    Style style;
    style.set(Flag::Bold, (rng() & 1) != 0);
    style.set(Flag::Underlined, (rng() & 1) != 0);

    // Builds the answer from Lorekin::parse alone, without calling the function under test. If
    // some run has both a colour and text, the parsed runs are used; otherwise the whole text is
    // one span with its codes left in.
    std::vector<Span> expected;
    const Lorekin runs = Lorekin::parse(text);
    bool colored = false;
    // A colour on an empty run does not count, which is why a text that is just a colour code
    // stays literal.
    for (const Span& r : runs.spans) colored = colored || (r.style.color && !r.text.empty());
    if (colored) {
      for (Span r : runs.spans) {
        if (!r.style.color) r.style.color = color;
        // Flags are joined, not replaced: the context's bold also applies to a run after a reset
        // code.
        r.style.flags |= style;
        expected.push_back(r);
      }
    } else if (!text.empty()) {
      // Empty text yields no span, so this branch is skipped for it.
      expected.push_back(Span{text, {color, style}});
    }
    std::vector<Span> got;
    push_text_with_inheritance(text, {color, style}, got);
    ASSERT_EQ(got, expected) << "text: " << text;
  }
}

// --- writer ---

TEST(Writer, Shapes) {
  const std::pair<Lorekin, std::string_view> cases[] = {
      {Lorekin{}, R"({"text":""})"},
      {Lorekin{{span("")}}, R"({"text":""})"},
      {Lorekin{{span("Hi")}}, R"({"text":"Hi"})"},
      {Lorekin{{span("Hi", N::Red, BOLD)}}, R"({"text":"Hi","color":"red","bold":true})"},
      {Lorekin{{span("x", Rgb{255, 128, 0}, Style{Flag::Italic, Flag::Obfuscated})}},
       R"({"text":"x","color":"#ff8000","italic":true,"obfuscated":true})"},
      {Lorekin{{span("x", Rgb{1, 2, 3})}}, R"({"text":"x","color":"#010203"})"},
      {Lorekin{{span("x", Rgb{255, 85, 85})}}, R"({"text":"x","color":"#ff5555"})"},
      {Lorekin{{span("x", N::DarkRed,
                     Style{Flag::Bold, Flag::Italic, Flag::Underlined, Flag::Strikethrough,
                           Flag::Obfuscated})}},
       R"({"text":"x","color":"dark_red","bold":true,"italic":true,"underlined":true,)"
       R"("strikethrough":true,"obfuscated":true})"},
      {Lorekin{{span("A", N::Gold), span("B")}},
       R"([{"text":""},{"text":"A","color":"gold"},{"text":"B"}])"},
      {Lorekin{{span(""), span("")}}, R"([{"text":""},{"text":""},{"text":""}])"},
      {Lorekin{{span("", std::nullopt, BOLD)}}, R"({"text":"","bold":true})"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(to_json(text), json);
  EXPECT_EQ(span_to_json(span("A", N::Gold)), R"({"text":"A","color":"gold"})");
}

// The game applies section-sign codes in literal text and JSON cannot escape the sign: a span
// holding one is refused, named by its index and the sign's byte index in its text.
TEST(Writer, ComponentRefusesSectionSigns) {
  // Unlike to_json, write_component drops the empty second span. One span is left, so the result
  // is a plain object and not an array.
  const Result<std::string> plain = write_component(Lorekin{{span("a & b"), span("", N::Red)}});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value(), R"({"text":"a & b"})");
  // The span index counts empty spans too, so the third span is 2. The offset counts bytes: the
  // letter before the sign takes two, which puts the sign at 2.
  const std::pair<Lorekin, std::pair<std::size_t, std::size_t>> refused[] = {
      {Lorekin{{span("\u00A7cX")}}, {0, 0}},
      {Lorekin{{span("a"), span(""), span("\u00E9\u00A7")}}, {2, 2}},  // a final lone sign too
  };
  for (const auto& [text, where] : refused) {
    const Result<std::string> written = write_component(text);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, ErrorCode::SectionSignInComponent);
    EXPECT_EQ(written.error().span, where.first);
    EXPECT_EQ(written.error().offset, where.second);
  }
}

TEST(Writer, Escapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"say \"hi\"", R"(say \"hi\")"},
      {"C:\\x", R"(C:\\x)"},
      {"\\n", R"(\\n)"},
      {"\n", R"(\n)"},
      {"\\\"", R"(\\\")"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {"\x01\x1F\x0B", R"(\u0001\u001f\u000b)"},
      {"a\0b"sv, R"(a\u0000b)"},
      {"\x7F \u00A7c\u00E9\U0001F600/", "\x7F \u00A7c\u00E9\U0001F600/"},  // as they stand
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(span_to_json(span(std::string(text))),
              std::string(R"({"text":")") + std::string(escaped) + "\"}")
        << shown(text);
  }
}

// True if any parsed run carries a colour, even an empty run. Such a text may be split when it is
// read back, so the round-trip test does not expect the original span for it.
bool has_color_code(std::string_view text) {
  for (const Span& run : Lorekin::parse(text).spans) {
    if (run.style.color) return true;
  }
  return false;
}

// Every output reads back, and a span with text and no legacy colour code reads back as itself.
TEST(Writer, RoundTrip) {
  std::vector<std::string> texts = {"",
                                    "a",
                                    "\"",
                                    "\\",
                                    "\\\"",
                                    "say \"hi\" C:\\x\\n",
                                    "\u00E9\u20AC\U0001F600",
                                    "\u00A7lbold code",
                                    "\u00A7",
                                    "\u00A7cred"};
  // Puts each of the 32 control bytes between two ordinary ones. The byte is added as a char, so
  // NUL is kept and does not end the string.
  for (int c = 0; c < 0x20; ++c) texts.push_back(std::string("<") + static_cast<char>(c) + ">");
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls += static_cast<char>(c);
  texts.push_back(all_controls);

  std::vector<std::optional<TextColor>> colors = {std::nullopt, TextColor(Rgb{0, 0, 0}),
                                                  TextColor(Rgb{255, 128, 0}),
                                                  TextColor(Rgb{255, 85, 85})};
  // Adds the named colours to the three RGB values and the absent colour. from_number() must
  // return a value for each n below COUNT, as its result is dereferenced unchecked.
  for (int n = 0; n < NamedColor::COUNT; ++n) colors.emplace_back(*NamedColor::from_number(n));

  std::vector<Span> all;
  for (const auto& text : texts) {
    for (const auto& color : colors) {
      // Counts through each combination of flags, one bit per flag. A flag's numeric value is its
      // bit position, so the flags must be numbered from 0 to FLAG_COUNT - 1 for the loop to cover
      // them all.
      for (unsigned bits = 0; bits < (1u << FLAG_COUNT); ++bits) {
        Style style;
        for (const FlagInfo& f : FLAGS)
          style.set(f.flag, ((bits >> static_cast<unsigned>(f.flag)) & 1) != 0);
        const Span s{text, {color, style}};
        // Kept in creation order, empty texts included, because the array check at the end writes
        // all of them as one value.
        all.push_back(s);
        const std::string json = span_to_json(s);
        const ComponentResult back = try_parse_json_component(json);
        ASSERT_TRUE(back.ok()) << shown(json);
        if (!text.empty() && !has_color_code(text)) {
          EXPECT_EQ(back.value().spans, std::vector{s}) << shown(json);
        }
        if (text.empty()) {
          EXPECT_TRUE(back.value().spans.empty());
        }
      }
    }
  }
  // The array form: siblings read back independently; empty texts vanish.
  const std::string json = to_json(Lorekin{all});
  const ComponentResult back = try_parse_json_component(json);
  ASSERT_TRUE(back.ok());
  std::vector<Span> expected;
  // Applies inheritance to each span with only its own style, so a colour or flag that leaks from
  // one sibling to the next in the array form shows up as a difference.
  for (const Span& s : all) push_text_with_inheritance(s.text, s.style, expected);
  EXPECT_EQ(back.value().spans, expected);
}

}  // namespace
}  // namespace lorekin
