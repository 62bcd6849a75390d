// Resource dictionaries. The markup of each keyed resource is recorded as a
// list of events (element start, attribute, element end) and replayed through
// the element handler tables when a static resource reference names it, as if
// the markup stood in place of the reference. Lookup walks the dictionaries of
// the open FixedPage and Canvas elements, innermost first, then those of the
// pages that enclose an off-screen rendering.
//
// Each dictionary keeps a hash index of its entries by key (chains newest
// first, as the entry list), so defining and finding a key cost O(1) on
// average; without the index (its allocation failed) the list is walked.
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

struct ResourceItem {
  uint32_t Kind;  // ResourceItemKind
  uint16_t ElementId;
  uint16_t AttributeId;  // attributes only
  void* Value;           // private copy of the attribute value; owned
  ResourceItem* Next;
};

struct ResourceEntry {
  char* Key;  // owned; null until an x:Key arrives
  uint32_t KeyLength;
  ResourceItem* FirstItem;  // owned list
  ResourceEntry* Next;      // older entry
  ResourceItem* LastItem;   // where the next item is appended
  uint32_t Replaying;       // set while the entry is being replayed (cycle guard)
  uint64_t Work;            // what a replay costs: 1 an item, 1 more per 64 value bytes
  ResourceEntry* Newer;     // newer entry; null for the newest
  ResourceEntry* HashNext;  // older entry in the same index chain
};

struct ResourceDictionaryData {
  ResourceEntry* Newest;
  uint32_t ActiveReplays;  // replays running from this dictionary
  ResourceEntry* Oldest;
  ResourceEntry** Buckets;  // key index; null when not allocated
  uint32_t BucketCount;     // a power of two
  uint32_t Indexed;         // entries in the index
};

namespace {

uint32_t HashKey(const char* key, uint32_t length) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 16777619u;
  return h;
}

ResourceEntry** BucketOf(const ResourceDictionaryData* data, const char* key, uint32_t length) {
  return &data->Buckets[HashKey(key, length) & (data->BucketCount - 1)];
}

// Puts the newest entry at the head of its chain (chains stay newest first).
void IndexNewest(ResourceDictionaryData* data, ResourceEntry* entry) {
  if (!data->Buckets) return;
  ResourceEntry** b = BucketOf(data, entry->Key, entry->KeyLength);
  entry->HashNext = *b;
  *b = entry;
  data->Indexed++;
}

void Unindex(ResourceDictionaryData* data, ResourceEntry* entry) {
  if (!data->Buckets) return;
  for (ResourceEntry** p = BucketOf(data, entry->Key, entry->KeyLength); *p; p = &(*p)->HashNext) {
    if (*p == entry) {
      *p = entry->HashNext;
      entry->HashNext = nullptr;
      data->Indexed--;
      return;
    }
  }
}

// Keeps about one entry a bucket: a bigger index is rebuilt from the oldest
// entry up. When the allocation fails the old index (or the list) serves.
// The index covers every entry or none.
void GrowIndex(ResourceDictionaryData* data, ConversionContext* ctx) {
  if (data->Buckets && data->Indexed < data->BucketCount) return;
  uint32_t count = data->Buckets ? data->BucketCount * 2 : 64;
  if (count > (1u << 26)) return;
  auto* buckets = static_cast<ResourceEntry**>(
      HostAllocateZeroed(static_cast<uint64_t>(count) * sizeof(ResourceEntry*), ctx));
  if (!buckets) return;  // longer chains, same answers
  HostFreeBlock(data->Buckets, ctx);
  data->Buckets = buckets;
  data->BucketCount = count;
  data->Indexed = 0;
  for (ResourceEntry* e = data->Oldest; e; e = e->Newer) IndexNewest(data, e);
}

