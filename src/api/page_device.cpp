// Page device set-up: lengths in 1/1000 mm become device dots, the device
// matrix follows the orientation, and the header lines go to the host.
#include <cstring>

#include "api/page_device.h"

// dots = value * resolution / 25.399 / 1000, in single precision and in this
// order (the device's own constant, not 25.4).
static float LengthToDots(uint32_t value, uint32_t resolution) {
  float v = static_cast<float>(value) * static_cast<float>(resolution);
  v = v / 25.399f;
  return v / 1000.0f;
}

// Appends value in decimal, with a minus sign when negative; returns the end.
static char* AppendDecimal(char* out, int value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

int SetPageDevice(ConversionContext* ctx, uint8_t header_flag, const uint32_t values[18]) {
  const uint32_t xres = values[7];
  const uint32_t yres = values[8];
  ctx->DeviceValue1 = values[0];
  ctx->PageWidthDots = LengthToDots(values[1], xres);
  ctx->PageHeightDots = LengthToDots(values[2], yres);
  ctx->PageWidthDotsCopy = ctx->PageWidthDots;
  ctx->PageHeightDotsCopy = ctx->PageHeightDots;
  ctx->PrintableX = LengthToDots(values[3], xres);
  ctx->PrintableY = LengthToDots(values[4], yres);
  ctx->PrintableWidth = LengthToDots(values[5], xres);
  ctx->LastPrintableColumn = TruncToUint32Wrapped(ctx->PrintableWidth - 1.0f);
  ctx->PrintableHeight = LengthToDots(values[6], yres);
  ctx->XResolution = xres;
  ctx->YResolution = yres;
  ctx->PageOrientation = values[9];
  ctx->PlacementMode = values[10];
  ctx->PlacementAlignment = values[11];
  ctx->PlacementPercent = values[12];
  ctx->PlacementWidth = LengthToDots(values[13], xres);
  ctx->PlacementHeight = LengthToDots(values[14], yres);
  ctx->DeviceValue16 = values[15];
  ctx->ColorMode = values[16];
  ctx->DeviceValue18 = values[17];

  const float sx = static_cast<float>(xres) / 96.0f;
  const float sy = static_cast<float>(yres) / 96.0f;
  const float nsx = static_cast<float>(xres) / -96.0f;
  const float nsy = static_cast<float>(yres) / -96.0f;
  const float w = ctx->PageWidthDots;
  const float h = ctx->PageHeightDots;
  switch (ctx->PageOrientation) {
    case 0:
    case 1:
    case 2: ctx->DeviceMatrix = {sx, 0, 0, sy, 0, 0}; break;
    case 3: ctx->DeviceMatrix = {0, sx, nsy, 0, w, 0}; break;
    case 4: ctx->DeviceMatrix = {nsx, 0, 0, nsy, w, h}; break;
    case 5: ctx->DeviceMatrix = {0, nsx, sy, 0, 0, h}; break;
    default: break;  // keeps the previous matrix
  }
  ctx->PagePlacementDone = 0;

  // At most 2 + 6 * 12 bytes for the M line, 20 for the R line.
  char text[128];
  char* end = text;
  if (header_flag == 1) {
    const int fields[6] = {static_cast<int>(static_cast<int16_t>(TruncToInt32(w))),
                           static_cast<int>(static_cast<int16_t>(TruncToInt32(h))),
                           static_cast<int>(xres),
                           static_cast<int>(yres),
                           static_cast<int>(ctx->ColorMode + 100),
                           static_cast<int>(ctx->DeviceValue18)};
    *end++ = 'M';
    for (int field : fields) {
      *end++ = ' ';
      end = AppendDecimal(end, field);
    }
    *end++ = '\n';
  }
  static const char kResolutionLine[] = "R 96 96 0 0 0 0 100\n";
  std::memcpy(end, kResolutionLine, sizeof kResolutionLine - 1);
  end += sizeof kResolutionLine - 1;
  const auto length = static_cast<uint32_t>(end - text);
  ctx->HostWriter(ctx->HostHandle, text, length, nullptr, 0);
  return 1;
}
