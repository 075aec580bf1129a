// Resize with its interpolation kernels, and pixel binning.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/LibThreads.h"
#include "ops/IPSample.h"
#include "ops/IPTransform.h"
#include "ops/Progress.h"
#include "visual/Visu.h"

namespace {

enum class TSampler { Bilinear, Gauss, Bicubic, None, BoxMean, GridMean };

float SampleGauss(const TBWImage& p, double x, double y) {
  const double cx = std::clamp(x + 0.5, 0.0, double(p.Width));
  const double cy = std::clamp(y + 0.5, 0.0, double(p.Height));
  const int i0 = static_cast<int>(std::nearbyint(cx - 0.5));
  const int j0 = static_cast<int>(std::nearbyint(cy - 0.5));
  const double u = cx - i0 - 0.5, t = cy - j0 - 0.5;
  double sw = 0, sv = 0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      const double w = std::exp(-1.5 * ((u - j) * (u - j) + (t - i) * (t - i)));
      sw += w;
      sv += w * p.GetPixelMirror(i0 + j, j0 + i);
    }
  return static_cast<float>(sv / sw);
}

// Linear interpolation plus a spline term whose second derivatives are the discrete second
// differences.
inline double Cubic(double pm, double p0, double p1, double p2, double t) {
  const double s = 1 - t;
  return s * p0 + t * p1 + (s * s * s - s) * (p1 + pm - 2 * p0) / 6 +
         (t * t * t - t) * (p0 + p2 - 2 * p1) / 6;
}

float SampleBicubic(const TBWImage& p, double x, double y) {
  const int i0 = static_cast<int>(std::nearbyint(x - 0.5));
  const int j0 = static_cast<int>(std::nearbyint(y - 0.5));
  const double fx = x - i0, fy = y - j0;
  double r[4];
  for (int k = 0; k < 4; ++k) {
    const int row = j0 - 1 + k;
    r[k] = Cubic(p.GetPixelClamp(i0 - 1, row), p.GetPixelClamp(i0, row),
                 p.GetPixelClamp(i0 + 1, row), p.GetPixelClamp(i0 + 2, row), fx);
  }
  return static_cast<float>(Cubic(r[0], r[1], r[2], r[3], fy));
}

float SampleBox(const TBWImage& p, double x, double y, double e) {
  float sum = p.BilinearClamp(x, y) + p.BilinearClamp(x - e, y - e) +
              p.BilinearClamp(x + e, y - e) + p.BilinearClamp(x - e, y + e) +
              p.BilinearClamp(x + e, y + e);
  if (e <= 0.5) return sum * 0.2f;
  sum += p.BilinearClamp(x - e, y) + p.BilinearClamp(x + e, y) + p.BilinearClamp(x, y - e) +
         p.BilinearClamp(x, y + e);
  return sum * (1.0f / 9.0f);
}

float SampleGrid(const TBWImage& p, double x, double y, double e) {
  float sum = 0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) sum += p.BilinearClamp(x + e * j, y + e * i);
  return sum * 0.04f;
}

// Pixels of the source summed into one binned pixel.
double BinArea(int factor) { return factor == 1 ? 2.25 : factor == 2 ? 4.0 : 9.0; }

void CheckBinFactor(int factor) {
  if (factor < 1 || factor > 3) throw EImageError("Binning mode");
}

