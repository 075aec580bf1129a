// Debayering: the mosaic of each pattern, offset and row order read the right way; bilinear
// equal to a numpy reference to the bit; AHD and RCD closer to the truth than bilinear at edges;
// the same result with threads on and off; one-shot-colour FITS files opening in colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "files/ImaFits.h"
#include "ops/IPDebayer.h"

namespace {

// The mosaic of a colour image: each pixel keeps the channel its filter passes.
void Mosaic(const TAImage& colour, const TMosaic& mo, TAImage& grey) {
  grey.Allocate(colour.Width(), colour.Height(), false);
  grey.Header.SetDefaultHeader(colour.Width(), colour.Height(), false, -32);
  grey.IsFloat = true;
  const TBWImage* planes[3] = {colour.RedPlane.get(), &colour.MainPlane, colour.BluePlane.get()};
  for (int y = 0; y < colour.Height(); ++y)
    for (int x = 0; x < colour.Width(); ++x)
      grey.MainPlane.Row(y)[x] = planes[mo.Colour[y & 1][x & 1]]->GetPixel(x, y);
}

double Rms(const TAImage& a, const TAImage& b, int margin) {
  double s = 0;
  int64_t n = 0;
  for (int p = 0; p < 3; ++p)
    for (int y = margin; y < a.Height() - margin; ++y)
      for (int x = margin; x < a.Width() - margin; ++x) {
        const double d = a.Plane(p)->GetPixel(x, y) - b.Plane(p)->GetPixel(x, y);
        s += d * d;
        ++n;
      }
  return std::sqrt(s / double(n));
}

}  // namespace

// A flat colour comes back from every pattern, offset and row order (exactly from bilinear and
// AHD; RCD's work in scaled values may leave the last bit): the mosaic is laid the way the
// cards say.
TEST(DebayerMosaic, EveryPatternOffsetAndRowOrder) {
  for (const char* pattern : {"RGGB", "GRBG", "GBRG", "BGGR"})
    for (int xo : {0, 1})
      for (int yo : {0, 1})
        for (bool bottomUp : {false, true})
          for (int height : {18, 19}) {
            TMosaic mo;
            ASSERT_TRUE(MakeMosaic(pattern, xo, yo, bottomUp, height, mo));
            // The sensor's first pixel (top left, before offsets) has the pattern's first colour.
            const int sensorRow0 = bottomUp ? height - 1 : 0;
            const char first = pattern[((yo & 1) * 2) + (xo & 1)];
            const int want = first == 'R' ? 0 : first == 'G' ? 1 : 2;
            EXPECT_EQ(mo.Colour[sensorRow0 & 1][0], want) << pattern << xo << yo << bottomUp << height;
            TAImage colour;
            colour.Allocate(20, height, true);
            colour.RedPlane->Fill(100);
            colour.MainPlane.Fill(200);
            colour.BluePlane->Fill(300);
            TAImage grey;
            Mosaic(colour, mo, grey);
            for (TDebayerMethod m : {TDebayerMethod::Bilinear, TDebayerMethod::AHD, TDebayerMethod::RCD}) {
              TAImage out;
              grey.CloneInto(out);
              ASSERT_TRUE(Debayer(out, mo, m));
              EXPECT_LE(Rms(out, colour, 0), m == TDebayerMethod::RCD ? 1e-3 : 0.0)
                  << pattern << xo << yo << bottomUp << int(m);
            }
          }
  TMosaic mo;
  EXPECT_FALSE(MakeMosaic("CYYM", 0, 0, false, 4, mo));
}

