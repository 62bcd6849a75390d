// api/ - the exported functions, the conversion context and the host callbacks,
// page device set-up.
//
// context.h is the door of api/: the ConversionContext record that every
// function of the library receives, the host memory adaptor and the numeric
// conversions that every folder shares. Other folders include this header and
// nothing else from api/. Files: exports.cpp (the eight exports),
// host_memory.cpp (the host memory adaptor), page_device.* (page device
// set-up). Uses displaylist/, markup/ and model/ (the exports drive them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "xps2spdl.h"

struct ConversionContext;
struct DisplayListStore;
struct ElementBlockCache;
struct ElementStackNode;
struct GeometryObject;
struct NamespacePrefixRecord;
struct ProcessContentEntry;

// Six 32-bit floats; a point maps to (m11*x + m21*y + dx, m12*x + m22*y + dy).
struct AffineMatrix {
  float m11, m12, m21, m22, dx, dy;
};

enum ElementType : uint32_t {
  FIXEDPAGE_TYPE = 0,
  CANVAS_TYPE = 1,
  PATH_TYPE = 2,
  GLYPHS_TYPE = 3,
  ELEMENT_TYPE_COUNT = 4,
};

// The four operations that markup events go through.
struct DispatchSet {
  int (*StartElement)(const char* name, ConversionContext* ctx);
  int (*ReadAttribute)(const char* name, const char* value, ConversionContext* ctx);
  int (*EndElement)(const char* name, ConversionContext* ctx);
  int (*EndCurrentElement)(ConversionContext* ctx);
};

// Operations that the rest of the library reaches the element stack and the
// output through; installed at opening, replaceable as a whole.
struct ContextOperations {
  int (*PushElement)(uint32_t type, ConversionContext* ctx);
  int (*PopElement)(uint32_t type, const float* box, ConversionContext* ctx);
  int (*UnwindElementStack)(ConversionContext* ctx);
  void* (*GetCurrentElementObject)(ConversionContext* ctx);
  int (*GetCurrentElementTransform)(AffineMatrix* out, ConversionContext* ctx);
  int (*SetCurrentElementTransform)(const AffineMatrix* m, ConversionContext* ctx);
  int (*SetPathGeometrySelector)(uint32_t selector, ConversionContext* ctx);
  uint32_t (*GetPathGeometrySelector)(ConversionContext* ctx);
  GeometryObject* (*GetCurrentGeometry)(ConversionContext* ctx);
  int (*SetCurrentGeometry)(GeometryObject* geometry, ConversionContext* ctx);
  int (*CloseConversionContext)(ConversionContext* ctx);
  int (*FlushDisplayList)(ConversionContext* ctx);
};

enum : uint32_t {
  kElementIdStackSize = 128,   // markup nesting deeper than this is clamped
  kSkipDepthNone = 65535,      // SkipDepth when nothing is being skipped
  kNamespaceUndeclared = 3,    // DefaultNamespaceKind at opening
};

enum DispatchMode : uint8_t {
  DISPATCH_NORMAL = 0,
  DISPATCH_RECORD_RESOURCE = 1,
  DISPATCH_PREFIXED = 2,
  DISPATCH_PREFIXED_RECORD_RESOURCE = 3,
  DISPATCH_SKIP = 4,
};

// The record of one conversion. It is copied byte for byte into a stacked
// display-list store by the off-screen renderer and copied back later, so it
// holds scalars, fixed arrays and pointers to blocks it does not embed (never
// a pointer into itself). Zero is its empty state.
struct ConversionContext {
  // Host callbacks 0-18.
  HostAllocateFn HostAllocate;
  HostFreeFn HostFree;
  HostReallocateFn HostReallocate;
  void* HostReserved3To18[16];

  // Resource access (XpsSetConvResAPI).
  void* ResourceHandle;
  FontLoaderFn FontLoader;
  ColorProfileLoaderFn ColorProfileLoader;
  ImageLoaderFn ImageLoader;
  uint32_t ResourceParam1;
  uint32_t ResourceParam2;

  // Host callbacks 19-22.
  HostWriterFn HostWriter;
  void* HostReserved20;
  PageEndCallbackFn PageEndCallback;
  void* HostHandle;

  DisplayListStore* CurrentStore;  // owned; null until the page's first record

  // Page device (SetPageDevice); lengths in device dots.
  uint32_t DeviceValue1;
  float PageWidthDots;
  float PageHeightDots;
  float PageWidthDotsCopy;   // the page size is held twice
  float PageHeightDotsCopy;
  float PrintableX;
  float PrintableY;
  float PrintableWidth;
  float PrintableHeight;
  uint32_t LastPrintableColumn;
  uint32_t XResolution;
  uint32_t YResolution;
  uint32_t PageOrientation;
  uint32_t PlacementMode;
  uint32_t PlacementAlignment;
  uint32_t PlacementPercent;
  float PlacementWidth;
  float PlacementHeight;
  uint32_t DeviceValue16;
  uint32_t ColorMode;  // 1 = gray output
  uint32_t DeviceValue18;

  // Dispatcher state.
  uint32_t ElementDepth;  // 0-127
  uint32_t SkipDepth;     // kSkipDepthNone when nothing is skipped
  uint8_t DispatchMode;
  uint8_t ChoiceNotTaken;
  uint16_t ElementIdStack[kElementIdStackSize];
  uint16_t ChildStateStack[kElementIdStackSize];
  uint8_t ElementRouteStack[kElementIdStackSize];  // how each level's start was routed (markup/)
  uint8_t ChoiceJudged;  // 0 until the first AlternateContent or Requires: ChoiceNotTaken counts as 1
  const struct ElementHandlerTable* HandlerTable;  // static table; null selects the built-in one
  const struct FontEngineTable* FontEngines;       // static table; null selects the built-in one

