// Image > Align series, Combine, Track and combine: the dialog's answers reach the combine, the
// frames go in time order with the first as reference, and what is made opens as new images.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <cmath>
#include <fstream>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "astro/EphemFixtures.h"
#include "astro/FindOptions.h"
#include "astro/MovingMeasure.h"
#include "astro/SeriesFixture.h"
#include "astro/uMinorPn.h"
#include "doc/SeriesCommands.h"
#include "windows/fSeries.h"

using namespace guitest;

namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

struct TSeriesScene {
  TFrame F;
  seriestest::TSeries S;
  std::vector<TAstroDocument*> ByTime;
  std::function<void(TFormSeries&)> Fill;

  // The series opened out of time order; each frame solved by solve (by default the plain
  // north-up solution).
  explicit TSeriesScene(seriestest::TSeries series = seriestest::FiveFrames(),
                        std::function<void(TAImage&, size_t)> solve = {})
      : S(std::move(series)) {
    RegisterSeriesDialog();
    std::vector<TAstroDocument*> opened;
    for (size_t i : {size_t(3), size_t(0), size_t(4), size_t(1), size_t(2)}) {
      std::unique_ptr<TAImage> img = S.Frame(i);
      if (solve)
        solve(*img, i);
      else
        seriestest::SolveNorthUp(*img);
      opened.push_back(F->AddImage(std::move(img), QString("f%1.fits").arg(i))->Document());
    }
    ByTime = {opened[1], opened[3], opened[4], opened[0], opened[2]};
    F.DialogAnswer = [this](QDialog& d) {
      auto* form = dynamic_cast<TFormSeries*>(&d);
      if (!form) return false;
      if (Fill) Fill(*form);
      return true;
    };
  }
  // Runs the menu item; the documents it opened.
  std::vector<TAstroDocument*> Run(const char* id) {
    const std::vector<TAstroDocument*> before = DocumentSet()->Documents();
    F->RunRow(*FindMenuRow(id));
    std::vector<TAstroDocument*> made;
    for (TAstroDocument* d : DocumentSet()->Documents())
      if (std::find(before.begin(), before.end(), d) == before.end()) made.push_back(d);
    return made;
  }
  float Peak(const TAImage& img, double x, double y) const {
    float best = -1e30f;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        best = std::max(best, img.MainPlane.GetPixel(int(std::lround(x)) + dx, int(std::lround(y)) + dy));
    return best;
  }
};

}  // namespace

TEST(SeriesCommands, TheDialogListsTheFramesInTimeOrder) {
  TSeriesScene sc;
  std::vector<std::string> listed;
  sc.Fill = [&](TFormSeries& f) {
    for (int i = 0; i < f.FrameList()->count(); ++i) listed.push_back(f.FrameList()->item(i)->text().toStdString());
    f.FrameList()->item(0)->setCheckState(Qt::Unchecked);  // only four frames, f1 the reference
    f.findChild<QComboBox*>("method")->setCurrentIndex(1);  // median
    f.findChild<QCheckBox*>("count")->setChecked(true);
  };
  const std::vector<TAstroDocument*> made = sc.Run("combine");
  EXPECT_EQ(listed, (std::vector<std::string>{"f0.fits", "f1.fits", "f2.fits", "f3.fits", "f4.fits"}));
  ASSERT_EQ(made.size(), 2u);
  // The median of four aligned frames, on frame 1's pixels; the count is 4 where all overlap.
  TSeriesCombineSetup setup;
  setup.Options.Method = TCombineMethod::Median;
  setup.Align = true;
  std::vector<const TAImage*> frames;
  for (size_t i = 1; i < 5; ++i) frames.push_back(sc.ByTime[i]->Image.get());
  TAImage expected;
  std::vector<TSeriesFrameReport> report;
  std::string why;
  ASSERT_TRUE(CombineSeries(frames, setup, expected, nullptr, report, why)) << why;
  const TAImage& got = *made[0]->Image;
  ASSERT_TRUE(got.SameSize(expected, true));
  EXPECT_EQ(0, std::memcmp(got.MainPlane.Data, expected.MainPlane.Data, sizeof(float) * size_t(got.Count())));
  EXPECT_EQ(made[1]->Image->MainPlane.GetPixel(160, 160), 4);
  EXPECT_NE(made[0]->FileName.find("combine-median"), std::string::npos);
}

