// Maps, flips, quarter and half turns, rotation by any angle, crop and shift.
#include "ops/IPTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "core/Errors.h"
#include "core/LibThreads.h"
#include "ops/IPSample.h"
#include "ops/Progress.h"

namespace {

// Quarter turns exactly: cos 90° in floating point is not 0, and a rotation by 90° must give
// the same pixels as the quarter turn.
template <class T>
void CosSinDeg(double angle, T& c, T& s) {
  const double q = angle / 90.0;
  if (q == std::nearbyint(q) && std::fabs(q) < 1e9) {
    static const int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    const int k = static_cast<int>(((static_cast<long long>(q) % 4) + 4) % 4);
    c = static_cast<T>(kCos[k]);
    s = static_cast<T>(kSin[k]);
    return;
  }
  const long double r = static_cast<long double>(angle) * 3.14159265358979323846264338327950288L / 180.0L;
  c = static_cast<T>(std::cos(r));
  s = static_cast<T>(std::sin(r));
}

TGeoMap Base(TGeoKind kind, int w, int h, int nw, int nh) {
  TGeoMap m;
  m.Kind = kind;
  m.OldWidth = w;
  m.OldHeight = h;
  m.NewWidth = nw;
  m.NewHeight = nh;
  return m;
}

// The destination of a size-changing operation: sized like asked, same colour-ness, the
// source's attributes and calibration but not its header.
void PrepareDestination(TAImage& dst, const TAImage& src, int width, int height) {
  if (&dst == &src) throw EImageError("Source and destination are the same image");
  dst.Allocate(width, height, src.IsColor());
  src.CopyAttributes(dst, false, false, true);
  // Resampled pixels hold values, not "no data"; a crop puts its marks back itself.
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = dst.Plane(i)) p->DropBlanks();
}

// Source rows that one destination row of the rotation reads, added to [lo, hi]: the row's
// positions (cxs + c·dx + s·dy, cys − s·dx + c·dy) for dx from −cxd to width − 1 − cxd lie on
// a line; only the part of it over the source (with a margin of two pixels for the bilinear
// neighbours and the rounding of the float positions) reads anything, and its rows, two more
// on either side, are those read. A line that misses the source adds nothing.
void SourceRowsOfLine(float c, float s, float cxs, float cys, float cxd, float dy, int width,
                      int srcWidth, int srcHeight, int& lo, int& hi) {
  double a = 0.0 - double(cxd), b = double(width - 1) - double(cxd);
  // Keeps the dx where k·dx + m lies in [from, to].
  auto clip = [&](double k, double m, double from, double to) {
    if (k == 0) {
      if (m < from || m > to) b = a - 1;
      return;
    }
    double u = (from - m) / k, v = (to - m) / k;
    if (u > v) std::swap(u, v);
    a = std::max(a, u);
    b = std::min(b, v);
  };
  const double x0 = double(cxs) + double(s) * dy, y0 = double(cys) + double(c) * dy;
  clip(c, x0, -2.0, srcWidth + 1.0);
  clip(-double(s), y0, -2.0, srcHeight + 1.0);
  if (!(a <= b)) return;
  const double ya = y0 - double(s) * a, yb = y0 - double(s) * b;
  lo = std::min(lo, int(std::clamp(std::floor(std::min(ya, yb)) - 2, -1e9, 1e9)));
  hi = std::max(hi, int(std::clamp(std::ceil(std::max(ya, yb)) + 2, -1e9, 1e9)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Maps

void TGeoMap::Apply(double x, double y, double& nx, double& ny) const {
  nx = A * x + B * y + C;
  ny = D * x + E * y + F;
}

bool TGeoMap::Invert(double nx, double ny, double& x, double& y) const {
  const double det = Determinant();
  if (det == 0 || !std::isfinite(det)) return false;
  const double u = nx - C, v = ny - F;
  x = (E * u - B * v) / det;
  y = (A * v - D * u) / det;
  return true;
}

double TGeoMap::LengthScale() const { return std::sqrt(std::fabs(Determinant())); }

TPlaneRect TGeoMap::ApplyRect(const TPlaneRect& r) const {
  double xs[4], ys[4];
  Apply(r.X1, r.Y1, xs[0], ys[0]);
  Apply(r.X2, r.Y1, xs[1], ys[1]);
  Apply(r.X1, r.Y2, xs[2], ys[2]);
  Apply(r.X2, r.Y2, xs[3], ys[3]);
  auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -2e9, 2e9)); };
  TPlaneRect o;
  o.X1 = clampInt(std::floor(*std::min_element(xs, xs + 4) + 1e-9));
  o.X2 = clampInt(std::ceil(*std::max_element(xs, xs + 4) - 1e-9));
  o.Y1 = clampInt(std::floor(*std::min_element(ys, ys + 4) + 1e-9));
  o.Y2 = clampInt(std::ceil(*std::max_element(ys, ys + 4) - 1e-9));
  return o;
}

