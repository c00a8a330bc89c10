#pragma once
// Drawing laid-out text into an RGBA image held in memory.
//
// Image format: width x height pixels, rows from the top, pixels left to right, 4 bytes per
// pixel (red, green, blue, alpha), not premultiplied; pixel (x, y) starts at byte
// (y * width + x) * 4. A new image is all zero: transparent black.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "layout/layout.hpp"
#include "system/system.hpp"

namespace lorekin {

// One glyph to draw: where the layout put it, the colour the render context chose for this
// copy, and its run's style record as the text holds it. A renderer takes what else it needs
// (the face, later decorations) from the record, so new run properties reach it unchanged.
struct GlyphDraw {
  char32_t ch;
  const RunStyle& style;
  Rgba color;  // the run's colour (white when it has none), or its shadow colour
  float x;     // pen position, image pixels
  float y;     // baseline, image pixels (y down)
  float size;
  bool is_shadow;
};

// One decoration line to fill: the layout's rectangle (image pixels, right and bottom
// exclusive), the colour chosen as for its glyph, and the run's record.
struct RectDraw {
  const RunStyle& style;
  Rgba color;
  float left, top, right, bottom;
  bool is_shadow;
};

// Something that draws one glyph. An error (RendererStopped, say) is the interface's way for a
// renderer that can fail (an output that runs out of room) to stop a render; the software
// renderer never fails.
// A renderer may also rule out lines it cannot show (LineCull), so that their glyphs are
// neither laid out nor handed over; by default it sees every line.
class TextRenderer : public LineCull {
 public:
  virtual Status render_glyph(const GlyphDraw& glyph) = 0;
  // A shadow copy and then its glyph, when nothing is drawn between them: a renderer may draw
  // the two together, with the bytes of drawing them one after the other, as this default does.
  virtual Status render_pair(const GlyphDraw& shadow, const GlyphDraw& glyph) {
    if (Status drawn = render_glyph(shadow); !drawn.ok()) return drawn;
    return render_glyph(glyph);
  }
  // Decorations come only when the layout options ask for them; a renderer that has no use
  // for them keeps this default, which draws nothing.
  virtual Status render_rect(const RectDraw&) { return {}; }
  bool below_output(FontStyle, float, float) const override { return false; }
};

// Rasterizes each glyph with the font system and composites its coverage into the caller's
// buffer with straight-alpha source-over blending in integer arithmetic. Never reads or writes
// outside the buffer, whatever its length. A renderer draws on the thread that made it: it
// works from that thread's memo of the bitmaps drawn before.
class SoftwareRenderer final : public TextRenderer {
 public:
  SoftwareRenderer(const FontSystem& fonts, std::span<std::uint8_t> buffer, std::uint32_t width,
                   std::uint32_t height) noexcept;

  Status render_glyph(const GlyphDraw& glyph) override;
  // A glyph and its shadow remembered whole and landing wholly inside the image are drawn in
  // one pass from this thread's memo of the two composited over blank pixels (only pixels
  // already drawn on are composited, shadow then glyph); any other pair one by one.
  Status render_pair(const GlyphDraw& shadow, const GlyphDraw& glyph) override;
  // Fills the pixels whose centres lie inside the rectangle, at least one row and column of
  // a rectangle that is not empty, compositing the colour as a glyph's full coverage.
  Status render_rect(const RectDraw& rect) override;
  // From the face's bounds, as drawing rules out a glyph below the image.
  bool below_output(FontStyle style, float size, float baseline) const override;
  // Tells the renderer that every pixel of its buffer is zero, as in a new image: a pixel it
  // has not written since is then known to be blank, and a glyph landing only on such pixels
  // is stored without reading them.
  void assume_blank() noexcept { blank_ = true; }

  // The image rows [first, end) this renderer may have written (first == end: none). Pixels
  // outside them are as they were.
  struct Rows {
    std::uint32_t first = 0, end = 0;
  };
  Rows rows_written() const noexcept {
    if (box_count_ == 0) return {};
    Rows rows{boxes_[0].top, boxes_[0].bottom};
    for (std::size_t i = 1; i < box_count_; ++i) {
      rows = {std::min(rows.first, boxes_[i].top), std::max(rows.end, boxes_[i].bottom)};
    }
    return rows;
  }
  // Rectangles of pixels, rows [top, bottom) and columns [left, right), that together hold
  // every pixel this renderer may have written: at most MOST_BOXES, one a line of text as a
  // rule, so that an image drawn on again need clear only these (lines are seldom as wide as
  // the image). Boxes may overlap.
  struct Box {
    std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
  };
  static constexpr std::size_t MOST_BOXES = 8;
  std::span<const Box> boxes_written() const noexcept { return {boxes_.data(), box_count_}; }

 private:
  // What a glyph's bitmap depends on: the face the draw's record selects (a family's, or a
  // style of the system's; face ids are never reused), the character, the size's bits. Not the
  // pen position, not the colour.
  struct BitmapKey {
    std::uint32_t face = 0;
    char32_t ch = 0;
    std::uint32_t size_bits = 0;
    friend bool operator==(const BitmapKey&, const BitmapKey&) = default;
  };
  struct Memo;        // the bitmaps this thread drew before (software_renderer.cpp)
  struct GlyphSteps;  // render_glyph, step by step (software_renderer.cpp)
  struct PairMemo;    // glyphs and their shadows this thread drew together (software_renderer.cpp)

  bool draw_pair(const GlyphDraw& shadow, const GlyphDraw& glyph);
  bool draw_remembered(const GlyphDraw& glyph) noexcept;

  // The system's face of `style`, taken from the system once per renderer.
  const Face& styled_face(FontStyle style);

