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

#include "GuiFixture.h"
#include "astro/SeriesFixture.h"
#include "doc/SeriesCommands.h"
#include "windows/fSeries.h"

using namespace guitest;

namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

struct TSeriesScene {
  TFrame F;
  seriestest::TSeries S = seriestest::FiveFrames();
  std::vector<TAstroDocument*> ByTime;
  std::function<void(TFormSeries&)> Fill;

  TSeriesScene() {
    RegisterSeriesDialog();
    std::vector<TAstroDocument*> opened;
    for (size_t i : {size_t(3), size_t(0), size_t(4), size_t(1), size_t(2)}) {
      std::unique_ptr<TAImage> img = S.Frame(i);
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

TEST(SeriesCommands, AMissingMotionSourceIsSaidAndNothingOpens) {
  TSeriesScene sc;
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
