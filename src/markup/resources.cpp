// Resource dictionaries. The markup of each keyed resource is recorded as a
// list of events (element start, attribute, element end) and replayed through
// the element handler tables when a static resource reference names it, as if
// the markup stood in place of the reference. Lookup walks the dictionaries of
// the open FixedPage and Canvas elements, innermost first, then those of the
// pages that enclose an off-screen rendering.
//
// A dictionary's entries, keys, items and value copies are carved in order
// from host chunks it owns, so one key's records sit together and cost no
// host call of their own, and the dictionary goes in a few frees. The bytes
// of an entry that is replaced or rekeyed stay until the dictionary goes:
// bounded by the markup recorded into it.
//
// The index is an open-addressed table with one slot per key (its hash and
// the newest entry of the key); older entries of the same key hang from that
// entry, newest first. Keyless entries and those whose x:Key is empty, which
// the lookup of the empty key finds alike, hang from the dictionary instead.
// The slot hash is keyed by a secret seed of the dictionary, so that a page
// cannot choose keys that share a slot. Defining and finding a key cost O(1)
// on average and touch no entry of another key. Without the table (its
// allocation failed) the list of entries is walked.
#include <chrono>
#include <cstring>

#include "brush/brush.h"
#include "displaylist/displaylist.h"
#include "markup/markup.h"
#include "model/model.h"

enum ResourceItemKind : uint32_t {
  RESOURCE_ELEMENT_START = 0,
  RESOURCE_ATTRIBUTE = 1,
  RESOURCE_ELEMENT_END = 2,
};

// An attribute item is followed by its value's copy.
struct ResourceItem {
  ResourceItem* Next;
  uint32_t Kind;  // ResourceItemKind
  uint16_t ElementId;
  uint16_t AttributeId;  // attributes only
};
static_assert(sizeof(ResourceItem) % 8 == 0, "the value that follows stays aligned");

struct ResourceEntry {
  const char* Key;  // null until an x:Key arrives
  ResourceItem* FirstItem;
  ResourceEntry* Next;     // older entry
  ResourceEntry* Newer;    // newer entry; null for the newest
  ResourceEntry* SameKey;  // older entry of the same index slot, or of the empty key
  uint64_t Work;           // what a replay costs: 1 an item, 1 more per 64 value bytes
  uint32_t KeyLength;
  uint32_t Replaying;  // set while the entry is being replayed (cycle guard)
};

struct ResourceSlot {
  uint32_t Hash;
  ResourceEntry* Entry;  // the key's newest entry; null when the slot is free
};

struct ResourceChunk {
  ResourceChunk* Next;  // older chunk
};

struct ResourceDictionaryData {
  ResourceEntry* Newest;
  ResourceEntry* Oldest;
  ResourceItem* LastItem;  // the newest entry's last item: where the next is appended
  ResourceEntry* EmptyKey;  // newest entry without a key or with an empty one
  uint32_t Entries;        // in the list
  uint32_t ActiveReplays;  // replays running from this dictionary
  // Arena: every record is carved at Cursor, in the newest chunk.
  ResourceChunk* Chunks;
  char* Cursor;
  char* Limit;
  uint32_t ChunkBytes;  // size of the newest regular chunk
  // Index; Slots null when not allocated, else at least one slot is free.
  ResourceSlot* Slots;
  uint32_t SlotCount;  // a power of two
  uint32_t UsedSlots;
  // The newest entry, keyed but not yet in the table (see SetResourceKey),
  // its key's hash, and room for it in the table.
  ResourceEntry* Pending;
  uint32_t PendingHash;
  uint64_t Seed;  // of the key hash
};

