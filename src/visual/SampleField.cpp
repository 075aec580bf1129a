#include "visual/SampleField.h"

#include "visual/Visu.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/Errors.h"
#include "core/ImaColor.h"

namespace {

// SplitMix64: tiny, well mixed and completely defined here, so the field is the same everywhere
// (the standard distributions are implementation-defined and may differ between libraries).
class TSampleRng {
 public:
  explicit TSampleRng(uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in the open interval (0, 1): never 0, so log() below is always finite.
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53; }
  // Standard normal deviate by Box-Muller; the second value of each pair is kept.
  double Gauss() {
    if (HaveSpare) {
      HaveSpare = false;
      return Spare;
    }
    double r = std::sqrt(-2.0 * std::log(Uniform()));
    double t = 2.0 * std::numbers::pi * Uniform();
    Spare = r * std::sin(t);
    HaveSpare = true;
    return r * std::cos(t);
  }

 private:
  uint64_t State;
  double Spare = 0.0;
  bool HaveSpare = false;
};

struct TSampleStar {
  double X, Y, Peak, Sigma;
};

constexpr double kSky = 1000.0;
constexpr double kReadNoise = 10.0;
constexpr double kFullWell = 65535.0;

void AddStar(std::vector<double>& sig, int w, int h, const TSampleStar& s) {
  // Out to where the profile drops below a twentieth of a count; wide enough for the wings
  // of saturated stars, bounded so a huge peak cannot make the box absurd.
  double reach = s.Sigma * std::sqrt(2.0 * std::log(std::max(s.Peak, 1.0) / 0.05));
  int r = static_cast<int>(std::min(reach, 40.0)) + 1;
  int cx = static_cast<int>(std::floor(s.X)), cy = static_cast<int>(std::floor(s.Y));
  double k = -1.0 / (2.0 * s.Sigma * s.Sigma);
  for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y) {
    double dy = y - s.Y;
    for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x) {
      double dx = x - s.X;
      sig[static_cast<size_t>(y) * w + x] += s.Peak * std::exp((dx * dx + dy * dy) * k);
    }
  }
}

// A faint inclined disk with a small bulge: something extended for the view tools.
void AddGalaxy(std::vector<double>& sig, int w, int h) {
  double gx = 0.68 * w, gy = 0.62 * h;
  double scale = std::max(2.0, 0.03 * std::min(w, h));
  double angle = 35.0 * std::numbers::pi / 180.0, ratio = 0.45;
  double ca = std::cos(angle), sa = std::sin(angle);
  int r = static_cast<int>(scale * 8.0) + 1;
  for (int y = std::max(0, static_cast<int>(gy) - r); y <= std::min(h - 1, static_cast<int>(gy) + r);
       ++y)
    for (int x = std::max(0, static_cast<int>(gx) - r);
         x <= std::min(w - 1, static_cast<int>(gx) + r); ++x) {
      double dx = x - gx, dy = y - gy;
      double u = dx * ca + dy * sa, v = (-dx * sa + dy * ca) / ratio;
      double rr = std::sqrt(u * u + v * v);
      sig[static_cast<size_t>(y) * w + x] +=
          450.0 * std::exp(-rr / scale) + 700.0 * std::exp(-(dx * dx + dy * dy) / 12.5);
    }
}

}  // namespace

void MakeSampleStarField(TAImage& img, int width, int height, uint32_t seed) {
  int w = std::clamp(width, 1, kMaxDimension), h = std::clamp(height, 1, kMaxDimension);
  img.Allocate(w, h, false);

  TSampleRng rng(seed);
  std::vector<double> sig;
  try {
    sig.assign(static_cast<size_t>(w) * h, 0.0);
  } catch (const std::bad_alloc&) {
    throw EImageError(kMsgOutOfMemory);
  }
  // A gentle gradient, as from moonlight or a sky glow near the horizon.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sig[static_cast<size_t>(y) * w + x] = kSky + 40.0 * x / w + 20.0 * y / h;

  // About 150 stars on the default frame, in proportion for other sizes. Cubing the uniform
  // deviate makes faint stars common and bright ones rare, as on the sky; a few saturate.
  int stars = std::max(1, static_cast<int>(std::lround(150.0 * w * h / (512.0 * 384.0))));
  std::vector<TSampleStar> list;
  list.reserve(static_cast<size_t>(stars));
  for (int i = 0; i < stars; ++i) {
    TSampleStar s;
    s.X = rng.Uniform() * (w + 6) - 3.0;
    s.Y = rng.Uniform() * (h + 6) - 3.0;
    double u = rng.Uniform();
    s.Peak = 120.0 * std::pow(600.0, u * u * u);
    s.Sigma = std::clamp(1.7 + 0.12 * rng.Gauss(), 1.2, 2.4);
    list.push_back(s);
  }
  for (const TSampleStar& s : list) AddStar(sig, w, h, s);
  AddGalaxy(sig, w, h);

  // Photon noise (gain 1) plus read noise, then integral counts within the 16-bit range.
  for (int y = 0; y < h; ++y) {
    float* row = img.MainPlane.Row(y);
    for (int x = 0; x < w; ++x) {
      double s = sig[static_cast<size_t>(y) * w + x];
      double v = s + std::sqrt(s + kReadNoise * kReadNoise) * rng.Gauss();
      row[x] = static_cast<float>(std::clamp(std::nearbyint(v), 0.0, kFullWell));
    }
  }
  img.IsFloat = false;

  TFitsStrings& hd = img.Header;
  hd.Clear();
  hd.SetDefaultHeader(w, h, false, 16);
  hd.SetBZero(32768);  // unsigned 16-bit data, as the writer stores it
  hd.WriteString("OBJECT", "Synthetic star field", true);
  hd.WriteString("DATE-OBS", "2024-03-15T21:30:00", true);
  hd.WriteNumber("EXPOSURE", true, 120.0);
  hd.WriteString("INSTRUME", "Nubila sample generator", true);

  // North up, east left, 1.2 arc seconds per pixel, centred on the middle of the frame.
  const double deg = std::numbers::pi / 180.0, scale = 1.2 / 3600.0 * deg;
  double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  double* a = img.Astrometry;
  a[0] = 150.025 * deg;
  a[1] = 30.0125 * deg;
  a[2] = -scale, a[3] = 0.0, a[4] = scale * cx;
  a[5] = 0.0, a[6] = scale, a[7] = -scale * cy;
  hd.WriteAstrometry(img.Astrometry);
  img.HasAstrometry = true;

  img.RecomputeMinMax();
  img.RecomputeBackground();
  AutoViewRange(img);
  img.Modified = false;
}