// Takes an entry out of the list and the index.
void UnlinkEntry(ResourceDictionaryData* data, ResourceEntry* entry) {
  Unindex(data, entry);
  if (entry->Newer) entry->Newer->Next = entry->Next;
  else data->Newest = entry->Next;
  if (entry->Next) entry->Next->Newer = entry->Newer;
  else data->Oldest = entry->Newer;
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

int FreeResourceEntry(ResourceEntry* entry, ConversionContext* ctx) {
  if (!entry) return 1;
  for (ResourceItem* item = entry->FirstItem; item;) {
    ResourceItem* next = item->Next;
    HostFreeBlock(item->Value, ctx);
    HostFreeBlock(item, ctx);
    item = next;
  }
  HostFreeBlock(entry->Key, ctx);
  HostFreeBlock(entry, ctx);
  return 1;
}

int DestroyResourceDictionary(ResourceDictionary* dictionary, ConversionContext* ctx) {
  if (!dictionary) return 1;
  ResourceDictionaryData* data = dictionary->Data;
  if (!data) {
    HostFreeBlock(dictionary, ctx);
    return 0;
  }
  for (ResourceEntry* e = data->Newest; e;) {
    ResourceEntry* older = e->Next;
    FreeResourceEntry(e, ctx);
    e = older;
  }
  HostFreeBlock(data->Buckets, ctx);
  HostFreeBlock(data, ctx);
  HostFreeBlock(dictionary, ctx);
  return 1;
}

int ResourceDictionaryInUse(const ResourceDictionary* dictionary) {
  return dictionary && dictionary->Data && dictionary->Data->ActiveReplays != 0;
}

int BeginResourceEntry(ResourceDictionary* dictionary, ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  auto* entry = static_cast<ResourceEntry*>(HostAllocateZeroed(sizeof(ResourceEntry), ctx));
  if (!entry) return 0;
  GrowIndex(data, ctx);
  entry->Next = data->Newest;
  if (data->Newest) data->Newest->Newer = entry;
  else data->Oldest = entry;
  data->Newest = entry;
  IndexNewest(data, entry);  // keyless: under the empty key until x:Key arrives
  return 1;
}

int EndResourceEntry(ResourceDictionary*) { return 1; }

int SetResourceKey(ResourceDictionary* dictionary, const char* key, ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  ResourceEntry* newest = data->Newest;
  if (!newest || !key) return 0;
  const size_t length = std::strlen(key);
  if (length >= kMaxBlockBytes) return 0;
  auto* copy = static_cast<char*>(HostAllocateChecked(length + 1, ctx));
  if (!copy) return 0;
  std::memcpy(copy, key, length + 1);
  Unindex(data, newest);
  HostFreeBlock(newest->Key, ctx);  // a second x:Key on one resource replaces the first
  newest->Key = copy;
  newest->KeyLength = static_cast<uint32_t>(length);
  IndexNewest(data, newest);
  // The newest older entry of the same key, unless it is being replayed, goes.
  ResourceEntry* e = data->Buckets ? newest->HashNext : newest->Next;
  for (; e; e = data->Buckets ? e->HashNext : e->Next) {
    if (e->Key && e->KeyLength == newest->KeyLength &&
        std::memcmp(e->Key, newest->Key, length) == 0 && !e->Replaying) {
      UnlinkEntry(data, e);
      FreeResourceEntry(e, ctx);
      break;
    }
  }
  return 1;
}

// Appends an item at the end of the newest entry. (Appending after the
// current item would, once an entry has been closed, make a late item the
// entry's first and lose the rest.)
static int AppendItem(ResourceDictionary* dictionary, uint32_t kind, uint16_t element_id,
                      uint16_t attribute_id, void* value, uint64_t value_bytes,
                      ConversionContext* ctx) {
  ResourceDictionaryData* data = dictionary->Data;
  ResourceEntry* entry = data->Newest;
  if (!entry) return 0;
  auto* item = static_cast<ResourceItem*>(HostAllocateZeroed(sizeof(ResourceItem), ctx));
  if (!item) return 0;
  item->Kind = kind;
  item->ElementId = element_id;
  item->AttributeId = attribute_id;
  item->Value = value;
  entry->Work += 1 + value_bytes / 64;
  if (entry->LastItem)
    entry->LastItem->Next = item;
  else
    entry->FirstItem = item;
  entry->LastItem = item;
  return 1;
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
  void* copy = nullptr;
  uint64_t bytes = 0;
  if (attribute_id == kAttributeUnicodeString) {
    const auto* wide = reinterpret_cast<const uint16_t*>(value);
    if (wide[0] == 0) return 1;  // empty values are not recorded
    uint64_t n = 0;
    while (wide[n]) ++n;
    bytes = CheckedBlockSize(n + 1, sizeof(uint16_t));
    if (bytes == 0) return 0;
    auto* w = static_cast<uint16_t*>(HostAllocateChecked(bytes, ctx));
    if (!w) return 0;
    CopyWideStringPadded(w, wide, static_cast<uint32_t>(n + 1));
    copy = w;
  } else {
    const char* text = value;
    if (text[0] == 0) return 1;  // empty values are not recorded
    const size_t n = std::strlen(text);
    if (n >= kMaxBlockBytes) return 0;
    auto* t = static_cast<char*>(HostAllocateChecked(n + 1, ctx));
    if (!t) return 0;
    CopyStringPadded(t, text, static_cast<uint32_t>(n + 1));
    copy = t;
    bytes = n + 1;
  }
  if (!AppendItem(dictionary, RESOURCE_ATTRIBUTE, element_id, attribute_id, copy, bytes, ctx)) {
    HostFreeBlock(copy, ctx);
    return 0;
  }
  return 1;
}

static ResourceEntry* FindEntry(const ResourceDictionaryData* data, const char* key,
                                uint16_t length) {
  const bool indexed = data->Buckets != nullptr;
  ResourceEntry* e = indexed ? *BucketOf(data, key, length) : data->Newest;
  for (; e; e = indexed ? e->HashNext : e->Next) {
    if (e->KeyLength != length) continue;
    if (length == 0 || (e->Key && std::memcmp(e->Key, key, length) == 0)) return e;
  }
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
        ok = CallElementAttribute(id, item->AttributeId, static_cast<const char*>(item->Value),
                                  ctx);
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