TEST(DebayerMosaic, HeaderCards) {
  TFitsStrings h;
  h.MakeEmptyHeader();
  TMosaic mo;
  EXPECT_FALSE(MosaicOfHeader(h, 10, mo));
  h.WriteString("BAYERPAT", "GRBG", true);
  ASSERT_TRUE(MosaicOfHeader(h, 10, mo));
  EXPECT_EQ(mo.Colour[0][0], 1);
  EXPECT_EQ(mo.Colour[0][1], 0);
  h.WriteNumber("XBAYROFF", true, 1);
  ASSERT_TRUE(MosaicOfHeader(h, 10, mo));
  EXPECT_EQ(mo.Colour[0][0], 0);
  h.WriteString("ROWORDER", "BOTTOM-UP", true);
  ASSERT_TRUE(MosaicOfHeader(h, 10, mo));  // row 0 is the sensor's row 9: "BG" after the offset
  EXPECT_EQ(mo.Colour[0][0], 1);
  EXPECT_EQ(mo.Colour[0][1], 2);
  TFitsStrings c;
  c.MakeEmptyHeader();
  c.WriteString("COLORTYP", "BGGR", true);
  ASSERT_TRUE(MosaicOfHeader(c, 10, mo));
  EXPECT_EQ(mo.Colour[0][0], 2);
}

// Bilinear against numpy: np.pad(reflect), the four and two neighbour means in float32.
TEST(DebayerBilinear, EqualsNumpyReference) {
  if (!testutil::HavePeer(testutil::kPython)) GTEST_SKIP() << "no python3";
  const std::string dir = testutil::ScratchDir();
  const int W = 37, H = 26;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0, 60000);
  std::vector<float> data(size_t(W) * H);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 3 == 0) ? std::round(d(rng)) : d(rng) / 7.0f;
  {
    std::ofstream f(dir + "/m.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 4));
  }
  const std::string script = R"(
import numpy as np, sys
W, H, pat, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
m = np.fromfile(sys.argv[5], dtype=np.float32).reshape(H, W)
code = {'R': 0, 'G': 1, 'B': 2}
col = np.array([[code[pat[0]], code[pat[1]]], [code[pat[2]], code[pat[3]]]])
c = col[np.arange(H)[:, None] % 2, np.arange(W)[None, :] % 2]
p = np.pad(m, 1, mode='reflect')
up, dn, lf, rt = p[:-2, 1:-1], p[2:, 1:-1], p[1:-1, :-2], p[1:-1, 2:]
ul, ur, dl, dr = p[:-2, :-2], p[:-2, 2:], p[2:, :-2], p[2:, 2:]
q = np.float32(0.25); h = np.float32(0.5)
four = (((up + dn) + lf) + rt) * q
diag = (((ul + ur) + dl) + dr) * q
row2 = (lf + rt) * h
col2 = (up + dn) * h
rowc = col[np.arange(H)[:, None] % 2, (np.arange(W)[None, :] + 1) % 2]  # the row's other colour
colc = col[(np.arange(H)[:, None] + 1) % 2, np.arange(W)[None, :] % 2]  # the column's other colour
res = np.zeros((3, H, W), dtype=np.float32)
for k in range(3):
    v = np.where(c == k, m, 0)
    v = np.where((c != 1) & (c != k) & (k == 1), four, v)
    v = np.where((c != 1) & (c != k) & (k != 1), diag, v)
    v = np.where((c == 1) & (k != 1) & (rowc == k), row2, v)
    v = np.where((c == 1) & (k != 1) & (colc == k), col2, v)
    res[k] = v
res.astype(np.float32).tofile(out)
)";
  testutil::WriteFile(dir + "/ref.py", script);
  for (const char* pattern : {"RGGB", "GRBG", "GBRG", "BGGR"}) {
    const std::string out = dir + "/" + pattern + ".raw";
    ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + dir + "/ref.py " + std::to_string(W) + " " +
                            std::to_string(H) + " " + pattern + " " + out + " " + dir + "/m.raw"),
              0);
    const std::string ref = testutil::ReadFile(out);
    ASSERT_EQ(ref.size(), size_t(3) * W * H * 4);
    TMosaic mo;
    ASSERT_TRUE(MakeMosaic(pattern, 0, 0, false, H, mo));
    TAImage img;
    img.Allocate(W, H, false);
    img.IsFloat = true;
    std::memcpy(img.MainPlane.Data, data.data(), data.size() * 4);
    ASSERT_TRUE(Debayer(img, mo, TDebayerMethod::Bilinear));
    const TBWImage* planes[3] = {img.RedPlane.get(), &img.MainPlane, img.BluePlane.get()};
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(std::memcmp(planes[k]->Data, ref.data() + size_t(k) * W * H * 4, size_t(W) * H * 4), 0)
          << pattern << " plane " << k;
  }
}

