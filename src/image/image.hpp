#pragma once
// Owned RGBA images in the format of render/render.hpp, the renders that make one, PNG
// encoding and decoding of such images, and animations of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/base.hpp"
#include "component/component.hpp"
#include "layout/layout.hpp"
#include "render/render.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin {

// An image that owns its pixels: width * height * 4 bytes, all zero (transparent black) when
// made. The pixels come from calloc, which hands out zero pages lazily, so a large image costs
// only what is drawn on it.
struct Image {
  struct Free {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> pixels;  // null when the image has no pixels
  std::size_t size = 0;                        // bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Every byte outside [ink_begin, ink_end) is zero, so that a recycled image's next user
  // zeroes only these again. Whoever writes pixels outside them widens them: a new image
  // claims every byte, and only render_image narrows them, to the rows its drawing touched.
  std::size_t ink_begin = 0;
  std::size_t ink_end = SIZE_MAX;
  // Narrower still when ink_box_count > 0: every pixel outside these rectangles (of this
  // image's width) is zero too. Whoever widens the ink above sets the count to 0.
  std::array<SoftwareRenderer::Box, SoftwareRenderer::MOST_BOXES> ink_boxes{};
  std::size_t ink_box_count = 0;

  std::span<std::uint8_t> bytes() noexcept { return {pixels.get(), size}; }
  std::span<const std::uint8_t> bytes() const noexcept { return {pixels.get(), size}; }
};

// An image, or why there is none: CapacityOverflow (more than INT64_MAX bytes), OutOfMemory,
// and for the compositions TooManyPixels and BadScale. Size errors carry the size refused.
using ImageResult = Result<Image>;

// A new transparent black image.
ImageResult make_image(std::uint32_t width, std::uint32_t height) noexcept;

// Gives a finished image's pixels to this thread's next new image of as many bytes, which
// then only zeroes its ink again: a program drawing image after image of one size allocates
// none. Images of at most KEPT_IMAGE_BYTES are kept per thread, all of one byte count (one of
// another count frees those kept first; the newest is taken first), up to 1,024 of them and
// 16 MiB in all, so that a batch of results let go gives its pixels to the next batch of that
// size; any other image is freed at once, as is an image simply dropped. The image's pixels
// must be as its ink says (Image::ink_begin).
void recycle(Image&& done) noexcept;
inline constexpr std::size_t KEPT_IMAGE_BYTES = std::size_t{4} << 20;

// A new image with the text laid out from its top-left corner and drawn by the software
// renderer. Throws InternalError when a face will not load.
ImageResult render_image(const FontSystem& fonts, const Lorekin& text, const LayoutOptions& options,
                         std::uint32_t width, std::uint32_t height);
// What render_image draws, into an image of the size wanted whose pixels are all zero; narrows
// its ink as render_image does.
void render_into(const FontSystem& fonts, const Lorekin& text, const LayoutOptions& options,
                 Image& image);

// Where a text block sits in a larger image: across as lines align (TextAlign), and down.
enum class VAlign : std::uint8_t { Top, Middle, Bottom };

// "top", "middle", "bottom", case-sensitively; any other name is BadVAlign. (Across:
// align_from_name.)
Result<VAlign> valign_from_name(std::string_view name) noexcept;

// The compositions below refuse an image of more than their caller's `max_pixels` pixels
// (TooManyPixels, with the size refused) before any drawing: the sizes come from the text,
// the scale and the padding, and a user's text should not be able to ask for gigabytes.
// 2^26 pixels is 256 MiB of RGBA, an 8192 x 8192 picture: far beyond any tooltip or entry of
// the game's sizes at the usual scales, while a runaway one stops at once. An image beyond any
// allocation (CapacityOverflow from make_image) is reported as OutOfMemory: only render_image
// keeps capacity overflow.
inline constexpr std::uint64_t DEFAULT_MAX_PIXELS = std::uint64_t{1} << 26;

// How render_text_image sizes its image and places the block in it.
struct Placement {
  std::optional<std::uint32_t> width;   // absent: the block's width plus the padding
  std::optional<std::uint32_t> height;  // absent: the block's height plus the padding
  std::uint32_t padding = 0;            // pixels kept clear on every side
  std::optional<Rgba> background;       // fills the image before the text; absent: transparent
  TextAlign halign = TextAlign::Left;
  VAlign valign = VAlign::Top;
  std::uint64_t max_pixels = DEFAULT_MAX_PIXELS;  // more: TooManyPixels
};

// Text in an image sized and filled as `placement` says: the block (LayoutEngine::size_of,
// with the ink that leans left of the text's origin before it) is placed inside the padding by
// the alignments, at whole pixels (centred: the extra pixel of an odd difference goes right
// or down), and composited over the background. A block larger than the room is placed the
// same way and clipped. Throws InternalError as render_image does.
ImageResult render_text_image(const FontSystem& fonts, const Lorekin& text,
                              const LayoutOptions& options, const Placement& placement);

// One design pixel of the compositions below is `scale` image pixels; text is 12 x scale.
inline constexpr std::uint32_t MAX_SCALE = 64;

// `scale` when it is 1 to MAX_SCALE, else BadScale. The compositions check their scale with
// it; a caller that converts a scale from elsewhere checks it here first, at its own time.
Result<std::uint32_t> checked_scale(std::int64_t scale) noexcept;

// What every game picture below is drawn with besides its texts, as one value: the scale, the
// background, the pixel limit and the obfuscation seed (render_tooltip_image's and
// render_server_entry_image's arguments of those names).
struct GamePicture {
  std::int64_t scale = 2;
  std::optional<Rgba> background;
  std::uint64_t max_pixels = DEFAULT_MAX_PIXELS;
  std::uint64_t seed = 0;
};

// An item tooltip as the game draws it: the text by game metrics (LayoutOptions::game(scale,
// 10): shadows, decorations, obfuscated runs drawn from `seed`), its top-left corner at
// (4, 4) design pixels, lines 10 design pixels apart and 2 more after the first (the title);
// the image (w + 8) x (h + 8) design pixels, w the widest line's width and h 8 for one line,
// 10 per line for more; a background of ARGB F0100010 whose rectangle is widened by one
// design pixel on each side but not at the corners; inside it a border one design pixel wide
// with a vertical gradient from ARGB 505000FF at the top to 5028007F at the bottom; 2 design
// pixels between border and text. The text's line feeds are its lines. `scale` is 1 to
// MAX_SCALE (else BadScale). A background, when given, fills the whole image first (the
// corners and the translucent colours show it).
ImageResult render_tooltip_image(const FontSystem& fonts, const Lorekin& text, std::int64_t scale,
                                 std::optional<Rgba> background = std::nullopt,
                                 std::uint64_t max_pixels = DEFAULT_MAX_PIXELS,
                                 std::uint64_t seed = 0);

// Pixels of a server icon: width x height RGBA, in the image format.
struct IconPixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The side of a server icon given as bare bytes, as the game stores it.
inline constexpr std::uint32_t ICON_SIDE = 64;

// Bare RGBA bytes as an ICON_SIDE x ICON_SIDE icon; any other length is BadIconSize.
Result<IconPixels> icon_from_bytes(std::span<const std::uint8_t> rgba) noexcept;

// A multiplayer-list entry, 305 x 36 design pixels: inside a 2-design-pixel margin, a 32 x 32
// icon slot (the icon scaled to it with nearest neighbour; without one, an empty slot: a dark
// square in a lighter frame), then 3 design pixels on, the name (uncoloured text white) with
// its capitals one design pixel into the content and below it up to two lines of the MOTD
// (wrapped to the room, 9 design pixels apart, uncoloured text grey AAAAAA), all by game
// metrics with obfuscated runs drawn from `seed`. With a `ping` in milliseconds, signal bars
// (10 x 8 design pixels, 15 in from the row's right end, 292 from the image's left, graded as
// the game grades latency; crossed out for a negative one), and the status (uncoloured text
// grey) on the name's line ends 2 design pixels left of them; without, it ends at the margin.
// No shadows, as the list draws it; decorations on. `scale` is 1 to MAX_SCALE (else
// BadScale). A background, when given, fills the image first; otherwise it is transparent.
ImageResult render_server_entry_image(const FontSystem& fonts, const Lorekin& name,
                                      const Lorekin& motd, std::optional<IconPixels> icon,
                                      const Lorekin* status, std::int64_t scale,
                                      std::optional<Rgba> background = std::nullopt,
                                      std::uint64_t max_pixels = DEFAULT_MAX_PIXELS,
                                      std::optional<std::int64_t> ping = std::nullopt,
                                      std::uint64_t seed = 0);

// A new image with one line of plain text in one family's face (see render_family).
ImageResult render_family_image(const FontSystem& fonts, FontFamily family, std::string_view text,
                                float size, std::uint32_t width, std::uint32_t height);

// The PNG file's bytes, or why there are none: BadLevel, EmptyImage, PngTooLarge (these two
// with the size), SizeMismatch, ZlibFailed; checked in that order.
using PngResult = Result<std::vector<std::uint8_t>>;

inline constexpr std::uint32_t PNG_MAX_DIMENSION = 0x7FFFFFFF;

// How encode_png writes a file. `compress_level` is deflate's effort: 0 stores, 9 compresses
// most. `palette`: where the image has at most 256 colours (RGBA values), a palette image
// (colour type 3, 8-bit indices, tRNS for the translucent entries), pixel for pixel the same;
// RGBA otherwise.
struct PngOptions {
  int compress_level = 6;
  bool palette = false;
};

// Encodes straight (not premultiplied) RGBA, 8 bits per channel, rows from the top, as a PNG of
// colour type 6 (or 3, see PngOptions) without interlacing. The rows are filtered whole before
// they are compressed: memory use beyond the result is about the image's size again (a palette
// image's indices add a quarter of it), and at levels 7 to 9, where libdeflate compresses, as
// much once more for its output's bound, of which only what it writes is touched. Throws
// std::bad_alloc when memory runs out, nothing else.
PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     const PngOptions& options);
// The same as PngOptions{compress_level} (an RGBA file).
PngResult encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     int compress_level);

