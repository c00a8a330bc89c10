// Pack access: folders through std::filesystem, zips through libzip (Debian's libzip-dev,
// which checks each member's CRC and stated size and reads zip64), every read bounded.

#include "pack/pack_source.hpp"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "pack/pack.hpp"

namespace lorekin::pack_detail {

namespace fs = std::filesystem;

// Turns the path of a pack into bounded reads of the files inside it, whether the pack is a folder
// or a zip. PackSource::open chooses FolderPack or ZipPack; callers list definitions through
// font_files and then fetch bytes through read, which answers nullopt for an absent file. Files
// that are too large, unreadable or outside the pack leave as a PackFailure worded "where: what".
// ZipArchive wraps libzip for zips on disk and for archives already held in memory. The ReadBudget
// is passed by reference, so what one read consumes is gone for the next.
void fail(std::string_view where, std::string_view what) {
  std::string text(where);
  text += ": ";
  text += what;
  throw PackFailure(text);
}

// Comparing before subtracting keeps the unsigned `left` from wrapping, and a refused read leaves
// it unchanged. With 100 left, taking 100 leaves 0 and the next single byte fails.
void ReadBudget::take(std::uint64_t n, std::string_view file) {
  if (n > left) {
    fail(file, "the packs expand to more than " + std::to_string(MAX_PACK_READ_BYTES >> 20) +
                   " MiB of files read");
  }
  left -= n;
}

// No "/" is allowed, so a namespace always fills one segment of the path built from it.
bool valid_namespace(std::string_view ns) noexcept {
  if (ns.empty() || ns.size() > 256) return false;
  return std::all_of(ns.begin(), ns.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  });
}

bool valid_path(std::string_view path) noexcept {
  if (path.empty() || path.size() > 1024) return false;
  const bool chars = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
           c == '/';
  });
  if (!chars) return false;
  std::size_t start = 0;
  // The loop runs once more when start equals the size, which happens after a trailing slash: for
  // "a/" the second pass starts at 2, finds an empty segment and refuses it. With "<" that path
  // would pass.
  while (start <= path.size()) {
    // Without a further slash find gives npos, which min turns into the end of the path.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Splits at the first colon only; a second one stays in the path, where valid_path refuses it.
// "font/a.png" becomes minecraft:font/a.png, while ":a" has an empty namespace and gives nullopt.
std::optional<Location> parse_location(std::string_view text) {
  const std::size_t colon = text.find(':');
  Location loc;
  if (colon == std::string_view::npos) {
    loc.ns = "minecraft";
    loc.path = std::string(text);
  } else {
    loc.ns = std::string(text.substr(0, colon));
    loc.path = std::string(text.substr(colon + 1));
  }
  if (!valid_namespace(loc.ns) || !valid_path(loc.path)) return std::nullopt;
  return loc;
}

// ---------------------------------------------------------------------------------------------
// Zip archives

struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    // zip_discard closes without writing anything back. The pointer is still null when opening
    // failed and fail is unwinding through the half-built ZipArchive.
    if (archive != nullptr) zip_discard(archive);
  }
};