namespace {

// Sharp edges of brightness at several angles (bars, slanted stripes, a disc) over a hue that
// changes slowly across the field, as in a picture of the sky or of anything else: the
// channels rise and fall together at an edge.
void EdgeScene(TAImage& img) {
  const int W = 96, H = 80;
  img.Allocate(W, H, true);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double level = 1000;
      if ((x / 7) % 2) level += 6000;
      if ((x + 2 * y) % 18 < 9) level += 9000;
      const double dx = x - 50.3, dy = y - 38.7;
      if (dx * dx + dy * dy < 22 * 22) level += 20000;
      const double hue = double(x) / W;
      img.RedPlane->Row(y)[x] = float(std::round(level * (0.6 + 0.4 * hue)));
      img.MainPlane.Row(y)[x] = float(std::round(level * 0.8));
      img.BluePlane->Row(y)[x] = float(std::round(level * (1.0 - 0.5 * hue)));
    }
}

// The mosaic of the edge scene laid as pattern, moved by the offsets.
void EdgeMosaic(const char* pattern, int xOffset, int yOffset, TMosaic& mo, TAImage& grey) {
  TAImage truth;
  EdgeScene(truth);
  ASSERT_TRUE(MakeMosaic(pattern, xOffset, yOffset, false, truth.Height(), mo));
  Mosaic(truth, mo, grey);
}

}  // namespace

TEST(DebayerHighQuality, CloserToTheTruthThanBilinearAtEdges) {
  TAImage truth;
  EdgeScene(truth);
  for (const char* pattern : {"RGGB", "GBRG"})
    for (TDebayerMethod m : {TDebayerMethod::AHD, TDebayerMethod::RCD}) {
      TMosaic mo;
      ASSERT_TRUE(MakeMosaic(pattern, 0, 0, false, truth.Height(), mo));
      TAImage grey, bil, hq;
      Mosaic(truth, mo, grey);
      grey.CloneInto(bil);
      grey.CloneInto(hq);
      ASSERT_TRUE(Debayer(bil, mo, TDebayerMethod::Bilinear));
      ASSERT_TRUE(Debayer(hq, mo, m));
      const double eb = Rms(bil, truth, 2), eh = Rms(hq, truth, 2);
      EXPECT_LT(eh, 0.8 * eb) << pattern << " " << DebayerMethodName(m) << " " << eh << " bilinear " << eb;
    }
}

TEST(DebayerHighQuality, SameResultWithAndWithoutThreads) {
  TMosaic mo;
  TAImage grey;
  EdgeMosaic("BGGR", 1, 0, mo, grey);
  for (TDebayerMethod m : {TDebayerMethod::AHD, TDebayerMethod::RCD}) {
    TAImage a, b;
    grey.CloneInto(a);
    grey.CloneInto(b);
    const bool saved = PermitMT();
    SetPermitMT(false);
    ASSERT_TRUE(Debayer(a, mo, m));
    SetPermitMT(true);
    ASSERT_TRUE(Debayer(b, mo, m));
    SetPermitMT(saved);
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(std::memcmp(a.Plane(p)->Data, b.Plane(p)->Data, size_t(a.Count()) * 4), 0)
          << DebayerMethodName(m) << " plane " << p;
  }
}

