// Polygon clipping against a rectangle, in 24.8 integers or in device floats.
// Each edge contributes its inside start point and its crossings with the
// border; stretches outside are summed as a turn count (4 per corner passed,
// positive clockwise on the page) and replaced by the corners they wind
// around when the polygon next reaches the border.
#include "scan/polygon_clip.h"

namespace {

// Coordinates are held as int64_t (integer clipper) or double (float clipper).
template <class C>
struct Rect {
  C x0, y0, x1, y1;
};

template <class C>
struct Pt {
  C x, y;
};

template <class C>
struct Crossing {
  Pt<C> k;
  uint8_t line;  // kOnX: on x = x0/x1, kOnY: on y = y0/y1, kEnd: an end point
};

enum : uint8_t { kEnd = 0, kOnX = 1, kOnY = 2 };

// At most: p, two vertical lines, two horizontal lines, q.
constexpr int kMaxCrossings = 6;

template <class C>
inline bool StrictlyInside(const Rect<C>& r, Pt<C> p) {
  return r.x0 < p.x && p.x < r.x1 && r.y0 < p.y && p.y < r.y1;
}

template <class C>
inline bool OnBorder(const Rect<C>& r, Pt<C> p) {
  return ((p.x == r.x0 || p.x == r.x1) && r.y0 <= p.y && p.y <= r.y1) ||
         ((p.y == r.y0 || p.y == r.y1) && r.x0 <= p.x && p.x <= r.x1);
}

template <class C>
inline int Sign(C v) {
  return (v > 0) - (v < 0);
}

template <class C>
struct Clipper {
  Rect<C> r;
  FixedPoint** out;
  uint32_t* capacity;
  uint32_t n = 0;
  int64_t turn = 0;  // grows by at most 2 per crossing; 64 bits never wrap
  ConversionContext* ctx;
  int32_t (*ToFixed)(C v);
  Pt<C> last = {};  // the last point written, before conversion

  int Append(Pt<C> p) {
    if (n >= *capacity && !GrowArray(out, capacity, static_cast<uint64_t>(n) + 1, ctx)) return 0;
    (*out)[n++] = {ToFixed(p.x), ToFixed(p.y)};
    last = p;
    return 1;
  }

  // The next corner index (0..3, clockwise from C0 = top left) met when
  // walking from the last output point along the border; a last point on a
  // corner counts as passed.
  int FirstCorner(bool clockwise) {
    if (n == 0) return 0;
    Pt<C> l = last;
    if (clockwise) {
      if (l.y == r.y0 && l.x < r.x1) return 1;
      if (l.x == r.x1 && l.y < r.y1) return 2;
      if (l.y == r.y1 && l.x > r.x0) return 3;
      return 0;
    }
    if (l.y == r.y0 && l.x > r.x0) return 0;
    if (l.x == r.x0 && l.y < r.y1) return 3;
    if (l.y == r.y1 && l.x < r.x1) return 2;
    return 1;
  }

  Pt<C> Corner(int i) const {
    switch (i & 3) {
      case 0: return {r.x0, r.y0};
      case 1: return {r.x1, r.y0};
      case 2: return {r.x1, r.y1};
      default: return {r.x0, r.y1};
    }
  }

  // |t| / 4 corners, reduced into 1..16 beyond 16 (the end corner and the
  // parity of whole turns are kept), walking clockwise for t >= 0.
  int InsertRectCorners(int64_t t) {
    uint64_t magnitude = t < 0 ? 0u - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    uint64_t m = magnitude / 4;
    if (m == 0) return 1;
    if (m > 16) m = (m - 1) % 16 + 1;
    bool clockwise = t >= 0;
    int corner = FirstCorner(clockwise);
    for (uint64_t i = 0; i < m; ++i) {
      if (!Append(Corner(corner))) return 0;
      corner = clockwise ? (corner + 1) & 3 : (corner + 3) & 3;
    }
    return 1;
  }

