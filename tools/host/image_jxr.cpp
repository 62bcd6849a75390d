// JPEG XR decoding through jxrlib: every source pixel format is converted by
// the codec's format converter to 8-bit gray, RGB, RGBA, CMYK or CMYK+alpha.
// The codec stops the process on some corrupt input (failed assertions), so
// it runs in a child process that sends the pixels back through a pipe.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "images.h"

// jxrlib's headers define min and max as macros; they come after every C++ header.
#include <JXRGlue.h>
#undef min
#undef max

namespace xpshost {
namespace {

struct JxrTarget {
  const PKPixelFormatGUID* guid;
  uint8_t pixel_format;
  uint32_t bytes_per_pixel;
};

JxrTarget ChooseTarget(const PKPixelInfo& info) {
  bool alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  if (info.cfColorFormat == Y_ONLY && !alpha) return {&GUID_PKPixelFormat8bppGray, kPixelGray, 1};
  if (info.cfColorFormat == CMYK)
    return alpha ? JxrTarget{&GUID_PKPixelFormat40bppCMYKAlpha, kPixelCmykAlpha, 5}
                 : JxrTarget{&GUID_PKPixelFormat32bppCMYK, kPixelCmyk, 4};
  if (alpha) return {&GUID_PKPixelFormat32bppRGBA, kPixelRgbAlpha, 4};
  return {&GUID_PKPixelFormat24bppRGB, kPixelRgb, 3};
}

// What the codec delivered: rows of stride bytes in the target format.
struct JxrPixels {
  uint32_t width = 0, height = 0;
  JxrTarget target{nullptr, 0, 0};
  Float rx = 0, ry = 0;
  std::vector<uint8_t> profile;
  std::vector<uint8_t> work;
  size_t stride = 0;
};

bool DecodeWithCodec(const uint8_t* bytes, size_t size, JxrPixels* pixels, std::string* error) {
  WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  bool result = false;
  // jxrlib reads the stream and never writes it.
  if (CreateWS_Memory(&stream, const_cast<uint8_t*>(bytes), size) < 0 || !stream) {
    *error = "JPEG XR: cannot create a stream";
    return false;
  }
  do {
    if (PKImageDecode_Create_WMP(&decoder) < 0 || !decoder) {
      *error = "JPEG XR: cannot create a decoder";
      break;
    }
    if (decoder->Initialize(decoder, stream) < 0) {
      *error = "JPEG XR: not a decodable image";
      break;
    }
    decoder->fStreamOwner = !0;
    stream = nullptr;  // released with the decoder
    PKPixelInfo info;
    std::memset(&info, 0, sizeof info);
    PKPixelFormatGUID source_format;
    decoder->GetPixelFormat(decoder, &source_format);
    info.pGUIDPixFmt = &source_format;
    if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) {
      *error = "JPEG XR: unknown pixel format";
      break;
    }
    I32 width = 0, height = 0;
    decoder->GetSize(decoder, &width, &height);
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide ||
        uint32_t(height) > kMaxImageSide) {
      *error = "JPEG XR: image size " + std::to_string(width) + "x" + std::to_string(height) +
               " outside 1..65535";
      break;
    }
    Float rx = 0, ry = 0;
    decoder->GetResolution(decoder, &rx, &ry);
    std::vector<uint8_t> profile;
    U32 profile_length = 0;
    if (decoder->GetColorContext(decoder, nullptr, &profile_length) >= 0 && profile_length > 0 &&
        profile_length < (16u << 20)) {
      profile.resize(profile_length);
      if (decoder->GetColorContext(decoder, profile.data(), &profile_length) < 0) profile.clear();
    }
    JxrTarget target = ChooseTarget(info);
    if (PKCodecFactory_CreateFormatConverter(&converter) < 0 || !converter) {
      *error = "JPEG XR: cannot create a format converter";
      break;
    }
    char extension[] = ".tif";  // selects RGB (not BGR) channel order
    if (converter->Initialize(converter, decoder, extension, *target.guid) < 0) {
      *error = "JPEG XR: no conversion from this pixel format";
      break;
    }
    // The converter decodes in the source format and converts in place, so
    // the work buffer holds a row of whichever is wider.
    uint64_t source_row = (uint64_t(info.cbitUnit) * uint32_t(width) + 7) / 8;
    uint64_t target_row = uint64_t(target.bytes_per_pixel) * uint32_t(width);
    uint64_t stride = ((source_row > target_row ? source_row : target_row) + 15) & ~uint64_t(15);
    if (stride * uint32_t(height) > kMaxImageBlockBytes || stride > 0xFFFFFFFFu) {
      *error = "JPEG XR: image too large";
      break;
    }
    std::vector<uint8_t> work(size_t(stride * uint32_t(height)));
    PKRect rect = {0, 0, width, height};
    if (converter->Copy(converter, &rect, work.data(), U32(stride)) < 0) {
      *error = "JPEG XR: cannot decode the pixels";
      break;
    }
    pixels->width = uint32_t(width);
    pixels->height = uint32_t(height);
    pixels->target = target;
    pixels->rx = rx;
    pixels->ry = ry;
    pixels->profile = std::move(profile);
    pixels->work = std::move(work);
    pixels->stride = size_t(stride);
    result = true;
  } while (false);
  if (converter) converter->Release(&converter);
  if (decoder) decoder->Release(&decoder);
  if (stream) CloseWS_Memory(&stream);
  return result;
}

