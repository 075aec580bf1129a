// The blink window driven offscreen: frames in time order, aligned (a star keeps its screen
// pixel), keys and the timer step, switching shows cached tiles, difference mode.
#include <QCheckBox>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "GuiFixture.h"
#include "astro/SeriesFixture.h"
#include "widgets/ImaPanelWidget.h"
#include "windows/ToolWindows.h"
#include "windows/fBlink.h"

using namespace guitest;

namespace {

struct TBlinkScene {
  TFrame F;
  seriestest::TSeries S = seriestest::FiveFrames();
  std::vector<TAstroDocument*> Docs;  // as opened: frames 2, 0, 1, then the foreign field
  TFormBlink* Blink = nullptr;

  explicit TBlinkScene(bool foreign = true) {
    RegisterBlinkWindow();
    for (size_t i : {size_t(2), size_t(0), size_t(1)})
      Docs.push_back(F->AddImage(S.Frame(i), QString("frame%1.fits").arg(i))->Document());
    if (foreign) {
      // Another field: same size and time stamp style, stars elsewhere.
      seriestest::TSeries other = S;
      other.Stars = startest::GridStars(S.Width, S.Height, 31, 3.0, false, 11, 8000, 300000);
      std::unique_ptr<TAImage> img = other.Frame(3);
      Docs.push_back(F->AddImage(std::move(img), "foreign.fits")->Document());
    }
    F.DialogAnswer = [](QDialog& d) { return d.objectName() == "BlinkChoice"; };
    OpenToolWindow(TToolKind::Blink, Docs[0]);
    Blink = OpenBlinkWindow();
    if (Blink) {
      EXPECT_TRUE(Blink->Playing());  // it starts blinking
      Blink->SetPlaying(false);
      Blink->resize(700, 600);
      Blink->Panel()->SetZoom(0);
      QApplication::processEvents();
    }
  }
  ~TBlinkScene() {
    if (Blink) Blink->close();
    QApplication::processEvents();
  }
  // The screen picture of the frame shown, fully rendered.
  QImage Shot() {
    Blink->Panel()->FinishRendering();
    return Blink->Panel()->grab().toImage();
  }
};

// The centre of the bright screen pixels (above half the brightest) within r of pos.
QPointF StarNear(const QImage& img, QPointF pos, int r) {
  int top = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double sx = 0, sy = 0, n = 0;
    for (int y = int(pos.y()) - r; y <= int(pos.y()) + r; ++y)
      for (int x = int(pos.x()) - r; x <= int(pos.x()) + r; ++x) {
        if (!img.rect().contains(x, y)) continue;
        const int v = qGray(img.pixel(x, y));
        if (pass == 0) top = std::max(top, v);
        else if (v > top / 2) sx += x, sy += y, n += 1;
      }
    if (pass == 1) return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
  }
  return {};
}

}  // namespace

TEST(Blink, FramesInTimeOrderAlignedOnTheFirstWithTheForeignOneNoted) {
  TBlinkScene sc;
  ASSERT_NE(sc.Blink, nullptr);
  ASSERT_EQ(sc.Blink->FrameCount(), 4);
  // Frames 0, 1, 2 by time; the foreign frame's time (frame 3's) comes last.
  const std::vector<TAstroDocument*> order = {sc.Docs[1], sc.Docs[2], sc.Docs[0], sc.Docs[3]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sc.Blink->FrameDocument(i), order[size_t(i)]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sc.Blink->Frame(i).Aligned) << i;
  EXPECT_FALSE(sc.Blink->Frame(3).Aligned);
  sc.Blink->ShowFrame(3);
  EXPECT_TRUE(sc.Blink->NoteText().startsWith("Not aligned")) << sc.Blink->NoteText().toStdString();
  EXPECT_TRUE(sc.Blink->windowTitle().contains("foreign.fits"));
  sc.Blink->ShowFrame(1);
  EXPECT_TRUE(sc.Blink->NoteText().isEmpty());
  EXPECT_TRUE(sc.Blink->windowTitle().contains("frame1.fits"));
  EXPECT_TRUE(sc.Blink->windowTitle().contains("2024-03-15T01:01:30"));
}

