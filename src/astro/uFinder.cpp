#include "astro/uFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "annot/uAnnotate.h"
#include "astro/StarOptions.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------------------------
// Tiles

int FinderTileCount(int size) {
  if (size < TStarFinder::TileSize) return 0;
  return size / TStarFinder::TileStep + (size % TStarFinder::TileStep > 12 ? 1 : 0);
}

int FinderTileStart(int index, int size, bool& edge) {
  int start = TStarFinder::TileStep * index;
  // A tile that reaches the last pixel is an edge tile even when it fits exactly; otherwise
  // the pixels between its inner limit and the image border would never be searched.
  edge = start + TStarFinder::TileSize >= size;
  if (edge) start = size - TStarFinder::TileSize;
  return start;
}

namespace {

constexpr int kT = TStarFinder::TileSize;
constexpr int kTileCells = kT * kT;
// Tile values stay within this magnitude so that sums of nine of them fit in 64 bits easily
// and the erase walk's start value lies above every one.
constexpr float kTileLimit = 1e9f;
constexpr int64_t kWalkStart = 1999999999;

// Values of one tile and the search in it.
class TTileSearch {
 public:
  int32_t V[kTileCells];
  int32_t RowMax[kT];  // the largest value of each row, kept up to date by EraseStar
  int64_t Level = 0, Noise = 0, Threshold = 0, Low = 0;

  int32_t& At(int c, int r) { return V[r * kT + c]; }

  void Fill(const TAImage& im, int x0, int y0, float scale, bool vec) {
    const bool color = im.IsColor();
    for (int r = 0; r < kT; ++r) {
      const size_t off = static_cast<size_t>(y0 + r) * im.Width() + x0;
      const float* g = im.MainPlane.Data + off;
      int32_t* dst = V + r * kT;
      if (!color) {
#if defined(__SSE2__)
        if (vec) {
          // The same as ToTile, four at a time: NaN to the low limit, clamped, converted with
          // the processor's rounding (nearest, ties to even).
          const __m128 k = _mm_set1_ps(scale), lo = _mm_set1_ps(-kTileLimit), hi = _mm_set1_ps(kTileLimit);
          static_assert(kT % 4 == 0);
          for (int c = 0; c < kT; c += 4) {
            __m128 v = _mm_mul_ps(_mm_loadu_ps(g + c), k);
            v = _mm_min_ps(_mm_max_ps(v, lo), hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), _mm_cvtps_epi32(v));
          }
          continue;
        }
#endif
        for (int c = 0; c < kT; ++c) dst[c] = ToTile(g[c] * scale);
      } else {
        const float* rp = im.RedPlane->Data + off;
        const float* bp = im.BluePlane->Data + off;
        for (int c = 0; c < kT; ++c)
          dst[c] = ToTile(static_cast<float>(Luma(g[c], rp[c], bp[c]) * scale));
      }
    }
    // Blank pixels (no data in the file) count as very dark, as NaN does: no star is found
    // on them.
    if (im.HasBlanks())
      for (int r = 0; r < kT; ++r)
        for (int c = 0; c < kT; ++c)
          if (im.IsBlank(x0 + c, y0 + r)) V[r * kT + c] = ToTile(-kTileLimit);
  }

  void UpdateRowMax(int r) {
    const int32_t* row = V + r * kT;
    int32_t m = row[0];
    for (int c = 1; c < kT; ++c) m = std::max(m, row[c]);
    RowMax[r] = m;
  }

  // Sky level and noise from every 31st value (the three order statistics of the sorted
  // sample, selected without sorting it all).
  void Sky() {
    int32_t s[500];
    int n = 0;
    for (int i = 0; i < kTileCells && n < 500; i += 31) s[n++] = V[i];
    const int iMid = static_cast<int>(RoundEven(n * 0.5));
    const int iHi = static_cast<int>(RoundEven(n * 0.667));
    const int iLo = static_cast<int>(RoundEven(n * 0.333));
    std::nth_element(s, s + iMid, s + n);
    Level = s[iMid];
    std::nth_element(s + iMid + 1, s + iHi, s + n);
    const int64_t hi = s[iHi];
    std::nth_element(s, s + iLo, s + iMid);
    const int64_t lo = s[iLo];
    Noise = (hi - lo) / 2 + 1;
    for (int r = 0; r < kT; ++r) UpdateRowMax(r);
  }