namespace {

thread_local uint64_t t_table_probes = 0;

// Regular chunks double from the first size up to the last; a record over a
// quarter of the last size gets a chunk of its own.
constexpr uint32_t kFirstChunkBytes = 256;
constexpr uint32_t kLastChunkBytes = 64u << 10;
constexpr uint32_t kFirstSlots = 16;
constexpr uint32_t kMaxSlots = 1u << 26;

// 8-aligned bytes from the arena; null when a chunk cannot be had.
void* Carve(ResourceDictionaryData* data, uint64_t bytes, ConversionContext* ctx) {
  bytes = (bytes + 7) & ~uint64_t{7};
  if (bytes <= static_cast<uint64_t>(data->Limit - data->Cursor)) {
    void* p = data->Cursor;
    data->Cursor += bytes;
    return p;
  }
  const uint64_t need = sizeof(ResourceChunk) + bytes;
  if (need > kMaxBlockBytes) return nullptr;
  if (need > kLastChunkBytes / 4) {
    // A chunk of its own, behind the current one, which goes on serving.
    auto* own = static_cast<ResourceChunk*>(HostAllocateChecked(need, ctx));
    if (!own) return nullptr;
    ResourceChunk** link = data->Chunks ? &data->Chunks->Next : &data->Chunks;
    own->Next = *link;
    *link = own;
    return own + 1;
  }
  uint32_t size = kFirstChunkBytes;
  if (data->ChunkBytes)
    size = data->ChunkBytes < kLastChunkBytes ? 2 * data->ChunkBytes : kLastChunkBytes;
  while (size < need) size *= 2;  // need is at most a quarter of the last size
  auto* chunk = static_cast<ResourceChunk*>(HostAllocateChecked(size, ctx));
  if (!chunk) return nullptr;
  chunk->Next = data->Chunks;
  data->Chunks = chunk;
  data->ChunkBytes = size;
  data->Cursor = reinterpret_cast<char*>(chunk + 1) + bytes;
  data->Limit = reinterpret_cast<char*>(chunk) + size;
  return chunk + 1;
}

uint64_t Mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  x ^= x >> 31;
  return x;
}

// A seed the page cannot know: addresses placed by the loader and the
// allocator, a count of the dictionaries made and the clock.
uint64_t NewSeed(const void* block) {
  static thread_local uint64_t made = 0;
  static const char anchor = 0;
  const char local = 0;
  uint64_t s = Mix64(reinterpret_cast<uintptr_t>(block) ^ 0x9e3779b97f4a7c15u);
  s = Mix64(s ^ reinterpret_cast<uintptr_t>(&anchor));
  s = Mix64(s ^ reinterpret_cast<uintptr_t>(&local));
  s = Mix64(s ^ ++made);
  return Mix64(s ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Keyed from the first word on, so that keys built to share a slot under one
// seed (as collisions of an unkeyed hash survive any finishing step) scatter
// under another. Only the slot order depends on the seed.
uint32_t HashKey(const ResourceDictionaryData* data, const char* key, uint32_t length) {
  uint64_t h = data->Seed ^ length;
  uint32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, 8);
    h = Mix64(h ^ w) + data->Seed;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key + i, length - i);
  h = Mix64(h ^ tail ^ (uint64_t{length - i} << 59));
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool HasKey(const ResourceEntry* e, const char* key, uint32_t length) {
  return e->KeyLength == length && (length == 0 || std::memcmp(e->Key, key, length) == 0);
}

// The slot of the key, or the free slot where it would go.
ResourceSlot* Probe(const ResourceDictionaryData* data, uint32_t hash, const char* key,
                    uint32_t length) {
  const uint32_t mask = data->SlotCount - 1;
  uint64_t probes = 1;  // counted once, not through the thread-local each step
  for (uint32_t i = hash & mask;; i = (i + 1) & mask, ++probes) {
    ResourceSlot* s = &data->Slots[i];
    if (!s->Entry || (s->Hash == hash && HasKey(s->Entry, key, length))) {
      t_table_probes += probes;
      return s;
    }
  }
}

// Frees a slot, moving later slots of the probe run back so that no probe
// stops short of its key.
void FreeSlot(ResourceDictionaryData* data, ResourceSlot* slot) {
  const uint32_t mask = data->SlotCount - 1;
  uint32_t hole = static_cast<uint32_t>(slot - data->Slots);
  for (uint32_t j = (hole + 1) & mask; data->Slots[j].Entry; j = (j + 1) & mask) {
    const uint32_t home = data->Slots[j].Hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      data->Slots[hole] = data->Slots[j];
      hole = j;
    }
  }
  data->Slots[hole].Entry = nullptr;
  data->UsedSlots--;
}