namespace {

// zip_open reports a bare code, so an error object is built from it to get the text. The text
// belongs to that object and must be copied before zip_error_fini releases it.
std::string zip_words(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string words = zip_error_strerror(&error);
  zip_error_fini(&error);
  return words;
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::open_file(const std::string& path, std::string_view label) {
  std::unique_ptr<ZipArchive> zip(new ZipArchive());
  zip->label_ = std::string(label);
  zip->handle_ = std::make_unique<Handle>();
  int code = 0;
  zip->handle_->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (zip->handle_->archive == nullptr) fail(label, "not a readable zip: " + zip_words(code));
  const zip_int64_t n = zip_get_num_entries(zip->handle_->archive, 0);
  // A negative count would become a huge unsigned number, so it is taken as an empty archive.
  zip->count_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  return zip;
}

std::unique_ptr<ZipArchive> ZipArchive::open_bytes(std::string bytes, std::string_view label) {
  std::unique_ptr<ZipArchive> zip(new ZipArchive());
  zip->label_ = std::string(label);
  // The bytes move into the object before the source is made, because libzip keeps a pointer to
  // them: the 0 passed below as the free flag means it neither copies nor frees the buffer.
  zip->bytes_ = std::move(bytes);
  zip->handle_ = std::make_unique<Handle>();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(zip->bytes_.data(), zip->bytes_.size(), 0, &error);
  if (source == nullptr) {
    const std::string words = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(label, "not a readable zip: " + words);
  }
  zip->handle_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip->handle_->archive == nullptr) {
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    zip_source_free(source);
    const std::string words = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(label, "not a readable zip: " + words);
  }
  zip_error_fini(&error);
  const zip_int64_t n = zip_get_num_entries(zip->handle_->archive, 0);
  zip->count_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  return zip;
}

// Defined here because the header only declares Handle, and destroying its unique_ptr needs the
// full type.
ZipArchive::~ZipArchive() = default;

std::string ZipArchive::name(std::size_t index) const {
  // Raw names are the bytes as stored, without conversion. find uses the same flag, so a listed
  // name can be looked up again unchanged.
  const char* name = zip_get_name(handle_->archive, index, ZIP_FL_ENC_RAW);
  return name == nullptr ? std::string() : std::string(name);
}

std::optional<std::size_t> ZipArchive::find(const std::string& name) const {
  const zip_int64_t at = zip_name_locate(handle_->archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (at < 0) return std::nullopt;
  return static_cast<std::size_t>(at);
}

std::string ZipArchive::read(std::size_t index, ReadBudget& budget, std::string_view file) const {
  const std::string where = label_ + ": " + std::string(file);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle_->archive, index, 0, &stat) != 0) fail(where, "unreadable member");
  const auto too_large = [&] {
    fail(where, "larger than " + std::to_string(MAX_PACK_FILE_BYTES >> 20) + " MiB");
  };
  // A stated size over the limit is refused before anything is decompressed. The valid bit comes
  // first because libzip may not know the size.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > MAX_PACK_FILE_BYTES) too_large();
  zip_file_t* member = zip_fopen_index(handle_->archive, index, 0);
  if (member == nullptr) {
    fail(where, std::string("unreadable member: ") + zip_strerror(handle_->archive));
  }
  // Closes the member on every way out, including the exceptions fail throws from the loop.
  struct Close {
    zip_file_t* f;
    ~Close() { zip_fclose(f); }
  } close{member};
  // Read in chunks whatever the member states: a stated size may lie, the bound may not.
  std::string out;
  constexpr std::size_t CHUNK = 64 * 1024;
  // The stated size, already bounded, saves the regrowing; the reads below still hold the bound.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) out.reserve(static_cast<std::size_t>(stat.size) + CHUNK);
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + CHUNK);
    const zip_int64_t got = zip_fread(member, out.data() + at, CHUNK);
    if (got < 0) {
      fail(where, std::string("corrupt member: ") + zip_file_strerror(member));
    }
    out.resize(at + static_cast<std::size_t>(got));
    // Only a read of zero bytes ends the loop, not reaching the stated size, since libzip compares
    // the checksum when it meets the end of the data.
    if (got == 0) break;
    // Charged chunk by chunk with the bytes really produced, so an over-expanding member is
    // stopped at most one chunk past either limit.
    budget.take(static_cast<std::uint64_t>(got), where);
    if (out.size() > MAX_PACK_FILE_BYTES) too_large();
  }
  return out;
}

namespace {

// "assets/<ns>/font/<name>.json" with a valid namespace and name.
bool is_font_file(std::string_view path) noexcept {
  constexpr std::string_view ASSETS = "assets/", FONT = "/font/", JSON = ".json";
  // The length test guards the subtraction after it: for a path shorter than ".json" it would
  // wrap, and substr would throw out of a noexcept function.
  if (path.substr(0, ASSETS.size()) != ASSETS || path.size() < JSON.size() ||
      path.substr(path.size() - JSON.size()) != JSON) {
    return false;
  }
  const std::string_view rest = path.substr(ASSETS.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  if (!valid_namespace(rest.substr(0, slash))) return false;
  // The tail keeps its leading slash so that "/font/" matches a whole segment.
  // "assets/minecraft/font/include/a.json" leaves the tail "/font/include/a.json", of which
  // "include/a.json" is checked.
  const std::string_view tail = rest.substr(slash);
  if (tail.substr(0, FONT.size()) != FONT) return false;
  // The length test refuses "/font/.json", whose name is empty although ".json" alone is a valid
  // path.
  return valid_path(tail.substr(FONT.size())) && tail.size() > FONT.size() + JSON.size();
}

class ZipPack final : public PackSource {
 public:
  ZipPack(const std::string& path) : PackSource(path), zip_(ZipArchive::open_file(path, path)) {}

  std::vector<std::string> font_files() override {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < zip_->size(); ++i) {
      std::string name = zip_->name(i);
      if (!is_font_file(name)) continue;
      // Tested before adding, so exactly the limit is accepted. Entries repeated in the zip count
      // here, as they are removed only after sorting.
      if (out.size() == MAX_PACK_FONT_FILES) {
        fail(label(), "more than " + std::to_string(MAX_PACK_FONT_FILES) + " font definitions");
      }
      out.push_back(std::move(name));
    }
    std::sort(out.begin(), out.end());
    // A zip can hold the same name twice; unique drops only neighbours, so it depends on the sort
    // above.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::optional<std::string> read(const std::string& path, ReadBudget& budget) override {
    const std::optional<std::size_t> at = zip_->find(path);
    if (!at) return std::nullopt;
    return zip_->read(*at, budget, path);
  }

 private:
  std::unique_ptr<ZipArchive> zip_;
};

// A folder. Every file read must resolve, symbolic links followed, to a regular file inside
// the folder as it resolves itself.
class FolderPack final : public PackSource {
 public:
  // `root` must already be canonical, since read compares it component by component with canonical
  // file paths.
  FolderPack(const std::string& path, fs::path root) : PackSource(path), root_(std::move(root)) {}

