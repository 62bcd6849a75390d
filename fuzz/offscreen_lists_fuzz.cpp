// libFuzzer target: display lists made by the test list builder from the
// input (shapes, colours, groups, polygons, brushes of every kind and group
// masks with mutated payloads, raw records), some record
// lengths then overwritten from the input, rendered into bands of a height
// the input chooses. Oracles: AddressSanitizer for reads outside records and
// writes outside planes, the fake host's ledger for leaks.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fake_host.h"
#include "offscreen/offscreen.h"
#include "offscreen_lists.h"

namespace {

// Input is a cursor that hands out the fuzz bytes one at a time and yields zeros once they run
// out. The entry point first draws the plane count, width, row count and band height from it, then
// loops: one byte picks a builder call, and the following bytes supply its arguments. The loop
// records where appended bytes begin, so a later step can corrupt a length field. The finished
// list is rendered through a fresh fake host, and the ledger is read after that host is gone.
struct Input {
  const uint8_t* p;
  size_t n;
  uint32_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // The int16_t cast sign-extends, so two 0xFF bytes give -1 rather than 65535.
  int32_t I16() { return int16_t(U8() | U8() << 8); }
  int32_t I32() { return int32_t(U8() | U8() << 8 | U8() << 16 | uint32_t(U8()) << 24); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Input in{data, size};
  const uint32_t planes = in.U8() & 1 ? 1 : 3;
  const uint32_t width = 1 + in.U8() % 64, rows = 1 + in.U8() % 64;
  const uint32_t band = 1 + in.U8() % rows;
  offtest::ListBuilder b;
  std::vector<size_t> starts;
  // Each pass consumes at least the selector byte, so the loop ends even when a case draws nothing
  // else.
  while (in.n > 0) {
    const size_t start = b.bytes.size();
    switch (in.U8() % 12) {
      case 0: b.ColorAlpha({uint8_t(in.U8()), uint8_t(in.U8()), uint8_t(in.U8())}, uint8_t(in.U8())); break;
      case 1: b.Rect(int16_t(in.I16()), int16_t(in.I16()), int16_t(in.I16()), int16_t(in.I16())); break;
      case 2: {
        std::vector<offtest::Span> s(in.U8() % 8);
        for (auto& x : s) x = {int16_t(in.I16()), int16_t(in.I16())};
        b.Spans(int16_t(in.I16()), s, in.U8() & 1);
        break;
      }
      case 3: {
        std::vector<std::vector<std::vector<offtest::Span>>> bands(in.U8() % 4);
        for (auto& band_rows : bands) {
          // One span count serves every row of a band; only the row count and the coordinates vary
          // separately.
          const uint32_t n = in.U8() % 4;
          band_rows.resize(in.U8() % 4);
          for (auto& row : band_rows) {
            row.resize(n);
            for (auto& x : row) x = {int16_t(in.I16()), int16_t(in.I16())};
          }
        }
        b.SpanList(int16_t(in.I16()), bands);
        break;
      }
      case 4: {
        std::vector<std::string> bits(in.U8() % 6);
        // The remainder keeps its sign, so w runs from -79 to 79. Each row string gets 96 digits,
        // more than any w.
        const int16_t w = int16_t(in.I16() % 80);
        for (auto& r : bits)
          for (int k = 0; k < 96; ++k) r += (in.U8() & 1) ? '1' : '0';
        b.Bitmap(int16_t(in.I16()), int16_t(in.I16()), w, bits);
        break;
      }
      case 5: {
        std::vector<std::pair<int32_t, int32_t>> chains[2];
        for (auto& c : chains) {
          c.resize(in.U8() % 5);
          for (auto& v : c) v = {in.I32() % (80 << 8), in.I32() % (80 << 8)};
        }
        b.Polygon(int16_t(in.I16()), int16_t(in.I16()), chains[0], chains[1]);
        break;
      }
      // Begin and end are drawn independently, so groups may be left open or be closed without a
      // start.
      case 6: b.BeginGroup(in.U8() & 1); break;
      case 7: b.EndGroup(uint16_t(in.I16())); break;
      case 8: {  // a raw record
        std::vector<uint8_t> payload(in.U8() % 64);
        for (auto& x : payload) x = uint8_t(in.U8());
        b.Record(in.U8() % 120, payload);
        break;
      }
      case 9: {  // a span block
        std::vector<std::vector<offtest::Span>> block(in.U8() % 6);
        const uint32_t n = 1 + in.U8() % 3;
        for (auto& row : block) {
          row.resize(n);
          for (auto& x : row) x = {int16_t(in.I16()), int16_t(in.I16())};
        }
        b.SpanBlock(int16_t(in.I16()), block);
        break;
      }
      case 10: {  // a brush of any kind (paints 11 to 14, mask ends), bytes mutated
        offtest::BrushSpec s;
        const uint32_t opcodes[] = {11, 12, 13, 14, 111, 112};
        const uint32_t opcode = opcodes[in.U8() % 6];
        s.y = int16_t(in.I16());
        s.rows = int16_t(in.I16() % 40);
        s.x = int16_t(in.I16());
        // Alpha brushes (13, 14) mostly with the target's planes and their
        // alpha plane, so that their painters run; else any count of 1 to 4.
        const bool alpha = opcode == 13 || opcode == 14;
        // With three planes, an alpha brush gets four entries unless the drawn byte is a multiple
        // of 4. Exhausted input reads 0 and so ends with a single entry.
        s.plane_index.resize(alpha && in.U8() % 4 != 0 ? planes + 1 : 1 + in.U8() % 4);
        for (auto& x : s.plane_index) x = uint8_t(in.U8() % s.plane_index.size());
        s.kind = uint16_t(in.U8() % 5);
        s.fraction_x = uint16_t(in.I16());
        s.fraction_y = uint16_t(in.I16());
        s.skew_x = in.I32();
        s.skew_y = in.I32();
        s.skew_y_source = in.I32();
        s.columns = uint16_t(in.U8() % 6);
        s.source_rows = uint16_t(in.U8() % 6);
        // These sums are the expanded size of the brush: column repeats 2, 0 and 3 give a width of
        // 5. This rows hides the outer one, which is the target's height.
        int columns = 0, rows = 0;
        for (int i = 0; i < s.columns; ++i) columns += s.column_repeats.emplace_back(uint16_t(in.U8() % 5));
        for (int i = 0; i < s.source_rows; ++i) rows += s.row_repeats.emplace_back(uint16_t(in.U8() % 5));
        if (in.U8() & 1) {  // a head that matches the counts
          s.width = uint16_t(columns);
          s.rows = int16_t(rows);
        } else {
          s.width = uint16_t(in.I16());
        }
        if (s.kind == 4)
          for (int i = 0; i < s.source_rows; ++i) {
            // Start and count each reach 7 while there are at most 5 source columns, so a row's
            // range can run past the source.
            s.first_column.push_back(uint16_t(in.U8() % 8));
            s.column_count.push_back(uint16_t(in.U8() % 8));
          }
        if (s.kind == 1 || s.kind == 3) s.mask.resize(size_t(s.columns) * s.source_rows);
        for (auto& x : s.mask) x = uint8_t(in.U8() & 1);
        // One drawn byte fills all planes, which keeps input use small; samples lie plane after
        // plane, columns * source_rows bytes each.
        s.samples.resize(s.plane_index.size() * s.columns * s.source_rows, uint8_t(in.U8()));
        if (alpha && s.plane_index.size() == planes + 1) {  // a varied alpha plane
          s.plane_index.back() = uint8_t(planes);
          const size_t n = size_t(s.columns) * s.source_rows;
          // With planes 3 and n 6, this writes samples 18 to 23, the last plane.
          for (size_t i = 0; i < n; ++i) s.samples[planes * n + i] = uint8_t(in.U8());
        }
        std::vector<uint8_t> payload = offtest::BrushPayload(s);
        for (uint32_t k = in.U8() % 4; k > 0 && !payload.empty(); --k)
          payload[in.U8() % payload.size()] = uint8_t(in.U8());
        // Cuts up to 7 bytes off the tail; the min keeps the subtraction from wrapping when the
        // payload is shorter than the cut.
        if (in.U8() & 1) payload.resize(payload.size() - std::min<size_t>(payload.size(), in.U8() % 8));
        b.Record(opcode, payload);
        break;
      }
      default: {  // overwrite the length of an earlier record
        if (starts.empty()) break;
        // Offsets are used instead of pointers because b.bytes may reallocate as it grows.
        const size_t at = starts[in.U8() % starts.size()];
        const uint32_t length = static_cast<uint32_t>(in.I32());
        // The length field sits 4 bytes into the record. memcpy avoids needing an aligned address,
        // and the size of b.bytes stays the same.
        std::memcpy(&b.bytes[at + 4], &length, 4);
        break;
      }
    }
    // Only passes that appended bytes are noted, so overwriting a length adds no entry.
    if (b.bytes.size() != start) starts.push_back(start);
  }
  testhost::ResetLedger();
  {
    // The inner scope destroys the host before the ledger check, so blocks it releases on
    // destruction are not counted as leaks.
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    if (!ctx) abort();
    offtest::RenderInBands(ctx, b.bytes, planes, width, rows, band);
    XPS2SPDLClose(ctx);
  }
  if (testhost::Ledger().outstanding_blocks != 0 || !testhost::Ledger().errors.empty()) abort();
  return 0;
}