void DropIndex(ResourceDictionaryData* data, ConversionContext* ctx) {
  HostFreeBlock(data->Slots, ctx);
  data->Slots = nullptr;
  data->SlotCount = 0;
  data->UsedSlots = 0;
}

// A table of `count` slots holding what the old one held; 0 when it cannot be had.
int Rehash(ResourceDictionaryData* data, uint64_t count, ConversionContext* ctx) {
  if (count > kMaxSlots) return 0;
  auto* slots =
      static_cast<ResourceSlot*>(HostAllocateZeroed(count * sizeof(ResourceSlot), ctx));
  if (!slots) return 0;
  const uint32_t mask = static_cast<uint32_t>(count) - 1;
  constexpr uint32_t kAhead = 8;  // slots whose new place is fetched ahead of the move
  uint64_t probes = 0;
  for (uint32_t i = 0; i < data->SlotCount; ++i) {
    if (i + kAhead < data->SlotCount)
      __builtin_prefetch(&slots[data->Slots[i + kAhead].Hash & mask], 1);
    const ResourceSlot& old = data->Slots[i];
    if (!old.Entry) continue;
    uint32_t j = old.Hash & mask;
    for (++probes; slots[j].Entry; ++probes) j = (j + 1) & mask;
    slots[j] = old;
  }
  t_table_probes += probes;
  HostFreeBlock(data->Slots, ctx);
  data->Slots = slots;
  data->SlotCount = static_cast<uint32_t>(count);
  return 1;
}

// Indexes the keyed entries, oldest first, when there is no table (the first
// entry, or after a failed allocation). The table covers every keyed entry or
// none.
void BuildIndex(ResourceDictionaryData* data, ConversionContext* ctx) {
  uint64_t count = kFirstSlots;
  while (count < 2 * (static_cast<uint64_t>(data->Entries) + 1)) count *= 2;
  if (!Rehash(data, count, ctx)) return;  // longer walks, same answers
  data->UsedSlots = 0;
  for (ResourceEntry* e = data->Oldest; e; e = e->Newer) {
    if (e->KeyLength == 0) continue;
    const uint32_t hash = HashKey(data, e->Key, e->KeyLength);
    ResourceSlot* s = Probe(data, hash, e->Key, e->KeyLength);
    e->SameKey = s->Entry;
    if (!s->Entry) {
      s->Hash = hash;
      data->UsedSlots++;
    }
    s->Entry = e;
  }
}

// Room for one more key: a table more than half full doubles; when it
// cannot, the last free slot is not taken: the table goes instead.
void MakeRoom(ResourceDictionaryData* data, ConversionContext* ctx) {
  if (!data->Slots || 2 * (static_cast<uint64_t>(data->UsedSlots) + 1) <= data->SlotCount) return;
  if (Rehash(data, 2 * static_cast<uint64_t>(data->SlotCount), ctx)) return;
  if (data->UsedSlots + 2 > data->SlotCount) DropIndex(data, ctx);
}

// Puts the newest entry at the head of its key's slot (with room made for it)
// or of the empty key's entries; both stay newest first.
void IndexNewest(ResourceDictionaryData* data, ResourceEntry* entry, uint32_t hash) {
  if (entry->KeyLength == 0) {
    entry->SameKey = data->EmptyKey;
    data->EmptyKey = entry;
    return;
  }
  if (!data->Slots) return;
  ResourceSlot* s = Probe(data, hash, entry->Key, entry->KeyLength);
  if (!s->Entry) {
    s->Hash = hash;
    data->UsedSlots++;
  }
  entry->SameKey = s->Entry;
  s->Entry = entry;
}