  // Turn step of an outside crossing k of the edge p -> q: -2..2.
  int RectTurnStep(Pt<C> p, Pt<C> q, const Crossing<C>& c) const {
    Pt<C> k = c.k;
    C a, b;
    if (c.line == kOnX && k.y < r.y0) {
      a = k.x - p.x;
      b = q.x - k.x;
    } else if (c.line == kOnX && k.y > r.y1) {
      a = p.x - k.x;
      b = k.x - q.x;
    } else if (c.line == kOnY && k.x < r.x0) {
      a = p.y - k.y;
      b = k.y - q.y;
    } else if (c.line == kOnY && k.x > r.x1) {
      a = k.y - p.y;
      b = q.y - k.y;
    } else {
      return 0;  // a non-finite crossing: no turn
    }
    return Sign(a) + Sign(b);
  }
};

// Orders the crossings by key ascending, equal keys by the distance along
// the other axis (then in collection order); insertion sort never misbehaves
// on NaN keys.
template <class C>
void SortCrossings(Crossing<C>* c, C* key, C* other, int count) {
  for (int i = 1; i < count; ++i) {
    Crossing<C> ci = c[i];
    C ki = key[i], oi = other[i];
    int j = i - 1;
    while (j >= 0 && (key[j] > ki || (key[j] == ki && other[j] > oi))) {
      c[j + 1] = c[j];
      key[j + 1] = key[j];
      other[j + 1] = other[j];
      --j;
    }
    c[j + 1] = ci;
    key[j + 1] = ki;
    other[j + 1] = oi;
  }
}

// ---------------------------------------------------------------------------
// Variant specifics.

struct IntegerVariant {
  using C = int64_t;
  static constexpr bool kDoubleInside = false;
  // Every output point lies within the rectangle or is an input point.
  static int32_t ToFixed(C v) { return static_cast<int32_t>(v); }
  // The products are taken in 128 bits: 24.8 differences may use 33 bits.
  static C CrossY(Pt<C> p, Pt<C> q, C xl) {
    __int128 num = static_cast<__int128>(q.y - p.y) * (xl - p.x);
    return p.y + static_cast<C>(num / (q.x - p.x));
  }
  static C CrossX(Pt<C> p, Pt<C> q, C yl) {
    __int128 num = static_cast<__int128>(q.x - p.x) * (yl - p.y);
    return p.x + static_cast<C>(num / (q.y - p.y));
  }
  // Distance from p along the axis with the larger difference.
  static C Key(Pt<C> p, Pt<C> q, Pt<C> k) {
    C dx = q.x - p.x, dy = q.y - p.y;
    C ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ay >= ax) return (k.y - p.y) * Sign(dy);
    return (k.x - p.x) * Sign(dx);
  }
  // Along the other axis: orders crossings level on the key's axis (a
  // truncated intersection next to a corner).
  static C OtherKey(Pt<C> p, Pt<C> q, Pt<C> k) {
    C dx = q.x - p.x, dy = q.y - p.y;
    C ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ay >= ax) return (k.x - p.x) * Sign(dx);
    return (k.y - p.y) * Sign(dy);
  }
};

struct FloatVariant {
  using C = double;
  static constexpr bool kDoubleInside = true;
  static int32_t ToFixed(C v) { return TruncToInt32(ScaleFloatUp256(static_cast<float>(v))); }
  // Interpolated from the end whose other coordinate is smaller in magnitude.
  static C CrossY(Pt<C> p, Pt<C> q, C xl) {
    Pt<C> a = (q.y < 0 ? -q.y : q.y) <= (p.y < 0 ? -p.y : p.y) ? q : p;
    Pt<C> b = a.x == q.x && a.y == q.y ? p : q;
    return a.y + (b.y - a.y) * (xl - a.x) / (b.x - a.x);
  }
  static C CrossX(Pt<C> p, Pt<C> q, C yl) {
    Pt<C> a = (q.x < 0 ? -q.x : q.x) <= (p.x < 0 ? -p.x : p.x) ? q : p;
    Pt<C> b = a.x == q.x && a.y == q.y ? p : q;
    return a.x + (b.x - a.x) * (yl - a.y) / (b.y - a.y);
  }
  // Along x unless the edge is vertical.
  static C Key(Pt<C> p, Pt<C> q, Pt<C> k) {
    if (q.x != p.x) return (k.x - p.x) * Sign(q.x - p.x);
    return (k.y - p.y) * Sign(q.y - p.y);
  }
  static C OtherKey(Pt<C> p, Pt<C> q, Pt<C> k) {
    if (q.x != p.x) return (k.y - p.y) * Sign(q.y - p.y);
    return (k.x - p.x) * Sign(q.x - p.x);
  }
};

