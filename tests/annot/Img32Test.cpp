// The drawing surface: gamma tables, linear-light blending, clipping and pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "TestUtil.h"
#include "annot/Img32.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/Errors.h"
#include "core/ImaColor.h"

namespace {

// Linear light of a whole surface, summed over the three channels, in units of full white.
double LinearEnergy(const TImg32& s) {
  double sum = 0;
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const uint32_t p = s.GetPixel(x, y);
      sum += ToLinear(RedOf(p)) + ToLinear(GreenOf(p)) + ToLinear(BlueOf(p));
    }
  return sum / (3 * 4095.0);
}

TEST(GammaTables, EndsAndMidpoint) {
  EXPECT_EQ(ToLinear(0), 0);
  EXPECT_EQ(ToLinear(255), 4095);
  EXPECT_EQ(ToGamma(0), 0);
  EXPECT_EQ(ToGamma(4095), 255);
  EXPECT_EQ(ToGamma(2047), 186);
  // Above the darkest levels (which share linear code 0 or 1) a level survives the trip.
  for (int i = 24; i < 256; ++i) EXPECT_EQ(ToGamma(ToLinear(i)), i) << i;
  for (int j = 1; j < 4096; ++j) ASSERT_LE(ToGamma(j - 1), ToGamma(j));
}

TEST(Img32Blend, CoverageEdgesAndLinearMix) {
  TImg32 s;
  s.SetSize(4, 1);
  s.Fill(0xFF000000u);  // black with a transparency byte that blending must clear
  s.BlendPixel(0, 0, 0.0001, 0xFFFFFF);
  EXPECT_EQ(s.GetPixel(0, 0), 0xFF000000u);  // a = Round(0.41) < 1: untouched
  s.BlendPixel(0, 0, 0.0002, 0xFFFFFF);      // a = 1: the colour cannot move
  EXPECT_EQ(s.GetPixel(0, 0) & 0xFFFFFFu, 0u);
  s.BlendPixel(1, 0, 1.0, 0xFF123456u);
  EXPECT_EQ(s.GetPixel(1, 0), 0x123456u);
  s.BlendPixel(2, 0, 0.5, 0xFFFFFF);
  EXPECT_EQ(s.GetPixel(2, 0), Rgb32(186, 186, 186));  // not 128
  s.BlendPixel(-1, 0, 1.0, 0xFFFFFF);
  s.BlendPixel(4, 0, 1.0, 0xFFFFFF);
  s.BlendPixel(0, 1, 1.0, 0xFFFFFF);
  EXPECT_EQ(s.GetPixel(3, 0), 0xFF000000u);
  EXPECT_EQ(s.GetPixel(-1, 0), 0u);
  EXPECT_EQ(s.GetPixelClamp(-5, 7), s.GetPixel(0, 0));
}

TEST(Img32Blend, DiagonalLineKeepsItsBrightness) {
  // The same length of 1-pixel line, straight and diagonal: in linear light the energy per
  // unit length matches; mixing in gamma space would leave the diagonal about half as bright.
  // Averaged over sub-pixel offsets, since a line through pixel centres and one between
  // them sample the stroke profile differently.
  auto energyPerLength = [](double x1, double y1, double x2, double y2, bool thin) {
    double sum = 0;
    for (double o : {0.0, 0.25, 0.5, 0.75}) {
      TImg32 s;
      s.SetSize(120, 120);
      s.Fill(0);
      if (thin) s.SmoothLine(0xFFFFFF, 1.0, x1, y1 + o, x2, y2 + o);
      else s.DrawStroke(x1, y1 + o, x2, y2 + o, 0.5, false, 0xFFFFFF, 1.0);
      sum += LinearEnergy(s) / std::hypot(x2 - x1, y2 - y1);
    }
    return sum / 4;
  };
  for (bool thin : {true, false}) {
    const double straight = energyPerLength(10, 60, 110, 60, thin);
    const double diagonal = energyPerLength(10, 10, 80.7, 80.7, thin);
    const double steep = energyPerLength(40, 5, 70, 100, thin);
    const char* what = thin ? "SmoothLine" : "DrawStroke";
    EXPECT_NEAR(diagonal / straight, 1.0, 0.1) << what << " " << diagonal << " " << straight;
    EXPECT_NEAR(steep / straight, 1.0, 0.1) << what << " " << steep << " " << straight;
  }
}