// Takes the newest entry out of the index (it heads its chain).
void UnindexNewest(ResourceDictionaryData* data, ResourceEntry* entry) {
  ResourceSlot* s = nullptr;
  ResourceEntry** head = &data->EmptyKey;
  if (entry->KeyLength != 0) {
    if (!data->Slots) return;
    s = Probe(data, HashKey(data, entry->Key, entry->KeyLength), entry->Key, entry->KeyLength);
    head = &s->Entry;
  }
  if (!*head) return;
  for (ResourceEntry** p = head; *p; p = &(*p)->SameKey) {
    if (*p == entry) {
      *p = entry->SameKey;
      break;
    }
  }
  entry->SameKey = nullptr;
  if (s && !s->Entry) FreeSlot(data, s);
}

// Takes an entry out of the list (its bytes stay in the arena).
void UnlinkEntry(ResourceDictionaryData* data, ResourceEntry* entry) {
  if (entry->Newer) entry->Newer->Next = entry->Next;
  else data->Newest = entry->Next;
  if (entry->Next) entry->Next->Newer = entry->Newer;
  else data->Oldest = entry->Newer;
  data->Entries--;
}

// Indexed entry of a key: the newest older entry of the same key, unless it
// is being replayed, leaves the list. (Keyless entries answer the empty key
// but are not of its key.)
void RemoveOlder(ResourceDictionaryData* data, ResourceEntry* newest) {
  if (newest->KeyLength == 0 || data->Slots) {
    for (ResourceEntry** p = &newest->SameKey; *p; p = &(*p)->SameKey) {
      ResourceEntry* e = *p;
      if (e->Key && !e->Replaying) {
        *p = e->SameKey;
        UnlinkEntry(data, e);
        return;
      }
    }
    return;
  }
  for (ResourceEntry* e = newest->Next; e; e = e->Next) {
    if (e->Key && HasKey(e, newest->Key, newest->KeyLength) && !e->Replaying) {
      UnlinkEntry(data, e);
      return;
    }
  }
}

// Indexes the pending entry; allocates nothing.
void FlushPending(ResourceDictionaryData* data) {
  ResourceEntry* entry = data->Pending;
  if (!entry) return;
  data->Pending = nullptr;
  IndexNewest(data, entry, data->PendingHash);
  RemoveOlder(data, entry);
}

}  // namespace

ResourceDictionary* CreateResourceDictionary(ConversionContext* ctx) {
  auto* d = static_cast<ResourceDictionary*>(HostAllocateZeroed(sizeof(ResourceDictionary), ctx));
  if (!d) return nullptr;
  auto* data =
      static_cast<ResourceDictionaryData*>(HostAllocateZeroed(sizeof(ResourceDictionaryData), ctx));
  if (!data) {
    HostFreeBlock(d, ctx);
    return nullptr;
  }
  data->Seed = NewSeed(data);
  d->Data = data;
  d->Destroy = DestroyResourceDictionary;
  d->BeginEntry = BeginResourceEntry;
  d->EndEntry = EndResourceEntry;
  d->SetKey = SetResourceKey;
  d->RecordElementStart = RecordResourceElementStart;
  d->RecordElementEnd = RecordResourceElementEnd;
  d->RecordAttribute = RecordResourceAttribute;
  return d;
}

