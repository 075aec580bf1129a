/*
 * Finds how the star field of one image is rotated, scaled and shifted in another by matching
 * pairs of stars. TPatternFinder fills one shared buffer for both star lists, so the calls must
 * run in this order: AddPatternStar for each reference star, SetReference, AddPatternStar for each
 * target star, SetTarget, MatchSegments. Each reference segment is tried against target segments
 * of similar length and direction, and TryPair scores the implied similarity transform by how many
 * other reference stars land on target stars. MatchStarPatterns wraps this for two star lists and
 * refines the winner by least squares; FindImageShift turns it into a pixel shift or falls back to
 * centres of light.
 */
#include "astro/PatternFinder.h"

#include <algorithm>
#include <cmath>

#include "astro/uFinder.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

// ---------------------------------------------------------------------------------------------
// TPatternFinder

namespace {

constexpr double kDegPerRad = 57.29578;

// Length and Angle are rounded to whole pixels and whole degrees, and Angle comes from atan2, so
// it lies in -180..180; (0, 0) to (3, 4) gives Length 5 and Angle 53.
TStarSegment MakeSegment(float x1, float y1, float x2, float y2) {
  TStarSegment s;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  s.Length = static_cast<int32_t>(RoundEven(std::sqrt(dx * dx + dy * dy)));
  s.Angle = static_cast<int32_t>(RoundEven(kDegPerRad * std::atan2(dy, dx)));
  return s;
}

double Distance(float x1, float y1, float x2, float y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return std::sqrt(dx * dx + dy * dy);
}

// The similarity transform taking a's two points onto b's.
TStarTransform TransformBetween(const TStarSegment& a, const TStarSegment& b) {
  // Solves R and S so that the rotation-scale part maps a's vector X1-X2 onto b's, then sets the
  // translation that sends a's first point onto b's. For a from (0, 0) to (1, 0) and b from (0, 0)
  // to (0, 1), R = 0 and S = -1, so (x, y) goes to (-y, x) and (1, 0) lands on (0, 1).
  const double ux = static_cast<double>(a.X1) - a.X2, uy = static_cast<double>(a.Y1) - a.Y2;
  const double vx = static_cast<double>(b.X1) - b.X2, vy = static_cast<double>(b.Y1) - b.Y2;
  const double d = ux * ux + uy * uy;
  TStarTransform t;
  // A zero-length or NaN segment a leaves every field 0, not the identity.
  if (!(d > 0)) return t;
  const double r = (ux * vx + uy * vy) / d, s = (vx * uy - ux * vy) / d;
  t.R = static_cast<float>(r);
  t.S = static_cast<float>(s);
  t.TX = static_cast<float>(b.X1 - (r * a.X1 + s * a.Y1));
  t.TY = static_cast<float>(b.Y1 - (-s * a.X1 + r * a.Y1));
  return t;
}

}  // namespace

void TPatternFinder::AddPatternStar(float x, float y) {
  TPatternStar s;
  s.X = x;
  s.Y = y;
  // At MaxBuffer stars each further star replaces the last one, so the buffer keeps the first 999
  // and the newest. Mag100 stays 0 here, so SetTarget's brightness sort keeps insertion order.
  if (static_cast<int>(Buffer.size()) < MaxBuffer)
    Buffer.push_back(s);
  else
    Buffer.back() = s;
}

void TPatternFinder::SetReference(int count, double minLength) {
  // The first count stars in insertion order become the reference; clearing Buffer lets the next
  // AddPatternStar calls collect the target.
  count = std::clamp(count, 0, std::min(static_cast<int>(Buffer.size()), MaxReference));
  Reference.assign(Buffer.begin(), Buffer.begin() + count);
  Buffer.clear();
  RefSegments.clear();
  const int n = static_cast<int>(Reference.size());
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) {
      // Each segment runs from the star with the smaller or equal y to the other; a pair with
      // equal y passes both ways and yields two segments.
      if (k == j || Reference[k].Y > Reference[j].Y) continue;
      const TPatternStar &a = Reference[k], &b = Reference[j];
      if (Distance(a.X, a.Y, b.X, b.Y) < minLength) continue;
      TStarSegment s = MakeSegment(a.X, a.Y, b.X, b.Y);
      // K and J index Reference; TryPair uses them to skip the pair's own stars and to credit them
      // in the results.
      s.K = static_cast<uint16_t>(k);
      s.J = static_cast<uint16_t>(j);
      RefSegments.push_back(s);
    }
}

