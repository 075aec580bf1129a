// nubila-cli align and combine on a synthetic series, against numpy and astropy's sigma_clip
// (combine_peer.py) on the same aligned frames: every method to float precision, blank and
// uncovered pixels left out the same way, the same count of values per pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <string>

#include "TestUtil.h"
#include <fstream>

#include "astro/EphemFixtures.h"
#include "astro/SeriesCombine.h"
#include "astro/SeriesFixture.h"
#include "astro/uMinorPn.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {

// Python peer script that redoes the combine with numpy and astropy. It takes the scratch folder,
// kappa, iterations, the two reject counts and the aligned frame paths, and writes
// peer-<method>.fits and peer-sigma-count.fits into that folder.
const std::string kPeer = std::string(NUBILA_TEST_SOURCE_DIR) + "/interop/combine_peer.py";

// Both tests that need the peer are skipped, not failed, when the interpreter is missing or cannot
// import both astropy and numpy. The import is checked by the exit status of a one-line script.
bool HaveAstropy() {
  return testutil::HavePeer(testutil::kPython) &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import astropy, numpy'") == 0;
}

// Result of one CLI run: the exit code (-1 until Run sets it), with standard output and standard
// error captured separately.
struct TRun {
  int Code = -1;
  std::string Out, Err;
};

TRun Cli(const std::string& args) {
  TRun r;
  // Standard error goes to a file named after the process id, so test processes running at the
  // same time do not share it. The file is read back and deleted before returning.
  const std::string err = std::string(NUBILA_SCRATCH_DIR) + "/combine-cli-" + std::to_string(::getpid()) + ".txt";
  r.Code = testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + err, &r.Out);
  r.Err = testutil::ReadFile(err);
  std::filesystem::remove(err);
  return r;
}

// A failed load is recorded as a non-fatal expectation, with the loader's message, and the result
// is null. Callers must still check the pointer before using it.
std::unique_ptr<TAImage> Load(const std::string& path) {
  TLoadResult r = LoadImage(path);
  EXPECT_TRUE(r.Image) << path << ": " << r.Message;
  return std::move(r.Image);
}

// The five frames, with hot pixels (one frame's each) and a patch without data in frame 2.
std::string WriteSeries(const std::string& dir) {
  const seriestest::TSeries s = seriestest::FiveFrames();
  std::string list;
  for (size_t i = 0; i < s.Frames.size(); ++i) {
    auto im = s.Frame(i);
    // Each frame gets 40 pixels set to 30000, at positions that shift with the frame index (11*i
    // in x, 7*i in y). A hot pixel in one frame therefore lands on ordinary sky in the others. For
    // k=0 the pixel is at (22,5) in frame 0 and at (33,12) in frame 1.
    for (int k = 0; k < 40; ++k) im->MainPlane.SetPixel(int(17 + 37 * k + 11 * i) % 300 + 5, int(29 * k + 7 * i) % 300 + 5, 30000);
    // Only frame 2 gets a 40×20 block of blanks (x 40–79, y 150–169), marked in the blank mask by
    // the row-major index y*Width+x. The count check at (60,160) at the end of the test samples
    // this block.
    if (i == 2)
      for (int y = 150; y < 170; ++y)
        for (int x = 40; x < 80; ++x) im->MainPlane.MarkBlanks().Set(int64_t(y) * im->Width() + x);
    const std::string path = dir + "/frame" + std::to_string(i) + ".fits";
    std::string message;
    EXPECT_TRUE(SaveImageFile(*im, path, message)) << message;
    // Each path carries a leading space, so the whole list can be appended straight onto a command
    // line.
    list += " " + path;
  }
  return list;
}

}  // namespace