TEST(Img32Blend, HalfTransparencyBlendsHalfWayInLinearLight) {
  TBitmap32 bitmap(40, 40);
  for (uint32_t& w : bitmap.Words) w = Rgb32(40, 100, 200);
  TAnnotationList list;
  auto a = std::make_unique<TAnnotation>();
  a->X1 = 5;
  a->Y1 = 5;
  a->X2 = 30;
  a->Y2 = 30;
  a->LineWidth = 3;
  a->ShapeColor = static_cast<int32_t>(Rgb32(255, 255, 0));
  a->Transparency = 50;
  list.Add(std::move(a));
  TAImage image;
  DrawAll(list, image, bitmap);
  auto half = [](int d, int s) { return ToGamma((ToLinear(d) * 2048 + 2048 * ToLinear(s)) >> 12); };
  const uint32_t expected = Rgb32(half(40, 255), half(100, 255), half(200, 0));
  EXPECT_EQ(bitmap.Pixel(6, 15), expected);   // left band
  EXPECT_EQ(bitmap.Pixel(15, 29), expected);  // top band
  EXPECT_EQ(bitmap.Pixel(15, 15), Rgb32(40, 100, 200));  // inside the frame: untouched
  EXPECT_NE(RedOf(expected), (40u + 255u) / 2);  // not the gamma-space mean
}

// A surface over a QImage whose rows sit inside a larger block full of sentinels: any write
// outside the picture, including the padding at the end of each row, shows.
class GuardedSurface {
 public:
  static constexpr uint32_t kSentinel = 0xDEADBEEFu;
  GuardedSurface(int w, int h) : W(w), H(h), Pitch(w + 8), Block(size_t(Pitch) * (h + 4), kSentinel) {
    Image = QImage(reinterpret_cast<uchar*>(Block.data() + 2 * Pitch + 4), w, h, Pitch * 4,
                   QImage::Format_RGB32);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) Block[size_t(r + 2) * Pitch + 4 + x] = 0xFF404040u;
    Surface.AttachImage(Image);
  }
  bool GuardsIntact() const {
    for (int r = 0; r < H + 4; ++r)
      for (int x = 0; x < Pitch; ++x) {
        const bool inside = r >= 2 && r < H + 2 && x >= 4 && x < W + 4;
        if (!inside && Block[size_t(r) * Pitch + x] != kSentinel) return false;
      }
    return true;
  }
  int W, H, Pitch;
  std::vector<uint32_t> Block;
  QImage Image;
  TImg32 Surface;
};

TEST(Img32Clip, FiguresAcrossTheEdgesStayInside) {
  GuardedSurface g(37, 23);
  ASSERT_EQ(g.Surface.Width, 37);
  TAnnotationList list;
  const int frames[][4] = {{-20, -20, 10, 10},   {30, 15, 60, 40},  {-5, 5, 45, 18},
                           {-1000, -1000, 1000, 1000}, {36, 22, 36, 22}, {0, 0, 0, 0},
                           {-1000000000, 3, 1000000000, 20}, {20, -30, 22, 60}};
  for (int k = 0; k < kAnnotationKinds; ++k)
    for (const auto& f : frames) {
      auto a = std::make_unique<TAnnotation>();
      a->Kind = k;
      a->X1 = f[0];
      a->Y1 = f[1];
      a->X2 = f[2];
      a->Y2 = f[3];
      a->LineWidth = 1 + (k * 7) % 20;
      a->Sections = 7;
      a->Transparency = k == akTextBox ? 60 : 0;
      a->Text = "Edge label";
      a->TextPosition = static_cast<uint8_t>(k % 5);
      a->Selected = true;
      list.Add(std::move(a));
    }
  DrawAll(list, nullptr, g.Surface);
  EXPECT_TRUE(g.GuardsIntact());
  // Primitives called directly with wild coordinates.
  TImg32& s = g.Surface;
  s.SmoothLine(0xFFFFFF, 1, -1e9, -1e9, 1e9, 1e9);
  s.SmoothLine(0xFFFFFF, 1, NAN, 0, 5, 5);
  s.FillRoundedBox(-10, 50, 5, 200, 0xFF, 40, -10);
  s.FillRect(-5, -5, 100, 100, 0x111111);
  s.DrawSelectionMarks(-3, -3, 38, 24);
  s.DrawDisc(36, 22, 30, 0xFFFFFF, 1);
  s.DrawRing(0, 0, 1e6, 5e5, 20, 0xFFFFFF, 1);
  EXPECT_TRUE(g.GuardsIntact());
  EXPECT_EQ(g.Image.pixel(0, 0) & 0xFFFFFFu, 0x111111u);  // but inside it did draw
}

