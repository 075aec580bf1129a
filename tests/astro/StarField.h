// Synthetic star fields with known stars: Gaussian or Moffat profiles integrated over each
// pixel, a flat or sloped sky, photon and read noise from a fixed generator, values rounded
// like a camera's (or kept as floats).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "core/ImaColor.h"

namespace startest {

struct TTrueStar {
  double X = 0, Y = 0;
  double Flux = 0;   // total light of the star
  double Fwhm = 3;
  bool Moffat = false;
  double Beta = 3;   // Moffat's power
};

class TRng {
 public:
  explicit TRng(uint64_t seed) : S(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    uint64_t z = (S += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53; }
  double Gauss() {
    const double r = std::sqrt(-2 * std::log(Uniform())), t = 2 * std::numbers::pi * Uniform();
    return r * std::cos(t);
  }

 private:
  uint64_t S;
};

// The star's light falling on pixel (x, y) (pixel centres at integers).
inline double PixelLight(const TTrueStar& s, int x, int y) {
  if (!s.Moffat) {
    const double sigma = s.Fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    auto cdf = [&](double u) { return 0.5 * std::erfc(-u / (sigma * std::sqrt(2.0))); };
    const double fx = cdf(x + 0.5 - s.X) - cdf(x - 0.5 - s.X);
    const double fy = cdf(y + 0.5 - s.Y) - cdf(y - 0.5 - s.Y);
    return s.Flux * fx * fy;
  }
  const double alpha = s.Fwhm / (2 * std::sqrt(std::pow(2.0, 1 / s.Beta) - 1));
  const double norm = (s.Beta - 1) / (std::numbers::pi * alpha * alpha);
  double sum = 0;
  constexpr int kSub = 3;
  for (int j = 0; j < kSub; ++j)
    for (int i = 0; i < kSub; ++i) {
      const double dx = x - 0.5 + (i + 0.5) / kSub - s.X, dy = y - 0.5 + (j + 0.5) / kSub - s.Y;
      sum += norm * std::pow(1 + (dx * dx + dy * dy) / (alpha * alpha), -s.Beta);
    }
  return s.Flux * sum / (kSub * kSub);
}

// The star's light inside the pixels of a list (for "flux within the aperture").
inline double LightIn(const TTrueStar& s, const std::vector<std::pair<int, int>>& pixels) {
  double sum = 0;
  for (auto [x, y] : pixels) sum += PixelLight(s, x, y);
  return sum;
}

struct TFieldSpec {
  int Width = 512, Height = 512;
  double Sky = 1000, SkySlopeX = 0, SkySlopeY = 0;
  double ReadNoise = 8;
  double Gain = 3.5;      // electrons per count (that of the signal-to-noise model)
  double Saturation = 65535;
  bool Integer = true;    // rounded counts, clipped to 0..Saturation
  uint64_t Seed = 1;
};

// Renders the stars over the sky with noise into a new grey image.
inline std::unique_ptr<TAImage> MakeField(const TFieldSpec& f, const std::vector<TTrueStar>& stars) {
  auto im = std::make_unique<TAImage>();
  im->Allocate(f.Width, f.Height, false);
  std::vector<double> sig(static_cast<size_t>(f.Width) * f.Height);
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x)
      sig[static_cast<size_t>(y) * f.Width + x] = f.Sky + f.SkySlopeX * x + f.SkySlopeY * y;
  for (const TTrueStar& s : stars) {
    const int r = static_cast<int>(std::ceil(s.Fwhm * (s.Moffat ? 8 : 4))) + 2;
    for (int y = std::max(0, int(s.Y) - r); y <= std::min(f.Height - 1, int(s.Y) + r); ++y)
      for (int x = std::max(0, int(s.X) - r); x <= std::min(f.Width - 1, int(s.X) + r); ++x)
        sig[static_cast<size_t>(y) * f.Width + x] += PixelLight(s, x, y);
  }
  TRng rng(f.Seed);
  for (int y = 0; y < f.Height; ++y) {
    float* row = im->MainPlane.Row(y);
    for (int x = 0; x < f.Width; ++x) {
      const double s = sig[static_cast<size_t>(y) * f.Width + x];
      const double sd = std::sqrt(f.ReadNoise * f.ReadNoise + std::max(s, 0.0) / f.Gain);
      double v = s + sd * rng.Gauss();
      if (f.Integer) v = std::clamp(std::nearbyint(v), 0.0, f.Saturation);
      row[x] = static_cast<float>(v);
    }
  }
  im->IsFloat = !f.Integer;
  im->RecomputeMinMax();
  im->RecomputeBackground();
  return im;
}

// n stars on a grid with some jitter, away from each other, with fractional positions,
// fluxes spread over a decade and a half and the given width.
inline std::vector<TTrueStar> GridStars(int width, int height, int spacing, double fwhm,
                                        bool moffat, uint64_t seed, double fluxLo = 20000,
                                        double fluxHi = 600000) {
  TRng rng(seed);
  std::vector<TTrueStar> out;
  for (int y = spacing / 2; y + spacing / 2 <= height; y += spacing)
    for (int x = spacing / 2; x + spacing / 2 <= width; x += spacing) {
      TTrueStar s;
      s.X = x + (rng.Uniform() - 0.5) * spacing * 0.4;
      s.Y = y + (rng.Uniform() - 0.5) * spacing * 0.4;
      s.Flux = fluxLo * std::pow(fluxHi / fluxLo, rng.Uniform());
      s.Fwhm = fwhm;
      s.Moffat = moffat;
      out.push_back(s);
    }
  return out;
}

// The true star nearest (x, y) and its distance.
inline const TTrueStar* Nearest(const std::vector<TTrueStar>& stars, double x, double y, double& d) {
  const TTrueStar* best = nullptr;
  d = 1e30;
  for (const TTrueStar& s : stars) {
    const double e = std::hypot(s.X - x, s.Y - y);
    if (e < d) d = e, best = &s;
  }
  return best;
}

}  // namespace startest