void TPatternFinder::SetTarget(int count, double minLength) {
  // A stable sort by Mag100, so when count cuts the list the lowest Mag100 values are kept and
  // ties keep buffer order.
  std::stable_sort(Buffer.begin(), Buffer.end(),
                   [](const TPatternStar& a, const TPatternStar& b) { return a.Mag100 < b.Mag100; });
  count = std::clamp(count, 0, std::min(static_cast<int>(Buffer.size()), MaxTarget));
  Target.assign(Buffer.begin(), Buffer.begin() + count);
  Buffer.clear();
  // TryPair skips any transformed reference star farther than t outside MinY..MaxY.
  MinY = MaxY = 0;
  if (!Target.empty()) {
    MinY = MaxY = Target[0].Y;
    for (const TPatternStar& s : Target) MinY = std::min(MinY, s.Y), MaxY = std::max(MaxY, s.Y);
  }
  // Sorting by x, after the cut, lets FirstAtOrRight binary-search the targets.
  std::stable_sort(Target.begin(), Target.end(),
                   [](const TPatternStar& a, const TPatternStar& b) { return a.X < b.X; });
  TargetSegs.clear();
  const int n = static_cast<int>(Target.size());
  // Each pair i < j is stored in both directions, since a reference segment has one fixed
  // direction and may meet the target pair either way round.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const TPatternStar &a = Target[i], &b = Target[j];
      if (Distance(a.X, a.Y, b.X, b.Y) < minLength) continue;
      TStarSegment s = MakeSegment(a.X, a.Y, b.X, b.Y);
      TargetSegs.push_back(s);
      TStarSegment back = s;
      back.X1 = s.X2, back.Y1 = s.Y2, back.X2 = s.X1, back.Y2 = s.Y1;
      // Reverses the angle within -180..180: 30 becomes -150, -90 becomes 90, 0 becomes 180 and
      // 180 becomes 0.
      back.Angle = s.Angle + 180 > 180 ? s.Angle - 180 : s.Angle + 180;
      TargetSegs.push_back(back);
    }
}

size_t TPatternFinder::FirstAtOrRight(float x) const {
  return static_cast<size_t>(
      std::lower_bound(Target.begin(), Target.end(), x,
                       [](const TPatternStar& s, float v) { return s.X < v; }) -
      Target.begin());
}

void TPatternFinder::MatchSegments(double t, double maxAngle, double sMax, double sMin) {
  // Results are reset before the scale limits are checked, so a throw still leaves them cleared.
  BestScore = 0;
  Best = Inverse = TStarTransform();
  BestReference = BestTarget = TStarSegment();
  std::fill(std::begin(MatchMask), std::end(MatchMask), 0);
  BestMatch.assign(Reference.size(), -1);
  Tried = false;
  if (!(sMin >= 0.01 && sMin <= 0.999)) throw EImageError("Find smin");
  if (!(sMax >= 1.001 && sMax <= 100)) throw EImageError("Find smax");
  std::vector<int> match(Reference.size(), -1);
  for (const TStarSegment& r : RefSegments) {
    // A reference length of 500 with sMin 0.98 and sMax 1.02 accepts target lengths 490..510.
    const int lo = static_cast<int>(RoundEven(sMin * r.Length));
    const int hi = static_cast<int>(RoundEven(sMax * r.Length));
    for (const TStarSegment& g : TargetSegs)
      if (g.Length >= lo && g.Length <= hi) TryPair(r, g, t, maxAngle, match);
  }
}

