// Loading a stack of packs: every pack's definitions of a font id combined, the higher pack's
// providers first; references expanded (each font included once, a cycle refused); filters
// matched; then each character given to the first provider that has it.

#include "pack/pack.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/base.hpp"
#include "pack/definition.hpp"
#include "pack/pack_source.hpp"
#include "pack/providers.hpp"

namespace lorekin {

using pack_detail::DecodedProvider;
using pack_detail::fail;
using pack_detail::PackFailure;
using pack_detail::PackSource;
using pack_detail::Provider;
using pack_detail::ProviderType;

// A name without a namespace is in minecraft's, as the game reads a font name.
namespace {
constexpr std::string_view DEFAULT_FONT = "minecraft:default";
constexpr std::size_t MAX_REFERENCE_DEPTH = 64;
}  // namespace

// A null result means no pack draws this name. The default font itself may be null, when no pack
// defines it.
const PackFont* PackFonts::font_for(const std::optional<std::string>& name) const noexcept {
  if (!name) return default_font_;
  if (*name == DEFAULT_FONT) return default_font_;
  auto it = fonts_.find(*name);
  // The name is tried as written first; only one without a colon is tried again with the prefix,
  // so "alt" can find "minecraft:alt". Joining the strings may allocate and throw, which must not
  // leave a noexcept function.
  if (it == fonts_.end() && name->find(':') == std::string::npos) {
    try {
      it = fonts_.find("minecraft:" + *name);
    } catch (...) {
      return nullptr;  // out of memory for a name: the base draws it
    }
  }
  return it == fonts_.end() ? nullptr : it->second.get();
}

std::vector<std::string> PackFonts::ids() const {
  std::vector<std::string> out;
  for (const auto& [id, font] : fonts_) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

// Picks among the drawing characters whose advance equals that of `ch`, which may pick `ch`
// itself. A character the font lacks comes back unchanged, as does one whose advance no drawing
// glyph shares.
char32_t PackFont::same_advance(char32_t ch, std::uint64_t pick) const noexcept {
  const PackGlyph* own = find(ch);
  if (own == nullptr) return ch;
  // Only the advance is compared, so the U'\0' in the probe has no effect. This relies on
  // `by_advance_` being sorted, which `build_font` does last.
  const auto [first, last] =
      std::equal_range(by_advance_.begin(), by_advance_.end(), std::pair{own->advance, U'\0'},
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto n = static_cast<std::uint64_t>(last - first);
  if (n == 0) return ch;
  // With 3 candidates, a pick of 7 takes index 7 % 3 = 1.
  return (first + static_cast<std::ptrdiff_t>(pick % n))->second;
}

// Working state of one load. Fill `sources`, highest pack first, and `options`, then call
// `read_definitions`, then `finish` once, since it moves the result out.
struct PackBuilder {
  std::vector<std::unique_ptr<PackSource>> sources;
  // One budget for the whole load: the definitions and the files their providers name both draw on
  // it.
  pack_detail::ReadBudget reads{MAX_PACK_READ_BYTES};
  pack_detail::GlyphBudget memory;
  PackOptions options;
  // Font id -> its providers over every pack, highest first.
  std::map<std::string, std::vector<const Provider*>> combined;
  // Owns the providers that `combined` and `decoded` point to. Each list sits behind its own
  // pointer, so adding more lists never moves a provider.
  std::vector<std::unique_ptr<std::vector<Provider>>> definitions;
  std::map<const Provider*, DecodedProvider> decoded;
  std::unique_ptr<PackFonts> fonts = std::make_unique<PackFonts>();

  void read_definitions() {
    for (std::size_t pack = 0; pack < sources.size(); ++pack) {
      PackSource& source = *sources[pack];
      std::size_t providers = 0;
      for (const std::string& file : source.font_files()) {
        const std::string where = source.label() + ": " + file;
        std::optional<std::string> text = source.read(file, reads);
        if (!text) fail(where, "missing file");
        auto list = std::make_unique<std::vector<Provider>>(
            pack_detail::read_definition(where, *text, pack));
        providers += list->size();
        // `read_definition` limits one file; this limits the sum over all files of a pack.
        if (providers > MAX_PACK_PROVIDERS) {
          fail(source.label(), "more than " + std::to_string(MAX_PACK_PROVIDERS) + " providers");
        }
        // Appending in pack order is what puts the higher pack's providers first. The entry is
        // made even for an empty list, so such a font still gets built, without glyphs.
        std::vector<const Provider*>& into = combined[pack_detail::font_id_of(file)];
        for (const Provider& p : *list) into.push_back(&p);
        definitions.push_back(std::move(list));
      }
    }
  }

  // The providers `id` draws with, references expanded in place.
  void expand(const std::string& id, std::vector<std::string>& stack,
              std::set<std::string>& included, std::vector<const Provider*>& out) {
    const auto it = combined.find(id);
    if (it == combined.end()) return;  // a font no pack defines: the base's, after all others
    for (const Provider* p : it->second) {
      if (!p->passes(options)) continue;
      if (p->type != ProviderType::Reference) {
        out.push_back(p);
        continue;
      }
      // Must come before the `included` test. Every id on the stack is also in `included`, so the
      // other way round a cycle would be skipped silently instead of reported.
      if (std::find(stack.begin(), stack.end(), p->id) != stack.end()) {
        std::string cycle;
        for (const std::string& s : stack) cycle += s + " -> ";
        fail(p->where, "reference cycle: " + cycle + p->id);
      }
      // A font reached a second time by another route adds nothing: its providers already stand
      // earlier in the order, where they win anyway.
      if (!included.insert(p->id).second) continue;
      // The stack starts with the font itself, so it holds at most 64 ids and the recursion is
      // bounded.
      if (stack.size() >= MAX_REFERENCE_DEPTH) {
        fail(p->where, "references nested deeper than " + std::to_string(MAX_REFERENCE_DEPTH));
      }
      stack.push_back(p->id);
      expand(p->id, stack, included, out);
      stack.pop_back();
    }
  }

  // Decodes a provider once however many fonts use it. The returned reference stays good as others
  // are added, because std::map does not move its elements.
  const DecodedProvider& decode(const Provider* p) {
    const auto it = decoded.find(p);
    if (it != decoded.end()) return it->second;
    DecodedProvider d = pack_detail::decode_provider(*p, *sources[p->pack], reads, memory);
    return decoded.emplace(p, std::move(d)).first->second;
  }

  void build_font(const std::string& id) {
    std::vector<std::string> stack{id};
    std::set<std::string> included{id};
    std::vector<const Provider*> providers;
    expand(id, stack, included, providers);
    auto font = std::make_unique<PackFont>();
    std::size_t glyphs = 0;
    for (const Provider* p : providers) {
      const DecodedProvider& d = decode(p);
      for (std::size_t i = 0; i < d.chars.size(); ++i) {
        const char32_t ch = d.chars[i];
        // The high bits choose a page and the low 8 an entry: U+2588 is entry 0x88 of page 0x25.
        // Pages are made only when a character needs one, and charged to the budget before they
        // are allocated.
        const std::size_t page = ch >> 8;
        if (page >= font->pages_.size()) font->pages_.resize(page + 1);
        std::unique_ptr<PackFont::Page>& slot = font->pages_[page];
        if (slot == nullptr) {
          memory.take(sizeof(PackFont::Page), p->where);
          slot = std::make_unique<PackFont::Page>();
          slot->fill(nullptr);
        }
        const PackGlyph*& entry = (*slot)[ch & 0xFF];
        if (entry != nullptr) continue;  // an earlier provider has it
        // Points into the provider's glyph list, so that list must neither grow nor move from here
        // on; `finish` hands over its owner, not the glyphs.
        entry = &(*d.glyphs)[i];
        ++glyphs;
        if (entry->draws()) font->by_advance_.emplace_back(entry->advance, ch);
      }
    }
    memory.take(glyphs * 16, id);
    // Orders by advance, then by character, so equal advances lie together for `same_advance` and
    // a given pick finds the same character.
    std::sort(font->by_advance_.begin(), font->by_advance_.end());
    fonts->fonts_.emplace(id, std::move(font));
  }

  std::shared_ptr<const PackFonts> finish() {
    // Every font is built before the loop below empties the decoded providers by moving their
    // storage out.
    for (const auto& [id, providers] : combined) build_font(id);
    // The decoded texels move to the fonts, which point into them.
    static std::atomic<std::uint64_t> next_id{1};
    for (auto& [p, d] : decoded) {
      // Reserves a run of ids in one step: from 1, three glyphs take 1 to 3 and the next provider
      // starts at 4. The counter is shared by all loads in the process, so ids do not repeat
      // between them. Relaxed order is enough, as only the number itself must be unique.
      std::uint64_t id = next_id.fetch_add(d.glyphs->size(), std::memory_order_relaxed);
      for (PackGlyph& g : *d.glyphs) g.id = id++;
      if (d.bytes) fonts->bytes_.push_back(std::move(d.bytes));
      if (d.words) fonts->words_.push_back(std::move(d.words));
      fonts->glyphs_.push_back(std::move(d.glyphs));
    }
    const auto it = fonts->fonts_.find(std::string(DEFAULT_FONT));
    fonts->default_font_ = it == fonts->fonts_.end() ? nullptr : it->second.get();
    fonts->options_ = options;
    for (const auto& source : sources) fonts->paths_.push_back(source->label());
    return std::shared_ptr<const PackFonts>(std::move(fonts));
  }
};

// Failures of the two types caught here come back as `error` with null `fonts`; another kind of
// exception passes to the caller. The first path is the highest pack.
PackLoad load_pack_fonts(std::span<const std::string> paths, const PackOptions& options) {
  PackLoad out;
  try {
    if (paths.empty()) throw PackFailure("no resource packs given");
    if (paths.size() > MAX_PACKS) {
      throw PackFailure("more than " + std::to_string(MAX_PACKS) + " resource packs");
    }
    PackBuilder builder;
    builder.options = options;
    for (const std::string& path : paths) builder.sources.push_back(PackSource::open(path));
    builder.read_definitions();
    out.fonts = builder.finish();
  } catch (const PackFailure& failure) {
    out.fonts = nullptr;
    out.error = failure.what();
  } catch (const InternalError& failure) {
    out.fonts = nullptr;
    out.error = failure.what();
  }
  return out;
}

// Returns an empty string when the definition reads well, else the error. It checks the text
// alone: the files it names are not opened and references are not followed, so a cycle shows only
// in a full load.
std::string check_font_definition(std::string_view name, std::string_view text) {
  try {
    const std::vector<Provider> providers = pack_detail::read_definition(name, text, 0);
    static_cast<void>(providers);
  } catch (const PackFailure& failure) {
    return failure.what();
  }
  return {};
}

}  // namespace lorekin