  // Position of the largest value above Threshold (the first in row-major order), or -1.
  int Peak() const {
    int best = 0;
    for (int r = 1; r < kT; ++r)
      if (RowMax[r] > RowMax[best]) best = r;
    const int32_t m = RowMax[best];
    if (m <= Threshold) return -1;
    const int32_t* row = V + best * kT;
    for (int c = 0;; ++c)
      if (row[c] == m) return best * kT + c;
  }

  // Strength of an accepted peak, 0 when refused.
  int32_t Candidate(int c, int r, bool edge) {
    const int limit = edge ? kT - 1 - 3 : kT - 10;
    if (c > limit || r > limit || c < 2 || r < 2) return 0;
    if (At(c - 1, r) < Low && At(c + 1, r) < Low) return 0;
    if (At(c, r - 1) < Low && At(c, r + 1) < Low) return 0;
    int64_t sum = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) sum += At(c + i, r + j);
    const int64_t strength = sum - 9 * Level;
    if (strength <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(strength, INT32_MAX));
  }

  // Walks from the peak along (dc, dr) while the light falls; returns the last position
  // that belongs to the star.
  int Walk(int c0, int r0, int dc, int dr, int64_t step, int64_t mid) {
    int64_t prev = kWalkStart;
    int end = dc ? c0 : r0;
    for (int k = 1;; ++k) {
      const int c = c0 + k * dc, r = r0 + k * dr;
      if (c < 0 || c >= kT || r < 0 || r >= kT) break;
      const int64_t v = At(c, r);
      const int pos = dc ? c : r;
      if (v < Low) {
        end = pos;
        break;
      }
      // A rise after the light has fallen below half: a neighbouring star begins.
      if (v - prev > step && prev < mid && k > 3) break;
      end = pos;
      prev = v;
    }
    return end;
  }

  void EraseStar(int c0, int r0) {
    const int64_t p = At(c0, r0);
    const int64_t step = std::max((p - Threshold) / 16, 3 * Noise);
    const int64_t mid = Threshold + (p - Threshold) / 2;
    const int right = Walk(c0, r0, 1, 0, step, mid), left = Walk(c0, r0, -1, 0, step, mid);
    const int up = Walk(c0, r0, 0, 1, step, mid), down = Walk(c0, r0, 0, -1, step, mid);
    const int32_t erased = static_cast<int32_t>(Low - 1);
    for (int r = down; r <= up; ++r) {
      for (int c = left; c <= right; ++c) At(c, r) = erased;
      UpdateRowMax(r);
    }
  }

 private:
  static int32_t ToTile(float v) {
    v = v > -kTileLimit ? v : -kTileLimit;  // NaN (a blank pixel) counts as very dark
    v = v < kTileLimit ? v : kTileLimit;
    // Nearest, ties to even (as RoundEvenF, written here so that the loop stays inline):
    // floats from 2^23 up are whole numbers already.
    const float a = std::fabs(v);
    const float r = (a + 8388608.0f) - 8388608.0f;
    return static_cast<int32_t>(std::copysign(a < 8388608.0f ? r : a, v));
  }
};

// Integer tiles would lose everything of normalised floating-point data (0..1): such data is
// searched in its units (DataUnit), as if scaled to 16 bits.
float TileScale(const TAImage& im) { return static_cast<float>(1.0 / DataUnit(im)); }

}  // namespace

void TStarFinder::FindCandidates(const TAImage& image, int maxCount, double k) {
  Count = 0;
  Candidates.clear();
  const int w = image.Width(), h = image.Height();
  const int nx = FinderTileCount(w), ny = FinderTileCount(h);
  const int nt = nx * ny;
  if (nt <= 0) return;
  const int perTile =
      static_cast<int>(std::clamp(RoundEven(5.0 * maxCount / nt), 2.0, 100.0));
  const float scale = TileScale(image);
  const bool vec = VectorInUse();

  // Each tile row collects its candidates on its own; joined in tile order below, the result
  // is the one a single thread gets, the total cap included.
  std::vector<std::vector<TStarCandidate>> rows(static_cast<size_t>(ny));
  ParallelRows(ny, [&](int ty) {
    auto search = std::make_unique<TTileSearch>();
    std::vector<TStarCandidate>& out = rows[static_cast<size_t>(ty)];
    bool edgeY;
    const int y0 = FinderTileStart(ty, h, edgeY);
    for (int tx = 0; tx < nx; ++tx) {
      bool edgeX;
      const int x0 = FinderTileStart(tx, w, edgeX);
      TTileSearch& s = *search;
      s.Fill(image, x0, y0, scale, vec);
      s.Sky();
      s.Threshold = static_cast<int64_t>(RoundEven(k * static_cast<double>(s.Noise))) + s.Level;
      s.Low = s.Threshold - s.Noise;
      int accepted = 0;
      for (int round = 0; round < 101; ++round) {
        const int peak = s.Peak();
        if (peak < 0) break;
        const int c = peak % kT, r = peak / kT;
        const int32_t strength = s.Candidate(c, r, edgeX || edgeY);
        if (strength > 0) {
          out.push_back({strength, static_cast<uint16_t>(x0 + c), static_cast<uint16_t>(y0 + r)});
          if (++accepted >= perTile) break;
        }
        s.EraseStar(c, r);
      }
    }
    return true;
  });
  for (const auto& row : rows) {
    const size_t room = MaxCandidates - Candidates.size();
    Candidates.insert(Candidates.end(), row.begin(), row.begin() + std::min(room, row.size()));
  }

  Count = MergeCandidates(Candidates);
}

