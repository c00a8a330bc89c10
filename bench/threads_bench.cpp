// How far the machine itself lets eight threads draw: 20,000 tooltips (the threads row of
// bench/render.py, without the interpreter) on eight threads against one, each thread with
// its own handle onto one font system, best of several runs, the two alternating. When this
// ratio is low, so is the Python row, whatever the binding does. Then the same tooltips
// through render_batch in batches of 500, each batch's images dropped before the next (what
// render_many does below the interpreter; bench/throughput.py has its Python rows).
//
// Not part of the normal build. After building lorekin_core in build/<dir>:
//   c++ -std=c++20 -O2 -pthread -Isrc -I/usr/include/freetype2 bench/threads_bench.cpp \
//     build/<dir>/liblorekin_core.a build/<dir>/fonts/liblorekin_faces.a -lfreetype -lz \
//     -o build/<dir>/threads_bench && build/<dir>/threads_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>
#include <vector>

#include "image/image.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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

// Milliseconds for `total` tooltips drawn by render_batch on `threads` threads, `batch` at a time.
double batch_ms(const lorekin::FontSystem& fonts, const lorekin::Lorekin& text,
                const lorekin::LayoutOptions& options, std::uint32_t threads, int total,
                int batch) {
  const std::vector<const lorekin::Lorekin*> texts(static_cast<std::size_t>(batch), &text);
  const lorekin::BatchRequest request{200, 40, false};
  static lorekin::BatchThreads pool;  // as the module keeps one
  const auto start = Clock::now();
  for (int done = 0; done < total; done += batch) {
    const auto made = lorekin::render_batch(fonts, texts, options, request, threads, &pool);
    if (!made.ok()) return -1.0;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const lorekin::FontSystem fonts = lorekin::FontSystem::modern();
  const lorekin::Lorekin text =
      lorekin::Lorekin::parse("\u00a7bDiamond Sword \u00a77(\u00a7a+7 \u00a77Attack Damage)");
  lorekin::LayoutOptions options = lorekin::LayoutOptions::for_size(16.0f);
  options.shadow = true;
  double one = 1e300, eight = 1e300;
  for (int repeat = 0; repeat < 9; ++repeat) {
    one = std::min(one, draw_ms(fonts, text, options, 1, 20000));
    eight = std::min(eight, draw_ms(fonts, text, options, 8, 20000));
  }
  std::printf("20,000 tooltips: 1 thread %.1f ms, 8 threads %.1f ms, %.2fx\n", one, eight,
              one / eight);
  one = eight = 1e300;
  for (int repeat = 0; repeat < 7; ++repeat) {
    one = std::min(one, batch_ms(fonts, text, options, 1, 20000, 500));
    eight = std::min(eight, batch_ms(fonts, text, options, 8, 20000, 500));
  }
  std::printf("render_batch, 20,000 tooltips by 500: 1 thread %.1f ms, 8 threads %.1f ms, %.2fx\n",
              one, eight, one / eight);
}