// The reply of the decoding process: this record, then the error text or the
// profile followed by the rows (width x bytes per pixel each).
struct JxrReply {
  uint32_t ok, width, height, pixel_format;
  Float rx, ry;
  uint32_t profile_length, text_length;
};
constexpr int kJxrTimeoutMs = 60000;  // a codec that loops is given up

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, kJxrTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

[[noreturn]] void RunDecodingProcess(const uint8_t* bytes, size_t size, int fd) {
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, 2);  // the codec's assertion text is not the host's message
  JxrPixels pixels;
  std::string error;
  JxrReply reply{};
  if (DecodeWithCodec(bytes, size, &pixels, &error)) {
    reply = {1, pixels.width, pixels.height, pixels.target.pixel_format, pixels.rx, pixels.ry,
             uint32_t(pixels.profile.size()), 0};
    bool ok = WriteAll(fd, &reply, sizeof reply) &&
              WriteAll(fd, pixels.profile.data(), pixels.profile.size());
    size_t row = size_t(pixels.width) * pixels.target.bytes_per_pixel;
    for (uint32_t y = 0; ok && y < pixels.height; ++y)
      ok = WriteAll(fd, pixels.work.data() + size_t(y) * pixels.stride, row);
  } else {
    reply.text_length = uint32_t(error.size());
    if (WriteAll(fd, &reply, sizeof reply)) WriteAll(fd, error.data(), error.size());
  }
  _exit(0);
}

}  // namespace

void* DecodeJpegXr(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "JPEG XR: cannot start the decoder (pipe)";
    return nullptr;
  }
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    *error = "JPEG XR: cannot start the decoder (fork)";
    return nullptr;
  }
  if (child == 0) {
    close(fds[0]);
    RunDecodingProcess(bytes, size, fds[1]);
  }
  close(fds[1]);
  void* result = nullptr;
  JxrReply reply;
  bool replied = ReadAll(fds[0], &reply, sizeof reply);
  if (replied && !reply.ok) {
    std::string text(reply.text_length < 4096 ? reply.text_length : 0, '\0');
    *error = ReadAll(fds[0], text.data(), text.size()) && !text.empty()
                 ? text
                 : std::string("JPEG XR: cannot decode");
  } else if (replied) {
    std::vector<uint8_t> profile(reply.profile_length < (16u << 20) ? reply.profile_length : 0);
    if (SamplesPerPixel(uint8_t(reply.pixel_format)) == 0 ||
        profile.size() != reply.profile_length || !ReadAll(fds[0], profile.data(), profile.size())) {
      *error = "JPEG XR: the decoder sent a bad reply";
    } else if (out->Begin(reply.width, reply.height, uint8_t(reply.pixel_format), reply.rx,
                          reply.ry, profile.empty() ? nullptr : profile.data(),
                          uint32_t(profile.size()), error)) {
      bool ok = true;
      for (uint32_t y = 0; ok && y < reply.height; ++y)
        ok = ReadAll(fds[0], out->Row(y), out->row_bytes());
      if (ok) result = out->Finish();
      else *error = "JPEG XR: the decoder stopped while sending the pixels";
    }
  }
  close(fds[0]);
  int status = 0;
  if (!result) kill(child, SIGKILL);  // a decoder that hangs, or waits on a closed pipe
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!replied) {
    *error = WIFSIGNALED(status)
                 ? "JPEG XR: the codec stopped on this image (signal " +
                       std::to_string(WTERMSIG(status)) + ")"
                 : std::string("JPEG XR: the decoder ended without a reply");
  }
  return result;
}

}  // namespace xpshost