TGeoMap MapFlipX(int width, int height) {
  TGeoMap m = Base(TGeoKind::FlipX, width, height, width, height);
  m.A = -1;
  m.C = width - 1;
  m.ScaleX = -1;
  return m;
}

TGeoMap MapFlipY(int width, int height) {
  TGeoMap m = Base(TGeoKind::FlipY, width, height, width, height);
  m.E = -1;
  m.F = height - 1;
  m.ScaleY = -1;
  return m;
}

TGeoMap MapRotate180(int width, int height) {
  TGeoMap m = Base(TGeoKind::Rotate180, width, height, width, height);
  m.A = m.E = -1;
  m.C = width - 1;
  m.F = height - 1;
  m.AngleDeg = 180;
  return m;
}

TGeoMap MapRotate90(int width, int height, bool left) {
  TGeoMap m = Base(left ? TGeoKind::Rotate90Left : TGeoKind::Rotate90Right, width, height, height,
                   width);
  m.A = m.E = 0;
  if (left) {  // (x, y) -> (H - 1 - y, x)
    m.B = -1;
    m.C = height - 1;
    m.D = 1;
    m.F = 0;
    m.AngleDeg = 90;
  } else {  // (x, y) -> (y, W - 1 - x)
    m.B = 1;
    m.C = 0;
    m.D = -1;
    m.F = width - 1;
    m.AngleDeg = -90;
  }
  return m;
}

void RotatedSize(double angle, int width, int height, int& newWidth, int& newHeight) {
  long double c, s;
  CosSinDeg(angle, c, s);
  const long double W = width, H = height;
  auto r = [](long double v) { return std::fabs(std::nearbyint(v)); };
  const long double w2 = std::max(r(W * c + H * s), r(W * c - H * s));
  const long double h2 = std::max(r(H * c - W * s), r(H * c + W * s));
  newWidth = static_cast<int>(std::clamp<long double>(w2, 1, 2e9));
  newHeight = static_cast<int>(std::clamp<long double>(h2, 1, 2e9));
}

TGeoMap MapRotate(double angle, int width, int height) {
  int nw, nh;
  RotatedSize(angle, width, height, nw, nh);
  TGeoMap m = Base(TGeoKind::Rotate, width, height, nw, nh);
  double c, s;
  CosSinDeg(angle, c, s);
  const double cxs = (width - 1) / 2.0, cys = (height - 1) / 2.0;
  const double cxd = (nw - 1) / 2.0, cyd = (nh - 1) / 2.0;
  // new = centre' + R(θ) (old - centre)
  m.A = c;
  m.B = -s;
  m.C = cxd - c * cxs + s * cys;
  m.D = s;
  m.E = c;
  m.F = cyd - s * cxs - c * cys;
  m.AngleDeg = angle;
  return m;
}

