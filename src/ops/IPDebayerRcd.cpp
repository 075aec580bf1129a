// RCD, ratio corrected demosaicing (Luis Sanz Rodríguez): green at red and blue pixels from the
// greens beside them, each scaled by the ratio of a low-pass image at the pixel and at the
// neighbour's far side, blended along rows and columns by how much the picture varies in each
// direction (and that of the diagonal neighbours where it is the surer); then red and blue from
// colour differences to green, along the diagonals and then along rows and columns. Every step
// is a few arithmetic operations a pixel, so it costs a small multiple of bilinear.
//
// The loops write rows that none of their reads overlaps ("ivdep" says so to the compiler, which
// would otherwise give up on checking so many rows and leave them scalar).
//
// The image is cut into tiles; each tile copies its pixels with a margin of neighbours (mirrored
// at the image's edges), so that no step needs a bounds check and no tile depends on another:
// the result does not depend on the number of threads.
#include "ops/IPDebayerRcd.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LibThreads.h"

namespace {

// The steps are built twice, for processors with AVX2 (eight floats a vector instead of four)
// and for the others, and the loader picks one. The arithmetic is the same elementwise IEEE
// operations either way (no fused multiply-add: contraction is off), so the results are too.
#if defined(__x86_64__) && defined(__GNUC__)
#define NUBILA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define NUBILA_WIDE_VECTORS
#endif

constexpr int kMargin = 10;  // how far the steps together reach
// Tiles of 64 x 256 pixels: the working rows of one (eleven buffers with the margin) stay
// within a core's second-level cache, and the margin costs 40 % more work than the tile.
constexpr int kTileRows = 64, kTileColumns = 256;
constexpr float kEps = 1e-5f, kEpsSq = 1e-10f;
// Keeps a ratio of two zeros at 1 and leaves any other ratio as it is (so that a flat field
// gives ratios of exactly 1).
constexpr float kTiny = 1e-20f;

// a blended towards b by t, exact where a and b agree.
inline float Blend(float a, float b, float t) { return a + (b - a) * t; }

inline int Reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

struct TRcdBuffers {
  std::vector<float> C, FV, FH, VH, Lpf, G, PQ, Col[3], Tmp;
  void Size(size_t n, size_t row) {
    for (std::vector<float>* v : {&C, &FV, &FH, &VH, &Lpf, &G, &PQ, &Col[0], &Col[1], &Col[2]}) v->resize(n);
    Tmp.resize(row);
  }
};

// Each step runs over whole rows, red, green and blue pixels alike, so that the loops are plain
// arithmetic on consecutive values (which the compiler turns into vector code); the values a
// step makes at pixels it does not serve are never used, or are put right by a copy over every
// second pixel.
struct TRcdTile {
  const float* Mosaic;
  int W, H;
  const TMosaic& Mo;
  float Offset, Scale;  // working value = (value - Offset) * Scale, 0 ... 1
  float Low;            // the data's least value: no result below it
  bool Integer;         // results rounded to integers
  int Y0, Y1, X0, X1;  // the tile
  TRcdBuffers& B;
  int R0 = 0, C0 = 0, Rows = 0, P = 0;  // image row and column of buffer row and column 0

  // The filter colour of buffer pixel (r, c): mirroring keeps the parity, so the unmirrored
  // image position decides.
  int ColourAt(int r, int c) const { return Mo.Colour[(R0 + r) & 1][(C0 + c) & 1]; }
  // The parity of the columns of row r whose pixels are red or blue (the others are green).
  int NonGreen(int r) const { return ColourAt(r, 0) == 1 ? 1 : 0; }
  // The colour of those pixels (each row has one of red and blue besides green).
  int RowColour(int r) const { return ColourAt(r, NonGreen(r)); }

