// Drawing annotations into a view bitmap: figure geometry, labels, logos, selection marks, and
// a picture of every kind (/tmp/annot_kinds.png) to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"

namespace {

// Every bitmap starts in this grey. Changed counts pixels that differ from it, so a drawn pixel of
// exactly this colour would go uncounted.
constexpr uint32_t kBack = 0x3C3C3Cu;

TBitmap32 Grey(int w, int h) {
  TBitmap32 b(w, h);
  for (uint32_t& p : b.Words) p = kBack;
  return b;
}

// Makes an annotation with a white shape and a yellow label. The default position 5 draws no
// label.
std::unique_ptr<TAnnotation> Make(int kind, int x1, int y1, int x2, int y2,
                                  const std::string& text = "", int position = 5) {
  auto a = std::make_unique<TAnnotation>();
  a->Kind = kind;
  a->X1 = x1;
  a->Y1 = y1;
  a->X2 = x2;
  a->Y2 = y2;
  a->Text = text;
  a->TextPosition = static_cast<uint8_t>(position);
  a->ShapeColor = 0xFFFFFF;
  a->TextColor = 0xFFFF00;
  return a;
}

// Changed pixels inside [x1, x2] x [y1, y2].
int Changed(const TBitmap32& b, int x1, int y1, int x2, int y2) {
  int n = 0;
  // The bounds are inclusive and are clamped to the bitmap, so a rectangle may reach past its
  // edges.
  for (int y = std::max(y1, 0); y <= std::min(y2, b.Height - 1); ++y)
    for (int x = std::max(x1, 0); x <= std::min(x2, b.Width - 1); ++x) n += b.Pixel(x, y) != kBack;
  return n;
}

// Shape (white) and text (yellow) both have green 255, while the background has green 0x3C = 60. A
// green value above 150 therefore means drawn at full strength.
bool Lit(const TBitmap32& b, int x, int y) { return GreenOf(b.Pixel(x, y)) > 150; }

void SavePng(const TBitmap32& b, const std::string& path) {
  QImage img(b.Width, b.Height, QImage::Format_RGB32);
  // Copies the bitmap row by row into a 32-bit Qt image for saving.
  for (int r = 0; r < b.Height; ++r) std::memcpy(img.scanLine(r), b.ScanLine(r), size_t(b.Width) * 4);
  ASSERT_TRUE(img.save(QString::fromStdString(path)));
}

// A circle in a 200 by 100 frame takes the smaller side as its diameter, centred on the frame. The
// frame's side strips, x 100 to 144 and 256 to 300, stay untouched.
TEST(AnnotDraw, CircleInAWideFrameIsRound) {
  TBitmap32 b = Grey(400, 300);
  TAnnotationList list;
  list.Add(Make(akCircle, 100, 100, 300, 200));
  DrawAll(list, TAImage(), b);
  // Diameter 100 centred on (200, 150).
  EXPECT_TRUE(Lit(b, 150, 150));
  EXPECT_TRUE(Lit(b, 250, 150));
  EXPECT_TRUE(Lit(b, 200, 101));
  EXPECT_TRUE(Lit(b, 200, 199));
  EXPECT_FALSE(Lit(b, 200, 150));
  EXPECT_EQ(Changed(b, 100, 100, 144, 200), 0);
  EXPECT_EQ(Changed(b, 256, 100, 300, 200), 0);
  // The ring is round: the diagonal point at radius 50 is lit as well.
  EXPECT_TRUE(Lit(b, 200 + 35, 150 + 35) || Lit(b, 200 + 34, 150 + 34));
}

// An ellipse with y1 == y2 and a circle with x1 == x2 have no area, and neither changes a pixel.
TEST(AnnotDraw, EllipseOfZeroHeightDrawsNothing) {
  TBitmap32 b = Grey(100, 100);
  TAnnotationList list;
  list.Add(Make(akEllipse, 10, 50, 90, 50));
  list.Add(Make(akCircle, 40, 10, 40, 90));
  DrawAll(list, TAImage(), b);
  EXPECT_EQ(Changed(b, 0, 0, 99, 99), 0);
}

// Transparency 100 hides the figure but not the label. Image y grows upward here, so "above" the
// frame at y 20 to 60 means rows past 60.
TEST(AnnotDraw, FullTransparencyStillDrawsTheLabel) {
  TBitmap32 b = Grey(200, 120);
  TAnnotationList list;
  TAnnotation* a = list.Add(Make(akRectangle, 50, 20, 150, 60, "Label", 0));
  a->Transparency = 100;
  DrawAll(list, TAImage(), b);
  EXPECT_EQ(Changed(b, 0, 0, 199, 61), 0);  // no figure
  EXPECT_GT(Changed(b, 60, 62, 140, 119), 10);  // the label above the frame
}

// For each label position, every changed pixel must lie inside the expected box around the frame
// at x 80 to 120, y 70 to 110.
TEST(AnnotDraw, LabelPlacement) {
  struct Case {
    int position;
    int x1, y1, x2, y2;  // where the label must be (image coordinates)
  } cases[] = {
      {0, 70, 111, 130, 160},  // Top: above the frame
      {1, 70, 0, 130, 69},     // Down: below it
      {2, 0, 70, 69, 110},     // Left
      {3, 121, 70, 239, 110},  // Right
      {4, 80, 75, 120, 105},   // Center
  };
  for (const Case& c : cases) {
    TBitmap32 b = Grey(240, 180);
    TAnnotationList list;
    // akNone draws no figure, so only the label changes pixels.
    list.Add(Make(akNone, 80, 70, 120, 110, "Wxy", c.position));
    DrawAll(list, TAImage(), b);
    const int all = Changed(b, 0, 0, 239, 179);
    EXPECT_GT(all, 10) << c.position;
    EXPECT_EQ(Changed(b, c.x1, c.y1, c.x2, c.y2), all) << c.position;
  }
  // Position 5 draws no label; keywords in a label are expanded from the header.
  TBitmap32 none = Grey(100, 100);
  TAnnotationList list;
  list.Add(Make(akNone, 40, 40, 60, 60, "Wxy", 5));
  DrawAll(list, TAImage(), none);
  EXPECT_EQ(Changed(none, 0, 0, 99, 99), 0);
  // OBJECT holds a 22-character value. "%OBJECT" drawn with this header must change more than
  // twice as many pixels as with an empty image.
  TAImage image;
  image.Header.SetDefaultHeader(16, 16, false, 16);
  image.Header.WriteString("OBJECT", "NGC 7000 North America", true);
  TBitmap32 plain = Grey(300, 100), expanded = Grey(300, 100);
  TAnnotationList one;
  one.Add(Make(akNone, 100, 40, 200, 60, "%OBJECT", 4));
  DrawAll(one, TAImage(), plain);
  DrawAll(one, image, expanded);
  EXPECT_GT(Changed(expanded, 0, 0, 299, 99), Changed(plain, 0, 0, 299, 99) * 2);
}

// 100000 characters in one label. The draw must stay bounded for both a text box and a side label.
TEST(AnnotDraw, HugeLabelFromADamagedHeaderStaysCheap) {
  TBitmap32 b = Grey(200, 100);
  TAnnotationList list;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "word ";
  list.Add(Make(akTextBox, 10, 10, 190, 90, text, 0));
  list.Add(Make(akRectangle, 10, 10, 190, 90, text, 3));
  DrawAll(list, TAImage(), b);  // returns promptly, text box ends with an ellipsis
  EXPECT_GT(Changed(b, 10, 10, 190, 90), 100);
}

// The selected frame at 20..70 × 20..60 grows by 4, putting corner marks at (16, 16) and (74, 64).
// Each mark is dark at the corner and light two pixels along the side, and mid-sides get no mark.
TEST(AnnotDraw, SelectionMarksOnTheLastSelected) {
  TBitmap32 b = Grey(100, 100);
  TAnnotationList list;
  TAnnotation* a = list.Add(Make(akNone, 20, 20, 70, 60));
  a->Selected = true;
  DrawAll(list, TAImage(), b);
  // Frame grown by 4: corner dots at (16, 16) dark, then light two pixels further.
  EXPECT_EQ(b.Pixel(16, 16), 0x202020u);
  EXPECT_EQ(b.Pixel(17, 17), 0x202020u);
  EXPECT_EQ(b.Pixel(18, 16), 0xE0E0E0u);
  EXPECT_EQ(b.Pixel(74, 64), 0x202020u);
  EXPECT_EQ(b.Pixel(45, 16), kBack);  // mid-side: no mark
}

// The user data folder points into the test's scratch folder, so LogoFolder resolves there. A 20
// by 10 red picture is saved as red.png. TearDown resets the folder so later tests do not inherit
// it.
class LogoDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testutil::ScratchDir();
    SetUserDataFolder(Dir);
    QImage pic(20, 10, QImage::Format_RGB888);
    pic.fill(QColor(255, 0, 0));
    ASSERT_TRUE(pic.save(QString::fromStdString(LogoFolder() + "red.png")));
  }
  void TearDown() override { SetUserDataFolder(""); }
  std::string Dir;
};

