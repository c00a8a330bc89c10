// Threads sharing font systems: first uses of every face slot race and still load each face
// once; measuring, rasterizing, layout and rendering from many threads at once give the same
// bytes as one thread does; children forked while threads draw draw too. Meant for the
// ThreadSanitizer build as much as for the plain one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "image/image.hpp"
#include "layout/layout.hpp"
#include "render/render.hpp"
#include "system/system.hpp"
#include "system/system_testing.hpp"
#include "text/text.hpp"

namespace lorekin {
namespace {

constexpr int THREADS = 16;

// Runs body(t) on THREADS threads released together, so that first uses really collide.
template <typename Body>
void on_threads(Body body) {
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(static_cast<std::size_t>(t));
    });
  }
  for (std::thread& thread : threads) thread.join();
}

constexpr std::array<FontStyle, 4> STYLES = {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic,
                                             FontStyle::BoldItalic};
constexpr std::array<FontFamily, 2> SHARED = {FontFamily::Enchanting, FontFamily::Illager};
constexpr std::size_t SLOTS = STYLES.size() + SHARED.size();

// What one thread saw of one slot of one system.
struct SlotView {
  const Face* face = nullptr;
  float width = 0.0f;
  RasterizedGlyph glyph;
  friend bool operator==(const SlotView&, const SlotView&) = default;
};

SlotView use_slot(const FontSystem& fs, std::size_t slot) {
  if (slot < STYLES.size()) {
    const FontStyle style = STYLES[slot];
    return {&fs.face(style), fs.measure_text_styled("Ag 一!", style, 16),
            rasterize(fs, U'g', style, 16)};
  }
  const FontFamily family = SHARED[slot - STYLES.size()];
  const Face& face = fs.font_for_family(family);
  return {&face, fs.measure_text_family("Abc xyz", family, 16),
          face.rasterize(face.glyph_index(U'a'), 16)};
}

// The only test here that touches the process-wide faces, so that it sees their first use
// (ctest also runs every test in a process of its own).
TEST(Threads, FirstUsesOfEveryFaceLoadItOnce) {
  const FontSystem legacy = FontSystem::legacy();
  const FontSystem modern = FontSystem::modern();
  const std::array<const FontSystem*, 2> systems = {&legacy, &modern};
  ASSERT_FALSE(is_loaded(legacy, FontFamily::Enchanting));
  ASSERT_FALSE(is_loaded(legacy, FontFamily::Illager));

  // seen[thread][system * SLOTS + slot]; each thread starts at a different slot.
  std::vector<std::array<SlotView, 2 * SLOTS>> seen(THREADS);
  on_threads([&](std::size_t t) {
    for (std::size_t k = 0; k < 2 * SLOTS; ++k) {
      const std::size_t i = (k + t) % (2 * SLOTS);
      seen[t][i] = use_slot(*systems[i / SLOTS], i % SLOTS);
    }
  });

  for (std::size_t t = 1; t < THREADS; ++t) EXPECT_TRUE(seen[t] == seen[0]) << "thread " << t;
  for (const FontSystem* fs : systems) {
    for (const FontStyle style : STYLES) EXPECT_EQ(load_count(*fs, style), 1u);
    for (const FontFamily family : SHARED) EXPECT_EQ(load_count(*fs, family), 1u);
  }
  // The shared faces are one per process; the style faces one per system.
  for (std::size_t slot = 0; slot < SLOTS; ++slot) {
    const bool shared = slot >= STYLES.size();
    EXPECT_EQ(seen[0][slot].face == seen[0][SLOTS + slot].face, shared) << "slot " << slot;
  }
  EXPECT_GT(seen[0][0].glyph.coverage.size(), 0u);
}

// One drawing request and everything it yields, compared whole.
struct Request {
  std::string legacy_text;
  LayoutOptions options;
  std::uint32_t width;
  std::uint32_t height;
};