TEST(SeriesCommands, TrackAndCombineByRateOrPixelsAddsUpTheMover) {
  TSeriesScene sc;
  sc.Fill = [&](TFormSeries& f) { f.findChild<QComboBox*>("method")->setCurrentIndex(0); };
  const std::vector<TAstroDocument*> still = sc.Run("combine");
  ASSERT_EQ(still.size(), 1u);
  const float sky = 800;
  const double x = sc.S.MoverXAt(0), y = sc.S.MoverYAt(0);
  const float smeared = sc.Peak(*still[0]->Image, x, y) - sky;
  // The fixture's mover: in "/min and position angle through 1"/px, north up, east left, or
  // in pixels per minute.
  const double rate = std::hypot(sc.S.VX, sc.S.VY), pa = std::atan2(-sc.S.VX, sc.S.VY) / kRad + 360;
  const std::function<void(TFormSeries&)> motions[] = {
      [&](TFormSeries& f) {
        f.findChild<QDoubleSpinBox*>("rate")->setValue(rate);
        f.findChild<QDoubleSpinBox*>("pa")->setValue(std::fmod(pa, 360));
      },
      [&](TFormSeries& f) {
        f.findChild<QRadioButton*>("by-pixels")->setChecked(true);
        f.findChild<QDoubleSpinBox*>("pixels-x")->setValue(sc.S.VX);
        f.findChild<QDoubleSpinBox*>("pixels-y")->setValue(sc.S.VY);
      }};
  for (const auto& motion : motions) {
    sc.Fill = [&](TFormSeries& f) {
      f.findChild<QComboBox*>("method")->setCurrentIndex(0);
      motion(f);
    };
    const std::vector<TAstroDocument*> tracked = sc.Run("track-combine");
    ASSERT_EQ(tracked.size(), 1u);
    const float onTrack = sc.Peak(*tracked[0]->Image, x, y) - sky;
    EXPECT_GT(onTrack, 2.0f * smeared) << onTrack << " vs " << smeared;
  }
}