int TStarFinder::MergeCandidates(std::vector<TStarCandidate>& c) {
  // Of two candidates less than 4 pixels apart in both x and y only the stronger stays (the
  // earlier one on a tie); the same star found by two overlapping tiles is one of these.
  // Every pair that close is compared, however many candidates share those columns.
  const size_t n = c.size();
  if (n > 1) {
    std::stable_sort(c.begin(), c.end(),
                     [](const TStarCandidate& a, const TStarCandidate& b) { return a.CX < b.CX; });
    for (size_t i = 0; i < n; ++i) {
      TStarCandidate& a = c[i];
      for (size_t j = i + 1; j < n && c[j].CX - a.CX < 4; ++j) {
        TStarCandidate& b = c[j];
        if (std::abs(static_cast<int>(b.CY) - static_cast<int>(a.CY)) >= 4) continue;
        if (b.Strength >= a.Strength)
          a.Strength = 0;
        else
          b.Strength = 0;
      }
    }
    std::stable_sort(c.begin(), c.end(), [](const TStarCandidate& a, const TStarCandidate& b) {
      return a.Strength > b.Strength;
    });
  }
  int count = 0;
  while (count < static_cast<int>(n) && c[static_cast<size_t>(count)].Strength != 0) ++count;
  return count;
}

// ---------------------------------------------------------------------------------------------
// Screening

void FindStars(const TAImage& image, TStarList& list, int maxCount, bool withCentroid, double r3,
               double r2, double r1, double roundness, double saturation, double widthClass,
               double fwMax, double fwMin) {
  const double w = image.Width() / 1000.0;
  auto isAuto = [](double v) { return v == kAutoParam; };
  if (isAuto(fwMin)) fwMin = w / 10 + 1.2;
  if (isAuto(fwMax)) fwMax = 2 * w + 6;
  if (isAuto(widthClass)) widthClass = 5;
  if (isAuto(saturation)) saturation = 1e20;
  if (isAuto(roundness) || roundness < 0.1) roundness = 2;
  if (roundness < 1) roundness = 1 / roundness;
  const int autoR1 = w > 3 ? 11 : w > 2.2 ? 9 : w > 1.5 ? 7 : 5;
  const int autoR3 = static_cast<int>(RoundEven(w + 9));
  const bool givenR1 = !isAuto(r1);
  const int R1 = givenR1 ? static_cast<int>(RoundEven(r1)) : autoR1;
  const int R3 = givenR1 && !isAuto(r3) ? static_cast<int>(RoundEven(r3)) : autoR3;
  const int R2 = givenR1 && !isAuto(r2) ? static_cast<int>(RoundEven(r2)) : 1;

  const double k = widthClass <= 4 ? 3 : widthClass <= 6 ? 4 : widthClass <= 8 ? 6
                 : widthClass <= 10 ? 8 : widthClass <= 15 ? 11 : widthClass <= 20 ? 15 : 20;
  TStarFinder finder;
  finder.FindCandidates(image, maxCount, k);

  list.Clear();
  for (int i = 0; i < finder.Count; ++i) {
    const TStarCandidate& c = finder.Candidates[static_cast<size_t>(i)];
    const int x = c.CX, y = c.CY;
    if (image.Luminance(x, y) >= saturation) continue;
    float level, spread, fwX, fwY;
    LocalSkyNoise(image, x, y, level, spread);
    EstimateFWHM(image, x, y, level, fwX, fwY);
    if (fwX < fwMin || fwY < fwMin) continue;  // too small
    if (fwX > fwMax || fwY > fwMax) continue;  // too large
    const double ratio = (fwX + 0.1) / (fwY + 0.1);
    if (ratio < 1 / roundness || ratio > roundness) continue;  // not round
    TStarItem& s = list.AddAt(x, y, kMeasureBackground, R3, R2, R1);
    s.FwhmX = fwX;
    s.FwhmY = fwY;
    s.Background = level;
    s.Flux = c.Strength;
    if (givenR1 && R1 % 2 == 0) RefineCornerCentre(image, s.X, s.Y);
    if (withCentroid) {
      const int half = R1 / 2;
      const double weight = WeightedCentroid(image, half, half, R1 / 2.0f, static_cast<float>(x),
                                             static_cast<float>(y), 2 * spread + level,
                                             s.CentroidX, s.CentroidY);
      s.Flux = weight;
      if (weight > 0) {
        RefinedCentroid(image, R1 / 2.0f, static_cast<float>(x), static_cast<float>(y),
                        2 * spread + level, s.CentroidX, s.CentroidY);
        if (list.Count() > 2 * maxCount && list.Count() > 100) break;
      }
    }
  }
}

