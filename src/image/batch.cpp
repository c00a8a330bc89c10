// render_batch: a list of texts drawn (and encoded) on several threads at once.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "image/image.hpp"

namespace lorekin {

Result<std::uint32_t> checked_threads(std::int64_t threads) noexcept {
  if (threads < 1 || threads > MAX_BATCH_THREADS) return ErrorCode::BadThreadCount;
  return static_cast<std::uint32_t>(threads);
}

std::uint32_t available_processors() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint32_t>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

namespace {

// Images of at most this many bytes get their pixels from the calling thread, before the
// drawing starts. Drawn on new threads, each image's pixels came from that thread's own
// allocator arena, whose memory went back to the system as the results were freed and was
// faulted in again by the next batch: with eight threads, five times the page faults and no
// faster than one thread. The calling thread's arena keeps its memory between batches. Larger
// images are left to make_image on the drawing thread, whose lazily zeroed pages only cost
// what is drawn.
constexpr std::size_t PREPARED_IMAGE_BYTES = std::size_t{1} << 20;

// One text's size, pixels and outcome. Each is written by one thread at a time, the phases
// apart by the joins between them.
struct Slot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Image prepared;  // pixels from the calling thread, not yet zeroed; none: made when drawn
  std::optional<Result<BatchOutput>> made;
  std::exception_ptr thrown;
};

// Runs each(i, fonts, options) for every i below `count` on up to `threads` threads, this one
// among them, each thread with its own handle onto `fonts` and copy of `options`, so that its
// reads stay in memory of its own. Items are handed out one at a time: their costs differ too
// much for fixed shares. What each() throws is its own to catch.
template <typename Each>
void on_threads(std::size_t count, std::uint32_t threads, const FontSystem& fonts,
                const LayoutOptions& options, Each&& each) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const FontSystem own_fonts = fonts.handle();
    const LayoutOptions own_options = options;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      each(i, own_fonts, own_options);
    }
  };
  const std::size_t wanted = std::min<std::size_t>(threads, count);
  std::vector<std::thread> helpers;
  if (wanted > 1) {
    try {
      helpers.reserve(wanted - 1);
      while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one share the items.
    } catch (const std::bad_alloc&) {
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

Result<BatchOutput> draw_one(const FontSystem& fonts, const Lorekin& text,
                             const LayoutOptions& options, bool png, Slot& slot) {
  ImageResult image = [&]() -> ImageResult {
    if (!slot.prepared.pixels) return render_image(fonts, text, options, slot.width, slot.height);
    std::memset(slot.prepared.pixels.get(), 0, slot.prepared.size);
    render_into(fonts, text, options, slot.prepared);
    return std::move(slot.prepared);
  }();
  if (!image.ok()) return image.error();
  if (!png) return BatchOutput(std::move(image).value());
  Image drawn = std::move(image).value();
  PngResult encoded = encode_png(drawn.bytes(), drawn.width, drawn.height, PNG_BATCH_LEVEL);
  recycle(std::move(drawn));  // this thread's next image reuses the pixels
  if (!encoded.ok()) return encoded.error();
  return BatchOutput(std::move(encoded).value());
}

}  // namespace

Result<std::vector<BatchOutput>> render_batch(const FontSystem& fonts,
                                              std::span<const Lorekin* const> texts,
                                              const LayoutOptions& options,
                                              const BatchRequest& request, std::uint32_t threads) {
  const Result<std::uint32_t> checked = checked_threads(threads);
  if (!checked.ok()) return checked.error();
  std::vector<Slot> slots(texts.size());
  for (Slot& slot : slots) {
    slot.width = request.width.value_or(0);
    slot.height = request.height.value_or(0);
  }
  if (!request.width || !request.height) {
    on_threads(texts.size(), checked.value(), fonts, options,
               [&](std::size_t i, const FontSystem& own_fonts, const LayoutOptions& own_options) {
                 try {
                   const BlockSize fitted = LayoutEngine(own_fonts).size_of(*texts[i], own_options);
                   if (!request.width) slots[i].width = fitted.width;
                   if (!request.height) slots[i].height = fitted.height;
                 } catch (...) {
                   slots[i].thrown = std::current_exception();
                 }
               });
  }
  // Encoded images go back to their drawing thread's next image, and need no pixels of ours.
  if (!request.png) {
    for (Slot& slot : slots) {
      const std::uint64_t bytes = std::uint64_t{slot.width} * slot.height * 4;
      if (slot.thrown || bytes == 0 || bytes > PREPARED_IMAGE_BYTES) continue;
      Image& image = slot.prepared;
      image.pixels.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes))));
      image.size = static_cast<std::size_t>(bytes);  // none to be had: make_image says so later
      image.width = slot.width;
      image.height = slot.height;
    }
  }
  on_threads(texts.size(), checked.value(), fonts, options,
             [&](std::size_t i, const FontSystem& own_fonts, const LayoutOptions& own_options) {
               Slot& slot = slots[i];
               if (slot.thrown) return;
               try {
                 slot.made.emplace(draw_one(own_fonts, *texts[i], own_options, request.png, slot));
               } catch (...) {
                 slot.thrown = std::current_exception();
               }
             });

  std::vector<BatchOutput> outputs;
  outputs.reserve(texts.size());
  for (Slot& slot : slots) {
    if (slot.thrown) std::rethrow_exception(slot.thrown);
    if (!slot.made->ok()) return slot.made->error();
    outputs.push_back(std::move(*slot.made).value());
  }
  return outputs;
}

}  // namespace lorekin