TEST(Blink, AStarKeepsItsScreenPixelWhileTheFramesChange) {
  TBlinkScene sc(false);
  ASSERT_NE(sc.Blink, nullptr);
  // The brightest stars of the first frame, away from the edges the frames' turns uncover.
  std::vector<startest::TTrueStar> stars = sc.S.Stars;
  std::sort(stars.begin(), stars.end(), [](auto& a, auto& b) { return a.Flux > b.Flux; });
  int checked = 0;
  for (const startest::TTrueStar& t : stars) {
    if (t.X < 30 || t.Y < 30 || t.X > sc.S.Width - 30 || t.Y > sc.S.Height - 30) continue;
    const QPointF at = sc.Blink->Panel()->ImageToWidget(int(std::lround(t.X)), int(std::lround(t.Y)));
    QPointF first;
    for (int i = 0; i < 3; ++i) {
      sc.Blink->ShowFrame(i);
      const QImage shot = sc.Shot();
      const QPointF p = StarNear(shot, at, 9);
      ASSERT_GE(p.x(), 0) << "no star near " << at.x() << "," << at.y() << " in " << shot.width() << "x" << shot.height();
      if (i == 0)
        first = p;
      else
        EXPECT_LE(std::hypot(p.x() - first.x(), p.y() - first.y()), 0.75)
            << "star at " << t.X << "," << t.Y << " frame " << i;
    }
    if (++checked == 3) break;
  }
  EXPECT_EQ(checked, 3);
  // Without the alignment the same star would have moved by the frames' shifts (3 to 5 px).
  const TFrameWarp& w = sc.Blink->Frame(2).Warp;
  EXPECT_GT(std::hypot(w.C, w.F), 3);
}

TEST(Blink, KeysAndTheTimerStepAndSwitchingRendersNothingOnceCached) {
  TBlinkScene sc(false);
  ASSERT_NE(sc.Blink, nullptr);
  TImaPanel* panel = sc.Blink->Panel();
  const struct {
    Qt::Key Key;
    int Expected;
  } keys[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 0},
              {Qt::Key_Left, 2},  {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}};
  for (const auto& k : keys) {
    QTest::keyClick(panel, k.Key);
    EXPECT_EQ(sc.Blink->Current(), k.Expected) << k.Key;
    sc.Shot();
  }
  EXPECT_FALSE(sc.Blink->Playing());
  QTest::keyClick(panel, Qt::Key_Space);
  EXPECT_TRUE(sc.Blink->Playing());
  QTest::keyClick(panel, Qt::Key_Space);
  EXPECT_FALSE(sc.Blink->Playing());

  // Every frame has been shown: another round through them makes no tile.
  auto made = [&] {
    int64_t n = 0;
    for (int i = 0; i < 3; ++i) {
      sc.Blink->ShowFrame(i);
      n += panel->View()->TilesMade();
    }
    return n;
  };
  const int64_t before = made();
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(panel, Qt::Key_Right);
    sc.Shot();
  }
  EXPECT_EQ(made(), before);

  // The timer steps through every frame in turn.
  std::vector<int> shown;
  QObject::connect(sc.Blink, &TFormBlink::FrameShown, [&](int i) { shown.push_back(i); });
  sc.Blink->SetInterval(0.05);
  sc.Blink->SetPlaying(true);
  (void)QTest::qWaitFor([&] { return shown.size() >= 4; }, 5000);  // the next line checks
  sc.Blink->SetPlaying(false);
  ASSERT_GE(shown.size(), 4u);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], (shown[i - 1] + 1) % 3);
}

TEST(Blink, DifferenceShowsTheMoverAndCancelsTheStars) {
  TBlinkScene sc(false);
  ASSERT_NE(sc.Blink, nullptr);
  sc.Blink->SetDifference(true);
  const TAImage* d = sc.Blink->Frame(2).Difference.get();
  ASSERT_NE(d, nullptr);
  auto at = [&](double x, double y) { return d->MainPlane.GetPixel(int(std::lround(x)), int(std::lround(y))); };
  // Frame 2's mover (in the first frame's pixels) stands out; where it was in the first frame
  // a hole.
  EXPECT_GT(at(sc.S.MoverXAt(2), sc.S.MoverYAt(2)), 150);
  EXPECT_LT(at(sc.S.MoverXAt(0), sc.S.MoverYAt(0)), -150);
  // The brightest star cancels to a small part of its peak.
  const startest::TTrueStar* bright = &sc.S.Stars[0];
  for (const auto& t : sc.S.Stars)
    if (t.Flux > bright->Flux && t.X > 30 && t.Y > 30 && t.X < 290 && t.Y < 290) bright = &t;
  const float peak = sc.Blink->Frame(0).Shown->MainPlane.GetPixel(int(std::lround(bright->X)),
                                                                   int(std::lround(bright->Y))) - 800;
  EXPECT_LT(std::abs(at(bright->X, bright->Y)), 0.15 * peak);
  // Shared range: about zero, as wide as the first frame's.
  EXPECT_FLOAT_EQ(d->ViewLow, -d->ViewHigh);
  sc.Blink->SetSharedRange(false);
  EXPECT_NE(d->ViewLow, -d->ViewHigh);
}
