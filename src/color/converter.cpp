// The colour converter: selection of a conversion for an input ColorKind and
// an OutputColorFormat, and the conversions themselves, one colour at a time
// and in place. Formulas: BT.709 transfer for scRGB, 30/59/11 luminance for
// gray, a complement rule for four channels without profile; colours with an
// ICC profile go through colour matching (color_matching.cpp).
#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "color/cms/cms.h"
#include "color/color.h"

// Turns a colour from its input kind into a requested output form, overwriting the 36-byte area it
// arrived in. Creation installs do-nothing operations; selection then classifies the kind and
// format pair and installs either the formulas or colour matching. A matching conversion needs a
// successful open first, because convert uses the session that open leaves in the converter.
// Destroying the converter runs the close slot if one is set, then frees the block.
#define K(n) (static_cast<float>(n) / 8192.0f)
// Near black the curve is a straight line: entry 4 is 4 / 255 / 4.5 * 8192 = 28.56, kept as 29.
// The last entry is exactly 1.0, which EncodeScRgb maps back to 255.
const float ByteToScRgbTable[256] = {
    K(0), K(7), K(14), K(21), K(29), K(36), K(43), K(50),
    K(57), K(64), K(71), K(79), K(86), K(93), K(100), K(107),
    K(114), K(121), K(129), K(136), K(143), K(149), K(157), K(164),
    K(172), K(180), K(188), K(196), K(204), K(213), K(222), K(231),
    K(240), K(250), K(259), K(269), K(279), K(289), K(300), K(310),
    K(321), K(332), K(343), K(355), K(367), K(378), K(391), K(403),
    K(415), K(428), K(441), K(454), K(467), K(481), K(495), K(509),
    K(523), K(537), K(552), K(567), K(582), K(597), K(613), K(628),
    K(644), K(660), K(677), K(693), K(710), K(727), K(744), K(762),
    K(780), K(798), K(816), K(834), K(853), K(872), K(891), K(910),
    K(929), K(949), K(969), K(989), K(1010), K(1030), K(1051), K(1072),
    K(1094), K(1115), K(1137), K(1159), K(1181), K(1204), K(1227), K(1250),
    K(1273), K(1296), K(1320), K(1344), K(1368), K(1392), K(1417), K(1442),
    K(1467), K(1492), K(1518), K(1544), K(1570), K(1596), K(1623), K(1649),
    K(1677), K(1704), K(1731), K(1759), K(1787), K(1815), K(1844), K(1872),
    K(1901), K(1931), K(1960), K(1990), K(2020), K(2050), K(2080), K(2111),
    K(2142), K(2173), K(2205), K(2236), K(2268), K(2300), K(2333), K(2366),
    K(2399), K(2432), K(2465), K(2499), K(2533), K(2567), K(2601), K(2636),
    K(2671), K(2706), K(2742), K(2777), K(2813), K(2850), K(2886), K(2923),
    K(2960), K(2997), K(3034), K(3072), K(3110), K(3148), K(3187), K(3226),
    K(3265), K(3304), K(3344), K(3383), K(3424), K(3464), K(3504), K(3545),
    K(3586), K(3628), K(3669), K(3711), K(3753), K(3796), K(3839), K(3881),
    K(3925), K(3968), K(4012), K(4056), K(4100), K(4145), K(4189), K(4235),
    K(4280), K(4325), K(4371), K(4417), K(4464), K(4510), K(4557), K(4605),
    K(4652), K(4700), K(4748), K(4796), K(4844), K(4893), K(4942), K(4992),
    K(5041), K(5091), K(5141), K(5192), K(5242), K(5293), K(5345), K(5396),
    K(5448), K(5500), K(5552), K(5605), K(5658), K(5711), K(5764), K(5818),
    K(5872), K(5926), K(5980), K(6035), K(6090), K(6146), K(6201), K(6257),
    K(6313), K(6370), K(6426), K(6483), K(6541), K(6598), K(6656), K(6714),
    K(6772), K(6831), K(6890), K(6949), K(7009), K(7068), K(7128), K(7189),
    K(7249), K(7310), K(7371), K(7433), K(7495), K(7557), K(7619), K(7681),
    K(7744), K(7807), K(7871), K(7934), K(7998), K(8063), K(8127), K(8192),
};
#undef K

