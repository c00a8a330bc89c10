#pragma once
// What a font system draws with: its face slots, the faces' bytes and the glyph cache. Only
// src/system (and the tests, through system/system_testing.hpp) include this header.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "system/faces.hpp"
#include "system/glyph_cache.hpp"
#include "system/system.hpp"

namespace lorekin {

// An initialise-once cell holding one face. Concurrent first users wait for one load; a
// failed load leaves the cell empty so that the next use tries again.
class FaceSlot {
 public:
  FaceSlot() = default;
  ~FaceSlot() { delete face_.load(std::memory_order_acquire); }
  FaceSlot(const FaceSlot&) = delete;
  FaceSlot& operator=(const FaceSlot&) = delete;

  // Loads `data` on first use; on failure throws InternalError "<context>: \"<reason>\"".
  const Face& get(const FaceData& data, std::string_view context) {
    const Face* face = face_.load(std::memory_order_acquire);
    return face != nullptr ? *face : load(data, context);
  }
  bool is_loaded() const noexcept { return face_.load(std::memory_order_acquire) != nullptr; }
  // Successful parser loads into this slot: 0 or 1.
  std::uint32_t load_count() const noexcept { return loads_.load(std::memory_order_acquire); }

  // The slot's lock and then its face's, taken and given back around fork() (system.cpp).
  void lock_for_fork();
  void unlock_after_fork();

 private:
  const Face& load(const FaceData& data, std::string_view context);

  std::atomic<const Face*> face_{nullptr};
  std::atomic<std::uint32_t> loads_{0};
  std::mutex mutex_;
};

// What a system draws with. Built-in editions: one per edition for the whole process, never
// destroyed, so faces and cached glyphs handed out stay valid whatever the order of static
// destruction. Test systems own theirs.
struct SystemFaces {
  std::array<FaceData, 4> style_data;
  FaceData enchanting_data;
  FaceData illager_data;
  std::array<FaceSlot, 4> styles;
  // Null for the built-in editions, which use the process-wide family slots.
  std::unique_ptr<std::array<FaceSlot, 2>> own_family_slots;
  GlyphCache cache;
  SystemFaces* next_system = nullptr;  // in the list the fork handlers walk (system.cpp)

  explicit SystemFaces(std::size_t cache_bytes) : cache(cache_bytes) {}
  SystemFaces(const SystemFaces&) = delete;
  SystemFaces& operator=(const SystemFaces&) = delete;
  ~SystemFaces();  // leaves that list
};

}  // namespace lorekin
