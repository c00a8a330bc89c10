#pragma once
// Reading files out of a pack: a folder or a zip, every path a checked resource location,
// every read counted against one budget. Only src/pack includes this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lorekin::pack_detail {

// A pack that cannot be read, with the words the caller sees. Thrown only inside src/pack
// and caught by load_pack_fonts, which returns it as a value: reading nests deeply (a font,
// its providers, their files, the archives inside those), and every step can fail.
class PackFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string_view where, std::string_view what);

// The bytes read out of the packs of one load, after decompression.
struct ReadBudget {
  std::uint64_t left;
  // Counts n more bytes of `file`, or fails once the load has read too much.
  void take(std::uint64_t n, std::string_view file);
};

// A resource location "namespace:path" (namespace minecraft when none is written), checked as
// the game checks it: a namespace of [a-z0-9_.-], a path of [a-z0-9_./-] without empty, "." or
// ".." segments. So it names nothing outside its pack: no "..", no leading "/", no drive
// letter, no backslash.
struct Location {
  std::string ns;
  std::string path;
  std::string text() const { return ns + ":" + path; }
};
std::optional<Location> parse_location(std::string_view text);
bool valid_namespace(std::string_view ns) noexcept;
bool valid_path(std::string_view path) noexcept;

// One zip archive, read-only, from a file or from bytes in memory (which it copies).
class ZipArchive {
 public:
  static std::unique_ptr<ZipArchive> open_file(const std::string& path, std::string_view label);
  static std::unique_ptr<ZipArchive> open_bytes(std::string bytes, std::string_view label);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::size_t size() const noexcept { return count_; }
  std::string name(std::size_t index) const;  // empty for an entry without one
  std::optional<std::size_t> find(const std::string& name) const;
  // An entry's bytes: at most MAX_PACK_FILE_BYTES, counted against `budget` as they come.
  std::string read(std::size_t index, ReadBudget& budget, std::string_view file) const;

 private:
  ZipArchive() = default;
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string bytes_;  // what an archive opened from memory reads
  std::string label_;
  std::size_t count_ = 0;
};

// One pack: its folder or zip. Paths are relative to the pack's root ("assets/ns/font/a.json")
// and already checked (valid_path).
class PackSource {
 public:
  // A folder or a .zip; fails naming `path` when it is neither or cannot be opened.
  static std::unique_ptr<PackSource> open(const std::string& path);
  virtual ~PackSource() = default;

  const std::string& label() const noexcept { return label_; }
  // Every assets/<ns>/font/<name>.json with a valid namespace and name, sorted.
  virtual std::vector<std::string> font_files() = 0;
  // The bytes of a file (at most MAX_PACK_FILE_BYTES), or nullopt when the pack has none there.
  virtual std::optional<std::string> read(const std::string& path, ReadBudget& budget) = 0;

 protected:
  explicit PackSource(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

}  // namespace lorekin::pack_detail