namespace {

// How a selected cell converts.
enum Route : uint32_t {
  ROUTE_UNSUPPORTED = 0,
  ROUTE_FORMULA = 1,
  ROUTE_MATCHING = 2,
};

// Serves the close slot as well as the open slot, since both have the same signature. Returning 1
// lets callers run the same open, convert and close sequence for formula conversions, which have
// nothing to open.
int DoNothingOpen(ColorConverter*, ConversionContext*) { return 1; }
// Reports success although the area is unchanged, so a caller learns of an unsupported pair only
// from the result of select.
int DoNothingConvert(ColorChannels*, ColorConverter*) { return 1; }

// scRGB float to an 8-bit encoded value.
uint8_t EncodeScRgb(float v) {
  // The power formula would give 254 here: 1.099f lies slightly below 1.099, so the product ends
  // just under 255 and the cast truncates it.
  if (v == 1.0f) return 255;
  // Linear part of the curve near black: 0.01 gives 11.475, stored as 11.
  if (v < 0.018f) return static_cast<uint8_t>(TruncToInt32(v * 4.5f * 255.0f));
  // Example: 0.5 to the power 0.45 is about 0.732, which leads to 0.7055 and then 179.9, stored as
  // 179.
  double e = (std::pow(static_cast<double>(v), static_cast<double>(0.45f)) *
                  static_cast<double>(1.099f) - 0.099) * 255.0;
  return static_cast<uint8_t>(TruncToInt64(e));
}

// An alpha float to a byte: the low 8 bits of trunc(x * 255).
uint8_t AlphaByte(float x) { return static_cast<uint8_t>(TruncToInt32(x * 255.0f)); }

// The weights add up to 100, so equal inputs keep their value and white stays 255. Example: (200,
// 100, 50) gives 12450 / 100 = 124.
uint8_t Luma8(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
}

// Dividing by 100 * 256 removes the weights and reduces 16 bits to 8 in one step. The largest sum,
// 6553500, fits in 32 bits and gives 255.
uint8_t Luma16(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 25600);
}