  void Run(TAImage& image) {
    R0 = Y0 - kMargin;
    C0 = X0 - kMargin;
    Rows = Y1 - Y0 + 2 * kMargin;
    P = X1 - X0 + 2 * kMargin;
    B.Size(size_t(Rows) * P, size_t(P));
    Load();
    Directions();
    LowPass();
    Green();
    Diagonals();
    RedBlueAtRedBlue();
    RedBlueAtGreen();
    Store(image);
  }

  float* Row(std::vector<float>& v, int r) { return v.data() + size_t(r) * P; }

  NUBILA_WIDE_VECTORS void Load() {
    for (int r = 0; r < Rows; ++r) {
      const float* src = Mosaic + size_t(Reflect(R0 + r, H)) * W;
      float* dst = Row(B.C, r);
      // Mirrored columns before and after the image, the image's own between.
      const int inside0 = std::max(0, -C0), inside1 = std::min(P, W - C0);
      for (int c = 0; c < inside0; ++c) dst[c] = (src[Reflect(C0 + c, W)] - Offset) * Scale;
      for (int c = inside1; c < P; ++c) dst[c] = (src[Reflect(C0 + c, W)] - Offset) * Scale;
      const float* in = src + C0;
      for (int c = inside0; c < inside1; ++c) dst[c] = (in[c] - Offset) * Scale;
    }
  }

  // How much the picture varies along columns against rows: 1 where it varies only along
  // columns (interpolate along the row), 0 where only along rows. The high-pass filter
  // (1, -3, 3, -1) over every second pixel sees one colour and ignores linear slopes; its
  // squares are summed over the pixel and its two neighbours in the same direction.
  NUBILA_WIDE_VECTORS void Directions() {
    const int s = P;
    for (int r = 3; r < Rows - 3; ++r) {
      const float* p = Row(B.C, r);
      const float *u3 = p - 3 * s, *u1 = p - s, *d1 = p + s, *d3 = p + 3 * s;
      float* fv = Row(B.FV, r);
      float* fh = Row(B.FH, r);
      #pragma GCC ivdep
      for (int c = 3; c < P - 3; ++c) {
        const float v = (u3[c] - 3 * u1[c]) + (3 * d1[c] - d3[c]);
        const float h = (p[c - 3] - 3 * p[c - 1]) + (3 * p[c + 1] - p[c + 3]);
        fv[c] = v * v;
        fh[c] = h * h;
      }
    }
    for (int r = 4; r < Rows - 4; ++r) {
      const float *fu = Row(B.FV, r - 1), *fv = Row(B.FV, r), *fd = Row(B.FV, r + 1);
      const float* fh = Row(B.FH, r);
      float* vh = Row(B.VH, r);
      for (int c = 4; c < P - 4; ++c) {
        const float v = std::max((fu[c] + fv[c]) + fd[c], kEpsSq);
        const float h = std::max((fh[c - 1] + fh[c]) + fh[c + 1], kEpsSq);
        vh[c] = v / (v + h);
      }
    }
  }

  // A low-pass image that, at a red or blue pixel, weighs red, green and blue as 1 : 2 : 1.
  NUBILA_WIDE_VECTORS void LowPass() {
    for (int r = 1; r < Rows - 1; ++r) {
      const float *u = Row(B.C, r - 1), *p = Row(B.C, r), *d = Row(B.C, r + 1);
      float* l = Row(B.Lpf, r);
      for (int c = 1; c < P - 1; ++c)
        l[c] = p[c] + 0.5f * ((u[c] + d[c]) + (p[c - 1] + p[c + 1])) +
               0.25f * ((u[c - 1] + u[c + 1]) + (d[c - 1] + d[c + 1]));
    }
  }

  // The direction of a pixel, or the mean of its four diagonal neighbours' where that one is
  // the more decided.
  static float Decided(const float* up, const float* mid, const float* down, int c) {
    const float centre = mid[c];
    const float around = 0.25f * ((up[c - 1] + up[c + 1]) + (down[c - 1] + down[c + 1]));
    return std::fabs(0.5f - centre) < std::fabs(0.5f - around) ? around : centre;
  }