  const FontSystem* fonts_;
  std::span<std::uint8_t> buffer_;
  std::uint32_t width_;
  std::uint32_t height_;
  Memo* memo_;                 // this thread's, or null when the font system caches nothing
  PairMemo* pairs_ = nullptr;  // this thread's, taken at the first pair
  std::array<const Face*, 4> styled_{};  // by FontStyle, once taken
  bool whole_image_;                     // every row of the image is in the buffer
  bool plain_;          // a memo, the whole image and no packs: draw_remembered may draw
  bool blank_ = false;  // pixels outside the boxes are zero (assume_blank)
  std::array<Box, MOST_BOXES> boxes_{};
  std::size_t box_count_ = 0;
  // Rows [first, end) and columns [left, right) inside the image, none empty. A rectangle
  // whose rows meet the last box's (the same line of text) widens it, as does any once all
  // boxes are taken.
  void wrote(std::uint64_t first, std::uint64_t end, std::uint64_t left,
             std::uint64_t right) noexcept {
    const auto f = static_cast<std::uint32_t>(first), e = static_cast<std::uint32_t>(end);
    const auto l = static_cast<std::uint32_t>(left), r = static_cast<std::uint32_t>(right);
    if (box_count_ > 0) {
      Box& last = boxes_[box_count_ - 1];
      if ((f < last.bottom && last.top < e) || box_count_ == MOST_BOXES) {
        last = {std::min(last.top, f), std::max(last.bottom, e), std::min(last.left, l),
                std::max(last.right, r)};
        return;
      }
    }
    if (box_count_ > 0) {
      const Box& last = boxes_[box_count_ - 1];
      before_top_ = std::min(before_top_, last.top);
      before_bottom_ = std::max(before_bottom_, last.bottom);
    }
    boxes_[box_count_++] = {f, e, l, r};
  }
  // The rows the boxes before the last span: those boxes no longer change.
  std::uint32_t before_top_ = UINT32_MAX, before_bottom_ = 0;
  // Records a draw of rows [first, end) and columns [left, right) as wrote does, and tells
  // whether the columns [left, reach) of those rows were known blank before it: the buffer
  // started so and no box met them. Inline for the common draw, the next glyph of the line the
  // last box holds, right of all it holds, with the earlier boxes' lines wholly above or below.
  bool claim(std::uint32_t first, std::uint32_t end, std::uint32_t left, std::uint32_t right,
             std::uint32_t reach) noexcept {
    if (box_count_ > 0) {
      Box& last = boxes_[box_count_ - 1];
      if (first < last.bottom && last.top < end && left >= last.right &&
          (end <= before_top_ || first >= before_bottom_)) {
        last = {std::min(last.top, first), std::max(last.bottom, end), last.left, right};
        return blank_;
      }
    }
    return claim_elsewhere(first, end, left, right, reach);
  }
  bool claim_elsewhere(std::uint32_t first, std::uint32_t end, std::uint32_t left,
                       std::uint32_t right, std::uint32_t reach) noexcept;
  // The last rasterization that did not go to the memo (a window of a large bitmap, which
  // depends on where the glyph lands, or any glyph when there is no memo), reused by the next
  // draw of that glyph when it needs no pixels outside it.
  bool has_last_ = false;
  BitmapKey last_key_;
  RasterizedWindow last_;
  // The bounds of the last face and size drawn, for skipping glyphs that cannot touch the image.
  const Face* bounds_face_ = nullptr;
  float bounds_size_ = 0.0f;
  Face::PixelBounds bounds_{};
};

// Lays text out and hands every positioned glyph, shadow copies first, to a renderer, each
// followed by its decorations. Colours: the run's colour (white when it has none); a shadow
// copy takes the run's shadow colour when it has one (alpha 0: the copy is not drawn), else
// its colour's shadow. Obfuscated runs, when the options carry a seed, draw stand-ins of the
// same advance from the same face (same_advance_char), chosen from the seed and the glyph's
// place in the text; a shadow copy shows its glyph's stand-in.
class TextRenderContext {
 public:
  explicit TextRenderContext(const FontSystem& fonts) noexcept : fonts_(&fonts) {}

  LayoutResult layout_at(const Lorekin& text, const LayoutOptions& options, float x, float y) const;
  // Stops at the first glyph the renderer fails on, with its error; what was drawn before
  // stays drawn.
  Status render(TextRenderer& renderer, const Lorekin& text, const LayoutOptions& options, float x,
                float y) const;

 private:
  Status draw(TextRenderer& renderer, const LayoutResult& layout,
              const LayoutOptions& options) const;

  const FontSystem* fonts_;
};

// The obfuscation seed of frame `frame` of an animation drawn from `seed`: frame 0 draws with
// the seed itself, and every later frame other stand-ins, unrelated to its neighbours'.
std::uint64_t frame_seed(std::uint64_t seed, std::uint64_t frame) noexcept;

// One line of plain text in one family's face, into a buffer of the format above: no layout,
// colour, shadow or blending; each covered pixel becomes white with the coverage as alpha, the
// later glyph winning. The pen starts at x = 0 with the baseline at the face's ascent (0.8 of
// the size for a face without line metrics); a space advances 0.4 of the size and control
// characters are skipped. The face loads even when nothing is drawn, so a face that will not
// load always throws InternalError. Never reads or writes outside the buffer.
void render_family(const FontSystem& fonts, FontFamily family, std::string_view text, float size,
                   std::span<std::uint8_t> buffer, std::uint32_t width, std::uint32_t height);

// Source-over of one coverage sample k of colour `src` onto the pixel `dst` (4 bytes), exact
// integer arithmetic with every division rounded down.
void composite_pixel(Rgba src, std::uint8_t k, std::uint8_t* dst) noexcept;

}  // namespace lorekin