TGeoMap MapResize(int width, int height, int newWidth, int newHeight, TResizeMethod method) {
  TGeoMap m = Base(TGeoKind::Resize, width, height, newWidth, newHeight);
  if (method == TResizeMethod::Bilinear && newWidth == width / 2 && newHeight == height / 2) {
    // The 2 x 2 binning path: new pixel c covers old 2c and 2c + 1.
    m.A = m.E = m.ScaleX = m.ScaleY = 0.5;
    m.C = m.F = -0.25;
    return m;
  }
  m.A = m.ScaleX = static_cast<double>(newWidth) / width;
  m.E = m.ScaleY = static_cast<double>(newHeight) / height;
  return m;
}

TGeoMap MapBin(int width, int height, int factor) {
  int nw = 0, nh = 0;
  double scale = 0, offset = 0;
  switch (factor) {
    case 1:
      nw = static_cast<int>(int64_t(width) * 2 / 3);
      nh = static_cast<int>(int64_t(height) * 2 / 3);
      scale = 2.0 / 3.0;
      offset = 0.25;
      break;
    case 2:
      nw = width / 2;
      nh = height / 2;
      scale = 0.5;
      offset = 0.5;
      break;
    case 3:
      nw = width / 3;
      nh = height / 3;
      scale = 1.0 / 3.0;
      offset = 1.0;
      break;
    default: throw EImageError("Binning mode");
  }
  TGeoMap m = Base(TGeoKind::Bin, width, height, nw, nh);
  m.A = m.E = m.ScaleX = m.ScaleY = scale;
  m.C = m.F = -offset * scale;  // new pixel c is centred on old factor·c + offset
  return m;
}

TGeoMap MapCrop(int width, int height, const TPlaneRect& r) {
  TGeoMap m = Base(TGeoKind::Crop, width, height, r.X2 - r.X1 + 1, r.Y2 - r.Y1 + 1);
  m.C = -r.X1;
  m.F = -r.Y1;
  return m;
}

TGeoMap MapShift(int width, int height, double dx, double dy) {
  TGeoMap m = Base(TGeoKind::Shift, width, height, width, height);
  m.C = dx;
  m.F = dy;
  return m;
}

void MoveSolution(TAImage& image, const TGeoMap& map) {
  if (!image.HasAstrometry) return;
  // old = P · new + q
  const double det = map.Determinant();
  if (det == 0 || !std::isfinite(det)) return;
  const double p00 = map.E / det, p01 = -map.B / det, p10 = -map.D / det, p11 = map.A / det;
  const double q0 = -(p00 * map.C + p01 * map.F), q1 = -(p10 * map.C + p11 * map.F);
  double* s = image.Astrometry;
  for (int row = 2; row <= 5; row += 3) {
    const double a = s[row], b = s[row + 1], c = s[row + 2];
    s[row] = a * p00 + b * p10;
    s[row + 1] = a * p01 + b * p11;
    s[row + 2] = a * q0 + b * q1 + c;
  }
}

// ---------------------------------------------------------------------------------------------
// In place

TGeoMap FlipImage(TAImage& image, bool horizontal) {
  const int w = image.Width(), h = image.Height();
  const TGeoMap m = horizontal ? MapFlipX(w, h) : MapFlipY(w, h);
  if (horizontal)
    image.MirrorX();
  else
    image.MirrorY();
  // A mirrored picture with the old solution would put every star at its mirror position.
  MoveSolution(image, m);
  return m;
}

TGeoMap Rotate180(TAImage& image) {
  const int w = image.Width(), h = image.Height();
  image.MirrorX();
  image.MirrorY();
  image.RotateSolution(-1.0, 0.0, w - 1, h - 1);
  return MapRotate180(w, h);
}

