#pragma once
// Where a reading puts its nodes: blocks of memory that one reading fills front to back and
// that are freed together once the last node made in them is gone. A node is several hundred
// bytes, a size the general allocator serves slowly when a reading makes and a release frees
// hundreds at a time; here a node costs a pointer bump and one reference count.
//
// The price: a node kept alive keeps its whole reading's blocks (a hover text taken out of a
// large tree holds the tree's memory). The count is atomic, as trees are shared between threads
// and their nodes may be released in any of them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace lorekin::component_detail {

class NodeArena {
 public:
  // An arena with one reference, the caller's, whose first block holds about `expected` bytes.
  // The arena's own record opens its first block, so that a reading costs one allocation
  // until its nodes outgrow that block.
  static NodeArena* make(std::size_t expected = 0) {
    const std::size_t size = std::clamp(expected + sizeof(NodeArena), FIRST_BLOCK, MAX_BLOCK);
    void* const memory = ::operator new(size);
    auto* const arena = new (memory) NodeArena();
    arena->refs_.store(1 + BIAS, std::memory_order_relaxed);
    arena->next_size_ = size;
    arena->block_ = static_cast<char*>(memory);
    arena->capacity_ = size;
    arena->used_ = sizeof(NodeArena);
    return arena;
  }

  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // While one reader fills the arena, the nodes it makes are counted in a plain member and
  // added to the shared count at the end in one step (`settle`); the count starts biased by
  // far more than any reading makes, so that a node released meanwhile cannot bring it to 0.
  void count_node() noexcept { ++pending_; }
  void settle() noexcept {
    refs_.fetch_add(pending_ - BIAS, std::memory_order_relaxed);
    pending_ = 0;
  }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~NodeArena();
    ::operator delete(static_cast<void*>(this));  // the first block, which the record opens
  }

  void* allocate(std::size_t bytes, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + bytes > capacity_) {
      grow(bytes + align);
      at = (used_ + align - 1) & ~(align - 1);
    }
    used_ = at + bytes;
    return block_ + at;
  }

  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

 private:
  // Blocks grow from a few nodes' worth to a size well below the point where the general
  // allocator maps fresh pages for each.
  static constexpr std::size_t BIAS = std::size_t{1} << 48;
  static constexpr std::size_t FIRST_BLOCK = 4096;
  static constexpr std::size_t MAX_BLOCK = 64 * 1024;
  struct Header {
    Header* previous;
  };

  NodeArena() = default;
  ~NodeArena() {
    for (Header* h = last_; h != nullptr;) {
      Header* const previous = h->previous;
      ::operator delete(static_cast<void*>(h));
      h = previous;
    }
  }

  void grow(std::size_t at_least) {
    next_size_ = std::clamp(next_size_ * 2, FIRST_BLOCK, MAX_BLOCK);
    const std::size_t size = std::max(next_size_, at_least + sizeof(Header));
    void* const memory = ::operator new(size);
    last_ = new (memory) Header{last_};
    // Offsets count from the block's start; the header takes the first bytes.
    block_ = static_cast<char*>(memory);
    capacity_ = size;
    used_ = sizeof(Header);
  }

  std::atomic<std::size_t> refs_{1};
  std::size_t pending_ = 0;
  Header* last_ = nullptr;
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t next_size_ = 0;
};

// The allocator std::allocate_shared stores in each node's control block. Allocating is the
// reading's own business (count_node); the reading settles the count before it hands out nodes.
template <typename T>
struct ArenaAllocator {
  using value_type = T;
  NodeArena* arena;

  explicit ArenaAllocator(NodeArena* a) noexcept : arena(a) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}  // NOLINT

  T* allocate(std::size_t n) {
    void* const memory = arena->allocate(n * sizeof(T), alignof(T));
    arena->count_node();
    return static_cast<T*>(memory);
  }
  void deallocate(T*, std::size_t) noexcept { arena->release(); }

  template <typename U>
  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator<U>& b) noexcept {
    return a.arena == b.arena;
  }
};

}  // namespace lorekin::component_detail
