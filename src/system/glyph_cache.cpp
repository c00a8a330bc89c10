// The glyph cache: sharded tables with CLOCK eviction (see glyph_cache.hpp).

#include "system/glyph_cache.hpp"

namespace lorekin {

static_assert(GlyphCache::SHARDS == 64, "shard_of takes the top 6 bits of the hash");

namespace {

// Each thread's front of the cache: a table of copies of entries it has used, FRONT_SETS sets
// of FRONT_WAYS entries each, the set picked by the key's hash and the least recently used way
// of it replaced. Four ways, not one: a text's few dozen glyphs would collide in a
// direct-mapped table of this size, and each collision sends every draw of both glyphs back to
// the shared shards. A key names the same bytes for the whole process (face ids are never
// reused), so a copy is never stale, whatever the shared cache evicts since; hits here touch no
// shared memory.
struct FrontEntry {
  GlyphCache::Key key{};
  bool used = false;
  std::uint32_t last_use = 0;  // the thread's use counter at the entry's last hit or fill
  GlyphMetrics metrics;
  PixelWindow window;
  std::vector<std::uint8_t> coverage;
};
constexpr std::size_t FRONT_SETS = 64;
constexpr std::size_t FRONT_WAYS = 4;
struct Front {
  std::array<std::array<FrontEntry, FRONT_WAYS>, FRONT_SETS> sets;
  std::uint32_t uses = 0;  // wraps after 2^32 uses, which only makes one choice of way worse
};
thread_local Front front;

std::array<FrontEntry, FRONT_WAYS>& set_of(std::size_t hash) noexcept {
  return front.sets[hash & (FRONT_SETS - 1)];
}

const FrontEntry* find_in_front(std::size_t hash, const GlyphCache::Key& key) noexcept {
  for (FrontEntry& f : set_of(hash)) {
    if (f.used && f.key == key) {
      f.last_use = ++front.uses;
      return &f;
    }
  }
  return nullptr;
}

void keep_in_front(std::size_t hash, const GlyphCache::Key& key, const GlyphMetrics& metrics,
                   const PixelWindow& window, const std::vector<std::uint8_t>& coverage) {
  if (coverage.size() > GlyphCache::FRONT_ENTRY_BYTES) return;
  std::array<FrontEntry, FRONT_WAYS>& set = set_of(hash);
  FrontEntry* f = &set[0];
  for (FrontEntry& way : set) {
    if (!way.used) {
      f = &way;
      break;
    }
    if (way.last_use < f->last_use) f = &way;
  }
  f->key = key;
  f->used = true;
  f->last_use = ++front.uses;
  f->metrics = metrics;
  f->window = window;
  f->coverage.assign(coverage.begin(), coverage.end());
}

}  // namespace

GlyphCache::GlyphCache(std::size_t limit_bytes)
    : limit_(limit_bytes), shard_limit_(limit_bytes / SHARDS) {}

bool GlyphCache::find(const Key& key, RasterizedWindow& out) {
  if (shard_limit_ == 0) return false;
  const std::size_t hash = KeyHash{}(key);
  if (const FrontEntry* f = find_in_front(hash, key)) {
    out.metrics = f->metrics;
    out.window = f->window;
    out.coverage.assign(f->coverage.begin(), f->coverage.end());
    return true;
  }
  Shard& shard = shard_of(hash);
  {
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.index.find(key);
    if (found == shard.index.end()) return false;
    Entry& e = shard.slots[found->second];
    e.referenced = true;
    out.metrics = e.metrics;
    out.window = e.window;
    out.coverage.assign(e.coverage.begin(), e.coverage.end());
  }
  keep_in_front(hash, key, out.metrics, out.window, out.coverage);
  return true;
}

void GlyphCache::insert(const Key& key, const RasterizedWindow& glyph) {
  const std::size_t need = glyph.coverage.size() + ENTRY_OVERHEAD;
  if (need > shard_limit_) return;
  const std::size_t hash = KeyHash{}(key);
  keep_in_front(hash, key, glyph.metrics, glyph.window, glyph.coverage);
  Shard& shard = shard_of(hash);
  const std::lock_guard lock(shard.mutex);
  if (shard.index.contains(key)) return;  // another thread got there first
  // CLOCK sweep: at most two passes, as the first clears every mark it passes.
  while (shard.bytes + need > shard_limit_ && !shard.index.empty()) {
    if (shard.hand >= shard.slots.size()) shard.hand = 0;
    Entry& e = shard.slots[shard.hand];
    if (e.live && e.referenced) {
      e.referenced = false;
    } else if (e.live) {
      shard.bytes -= cost(e);
      shard.index.erase(e.key);
      e.live = false;
      e.coverage = {};  // gives the memory back
      shard.free_slots.push_back(static_cast<std::uint32_t>(shard.hand));
    }
    ++shard.hand;
  }
  std::uint32_t slot = 0;
  if (!shard.free_slots.empty()) {
    slot = shard.free_slots.back();
    shard.free_slots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(shard.slots.size());
    shard.slots.emplace_back();
  }
  Entry& e = shard.slots[slot];
  e.key = key;
  e.metrics = glyph.metrics;
  e.window = glyph.window;
  e.coverage = glyph.coverage;
  e.live = true;
  e.referenced = false;
  shard.index.emplace(key, slot);
  shard.bytes += cost(e);
}

std::size_t GlyphCache::bytes() const {
  std::size_t total = 0;
  for (Shard& shard : shards_) {
    const std::lock_guard lock(shard.mutex);
    total += shard.bytes;
  }
  return total;
}

void GlyphCache::lock_for_fork() {
  for (Shard& shard : shards_) shard.mutex.lock();
}

void GlyphCache::unlock_after_fork() {
  for (Shard& shard : shards_) shard.mutex.unlock();
}

}  // namespace lorekin