// 1.5 x 1.5: each 3 x 3 source block gives 2 x 2 destination pixels, each summing the source
// area it covers (rows of the kernels from the block's bottom row up).
const float kBin15[4][9] = {
    {4, 2, 0, 2, 1, 0, 0, 0, 0},
    {0, 2, 4, 0, 1, 2, 0, 0, 0},
    {0, 0, 0, 2, 1, 0, 4, 2, 0},
    {0, 0, 0, 0, 1, 2, 0, 2, 4},
};
const float kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// One plane; false when cancelled.
bool BinPlane(TBWImage& d, const TBWImage& s, int factor) {
  if (factor == 2)
    return ipsample::PlaneRows(d, d.Height, [&](int r) {
      float* out = d.Row(r);
      for (int c = 0; c < d.Width; ++c)
        out[c] = s.GetPixel(2 * c, 2 * r) + s.GetPixel(2 * c + 1, 2 * r) +
                 s.GetPixel(2 * c, 2 * r + 1) + s.GetPixel(2 * c + 1, 2 * r + 1);
    });
  if (factor == 3)
    return ipsample::PlaneRows(d, d.Height, [&](int r) {
      float* out = d.Row(r);
      for (int c = 0; c < d.Width; ++c) out[c] = s.Convolve3x3(3 * c + 1, 3 * r + 1, kOnes);
    });
  // 1.5: a work item is a pair of destination rows (one block row), written by one thread.
  const int blockRows = (d.Height + 1) / 2;
  return ipsample::PlaneRows(d, blockRows, [&](int m) {
    for (int k = 0; 2 * k < d.Width; ++k) {
      const int x = 3 * k + 1, y = 3 * m + 1;
      for (int q = 0; q < 4; ++q) {
        const int dx = 2 * k + (q & 1), dy = 2 * m + (q >> 1);
        if (dx < d.Width && dy < d.Height)  // odd sizes drop the last half block
          d.Row(dy)[dx] = s.Convolve3x3(x, y, kBin15[q]) * 0.25f;
      }
    }
  });
}

}  // namespace

bool ResizeSizeValid(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxDimension && height <= kMaxDimension;
}