// Truncates first, then limits to the 16-bit range: 0.5 gives 32767 and 1.0 gives 65535.
uint16_t FloatTo16(float x) {
  int32_t v = TruncToInt32(x * 65535.0f);
  return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// All three bytes land inside slot 0, so a float alpha in slot 3 survives the call.
void EncodeScRgbTriple(ColorChannels* a) {
  float r = a->Slots[0], g = a->Slots[1], b = a->Slots[2];
  a->Bytes[0] = EncodeScRgb(r);
  a->Bytes[1] = EncodeScRgb(g);
  a->Bytes[2] = EncodeScRgb(b);
}

// The locals are essential: slot 0 covers bytes 0 to 3, so storing the first float destroys the
// other two inputs and any alpha byte. Callers must save that alpha beforehand.
void BytesToScRgb(ColorChannels* a) {
  uint8_t r = a->Bytes[0], g = a->Bytes[1], b = a->Bytes[2];
  a->Slots[0] = ByteToScRgbTable[r];
  a->Slots[1] = ByteToScRgbTable[g];
  a->Slots[2] = ByteToScRgbTable[b];
}

// The slot (float form) or byte (byte form) holding the alpha of a kind.
// Four-channel bytes (images) keep their alpha after the four channels.
uint32_t AlphaPosition(uint32_t kind) {
  // ColorAlphaSlot gives -1 for this kind because it has no float form with alpha, so the byte
  // position is supplied here.
  if (kind == COLOR_FOUR) return 4;
  const int slot = ColorAlphaSlot(kind);
  // The 0 merely keeps the index in range; the kinds that the conversions below pass in all have
  // an alpha position.
  return slot < 0 ? 0 : static_cast<uint32_t>(slot);
}

// The input alpha as a byte: A(slot) in float form, the byte in byte form.
uint8_t InputAlphaByte(const ColorChannels* a, const ColorConverter* cv) {
  uint32_t at = AlphaPosition(cv->InputKind);
  return cv->SampleForm == SAMPLE_BYTE ? a->Bytes[at] : AlphaByte(a->Slots[at]);
}

// Four channels without profile to R, G, B (K1, K2) or gray (G1, G2).
void FourToRgb(ColorChannels* a, uint32_t form) {
  // The fourth value is read once and the loop writes only bytes 0 to 2. With a channel of 100 and
  // a fourth value of 55, v is 133.43 and the result is 255 - 133 = 122. The float form truncates
  // after the complement instead, so the same colour gives 121 there.
  if (form == SAMPLE_BYTE) {
    float k = a->Bytes[3];
    for (int i = 0; i < 3; ++i) {
      float v = (255.0f - k) * static_cast<float>(a->Bytes[i]) / 255.0f + k;
      if (v > 255.0f) v = 255.0f;
      a->Bytes[i] = static_cast<uint8_t>(255 - TruncToInt32(v));
    }
  } else {
    float s[4] = {a->Slots[0], a->Slots[1], a->Slots[2], a->Slots[3]};
    for (int i = 0; i < 3; ++i) {
      // A fourth channel of 1 makes v equal 1, and so the output 0, whatever the other three hold.
      float v = (1.0f - s[3]) * s[i] + s[3];
      if (v > 1.0f) v = 1.0f;
      a->Bytes[i] = static_cast<uint8_t>(TruncToInt32((1.0f - v) * 255.0f));
    }
  }
}

uint8_t FourToGray(const ColorChannels* a, uint32_t form) {
  if (form == SAMPLE_BYTE) {
    float v = 0.3f * a->Bytes[0] + 0.59f * a->Bytes[1] + 0.11f * a->Bytes[2] + a->Bytes[3];
    // The fourth channel is added at full weight, so the sum can pass 255. Three channels of 200
    // and a fourth of 100 give 300; unclamped, 255 - 300 would wrap to 211 instead of ending at 0.
    if (v > 255.0f) v = 255.0f;
    return static_cast<uint8_t>(255 - TruncToInt32(v));
  }
  float v = 0.3f * a->Slots[0] + 0.59f * a->Slots[1] + 0.11f * a->Slots[2] + a->Slots[3];
  if (v > 1.0f) v = 1.0f;
  return static_cast<uint8_t>(TruncToInt32((1.0f - v) * 255.0f));
}

bool IsRgbFormat(uint32_t f) { return f == OUT_RGB || f == OUT_RGBA; }
bool IsFloatFormat(uint32_t f) { return f == OUT_RGB_FLOAT || f == OUT_RGBA_FLOAT; }
bool IsGrayFormat(uint32_t f) { return f == OUT_GRAY || f == OUT_GRAY_ALPHA; }

// Evaluated during selection, which is why SetConverterSourceProfile has to run earlier: bytes
// handed in later do not change the chosen route.
bool HasProfile(const ColorConverter* cv) {
  return cv->SourceProfile || (cv->ProfileUri && cv->ProfileUri[0]);
}

// The route of a (kind, format) cell and the channel count handed to colour
// matching.
Route Classify(const ColorConverter* cv, uint32_t kind, uint32_t f, uint32_t* channels) {
  *channels = 0;
  const bool float_form = cv->SampleForm == SAMPLE_FLOAT;
  // Rejecting the other formats first lets the cases below assume that anything not RGB, float or
  // alpha is gray.
  if (!IsRgbFormat(f) && !IsFloatFormat(f) && !IsGrayFormat(f) && f != OUT_ALPHA) {
    return ROUTE_UNSUPPORTED;
  }
  switch (kind) {
    case COLOR_SRGB:
    case COLOR_SRGB_ALPHA:
    case COLOR_SCRGB:
    case COLOR_SCRGB_ALPHA:
      return ROUTE_FORMULA;
    case COLOR_CONTEXT3:
    case COLOR_CONTEXT3_COLOR:
    case COLOR_CONTEXT6:
      if (!float_form) return ROUTE_UNSUPPORTED;  // markup colours only
      // Alpha is read straight from its slot, so no profile is loaded for it.
      if (f == OUT_ALPHA) return ROUTE_FORMULA;
      *channels = kind == COLOR_CONTEXT6 ? 6 : 3;
      return ROUTE_MATCHING;
    case COLOR_FOUR:
    case COLOR_CONTEXT4:
      if (f == OUT_ALPHA) return kind == COLOR_FOUR ? ROUTE_UNSUPPORTED : ROUTE_FORMULA;
      // The four-channel formulas write bytes only, so float output takes colour matching even
      // when no profile is named.
      if (IsFloatFormat(f)) {
        if (kind == COLOR_FOUR || !float_form) return ROUTE_UNSUPPORTED;
        *channels = 4;
        return ROUTE_MATCHING;
      }
      *channels = 4;
      return HasProfile(cv) ? ROUTE_MATCHING : ROUTE_FORMULA;
    case COLOR_GRAY:
    case COLOR_GRAY_ALPHA:
      return IsFloatFormat(f) ? ROUTE_UNSUPPORTED : ROUTE_FORMULA;
    case COLOR_CONTEXT5:
    case COLOR_CONTEXT7:
    case COLOR_CONTEXT8:
      // Colour matching accepts 3, 4 or 6 channels, so for these kinds only the alpha can be
      // delivered.
      return f == OUT_ALPHA && float_form ? ROUTE_FORMULA : ROUTE_UNSUPPORTED;
    case COLOR_ALPHA_ONLY:
      return f == OUT_ALPHA ? ROUTE_FORMULA : ROUTE_UNSUPPORTED;
    default:  // COLOR_NONE, COLOR_FOUR_ALPHA, unknown
      return ROUTE_UNSUPPORTED;
  }
}

// Every conversion below reads all of its inputs before it writes an output.

void ConvertToAlpha(ColorChannels* a, const ColorConverter* cv) {
  switch (cv->InputKind) {
    case COLOR_SRGB:
    case COLOR_SCRGB:
    // Kinds without an alpha count as opaque.
    case COLOR_GRAY: a->Bytes[0] = 255; break;
    case COLOR_SRGB_ALPHA: a->Bytes[0] = a->Bytes[3]; break;
    case COLOR_GRAY_ALPHA: a->Bytes[0] = a->Bytes[1]; break;
    case COLOR_ALPHA_ONLY: break;
    default: a->Bytes[0] = InputAlphaByte(a, cv); break;  // 4, 6, 10-15
  }
}

int ConvertByFormula(ColorChannels* a, ColorConverter* cv) {
  const uint32_t f = cv->OutputFormat;
  const uint32_t kind = cv->InputKind;
  // Must precede the switch: kinds such as COLOR_CONTEXT5 come here only for their alpha and would
  // otherwise reach the default and fail.
  if (f == OUT_ALPHA) {
    ConvertToAlpha(a, cv);
    return 1;
  }
  switch (kind) {
    case COLOR_SRGB:
    case COLOR_SRGB_ALPHA: {
      // Saved before the conversion, because float output overwrites byte 3 when it stores slot 0.
      const uint8_t alpha = kind == COLOR_SRGB ? 255 : a->Bytes[3];
      if (IsRgbFormat(f)) {
        if (f == OUT_RGBA) a->Bytes[3] = alpha;
      } else if (IsFloatFormat(f)) {
        BytesToScRgb(a);
        if (f == OUT_RGBA_FLOAT) a->Slots[3] = kind == COLOR_SRGB ? 1.0f : alpha / 255.0f;
      } else {
        a->Bytes[0] = Luma8(a->Bytes[0], a->Bytes[1], a->Bytes[2]);
        if (f == OUT_GRAY_ALPHA) a->Bytes[1] = alpha;
      }
      return 1;
    }
    case COLOR_SCRGB:
    case COLOR_SCRGB_ALPHA: {
      const uint8_t alpha = kind == COLOR_SCRGB ? 255 : AlphaByte(a->Slots[3]);
      if (IsFloatFormat(f)) {
        // The slots are already linear, so only a missing alpha has to be filled in;
        // COLOR_SCRGB_ALPHA keeps its slot 3 unchanged.
        if (f == OUT_RGBA_FLOAT && kind == COLOR_SCRGB) a->Slots[3] = 1.0f;
        return 1;
      }
      EncodeScRgbTriple(a);
      if (f == OUT_RGBA) a->Bytes[3] = alpha;
      if (IsGrayFormat(f)) {
        // Gray is weighted from the encoded bytes, not from the linear floats: pure red becomes
        // 255, then 7650 / 100 = 76.
        a->Bytes[0] = Luma8(a->Bytes[0], a->Bytes[1], a->Bytes[2]);
        if (f == OUT_GRAY_ALPHA) a->Bytes[1] = alpha;
      }
      return 1;
    }
    case COLOR_FOUR:
    case COLOR_CONTEXT4: {
      const uint8_t alpha = InputAlphaByte(a, cv);
      if (IsRgbFormat(f)) {
        FourToRgb(a, cv->SampleForm);
        // Has to follow FourToRgb, which in byte form still reads the fourth channel from this
        // byte. It is written for OUT_RGB too.
        a->Bytes[3] = alpha;
      } else {
        a->Bytes[0] = FourToGray(a, cv->SampleForm);
        a->Bytes[1] = alpha;
      }
      return 1;
    }
    case COLOR_GRAY:
    case COLOR_GRAY_ALPHA: {
      const uint8_t gray = a->Bytes[0];
      // Read before the RGB branch, which replaces byte 1 with gray.
      const uint8_t alpha = kind == COLOR_GRAY ? 255 : a->Bytes[1];
      if (IsRgbFormat(f)) {
        a->Bytes[0] = a->Bytes[1] = a->Bytes[2] = gray;
        a->Bytes[3] = alpha;
      } else if (f == OUT_GRAY_ALPHA) {
        a->Bytes[1] = alpha;
      }
      return 1;
    }
    default:
      return 0;
  }
}

int ConvertWithMatching(ColorChannels* a, ColorConverter* cv) {
  const uint32_t n = cv->InputChannelCount;
  const uint32_t f = cv->OutputFormat;
  const uint8_t alpha = InputAlphaByte(a, cv);
  // The 0 for byte samples never reaches an output, since Classify allows matching to float
  // formats only for float samples.
  const float alpha_float = cv->SampleForm == SAMPLE_FLOAT ? a->Slots[AlphaPosition(cv->InputKind)]
                                                           : 0.0f;
  // Room for the six channels of the widest matched kind; the three results come back at the
  // start.
  uint16_t values[8] = {};
  for (uint32_t i = 0; i < n; ++i) {
    // A byte goes into the high half, so 255 becomes 65280, whereas a float 1.0 becomes 65535.
    values[i] = cv->SampleForm == SAMPLE_BYTE ? static_cast<uint16_t>(a->Bytes[i] * 256)
                                              : FloatTo16(a->Slots[i]);
  }
  // The values are a separate copy, so a failed match leaves the caller's area untouched.
  if (MatchCMS(values, n, cv->Handle) < 0) return 0;
  if (IsGrayFormat(f)) {
    a->Bytes[0] = Luma16(values[0], values[1], values[2]);
    a->Bytes[1] = alpha;
    return 1;
  }
  a->Bytes[0] = static_cast<uint8_t>(values[0] >> 8);
  a->Bytes[1] = static_cast<uint8_t>(values[1] >> 8);
  a->Bytes[2] = static_cast<uint8_t>(values[2] >> 8);
  if (IsFloatFormat(f)) {
    // Float output passes through 8 bits: a matched 0x8000 becomes byte 128 and then 2142 / 8192,
    // about 0.2615. The alpha is stored afterwards at full precision, moving from slot 4 or 6 to
    // slot 3 for four or six channels.
    BytesToScRgb(a);
    a->Slots[3] = alpha_float;
  } else {
    a->Bytes[3] = alpha;
  }
  return 1;
}

}  // namespace

