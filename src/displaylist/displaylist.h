// displaylist/ - the display-list store, record framing and page output.
//
// displaylist.h is the door: the chunked store that every writer of records
// goes through, and the page flush (store.cpp). Uses api/. Records are {u32 opcode, u32 length,
// payload}, little-endian, lengths a multiple of 4 with the header included; a
// record never spans two chunks.
//
// Writer protocol: BeginDisplayListRecord with the payload size known so far,
// fill it; grow with ExtendDisplayListRecord* (always continue through the
// returned pointer: the record may move); give back an over-estimate with
// TrimDisplayListRecord or drop it with DiscardDisplayListRecord; close it with
// FinishDisplayListRecord. One record is open at a time.
#pragma once

#include <cstdint>

#include "api/context.h"

inline constexpr uint32_t kFirstChunkBytes = 0x6000000;  // a page's first chunk (96 MiB)
inline constexpr uint32_t kNextChunkBytes = 0x1000000;   // every further chunk (16 MiB)

enum DisplayListOpcode : uint32_t {
  DL_COLOR = 10,
  DL_IMAGE_BRUSH = 11,
  DL_TILE_BRUSH = 12,
  DL_IMAGE_BRUSH_ALPHA = 13,
  DL_TILE_BRUSH_ALPHA = 14,
  DL_FILL_BITMAP = 15,
  DL_SPAN_LIST = 20,
  DL_ROW_SPANS = 30,
  DL_RECTANGLE = 40,
  DL_POLYGONS = 90,
  DL_BEGIN_GROUP = 108,
  DL_BEGIN_REPLACE_GROUP = 109,
  DL_END_GROUP_OPACITY = 110,
  DL_END_GROUP_IMAGE_MASK = 111,
  DL_END_GROUP_TILE_MASK = 112,
};

struct DisplayListChunk {
  uint8_t* Data;            // the chunk's bytes; pass to the host at the flush
  uint32_t Capacity;        // bytes allocated
  uint32_t BytesFree;       // capacity at creation, the final free count once closed
  uint8_t* CursorAtClose;   // write cursor when the chunk was closed
  DisplayListChunk* Next;   // null for the last chunk
};

struct DisplayListRecordOperations {
  void* (*Begin)(uint32_t size, ConversionContext* ctx);
  void* (*Extend)(void* payload, uint32_t size, ConversionContext* ctx);
  void* (*ExtendZeroed)(void* payload, uint32_t size, ConversionContext* ctx);
  int (*Trim)(uint32_t n, ConversionContext* ctx);
  int (*Discard)(ConversionContext* ctx);
  int (*Release)(ConversionContext* ctx);
};

struct DisplayListStore {
  DisplayListChunk* FirstChunk;  // owned chain of descriptors (and, until the flush, data)
  uint32_t BytesFree;            // free bytes in the last chunk
  uint8_t* Cursor;               // where the next record begins
  const DisplayListRecordOperations* Operations;
  // Header of the record being written; null after a discard. Not next to
  // Cursor: two neighbouring stores of a record's begin would be paired
  // into one vector store, which takes more instructions to build.
  uint8_t* RecordStart;
  DisplayListStore* PreviousStore;  // the store this one is stacked on; null for a page's store
  ConversionContext SavedContext;   // the context saved by the off-screen switch
  void* ResultRaster;               // raster of an off-screen rendering; owned until taken
  DisplayListChunk* LastChunk;      // the chunk written to
  uint32_t Broken;  // a chunk was lost (failed shrink): refuse records, never flush
};

// A new, empty store (one descriptor without data); null when an allocation
// fails. Does not make the store current.
[[nodiscard]] DisplayListStore* CreateDisplayListStore(ConversionContext* ctx);

// The bytes a record of `payload` bytes takes in a chunk, header included.
inline constexpr uint64_t DisplayListRecordBytes(uint64_t payload) {
  return ((payload + 3) & ~uint64_t{3}) + 8;
}

// Where BeginDisplayListRecord(size) puts the payload without an allocation
// (the record fits the current store's last chunk); else null.
inline uint8_t* DisplayListPayloadRoom(uint64_t size, ConversionContext* ctx) {
  const DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  if (!s || s->Broken || DisplayListRecordBytes(size) > s->BytesFree) return nullptr;
  return s->Cursor + 8;
}

// Begin takes the inline path while the record fits the last chunk (every
// glyph of a run writes one record); the rest is BeginRecordSlow's.
[[nodiscard]] void* BeginRecordSlow(uint32_t size, ConversionContext* ctx);
[[nodiscard]] inline void* BeginDisplayListRecord(uint32_t size, ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  const uint64_t need = DisplayListRecordBytes(size);
  if (!s || s->Broken || need > s->BytesFree) return BeginRecordSlow(size, ctx);
  uint8_t* start = s->Cursor;
  s->Cursor += need;
  s->BytesFree -= static_cast<uint32_t>(need);
  const uint32_t header[2] = {0, static_cast<uint32_t>(need)};
  __builtin_memcpy(start, header, sizeof header);
  s->RecordStart = start;
  return start + 8;
}
[[nodiscard]] void* ExtendDisplayListRecord(void* payload, uint32_t size, ConversionContext* ctx);
[[nodiscard]] void* ExtendDisplayListRecordZeroed(void* payload, uint32_t size,
                                                  ConversionContext* ctx);
[[nodiscard]] int TrimDisplayListRecord(uint32_t n, ConversionContext* ctx);
int DiscardDisplayListRecord(ConversionContext* ctx);
// Closes the open record: stores the opcode and length (cursor - start).
[[nodiscard]] inline int FinishDisplayListRecord(uint32_t opcode, ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  if (!s || !s->RecordStart) return 0;
  const uint32_t header[2] = {opcode, static_cast<uint32_t>(s->Cursor - s->RecordStart)};
  __builtin_memcpy(s->RecordStart, header, sizeof header);
  return 1;
}
// Releases the whole chain from the current store through its previous stores.
int FreeDisplayListStore(ConversionContext* ctx);
// Hands every chunk of the current store to the host, releases the store.
[[nodiscard]] int FlushDisplayList(ConversionContext* ctx);

// Begins a record whose payload size is final: the header gets its opcode and
// length at once and no Finish follows. While the record fits the last chunk
// that is the inline path; the rest is BeginWholeRecordSlow's. Null when an
// allocation fails.
[[nodiscard]] void* BeginWholeRecordSlow(uint32_t opcode, uint32_t size, ConversionContext* ctx);
[[nodiscard]] inline void* BeginWholeDisplayListRecord(uint32_t opcode, uint32_t size,
                                                       ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  const uint64_t need = DisplayListRecordBytes(size);
  if (!s || s->Broken || need > s->BytesFree) return BeginWholeRecordSlow(opcode, size, ctx);
  uint8_t* start = s->Cursor;
  s->Cursor += need;
  s->BytesFree -= static_cast<uint32_t>(need);
  s->RecordStart = start;
  const uint32_t header[2] = {opcode, static_cast<uint32_t>(need)};
  __builtin_memcpy(start, header, sizeof header);
  return start + 8;
}
// Writes a whole record {opcode, payload} in one call; 1 or 0.
[[nodiscard]] inline int WriteDisplayListRecord(uint32_t opcode, const void* payload,
                                                uint32_t size, ConversionContext* ctx) {
  void* p = BeginWholeDisplayListRecord(opcode, size, ctx);
  if (!p) return 0;
  if (size) __builtin_memcpy(p, payload, size);
  return 1;
}