  std::vector<std::string> font_files() override {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path assets = root_ / "assets";
    // A pack without assets defines no fonts, which is not an error.
    if (!fs::is_directory(assets, ec)) return out;
    for (const fs::directory_entry& ns : fs::directory_iterator(assets, ec)) {
      const std::string ns_name = ns.path().filename().string();
      if (!valid_namespace(ns_name) || !ns.is_directory(ec)) continue;
      const fs::path font = ns.path() / "font";
      if (!fs::is_directory(font, ec)) continue;
      // Directory links are listed, not followed: what is read is checked below anyway.
      for (auto it = fs::recursive_directory_iterator(font, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() > 32) {
          // Stops the descent below this entry; the loop's increment would otherwise enter it if
          // it is a directory.
          it.disable_recursion_pending();
          continue;
        }
        if (!it->is_regular_file(ec)) continue;
        // relative resolves links on both sides first, so a linked file is listed under its
        // target's place, and a target outside the root yields a path starting with ".." that
        // is_font_file refuses. generic_string gives the "/" separators it expects.
        const std::string rel = fs::relative(it->path(), root_, ec).generic_string();
        if (ec || !is_font_file(rel)) continue;
        if (out.size() == MAX_PACK_FONT_FILES) {
          fail(label(), "more than " + std::to_string(MAX_PACK_FONT_FILES) + " font definitions");
        }
        out.push_back(rel);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::optional<std::string> read(const std::string& path, ReadBudget& budget) override {
    const std::string where = label() + ": " + path;
    std::error_code ec;
    const fs::path full = root_ / fs::path(path);
    // symlink_status looks at the entry itself, so an absent file returns here, before links are
    // resolved.
    if (!fs::exists(fs::symlink_status(full, ec))) return std::nullopt;
    const fs::path real = fs::canonical(full, ec);
    if (ec) return std::nullopt;  // a dangling link: no file there
    // Whole components are compared, not characters: with root /packs/a, the file /packs/ab/x
    // differs at "a" against "ab" and is refused, where a string prefix would match. An exhausted
    // `rest` means the path is the root itself.
    const auto [end, rest] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    if (end != root_.end() || rest == real.end()) fail(where, "leads outside the pack");
    if (!fs::is_regular_file(real, ec)) fail(where, "not a regular file");
    const std::uintmax_t size = fs::file_size(real, ec);
    if (ec) fail(where, "unreadable: " + ec.message());
    // Checked before the buffer of that size is allocated.
    if (size > MAX_PACK_FILE_BYTES) {
      fail(where, "larger than " + std::to_string(MAX_PACK_FILE_BYTES >> 20) + " MiB");
    }
    std::ifstream in(real, std::ios::binary);
    if (!in) fail(where, "cannot be opened");
    std::string out(static_cast<std::size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken fills less of the buffer; the unused zeros are
    // cut off, and the budget is charged for what was read.
    out.resize(static_cast<std::size_t>(in.gcount()));
    budget.take(out.size(), where);
    return out;
  }

 private:
  fs::path root_;
};

}  // namespace

std::unique_ptr<PackSource> PackSource::open(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) fail(path, "no such pack (a folder or a .zip file)");
  if (fs::is_directory(status)) {
    // The resolved root serves the containment check in FolderPack::read, while the label keeps
    // the path as the caller wrote it.
    const fs::path root = fs::canonical(path, ec);
    if (ec) fail(path, "unreadable folder: " + ec.message());
    return std::make_unique<FolderPack>(path, root);
  }
  if (!fs::is_regular_file(status)) fail(path, "not a folder or a .zip file");
  // The extension is not examined: any other regular file is tried as a zip, and open_file fails
  // if libzip cannot read it.
  return std::make_unique<ZipPack>(path);
}

}  // namespace lorekin::pack_detail
