/*
 * Builds the frames of a blink and their difference images. PrepareBlinkSeries reads each frame's
 * time from its header and orders the frames by mid-exposure Julian date, putting untimed frames
 * last. It then copies the earliest frame as the reference and warps each later frame onto it
 * through one shared series aligner; a frame that cannot be aligned gets an unaligned copy and a
 * note. MakeDifferenceImage subtracts one frame from another plane by plane and carries over blank
 * pixels from either input.
 */
#include "astro/BlinkSeries.h"

#include <algorithm>
#include <cmath>

#include "astro/SeriesAlign.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

namespace {

// Returns DATE-OBS, completed with TIME-OBS or else UT when it has no 'T'; the result is empty
// when DATE-OBS is missing.
std::string TimeText(const TFitsStrings& header) {
  bool found = false;
  std::string date = header.ReadString("DATE-OBS", found);
  if (!found) return {};
  if (date.find('T') == std::string::npos) {
    bool haveTime = false;
    std::string time = header.ReadString("TIME-OBS", haveTime);
    if (!haveTime) time = header.ReadString("UT", haveTime);
    if (haveTime && !time.empty()) date += "T" + time;
  }
  return date;
}

}  // namespace

std::vector<TBlinkFrame> PrepareBlinkSeries(const std::vector<const TAImage*>& images) {
  std::vector<TBlinkFrame> frames(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    TBlinkFrame& f = frames[i];
    f.Input = static_cast<int>(i);
    f.HaveTime = MidExposureJD(images[i]->Header, f.MidJD);
    f.Time = TimeText(images[i]->Header);
  }
  // Frames with a time first, by time; the rest keep the order given (stable).
  std::stable_sort(frames.begin(), frames.end(), [](const TBlinkFrame& a, const TBlinkFrame& b) {
    // Frames with a time go before those without, and two timed frames are ordered by MidJD; two
    // untimed frames compare equal, so stable_sort keeps their given order.
    if (a.HaveTime != b.HaveTime) return a.HaveTime;
    return a.HaveTime && a.MidJD < b.MidJD;
  });
  if (frames.empty()) return frames;

  // The reference is the earliest timed frame after sorting, which need not be the first image
  // given.
  const TAImage& reference = *images[size_t(frames[0].Input)];
  frames[0].Aligned = true;
  frames[0].Shown = std::make_unique<TAImage>();
  reference.CloneInto(*frames[0].Shown);
  std::unique_ptr<TSeriesAligner> aligner;
  for (size_t i = 1; i < frames.size(); ++i) {
    TBlinkFrame& f = frames[i];
    const TAImage& img = *images[size_t(f.Input)];
    f.Shown = std::make_unique<TAImage>();
    TFrameAlignment a;
    if (img.IsColor() != reference.IsColor()) {
      a.Note = "grey and colour frames are not aligned";
    } else {
      // The aligner is built from the reference only when the first same-colour frame needs it, so
      // a series with no matching frames never builds one.
      if (!aligner) aligner = std::make_unique<TSeriesAligner>(reference);
      a = aligner->Align(img);
    }
    if (a.Found) {
      f.Aligned = true;
      f.Warp = a.Warp;
      WarpFrame(img, a.Warp, *f.Shown);
      // The copy keeps the frame's own view settings (WarpFrame recomputed its range).
      f.Shown->ViewLow = img.ViewLow;
      f.Shown->ViewHigh = img.ViewHigh;
    } else {
      // A failed alignment without a note of its own gets a generic one, and the frame is shown as
      // it is.
      f.Note = a.Note.empty() ? "the stars do not match the first frame's" : a.Note;
      img.CloneInto(*f.Shown);
    }
  }
  return frames;
}

bool MakeDifferenceImage(const TAImage& frame, const TAImage& reference, TAImage& out) {
  if (frame.Width() != reference.Width() || frame.Height() != reference.Height() ||
      frame.IsColor() != reference.IsColor())
    return false;
  const int W = frame.Width(), H = frame.Height();
  out.Allocate(W, H, frame.IsColor());
  frame.CopyAttributes(out, true, true, true);
  out.IsFloat = true;
  for (int p = 0; p < (frame.IsColor() ? 3 : 1); ++p) {
    const TBWImage& a = *frame.Plane(p);
    const TBWImage& b = *reference.Plane(p);
    TBWImage& d = *out.Plane(p);
    // Blanks are dropped first so the plane starts with none, and only pixels blank in an input
    // are marked below.
    d.DropBlanks();
    ParallelRows(H, [&](int y) {
      const float* ra = a.Row(y);
      const float* rb = b.Row(y);
      float* rd = d.Row(y);
      for (int x = 0; x < W; ++x) rd[x] = ra[x] - rb[x];
      return true;
    });
    // Each marked pixel is set to 0, so the difference of blank data does not reach the range
    // computed afterwards.
    if (a.HasBlanks() || b.HasBlanks())
      for (int64_t i = 0; i < int64_t(W) * H; ++i)
        if (a.IsBlankAt(i) || b.IsBlankAt(i)) {
          d.MarkBlanks().Set(i);
          d.Data[i] = 0;
        }
  }
  // The range and background are computed only after the blank pixels have been zeroed.
  out.RecomputeMinMax();
  out.RecomputeBackground();
  return true;
}