TGeoMap ShiftFast(TAImage& image, bool integerOnly, bool moveCalibration, double dx, double dy) {
  const int w = image.Width(), h = image.Height();
  if (!std::isfinite(dx) || !std::isfinite(dy)) throw EImageError("Invalid shift");
  // What the plane shift really does: whole pixels when asked or when there is no fraction.
  if (integerOnly ||
      (std::fabs(dx - std::trunc(dx)) < 1e-9 && std::fabs(dy - std::trunc(dy)) < 1e-9)) {
    dx = std::clamp(std::nearbyint(dx), -2e9, 2e9);
    dy = std::clamp(std::nearbyint(dy), -2e9, 2e9);
  }
  const TGeoMap m = MapShift(w, h, dx, dy);
  if (dx == 0 && dy == 0) return m;
  TSyncRGB rgb(image.IsThreadSized());
  rgb.Run([&](int i) {
    if (TBWImage* p = image.Plane(i)) p->Shift(dx, dy, integerOnly);
  });
  TAMask& mask = image.Mask;
  if (mask.IsActive() && mask.Width == w && mask.Height == h) {
    TAMask old;
    old.SetSize(w, h);
    old.CopyFrom(mask);
    if (uint16_t* out = mask.WeightData()) {
      const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          out[static_cast<size_t>(y) * w + x] = ipsample::MaskAt(
              old, static_cast<float>(x) - fx, static_cast<float>(y) - fy, true);
      mask.Changed();
    }
  }
  if (moveCalibration) image.RotateSolution(1.0, 0.0, -dx, -dy);
  return m;
}

// ---------------------------------------------------------------------------------------------
// Quarter turns and rotation by an angle

bool Rotate90(TAImage& dst, const TAImage& src, bool left, bool moveCalibration) {
  const int W = src.Width(), H = src.Height();
  PrepareDestination(dst, src, H, W);
  for (int i = 0; i < 3; ++i) {
    TBWImage* d = dst.Plane(i);
    const TBWImage* s = src.Plane(i);
    if (!d || !s) continue;
    // dst (x', y') shows src (y', H - 1 - x') turning left, src (W - 1 - y', x') turning right:
    // destination row y' is source column y' (left) or W - 1 - y' (right), destination column
    // x' is source row H - 1 - x' (left) or x' (right).
    // Square tiles of kTile go through a small buffer: kTile source rows are read in runs of
    // kTile floats, and the destination rows written in runs of kTile. Writing the columns of
    // the destination straight from the source rows instead meant kTile writes a page apart
    // (rows are whole multiples of 4 KiB apart for common widths: they fight for the same cache
    // sets) and one page-table walk per source row, and the cost per pixel grew with the width.
    constexpr int kTile = 128;
    const int bands = (W + kTile - 1) / kTile;
    const bool ok = ParallelRows(bands, [&](int band) {
      std::vector<float> tile(size_t(kTile) * kTile);
      const int y0 = band * kTile, y1 = std::min(W, y0 + kTile), bh = y1 - y0;
      for (int x0 = 0; x0 < H; x0 += kTile) {
        const int x1 = std::min(H, x0 + kTile);
        for (int x = x0; x < x1; ++x) {
          float* t = tile.data() + size_t(x - x0) * kTile;
          if (left) {
            const float* in = s->Row(H - 1 - x) + y0;
            for (int k = 0; k < bh; ++k) t[k] = in[k];
          } else {
            const float* in = s->Row(x) + (W - 1 - y0);
            for (int k = 0; k < bh; ++k) t[k] = in[-k];
          }
        }
        for (int y = y0; y < y1; ++y) {
          float* out = d->Row(y);
          const float* t = tile.data() + (y - y0);
          for (int x = x0; x < x1; ++x) out[x] = t[size_t(x - x0) * kTile];
        }
      }
      for (int y = y0; y < y1; ++y)
        if (!ReportPlaneProgress(*d, W, y)) return false;
      return true;
    });
    if (!ok) return false;
  }
  if (src.Mask.IsActive() && src.Mask.Width == W && src.Mask.Height == H) {
    dst.Mask.Activate();
    if (uint16_t* out = dst.Mask.WeightData()) {
      for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x)
          out[static_cast<size_t>(y) * H + x] =
              left ? src.Mask.Weight(y, H - 1 - x) : src.Mask.Weight(W - 1 - y, x);
      dst.Mask.Changed();
    }
  }
  if (!moveCalibration)
    dst.HasAstrometry = false;  // an unmoved solution would be wrong
  else if (left)
    dst.RotateSolution(0.0, 1.0, 0, H - 1);
  else
    dst.RotateSolution(0.0, -1.0, W - 1, 0);
  return true;
}