template <class V, class P>
int ClipPolygon(const P* points, uint32_t count_in, const Rect<typename V::C>& rect,
                FixedPoint** out, uint32_t* capacity, uint32_t* count, ConversionContext* ctx) {
  using C = typename V::C;
  Clipper<C> clip{rect, out, capacity, 0, 0, ctx, V::ToFixed};
  *count = 0;
  if (count_in < 2) return 1;
  int64_t opening = 0;
  const Rect<C>& r = rect;
  for (uint32_t i = 0; i + 1 < count_in; ++i) {
    Pt<C> p = {static_cast<C>(points[i].x), static_cast<C>(points[i].y)};
    Pt<C> q = {static_cast<C>(points[i + 1].x), static_cast<C>(points[i + 1].y)};
    if (StrictlyInside(r, p)) {
      if (!clip.Append(p)) return 0;
      if (StrictlyInside(r, q)) {
        if (V::kDoubleInside && !clip.Append(q)) return 0;
        continue;
      }
    }
    Crossing<C> c[kMaxCrossings];
    int nc = 0;
    bool q_on_border = OnBorder(r, q);
    if (OnBorder(r, p)) c[nc++] = {p, kEnd};
    if (p.x != q.x) {
      C lo = p.x < q.x ? p.x : q.x, hi = p.x < q.x ? q.x : p.x;
      const C lines[2] = {r.x0, r.x1};
      for (C xl : lines)
        if (lo <= xl && xl <= hi) c[nc++] = {{xl, V::CrossY(p, q, xl)}, kOnX};
    }
    if (p.y != q.y) {
      C lo = p.y < q.y ? p.y : q.y, hi = p.y < q.y ? q.y : p.y;
      const C lines[2] = {r.y0, r.y1};
      for (C yl : lines)
        if (lo <= yl && yl <= hi) c[nc++] = {{V::CrossX(p, q, yl), yl}, kOnY};
    }
    if (q_on_border) c[nc++] = {q, kEnd};
    // A border point met twice by one edge (an end point on a border line, a
    // corner on both lines) is kept once: a copy would turn a polygon that
    // only touches the rectangle into a zero-area output.
    int unique = 0;
    for (int j = 0; j < nc; ++j) {
      bool seen = false;
      for (int u = 0; u < unique && !seen; ++u)
        seen = c[u].k.x == c[j].k.x && c[u].k.y == c[j].k.y && OnBorder(r, c[j].k);
      if (!seen) c[unique++] = c[j];
    }
    nc = unique;
    C key[kMaxCrossings], other[kMaxCrossings];
    for (int j = 0; j < nc; ++j) {
      key[j] = V::Key(p, q, c[j].k);
      other[j] = V::OtherKey(p, q, c[j].k);
    }
    SortCrossings(c, key, other, nc);
    for (int j = 0; j < nc; ++j) {
      Pt<C> k = c[j].k;
      bool is_q = k.x == q.x && k.y == q.y;
      if (OnBorder(r, k) && !is_q) {
        if (clip.n == 0) {
          opening = clip.turn;
        } else if (clip.turn != 0 && !clip.InsertRectCorners(clip.turn)) {
          return 0;
        }
        if (!clip.Append(k)) return 0;
        clip.turn = 0;
      } else if (is_q && q_on_border) {
        // q starts the next edge.
      } else {
        clip.turn += clip.RectTurnStep(p, q, c[j]);
      }
    }
  }
  Pt<C> last = {static_cast<C>(points[count_in - 1].x), static_cast<C>(points[count_in - 1].y)};
  int64_t rest = clip.turn + opening;
  if (!StrictlyInside(r, last) && rest != 0 && !clip.InsertRectCorners(rest)) return 0;
  if (clip.n > 0) {
    FixedPoint first = (*out)[0];
    if (clip.n >= *capacity && !GrowArray(out, capacity, static_cast<uint64_t>(clip.n) + 1, ctx))
      return 0;
    (*out)[clip.n++] = first;
  }
  *count = clip.n <= 2 ? 0 : clip.n;
  return 1;
}

}  // namespace

int ClipPolygonToRect(const FixedPoint* points, uint32_t n, FixedPoint** out, uint32_t* capacity,
                      const int32_t* rect, uint32_t* count, ConversionContext* ctx) {
  Rect<int64_t> r = {rect[0], rect[1], rect[2], rect[3]};
  return ClipPolygon<IntegerVariant>(points, n, r, out, capacity, count, ctx);
}

int ClipPolygonToRectFloat(const FloatPoint* points, uint32_t n, FixedPoint** out,
                           uint32_t* capacity, const int32_t* rect, uint32_t* count,
                           ConversionContext* ctx) {
  Rect<double> r = {ScaleFloatDown256(static_cast<float>(rect[0])),
                    ScaleFloatDown256(static_cast<float>(rect[1])),
                    ScaleFloatDown256(static_cast<float>(rect[2])),
                    ScaleFloatDown256(static_cast<float>(rect[3]))};
  return ClipPolygon<FloatVariant>(points, n, r, out, capacity, count, ctx);
}
