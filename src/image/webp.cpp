// WebP output through libwebp: lossless stills, and lossless animations through its
// animation encoder (libwebpmux), which stores each frame as the part that changed.

#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>
#include <memory>
#include <new>

#include "image/animation.hpp"

namespace lorekin {
namespace {

// Lossless, and `exact`: the colour under a transparent pixel is kept too, so that every
// pixel reads back as it was given (by default libwebp rewrites those to compress better).
// Effort as libwebp's default (method 4, quality 75: how hard it searches, not loss).
bool lossless_config(WebPConfig& config) noexcept {
  if (WebPConfigInit(&config) == 0) return false;
  config.lossless = 1;
  config.exact = 1;
  return WebPValidateConfig(&config) != 0;
}

struct Picture {
  WebPPicture pic{};
  bool live = false;
  ~Picture() {
    if (live) WebPPictureFree(&pic);
  }
};

// The image as a picture libwebp encodes from; false (with a code) when it cannot be made.
bool import(const RgbaView& image, Picture& picture, ErrorCode& failure) {
  if (WebPPictureInit(&picture.pic) == 0) {
    failure = ErrorCode::WebpFailed;
    return false;
  }
  picture.live = true;
  picture.pic.use_argb = 1;
  picture.pic.width = static_cast<int>(image.width);
  picture.pic.height = static_cast<int>(image.height);
  if (WebPPictureImportRGBA(&picture.pic, image.rgba.data(), static_cast<int>(image.width * 4)) ==
      0) {
    throw std::bad_alloc();  // importing fails only for want of memory, sizes being valid
  }
  return true;
}

std::vector<std::uint8_t> bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace

PngResult encode_webp(RgbaView image) {
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_SIDE ||
      image.height > WEBP_MAX_SIDE) {
    Error refused{ErrorCode::WebpBadSize};
    refused.width = image.width;
    refused.height = image.height;
    return refused;
  }
  if (image.rgba.size() != std::uint64_t{image.width} * image.height * 4) {
    return ErrorCode::SizeMismatch;
  }
  WebPConfig config;
  if (!lossless_config(config)) return ErrorCode::WebpFailed;
  Picture picture;
  ErrorCode failure{};
  if (!import(image, picture, failure)) return failure;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  const std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> written(
      &writer, WebPMemoryWriterClear);
  picture.pic.writer = WebPMemoryWrite;
  picture.pic.custom_ptr = &writer;
  if (WebPEncode(&config, &picture.pic) == 0) {
    if (picture.pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
        picture.pic.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
      throw std::bad_alloc();
    }
    return ErrorCode::WebpFailed;
  }
  return bytes_of(writer.mem, writer.size);
}

namespace animation_detail {

PngResult encode_animated_webp(std::span<const RgbaView> frames, const AnimationTiming& timing) {
  WebPAnimEncoderOptions options;
  WebPConfig config;
  if (WebPAnimEncoderOptionsInit(&options) == 0 || !lossless_config(config)) {
    return ErrorCode::WebpFailed;
  }
  options.anim_params.loop_count = static_cast<int>(timing.loop);
  options.anim_params.bgcolor = 0;  // transparent (libwebp's default is opaque white)
  options.allow_mixed = 0;          // every frame lossless
  const int width = static_cast<int>(frames[0].width), height = static_cast<int>(frames[0].height);
  const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
      WebPAnimEncoderNew(width, height, &options), WebPAnimEncoderDelete);
  if (!encoder) throw std::bad_alloc();
  // MAX_FRAMES x MAX_DELAY_MS is below INT_MAX: the times fit libwebp's int.
  static_assert(std::uint64_t{MAX_FRAMES} * MAX_DELAY_MS < INT_MAX);
  int timestamp = 0;
  for (const RgbaView& frame : frames) {
    Picture picture;
    ErrorCode failure{};
    if (!import(frame, picture, failure)) return failure;
    if (WebPAnimEncoderAdd(encoder.get(), &picture.pic, timestamp, &config) == 0) {
      if (picture.pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
      return ErrorCode::WebpFailed;
    }
    timestamp += static_cast<int>(timing.delay_ms);
  }
  // The last frame's duration is the time from its start to this end.
  if (WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) == 0) {
    return ErrorCode::WebpFailed;
  }
  WebPData data;
  WebPDataInit(&data);
  const std::unique_ptr<WebPData, void (*)(WebPData*)> assembled(&data, WebPDataClear);
  if (WebPAnimEncoderAssemble(encoder.get(), &data) == 0) return ErrorCode::WebpFailed;
  return bytes_of(data.bytes, data.size);
}

}  // namespace animation_detail
}  // namespace lorekin