// The frame (101 × 81) is larger than the picture, so the picture is drawn unscaled. Exactly 20 ×
// 10 = 200 pixels change, which means no border is drawn.
TEST_F(LogoDrawTest, LargeFrameShowsThePictureAtItsSizeCentred) {
  TBitmap32 b = Grey(120, 100);
  TAnnotationList list;
  TAnnotation* a = list.Add(Make(akLogo, 10, 10, 110, 90));
  a->LoadLogo("red.png");
  ASSERT_TRUE(a->Logo.LogoLoaded);
  DrawAll(list, TAImage(), b);
  // Centre (60, 50): the picture covers x 50..69, y 45..54.
  EXPECT_EQ(b.Pixel(50, 45), Rgb32(255, 0, 0));
  EXPECT_EQ(b.Pixel(69, 54), Rgb32(255, 0, 0));
  EXPECT_EQ(Changed(b, 0, 0, 119, 99), 200);
}

// With t = 2 the height term is (11 + 4 + 1) / 10 = 1.6, so the width term decides: w = 15 gives
// 1.0, w = 6 gives 0.55 and w = 1 gives 0.3. With t = 1, w = 1 gives 0.2. Expected areas are 200,
// about 60, 18 and 8 pixels.
TEST_F(LogoDrawTest, SmallFramesUseReducedPictures) {
  // g = min((h + 2t + 1) / 10, (w + 2t + 1) / 20) with h = 11: unscaled, full picture
  // scaled, half picture, quarter picture.
  const int cases[][2] = {{15, 2}, {6, 2}, {1, 2}, {1, 1}};
  for (const auto& c : cases) {
    const int w = c[0], t = c[1];
    TBitmap32 b = Grey(60, 60);
    TAnnotationList list;
    // The frame is w pixels wide, centred near x 30, and spans y 25 to 35, which is 11 rows.
    TAnnotation* a = list.Add(Make(akLogo, 30 - w / 2, 25, 30 - w / 2 + w - 1, 35));
    a->LineWidth = t;
    a->LoadLogo("red.png");
    DrawAll(list, TAImage(), b);
    const int n = Changed(b, 0, 0, 59, 59);
    const double g = std::min((12.0 + 2 * t) / 10, (w + 2.0 * t + 1) / 20);
    // The allowance is 35% of the expected area plus 6 pixels, to absorb rounding of small reduced
    // pictures.
    EXPECT_NEAR(n, 200 * g * g, 200 * g * g * 0.35 + 6) << w;
    // The frame's centre pixel must carry full red in every case, scaled or not.
    EXPECT_EQ(b.Pixel(30, 30) & 0xFF0000u, 0xFF0000u) << w;
  }
}