TEST(CombineInterop, MethodsEqualNumpyAndAstropySigmaClipOnAnAlignedSeries) {
  if (!HaveAstropy()) GTEST_SKIP() << "astropy not installed";
  const std::string dir = testutil::ScratchDir();
  const std::string frames = WriteSeries(dir);
  std::filesystem::create_directory(dir + "/aligned");
  // align writes into dir/aligned and prints JSON on stdout with a "frames" array, one object per
  // input, in input order.
  TRun a = Cli("align " + dir + "/aligned" + frames);
  ASSERT_EQ(a.Code, 0) << a.Err;
  const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(a.Out)).object()["frames"].toArray();
  ASSERT_EQ(list.size(), 5);
  std::string aligned;
  for (const auto& v : list) {
    const QJsonObject f = v.toObject();
    EXPECT_TRUE(f["aligned"].toBool());
    // Each frame must be marked aligned, with a residual under 0.1 and exactly six warp
    // coefficients.
    EXPECT_LT(f["residual"].toDouble(), 0.1);
    EXPECT_EQ(f["warp"].toArray().size(), 6);
    aligned += ' ';
    // The aligned "output" paths, not the originals, feed both the peer and every combine run, so
    // both sides combine identical pixels.
    aligned += f["output"].toString().toStdString();
  }
  std::string out;
  // The peer runs once, before the loop, with the same kappa 1.5, 3 iterations and reject 1,1
  // passed to each CLI combine below. It writes the results of all methods in that one run.
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + kPeer + " " + dir + " 1.5 3 1 1" + aligned, &out, true), 0) << out;

  for (const char* method : {"average", "median", "sigma", "minmax"}) {
    SCOPED_TRACE(method);
    const std::string result = dir + "/" + method + ".fits", count = dir + "/" + method + "-count.fits";
    // The same options are passed for every method, so the methods that ignore some of them still
    // run with identical command lines apart from --method.
    TRun c = Cli("combine " + result + aligned + " --method " + method +
                 " --kappa 1.5 --iterations 3 --reject 1,1 --count " + count);
    ASSERT_EQ(c.Code, 0) << c.Err;
    auto ours = Load(result);
    auto peer = Load(dir + "/peer-" + method + ".fits");
    auto used = Load(count);
    // Only the peer's sigma count exists, so it is loaded for every method but compared only when
    // the method is "sigma". For the other methods, the count file is checked only at blank
    // pixels, where it must be 0.
    auto peerUsed = Load(dir + "/peer-sigma-count.fits");
    ASSERT_TRUE(ours && peer && used && peerUsed);
    ASSERT_TRUE(ours->SameSize(*peer, true));
    int64_t blank = 0, worst = 0;
    double worstDiff = 0;
    for (int y = 0; y < ours->Height(); ++y)
      for (int x = 0; x < ours->Width(); ++x) {
        // Blankness must agree exactly. The ASSERT stops the test at the first pixel where it does
        // not.
        ASSERT_EQ(ours->IsBlank(x, y), peer->IsBlank(x, y)) << x << "," << y;
        if (ours->IsBlank(x, y)) {
          ++blank;
          EXPECT_EQ(used->GetPixel(x, y), 0);
          continue;
        }
        const double d = std::fabs(ours->GetPixel(x, y) - double(peer->GetPixel(x, y)));
        // The tolerance is relative, 2e-6 of the peer's value, but never below 2e-6 absolute. At a
        // peer value of 1000 the limit is 0.002; at 0.5 it is 2e-6. Pixels over the limit are
        // counted, and the largest difference is kept for the failure message.
        if (d > 2e-6 * std::max(1.0, std::fabs(double(peer->GetPixel(x, y))))) ++worst;
        worstDiff = std::max(worstDiff, d);
        if (std::string(method) == "sigma") {
          ASSERT_EQ(used->GetPixel(x, y), peerUsed->GetPixel(x, y)) << x << "," << y;
        }
      }
    EXPECT_EQ(worst, 0) << "largest difference " << worstDiff;
    // Every pixel has the reference frame's data at least.
    EXPECT_EQ(blank, 0);
  }
  // Where one frame holds no data, four values made the pixel.
  auto used = Load(dir + "/average-count.fits");
  // (60,160) lies inside frame 2's blank block, so four frames contribute; (160,160) lies outside
  // it, so all five do.
  EXPECT_EQ(used->GetPixel(60, 160), 4);
  EXPECT_EQ(used->GetPixel(160, 160), 5);
  // Near the corners the turned and moved frames leave some pixels uncovered.
  EXPECT_LT(used->GetPixel(0, 0), 5);
  EXPECT_GE(used->GetPixel(0, 0), 1);
}