int DestroyResourceDictionary(ResourceDictionary* dictionary, ConversionContext* ctx) {
  if (!dictionary) return 1;
  ResourceDictionaryData* data = dictionary->Data;
  if (!data) {
    HostFreeBlock(dictionary, ctx);
    return 0;
  }
  for (ResourceChunk* c = data->Chunks; c;) {
    ResourceChunk* next = c->Next;
    HostFreeBlock(c, ctx);
    c = next;
  }
  HostFreeBlock(data->Slots, ctx);
  HostFreeBlock(data, ctx);
  HostFreeBlock(dictionary, ctx);
  return 1;
}

uint64_t ResourceTableProbes() { return t_table_probes; }

int ResourceDictionaryInUse(const ResourceDictionary* dictionary) {
  return dictionary && dictionary->Data && dictionary->Data->ActiveReplays != 0;
}

int BeginResourceEntry(ResourceDictionary* dictionary, ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  auto* entry = static_cast<ResourceEntry*>(Carve(data, sizeof(ResourceEntry), ctx));
  if (!entry) return 0;
  std::memset(entry, 0, sizeof *entry);
  FlushPending(data);
  if (!data->Slots) BuildIndex(data, ctx);
  entry->Next = data->Newest;
  if (data->Newest) data->Newest->Newer = entry;
  else data->Oldest = entry;
  data->Newest = entry;
  data->LastItem = nullptr;
  data->Entries++;
  IndexNewest(data, entry, 0);  // keyless: under the empty key until x:Key arrives
  return 1;
}

int EndResourceEntry(ResourceDictionary*) { return 1; }

int SetResourceKey(ResourceDictionary* dictionary, const char* key, ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  ResourceEntry* newest = data->Newest;
  if (!newest || !key) return 0;
  const size_t length = std::strlen(key);
  if (length >= kMaxBlockBytes) return 0;
  auto* copy = static_cast<char*>(Carve(data, length + 1, ctx));
  if (!copy) return 0;
  std::memcpy(copy, key, length + 1);
  FlushPending(data);
  UnindexNewest(data, newest);
  newest->Key = copy;  // a second x:Key on one resource replaces the first
  newest->KeyLength = static_cast<uint32_t>(length);
  if (length != 0) MakeRoom(data, ctx);
  if (length != 0 && data->Slots) {
    // With many keys the table outgrows the caches: the key's slot is
    // fetched now and filled at the dictionary's next call, by when it has
    // arrived.
    data->Pending = newest;
    data->PendingHash = HashKey(data, copy, newest->KeyLength);
    __builtin_prefetch(&data->Slots[data->PendingHash & (data->SlotCount - 1)], 1);
    return 1;
  }
  IndexNewest(data, newest, 0);
  RemoveOlder(data, newest);
  return 1;
}

// Appends an item at the end of the newest entry, with a copy of `bytes` of
// `value` after it. (Appending after the current item would, once an entry
// has been closed, make a late item the entry's first and lose the rest.)
static int AppendItem(ResourceDictionary* dictionary, uint32_t kind, uint16_t element_id,
                      uint16_t attribute_id, const void* value, uint64_t bytes,
                      ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  ResourceEntry* entry = data->Newest;
  if (!entry) return 0;
  auto* item = static_cast<ResourceItem*>(Carve(data, sizeof(ResourceItem) + bytes, ctx));
  if (!item) return 0;
  item->Next = nullptr;
  item->Kind = kind;
  item->ElementId = element_id;
  item->AttributeId = attribute_id;
  if (bytes) std::memcpy(item + 1, value, static_cast<size_t>(bytes));
  entry->Work += 1 + bytes / 64;
  if (data->LastItem)
    data->LastItem->Next = item;
  else
    entry->FirstItem = item;
  data->LastItem = item;
  return 1;
}

static const char* ItemValue(const ResourceItem* item) {
  return reinterpret_cast<const char*>(item + 1);
}

int RecordResourceElementStart(ResourceDictionary* dictionary, uint16_t element_id,
                               ConversionContext* ctx) {
  return AppendItem(dictionary, RESOURCE_ELEMENT_START, element_id, 0, nullptr, 0, ctx);
}