TEST(Img32Surface, AttachAndOwnership) {
  QImage grey(4, 4, QImage::Format_Grayscale8);
  TImg32 s;
  EXPECT_THROW(s.AttachImage(grey), EImageError);
  try {
    s.AttachImage(grey);
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "BMP not 32 bit");
  }
  // A borrowed view bitmap: row 0 is its bottom row, as in the image.
  TBitmap32 bitmap(5, 3);
  s.AttachBitmap(bitmap);
  EXPECT_TRUE(s.Borrowed);
  s.SetPixel(1, 0, 0xABCDEF);
  EXPECT_EQ(bitmap.Pixel(1, 0), 0xABCDEFu);
  s.Release();
  EXPECT_FALSE(s.HasPixels());
  EXPECT_EQ(bitmap.Pixel(1, 0), 0xABCDEFu);  // releasing a borrowed bitmap keeps it

  // A bitmap-backed surface is a QImage seen bottom-up.
  TImg32 b(true);
  b.SetSize(3, 2);
  ASSERT_TRUE(b.HasBitmap());
  b.Fill(0);
  b.SetPixel(2, 0, 0x00FF00);
  EXPECT_EQ(b.Bitmap()->pixel(2, 1) & 0xFFFFFFu, 0x00FF00u);
  uint32_t* before = b.Bits;
  b.SetSize(3, 2);
  EXPECT_EQ(b.Bits, before);  // same size: kept

  // Owned memory starts on a 16-byte boundary; odd sizes and a zero size are fine.
  TImg32 m;
  m.SetSize(7, 5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Bits) % 16, 0u);
  m.SetSize(0, 9);
  EXPECT_FALSE(m.HasPixels());
  m.SetSize(-3, 4);
  EXPECT_EQ(m.Count, 0);
}