TEST(CombineCli, TrackedCombineFollowsTheMoverAndReportsUnalignableFrames) {
  const std::string dir = testutil::ScratchDir();
  const std::string frames = WriteSeries(dir);
  const seriestest::TSeries s = seriestest::FiveFrames();
  char track[64];
  // %.17g prints enough digits for the double to parse back unchanged, so the CLI tracks at
  // exactly the fixture's rate.
  std::snprintf(track, sizeof track, "%.17g,%.17g", s.VX, s.VY);
  TRun c = Cli("combine " + dir + "/tracked.fits" + frames + " --align --track-px " + track);
  ASSERT_EQ(c.Code, 0) << c.Err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(c.Out)).object();
  EXPECT_EQ(o["frames_used"].toInt(), 5);
  const QJsonArray list = o["frames"].toArray();
  ASSERT_EQ(list.size(), 5);
  for (int i = 0; i < 5; ++i) {
    const QJsonObject f = list[i].toObject();
    // Each frame's reported track shift must equal VX times its Minutes, within 1e-4. Its reported
    // rotation must match the fixture angle within 0.01.
    EXPECT_NEAR(f["track_dx"].toDouble(), s.VX * s.Frames[size_t(i)].Minutes, 1e-4);
    EXPECT_NEAR(f["rotation"].toDouble(), s.Frames[size_t(i)].Angle, 0.01);
  }
  // The mover stands still in the result: its light is where it was in the first frame.
  auto im = Load(dir + "/tracked.fits");
  ASSERT_TRUE(im);
  // Centroid over an 11×11 box around the mover's position in the first frame. Each pixel is
  // weighted by how far it exceeds 800, with negative weights clamped to zero. Both coordinates
  // must land within 0.3 of that position.
  double cx = 0, cy = 0, w = 0;
  for (int y = int(s.MoverY) - 5; y <= int(s.MoverY) + 5; ++y)
    for (int x = int(s.MoverX) - 5; x <= int(s.MoverX) + 5; ++x) {
      const double v = std::max(0.0, im->GetPixel(x, y) - 800.0);
      cx += v * x, cy += v * y, w += v;
    }
  EXPECT_NEAR(cx / w, s.MoverX, 0.3);
  EXPECT_NEAR(cy / w, s.MoverY, 0.3);

  // A frame of another field is left out and said so; alone in align, it fails the run.
  seriestest::TSeries other = s;
  // The stranger keeps the series' size and frame settings but gets a different star grid, so its
  // stars do not match the reference frame.
  other.Stars = startest::GridStars(s.Width, s.Height, 41, 3.0, false, 99, 8000, 300000);
  auto stranger = other.Frame(1, false);
  std::string message;
  ASSERT_TRUE(SaveImageFile(*stranger, dir + "/stranger.fits", message));
  // A combine that includes the stranger still exits 0. Standard error names the file, frames_used
  // stays 5, and the sixth entry in "frames" is marked unused with a non-empty note.
  c = Cli("combine " + dir + "/out.fits" + frames + " " + dir + "/stranger.fits --align");
  ASSERT_EQ(c.Code, 0) << c.Err;
  EXPECT_NE(c.Err.find("stranger.fits"), std::string::npos);
  const QJsonObject o2 = QJsonDocument::fromJson(QByteArray::fromStdString(c.Out)).object();
  EXPECT_EQ(o2["frames_used"].toInt(), 5);
  EXPECT_FALSE(o2["frames"].toArray()[5].toObject()["used"].toBool());
  EXPECT_FALSE(o2["frames"].toArray()[5].toObject()["note"].toString().isEmpty());
  std::filesystem::create_directory(dir + "/al");
  // align given the same list exits 1, yet the matching frames are still written (frame4.fits
  // exists) while no output is made for the stranger.
  c = Cli("align " + dir + "/al" + frames + " " + dir + "/stranger.fits");
  EXPECT_EQ(c.Code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/al/stranger.fits"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/al/frame4.fits"));

  // Usage errors write nothing.
  for (const std::string& bad : {"combine " + dir + "/x.fits", "combine " + dir + "/x.fits" + frames + " --method mean",
                                "combine " + dir + "/x.fits" + frames + " --kappa 0",
                                "combine " + dir + "/frame0.fits" + frames,
                                "combine " + dir + "/x.fits" + frames + " --track 1,2 --track-px 1,2"}) {
    // Each case must exit 2 and leave x.fits absent: no input frames, the unknown method "mean",
    // kappa 0, an output path that is also an input (frame0.fits), and --track given together with
    // --track-px.
    SCOPED_TRACE(bad);
    EXPECT_EQ(Cli(bad).Code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.fits"));
  }
  // Tracking by arcseconds needs a solution or a scale.
  EXPECT_EQ(Cli("combine " + dir + "/x.fits" + frames + " --track 2,45").Code, 1);
}

