// render_batch: a list of texts drawn (and encoded) on several threads at once.

#include <algorithm>
#include <atomic>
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

// One text's outcome, written only by the thread that drew it and read after every thread
// has joined.
struct Slot {
  std::optional<Result<BatchOutput>> made;
  std::exception_ptr thrown;
};

Result<BatchOutput> draw_one(const FontSystem& fonts, const Lorekin& text,
                             const LayoutOptions& options, const BatchRequest& request) {
  std::uint32_t width = request.width.value_or(0);
  std::uint32_t height = request.height.value_or(0);
  if (!request.width || !request.height) {
    const BlockSize fitted = LayoutEngine(fonts).size_of(text, options);
    width = request.width.value_or(fitted.width);
    height = request.height.value_or(fitted.height);
  }
  ImageResult image = render_image(fonts, text, options, width, height);
  if (!image.ok()) return image.error();
  if (!request.png) return BatchOutput(std::move(image).value());
  Image drawn = std::move(image).value();
  PngResult png = encode_png(drawn.bytes(), drawn.width, drawn.height, PNG_BATCH_LEVEL);
  recycle(std::move(drawn));  // this thread's next image reuses the pixels
  if (!png.ok()) return png.error();
  return BatchOutput(std::move(png).value());
}

}  // namespace

Result<std::vector<BatchOutput>> render_batch(const FontSystem& fonts,
                                              std::span<const Lorekin* const> texts,
                                              const LayoutOptions& options,
                                              const BatchRequest& request, std::uint32_t threads) {
  const Result<std::uint32_t> checked = checked_threads(threads);
  if (!checked.ok()) return checked.error();
  std::vector<Slot> slots(texts.size());
  // Texts are handed out one at a time: their costs differ too much for fixed shares.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each thread reads a handle and options of its own, away from the lines others write.
    const FontSystem own_fonts = fonts.handle();
    const LayoutOptions own_options = options;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < texts.size();) {
      try {
        slots[i].made.emplace(draw_one(own_fonts, *texts[i], own_options, request));
      } catch (...) {
        slots[i].thrown = std::current_exception();
      }
    }
  };
  const std::size_t wanted = std::min<std::size_t>(checked.value(), texts.size());
  std::vector<std::thread> helpers;
  if (wanted > 1) {
    try {
      helpers.reserve(wanted - 1);
      while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one share the texts.
    } catch (const std::bad_alloc&) {
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();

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