TEST(SeriesCommands, TrackAndCombineFollowsAMinorPlanetsPredictedMotion) {
  // Eros's elements in the folder the coordinates dialog reads them from; nothing loaded yet.
  const std::string dir = testutil::ScratchDir();
  ephemtest::TMpcElements e;
  e.Desig = "00433", e.Readable = "(433) Eros", e.H = 10.38, e.G = 0.46;
  e.M = 40, e.Peri = 178.8, e.Node = 304.3, e.Incl = 10.8, e.E = 0.2227, e.A = 1.458;
  std::ofstream(dir + "/MPCORB.DAT") << ephemtest::MpcorbLine(e) << "\n";
  TMinorPlanetCatalog elements;
  ASSERT_TRUE(elements.Load(dir));

  // A turned 1.2"/px solution of the first frame with Eros at (100, 180) at its time; the
  // mover stands where the elements put it at each frame's time (some 2.4"/min, east and a
  // little south), with no star near its path.
  seriestest::TSeries s = seriestest::FiveFrames();
  std::vector<double> jd(s.Frames.size());
  for (size_t i = 0; i < jd.size(); ++i) ASSERT_TRUE(MidExposureJD(s.Frame(i, false)->Header, jd[i]));
  TBodyPosition p0;
  ASSERT_TRUE(elements.PositionAt(0, jd[0], TObserverSite(), p0));
  const double scale = 1.2 / 3600 * kRad, turn = 25 * kRad;
  const double a = -scale * std::cos(turn), b = scale * std::sin(turn), d = scale * std::sin(turn),
               ee = scale * std::cos(turn);
  const double first[8] = {p0.RaMicro * 1e-6 * kRad, p0.DecMicro * 1e-6 * kRad, a, b, -(a * 100 + b * 180),
                           d, ee, -(d * 100 + ee * 180)};
  TAImage ref;
  ref.Allocate(s.Width, s.Height, false);
  std::copy(first, first + 8, ref.Astrometry);
  ref.HasAstrometry = true;
  for (size_t i = 0; i < jd.size(); ++i) {
    TBodyPosition p;
    ASSERT_TRUE(elements.PositionAt(0, jd[i], TObserverSite(), p));
    double x, y;
    ASSERT_TRUE(ref.SkyToPixelExact(p.RaMicro * 1e-6, p.DecMicro * 1e-6, x, y));
    s.MoverXs.push_back(x);
    s.MoverYs.push_back(y);
  }
  const double x0 = s.MoverXs.front(), y0 = s.MoverYs.front();
  const double run = std::hypot(s.MoverXs.back() - x0, s.MoverYs.back() - y0);
  ASSERT_GT(run, 10) << "the mover crosses several of its widths";
  std::erase_if(s.Stars, [&](const startest::TTrueStar& t) {
    const double ux = (s.MoverXs.back() - x0) / run, uy = (s.MoverYs.back() - y0) / run;
    const double along = std::clamp((t.X - x0) * ux + (t.Y - y0) * uy, 0.0, run);
    return std::hypot(t.X - x0 - along * ux, t.Y - y0 - along * uy) < 14;
  });
  TSeriesScene sc(s, [&](TAImage& img, size_t i) {
    s.FrameSolution(i, first, img.Astrometry);
    img.HasAstrometry = true;
  });
  FindOptions().MPCOrbDir = dir;  // the preference the viewer started with
  MinorPlanets().Clear();

  sc.Fill = [&](TFormSeries& f) { f.findChild<QComboBox*>("method")->setCurrentIndex(0); };
  const std::vector<TAstroDocument*> still = sc.Run("combine");
  sc.Fill = [&](TFormSeries& f) {
    f.findChild<QComboBox*>("method")->setCurrentIndex(0);
    f.findChild<QRadioButton*>("by-planet")->setChecked(true);
    f.findChild<QLineEdit*>("planet")->setText("433");
  };
  const std::vector<TAstroDocument*> tracked = sc.Run("track-combine");
  ASSERT_EQ(still.size(), 1u);
  ASSERT_EQ(tracked.size(), 1u) << (sc.F.Shown().empty() ? "" : sc.F.Shown().back());
  EXPECT_EQ(MinorPlanets().Count(), 1) << "the elements were loaded for the command";

  // On the track the mover adds up where the elements put it at the first frame's time.
  const TMovingMeasurement on = MeasureMovingObject(*tracked[0]->Image, x0, y0, 3);
  const TMovingMeasurement off = MeasureMovingObject(*still[0]->Image, x0, y0, 3);
  ASSERT_TRUE(on.Found) << on.Note;
  EXPECT_NEAR(on.X, x0, 0.3);
  EXPECT_NEAR(on.Y, y0, 0.3);
  EXPECT_GT(sc.Peak(*tracked[0]->Image, x0, y0) - 800, 3.0f * (sc.Peak(*still[0]->Image, x0, y0) - 800));
  EXPECT_GT(on.SNR, 2.0 * (off.Found ? off.SNR : 0.0)) << on.SNR << " vs " << off.SNR;
  MinorPlanets().Clear();
  FindOptions().MPCOrbDir.clear();
}

TEST(SeriesCommands, AMissingMotionSourceIsSaidAndNothingOpens) {
  TSeriesScene sc;
  FindOptions().MPCOrbDir = testutil::ScratchDir();  // no element files there
  MinorPlanets().Clear();
  sc.Fill = [&](TFormSeries& f) {
    f.findChild<QRadioButton*>("by-planet")->setChecked(true);
    f.findChild<QLineEdit*>("planet")->setText("(433)");
  };
  EXPECT_TRUE(sc.Run("track-combine").empty());
  ASSERT_FALSE(sc.F.Shown().empty());
  EXPECT_NE(sc.F.Shown().back().find("MPCORB"), std::string::npos) << sc.F.Shown().back();
}

TEST(SeriesCommands, AlignSeriesOpensCopiesWithTheStarsOnTheReference) {
  TSeriesScene sc;
  const std::vector<TAstroDocument*> made = sc.Run("align-series");
  ASSERT_EQ(made.size(), 5u);
  // The brightest star of the reference, away from the edges.
  const startest::TTrueStar* bright = nullptr;
  for (const auto& t : sc.S.Stars)
    if (t.X > 40 && t.Y > 40 && t.X < 280 && t.Y < 280 && (!bright || t.Flux > bright->Flux)) bright = &t;
  ASSERT_NE(bright, nullptr);
  const float ref = sc.Peak(*made[0]->Image, bright->X, bright->Y) - 800;
  for (size_t i = 1; i < made.size(); ++i)
    EXPECT_NEAR(sc.Peak(*made[i]->Image, bright->X, bright->Y) - 800, ref, 0.3 * ref) << i;
}
