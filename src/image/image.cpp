#include "image/image.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "image/kept.hpp"

namespace lorekin {

namespace {

Error size_error(ErrorCode code, std::uint32_t width, std::uint32_t height) noexcept {
  Error error{code};
  error.width = width;
  error.height = height;
  return error;
}

// The images this thread let go last, all of one byte count, newest last: a thread drawing
// one size at a time keeps one, and one that let go a batch of one size keeps it (up to
// KEPT_IMAGES images, KEPT_TOTAL_BYTES in all) for its next batch. An image of another byte
// count frees them first, so that what stays is never more than the last run of images the
// program itself held at once.
struct Kept {
  std::vector<Image> images;
  std::size_t bytes = 0;

  void clear() noexcept {
    images.clear();
    bytes = 0;
  }
};

Kept& kept_images() noexcept {
  thread_local Kept kept;
  return kept;
}

}  // namespace

void clear_ink(const Image& image) noexcept {
  std::uint8_t* const pixels = image.pixels.get();
  if (pixels == nullptr) return;
  if (image.ink_box_count == 0 || image.ink_box_count > image.ink_boxes.size()) {
    const std::size_t end = std::min(image.ink_end, image.size);
    const std::size_t begin = std::min(image.ink_begin, end);
    std::memset(pixels + begin, 0, end - begin);
    return;
  }
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::size_t i = 0; i < image.ink_box_count; ++i) {
    const SoftwareRenderer::Box& box = image.ink_boxes[i];
    const std::uint32_t right = std::min(box.right, image.width);
    const std::uint32_t bottom = std::min(box.bottom, image.height);
    if (box.left >= right) continue;
    const std::size_t bytes = std::size_t{right - box.left} * 4;
    for (std::uint32_t y = box.top; y < bottom; ++y) {
      std::memset(pixels + y * stride + std::size_t{box.left} * 4, 0, bytes);
    }
  }
}

std::optional<Image> take_kept(std::size_t bytes) noexcept {
  Kept& kept = kept_images();
  if (kept.images.empty() || kept.images.back().size != bytes) return std::nullopt;
  std::optional<Image> taken(std::move(kept.images.back()));
  kept.images.pop_back();
  kept.bytes -= bytes;
  return taken;
}

void recycle(Image&& done) noexcept {
  if (done.pixels == nullptr || done.size > KEPT_IMAGE_BYTES) return;  // freed with `done`
  Kept& kept = kept_images();
  if (!kept.images.empty() && kept.images.back().size != done.size) kept.clear();
  if (kept.images.size() >= KEPT_IMAGES || kept.bytes + done.size > KEPT_TOTAL_BYTES) return;
  try {
    kept.images.push_back(std::move(done));
  } catch (const std::bad_alloc&) {
    return;  // `done` is freed
  }
  kept.bytes += kept.images.back().size;
}

ImageResult make_image(std::uint32_t width, std::uint32_t height) noexcept {
  // Both sides are below 2^32, so their product fits 64 bits; the four channels may not.
  const std::uint64_t pixel_count = std::uint64_t{width} * height;
  if (pixel_count > static_cast<std::uint64_t>(INT64_MAX) / 4) {
    return size_error(ErrorCode::CapacityOverflow, width, height);
  }
  const std::uint64_t bytes = pixel_count * 4;
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    // More than the address space holds.
    if (bytes > SIZE_MAX) return size_error(ErrorCode::OutOfMemory, width, height);
  }
  Image image;
  image.size = static_cast<std::size_t>(bytes);
  image.width = width;
  image.height = height;
  if (image.size == 0) return image;
  if (std::optional<Image> kept = take_kept(image.size)) {
    clear_ink(*kept);
    image.pixels = std::move(kept->pixels);
    return image;
  }
  image.pixels.reset(static_cast<std::uint8_t*>(std::calloc(image.size, 1)));
  if (!image.pixels) return size_error(ErrorCode::OutOfMemory, width, height);
  return image;
}

void render_into(const FontSystem& fonts, const Lorekin& text, const LayoutOptions& options,
                 Image& image) {
  SoftwareRenderer renderer(fonts, image.bytes(), image.width, image.height);
  renderer.assume_blank();  // as the image is handed over
  TextRenderContext(fonts).render(renderer, text, options, 0.0f, 0.0f);
  const SoftwareRenderer::Rows rows = renderer.rows_written();
  image.ink_begin = std::size_t{rows.first} * image.width * 4;
  image.ink_end = std::size_t{rows.end} * image.width * 4;
  const std::span<const SoftwareRenderer::Box> boxes = renderer.boxes_written();
  std::copy(boxes.begin(), boxes.end(), image.ink_boxes.begin());
  image.ink_box_count = boxes.size();
}

ImageResult render_image(const FontSystem& fonts, const Lorekin& text, const LayoutOptions& options,
                         std::uint32_t width, std::uint32_t height) {
  ImageResult made = make_image(width, height);
  if (made.ok()) render_into(fonts, text, options, made.value());
  return made;
}

ImageResult render_family_image(const FontSystem& fonts, FontFamily family, std::string_view text,
                                float size, std::uint32_t width, std::uint32_t height) {
  ImageResult made = make_image(width, height);
  if (made.ok()) render_family(fonts, family, text, size, made.value().bytes(), width, height);
  return made;
}

}  // namespace lorekin
