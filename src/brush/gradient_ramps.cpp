// Colour ramps: stop conversion to the ramp's colour format with the cut to
// the parameter range 0..1, the stops that hold at parameters 0 and 1, and
// the ramp builders (byte interpolation, or f32 interpolation with a
// conversion per entry). The two overrun diagnostics go to stdout.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "brush/brush.h"

uint32_t GradientChannelCount(uint32_t format) {
  switch (format) {
    case OUT_RGB:
    case OUT_RGB_FLOAT: return 3;
    case OUT_RGBA:
    case OUT_RGBA_FLOAT:
    case OUT_FOUR: return 4;
    case OUT_FOUR_ALPHA: return 5;
    case OUT_GRAY:
    case OUT_ALPHA: return 1;
    case OUT_GRAY_ALPHA: return 2;
    default: return 0;
  }
}

bool IsFloatStopFormat(uint32_t format) {
  return format == OUT_RGB_FLOAT || format == OUT_RGBA_FLOAT;
}

ColorChannels InterpolateStop(const GradientStop& a, const GradientStop& b, float x,
                              uint32_t format) {
  const bool floats = IsFloatStopFormat(format);
  const uint32_t channels = GradientChannelCount(format);
  const float dx = x - a.Offset, span = b.Offset - a.Offset;
  ColorChannels r = a.Channels;
  for (uint32_t c = 0; c < channels; ++c) {
    if (floats) {
      const float va = a.Channels.Slots[c], vb = b.Channels.Slots[c];
      r.Slots[c] = va + (vb - va) * dx / span;
    } else {
      const float va = a.Channels.Bytes[c], vb = b.Channels.Bytes[c];
      r.Bytes[c] = SaturateAlphaByte(va + (vb - va) * dx / span);
    }
  }
  return r;
}

namespace {

// The cut to 0..1 of stops already in `format`.
int CutStopsToUnitRange(uint32_t format, GradientStop* s, uint32_t* count) {
  const uint32_t n = *count;
  if (s[n - 1].Offset <= 0.0f) {
    s[0].Channels = s[n - 1].Channels;
    *count = 1;
    return 1;
  }
  if (s[0].Offset >= 1.0f) {
    *count = 1;
    return 1;
  }
  for (uint32_t j = 0; j + 1 < n; ++j) {
    GradientStop& a = s[j];
    GradientStop& b = s[j + 1];
    const float oa = a.Offset, ob = b.Offset;
    if (oa < 0.0f && ob > 1.0f) {
      const ColorChannels at0 = InterpolateStop(a, b, 0.0f, format);
      const ColorChannels at1 = InterpolateStop(a, b, 1.0f, format);
      a.Channels = at0;
      b.Channels = at1;
      a.Offset = 0.0f;
      b.Offset = 1.0f;
      return 1;
    }
    if (oa < 0.0f && ob > 0.0f) {
      a.Channels = InterpolateStop(a, b, 0.0f, format);
      a.Offset = 0.0f;
    } else if (oa >= 0.0f && oa < 1.0f && ob > 1.0f) {
      b.Channels = InterpolateStop(a, b, 1.0f, format);
      b.Offset = 1.0f;
      return 1;
    }
  }
  return 1;
}

}  // namespace

int ConvertStopColours(uint32_t format, GradientStop* stops, uint32_t count,
                       ConversionContext* ctx) {
  ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
  if (!cv) return 0;
  for (uint32_t j = 0; j < count; ++j) {
    GradientStop& stop = stops[j];
    // A stop without a colour (or of a pair the converter lacks) would keep
    // its float bits as colour bytes.
    if (!cv->Select(stop.ProfileUri, stop.ColorKind, format, cv) || !cv->Open(cv, ctx)) {
      cv->Destroy(cv, ctx);
      return 0;
    }
    const int converted = cv->Convert(&stop.Channels, cv);
    cv->Close(cv, ctx);
    if (!converted) {
      cv->Destroy(cv, ctx);
      return 0;
    }
    stop.ColorKind = format;
  }
  cv->Destroy(cv, ctx);
  return 1;
}

int ConvertGradientStops(uint32_t format, GradientStop* stops, uint32_t* count,
                         ConversionContext* ctx) {
  if (!stops || *count == 0) return 0;
  if (*count == 1) return 1;
  if (GradientChannelCount(format) == 0) return 0;
  if (!ConvertStopColours(format, stops, *count, ctx)) return 0;
  return CutStopsToUnitRange(format, stops, count);
}

uint32_t FindStopForZero(const GradientStop* stops, uint32_t count) {
  if (!(stops[0].Offset < 0.0f)) return 0;
  for (uint32_t j = 0; j + 1 < count; ++j) {
    if (stops[j].Offset == 0.0f) return j;
  }
  return count - 1;
}

uint32_t FindStopForOne(const GradientStop* stops, uint32_t count) {
  const uint32_t last = count - 1;
  if (stops[last].Offset < 1.0f) return last;
  for (uint32_t j = count; j-- > 0;) {
    if (stops[j].Offset == 1.0f) return j;
  }
  // Stops trimmed past the range (or a NaN last Offset) may have none at 1.
  return last;
}