// ---------------------------------------------------------------------------------------------
// PNG decoding (png_read.cpp), through libspng: a decoder made for untrusted input.

// How large an image read_png decodes. Both are checked from the header, before any pixel
// is decoded: each side at most `max_side`, the RGBA pixels at most `max_bytes`. The
// defaults meet at 4096 x 4096 (64 MiB); the fuzz target asks for less.
struct PngReadLimits {
  std::uint32_t max_side = 4096;
  std::size_t max_bytes = std::size_t{64} << 20;
};

// Whether `data` begins with PNG's eight-byte signature.
bool has_png_signature(std::span<const std::uint8_t> data) noexcept;

// The pixels of a PNG file as straight 8-bit RGBA, whatever its colour type, bit depth and
// interlacing: palettes and tRNS transparency applied, 16-bit samples cut to their high byte,
// smaller ones scaled up; no gamma or colour-profile correction (the samples as stored, which
// is how our encoder writes them). Errors: PngTooLargeToRead (with the size) and BadPng (with
// libspng's error number; png_problem has its words) for any input that is not a whole,
// valid PNG (a file cut inside its empty IEND chunk still reads),
// OutOfMemory. Never reads outside `data`.
ImageResult read_png(std::span<const std::uint8_t> data, const PngReadLimits& limits = {});