  // Markup Compatibility state.
  NamespacePrefixRecord* NamespacePrefixes;  // owned
  uint32_t NamespacePrefixCount;
  ProcessContentEntry* ProcessContents;  // owned
  uint32_t ProcessContentCount;
  DispatchSet RoutedDispatchSet;
  uint32_t DefaultNamespaceKind;

  DispatchSet CurrentDispatchSet;

  uint32_t PagePlacementDone;
  AffineMatrix DeviceMatrix;

  // Element stack.
  uint32_t ElementStackDepth;
  uint32_t CurrentElementType;
  ElementStackNode* TopNode;  // owned, with the nodes below it
  float* MatrixTarget;        // six floats inside an element object or brush; not owned
  // The node that was on top when the running resource replay began (null
  // outside replays); a replay cannot pop it: the markup of a resource never
  // ends the elements around its reference.
  ElementStackNode* ReplayBaseNode;  // not owned
  uint32_t ReplayDepth;              // resource replays running inside each other
  uint32_t NestedReplayWork;         // work of the replays nested in the outermost one
  // Counts the host allocations that failed (host_memory.cpp). Callers that
  // do not examine a resource replay's result still fail when it lost
  // memory: the page would otherwise silently miss content.
  uint32_t AllocationFailures;
  // Freed element blocks kept for the next elements of the page (model/). It
  // lives in the context's own host block, after this record, so every saved
  // copy names the same cache; null in a context XPS2SPDLOpen did not make.
  ElementBlockCache* SpareElementBlocks;

  ContextOperations Operations;
};

// What ConversionContext::SpareElementBlocks holds: at most one block of each
// element object type and a few stack nodes, all owned, all released when the
// element stack is empty again.
struct ElementBlockCache {
  void* Objects[ELEMENT_TYPE_COUNT];
  ElementStackNode* Nodes;  // linked through Below
  uint32_t NodeCount;
};

static_assert(std::is_trivially_copyable_v<ConversionContext>, "saved and restored byte for byte");
static_assert(sizeof(AffineMatrix) == 24, "six 32-bit floats");

// ---------------------------------------------------------------------------
// Host memory adaptor: the only code that calls the host's allocate, free and
// reallocate entries. Sizes are checked in 64 bits before they are narrowed to
// the host's u32; an impossible size fails (null), never wraps.

inline constexpr uint64_t kMaxBlockBytes = 0xFFFFFFF0u;

[[nodiscard]] void* HostAllocateChecked(uint64_t size, ConversionContext* ctx);
[[nodiscard]] void* HostAllocateZeroed(uint64_t size, ConversionContext* ctx);
// Returns the block at its new place or null (the old block is then untouched).
// A size of 0 is refused: a C-runtime realloc would free the block.
[[nodiscard]] void* HostReallocateChecked(void* block, uint64_t size, ConversionContext* ctx);
void HostFreeBlock(void* block, ConversionContext* ctx);

// Multiplies count * size in 64 bits; 0 when it overflows or exceeds the limit.
inline uint64_t CheckedBlockSize(uint64_t count, uint64_t size) {
  if (size != 0 && count > kMaxBlockBytes / size) return 0;
  uint64_t total = count * size;
  return total > kMaxBlockBytes ? 0 : total;
}

template <class T>
[[nodiscard]] T* HostAllocateArray(uint64_t count, ConversionContext* ctx) {
  uint64_t bytes = CheckedBlockSize(count, sizeof(T));
  if (bytes == 0) return nullptr;
  return static_cast<T*>(HostAllocateChecked(bytes, ctx));
}

// Grows *items to hold at least `need` entries (contents kept). 1 or 0.
template <class T>
[[nodiscard]] int GrowArray(T** items, uint32_t* capacity, uint64_t need, ConversionContext* ctx) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (need <= *capacity) return 1;
  uint64_t want = *capacity ? *capacity : 16;
  while (want < need) want += want / 2 + 16;
  uint64_t bytes = CheckedBlockSize(want, sizeof(T));
  if (bytes == 0) return 0;
  T* bigger = static_cast<T*>(HostAllocateChecked(bytes, ctx));
  if (!bigger) return 0;
  if (*capacity) __builtin_memcpy(bigger, *items, *capacity * sizeof(T));
  HostFreeBlock(*items, ctx);
  *items = bigger;
  *capacity = static_cast<uint32_t>(want);
  return 1;
}

// ---------------------------------------------------------------------------
// Numeric doors. Casting a float that is out of range (or NaN) to an integer
// is undefined in C++; these saturate instead (NaN gives 0).

inline int32_t TruncToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int64_t TruncToInt64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The integer part as a u32 the way a 64-bit truncation narrowed to 32 bits
// gives it: -1 becomes 0xFFFFFFFF.
inline uint32_t TruncToUint32Wrapped(float v) {
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(v)));
}

// Device float -> 24.8 fixed point: times 256 exactly, truncated toward zero,
// saturated to int32.
inline int32_t FloatToFixed24_8(float v) { return TruncToInt32(v * 256.0f); }

// The integer part of a dot value in 24.8 (a page clip corner), saturated so
// that the shift never overflows.
inline int32_t DotsToFixed(float dots) {
  int32_t v = TruncToInt32(dots);
  if (v > 0x7FFFFF) v = 0x7FFFFF;
  if (v < -0x800000) v = -0x800000;
  return static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
}