bool RotateByPixBW(TBWImage& dst, const TBWImage& src, double angle, double cx, double cy,
                   TBWImage* spend) {
  if (!dst.Data || !src.Data) return true;
  if (spend && spend != &src) spend = nullptr;
  // Single precision positions, as the rotation has always sampled.
  float c, s;
  CosSinDeg(angle, c, s);
  const bool same = dst.SameSize(src);
  const float cxs = static_cast<float>(cx), cys = static_cast<float>(cy);
  const float cxd = same ? cxs : static_cast<float>((dst.Width - 1) / 2.0);
  const float cyd = same ? cys : static_cast<float>((dst.Height - 1) / 2.0);
  // Tiles of kTileRows x kTileCols destination pixels: a whole destination row reads a slanted
  // line across the source, hundreds of rows and as many pages apart, and the next row reads
  // almost the same lines again; by then a wide image has pushed them out of the caches, so the
  // cost per pixel grew with the width. A tile reads a small patch of rows again and again.
  constexpr int kTileRows = 32, kTileCols = 256;
  const int bands = (dst.Height + kTileRows - 1) / kTileRows;
  // Spending the source: keepLo[b]..keepHi[b] holds every source row that bands b and later
  // read. Bands are handed out in order; once every band before b is done, the rows outside
  // that range are given back.
  std::vector<int> keepLo, keepHi;
  std::vector<char> done;
  std::mutex spendLock;
  int frontier = 0, freedLo = 0, freedHi = src.Height;
  if (spend) {
    keepLo.assign(size_t(bands) + 1, std::numeric_limits<int>::max());
    keepHi.assign(size_t(bands) + 1, std::numeric_limits<int>::min());
    done.assign(size_t(bands), 0);
    for (int b = bands - 1; b >= 0; --b) {
      int lo = keepLo[size_t(b) + 1], hi = keepHi[size_t(b) + 1];
      for (int y = b * kTileRows; y < std::min(dst.Height, (b + 1) * kTileRows); ++y)
        SourceRowsOfLine(c, s, cxs, cys, cxd, float(y) - cyd, dst.Width, src.Width, src.Height, lo, hi);
      keepLo[size_t(b)] = lo;
      keepHi[size_t(b)] = hi;
    }
  }
  auto spent = [&](int band) {
    std::lock_guard<std::mutex> hold(spendLock);
    done[size_t(band)] = 1;
    while (frontier < bands && done[size_t(frontier)]) ++frontier;
    int lo = src.Height, hi = src.Height;  // all done: nothing kept
    if (frontier < bands) {
      lo = std::clamp(keepLo[size_t(frontier)], 0, src.Height);
      hi = std::clamp(keepHi[size_t(frontier)] + 1, lo, src.Height);
    }
    if (lo > freedLo) spend->ReleaseRows(freedLo, std::min(lo, freedHi));
    if (hi < freedHi) spend->ReleaseRows(std::max(hi, freedLo), freedHi);
    freedLo = std::max(freedLo, lo);
    freedHi = std::max(std::min(freedHi, hi), freedLo);
  };
  return ParallelRows(bands, [&](int band) {
    const int y0 = band * kTileRows, y1 = std::min(dst.Height, y0 + kTileRows);
    for (int x0 = 0; x0 < dst.Width; x0 += kTileCols) {
      const int x1 = std::min(dst.Width, x0 + kTileCols);
      for (int y = y0; y < y1; ++y) {
        float* out = dst.Row(y);
        const float dy = static_cast<float>(y) - cyd;
        for (int x = x0; x < x1; ++x) {
          const float dx = static_cast<float>(x) - cxd;
          const float xs = cxs + c * dx + s * dy;
          const float ys = cys - s * dx + c * dy;
          out[x] = src.Bilinear(xs, ys);
        }
      }
    }
    if (spend) spent(band);
    for (int y = y0; y < y1; ++y)
      if (!ReportPlaneProgress(dst, dst.Height, y)) return false;
    return true;
  });
}