struct Drawn {
  float measured = 0.0f;
  std::vector<RasterizedGlyph> glyphs;
  std::vector<float> layout;  // per glyph: ch, x, y, flags; then width and height
  std::vector<std::uint8_t> image;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

Drawn draw(const FontSystem& fs, const Request& r) {
  Drawn out;
  const Lorekin text = Lorekin::parse(r.legacy_text);
  out.measured = fs.measure_text(r.legacy_text, r.options.size);
  for (const Span& span : text.spans) {
    const FontStyle style = font_style_of(span.style);
    for (const char c : span.text.substr(0, 4)) {
      out.glyphs.push_back(rasterize(fs, static_cast<unsigned char>(c), style, r.options.size));
    }
  }
  const TextRenderContext context(fs);
  const LayoutResult layout = context.layout_at(text, r.options, 1.5f, 2.0f);
  for (const PositionedGlyph& g : layout.glyphs) {
    out.layout.insert(
        out.layout.end(),
        {static_cast<float>(g.ch), g.x, g.y,
         static_cast<float>(g.is_shadow + 2 * static_cast<int>(font_style_of(*g.style)))});
  }
  out.layout.insert(out.layout.end(), {layout.width, layout.height});
  out.image.assign(std::size_t{r.width} * r.height * 4, 0);
  SoftwareRenderer renderer(fs, out.image, r.width, r.height);
  EXPECT_TRUE(context.render(renderer, text, r.options, 1.5f, 2.0f).ok());
  return out;
}

LayoutOptions options(float size, TextAlign align, bool shadow, std::optional<float> wrap,
                      float spacing) {
  return {size, align, shadow, wrap, spacing};
}

TEST(Threads, DrawingFromManyThreadsMatchesOneThread) {
  // Several styles, pages of the character tables far apart, shadows, wrapping, alignment.
  const std::vector<Request> requests = {
      {"§cHello §lworld", options(16, TextAlign::Left, true, {}, -1), 200, 40},
      {"§oitalic §lbold italic\n§rplain", options(12.5f, TextAlign::Center, false, 60.0f, 2), 96,
       64},
      {"一二 ΩЖ → éà", options(24, TextAlign::Right, true, 50.0f, 0), 80, 120},
      {"§9W§eM§lQ§a§oZ", options(40, TextAlign::Left, true, {}, 0), 64, 48},
  };
  std::vector<Drawn> expected;
  {
    const FontSystem fs = FontSystem::modern();
    for (const Request& r : requests) expected.push_back(draw(fs, r));
  }

  // A fresh system, so that face loads and lookup-page fills race too.
  const FontSystem shared = FontSystem::modern();
  constexpr std::size_t ROUNDS = 2;
  std::vector<std::vector<Drawn>> seen(THREADS);
  on_threads([&](std::size_t t) {
    for (std::size_t k = 0; k < ROUNDS * requests.size(); ++k) {
      seen[t].push_back(draw(shared, requests[(k + t) % requests.size()]));
    }
  });

  for (std::size_t t = 0; t < THREADS; ++t) {
    for (std::size_t k = 0; k < seen[t].size(); ++k) {
      EXPECT_TRUE(seen[t][k] == expected[(k + t) % requests.size()])
          << "thread " << t << ", request " << (k + t) % requests.size();
    }
  }
  EXPECT_GT(std::count_if(expected[0].image.begin(), expected[0].image.end(),
                          [](std::uint8_t b) { return b != 0; }),
            0);
}

// A batch spreads its texts over threads, each through a handle onto one system that none has
// used yet, and gives what one thread drawing them in turn gives, whether its threads are a
// pool's or its own.
TEST(Threads, BatchOnANewSystemMatchesOneThread) {
  std::vector<Lorekin> texts;
  for (const char* t : {"\u00a7cHello \u00a7lworld", "\u00a7oitalic \u00a7lbold italic",
                        "\u4e00\u4e8c \u03a9\u0416 \u2192", ""}) {
    for (int k = 0; k < 8; ++k) texts.push_back(Lorekin::parse(t));
  }
  std::vector<const Lorekin*> pointers;
  for (const Lorekin& t : texts) pointers.push_back(&t);
  const LayoutOptions layout = options(18, TextAlign::Left, true, {}, -1);
  for (const bool png : {false, true}) {
    const BatchRequest request{std::nullopt, std::nullopt, png};
    const FontSystem alone = FontSystem::modern();
    Result<std::vector<BatchOutput>> expected = render_batch(alone, pointers, layout, request, 1);
    ASSERT_TRUE(expected.ok());
    // Four threads' batches at once on one pool, twice: one at a time has the pool's threads,
    // the others start their own. Each caller first lets go of a batch, whose pixels its next
    // one hands to the drawing threads.
    const FontSystem shared = FontSystem::modern();
    BatchThreads pool;
    std::vector<std::thread> callers;
    std::vector<std::optional<Result<std::vector<BatchOutput>>>> made(8);
    for (std::size_t c = 0; c < 4; ++c) {
      callers.emplace_back([&, c] {
        Result<std::vector<BatchOutput>> first =
            render_batch(shared, pointers, layout, request, 8, &pool);
        if (first.ok()) {
          for (auto out = first.value().rbegin(); out != first.value().rend(); ++out) {
            if (Image* image = std::get_if<Image>(&*out)) recycle(std::move(*image));
          }
        }
        for (std::size_t round = 0; round < 2; ++round) {
          made[c * 2 + round].emplace(render_batch(shared, pointers, layout, request, 8, &pool));
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    for (const auto& batch : made) {
      ASSERT_TRUE(batch->ok());
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (png) {
          EXPECT_EQ(std::get<1>(batch->value()[i]), std::get<1>(expected.value()[i])) << i;
        } else {
          EXPECT_TRUE(std::ranges::equal(std::get<0>(batch->value()[i]).bytes(),
                                         std::get<0>(expected.value()[i]).bytes()))
              << i;
        }
      }
    }
  }
}

// fork() copies only the calling thread: a lock another thread holds at that moment must not
// stay held in the child. Four threads draw glyphs no cache holds (every draw at a new size
// takes a face's lock and a cache shard's lock) while children are forked; each child draws,
// from the cache and afresh, and exits. A child still running after 10 seconds has hung.
TEST(Threads, ChildrenForkedWhileThreadsDrawDrawAndExit) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // The fork handlers hold every lock of every system at once, past the 64 held locks that
  // ThreadSanitizer's deadlock detector can follow.
  GTEST_SKIP() << "ThreadSanitizer follows at most 64 locks held at once";
#endif
#endif
  const FontSystem fs = FontSystem::modern();
  const Request cached{"§cHello §lworld ΩЖ", options(12, TextAlign::Left, true, {}, 0), 120, 20};
  const Drawn expected = draw(fs, cached);
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  for (unsigned seed = 0; seed < 4; ++seed) {
    threads.emplace_back([&, seed] {
      std::minstd_rand rng(seed);
      std::uniform_real_distribution<float> size(8.0f, 40.0f);
      const Face& enchanting = fs.font_for_family(FontFamily::Enchanting);
      while (running.load(std::memory_order_relaxed)) {
        const float s = size(rng);
        const Request r{"§lAg 一二 §oΩЖ", options(s, TextAlign::Left, true, {}, 0), 96, 48};
        draw(fs, r);
        enchanting.rasterize(enchanting.glyph_index(U'a'), s);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int n = 0; n < 20; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const Request fresh{"ĀāĂ §lЀЁ",
                          options(13.25f + static_cast<float>(n), TextAlign::Left, false, {}, 0),
                          96, 24};
      draw(fs, fresh);
      const Face& enchanting = fs.font_for_family(FontFamily::Enchanting);
      enchanting.rasterize(enchanting.glyph_index(U'b'), 13.25f + static_cast<float>(n));
      _exit(draw(fs, cached) == expected ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_EQ(done, pid) << "child " << n << " hung";
    EXPECT_TRUE(done != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child " << n << " drew wrong or failed";
    if (done != pid) break;
  }
  running.store(false, std::memory_order_relaxed);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace lorekin