ColorConverter* CreateColorConverter(uint32_t sample_form, ConversionContext* ctx) {
  // Zeroed memory means no profiles, no ownership and no session, the state that open and close
  // rely on.
  auto* cv = static_cast<ColorConverter*>(HostAllocateZeroed(sizeof(ColorConverter), ctx));
  if (!cv) return nullptr;
  cv->SampleForm = sample_form;
  cv->Select = SelectColorConversion;
  cv->Open = DoNothingOpen;
  cv->Convert = DoNothingConvert;
  cv->Close = DoNothingOpen;
  cv->Destroy = DestroyColorConverter;
  return cv;
}

void SetConverterSourceProfile(ColorConverter* cv, uint8_t* bytes, uint32_t size) {
  cv->SourceProfile = bytes;
  // A null pointer forces size 0 and leaves the choice of profile to the URI.
  cv->SourceProfileSize = bytes ? size : 0;
  cv->SourceProfileOwned = 0;
}

int SelectColorConversion(const char* profile_uri, uint32_t kind, uint32_t format,
                          ColorConverter* cv) {
  // Only the pointer is kept, so the text must stay valid until open has used it. It is set before
  // Classify, which looks at it through HasProfile.
  cv->ProfileUri = profile_uri;
  cv->OutputFormat = format;
  cv->OutputChannelCount = (format >= OUT_RGB && format <= OUT_RGBA_FLOAT) ? 3 : 1;
  cv->InputKind = kind;
  uint32_t channels = 0;
  Route route = Classify(cv, kind, format, &channels);
  cv->InputChannelCount = channels;
  // Replaces the close slot of any earlier selection as well, so an open session has to be closed
  // before selecting again.
  cv->Open = DoNothingOpen;
  cv->Convert = DoNothingConvert;
  cv->Close = DoNothingOpen;
  if (route == ROUTE_UNSUPPORTED) return 0;
  if (route == ROUTE_MATCHING) {
    cv->Open = OpenColorMatching;
    cv->Convert = ConvertWithMatching;
    cv->Close = CloseColorMatching;
  } else {
    cv->Convert = ConvertByFormula;
  }
  return 1;
}

int DestroyColorConverter(ColorConverter* cv, ConversionContext* ctx) {
  if (!cv) return 1;
  // Null after an explicit close or a failed OpenCMS, where the profiles are already released.
  if (cv->Close) {
    int (*close)(ColorConverter*, ConversionContext*) = cv->Close;
    // The slot is cleared before the call, so the close operation cannot be started twice through
    // it. Its result is ignored, and the converter is freed either way.
    cv->Close = nullptr;
    close(cv, ctx);
  }
  HostFreeBlock(cv, ctx);
  return 1;
}
