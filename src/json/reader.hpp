#pragma once
// Our strict JSON reader: one UTF-8 text in, a compact value tree or the first syntax error out.
//
// The tree is a flat vector of nodes in document (pre-)order: a container's children follow it
// directly and it records the index one past its last descendant, so walking a container's
// children skips whole subtrees in O(1). An object's members are stored as key node, value node.
// Strings without escapes are views into the input; strings with escapes are decoded into the
// document's arena. So a Document borrows its input: the input must outlive the Document.
//
// Bytes >= 0x80 are copied as they stand. The reader does not validate UTF-8: ill-formed
// sequences pass through unchanged into the decoded strings (every walker over our strings
// already decodes them defensively, see text/utf8.hpp). Escapes always produce well-formed
// UTF-8.
//
// The reader never throws (beyond std::bad_alloc), never prints and keeps no state between
// calls, so it is safe to drive from a fuzzer.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base.hpp"  // Error, Result
#include "json/json.hpp"

namespace lorekin::json {

// Line and column of a reported byte index p (0 <= p <= input.size()): the line starts just
// after the last line feed before p; column is p minus that start.
Error make_error(ErrorCode code, std::string_view input, std::size_t p) noexcept;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// One value of the tree, in 16 bytes: the kind and the flag share a word with `a`, whose values
// (offsets into a text, node indices) stay far below 2^60.
//   Bool: the flag is its value.
//   String: a, b = byte offset and length in its text; the flag says the text is the arena.
//   Number: a = byte offset in the input; b = the double's bits.
//   Array, Object: a = index one past the subtree; b = elements or members; the reader sets the
//     flag when the container's text is already compact (no whitespace, no escape inside) and
//     shorter than 2^32 bytes, and then keeps that length in the upper half of b (the count,
//     never above the length, fits in the lower).
class Node {
 public:
  constexpr Node() noexcept = default;
  constexpr Node(Kind kind, bool flag, std::uint64_t a = 0, std::uint64_t b = 0) noexcept
      : head_(a | std::uint64_t{static_cast<std::uint8_t>(kind)} << KIND_SHIFT |
              std::uint64_t{flag} << FLAG_SHIFT),
        b_(b) {}

  constexpr Kind kind() const noexcept { return static_cast<Kind>(head_ >> KIND_SHIFT & 7); }
  constexpr bool flag() const noexcept { return (head_ >> FLAG_SHIFT) != 0; }
  constexpr std::size_t a() const noexcept { return static_cast<std::size_t>(head_ & A_MASK); }
  constexpr std::uint64_t b() const noexcept { return b_; }
  // Completes a container once its subtree is read.
  constexpr void close(std::uint64_t a, std::uint64_t b, bool flag = false) noexcept {
    head_ = (head_ & ~(A_MASK | std::uint64_t{1} << FLAG_SHIFT)) | a |
            std::uint64_t{flag} << FLAG_SHIFT;
    b_ = b;
  }

 private:
  static constexpr unsigned KIND_SHIFT = 60;
  static constexpr unsigned FLAG_SHIFT = 63;
  static constexpr std::uint64_t A_MASK = (std::uint64_t{1} << KIND_SHIFT) - 1;

  std::uint64_t head_ = 0;  // bits 0-59: a; bits 60-62: the kind; bit 63: the flag
  std::uint64_t b_ = 0;
};
static_assert(sizeof(Node) == 16);

class Document;

// A cheap handle on one node of a Document, valid while the Document lives where it was when the
// handle was made. Calling an accessor of another kind is a precondition violation; callers
// check kind() first.
class Value {
 public:
  Value(const Document* doc, std::size_t index) noexcept : doc_(doc), index_(index) {}

