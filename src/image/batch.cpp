// render_batch: a list of texts drawn (and encoded) on several threads at once.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "image/image.hpp"
#include "image/kept.hpp"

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

// ---------------------------------------------------------------------------------------------
// BatchThreads

// The pool's state, shared by the pool and its threads: the last of them to let go frees it.
struct BatchThreads::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // a job, or the end
  std::condition_variable done;  // the last thread running a job finished it
  std::atomic<std::uint32_t> owners{1};
  void (*work)(void*) = nullptr;
  void* context = nullptr;
  std::uint64_t job = 0;        // the current job's number; each thread takes a job once
  std::uint32_t unclaimed = 0;  // threads the current job still wants
  std::uint32_t running = 0;    // threads running it
  std::uint32_t threads = 0;
  bool busy = false;
  bool stop = false;
};

namespace {

// A pool keeps no more threads than this; a batch asking for more helpers gets these.
constexpr std::uint32_t MAX_POOL_THREADS = 256;

void let_go(BatchThreads::Shared* shared) noexcept {
  if (shared->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

void pool_thread(BatchThreads::Shared* shared) {
  std::uint64_t taken = 0;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(
        lock, [&] { return shared->stop || (shared->unclaimed > 0 && shared->job != taken); });
    if (shared->stop) break;
    taken = shared->job;
    --shared->unclaimed;
    ++shared->running;
    void (*const work)(void*) = shared->work;
    void* const context = shared->context;
    lock.unlock();
    work(context);
    lock.lock();
    if (--shared->running == 0) shared->done.notify_all();
  }
  lock.unlock();
  let_go(shared);
}

}  // namespace

BatchThreads::BatchThreads() : shared_(new Shared) {}

BatchThreads::~BatchThreads() {
  if (shared_ == nullptr) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  let_go(shared_);
}

bool BatchThreads::run(std::uint32_t helpers, void (*work)(void*), void* context) {
  if (shared_ == nullptr) return false;  // a child that could not make one
  Shared& shared = *shared_;
  {
    const std::lock_guard lock(shared.mutex);
    if (shared.busy) return false;
    shared.busy = true;
    const std::uint32_t wanted = std::min(helpers, MAX_POOL_THREADS);
    while (shared.threads < wanted) {
      shared.owners.fetch_add(1, std::memory_order_relaxed);
      try {
        std::thread(pool_thread, &shared).detach();
      } catch (...) {  // no more threads to be had: the ones there are share the work
        shared.owners.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
      ++shared.threads;
    }
    shared.work = work;
    shared.context = context;
    shared.unclaimed = std::min(wanted, shared.threads);
    ++shared.job;
  }
  shared.wake.notify_all();
  work(context);
  std::unique_lock lock(shared.mutex);
  shared.unclaimed = 0;  // a thread not yet woken has nothing left to do
  shared.done.wait(lock, [&] { return shared.running == 0; });
  shared.work = nullptr;
  shared.context = nullptr;
  shared.busy = false;
  return true;
}

void BatchThreads::reset_in_child() noexcept {
  // The parent's threads are not in the child, and one of them may have held the lock: the
  // old state is left as it is, never freed.
  shared_ = new (std::nothrow) Shared;
}

namespace {

// Images of at most this many bytes get their pixels from the calling thread, before the
// drawing starts: the pixels of the last batch of that size it let go where it kept them
// (recycle), which need only their ink zeroed again, else new ones, zeroed whole. Drawn on new
// threads, each image's pixels came from that thread's own allocator arena, whose memory went
// back to the system as the results were freed and was faulted in again by the next batch:
// with eight threads, five times the page faults and no faster than one thread. The calling
// thread's arena keeps its memory between batches. Larger images are left to make_image on
// the drawing thread, whose lazily zeroed pages only cost what is drawn.
constexpr std::size_t PREPARED_IMAGE_BYTES = std::size_t{1} << 20;

// The first text in order that failed, of those seen: its error, or what it threw. Written
// under the lock, which only a failure takes; `first` may be read at any time, to skip texts
// that can no longer decide the outcome.
struct FirstFailure {
  std::mutex mutex;
  std::atomic<std::size_t> first{SIZE_MAX};
  std::optional<Error> error;
  std::exception_ptr thrown;

  void note(std::size_t i, std::optional<Error> failed, std::exception_ptr threw) {
    const std::lock_guard lock(mutex);
    if (i >= first.load(std::memory_order_relaxed)) return;
    first.store(i, std::memory_order_relaxed);
    error = failed;
    thrown = std::move(threw);
  }
  bool decided_before(std::size_t i) const noexcept {
    return first.load(std::memory_order_relaxed) <= i;
  }
};

// The prepared pixels of an image of `width` x `height`, or none when there are none to be had
// (the drawing thread makes the image then, and reports the failure).
Image prepare(std::uint32_t width, std::uint32_t height, std::size_t bytes) noexcept {
  if (std::optional<Image> kept = take_kept(bytes)) return std::move(*kept);
  Image image;  // its ink is every byte
  image.pixels.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
  if (!image.pixels) return Image{};
  image.size = bytes;
  image.width = width;
  image.height = height;
  return image;
}

// Runs each(i, fonts, options) for every i below `count` on up to `threads` threads, this one
// among them, each thread with its own handle onto `fonts` and copy of `options`, so that its
// reads stay in memory of its own. Items are handed out one at a time: their costs differ too
// much for fixed shares, and a few at a time left threads idle at the end while one finished
// its last few; a turn at the counter costs far less than an item. What each() throws is its
// own to catch.
template <typename Each>
void on_threads(std::size_t count, std::uint32_t threads, const FontSystem& fonts,
                const LayoutOptions& options, BatchThreads* pool, Each&& each) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const FontSystem own_fonts = fonts.handle();
    const LayoutOptions own_options = options;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      each(i, own_fonts, own_options);
    }
  };
  const std::size_t wanted = std::min<std::size_t>(threads, count);
  if (wanted > 1 && pool != nullptr) {
    using Work = decltype(work);
    const auto run = [](void* context) { (*static_cast<Work*>(context))(); };
    if (pool->run(static_cast<std::uint32_t>(wanted - 1), run, &work)) return;
  }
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

// Draws the text into `out`, which holds its prepared pixels if it has any, and leaves there
// its image or its PNG file's bytes; or says why not.
std::optional<Error> draw_one(const FontSystem& fonts, const Lorekin& text,
                              const LayoutOptions& options, bool png, std::uint32_t width,
                              std::uint32_t height, BatchOutput& out) {
  Image* const prepared = std::get_if<Image>(&out);
  ImageResult image = [&]() -> ImageResult {
    if (prepared == nullptr || !prepared->pixels) {
      return render_image(fonts, text, options, width, height);
    }
    clear_ink(*prepared);  // by its old shape, which may not be this one
    prepared->width = width;
    prepared->height = height;
    render_into(fonts, text, options, *prepared);
    return std::move(*prepared);
  }();
  if (!image.ok()) return image.error();
  if (!png) {
    out = std::move(image).value();
    return std::nullopt;
  }
  Image drawn = std::move(image).value();
  PngResult encoded = encode_png(drawn.bytes(), drawn.width, drawn.height, PngOptions{});
  recycle(std::move(drawn));  // this thread's next image reuses the pixels
  if (!encoded.ok()) return encoded.error();
  out = std::move(encoded).value();
  return std::nullopt;
}

}  // namespace

