#pragma once
// The glyph cache of a font system: whole bitmaps and metrics of small glyphs, keyed by face,
// glyph index and the size's bits. Only src/system includes this header.
//
// A glyph's bitmap does not depend on where it is drawn, so a cached copy is exactly what the
// rasterizer would give again; a miss only costs the rasterization it replaces.
//
// Memory: at most `limit` bytes of bitmaps and bookkeeping (entry overhead counted), split
// evenly over the shards. Eviction is CLOCK (second chance) per shard: a hit marks its entry,
// and an insert that needs room sweeps the shard's entries in insertion order, sparing and
// unmarking marked ones. It keeps what text uses over and over (the letters of the sizes in
// use) and drops one-off glyphs first, at the cost of one flag write per hit: no list to
// reorder as LRU would need.
//
// Concurrency: each thread first looks in a small front table of its own (256 entries in
// sets of four, copies of bitmaps of at most FRONT_ENTRY_BYTES, so at most 256 KiB per
// thread), which needs no lock and touches no shared memory: text reuses few glyphs, and a
// thread drawing it warm works from its front alone. Behind it, the key's hash picks one of
// SHARDS shards, each with its own small mutex held only for a table lookup and a copy of the
// bitmap, never while rasterizing. No lock spans the cache.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "system/system.hpp"

namespace lorekin {

class GlyphCache {
 public:
  struct Key {
    std::uint32_t face;  // Face::id()
    std::uint32_t size_bits;
    std::uint16_t glyph;
    friend bool operator==(const Key&, const Key&) = default;
  };

  explicit GlyphCache(std::size_t limit_bytes);
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  std::size_t limit() const noexcept { return limit_; }

  // On a hit, copies the entry into `out` (reusing its capacity) and returns true.
  bool find(const Key& key, RasterizedWindow& out);
  // Stores a whole-bitmap rasterization (window = the whole bitmap). Entries larger than a
  // shard's budget are not kept.
  void insert(const Key& key, const RasterizedWindow& glyph);

  // Bytes held now, over all shards; for tests and diagnostics.
  std::size_t bytes() const;

  // Every shard's lock, in shard order, taken and given back around fork() (system.cpp).
  void lock_for_fork();
  void unlock_after_fork();

  static constexpr std::size_t SHARDS = 64;
  static constexpr std::size_t FRONT_ENTRY_BYTES = 1024;
  // Bookkeeping counted per entry besides its bitmap: table node, slot, vector header.
  static constexpr std::size_t ENTRY_OVERHEAD = 96;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::uint64_t h =
          (std::uint64_t{k.face} << 48) ^ (std::uint64_t{k.glyph} << 32) ^ k.size_bits;
      h ^= h >> 33;
      h *= 0xff51afd7ed558ccdull;
      h ^= h >> 33;
      return static_cast<std::size_t>(h);
    }
  };
  struct Entry {
    Key key{};
    GlyphMetrics metrics;
    PixelWindow window;
    std::vector<std::uint8_t> coverage;
    bool live = false;
    bool referenced = false;
  };
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_map<Key, std::uint32_t, KeyHash> index;  // key -> slot
    std::vector<Entry> slots;                               // in CLOCK order
    std::vector<std::uint32_t> free_slots;
    std::size_t hand = 0;
    std::size_t bytes = 0;
  };

  Shard& shard_of(std::size_t hash) noexcept { return shards_[hash >> 58]; }
  static std::size_t cost(const Entry& e) noexcept { return e.coverage.size() + ENTRY_OVERHEAD; }

  std::size_t limit_;
  std::size_t shard_limit_;
  mutable std::array<Shard, SHARDS> shards_;
};

}  // namespace lorekin