void TPatternFinder::TryPair(const TStarSegment& r, const TStarSegment& g, double t,
                             double maxAngle, std::vector<int>& match) {
  // Angle difference on the circle: 178 and -179 differ by 357, taken as 3 degrees.
  const int c = std::abs(g.Angle - r.Angle);
  if (std::min(c, 360 - c) > maxAngle) return;
  Tried = true;
  const TStarTransform tr = TransformBetween(r, g);
  const double R = tr.R, S = tr.S, TX = tr.TX, TY = tr.TY;
  std::fill(match.begin(), match.end(), -1);
  uint64_t mask[4] = {};
  // The pair's own two stars count 2; each other reference star within t of a target adds 1 -
  // d/20, so with t = 1.6 every hit adds at least 0.92.
  double score = 2;
  const int n = static_cast<int>(Reference.size());
  for (int i = 0; i < n; ++i) {
    if (i == r.K || i == r.J) continue;
    const TPatternStar& s = Reference[static_cast<size_t>(i)];
    const double x = R * s.X + S * s.Y + TX, y = -S * s.X + R * s.Y + TY;
    if (y < MinY - t || y > MaxY + t) continue;
    // Targets are scanned in x order from x - t and the first within distance t is taken, which
    // need not be the nearest.
    for (size_t k = FirstAtOrRight(static_cast<float>(x - t)); k < Target.size(); ++k) {
      const TPatternStar& q = Target[k];
      if (q.X > x + t) break;
      if (std::fabs(q.Y - y) > t) continue;
      const double d = std::sqrt((q.X - x) * (q.X - x) + (q.Y - y) * (q.Y - y));
      if (d > t) continue;
      score += 1 - d / 20;
      if (i < 256) mask[i / 64] |= uint64_t(1) << (i % 64);
      match[static_cast<size_t>(i)] = static_cast<int>(k);
      break;
    }
  }
  // Strictly greater, so on equal scores the pair tried first keeps the win.
  if (score > BestScore) {
    BestScore = static_cast<float>(score);
    for (int w = 0; w < 4; ++w) MatchMask[w] = mask[w];
    for (int i : {static_cast<int>(r.K), static_cast<int>(r.J)})
      if (i < 256) MatchMask[i / 64] |= uint64_t(1) << (i % 64);
    Best = tr;
    Inverse = TransformBetween(g, r);
    BestReference = r;
    BestTarget = g;
    BestMatch = match;
    // The pair's own stars: find them among the targets by position.
    auto at = [&](float x, float y) {
      for (size_t k = 0; k < Target.size(); ++k)
        if (Target[k].X == x && Target[k].Y == y) return static_cast<int>(k);
      return -1;
    };
    BestMatch[r.K] = at(g.X1, g.Y1);
    BestMatch[r.J] = at(g.X2, g.Y2);
  }
}

// ---------------------------------------------------------------------------------------------
// Matching two star lists

std::unique_ptr<TStarList> BrightestStars(const TAImage& image, int n) {
  auto list = std::make_unique<TStarList>();
  FindStars(image, *list, n, true, kAutoParam, kAutoParam, kAutoParam, 3.5, kAutoParam, 12,
            kAutoParam, kAutoParam);
  list->SortByFlux();
  list->Truncate(n);
  return list;
}

namespace {

// The least-squares similarity transform over every matched pair: one pair of stars fixes the
// transform only as well as those two centroids, all the matches together much better.
bool RefineTransform(const TPatternFinder& f, TStarTransform& out) {
  const auto& ref = f.ReferenceStars();
  const auto& tgt = f.TargetStars();
  double n = 0, sx = 0, sy = 0, su = 0, sv = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int k = f.BestMatch[i];
    if (k < 0) continue;
    n += 1;
    sx += ref[i].X, sy += ref[i].Y, su += tgt[static_cast<size_t>(k)].X, sv += tgt[static_cast<size_t>(k)].Y;
  }
  // With fewer than three matched stars out is left as it was.
  if (n < 3) return false;
  const double mx = sx / n, my = sy / n, mu = su / n, mv = sv / n;
  double a = 0, b = 0, d = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int k = f.BestMatch[i];
    if (k < 0) continue;
    const double x = ref[i].X - mx, y = ref[i].Y - my;
    const double u = tgt[static_cast<size_t>(k)].X - mu, v = tgt[static_cast<size_t>(k)].Y - mv;
    // With x, y and u, v as reference and target offsets from their centroids, R = sum(xu + yv) /
    // sum(x² + y²) and S = sum(yu - xv) / sum(x² + y²).
    a += x * u + y * v;  // R
    b += y * u - x * v;  // S
    d += x * x + y * y;
  }
  if (!(d > 0)) return false;
  const double R = a / d, S = b / d;
  out.R = static_cast<float>(R);
  out.S = static_cast<float>(S);
  out.TX = static_cast<float>(mu - (R * mx + S * my));
  out.TY = static_cast<float>(mv - (-S * mx + R * my));
  return true;
}

}  // namespace

