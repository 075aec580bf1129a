// Annotations drawn band by band (window surfaces of whole rows, stored bottom-up as the save
// view's bands are) give exactly the pixels of the whole-bitmap drawing, whatever the band
// height: figures, labels, text boxes, logos and selection marks crossing band borders.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaHeader.h"

namespace {

// A background that changes from pixel to pixel, so that every blend shows.
TBitmap32 Background(int w, int h) {
  TBitmap32 b(w, h);
  uint32_t s = 12345;
  for (uint32_t& p : b.Words) {
    s = s * 1103515245u + 12345u;
    p = (s >> 8) & 0x7F7F7Fu;
  }
  return b;
}

class AnnotBand : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDataFolder(testutil::ScratchDir());
    QImage pic(48, 32, QImage::Format_ARGB32);
    pic.fill(QColor(0, 0, 0, 0));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        if ((x - 24) * (x - 24) + (y - 16) * (y - 16) * 2 < 200)
          pic.setPixelColor(x, y, QColor(40 + 4 * x, 120, 255 - 6 * y, 160 + y * 3));
    ASSERT_TRUE(pic.save(QString::fromStdString(LogoFolder() + "blob.png")));
  }
  void TearDown() override { SetUserDataFolder(""); }
};

// Every kind twice (thin and thick, labels at every position), some far larger than the
// picture, one selected.
void Fill(TAnnotationList& list, int cw, int ch, int cols, int rows) {
  for (int cell = 0; cell < cols * rows; ++cell) {
    const int kind = cell % kAnnotationKinds;
    const int cx = (cell % cols) * cw + cw / 2, cy = (cell / cols) * ch + ch / 2;
    auto a = std::make_unique<TAnnotation>();
    a->Kind = kind;
    a->X1 = cx - 50, a->Y1 = cy - 33, a->X2 = cx + 47, a->Y2 = cy + 31;
    a->Text = std::string(AnnotationKindName(kind)) + " label";
    a->TextPosition = static_cast<uint8_t>(cell % 5);
    a->ShapeColor = 0xF0C0A0 ^ (cell * 0x10203);
    a->TextColor = 0xFFFFFF;
    a->LineWidth = cell < kAnnotationKinds ? 2 : 7;
    a->Transparency = cell < kAnnotationKinds ? 0 : 40;
    a->Sections = 4;
    a->FontSize = 9 + cell % 7;
    a->FontStyle = cell % 4;
    if (kind == akTextBox) {
      a->Text = "A text box whose label wraps over several lines of the box";
      a->Transparency = 50;
    }
    if (kind == akLogo) {
      a->LoadLogo("blob.png");
      if (cell >= kAnnotationKinds) a->X2 = a->X1 + 15;  // scaled down
    }
    list.Add(std::move(a));
  }
  // Beyond the picture on every side, and a long arrow across all bands.
  auto big = std::make_unique<TAnnotation>();
  big->Kind = akEllipse;
  big->X1 = -40, big->Y1 = -30, big->X2 = cols * cw + 30, big->Y2 = rows * ch + 50;
  big->LineWidth = 5;
  big->ShapeColor = 0x80FF80;
  big->TextPosition = 5;
  list.Add(std::move(big));
  auto arrow = std::make_unique<TAnnotation>();
  arrow->Kind = akArrow;
  arrow->X1 = 3, arrow->Y1 = 2, arrow->X2 = cols * cw - 5, arrow->Y2 = rows * ch - 3;
  arrow->LineWidth = 3;
  arrow->ShapeColor = 0xFF40FF;
  arrow->Text = "across";
  arrow->TextPosition = 4;
  list.Add(std::move(arrow));
  list[5]->Selected = true;
}

TEST_F(AnnotBand, BandsGiveTheWholeBitmapPixels) {
  const int cw = 140, ch = 110, cols = 6, rows = 6;
  const int W = cw * cols, H = ch * rows;
  TAnnotationList list;
  Fill(list, cw, ch, cols, rows);
  TFitsStrings header;
  header.MakeEmptyHeader();

  TBitmap32 whole = Background(W, H);
  {
    TImg32 s;
    s.AttachBitmap(whole);
    DrawAll(list, &header, s);
  }
  const TBitmap32 back = Background(W, H);
  ASSERT_NE(std::memcmp(whole.Bits(), back.Bits(), whole.Words.size() * 4), 0);

  for (int band : {1, 7, 13, 64, 97, H}) {
    SCOPED_TRACE(band);
    int differing = 0;
    for (int y0 = 0; y0 < H; y0 += band) {
      const int n = std::min(band, H - y0);
      TBitmap32 b(W, n);
      std::memcpy(b.Bits(), back.Row(y0), size_t(W) * n * 4);
      // A band of whole rows, stored bottom-up: its top row is its last.
      TImg32 s;
      s.AttachWindow(b.Row(n - 1), -W, 0, y0, W, n, W, H);
      DrawAll(list, &header, s);
      for (int r = 0; r < n; ++r)
        differing += std::memcmp(b.Row(r), whole.Row(y0 + r), size_t(W) * 4) != 0;
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
