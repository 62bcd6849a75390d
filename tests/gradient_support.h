// Stops for the gradient tests.
#pragma once

#include <cstdint>

#include "brush/brush.h"

namespace gradienttest {

// Builds single gradient stops for the tests. Both helpers zero the whole GradientStop before they
// set kind, channel bytes and offset, so the channel bytes they do not name stay zero.
inline GradientStop GrayStop(float offset, uint8_t gray) {
  GradientStop s = {};
  s.ColorKind = COLOR_GRAY;
  s.Channels.Bytes[0] = gray;
  s.Offset = offset;
  return s;
}

// sRGB with alpha (ColorKind 2).
inline GradientStop SrgbStop(float offset, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  GradientStop s = {};
  s.ColorKind = COLOR_SRGB_ALPHA;
  s.Channels.Bytes[0] = r;
  s.Channels.Bytes[1] = g;
  s.Channels.Bytes[2] = b;
  s.Channels.Bytes[3] = a;
  s.Offset = offset;
  return s;
}

}  // namespace gradienttest