  static float Unit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

  // Green at red and blue pixels: each of the four greens beside the pixel scaled by the ratio
  // of the low-pass at the pixel to the mean of it and the low-pass beyond that green, the two
  // of a direction weighed by the gradients away from each side.
  NUBILA_WIDE_VECTORS void Green() {
    const int s = P;
    for (int r = 0; r < Rows; ++r) {
      const float* p = Row(B.C, r);
      float* g = Row(B.G, r);
      if (r >= 5 && r < Rows - 5) {
        const float *u4 = p - 4 * s, *u3 = p - 3 * s, *u2 = p - 2 * s, *u1 = p - s;
        const float *d1 = p + s, *d2 = p + 2 * s, *d3 = p + 3 * s, *d4 = p + 4 * s;
        const float* l = Row(B.Lpf, r);
        const float *lu = l - 2 * s, *ld = l + 2 * s;
        const float *vu = Row(B.VH, r - 1), *vh = Row(B.VH, r), *vd = Row(B.VH, r + 1);
        #pragma GCC ivdep
        for (int c = 5; c < P - 5; ++c) {
          const float nGrad = kEps + std::fabs(u1[c] - d1[c]) + std::fabs(p[c] - u2[c]) +
                              std::fabs(u1[c] - u3[c]) + std::fabs(u2[c] - u4[c]);
          const float sGrad = kEps + std::fabs(d1[c] - u1[c]) + std::fabs(p[c] - d2[c]) +
                              std::fabs(d1[c] - d3[c]) + std::fabs(d2[c] - d4[c]);
          const float wGrad = kEps + std::fabs(p[c - 1] - p[c + 1]) + std::fabs(p[c] - p[c - 2]) +
                              std::fabs(p[c - 1] - p[c - 3]) + std::fabs(p[c - 2] - p[c - 4]);
          const float eGrad = kEps + std::fabs(p[c + 1] - p[c - 1]) + std::fabs(p[c] - p[c + 2]) +
                              std::fabs(p[c + 1] - p[c + 3]) + std::fabs(p[c + 2] - p[c + 4]);
          const float twice = 2 * l[c] + kTiny;
          const float nEst = u1[c] * (twice / (l[c] + lu[c] + kTiny));
          const float sEst = d1[c] * (twice / (l[c] + ld[c] + kTiny));
          const float wEst = p[c - 1] * (twice / (l[c] + l[c - 2] + kTiny));
          const float eEst = p[c + 1] * (twice / (l[c] + l[c + 2] + kTiny));
          // The side with the smaller gradient weighs more.
          const float vEst = Blend(nEst, sEst, nGrad / (nGrad + sGrad));
          const float hEst = Blend(wEst, eEst, wGrad / (wGrad + eGrad));
          g[c] = Unit(Blend(vEst, hEst, Decided(vu, vh, vd, c)));
        }
      }
      // Green pixels keep their own value (everywhere, the margins included).
      const int first = 1 - NonGreen(r);
      for (int c = first; c < P; c += 2) g[c] = p[c];
      if (r < 5 || r >= Rows - 5)
        for (int c = 1 - first; c < P; c += 2) g[c] = p[c];
    }
  }

