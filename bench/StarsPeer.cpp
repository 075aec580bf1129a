// nubila_stars_peer: the in-process half of bench/compare_stars.py.
//
//   nubila_stars_peer FILE N     N rounds on FILE (loaded through the open path): FindBrightStars
//                                with threads and without, FindImageShift against the same frame
//                                moved by (12.3, -7.6), and the star under the pointer
// Times are printed as "name milliseconds" lines (the pointer in microseconds), each the
// median of the rounds; then "star x y" lines for the 100 stars found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "astro/PatternFinder.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "doc/uAstroDoc.h"
#include "ops/IPTransform.h"

namespace {

double Ms(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: nubila_stars_peer FILE N\n", stderr);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  TOpenResult r = OpenDocumentFile(argv[1]);
  if (!r.Document) {
    std::fprintf(stderr, "nubila_stars_peer: %s: %s\n", r.Message.c_str(), argv[1]);
    return 1;
  }
  TAstroDocument& doc = *r.Document;
  const TAImage& im = *doc.Image;
  TAImage moved;
  im.CloneInto(moved);
  ShiftFast(moved, false, false, 12.3, -7.6);
  moved.RecomputeMinMax();

  std::vector<double> mt, st, shift;
  std::unique_ptr<TStarList> stars;
  TImageShift found;
  for (int i = 0; i < rounds; ++i) {
    SetPermitMT(true);
    mt.push_back(Ms([&] { stars = FindBrightStars(im, 100, 0); }));
    shift.push_back(Ms([&] { found = FindImageShift(moved, im); }));
    SetPermitMT(false);
    st.push_back(Ms([&] { stars = FindBrightStars(im, 100, 0); }));
  }
  SetPermitMT(true);
  // The pointer over the stars just found, then over places between them.
  int hits = 0, fx, fy;
  const int moves = 20000;
  const double onStars = Ms([&] {
    for (int i = 0; i < moves; ++i) {
      const TStarItem& s = (*stars)[i % stars->Count()];
      hits += doc.FindStarNear(s.X, s.Y, true, fx, fy) ? 1 : 0;
    }
  });
  const double onSky = Ms([&] {
    for (int i = 0; i < moves; ++i) hits += doc.FindStarNear(100 + (i * 37) % 3800, 100 + (i * 53) % 3800, true, fx, fy) ? 1 : 0;
  });
  std::printf("find_bright_mt %.3f\nfind_bright_st %.3f\nimage_shift %.3f\n", Median(mt), Median(st), Median(shift));
  std::printf("pointer_star_us %.3f\npointer_sky_us %.3f\n", onStars * 1000 / moves, onSky * 1000 / moves);
  std::printf("shift_dx %.4f\nshift_dy %.4f\n", found.DX, found.DY);
  for (const TStarItem& s : stars->Items) std::printf("star %.4f %.4f\n", s.CentroidX, s.CentroidY);
  return hits > 0 ? 0 : 1;
}