// What a BadPng error's number means, in libspng's words ("invalid chunk checksum").
std::string_view png_problem(int library_error) noexcept;

// The bytes of a data URL "data:image/png;base64,..." (how a server's status sends its
// favicon): the prefix exactly, then base64 with padding optional and ASCII whitespace
// skipped (some servers break the lines). NotPngDataUrl without the prefix, BadBase64 (with
// the offset in `url`) at a character outside the alphabet, misplaced padding or a lone
// final character.
Result<std::vector<std::uint8_t>> png_from_data_url(std::string_view url);

// The image of a PNG data URL: png_from_data_url, then read_png with the default limits.
ImageResult read_png_data_url(std::string_view url);

// ---------------------------------------------------------------------------------------------
// Animations (animation.cpp) and WebP (webp.cpp).

// A view of width x height straight RGBA pixels, rows from the top.
struct RgbaView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class AnimationFormat : std::uint8_t { Png, Webp };

// "png" or "webp", case-sensitively; else BadAnimationFormat.
Result<AnimationFormat> animation_format_from_name(std::string_view name) noexcept;
// By the file name's ending, in any case: .png and .apng are Png, .webp is Webp; else
// BadAnimationPath.
Result<AnimationFormat> animation_format_from_path(std::string_view path) noexcept;

inline constexpr std::uint32_t MAX_DELAY_MS = 65535;  // APNG's delay numerator is 16 bits
inline constexpr std::uint32_t MAX_LOOP = 65535;      // WebP's loop count is 16 bits
inline constexpr std::uint32_t WEBP_MAX_SIDE = 16383;
// So that the last frame's time, MAX_FRAMES x MAX_DELAY_MS, stays within WebP's 31 bits.
inline constexpr std::size_t MAX_FRAMES = 10000;

// Wide and signed, so that any value a caller converts reaches the range checks.
struct AnimationTiming {
  std::int64_t delay_ms = 50;  // each frame's, 1 to MAX_DELAY_MS
  std::int64_t loop = 0;       // times played, 0 to MAX_LOOP; 0: forever
};

// The file of an animation: APNG (each frame after the first stored as the rectangle where
// it differs from the one before, which replaces those pixels; deflated by encode_png) or
// lossless animated WebP (libwebp's animation encoder, every pixel kept exactly, transparent
// ones too; it merges a frame equal to the one before into that one, shown as long).
// Checked in this order: NoFrames, TooManyFrames, BadDelay, BadLoop, FrameSizeMismatch (with
// the frame's size and index), then the format's size limits (EmptyImage and PngTooLarge, or
// WebpBadSize, with the size). Frames' pixels must match their sizes (SizeMismatch). Throws
// std::bad_alloc when memory runs out.
PngResult encode_animation(std::span<const RgbaView> frames, AnimationFormat format,
                           const AnimationTiming& timing);