TEST(CombineCli, TrackMinorTakesThePlanetsMotionFromTheElements) {
  const std::string dir = testutil::ScratchDir();
  ephemtest::TMpcElements e;
  // The elements of a single minor planet are written as one MPCORB.DAT line in the scratch
  // folder. The catalog then loads that folder, with its trailing slash.
  e.Desig = "00433";
  e.Readable = "(433) Eros";
  e.M = 40, e.Peri = 178.8, e.Node = 304.3, e.Incl = 10.8, e.E = 0.2227, e.A = 1.458;
  { std::ofstream(dir + "/MPCORB.DAT") << ephemtest::MpcorbLine(e) << "\n"; }
  TMinorPlanetCatalog catalog;
  ASSERT_TRUE(catalog.Load(dir + "/"));
  // The catalog's own key text for entry 0 is the name passed to the CLI, so the test does not
  // depend on how the catalog formats names.
  const std::string name = catalog.KeyText(0);
  // Two frames whose solution (1"/px, north up, east left) is centred on the planet.
  const seriestest::TSeries s = seriestest::FiveFrames();
  double jd0 = 0;
  std::string frames;
  for (size_t i = 0; i < 2; ++i) {
    auto im = s.Frame(i);
    if (i == 0) { ASSERT_TRUE(MidExposureJD(im->Header, jd0)); }
    TBodyPosition p;
    // PositionAt is called with jd0 for both frames, so both headers carry the same sky centre.
    // Only the mid-exposure times of the frames differ.
    ASSERT_TRUE(catalog.PositionAt(0, jd0, TObserverSite(), p));
    TFitsStrings& h = im->Header;
    h.WriteString("CTYPE1", "RA---TAN", true);
    h.WriteString("CTYPE2", "DEC--TAN", true);
    h.WriteNumber("CRVAL1", true, p.RaMicro * 1e-6);
    h.WriteNumber("CRVAL2", true, p.DecMicro * 1e-6);
    // FITS counts pixels from 1, so for a width W, CRPIX1 = W/2+1 puts the reference pixel at the
    // centre of the image.
    h.WriteNumber("CRPIX1", true, im->Width() / 2.0 + 1);
    h.WriteNumber("CRPIX2", true, im->Height() / 2.0 + 1);
    // The CD matrix gives -1/3600 degree per pixel in x and +1/3600 in y: 1" per pixel with east
    // to the left, as the comment above states.
    h.WriteNumber("CD1_1", true, -1.0 / 3600);
    h.WriteNumber("CD1_2", true, 0);
    h.WriteNumber("CD2_1", true, 0);
    h.WriteNumber("CD2_2", true, 1.0 / 3600);
    const std::string path = dir + "/s" + std::to_string(i) + ".fits";
    std::string message;
    ASSERT_TRUE(SaveImageFile(*im, path, message)) << message;
    frames += " " + path;
  }
  auto reference = Load(dir + "/s0.fits");
  ASSERT_TRUE(reference && reference->HasAstrometry);
  double jd1 = 0, vx = 0, vy = 0;
  ASSERT_TRUE(MidExposureJD(Load(dir + "/s1.fits")->Header, jd1));
  std::string why;
  // The expected velocity comes from the same MinorPlanetMotion, using the reference's solution
  // and the two mid-exposure times. The CLI must report the same vx and vy within 1e-9.
  ASSERT_TRUE(MinorPlanetMotion(catalog, name, *reference, jd0, jd1, vx, vy, why)) << why;

  TRun c = Cli("combine " + dir + "/eros.fits" + frames + " --track-minor '" + name + "' --mpcorb " + dir);
  ASSERT_EQ(c.Code, 0) << c.Err;
  const QJsonObject track = QJsonDocument::fromJson(QByteArray::fromStdString(c.Out)).object()["track"].toObject();
  EXPECT_NEAR(track["vx"].toDouble(), vx, 1e-9);
  EXPECT_NEAR(track["vy"].toDouble(), vy, 1e-9);
  // The motion must be clearly non-zero, so that the equality checks above do not pass trivially
  // with zero.
  EXPECT_GT(std::hypot(vx, vy), 0.05);
  // An unknown planet, a folder without elements, or two track sources: nothing is written.
  const struct {
    std::string Args;
    int Code;
  } bad[] = {{" --track-minor '2099 ZZ99' --mpcorb " + dir, 1},
             {" --track-minor '" + name + "' --mpcorb " + dir + "/none", 1},
             {" --track-minor '" + name + "' --track-px 1,2", 2}};
  // An unknown designation and a folder without elements are run failures (code 1). Two track
  // sources at once is a usage error (code 2). None of the cases may write x.fits.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.Args);
    EXPECT_EQ(Cli("combine " + dir + "/x.fits" + frames + b.Args).Code, b.Code);
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.fits"));
  }
}