  // As Directions, along the diagonals (1 where the picture varies along the falling one).
  NUBILA_WIDE_VECTORS void Diagonals() {
    for (int r = 3; r < Rows - 3; ++r) {
      const float *u3 = Row(B.C, r - 3), *u1 = Row(B.C, r - 1), *d1 = Row(B.C, r + 1), *d3 = Row(B.C, r + 3);
      float* fp = Row(B.FV, r);
      float* fq = Row(B.FH, r);
      for (int c = 3; c < P - 3; ++c) {
        const float u = (u3[c - 3] - 3 * u1[c - 1]) + (3 * d1[c + 1] - d3[c + 3]);
        const float v = (u3[c + 3] - 3 * u1[c + 1]) + (3 * d1[c - 1] - d3[c - 3]);
        fp[c] = u * u;
        fq[c] = v * v;
      }
    }
    for (int r = 4; r < Rows - 4; ++r) {
      const float *pu = Row(B.FV, r - 1), *pm = Row(B.FV, r), *pd = Row(B.FV, r + 1);
      const float *qu = Row(B.FH, r - 1), *qm = Row(B.FH, r), *qd = Row(B.FH, r + 1);
      float* pq = Row(B.PQ, r);
      for (int c = 4; c < P - 4; ++c) {
        const float u = std::max((pu[c - 1] + pm[c]) + pd[c + 1], kEpsSq);
        const float v = std::max((qu[c + 1] + qm[c]) + qd[c - 1], kEpsSq);
        pq[c] = u / (u + v);
      }
    }
  }

  // At red pixels blue (and at blue pixels red) from the colour differences of the four
  // diagonal neighbours, each diagonal's two weighed by the gradients away from them.
  NUBILA_WIDE_VECTORS void RedBlueAtRedBlue() {
    for (int r = 7; r < Rows - 7; ++r) {
      const float *u3 = Row(B.C, r - 3), *u1 = Row(B.C, r - 1), *d1 = Row(B.C, r + 1), *d3 = Row(B.C, r + 3);
      const float *gu2 = Row(B.G, r - 2), *gu1 = Row(B.G, r - 1), *g = Row(B.G, r), *gd1 = Row(B.G, r + 1),
                  *gd2 = Row(B.G, r + 2);
      const float *pu = Row(B.PQ, r - 1), *pm = Row(B.PQ, r), *pd = Row(B.PQ, r + 1);
      const int own = RowColour(r);
      const float* p = Row(B.C, r);
      std::copy(p, p + P, Row(B.Col[own], r));
      float* x = Row(B.Col[2 - own], r);
      #pragma GCC ivdep
      for (int c = 7; c < P - 7; ++c) {
        const float nw = u1[c - 1], se = d1[c + 1], ne = u1[c + 1], sw = d1[c - 1];
        const float nwGrad = kEps + std::fabs(nw - se) + std::fabs(nw - u3[c - 3]) + std::fabs(g[c] - gu2[c - 2]);
        const float seGrad = kEps + std::fabs(se - nw) + std::fabs(se - d3[c + 3]) + std::fabs(g[c] - gd2[c + 2]);
        const float neGrad = kEps + std::fabs(ne - sw) + std::fabs(ne - u3[c + 3]) + std::fabs(g[c] - gu2[c + 2]);
        const float swGrad = kEps + std::fabs(sw - ne) + std::fabs(sw - d3[c - 3]) + std::fabs(g[c] - gd2[c - 2]);
        const float nwEst = nw - gu1[c - 1], seEst = se - gd1[c + 1];
        const float neEst = ne - gu1[c + 1], swEst = sw - gd1[c - 1];
        const float pEst = Blend(nwEst, seEst, nwGrad / (nwGrad + seGrad));
        const float qEst = Blend(neEst, swEst, neGrad / (neGrad + swGrad));
        x[c] = Unit(g[c] + Blend(pEst, qEst, Decided(pu, pm, pd, c)));
      }
    }
  }