namespace {

bool RotateImageOf(TAImage& dst, const TAImage& src, double angle, bool moveCalibration,
                   TAImage* spend) {
  if (!std::isfinite(angle)) throw EImageError("Invalid angle");
  const int W = src.Width(), H = src.Height();
  const TGeoMap m = MapRotate(angle, W, H);
  PrepareDestination(dst, src, m.NewWidth, m.NewHeight);
  const double cxs = (W - 1) / 2.0, cys = (H - 1) / 2.0;
  for (int i = 0; i < 3; ++i) {
    TBWImage* d = dst.Plane(i);
    const TBWImage* s = src.Plane(i);
    if (d && s && !RotateByPixBW(*d, *s, angle, cxs, cys, spend ? spend->Plane(i) : nullptr))
      return false;
  }
  if (src.Mask.IsActive() && src.Mask.Width == W && src.Mask.Height == H) {
    dst.Mask.Activate();
    if (uint16_t* out = dst.Mask.WeightData()) {
      float c, s;
      CosSinDeg(angle, c, s);
      const float fcx = static_cast<float>(cxs), fcy = static_cast<float>(cys);
      const bool same = m.NewWidth == W && m.NewHeight == H;
      const float cxd = same ? fcx : static_cast<float>((m.NewWidth - 1) / 2.0);
      const float cyd = same ? fcy : static_cast<float>((m.NewHeight - 1) / 2.0);
      const int nw = m.NewWidth;
      ParallelRows(m.NewHeight, [&](int y) {
        const float dy = static_cast<float>(y) - cyd;
        for (int x = 0; x < nw; ++x) {
          const float dx = static_cast<float>(x) - cxd;
          out[static_cast<size_t>(y) * nw + x] =
              ipsample::MaskAt(src.Mask, fcx + c * dx + s * dy, fcy - s * dx + c * dy);
        }
        return true;
      });
      dst.Mask.Changed();
    }
  }
  if (!moveCalibration) {
    dst.HasAstrometry = false;
  } else {
    double c, s;
    CosSinDeg(angle, c, s);
    const double cxd = (m.NewWidth - 1) / 2.0, cyd = (m.NewHeight - 1) / 2.0;
    // Offset: the source position of destination pixel (0, 0).
    dst.RotateSolution(c, s, cxs - c * cxd - s * cyd, cys + s * cxd - c * cyd);
  }
  return true;
}

}  // namespace

bool RotateImage(TAImage& dst, const TAImage& src, double angle, bool moveCalibration) {
  return RotateImageOf(dst, src, angle, moveCalibration, nullptr);
}

bool RotateImageSpendingSource(TAImage& dst, TAImage& src, double angle, bool moveCalibration) {
  bool ok = false;
  try {
    ok = RotateImageOf(dst, src, angle, moveCalibration, &src);
  } catch (...) {
    src.SetSize(1, 1, false);
    throw;
  }
  src.SetSize(1, 1, false);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Crop

TPlaneRect RectAroundPoint(int px, int py, int width, int height) {
  TPlaneRect r;
  r.X1 = px - width / 2;
  r.Y1 = py - height / 2;
  r.X2 = r.X1 + width - 1;
  r.Y2 = r.Y1 + height - 1;
  return r;
}

TGeoMap CropImage(TAImage& dst, const TAImage& src, const TPlaneRect& r) {
  const int64_t w = int64_t(r.X2) - r.X1 + 1, h = int64_t(r.Y2) - r.Y1 + 1;
  const int64_t far = 100000000;  // keeps x1 + width inside int
  if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension || std::abs(int64_t(r.X1)) > far ||
      std::abs(int64_t(r.Y1)) > far)
    throw EImageError("Invalid rectangle");
  PrepareDestination(dst, src, static_cast<int>(w), static_cast<int>(h));
  src.ExtractTo(dst, r.X1, r.Y1, true);
  return MapCrop(src.Width(), src.Height(), r);
}
