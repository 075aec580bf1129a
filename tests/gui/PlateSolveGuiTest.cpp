// Image > Plate solve in the viewer: the solve runs behind the busy window (its progress lines
// show, timers keep firing meanwhile), the solution reaches the pointer readout and the star
// list at once and Edit > Undo takes it away; Cancel of a search that cannot succeed leaves the header as it was
// and says so.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <set>

#include "GuiFixture.h"
#include "SkyField.h"
#include "app/MenuTable.h"
#include "app/fWait.h"

using namespace guitest;
using namespace skyfield;

namespace {

// A frame of Orion's belt at 12"/px, turned 30 degrees; no solution in its header.
const TTruth kField{83.8, -5.4, 12, 30, false, 1000, 750, 0};

struct TSolveScene {
  TFrame F;
  TMainChild* Child = nullptr;
  TAstroDocument* Doc = nullptr;
  std::set<std::string> Lines;  // what the busy window said while the solve ran
  QTimer Watch;

  TSolveScene() {
    auto image = std::make_unique<TAImage>();
    Render(kField, *image, 7);
    Child = F->AddImage(std::move(image), "orion.fits");
    Doc = Child->Document();
    Doc->ClearModified();
    F->Wait().ShowDelay = 0;
    // Fires only if the interface thread keeps answering while the solver works.
    QObject::connect(&Watch, &QTimer::timeout, [this] {
      if (F->Wait().isVisible()) Lines.insert(F->Wait().BusyText().toStdString());
    });
    Watch.start(5);
  }
  void Solve() { F->RunRow(*FindMenuRow("plate-solve")); }
  bool Said(const std::string& part) const {
    for (const std::string& l : Lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(GuiPlateSolve, SolvesFromThePreferencesWidthAndUndoTakesTheSolutionAway) {
  if (!std::filesystem::exists(kStarIndex)) GTEST_SKIP() << kStarIndex << " not installed";
  TSolveScene s;
  const std::vector<std::string> before = s.Doc->Image->Header.Lines;
  s.Child->PointerReadout(500, 375);
  EXPECT_FALSE(s.F->StatusText(1).contains("RA DEC"));
  // A star measured before the solve has no sky position yet.
  double starX = -1, starY = -1;
  TIndexStar star{};
  for (const TIndexStar& c : IndexStars(kField.Ra, kField.Dec, 0.5))
    if (kField.Pixel(c.Ra, c.Dec, starX, starY) && starX > 50 && starY > 50 && starX < kField.W - 50 &&
        starY < kField.H - 50) {
      star = c;
      break;
    }
  ASSERT_GT(starX, 0);
  const int si = s.Doc->AddMeasuredStar(int(std::lround(starX)), int(std::lround(starY)));
  EXPECT_FALSE(s.Doc->Stars[si].SkyValid);
  // The header says nothing of the optics: the preferences give the field's width.
  KOOptions().PlateSolve.FieldX = kField.W * kField.Scale / 60;
  KOOptions().PlateSolve.ErrorPercX = 5;
  KOOptions().ApplyToEngine();

  s.Solve();
  ASSERT_FALSE(s.F.Shown().empty());
  EXPECT_EQ(s.F.Shown().back().rfind("Plate solve|Centre  RA 05 35", 0), 0u) << s.F.Shown().back();
  EXPECT_TRUE(s.Said("Searching")) << s.Lines.size() << " lines";
  TAImage& im = *s.Doc->Image;
  ASSERT_TRUE(im.HasAstrometry);
  EXPECT_TRUE(s.Doc->NeedsSave());
  EXPECT_NE(im.Header.ReadString("CTYPE1").find("RA---TAN"), std::string::npos);
  // The readout of a pixel names the sky position the known solution gives it.
  s.Child->PointerReadout(700, 200);
  EXPECT_TRUE(s.F->StatusText(1).contains("RA DEC")) << s.F->StatusText(1).toStdString();
  double ra, dec, x, y;
  im.PixelToSky(700, 200, ra, dec);
  ASSERT_TRUE(kField.Pixel(ra, dec, x, y));
  EXPECT_LT(std::hypot(x - 700, y - 200), 0.2);

  // The star list follows: the star's position is the index's, within a second of arc.
  ASSERT_TRUE(s.Doc->Stars[si].SkyValid);
  EXPECT_NEAR(s.Doc->Stars[si].RA, star.Ra, 1.0 / 3600);
  EXPECT_NEAR(s.Doc->Stars[si].Dec, star.Dec, 1.0 / 3600);

  s.F->RunRow(*FindMenuRow("undo"));
  EXPECT_FALSE(s.Doc->Stars[si].SkyValid);
  EXPECT_FALSE(s.Doc->Image->HasAstrometry);
  EXPECT_EQ(s.Doc->Image->Header.Lines, before);
  s.Child->PointerReadout(700, 200);
  EXPECT_FALSE(s.F->StatusText(1).contains("RA DEC")) << s.F->StatusText(1).toStdString();
}

TEST(GuiPlateSolve, CancelOfABlindSearchLeavesTheHeaderAndSaysSo) {
  if (!std::filesystem::exists(kStarIndex)) GTEST_SKIP() << kStarIndex << " not installed";
  TSolveScene s;
  const std::vector<std::string> before = s.Doc->Image->Header.Lines;
  // No scale anywhere, and only the mirrored parity, which this frame is not: the blind search
  // goes on until cancelled.
  KOOptions().PlateSolve.Flipped = true;
  KOOptions().ApplyToEngine();
  QTimer::singleShot(400, [&] {
    auto* buttons = s.F->Wait().findChild<QDialogButtonBox*>();
    if (s.F->Wait().isVisible() && buttons) buttons->button(QDialogButtonBox::Cancel)->click();
  });
  s.Solve();
  ASSERT_FALSE(s.F.Shown().empty());
  EXPECT_EQ(s.F.Shown().back(), "Plate solve|Cancelled: the header is unchanged.");
  EXPECT_FALSE(s.F->Wait().isVisible());
  EXPECT_TRUE(s.Said("Searching"));
  EXPECT_FALSE(s.Doc->Image->HasAstrometry);
  EXPECT_EQ(s.Doc->Image->Header.Lines, before);
  EXPECT_FALSE(s.Doc->NeedsSave());
}
