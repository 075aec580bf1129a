#include "ops/IPRepair.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "core/LibThreads.h"

namespace {

inline uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// 24 random bits: every value is exact in float and below 1.
inline float Uniform(uint64_t& state) {
  return static_cast<float>(SplitMix(state) >> 40) * (1.0f / 16777216.0f);
}

inline float SevenUniforms(uint64_t& state) {
  float s = 0;
  for (int i = 0; i < 7; ++i) s += Uniform(state);
  return s - 3.5f;
}

std::mutex gNoiseGuard;
uint64_t gNoiseState = 0x853C49E6748FEA9Bull;

// The selection weights when a selection of the image's size is active.
const uint16_t* ActiveWeights(const TAImage& image) {
  const TAMask& m = image.Mask;
  if (!m.IsActive() || m.Width != image.Width() || m.Height != image.Height()) return nullptr;
  return m.WeightData();
}

// The new value blended with the old one as the undo-copy merge does it.
inline float Blend(float fresh, float old, float f) { return fresh * f + (1 - f) * old; }

// Pixels the operation has given a value keep it: their blank marks go.
template <class F>
void UnmarkWritten(TAImage& image, F written) {
  for (int i = 0; i < 3; ++i) {
    TBWImage* plane = image.Plane(i);
    if (!plane || !plane->Blanks) continue;
    const int W = plane->Width;
    ForEachBlank(*plane->Blanks, [&](int64_t k) {
      if (written(int(k % W), int(k / W))) plane->Blanks->Reset(k);
    });
    plane->PruneBlanks();
  }
}

enum class TArea { Inside, Outside };

void Fill(TAImage& image, const TFillParams& p, TArea area) {
  const int W = image.Width(), H = image.Height();
  const uint16_t* weights = ActiveWeights(image);
  const float k = 1.316f * p.Noise;
  const bool noise = p.Noise != 0;
  const bool keep = p.Mode != TFillMode::Overwrite;
  const float v = p.Mode == TFillMode::Subtract ? -p.Value : p.Value;
  // Rectangle clipped to the image (empty when reversed or wholly outside).
  const int x1 = std::max(p.X1, 0), x2 = std::min(p.X2, W - 1);
  const int y1 = std::max(p.Y1, 0), y2 = std::min(p.Y2, H - 1);
  for (int i = 0; i < 3; ++i) {
    TBWImage* plane = image.Plane(i);
    if (!plane || !plane->Data) continue;
    auto value = [&](float old, int x, int y) {
      float s = keep ? old : 0.0f;
      if (noise) s = s + k * GaussNoiseAt(p.Seed, i, x, y);
      return v + s;
    };
    ParallelRows(H, [&](int y) {
      float* row = plane->Row(y);
      if (weights) {
        // The whole plane, each pixel by its weight (inverted for the outside).
        const uint16_t* w = weights + static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
          const int wi = area == TArea::Inside ? w[x] : 65535 - w[x];
          if (wi == 0) continue;  // unselected: untouched (even by an infinite fill value)
          const float f = wi / 65535.0f;
          row[x] = Blend(value(row[x], x, y), row[x], f);
        }
        return true;
      }
      const bool rowInside = y >= y1 && y <= y2;
      for (int x = 0; x < W; ++x) {
        const bool inside = rowInside && x >= x1 && x <= x2;
        if (inside == (area == TArea::Inside)) row[x] = value(row[x], x, y);
      }
      return true;
    });
  }
  UnmarkWritten(image, [&](int x, int y) {
    if (weights) {
      const uint16_t w = weights[static_cast<size_t>(y) * W + x];
      return area == TArea::Inside ? w > 0 : w < 65535;
    }
    const bool inside = y >= y1 && y <= y2 && x >= x1 && x <= x2;
    return inside == (area == TArea::Inside);
  });
}

template <class F>
void RepairLines(TAImage& image, F repairPlane) {
  const uint16_t* weights = ActiveWeights(image);
  for (int i = 0; i < 3; ++i) {
    TBWImage* plane = image.Plane(i);
    if (plane && plane->Data) repairPlane(*plane, weights);
  }
}

}  // namespace

int RepairIndexParam(double v) {
  if (!(v > 0)) return 0;  // also NaN
  return static_cast<int>(std::nearbyint(std::min(v, 1000000.0)));
}

void RepairRowImage(TAImage& image, int y) {
  if (y < 0 || y >= image.Height()) return;
  RepairLines(image, [&](TBWImage& p, const uint16_t* weights) {
    float* row = p.Row(y);
    for (int x = 0; x < p.Width; ++x) {
      const float fresh = (p.GetPixel(x, y - 1) + p.GetPixel(x, y + 1)) * 0.5f;
      if (!weights)
        row[x] = fresh;
      else if (const uint16_t w = weights[static_cast<size_t>(y) * p.Width + x])
        row[x] = Blend(fresh, row[x], w / 65535.0f);
    }
  });
  const uint16_t* weights = ActiveWeights(image);
  const int W = image.Width();
  UnmarkWritten(image, [&](int px, int py) {
    return py == y && (!weights || weights[static_cast<size_t>(py) * W + px] > 0);
  });
}

void RepairColumnImage(TAImage& image, int x) {
  if (x < 0 || x >= image.Width()) return;
  RepairLines(image, [&](TBWImage& p, const uint16_t* weights) {
    for (int y = 0; y < p.Height; ++y) {
      float& px = p.Row(y)[x];
      const float fresh = (p.GetPixel(x - 1, y) + p.GetPixel(x + 1, y)) * 0.5f;
      if (!weights)
        px = fresh;
      else if (const uint16_t w = weights[static_cast<size_t>(y) * p.Width + x])
        px = Blend(fresh, px, w / 65535.0f);
    }
  });
  const uint16_t* weights = ActiveWeights(image);
  const int W = image.Width();
  UnmarkWritten(image, [&](int px, int py) {
    return px == x && (!weights || weights[static_cast<size_t>(py) * W + px] > 0);
  });
}

TFillParams FillParamsFromRecord(const double params[8], uint64_t seed) {
  auto toInt = [](double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(v, -2e9, 2e9)));
  };
  auto toFloat = [](double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; };
  TFillParams p;
  p.Value = toFloat(params[0]);
  p.Noise = toFloat(params[1]);
  p.Mode = static_cast<TFillMode>(std::clamp(toInt(params[2]), 0, 2));
  p.X1 = toInt(params[4]);
  p.Y1 = toInt(params[5]);
  p.X2 = toInt(params[6]);
  p.Y2 = toInt(params[7]);
  p.Seed = seed;
  return p;
}

void FillInside(TAImage& image, const TFillParams& p) { Fill(image, p, TArea::Inside); }
void FillOutside(TAImage& image, const TFillParams& p) { Fill(image, p, TArea::Outside); }

float GaussNoise() {
  std::lock_guard<std::mutex> lock(gNoiseGuard);
  return SevenUniforms(gNoiseState);
}

void SeedGaussNoise(uint64_t seed) {
  std::lock_guard<std::mutex> lock(gNoiseGuard);
  gNoiseState = seed;
}

float GaussNoiseAt(uint64_t seed, int plane, int x, int y) {
  // A counter-based stream: the pixel's own state, scrambled from seed, plane and position.
  uint64_t s = seed + static_cast<uint64_t>(static_cast<uint32_t>(plane)) * 0xD1B54A32D192ED03ull;
  uint64_t state = SplitMix(s) ^
                   ((static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x));
  return SevenUniforms(state);
}

uint64_t NewNoiseSeed() {
  uint64_t s = static_cast<uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  return SplitMix(s);
}