std::unique_ptr<TStarList> FindBrightStars(const TAImage& image, int maxCount, double minPeak,
                                           std::vector<double>* apertureFlux) {
  auto list = std::make_unique<TStarList>();
  FindStars(image, *list, maxCount, true, kAutoParam, kAutoParam, kAutoParam, 1.9, kAutoParam, 12,
            15.5, kAutoParam);
  const TBWImage& main = image.MainPlane;
  const int w = image.Width(), h = image.Height();
  const double gain = 3.5 / GainUnit(image);
  std::vector<double> measured;  // by Id - 1: the Ids are 1..Count here
  for (TStarItem& s : list->Items) {
    MeasureStar(image, s, true, nullptr, gain, 0, true);
    measured.push_back(s.Flux);
    // The peak pixel near the centroid; the centre wins ties. Only pixels of the image
    // compete, so the position is always one of them.
    const int cx = static_cast<int>(RoundEven(s.CentroidX)), cy = static_cast<int>(RoundEven(s.CentroidY));
    int bx = std::clamp(cx, 0, w - 1), by = std::clamp(cy, 0, h - 1);
    float best = main.At(bx, by);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const float v = main.At(x, y);
        if (v > best) best = v, bx = x, by = y;
      }
    s.X = bx;
    s.Y = by;
    s.Flux = best;
  }
  for (int i = list->Count() - 1; i >= 0; --i) {
    const TStarItem& s = (*list)[i];
    if (!IsValidStar(s, 1e20, 1.5) || !(s.Flux >= minPeak)) list->Delete(i);
  }
  list->SortByFlux();
  list->Truncate(maxCount);
  if (apertureFlux) {
    apertureFlux->clear();
    for (const TStarItem& s : list->Items) apertureFlux->push_back(measured[static_cast<size_t>(s.Id - 1)]);
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Star marking

bool IsStarMarker(const TAnnotation& a) {
  return a.Kind == akCircle && a.TextPosition == 5 && a.Text.empty() &&
         (a.ShapeColor == kStarMarkColour || a.ShapeColor == kSaturatedMarkColour);
}

bool MarkStars(const TAImage& image, TAnnotationList& annotations,
               const TCameraImageOptions& options) {
  auto stars = FindBrightStars(image, 100, options.ShowSaturateV1);
  if (annotations.IsEmpty() && stars->IsEmpty()) return false;
  const bool wasModified = annotations.Modified;
  // Only the marks of an earlier marking go; circles the user drew stay.
  auto& items = annotations.Items;
  const size_t before = items.size();
  std::erase_if(items, [](const std::unique_ptr<TAnnotation>& a) { return IsStarMarker(*a); });
  if (items.size() != before) annotations.Current = nullptr;
  for (const TStarItem& s : stars->Items) {
    const bool saturated = s.Flux >= options.ShowSaturateV2;
    annotations.AddStarMarker(static_cast<int>(RoundEven(s.CentroidX)),
                              static_cast<int>(RoundEven(s.CentroidY)), 21,
                              saturated ? kSaturatedMarkColour : kStarMarkColour, saturated ? 4 : 3);
  }
  // The marks alone do not make the annotations need saving; edits made before still do.
  annotations.Modified = wasModified;
  return true;
}