Result<std::vector<BatchOutput>> render_batch(const FontSystem& fonts,
                                              std::span<const Lorekin* const> texts,
                                              const LayoutOptions& options,
                                              const BatchRequest& request, std::uint32_t threads,
                                              BatchThreads* pool) {
  const Result<std::uint32_t> checked = checked_threads(threads);
  if (!checked.ok()) return checked.error();
  // Each text's size, when the request leaves any side to the text; else all the request's.
  std::vector<BlockSize> fitted;
  FirstFailure failure;
  if (!request.width || !request.height) {
    fitted.resize(texts.size());
    on_threads(texts.size(), checked.value(), fonts, options, pool,
               [&](std::size_t i, const FontSystem& own_fonts, const LayoutOptions& own_options) {
                 try {
                   fitted[i] = LayoutEngine(own_fonts).size_of(*texts[i], own_options);
                 } catch (...) {
                   failure.note(i, std::nullopt, std::current_exception());
                 }
               });
  }
  const auto size_of = [&](std::size_t i) {
    const BlockSize own = fitted.empty() ? BlockSize{} : fitted[i];
    return std::pair{request.width.value_or(own.width), request.height.value_or(own.height)};
  };
  // Every output starts as its prepared pixels, or none; encoded images go back to their
  // drawing thread's next image, and need no pixels of ours.
  std::vector<BatchOutput> outputs;
  outputs.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto [width, height] = size_of(i);
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if (request.png) {
      outputs.emplace_back(std::in_place_type<std::vector<std::uint8_t>>);
    } else if (bytes == 0 || bytes > PREPARED_IMAGE_BYTES || failure.decided_before(i)) {
      outputs.emplace_back(Image{});
    } else {
      outputs.emplace_back(prepare(width, height, static_cast<std::size_t>(bytes)));
    }
  }
  on_threads(texts.size(), checked.value(), fonts, options, pool,
             [&](std::size_t i, const FontSystem& own_fonts, const LayoutOptions& own_options) {
               if (failure.decided_before(i)) return;
               const auto [width, height] = size_of(i);
               try {
                 std::optional<Error> failed = draw_one(own_fonts, *texts[i], own_options,
                                                        request.png, width, height, outputs[i]);
                 if (failed) failure.note(i, failed, nullptr);
               } catch (...) {
                 failure.note(i, std::nullopt, std::current_exception());
               }
             });
  if (failure.thrown) std::rethrow_exception(failure.thrown);
  if (failure.error) return *failure.error;
  return outputs;
}

}  // namespace lorekin