// Integer data comes out of every method as the float result rounded (ties to even), with no
// blank marks left on any plane and the selection kept; float data keeps its fractions.
TEST(DebayerHighQuality, IntegerDataRoundedMarksDroppedSelectionKept) {
  TMosaic mo;
  TAImage grey;
  EdgeMosaic("GRBG", 0, 1, mo, grey);
  grey.MainPlane.MarkBlanks().Set(int64_t(7) * grey.Width() + 9);
  for (TDebayerMethod m : {TDebayerMethod::Bilinear, TDebayerMethod::AHD, TDebayerMethod::RCD}) {
    TAImage asFloat, asInteger;
    grey.CloneInto(asFloat);
    grey.CloneInto(asInteger);
    asInteger.IsFloat = false;
    asInteger.Mask.SetWeight(3, 4, 40000);
    ASSERT_TRUE(Debayer(asFloat, mo, m));
    ASSERT_TRUE(Debayer(asInteger, mo, m));
    EXPECT_EQ(asInteger.Mask.Weight(3, 4), 40000) << DebayerMethodName(m);
    bool fractions = false;
    for (int p = 0; p < 3; ++p) {
      EXPECT_FALSE(asInteger.Plane(p)->HasBlanks() || asFloat.Plane(p)->HasBlanks()) << DebayerMethodName(m);
      for (int64_t i = 0; i < asFloat.Count(); ++i) {
        const float f = asFloat.Plane(p)->Data[i];
        fractions |= f != std::nearbyint(f);
        ASSERT_EQ(asInteger.Plane(p)->Data[i], std::nearbyint(f)) << DebayerMethodName(m) << " plane " << p << " " << i;
      }
    }
    EXPECT_TRUE(fractions) << DebayerMethodName(m) << ": the scene should give fractions";
  }
}

// A grey FITS with BAYERPAT opens in colour by default, keeping its cards and solution; the
// preference off opens the mosaic.
TEST(DebayerOnOpen, OneShotColourFitsOpensInColour) {
  const std::string dir = testutil::ScratchDir();
  TAImage truth;
  EdgeScene(truth);
  TMosaic mo;
  ASSERT_TRUE(MakeMosaic("RGGB", 0, 0, false, truth.Height(), mo));
  TAImage grey;
  Mosaic(truth, mo, grey);
  grey.IsFloat = false;
  grey.Header.SetDefaultHeader(grey.Width(), grey.Height(), false, 16);
  grey.Header.WriteString("BAYERPAT", "RGGB", true);
  grey.Header.WriteString("ROWORDER", "TOP-DOWN", true);
  grey.Header.WriteString("OBJECT", "M 27", true);
  for (const char* card : {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 299.9", "CRVAL2  = 22.7",
                           "CRPIX1  = 48", "CRPIX2  = 40", "CDELT1  = -0.0003", "CDELT2  = 0.0003"})
    grey.Header.AppendCard(card);
  ASSERT_TRUE(WriteFits(grey, dir + "/osc.fits"));
  TLoadResult r = LoadImage(dir + "/osc.fits");
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_TRUE(r.Image->IsColor());
  EXPECT_EQ(r.Image->Header.ReadString("OBJECT"), "M 27");
  EXPECT_FALSE(r.Image->Header.HasKey("BAYERPAT"));
  EXPECT_TRUE(r.Image->HasAstrometry);
  EXPECT_LT(Rms(*r.Image, truth, 2), 3000);
  // Integer data stays integral, and the data range is that of the colour planes, not the
  // mosaic's the reader saw.
  float lo = 1e30f, hi = -1e30f;
  bool integral = true;
  for (const TBWImage* p : {r.Image->RedPlane.get(), &r.Image->MainPlane, r.Image->BluePlane.get()})
    for (int y = 0; y < p->Height; ++y)
      for (int x = 0; x < p->Width; ++x) {
        const float v = p->Row(y)[x];
        integral = integral && v == std::round(v);
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
  EXPECT_TRUE(integral);
  EXPECT_EQ(r.Image->DataMin, lo);
  EXPECT_EQ(r.Image->DataMax, hi);
  TLoadOptions off;
  off.DebayerOnOpen = false;
  TLoadResult g = LoadImage(dir + "/osc.fits", off);
  ASSERT_TRUE(g.Image);
  EXPECT_FALSE(g.Image->IsColor());
  EXPECT_EQ(g.Image->Header.ReadString("BAYERPAT"), "RGGB");
}