int RecordResourceElementEnd(ResourceDictionary* dictionary, uint16_t element_id,
                             ConversionContext* ctx) {
  return AppendItem(dictionary, RESOURCE_ELEMENT_END, element_id, 0, nullptr, 0, ctx);
}

int RecordResourceAttribute(ResourceDictionary* dictionary, uint16_t element_id,
                            uint16_t attribute_id, const char* value, ConversionContext* ctx) {
  if (!dictionary->Data->Newest) return 0;
  if (!value) return 1;
  uint64_t bytes = 0;
  if (attribute_id == kAttributeUnicodeString) {
    const auto* wide = reinterpret_cast<const uint16_t*>(value);
    if (wide[0] == 0) return 1;  // empty values are not recorded
    uint64_t n = 0;
    while (wide[n]) ++n;
    bytes = CheckedBlockSize(n + 1, sizeof(uint16_t));
  } else {
    if (value[0] == 0) return 1;  // empty values are not recorded
    bytes = std::strlen(value) + 1;
  }
  if (bytes == 0 || bytes > kMaxBlockBytes) return 0;
  return AppendItem(dictionary, RESOURCE_ATTRIBUTE, element_id, attribute_id, value, bytes, ctx);
}

static ResourceEntry* FindEntry(ResourceDictionaryData* data, const char* key, uint16_t length) {
  FlushPending(data);
  if (length == 0) return data->EmptyKey;
  if (data->Slots) return Probe(data, HashKey(data, key, length), key, length)->Entry;
  for (ResourceEntry* e = data->Newest; e; e = e->Next)
    if (HasKey(e, key, length)) return e;
  return nullptr;
}

// Runs the recorded events from `item` on with a cursor of its own, so that a
// nested replay from the same dictionary cannot move it.
static int ReplayItems(const ResourceItem* item, ConversionContext* ctx) {
  for (; item; item = item->Next) {
    const uint16_t id = item->ElementId;
    int ok;
    switch (item->Kind) {
      case RESOURCE_ELEMENT_START: ok = CallElementStart(id, ctx); break;
      case RESOURCE_ATTRIBUTE:
        ok = CallElementAttribute(id, item->AttributeId, ItemValue(item), ctx);
        break;
      case RESOURCE_ELEMENT_END: ok = CallElementEnd(id, ctx); break;
      default: ok = 0; break;
    }
    if (!ok) return 0;
  }
  return 1;
}

// Resources that refer to other resources replay inside each other; a chain
// this deep is no real document, and every level costs machine stack.
static constexpr uint32_t kMaxReplayDepth = 64;

// What the replays nested inside one outermost reference may cost between
// them (ResourceEntry::Work). Each level of nesting can replay the next
// several times, so without a budget a few kilobytes of resources would run
// for ever; the outermost resource itself is as long as its markup and costs
// nothing. A nested replay over the budget is refused before it starts, like
// a cycle, so nothing it would open is left open.
static constexpr uint64_t kNestedReplayBudget = 1u << 20;

// Replays one entry, refusing an entry that is already being replayed: a
// resource that refers to itself, directly or through others, would recurse
// without end.
static int ReplayEntry(ResourceDictionary* dictionary, ResourceEntry* entry,
                       ConversionContext* ctx) {
  if (entry->Replaying || ctx->ReplayDepth >= kMaxReplayDepth) return 0;
  if (ctx->ReplayDepth == 0) {
    ctx->NestedReplayWork = 0;
  } else {
    if (entry->Work > kNestedReplayBudget - ctx->NestedReplayWork) return 0;
    ctx->NestedReplayWork += static_cast<uint32_t>(entry->Work);
  }
  ctx->ReplayDepth++;
  entry->Replaying = 1;
  ElementStackNode* base = ctx->ReplayBaseNode;
  ctx->ReplayBaseNode = ctx->TopNode;
  dictionary->Data->ActiveReplays++;
  const int ok = ReplayItems(entry->FirstItem, ctx);
  dictionary->Data->ActiveReplays--;
  ctx->ReplayBaseNode = base;
  entry->Replaying = 0;
  ctx->ReplayDepth--;
  return ok;
}