TPatternMatch MatchStarPatterns(const TStarList& a, const TStarList& b, int width, int height) {
  TPatternMatch result;
  // Coordinates about the image centre (integer halves) make R and S act about the centre, so TX,
  // TY is the centre's shift.
  const int cx = width / 2, cy = height / 2;
  const double minLength = std::min(0.4 * width, 0.4 * height);
  TPatternFinder f;
  for (const TStarItem& s : a.Items) f.AddPatternStar(s.CentroidX - cx, s.CentroidY - cy);
  f.SetReference(30, minLength);
  for (const TStarItem& s : b.Items) f.AddPatternStar(s.CentroidX - cx, s.CentroidY - cy);
  f.SetTarget(30, minLength);
  // For a 1000 x 800 image segments must be at least 320 pixels, t is 1 + 900 / 1500 = 1.6 pixels,
  // and 5 degrees with scale 0.98..1.02 admits only nearly equal framing.
  const double t = 1 + (cx + cy) / 1500.0;
  f.MatchSegments(t, 5, 1.02, 0.98);
  result.Score = f.BestScore;
  result.Transform = f.Best;
  const int n = a.Count();
  // With fewer than two stars on a side there is no pair to try, hence no match (the score
  // rule for small equal counts would otherwise accept two empty lists).
  result.Found = f.Tried && (n <= 3 && b.Count() == n ? f.BestScore > n - 0.5 : f.BestScore > 3.5);
  for (int k : f.BestMatch) result.Matched += k >= 0 ? 1 : 0;
  // The result is ignored: when refinement fails the pair's transform stays.
  if (result.Found) RefineTransform(f, result.Transform);
  return result;
}

// Only pixels at or above the background count, weighted by their excess; each row sum is weighted
// by its row index for y.
void LightCentroid(const TBWImage& plane, double& x, double& y, bool* empty) {
  const float b = plane.Background();
  const int w = plane.Width, h = plane.Height;
  // Row sums first, added in row order: the same result on any number of threads.
  std::vector<double> g(static_cast<size_t>(h)), gx(g.size()), gy(g.size());
  ParallelRows(h, [&](int r) {
    const float* row = plane.Row(r);
    double s = 0, sx = 0;
    for (int c = 0; c < w; ++c) {
      const double v = static_cast<double>(row[c]) - b;
      if (v >= 0) s += v, sx += v * c;
    }
    g[static_cast<size_t>(r)] = s;
    gx[static_cast<size_t>(r)] = sx;
    gy[static_cast<size_t>(r)] = s * r;
    return true;
  });
  double s = 0, sx = 0, sy = 0;
  for (size_t r = 0; r < g.size(); ++r) s += g[r], sx += gx[r], sy += gy[r];
  if (empty) *empty = !(s > 0);
  if (s > 0) {
    x = sx / s;
    y = sy / s;
  } else {
    // With no light the plane's centre is returned, e.g. 49.5 for a width of 100.
    x = (w - 1) / 2.0;
    y = (h - 1) / 2.0;
  }
}

TImageShift FindImageShift(const TAImage& self, const TAImage& other) {
  TImageShift r;
  // other supplies the reference and self the target, so the transform carries other's centred
  // coordinates into self's.
  auto a = BrightestStars(other, 30);
  auto b = BrightestStars(self, 30);
  r.StarsOther = a->Count();
  r.StarsThis = b->Count();
  r.Match = MatchStarPatterns(*a, *b, self.Width(), self.Height());
  if (r.Match.Found) {
    r.Found = true;
    r.Method = TShiftMethod::Pattern;
    // Ignoring rotation and scale, a star at x in other lies at x + TX here, hence DX = -TX.
    r.DX = -r.Match.Transform.TX;
    r.DY = -r.Match.Transform.TY;
    return r;
  }
  // Only when self has fewer than 4 stars; with more, a failed pattern match gives no shift.
  if (b->Count() < 4) {
    double xt, yt, xo, yo;
    bool noLightThis, noLightOther;
    LightCentroid(self.MainPlane, xt, yt, &noLightThis);
    LightCentroid(other.MainPlane, xo, yo, &noLightOther);
    // An image without any light above its background has no centre of light to compare.
    if (!noLightThis && !noLightOther) {
      // 3.337 becomes 167 / 50 = 3.34; shifts of 70% of other's size or more on an axis are
      // rejected, e.g. |dx| must stay under 700 for a width of 1000.
      const double dx = RoundEven((xo - xt) * 50) / 50, dy = RoundEven((yo - yt) * 50) / 50;
      if (std::fabs(dx) < 0.7 * other.Width() && std::fabs(dy) < 0.7 * other.Height()) {
        r.Found = true;
        r.Method = TShiftMethod::Light;
        r.DX = dx;
        r.DY = dy;
      }
    }
  }
  return r;
}