bool CopyResizeBW(TBWImage& dst, const TBWImage& src, TResizeMethod method, TBWImage* spend) {
  if (!dst.Data || !src.Data) return true;
  if (spend && spend != &src) spend = nullptr;
  const double rx = double(src.Width) / dst.Width, ry = double(src.Height) / dst.Height;
  TSampler sampler = static_cast<TSampler>(static_cast<int>(method));
  double e = 0;
  // Strong reductions never point-sample: the grid or box mean replaces the kernel.
  if (method != TResizeMethod::None) {
    if (rx > 4.5 && ry > 4.5) {
      sampler = TSampler::GridMean;
      e = 0.2 * std::max(rx, ry);
    } else if (rx > 1.5 && ry > 1.5) {
      sampler = TSampler::BoxMean;
      e = 0.333 * std::max(rx, ry);
      if (e < 1) e = (std::clamp(e, 0.333, 1.0) - 0.333) / (1 - 0.333);
    }
  }
  auto doRow = [&](int row) {
    float* out = dst.Row(row);
    const double y = row * ry;
    for (int col = 0; col < dst.Width; ++col) {
      const double x = col * rx;
      float v;
      switch (sampler) {
        case TSampler::Bilinear: v = src.BilinearClamp(x, y); break;
        case TSampler::Gauss: v = SampleGauss(src, x, y); break;
        case TSampler::Bicubic: v = SampleBicubic(src, x, y); break;
        case TSampler::None:
          v = src.GetPixel(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
          break;
        case TSampler::BoxMean: v = SampleBox(src, x, y, e); break;
        default: v = SampleGrid(src, x, y, e); break;
      }
      out[col] = v;
    }
  };
  if (!spend) return ipsample::PlaneRows(dst, dst.Height, doRow);
  // Spending the source: destination rows in bands handed out in order. Row r reads source
  // rows near r · ry only (the kernel's reach, the box or grid mean's spread, three rows of
  // margin), rising with r; once every band before the first unfinished one is done, the
  // source rows below what that band reads are given back.
  const double reach = sampler == TSampler::GridMean  ? 2 * e
                       : sampler == TSampler::BoxMean ? e
                       : sampler == TSampler::Gauss || sampler == TSampler::Bicubic ? 2.0
                                                                                    : 0.0;
  constexpr int kBandRows = 16;
  const int bands = (dst.Height + kBandRows - 1) / kBandRows;
  std::vector<char> done(size_t(bands), 0);
  std::mutex lock;
  int frontier = 0, freed = 0;
  return ParallelRows(bands, [&](int band) {
    const int r0 = band * kBandRows, r1 = std::min(dst.Height, r0 + kBandRows);
    for (int r = r0; r < r1; ++r) doRow(r);
    {
      std::lock_guard<std::mutex> hold(lock);
      done[size_t(band)] = 1;
      while (frontier < bands && done[size_t(frontier)]) ++frontier;
      const int keep = frontier < bands ? int(std::clamp(std::floor(double(frontier) * kBandRows * ry - reach) - 3,
                                                         0.0, double(src.Height)))
                                        : src.Height;
      if (keep > freed) {
        spend->ReleaseRows(freed, keep);
        freed = keep;
      }
    }
    for (int r = r0; r < r1; ++r)
      if (!ReportPlaneProgress(dst, dst.Height, r)) return false;
    return true;
  });
}

namespace {

bool ResizeImageOf(TAImage& dst, const TAImage& src, int width, int height, TResizeMethod method,
                   TAImage* spend) {
  if (!ResizeSizeValid(width, height))
    throw EImageError("Min size is: 1 x 1\rMax size is: " + std::to_string(kMaxDimension) + " x " +
                      std::to_string(kMaxDimension));
  if (&dst == &src) throw EImageError("Source and destination are the same image");
  const int W = src.Width(), H = src.Height();
  const TGeoMap map = MapResize(W, H, width, height, method);
  if (method == TResizeMethod::Bilinear && width == W / 2 && height == H / 2) {
    // The exact 2 x 2 mean.
    if (!BinPixels(dst, src, 2)) return false;
    dst.MulConst(0.25f);
    src.CopyAttributes(dst, false, false, true);  // binning scaled the view range; resize does not
  } else {
    dst.Allocate(width, height, src.IsColor());
    src.CopyAttributes(dst, false, false, true);
    for (int i = 0; i < 3; ++i) {
      TBWImage* d = dst.Plane(i);
      const TBWImage* s = src.Plane(i);
      if (d && s && !CopyResizeBW(*d, *s, method, spend ? spend->Plane(i) : nullptr)) return false;
    }
    if (src.Mask.IsActive() && src.Mask.Width == W && src.Mask.Height == H)
      ipsample::ResampleMask(dst.Mask, src.Mask);
  }
  // The solution follows the sampling actually used (the binning path centres its pixels).
  dst.ScaleSolution(map.A, map.E, -map.C / map.A, -map.F / map.E);
  dst.Header.ClearPhotometryKeys();
  dst.HasPhotometry = false;
  return true;
}

}  // namespace

bool ResizeImage(TAImage& dst, const TAImage& src, int width, int height, TResizeMethod method) {
  return ResizeImageOf(dst, src, width, height, method, nullptr);
}

bool ResizeImageSpendingSource(TAImage& dst, TAImage& src, int width, int height,
                               TResizeMethod method) {
  bool ok = false;
  try {
    ok = ResizeImageOf(dst, src, width, height, method, &src);
  } catch (...) {
    src.SetSize(1, 1, false);
    throw;
  }
  src.SetSize(1, 1, false);
  return ok;
}

void BinnedSize(const TAImage& image, int factor, int& width, int& height) {
  CheckBinFactor(factor);
  const TGeoMap m = MapBin(image.Width(), image.Height(), factor);
  width = m.NewWidth;
  height = m.NewHeight;
}

bool BinPixels(TAImage& dst, const TAImage& src, int factor) {
  CheckBinFactor(factor);
  if (&dst == &src) throw EImageError("Source and destination are the same image");
  const TGeoMap map = MapBin(src.Width(), src.Height(), factor);
  if (map.NewWidth < 1 || map.NewHeight < 1) throw EImageError("Image too small");
  dst.Allocate(map.NewWidth, map.NewHeight, src.IsColor());
  src.CopyAttributes(dst, false, false, true);
  for (int i = 0; i < 3; ++i) {
    TBWImage* d = dst.Plane(i);
    const TBWImage* s = src.Plane(i);
    if (d && s && !BinPlane(*d, *s, factor)) return false;
  }
  if (src.Mask.IsActive() && src.Mask.Width == src.Width() && src.Mask.Height == src.Height())
    ipsample::ResampleMask(dst.Mask, src.Mask);
  const double offset = -map.C / map.A;
  dst.ScaleSolution(map.A, map.E, offset, offset);
  // The same picture: the view range grows with the number of pixels summed.
  const float n = static_cast<float>(BinArea(factor));
  SetViewRange(dst, src.TransferCode, src.ViewHigh * n, src.ViewLow * n);
  return true;
}