  Kind kind() const noexcept { return node().kind(); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  bool boolean() const noexcept { return node().flag(); }
  double number() const noexcept { return std::bit_cast<double>(node().b()); }
  std::string_view string() const noexcept;
  // Whether the string's bytes are the input's between its quotes. Such a string held no escape,
  // so it holds no quote, backslash or control character: a writer needs to escape none.
  bool is_verbatim_string() const noexcept { return !node().flag(); }
  // The number as written in the input ("1", "2.50", "-0e1").
  std::string_view number_text() const noexcept;
  // Elements of an array or members of an object (duplicates included, see find).
  std::size_t size() const noexcept {
    const Node& n = node();
    return static_cast<std::size_t>(n.flag() ? n.b() & COUNT_MASK : n.b());
  }

  // The value of the last member named key: a later duplicate replaces an earlier one.
  std::optional<Value> find(std::string_view key) const noexcept;
  // An object's own bytes in the input when they are already its compact JSON (no whitespace
  // between tokens, no escape in any string), else nullopt: a writer copies them whole.
  std::optional<std::string_view> compact_source() const noexcept;

  class ElementIterator;
  class MemberIterator;
  struct Elements;
  struct Members;
  Elements elements() const noexcept;  // precondition: is_array()
  Members members() const noexcept;    // precondition: is_object()

  std::size_t index() const noexcept { return index_; }
  // The tree the value belongs to: Value(&document(), i) is the value at node index i.
  const Document& document() const noexcept { return *doc_; }

 private:
  const Node& node() const noexcept;
  // A compact container's count, below its length in b (see Node).
  static constexpr std::uint64_t COUNT_MASK = 0xFFFFFFFF;
  // Index of the node after this value's subtree.
  std::size_t next_index() const noexcept;

  const Document* doc_;
  std::size_t index_;
};

// The value tree of one input. Only read() and a Builder fill one; root() of a default-made
// Document is invalid.
class Document {
 public:
  Value root() const noexcept { return Value(this, 0); }
  std::size_t node_count() const noexcept { return nodes_.size(); }
  // The memory the tree holds on to, for callers that keep one Document to read into.
  std::size_t capacity_bytes() const noexcept {
    return nodes_.capacity() * sizeof(Node) + arena_.capacity();
  }

 private:
  friend class Value;
  friend class Builder;  // json/builder.hpp: a tree from decoded values
  friend Result<Document> read(std::string_view input);
  friend std::optional<Error> read_into(std::string_view input, Document& doc);

  std::string_view input_;
  std::string arena_;  // decoded strings that held escapes
  std::vector<Node> nodes_;
};

// An array's elements in order.
class Value::ElementIterator {
 public:
  ElementIterator(const Document* doc, std::size_t index) noexcept : doc_(doc), index_(index) {}
  Value operator*() const noexcept { return Value(doc_, index_); }
  ElementIterator& operator++() noexcept {
    index_ = Value(doc_, index_).next_index();
    return *this;
  }
  bool operator!=(const ElementIterator& o) const noexcept { return index_ != o.index_; }

 private:
  const Document* doc_;
  std::size_t index_;
};

// An object's members in document order, duplicates included.
class Value::MemberIterator {
 public:
  MemberIterator(const Document* doc, std::size_t index) noexcept : doc_(doc), index_(index) {}
  std::pair<std::string_view, Value> operator*() const noexcept {
    return {Value(doc_, index_).string(), Value(doc_, index_ + 1)};
  }
  MemberIterator& operator++() noexcept {
    index_ = Value(doc_, index_ + 1).next_index();
    return *this;
  }
  bool operator!=(const MemberIterator& o) const noexcept { return index_ != o.index_; }

 private:
  const Document* doc_;
  std::size_t index_;
};

struct Value::Elements {
  ElementIterator first, last;
  ElementIterator begin() const noexcept { return first; }
  ElementIterator end() const noexcept { return last; }
};

struct Value::Members {
  MemberIterator first, last;
  MemberIterator begin() const noexcept { return first; }
  MemberIterator end() const noexcept { return last; }
};

// Parses the whole input as one JSON value (RFC 8259), with surrounding whitespace allowed.
Result<Document> read(std::string_view input);
// The same into `doc`, whose memory it reuses (a caller reading many texts keeps one
// Document); nullopt when the text reads, else the error, and `doc` holds no value then.
std::optional<Error> read_into(std::string_view input, Document& doc);

// --- inline definitions ---

inline const Node& Value::node() const noexcept {
  return doc_->nodes_[index_];
}

inline std::size_t Value::next_index() const noexcept {
  const Node& n = node();
  return n.kind() == Kind::Array || n.kind() == Kind::Object ? n.a() : index_ + 1;
}

inline std::string_view Value::string() const noexcept {
  const Node& n = node();
  // The reader recorded a range within the text the node names, so no bounds check is needed.
  const char* const from = n.flag() ? doc_->arena_.data() : doc_->input_.data();
  return std::string_view(from + n.a(), static_cast<std::size_t>(n.b()));
}

inline std::string_view Value::number_text() const noexcept {
  // The reader checked the grammar, and what follows a number (whitespace, a comma, a closing
  // bracket or the end) is none of its characters.
  const std::string_view rest = doc_->input_.substr(node().a());
  return rest.substr(0, std::min(rest.size(), rest.find_first_not_of("+-.0123456789Ee")));
}

inline Value::Elements Value::elements() const noexcept {
  return {ElementIterator(doc_, index_ + 1), ElementIterator(doc_, node().a())};
}

inline Value::Members Value::members() const noexcept {
  return {MemberIterator(doc_, index_ + 1), MemberIterator(doc_, node().a())};
}

}  // namespace lorekin::json