// For a picture that does not exist, the placeholder is the frame with its diagonals. (50, 35)
// lies between a diagonal and the side, so it stays grey.
TEST_F(LogoDrawTest, MissingPictureDrawsThePlaceholder) {
  TBitmap32 b = Grey(100, 100);
  TAnnotationList list;
  TAnnotation* a = list.Add(Make(akLogo, 20, 20, 80, 80));
  a->LoadLogo("absent.png");
  DrawAll(list, TAImage(), b);
  EXPECT_GT(GreenOf(b.Pixel(50, 50)), 120u);  // the diagonals cross at the centre
  EXPECT_GT(GreenOf(b.Pixel(50, 20)), 120u);  // bottom side
  EXPECT_EQ(b.Pixel(50, 35), kBack);
}

// Draws every kind twice into one picture: first plain, then thick and half transparent with other
// label spots. The second logo has no picture, so it shows the placeholder. Each cell must change
// more than 40 pixels.
TEST_F(LogoDrawTest, EveryKindRendered) {
  QImage pic(48, 32, QImage::Format_ARGB32);
  pic.fill(QColor(0, 0, 0, 0));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      if ((x - 24) * (x - 24) + (y - 16) * (y - 16) * 2 < 200)
        pic.setPixelColor(x, y, QColor(40 + 4 * x, 120, 255 - 6 * y, 255));
  ASSERT_TRUE(pic.save(QString::fromStdString(LogoFolder() + "blob.png")));

  const int cw = 160, ch = 130, cols = 6, rows = 4;
  TBitmap32 b = Grey(cw * cols, ch * rows);
  TAnnotationList list;
  for (int cell = 0; cell < cols * rows; ++cell) {
    const int kind = cell < kAnnotationKinds ? cell : cell - kAnnotationKinds;
    const int cx = (cell % cols) * cw + cw / 2;
    // Rows are counted down from the top in coordinates where y grows upward, so the first kinds
    // fill the top row.
    const int cy = (rows - 1 - cell / cols) * ch + ch / 2 - 10;
    std::string label = AnnotationKindName(kind);
    auto a = Make(kind, cx - 50, cy - 30, cx + 50, cy + 30, label, 0);
    a->ShapeColor = 0xF0F0A0;
    a->TextColor = 0xFFFFFF;
    a->LineWidth = 2;
    if (kind == akArrow || kind == akRuler) {
      a->X1 = cx - 55;
      a->Y1 = cy - 25;
      a->X2 = cx + 50;
      a->Y2 = cy + 30;
      a->Sections = 5;
    }
    if (kind == akTextBox) {
      a->Text = "Text box with a long label that wraps over lines";
      a->Transparency = 40;
      a->ShapeColor = 0x203080;
      a->TextPosition = 4;
    }
    if (kind == akLogo) a->LoadLogo(cell < kAnnotationKinds ? "blob.png" : "missing.png");
    if (kind == akNone) a->TextPosition = 4;
    if (cell >= kAnnotationKinds) {  // second take: thick, half transparent, other label spots
      a->LineWidth = 6;
      a->Transparency = kind == akTextBox ? 80 : 50;
      a->ShapeColor = 0x40FF80;
      a->TextPosition = static_cast<uint8_t>(1 + cell % 4);
      a->Text = std::string(AnnotationKindName(kind)) + " 2";
    }
    list.Add(std::move(a));
  }
  // One annotation is selected so that the selection marks appear in the picture.
  list[7]->Selected = true;
  TAImage image;
  DrawAll(list, image, b);
  SavePng(b, "/tmp/annot_kinds.png");
  for (int cell = 0; cell < cols * rows; ++cell) {
    // The same cell origin as used when placing the annotations.
    const int x0 = (cell % cols) * cw, y0 = (rows - 1 - cell / cols) * ch;
    EXPECT_GT(Changed(b, x0, y0, x0 + cw - 1, y0 + ch - 1), 40) << cell;
  }
}

}  // namespace