  // Red and blue at green pixels from the colour differences of the four pixels beside it
  // (each now has both), blended by the row/column direction.
  NUBILA_WIDE_VECTORS void RedBlueAtGreen() {
    float* t = B.Tmp.data();
    for (int r = kMargin; r < Rows - kMargin; ++r) {
      const float *gu2 = Row(B.G, r - 2), *gu1 = Row(B.G, r - 1), *g = Row(B.G, r), *gd1 = Row(B.G, r + 1),
                  *gd2 = Row(B.G, r + 2);
      const float *vu = Row(B.VH, r - 1), *vh = Row(B.VH, r), *vd = Row(B.VH, r + 1);
      for (int k = 0; k < 3; k += 2) {
        const float *xu3 = Row(B.Col[k], r - 3), *xu1 = Row(B.Col[k], r - 1), *xd1 = Row(B.Col[k], r + 1),
                    *xd3 = Row(B.Col[k], r + 3);
        float* x = Row(B.Col[k], r);
        #pragma GCC ivdep
        for (int c = kMargin; c < P - kMargin; ++c) {
          const float nGrad = kEps + std::fabs(g[c] - gu2[c]) + std::fabs(xu1[c] - xd1[c]) + std::fabs(xu1[c] - xu3[c]);
          const float sGrad = kEps + std::fabs(g[c] - gd2[c]) + std::fabs(xd1[c] - xu1[c]) + std::fabs(xd1[c] - xd3[c]);
          const float wGrad = kEps + std::fabs(g[c] - g[c - 2]) + std::fabs(x[c - 1] - x[c + 1]) + std::fabs(x[c - 1] - x[c - 3]);
          const float eGrad = kEps + std::fabs(g[c] - g[c + 2]) + std::fabs(x[c + 1] - x[c - 1]) + std::fabs(x[c + 1] - x[c + 3]);
          const float nEst = xu1[c] - gu1[c], sEst = xd1[c] - gd1[c];
          const float wEst = x[c - 1] - g[c - 1], eEst = x[c + 1] - g[c + 1];
          const float vEst = Blend(nEst, sEst, nGrad / (nGrad + sGrad));
          const float hEst = Blend(wEst, eEst, wGrad / (wGrad + eGrad));
          t[c] = Unit(g[c] + Blend(vEst, hEst, Decided(vu, vh, vd, c)));
        }
        // Only the green pixels take it (the row's neighbours were read from x).
        const int first = 1 - NonGreen(r);
        for (int c = kMargin + ((kMargin + first) & 1); c < P - kMargin; c += 2) x[c] = t[c];
      }
    }
  }

  NUBILA_WIDE_VECTORS void Store(TAImage& image) {
    const float back = 1.0f / Scale;
    for (int y = Y0; y < Y1; ++y) {
      const int r = y - R0;
      float* out[3] = {image.RedPlane->Row(y), image.MainPlane.Row(y), image.BluePlane->Row(y)};
      for (int k = 0; k < 3; ++k) {
        const float* v = Row(k == 1 ? B.G : B.Col[k], r) - C0;
        float* o = out[k];
        if (Integer)
          for (int x = X0; x < X1; ++x) o[x] = RoundEvenF(std::max(v[x] * back + Offset, Low));
        else
          for (int x = X0; x < X1; ++x) o[x] = std::max(v[x] * back + Offset, Low);
      }
    }
  }
};

}  // namespace

void DebayerRcd(const float* mosaic, int width, int height, float lo, float hi, const TMosaic& mo,
                bool integer, TAImage& image) {
  // Ratios want values from 0: data below 0 (a subtracted bias) is lifted for the work.
  const float offset = std::min(0.0f, lo);
  const float scale = hi > offset ? 1.0f / (hi - offset) : 1.0f;
  const int across = (width + kTileColumns - 1) / kTileColumns;
  const int tiles = (height + kTileRows - 1) / kTileRows * across;
  TSyncCounter counter(std::min(WorkerCount(), tiles));
  RunParallel(counter, [&] {
    TRcdBuffers buffers;
    for (int t; (t = NextItem(counter)) < tiles;) {
      const int y0 = t / across * kTileRows, x0 = t % across * kTileColumns;
      TRcdTile tile{mosaic, width, height, mo, offset, scale, lo, integer, y0, std::min(height, y0 + kTileRows), x0,
                     std::min(width, x0 + kTileColumns), buffers};
      tile.Run(image);
    }
  });
}