TEST(Img32Surface, CopyCropsAndPadsAroundTheCentre) {
  TImg32 big, small;
  big.SetSize(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) big.SetPixel(x, y, uint32_t(10 * y + x));
  small.SetSize(2, 2);
  small.CopyFrom(big);  // dx = 2, dy = 1
  EXPECT_EQ(small.GetPixel(0, 0), 12u);
  EXPECT_EQ(small.GetPixel(1, 1), 23u);
  TImg32 padded;
  padded.SetSize(8, 4);
  padded.CopyFrom(big);  // dx = -1
  EXPECT_EQ(padded.GetPixel(0, 0), 0u);
  EXPECT_EQ(padded.GetPixel(1, 0), 0u + 0);
  EXPECT_EQ(padded.GetPixel(2, 3), 31u);

  const uint32_t words[2] = {0x80112233u, 0x00445566u};
  TImg32 w;
  w.SetSize(2, 1);
  w.LoadFrom32(words, true);
  EXPECT_EQ(w.GetPixel(0, 0), 0x7F112233u);
  EXPECT_EQ(w.GetPixel(1, 0), 0xFF445566u);
  const uint8_t triples[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  w.SetSize(2, 2);
  w.LoadFrom24(triples, true);
  EXPECT_EQ(w.GetPixel(0, 1), Rgb32(9, 8, 7));
  EXPECT_EQ(w.GetPixel(1, 0), Rgb32(6, 5, 4));
}

TEST(Img32Picture, HalvingAveragesInLinearLight) {
  TImg32 src, dst;
  src.SetSize(4, 2);
  src.Fill(0);
  src.SetPixel(0, 0, 0x00FFFFFF);
  src.SetPixel(1, 1, 0xFFFFFFFF);  // white, fully transparent
  dst.SetSize(2, 1);
  src.HalveInto(dst);
  EXPECT_EQ(dst.GetPixel(0, 0) & 0xFFFFFFu, Rgb32(186, 186, 186));  // ToGamma[2048]
  EXPECT_EQ(dst.GetPixel(0, 0) >> 24, 64u);  // (255 + 2) >> 2
  EXPECT_EQ(dst.GetPixel(1, 0), 0u);
  // A destination too large for the source is left alone instead of read past the end.
  TImg32 tall;
  tall.SetSize(2, 2);
  tall.Fill(0x12345678u);
  src.HalveInto(tall);
  EXPECT_EQ(tall.GetPixel(1, 1), 0x12345678u);
}

TEST(Img32Picture, OpaqueAndTransparentPictures) {
  const std::string dir = testutil::ScratchDir();
  QImage rgb(6, 4, QImage::Format_RGB888);
  rgb.fill(QColor(10, 20, 30));
  rgb.setPixelColor(0, 0, QColor(250, 0, 0));  // top-left of the file
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir + "/rgb.png")));
  QImage argb(6, 4, QImage::Format_ARGB32);
  argb.fill(QColor(0, 0, 0, 0));
  argb.setPixelColor(2, 1, QColor(0, 255, 0, 255));
  argb.setPixelColor(3, 1, QColor(0, 0, 255, 128));
  ASSERT_TRUE(argb.save(QString::fromStdString(dir + "/argb.png")));
  testutil::WriteFile(dir + "/junk.png", "not a picture at all");

  TImg32 p;
  ASSERT_TRUE(p.LoadPicture(dir + "/rgb.png"));
  EXPECT_EQ(p.Width, 6);
  EXPECT_EQ(p.GetPixel(0, 3), Rgb32(250, 0, 0));  // bottom-up: file row 0 is y = 3
  EXPECT_EQ(p.GetPixel(5, 0), Rgb32(10, 20, 30));  // opaque: transparency 0
  TImg32 q;
  ASSERT_TRUE(q.LoadPicture(dir + "/argb.png"));
  EXPECT_EQ(q.GetPixel(2, 2), Rgb32(0, 255, 0));
  EXPECT_EQ(q.GetPixel(0, 0) >> 24, 255u);
  EXPECT_FALSE(q.LoadPicture(dir + "/junk.png"));
  EXPECT_FALSE(q.LoadPicture(dir + "/absent.png"));

  // Fully transparent picture pixels leave the view untouched; opaque ones replace it.
  TImg32 view;
  view.SetSize(20, 20);
  view.Fill(Rgb32(1, 2, 3));
  ASSERT_TRUE(q.LoadPicture(dir + "/argb.png"));
  q.DrawUnscaled(view, 10, true, 1.0, 10);  // picture at (7, 8) .. (12, 11)
  EXPECT_EQ(view.GetPixel(7, 8), Rgb32(1, 2, 3));
  EXPECT_EQ(view.GetPixel(9, 10), Rgb32(0, 255, 0));
  const uint32_t halfBlue = view.GetPixel(10, 10);
  EXPECT_GT(BlueOf(halfBlue), 100u);
  EXPECT_LT(BlueOf(halfBlue), 160u);
  // Scaled drawing with both loops gives the same pixels.
  TImg32 v1, v2;
  v1.SetSize(20, 20);
  v2.SetSize(20, 20);
  v1.Fill(0x333333);
  v2.Fill(0x333333);
  p.DrawScaled(v1, 9, true, 0.7, 0.8, 9);
  p.DrawScaled(v2, 9, false, 0.7, 0.8, 9);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(v1.GetPixel(x, y), v2.GetPixel(x, y));
}

}  // namespace