// A still image as lossless WebP, every pixel exactly as given: WebpBadSize, SizeMismatch,
// WebpFailed; throws std::bad_alloc when memory runs out.
PngResult encode_webp(RgbaView image);

// ---------------------------------------------------------------------------------------------
// Server status responses (status.cpp): the JSON a server answers the list's status request
// with, as the list shows it. It is outside input: every part may be missing or of the wrong
// shape, and such a part shows as the list shows a missing one.

// The side a favicon must have; the game drops a favicon of any other size.
inline constexpr std::uint32_t FAVICON_SIDE = 64;

struct ServerStatus {
  Lorekin motd;     // "description", read as a component (of any version) and resolved
  Lorekin players;  // "online/max", digits grey and the slash dark grey; "???" dark grey without
  Lorekin
      version;  // "version"."name", its section-sign codes acting, red (shown when incompatible)
  std::optional<Image> favicon;  // a FAVICON_SIDE-square PNG data URL; nullopt if missing or broken
};

// What the list shows of a decoded response. A root that is not an object shows as an empty one.
ServerStatus read_status(const json::Value& status, const ComponentNames& names = {});
// The same from JSON text; the JSON reader's syntax errors.
Result<ServerStatus> read_status(std::string_view json, const ComponentNames& names = {});

// How render_status_image draws a status.
struct StatusCard {
  const Lorekin* name = nullptr;  // the entry's name; null: "Minecraft Server", the game's default
  std::optional<std::int64_t> ping;  // milliseconds; none: no bars
  bool incompatible = false;         // the version name in place of the count, the bars crossed out
  GamePicture picture;
};

// A whole server-list entry (render_server_entry_image) of a status: the MOTD, the player
// count or, when incompatible, the version name, and the favicon (the empty slot without one).
ImageResult render_status_image(const FontSystem& fonts, const ServerStatus& status,
                                const StatusCard& card);

// ---------------------------------------------------------------------------------------------
// Batches (batch.cpp): many texts drawn as render_image draws each, spread over threads.

// A batch runs on 1 to MAX_BATCH_THREADS threads; `checked_threads` says BadThreadCount for
// any other count.
inline constexpr std::uint32_t MAX_BATCH_THREADS = 1024;
Result<std::uint32_t> checked_threads(std::int64_t threads) noexcept;
// The processors this process may run on (its affinity where the system says), at least 1.
std::uint32_t available_processors() noexcept;

// How each text of a batch is drawn: render_image's size (absent: the text's block_size under
// the options, as LayoutEngine::size_of gives it), then with `png` encoded by encode_png with
// the default PngOptions, as RenderResult.to_png() encodes.
struct BatchRequest {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool png = false;
};

// Threads kept between batches. Starting a thread for each batch cost about 250 us a thread
// on a virtual machine (its stack, its allocator arena, its first glyphs and layout lists,
// and the memory given back when it ended), as much as drawing a hundred tooltips: a pool's
// threads wait between batches, their per-thread memos warm. One batch uses the pool at a
// time; a batch that finds it busy starts threads of its own. The pool's threads end when it
// goes. Its owner calls reset_in_child in a child after fork(), which has none of them.
class BatchThreads {
 public:
  BatchThreads();
  ~BatchThreads();
  BatchThreads(const BatchThreads&) = delete;
  BatchThreads& operator=(const BatchThreads&) = delete;

  // Runs `work` on up to `helpers` threads of the pool (started as needed) and on this thread,
  // and returns once every thread that took it has finished; false, with nothing run, when
  // another batch has the pool. `work` must end when there is nothing left to do, on every
  // thread, and must not throw.
  bool run(std::uint32_t helpers, void (*work)(void*), void* context);

  // In a child after fork(): forgets the parent's threads and their lock.
  void reset_in_child() noexcept;

  struct Shared;  // batch.cpp

 private:
  Shared* shared_;  // shared with the threads, which free it once the pool and all have gone
};

// One text's output: its image, or its PNG file's bytes.
using BatchOutput = std::variant<Image, std::vector<std::uint8_t>>;

// Each text's output, in order, made on up to `threads` threads (the caller's among them), each
// drawing through a handle of its own onto `fonts`. The first text in order that fails decides
// the outcome, as a loop over the texts would: its error is returned, or what it threw (as
// render_image and encode_png throw) is thrown, once every thread has finished. `threads` is
// 1 to MAX_BATCH_THREADS; no more threads run than there are texts. Every text must stay as it
// is until the call returns. With a pool, the threads come from it while it is free.
Result<std::vector<BatchOutput>> render_batch(const FontSystem& fonts,
                                              std::span<const Lorekin* const> texts,
                                              const LayoutOptions& options,
                                              const BatchRequest& request, std::uint32_t threads,
                                              BatchThreads* pool = nullptr);

}  // namespace lorekin
