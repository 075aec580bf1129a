// Threads change nothing in the results; progress reaches the callback and cancel stops early.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "OpsTestUtil.h"
#include "core/LibThreads.h"
#include "ops/IPRepair.h"
#include "ops/IPTransform.h"
#include "ops/Progress.h"

using namespace opstest;

namespace {

// Reads the global multithreading permission when constructed and puts it back when destroyed, so
// the SetPermitMT calls below do not carry over into later tests.
struct PermitMTGuard {
  bool Saved = PermitMT();
  ~PermitMTGuard() { SetPermitMT(Saved); }
};

// An operation under test; when inPlace is set the result is left in src and dst is not used.
struct Op {
  const char* name;
  std::function<bool(TAImage& src, TAImage& dst)> run;  // result in dst (or src when in place)
  bool inPlace;
};

// The out-of-place operations build a new image in dst, while the in-place ones change src
// directly; each is run once with threads and once without.
const Op kOps[] = {
    {"rotate 30", [](TAImage& s, TAImage& d) { return RotateImage(d, s, 30, true); }, false},
    {"rotate 90 right", [](TAImage& s, TAImage& d) { return Rotate90(d, s, false, true); }, false},
    {"resize bicubic up", [](TAImage& s, TAImage& d) { return ResizeImage(d, s, 1700, 1500, TResizeMethod::Bicubic); }, false},
    {"resize gauss", [](TAImage& s, TAImage& d) { return ResizeImage(d, s, 1400, 1300, TResizeMethod::Gauss); }, false},
    {"resize box", [](TAImage& s, TAImage& d) { return ResizeImage(d, s, 700, 600, TResizeMethod::Bilinear); }, false},
    {"resize grid", [](TAImage& s, TAImage& d) { return ResizeImage(d, s, 250, 240, TResizeMethod::None); }, false},
    {"bin 1.5", [](TAImage& s, TAImage& d) { return BinPixels(d, s, 1); }, false},
    {"bin 2", [](TAImage& s, TAImage& d) { return BinPixels(d, s, 2); }, false},
    {"median Y", [](TAImage& s, TAImage&) { return BinFilter(s, 100, 900, true, true); }, true},
    {"mean X", [](TAImage& s, TAImage&) { return BinFilter(s, 7, 1300, false, false); }, true},
    {"shift", [](TAImage& s, TAImage&) { ShiftFast(s, false, true, 0.3, -2.7); return true; }, true},
    {"fill noise", [](TAImage& s, TAImage&) {
       TFillParams p;
       // The seed is fixed, so the two runs can only match bit for bit if threading leaves the
       // noise drawn for each pixel unchanged.
       p.Noise = 5, p.Mode = TFillMode::Add, p.X1 = 10, p.Y1 = 20, p.X2 = 1200, p.Y2 = 1100, p.Seed = 3;
       FillInside(s, p);
       return true;
     }, true},
};

void MakeLarge(TAImage& im, bool color) {
  // 1500 x 1400 = 2.1 million pixels: above the thread threshold.
  FillImage(im, 1500, 1400, color,
            [](int x, int y, int i) { return float((x * 7919 + y * 104729 + i * 13) % 65521) * 0.25f; });
  // A partial selection with varying weights, so the mask is also compared between the two runs.
  for (int y = 300; y < 600; ++y)
    for (int x = 200; x < 900; ++x) im.Mask.SetWeight(x, y, uint16_t((x * 91 + y) & 0xFFFF));
}

TEST(Parallel, ThreadsOnOrOffGiveIdenticalResults) {
  PermitMTGuard guard;
  for (const auto& op : kOps) {
    SCOPED_TRACE(op.name);
    const bool color = op.inPlace;  // the in-place ones run colour planes on three threads
    TAImage s1, d1, s2, d2;
    MakeLarge(s1, color);
    MakeLarge(s2, color);
    // The image must be big enough for the threaded path, unless threading was already forbidden;
    // in that case both runs are single-threaded and the comparison is trivial.
    ASSERT_TRUE(s1.IsThreadSized() || !PermitMT());
    SetPermitMT(false);
    ASSERT_TRUE(op.run(s1, d1));
    SetPermitMT(true);
    ASSERT_TRUE(op.run(s2, d2));
    TAImage& r1 = op.inPlace ? s1 : d1;
    TAImage& r2 = op.inPlace ? s2 : d2;
    // The comparison is exact, byte for byte, with no tolerance: threaded rows must compute the
    // very same floats.
    EXPECT_TRUE(SameBits(r1, r2));
    ASSERT_EQ(r1.Mask.IsActive(), r2.Mask.IsActive());
    if (r1.Mask.IsActive()) {
      // The weights are compared as raw 16-bit values over the full width times height.
      EXPECT_EQ(0, std::memcmp(r1.Mask.WeightData(), r2.Mask.WeightData(),
                               sizeof(uint16_t) * size_t(r1.Width()) * r1.Height()));
    }
  }
}

// Small colour images: every operation with progress reports rows of each of the three planes
// on one scale, and stops soon after the callback answers "cancel".
TEST(Parallel, ProgressAndCancel) {
  const Op ops[] = {
      {"rotate", [](TAImage& s, TAImage& d) { return RotateImage(d, s, 20, true); }, false},
      {"rotate 90", [](TAImage& s, TAImage& d) { return Rotate90(d, s, true, true); }, false},
      {"resize", [](TAImage& s, TAImage& d) { return ResizeImage(d, s, 90, 70, TResizeMethod::Gauss); }, false},
      {"bin 3", [](TAImage& s, TAImage& d) { return BinPixels(d, s, 3); }, false},
      {"collapse", [](TAImage& s, TAImage&) { return BinFilter(s, 2, 9, true, false); }, true},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    // The callback can be called from worker threads, so a mutex guards the sets it fills.
    std::mutex guard;
    std::set<int> indices, counts, rowsSeen;
    std::atomic<int> calls{0};
    {
      // The callback gets the rows per plane, the current row, the plane count and the plane
      // index; returning true lets the operation go on.
      TProgressScope scope([&](int rows, int row, int count, int index) {
        std::lock_guard<std::mutex> lock(guard);
        EXPECT_GE(row, 0);
        EXPECT_LT(row, rows);
        indices.insert(index);
        counts.insert(count);
        rowsSeen.insert(rows);
        ++calls;
        return true;
      });
      TAImage dst, small;
      FillDistinct(small, 60, 45, true);
      ASSERT_TRUE(op.run(small, dst));
      // Every call reports the same row total (checked after the scope), so the first element is
      // that total.
      const int rows = *rowsSeen.begin();
      EXPECT_EQ(calls.load(), 3 * rows);  // each row of each plane once
    }
    // These checks run after the scope is destroyed, which also removes the callback, as the last
    // check confirms.
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(counts, (std::set<int>{3}));
    EXPECT_EQ(rowsSeen.size(), 1u);
    EXPECT_FALSE(HasProgressCallback());

    std::atomic<int> seen{0};
    // From the fifth call on the callback returns false, so the operation must stop and report
    // failure.
    TProgressScope cancel([&](int, int, int, int) { return ++seen < 5; });
    TAImage small, dst;
    FillDistinct(small, 60, 45, true);
    EXPECT_FALSE(op.run(small, dst));
    // Threads that are already working may each report a few more rows before they see the cancel,
    // so the bound allows three calls per processor beyond the fifth.
    EXPECT_LT(seen.load(), 5 + 3 * ProcessorCount());
  }
}

}  // namespace
