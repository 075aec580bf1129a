#include "astro/SeriesAlign.h"

#include <cmath>
#include <vector>

#include "astro/PatternFinder.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcsecPerRad = 180 * 3600 / kPi;

struct TPair {
  double X, Y, U, V;  // reference star, frame star
};

// The least-squares similarity u = a x + b y + c, v = -b x + a y + f over the pairs.
bool FitSimilarity(const std::vector<TPair>& pairs, TFrameWarp& w) {
  const double n = static_cast<double>(pairs.size());
  if (pairs.size() < 3) return false;
  double mx = 0, my = 0, mu = 0, mv = 0;
  for (const TPair& p : pairs) mx += p.X, my += p.Y, mu += p.U, mv += p.V;
  mx /= n, my /= n, mu /= n, mv /= n;
  double a = 0, b = 0, d = 0;
  for (const TPair& p : pairs) {
    const double x = p.X - mx, y = p.Y - my, u = p.U - mu, v = p.V - mv;
    a += x * u + y * v;
    b += y * u - x * v;
    d += x * x + y * y;
  }
  if (!(d > 0)) return false;
  a /= d, b /= d;
  w.A = a, w.B = b, w.C = mu - (a * mx + b * my);
  w.D = -b, w.E = a, w.F = mv - (-b * mx + a * my);
  return true;
}

// Every reference star paired with the frame star nearest to where the warp puts it, when that
// one lies within radius and no other reference star claims it closer.
std::vector<TPair> PairStars(const TStarList& ref, const TStarList& frame, const TFrameWarp& w,
                             double radius) {
  const int nf = frame.Count();
  std::vector<int> owner(static_cast<size_t>(nf), -1);
  std::vector<double> best(static_cast<size_t>(nf), radius);
  for (int i = 0; i < ref.Count(); ++i) {
    double u, v;
    w.Apply(ref.Items[size_t(i)].CentroidX, ref.Items[size_t(i)].CentroidY, u, v);
    int k = -1;
    double dk = radius;
    for (int j = 0; j < nf; ++j) {
      const double d = std::hypot(frame.Items[size_t(j)].CentroidX - u, frame.Items[size_t(j)].CentroidY - v);
      if (d < dk) dk = d, k = j;
    }
    if (k >= 0 && dk < best[size_t(k)]) best[size_t(k)] = dk, owner[size_t(k)] = i;
  }
  std::vector<TPair> pairs;
  for (int j = 0; j < nf; ++j) {
    const int i = owner[size_t(j)];
    if (i < 0) continue;
    const TStarItem &r = ref.Items[size_t(i)], &f = frame.Items[size_t(j)];
    pairs.push_back({r.CentroidX, r.CentroidY, f.CentroidX, f.CentroidY});
  }
  return pairs;
}

double Rms(const std::vector<TPair>& pairs, const TFrameWarp& w) {
  if (pairs.empty()) return 0;
  double s = 0;
  for (const TPair& p : pairs) {
    double u, v;
    w.Apply(p.X, p.Y, u, v);
    s += (u - p.U) * (u - p.U) + (v - p.V) * (v - p.V);
  }
  return std::sqrt(s / static_cast<double>(pairs.size()));
}

}  // namespace

TSeriesAligner::TSeriesAligner(const TAImage& reference, int maxStars)
    : Reference(BrightestStars(reference, maxStars)),
      Width(reference.Width()),
      Height(reference.Height()),
      MaxStars(maxStars) {}

TSeriesAligner::~TSeriesAligner() = default;

int TSeriesAligner::ReferenceStars() const { return Reference->Count(); }

TFrameAlignment TSeriesAligner::Align(const TAImage& frame) const {
  TFrameAlignment r;
  if (frame.Width() != Width || frame.Height() != Height) {
    r.Note = "the frame's size differs from the reference's";
    return r;
  }
  auto stars = BrightestStars(frame, MaxStars);
  r.Stars = stars->Count();
  const TPatternMatch m = MatchStarPatterns(*Reference, *stars, Width, Height);
  if (!m.Found) {
    r.Note = "no star pattern in common with the reference";
    return r;
  }
  // The pattern's transform works about the centre (width div 2, height div 2).
  const double cx = Width / 2, cy = Height / 2;
  const TStarTransform& t = m.Transform;
  TFrameWarp w;
  w.A = t.R, w.B = t.S, w.C = t.TX + cx - t.R * cx - t.S * cy;
  w.D = -t.S, w.E = t.R, w.F = t.TY + cy + t.S * cx - t.R * cy;
  // Widen the net once to catch every shared star, then tighten it to the fitted transform.
  std::vector<TPair> pairs;
  for (double radius : {3.0, 1.5, 1.0}) {
    std::vector<TPair> p = PairStars(*Reference, *stars, w, radius);
    TFrameWarp fitted;
    if (!FitSimilarity(p, fitted)) break;
    w = fitted;
    pairs = std::move(p);
  }
  if (pairs.size() < 3) {
    r.Note = "too few stars in common with the reference";
    return r;
  }
  r.Found = true;
  r.Warp = w;
  r.Matched = static_cast<int>(pairs.size());
  r.Residual = Rms(pairs, w);
  r.Scale = std::hypot(w.A, w.B);
  r.Rotation = std::atan2(-w.B, w.A) * 180 / kPi;
  double u, v;
  w.Apply(cx, cy, u, v);
  r.DX = u - cx;
  r.DY = v - cy;
  return r;
}

bool MidExposureJD(const TFitsStrings& header, double& jd) {
  bool found = false;
  header.ReadString("DATE-OBS", found);
  if (!found || !header.JulianDate(jd)) return false;
  double exposure = header.ReadNumber("EXPTIME", found);
  if (!found) exposure = header.ReadNumber("EXPOSURE", found);
  if (found && exposure > 0) jd += exposure / 2 / 86400;
  return true;
}

bool MotionPixelsFromSolution(const TAImage& image, double rate, double pa, double& vx, double& vy) {
  if (!image.HasAstrometry) return false;
  // Standard coordinates (xi east, eta north, radians) change with the pixel position by the
  // solution's linear terms; solve them for the step the motion makes in a minute.
  const double* A = image.Astrometry;
  const double det = A[2] * A[6] - A[3] * A[5];
  if (det == 0) return false;
  const double p = pa * kPi / 180;
  const double dxi = rate * std::sin(p) / kArcsecPerRad, deta = rate * std::cos(p) / kArcsecPerRad;
  vx = (A[6] * dxi - A[3] * deta) / det;
  vy = (A[2] * deta - A[5] * dxi) / det;
  return true;
}

void MotionPixelsFromScale(double scale, double rate, double pa, double& vx, double& vy) {
  const double p = pa * kPi / 180;
  vx = -rate * std::sin(p) / scale;
  vy = rate * std::cos(p) / scale;
}
