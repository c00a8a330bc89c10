// How far the machine itself lets threads draw: 20,000 tooltips (the threads row of
// bench/render.py, without the interpreter) on N threads against one, each thread with its own
// handle onto one font system, best of several runs, the two alternating. When this ratio is
// low, so is the Python row, whatever the binding does. Then the same tooltips through
// render_batch in batches of 500, each batch's images dropped before the next (what
// render_many does below the interpreter; bench/throughput.py has its Python rows), as images
// and as PNG files.
//
// Not part of the normal build. After building lorekin_core in build/<dir>:
//   c++ -std=c++20 -O2 -pthread -Isrc -I/usr/include/freetype2 bench/threads_bench.cpp \
//     build/<dir>/liblorekin_core.a build/<dir>/fonts/liblorekin_faces.a -lfreetype \
//     -ldeflate -lzip -o build/<dir>/threads_bench
//   taskset -c 7-14 build/<dir>/threads_bench [N ...]   (thread counts; 8 when none)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>
#include <vector>

#include "image/image.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BATCH = 500;

// Milliseconds for `threads` threads sharing nothing to run `total` turns of arithmetic that
// touches no memory: what the machine gives threads at best, to read the rows below against.
double alone_ms(int threads, long total) {
  std::vector<std::thread> workers;
  std::vector<std::uint64_t> out(static_cast<std::size_t>(threads) * 8);
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t x = static_cast<std::uint64_t>(t) + 1;
      for (long i = 0; i < total / threads; ++i)
        x = x * 6364136223846793005u + 1442695040888963407u;
      out[static_cast<std::size_t>(t) * 8] = x;
    });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds for `total` tooltips drawn by `threads` threads.
double draw_ms(const lorekin::FontSystem& fonts, const lorekin::Lorekin& text,
               const lorekin::LayoutOptions& options, int threads, int total) {
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      const lorekin::FontSystem own = fonts.handle();
      for (int i = 0; i < total / threads; ++i) {
        lorekin::ImageResult made = lorekin::render_image(own, text, options, 200, 40);
        if (made.ok()) lorekin::recycle(std::move(made).value());
      }
    });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds for `total` tooltips drawn by render_batch on `threads` threads, `batch` at a
// time, the images dropped on this thread as the module's results are.
double batch_ms(const lorekin::FontSystem& fonts, const lorekin::Lorekin& text,
                const lorekin::LayoutOptions& options, std::uint32_t threads, int total, int batch,
                bool png) {
  const std::vector<const lorekin::Lorekin*> texts(static_cast<std::size_t>(batch), &text);
  const lorekin::BatchRequest request{200, 40, png};
  static lorekin::BatchThreads pool;  // as the module keeps one
  const auto start = Clock::now();
  for (int done = 0; done < total; done += batch) {
    auto made = lorekin::render_batch(fonts, texts, options, request, threads, &pool);
    if (!made.ok()) return -1.0;
    for (lorekin::BatchOutput& out : made.value()) {
      if (auto* image = std::get_if<lorekin::Image>(&out)) lorekin::recycle(std::move(*image));
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Best of many short runs of each side, alternating, scaled to 20,000 tooltips: on a shared
// machine a short run more often finds the processors to itself.
template <typename Time>
void row(const char* name, int threads, int repeats, double scale, Time&& time) {
  time(threads);  // every thread's first images and glyphs
  double one = 1e300, many = 1e300;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    one = std::min(one, time(1));
    many = std::min(many, time(threads));
  }
  std::printf("%-44s 1 thread %8.1f ms, %d threads %8.1f ms, %5.2fx\n", name, one * scale, threads,
              many * scale, one / many);
}

}  // namespace

int main(int argc, char** argv) {
  const lorekin::FontSystem fonts = lorekin::FontSystem::modern();
  const lorekin::Lorekin text =
      lorekin::Lorekin::parse("\u00a7bDiamond Sword \u00a77(\u00a7a+7 \u00a77Attack Damage)");
  lorekin::LayoutOptions options = lorekin::LayoutOptions::for_size(16.0f);
  options.shadow = true;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts.push_back(8);
  for (const int n : counts) {
    const auto t = static_cast<std::uint32_t>(n);
    row("arithmetic alone (the machine's own limit)", n, 15, 1.0,
        [&](int k) { return alone_ms(k, 200000000L); });
    row("20,000 tooltips, C++ threads", n, 31, 5.0,
        [&](int k) { return draw_ms(fonts, text, options, k, 4000); });
    row("render_batch, 20,000 tooltips by 500", n, 31, 5.0,
        [&](int k) { return batch_ms(fonts, text, options, k == 1 ? 1 : t, 4000, BATCH, false); });
    row("render_batch png, 20,000 tooltips by 500", n, 5, 20.0,
        [&](int k) { return batch_ms(fonts, text, options, k == 1 ? 1 : t, 1000, BATCH, true); });
  }
}
