// The star finder against Source Extractor on the same frame: its brightest stars are ours,
// at the same places. Skipped when /usr/bin/source-extractor is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"

namespace {

constexpr const char* kSourceExtractor = "/usr/bin/source-extractor";

struct TPeerStar {
  double X = 0, Y = 0, Peak = 0, Flux = 0;
};

// The catalogue of Source Extractor's run on path (pixel positions made 0-based like ours:
// its first pixel is (1, 1), ours (0, 0), rows counted upwards in both).
bool RunSourceExtractor(const std::string& dir, const std::string& path, std::vector<TPeerStar>& out) {
  testutil::WriteFile(dir + "/stars.param", "X_IMAGE\nY_IMAGE\nFLUX_MAX\nFLUX_AUTO\n");
  const std::string cmd = std::string(kSourceExtractor) + " " + path + " -c /dev/null" +
                          " -PARAMETERS_NAME " + dir + "/stars.param" +
                          " -FILTER_NAME /usr/share/source-extractor/default.conv" +
                          " -CATALOG_TYPE ASCII -CATALOG_NAME " + dir + "/stars.cat" +
                          " -VERBOSE_TYPE QUIET";
  if (testutil::Run(cmd) != 0) return false;
  std::istringstream in(testutil::ReadFile(dir + "/stars.cat"));
  TPeerStar s;
  while (in >> s.X >> s.Y >> s.Peak >> s.Flux) {
    s.X -= 1;
    s.Y -= 1;
    out.push_back(s);
  }
  return !out.empty();
}

}  // namespace

TEST(StarsInterop, SourceExtractorFindsTheSameBrightStars) {
  if (!testutil::HavePeer(kSourceExtractor)) GTEST_SKIP() << kSourceExtractor << " not installed";
  const std::string dir = testutil::ScratchDir();
  // The synthetic field of the benchmarks: sky with a gradient, about 3,200 stars (some
  // blended, some saturated), a faint galaxy.
  TAImage im;
  MakeSampleStarField(im, 2048, 2048, 7);
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, dir + "/field.fits", message)) << message;
  std::vector<TPeerStar> peer;
  ASSERT_TRUE(RunSourceExtractor(dir, dir + "/field.fits", peer));
  auto ours = FindBrightStars(im, 100, 0);
  ASSERT_EQ(ours->Count(), 100);

  // Its 100 brightest by peak (our order) and by total flux: how many we report, and how far
  // apart the two positions of each are.
  for (bool byPeak : {true, false}) {
    std::vector<TPeerStar> top = peer;
    std::sort(top.begin(), top.end(), [&](const TPeerStar& a, const TPeerStar& b) {
      return byPeak ? a.Peak > b.Peak : a.Flux > b.Flux;
    });
    top.resize(100);
    std::vector<double> d;
    for (const TPeerStar& p : top) {
      double best = 1e30;
      for (const TStarItem& s : ours->Items) best = std::min(best, std::hypot(s.CentroidX - p.X, s.CentroidY - p.Y));
      if (best < 1.5) d.push_back(best);
    }
    std::sort(d.begin(), d.end());
    const double median = d.empty() ? 1e30 : d[d.size() / 2];
    std::printf("[ source-extractor ] brightest 100 by %s: %zu found, median position difference %.4f px\n",
                byPeak ? "peak" : "flux", d.size(), median);
    RecordProperty(byPeak ? "found_by_peak" : "found_by_flux", int(d.size()));
    EXPECT_GE(int(d.size()), byPeak ? 95 : 85);
    EXPECT_LT(median, 0.05);
  }
}