namespace {

// Writes entries front to back and drops any past the end: the stop offsets
// decide the counts, and bad offsets must not reach outside the ramp.
struct RampCursor {
  uint8_t* At;
  uint64_t Left;
  uint32_t W;
  void Put(const uint8_t* entry) {
    if (Left == 0) return;
    std::memcpy(At, entry, W);
    At += W;
    --Left;
  }
  void Repeat(const uint8_t* entry, uint64_t times) {
    for (; times > 0 && Left > 0; --times) Put(entry);
  }
};

// Stops in a byte format: entries are the channel bytes themselves.
struct ByteColours {
  uint32_t W;
  void Stop(const GradientStop& s, uint8_t* out) const { std::memcpy(out, s.Channels.Bytes, W); }
  void Between(const GradientStop& a, const GradientStop& b, float f, uint8_t* out) const {
    for (uint32_t c = 0; c < W; ++c) {
      const float va = a.Channels.Bytes[c], vb = b.Channels.Bytes[c];
      out[c] = SaturateAlphaByte((vb - va) * f + va);
    }
  }
};

// Stops in f32 channels: every colour is converted on a copy.
struct ConvertedColours {
  uint32_t W;
  ColorConverter* Cv;
  void Emit(ColorChannels c, uint8_t* out) const {
    Cv->Convert(&c, Cv);
    std::memcpy(out, c.Bytes, W);
  }
  void Stop(const GradientStop& s, uint8_t* out) const { Emit(s.Channels, out); }
  void Between(const GradientStop& a, const GradientStop& b, float f, uint8_t* out) const {
    const uint32_t n = a.ColorKind == COLOR_SCRGB ? 3 : a.ColorKind == COLOR_SCRGB_ALPHA ? 4 : W;
    ColorChannels c = a.Channels;
    for (uint32_t k = 0; k < n && k < 9; ++k) {
      c.Slots[k] = (b.Channels.Slots[k] - a.Channels.Slots[k]) * f + a.Channels.Slots[k];
    }
    Emit(c, out);
  }
};

float FloorTimes(float n, float offset) {
  return static_cast<float>(std::floor(static_cast<double>((n - 1.0f) * offset)));
}

// The ramp walk shared by both builders. Counts follow the stop offsets; the
// cursor keeps every write inside the n entries.
template <class Colours>
int WalkRamp(uint8_t* ramp, float n, uint32_t w, const GradientStop* s, uint32_t count,
             const Colours& colours, bool report) {
  const uint64_t nn = static_cast<uint64_t>(TruncToInt64(n) > 0 ? TruncToInt64(n) : 0);
  RampCursor out = {ramp, nn, w};
  uint8_t entry[36];
  uint32_t cur = 0;
  while (cur < count && s[cur].Offset < 0.0f) ++cur;
  if (cur == count) cur = count - 1;  // not after ConvertGradientStops; keep one colour

  uint64_t written = 0;
  if (s[cur].Offset > 0.0f) {
    int64_t lead = TruncToInt64(static_cast<double>(s[cur].Offset * n));
    // Offsets above 1 (trimmed stops) would otherwise lead past the ramp.
    uint64_t lead_entries = lead < 0 ? 0 : static_cast<uint64_t>(lead);
    if (lead_entries > nn) lead_entries = nn;
    colours.Stop(s[cur], entry);
    out.Repeat(entry, lead_entries);
    written = lead_entries;
  }
  while (cur + 1 < count && s[cur].Offset == s[cur + 1].Offset) ++cur;
  uint32_t next = cur + 1;
  float a = FloorTimes(n, s[cur].Offset);
  float b = next < count ? FloorTimes(n, s[next].Offset) : a;

  colours.Stop(s[cur], entry);
  out.Put(entry);
  written += 1;

  uint32_t segments = count - cur - 1;
  while (segments > 0 && next < count) {
    float d = b - a;
    int64_t m = TruncToInt64(d);
    if (m < 0) m = 0;
    written += static_cast<uint64_t>(m);
    if (written > nn) {
      if (report) std::printf("lengthsum %ld,length %f\n", static_cast<long>(written),
                              static_cast<double>(n));
      const uint64_t over = written - nn;
      // The clamp never turns the count negative (it would wrap).
      m = static_cast<uint64_t>(m) > over ? m - static_cast<int64_t>(over) : 0;
      d -= static_cast<float>(written) - n;
    }
    for (int64_t i = 1; i <= m && out.Left > 0; ++i) {
      const float f = static_cast<float>(i) / d;
      colours.Between(s[cur], s[next], f, entry);
      out.Put(entry);
    }
    cur = next;
    next = cur + 1;
    --segments;
    if (next >= count) break;
    if (s[cur].Offset >= 1.0f && s[next].Offset >= 1.0f) break;
    while (next < count && segments > 0 && s[cur].Offset == s[next].Offset) {
      ++cur;
      ++next;
      --segments;
    }
    if (next >= count) break;
    a = FloorTimes(n, s[cur].Offset);
    b = FloorTimes(n, s[next].Offset);
  }

  colours.Stop(s[cur], entry);
  if (s[cur].Offset < 1.0f) {
    if (written >= nn) return 0;
    out.Repeat(entry, nn - written);
    written = nn;
  }
  if (n > static_cast<float>(written) && written < nn) {
    if (report) std::printf("loopcount %ld \n", static_cast<long>(nn - written));
    out.Repeat(entry, nn - written);
  }
  return 1;
}

}  // namespace

int BuildGradientRamp(uint8_t* ramp, float n, uint32_t w, const GradientStop* stops,
                      uint32_t count) {
  if (!ramp || !stops || count == 0 || w == 0 || w > 8) return 0;
  return WalkRamp(ramp, n, w, stops, count, ByteColours{w}, true);
}

void BuildGradientRampFloat(uint8_t* ramp, float n, uint32_t w, const GradientStop* stops,
                            uint32_t count, ColorConverter* cv) {
  if (!ramp || !stops || count == 0 || w == 0 || w > 8 || !cv) return;
  WalkRamp(ramp, n, w, stops, count, ConvertedColours{w, cv}, false);
}