int ResolveStaticResource(ConversionContext* ctx, const char* key, uint16_t length) {
  if (!ctx || (!key && length != 0)) return 0;
  const ConversionContext* x = ctx;
  while (x) {
    for (const ElementStackNode* node = x->TopNode; node; node = node->Below) {
      ResourceDictionary** slot = ElementResourceSlot(node);
      if (!slot || !*slot || !(*slot)->Data) continue;
      ResourceEntry* entry = FindEntry((*slot)->Data, key, length);
      if (entry) return ReplayEntry(*slot, entry, ctx);
    }
    // Inside an off-screen rendering the enclosing context is the copy saved
    // in the store below the current one.
    const DisplayListStore* store = x->CurrentStore;
    if (!store || !store->PreviousStore) return 0;
    x = &store->PreviousStore->SavedContext;
  }
  return 0;
}

int ParseResourceKey(const char* value, const char** key, uint16_t* length) {
  if (!value || value[0] != '{') return 0;
  const char* p = value + 1;
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  const char* start = p;
  while (*p && *p != ' ' && *p != '}') ++p;
  const size_t n = static_cast<size_t>(p - start);
  if (n > UINT16_MAX) return 0;  // no stored key can be that long and match
  *key = start;
  *length = static_cast<uint16_t>(n);
  return 1;
}

int ResolveResourceReference(const char* value, ConversionContext* ctx) {
  const char* key;
  uint16_t length;
  if (!ParseResourceKey(value, &key, &length)) return 0;
  return ResolveStaticResource(ctx, key, length);
}

int ResolveUnexamined(const char* value, ConversionContext* ctx) {
  const uint32_t failures = ctx->AllocationFailures;
  const uint32_t offscreen = OffscreenDepth(ctx);
  const uint32_t replay_depth = ctx->ReplayDepth;
  ElementStackNode* replay_base = ctx->ReplayBaseNode;
  // Whether the key was found and replayed is not examined (see the door);
  // only an allocation failure meanwhile fails the event.
  (void)ResolveResourceReference(value, ctx);
  if (OffscreenDepth(ctx) > offscreen) {
    // A VisualBrush resource whose content failed left its off-screen page
    // open; the rest of the page would be drawn into it. The contexts it
    // saved were taken inside the replay, so the replay state comes back
    // by hand.
    AbandonOffscreenPagesAbove(offscreen, ctx);
    ctx->ReplayDepth = replay_depth;
    ctx->ReplayBaseNode = replay_base;
  }
  return ctx->AllocationFailures == failures;
}

int RealizePendingGeometryTexts(const PendingGeometryTexts* kind, void* element,
                                ConversionContext* ctx) {
  for (uint32_t pass = 0;; ++pass) {
    char* text = kind->Take(element);
    if (!text) return 1;
    GeometryObject* g = pass < kind->MaxPasses ? kind->Prepare(element, ctx) : nullptr;
    int ok = g != nullptr;
    if (ok && text[0] == '{') {
      ok = ResolveUnexamined(text, ctx);
    } else if (ok) {
      kind->Compose(element, g);
      ok = g->Ops->ParseAbbreviatedGeometry(text, g, ctx);
    }
    if (kind->Release)
      kind->Release(element, text, ctx);
    else
      HostFreeBlock(text, ctx);
    if (!ok) return 0;
  }
}

int ResolveIntoMatrixTarget(const char* value, float* target, ConversionContext* ctx) {
  ctx->MatrixTarget = target;
  const int ok = ResolveUnexamined(value, ctx);
  ctx->MatrixTarget = nullptr;
  return ok;
}
