// Save view: every output read back by ImageMagick against the window's picture (8-bit: exact;
// JPEG: within its loss) and against a 16-bit stretch computed here from the data; the same
// file whatever the band height, threads and vector code; the dialog's rules; the document
// steps around the save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "doc/DocSaveView.h"
#include "doc/DocTestUtil.h"
#include "files/ImaFiles.h"
#include "files/PngTestUtil.h"
#include "files/SafeFile.h"
#include "visual/ImaRender.h"
#include "visual/NorthEastMark.h"
#include "visual/ViewTiles.h"
#include "visual/Visu.h"

namespace {

namespace fs = std::filesystem;
using pngtest::TRef;

// Labels and the mark's letters use the suite's offscreen Qt font environment.

constexpr double kArcsec = M_PI / 180.0 / 3600.0;

// A sky of odd size: background, gradient, noise and a few stars; float data.
std::unique_ptr<TAstroDocument> Sky(int w, int h, bool color) {
  auto doc = TAstroDocument::NewBlank(w, h, color, true);
  uint32_t s = 99;
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = doc->Image->Plane(i))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          s = s * 1664525u + 1013904223u;
          double v = 1000 + 3 * x + 2 * y + i * 150 + (s >> 20) % 200;
          for (int k = 0; k < 5; ++k) {
            const double dx = x - (37 + 53 * k), dy = y - (29 + 31 * k);
            v += 6000 * std::exp(-(dx * dx + dy * dy) / 8.0);
          }
          p->Row(y)[x] = float(v);
        }
  doc->Image->IsFloat = true;
  doc->Image->SetDefaultHeader(-32);
  doc->RecomputeStatistics();
  SetViewRange(*doc->Image, 0, 2600, 1100);
  doc->Image->Modified = false;
  return doc;
}

void Annotate(TAstroDocument& doc) {
  auto add = [&](int kind, int x1, int y1, int x2, int y2, const char* text, int colour) {
    auto a = std::make_unique<TAnnotation>();
    a->Kind = kind;
    a->X1 = x1, a->Y1 = y1, a->X2 = x2, a->Y2 = y2;
    a->Text = text;
    a->TextPosition = 0;
    a->ShapeColor = colour;
    a->TextColor = 0xFFFF80;
    doc.Annotations.Add(std::move(a));
  };
  add(akRectangle, 20, 15, 140, 120, "M 42", 0xFF4040);
  add(akEllipse, 100, 60, 260, 190, "", 0x40FF40);
  add(akArrow, 5, 190, 280, 8, "across", 0x8080FF);
}

// North up, east left, 2" per pixel.
void Solve(TAImage& im) {
  im.HasAstrometry = true;
  const double px = im.Width() / 2.0, py = im.Height() / 2.0, a = -2 * kArcsec, e = 2 * kArcsec;
  const double sol[8] = {150 * M_PI / 180, 20 * M_PI / 180, a, 0, -a * px, 0, e, -e * py};
  std::copy(sol, sol + 8, im.Astrometry);
}

// What the window shows (its whole view, as its tiles hold it), with the mark over it.
TBitmap32 WindowPicture(const TAstroDocument& doc, bool mark,
                        TMaskOverlay overlay = TMaskOverlay::None) {
  TViewContent content;
  content.Image = doc.Image.get();
  content.Annotations = &doc.Annotations;
  content.Mask = overlay;
  TBitmap32 b;
  RenderViewFull(content, b);
  if (mark) {
    TNorthEastMark m;
    m.Build(*doc.Image);
    m.Draw(b.Bits(), b.Width, 0, b.Height);
  }
  return b;
}

uint8_t Luma(uint32_t w) { return uint8_t((77 * RedOf(w) + 151 * GreenOf(w) + 28 * BlueOf(w)) >> 8); }

// The 16-bit stretch of one value, from the formulas of the continuous view mapping.
double Stretch16(double v, int code, double low, double high) {
  const double X = 65535;
  double p = v <= low ? 0 : v >= high ? X : X * (v - low) / (high - low);
  if (code >= 1 && code <= 20) return X * std::pow(std::max(p, 1.0) / X, std::exp2(code / 10.0));
  if (code >= -20 && code <= -1) {
    const double a = std::nearbyint(-2.2 * code) * M_PI / 180;
    const double t1 = 0.75 * M_PI + a, t2 = 0.75 * M_PI - a;
    const double u = std::cos(t1) + (std::cos(t2) - std::cos(t1)) * p / X;
    return std::clamp(X * (std::sqrt(1 - u * u) - std::sin(t1)) / (std::sin(t2) - std::sin(t1)), 0.0, X);
  }
  return p;
}

class SaveViewTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testutil::ScratchDir(); }
  void TearDown() override {
    SetPermitMT(true);
    SetPermitSSE(true);
    ClearSafeFileFaults();
  }
  std::string Dir;
};

struct TCase {
  const char* Name;
  bool Color, Annotated, Marked;
  uint8_t Palette;
};
const TCase kCases[] = {
    {"grey", false, false, false, PaletteKind::Gray},
    {"annotated", false, true, true, PaletteKind::Gray},
    {"colour", true, true, false, PaletteKind::Gray},
    {"rainbow", false, false, false, PaletteKind::Rainbow},
};

TEST_F(SaveViewTest, EveryOutputReadBackByImageMagick) {
  if (!pngtest::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    auto doc = Sky(283, 197, c.Color);
    if (c.Annotated) Annotate(*doc);
    if (c.Marked) Solve(*doc->Image);
    doc->Image->Visu.Palette.SetKind(c.Palette, 0);
    TViewSaveOptions opt;
    opt.NorthEastMark = true;
    const TBitmap32 want = WindowPicture(*doc, c.Marked);
    const bool colorPicture = c.Color || c.Annotated || c.Palette != PaletteKind::Gray;
    EXPECT_EQ(ViewPictureIsColor(*doc, opt), colorPicture);
    const int W = want.Width, H = want.Height;

    for (const char* ext : {".png", ".tif", ".bmp"}) {
      SCOPED_TRACE(ext);
      const std::string path = Dir + "/v" + ext;
      ASSERT_TRUE(WriteViewFile(*doc, path, false, opt));
      TRef ref;
      ASSERT_TRUE(pngtest::Reference(path, ref));
      ASSERT_EQ(ref.Width, W);
      ASSERT_EQ(ref.Height, H);
      const bool png = std::string(ext) == ".png";
      int bad = 0;
      for (int top = 0; top < H; ++top)
        for (int x = 0; x < W; ++x) {
          const uint32_t w = want.ScanLine(top)[x];
          const int g = png ? GreenOf(w) : Luma(w);
          const int r = colorPicture ? RedOf(w) : g, gg = colorPicture ? GreenOf(w) : g,
                    b = colorPicture ? BlueOf(w) : g;
          bad += ref.At(x, top, 0) != r * 257 || ref.At(x, top, 1) != gg * 257 ||
                 ref.At(x, top, 2) != b * 257;
        }
      EXPECT_EQ(bad, 0);
    }
    // JPEG (quality 91): as close to the picture as ImageMagick's own JPEG of it at that
    // quality.
    {
      const std::string path = Dir + "/v.jpg", lossless = Dir + "/w.png", peer = Dir + "/im.jpg";
      ASSERT_TRUE(WriteViewFile(*doc, path, false, opt));
      ASSERT_TRUE(WritePngBitmap(want, lossless, "", nullptr, true));
      ASSERT_TRUE(pngtest::Convert(lossless + " -quality 91 " + peer));
      auto error = [&](const std::string& file) {
        TRef ref;
        EXPECT_TRUE(pngtest::Reference(file, ref));
        double sum = 0;
        for (int top = 0; top < H && ref.Width == W; ++top)
          for (int x = 0; x < W; ++x) {
            const uint32_t w = want.ScanLine(top)[x];
            sum += std::abs(ref.At(x, top, 0) / 257.0 - RedOf(w)) +
                   std::abs(ref.At(x, top, 1) / 257.0 - GreenOf(w)) +
                   std::abs(ref.At(x, top, 2) / 257.0 - BlueOf(w));
          }
        return sum / (3.0 * W * H);
      };
      const double ours = error(path), theirs = error(peer);
      // Three components where ImageMagick writes one for a grey picture: the colour
      // conversion's rounding comes on top.
      EXPECT_LT(ours, 1.25 * theirs + 0.5) << theirs;
    }
    // 16-bit: the stretch computed here from the data, grey or RGB as the image.
    for (int code : {0, 10, -15}) {
      SetViewRange(*doc->Image, code, 2600, 1100);
      for (const char* ext : {".png", ".tif"}) {
        SCOPED_TRACE(std::string(ext) + " code " + std::to_string(code));
        const std::string path = Dir + "/v16" + ext;
        ASSERT_TRUE(WriteViewFile(*doc, path, true, opt));
        TRef ref;
        ASSERT_TRUE(pngtest::Reference(path, ref));
        ASSERT_EQ(ref.Width, W);
        int worst = 0;
        for (int top = 0; top < H; ++top)
          for (int x = 0; x < W; ++x) {
            const TRGB p = doc->Image->GetRGB(x, H - 1 - top);
            const double v[3] = {c.Color ? p.R : p.G, p.G, c.Color ? p.B : p.G};
            for (int ch = 0; ch < 3; ++ch) {
              const double e = Stretch16(v[ch], code, 1100, 2600);
              worst = std::max(worst, int(std::abs(ref.At(x, top, ch) - std::nearbyint(e))));
            }
          }
        EXPECT_LE(worst, 1);
      }
    }
  }
}

// The picture rendered band by band at any height, with threads and vector code on or off:
// the same bytes in every file; the 8-bit picture is the window's whole view, its selection
// overlay and a selected annotation's marks included.
TEST_F(SaveViewTest, SameFileWhateverTheBands) {
  auto doc = Sky(157, 131, false);
  Annotate(*doc);
  Solve(*doc->Image);
  doc->Image->Mask.Activate();
  for (int y = 40; y < 90; ++y)
    for (int x = 30; x < 120; ++x) doc->Image->Mask.SetWeight(x, y, uint16_t(x * 300 + y));
  doc->Annotations.Select(doc->Annotations.Item(1));
  for (const char* ext : {".png", ".tif", ".bmp", ".jpg"})
    for (bool sixteen : {false, true}) {
      const std::string e = ext;
      if (sixteen && (e == ".bmp" || e == ".jpg")) continue;
      SCOPED_TRACE(e + (sixteen ? " 16" : " 8"));
      TViewSaveOptions opt;
      opt.NorthEastMark = true;
      opt.MaskOverlay = TMaskOverlay::Tint;
      const std::string first = Dir + "/a" + e;
      ASSERT_TRUE(WriteViewFile(*doc, first, sixteen, opt));
      const std::string bytes = testutil::ReadFile(first);
      struct TWay {
        int Band;
        bool Threads, Vector;
      } ways[] = {{1, true, true}, {7, true, true}, {64, false, false}, {5, false, true}};
      for (const TWay& w : ways) {
        SetPermitMT(w.Threads);
        SetPermitSSE(w.Vector);
        TViewSaveOptions o = opt;
        o.BandRows = w.Band;
        const std::string path = Dir + "/b" + e;
        ASSERT_TRUE(WriteViewFile(*doc, path, sixteen, o));
        EXPECT_EQ(testutil::ReadFile(path), bytes) << w.Band;
      }
      SetPermitMT(true);
      SetPermitSSE(true);
    }
  // The 8-bit BMP holds the window's view with its overlay and marks, and the mark.
  TViewSaveOptions opt;
  opt.NorthEastMark = true;
  opt.MaskOverlay = TMaskOverlay::Tint;
  ASSERT_TRUE(WriteViewFile(*doc, Dir + "/w.bmp", false, opt));
  const TBitmap32 want = WindowPicture(*doc, true, TMaskOverlay::Tint);
  TLoadResult r = LoadImage(Dir + "/w.bmp");
  ASSERT_TRUE(r.Image);
  ASSERT_TRUE(r.Image->IsColor());
  for (int y = 0; y < 131; ++y)
    for (int x = 0; x < 157; ++x) {
      const uint32_t w = want.Pixel(x, y);
      ASSERT_EQ(r.Image->RedPlane->At(x, y), float(RedOf(w))) << x << "," << y;
      ASSERT_EQ(r.Image->MainPlane.At(x, y), float(GreenOf(w)));
      ASSERT_EQ(r.Image->BluePlane->At(x, y), float(BlueOf(w)));
    }
}

TEST_F(SaveViewTest, MaskBecomesAlphaAndHeaderTravelsInPng) {
  if (!pngtest::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  auto doc = Sky(40, 30, false);
  SetViewRange(*doc->Image, 0, 2000, 1000);
  doc->Image->Header.WriteString("OBJECT", "M 42", true);
  Annotate(*doc);
  doc->Image->Mask.Activate();
  for (int y = 5; y < 20; ++y)
    for (int x = 3; x < 30; ++x) doc->Image->Mask.SetWeight(x, y, uint16_t(200 * x + 7 * y));
  const std::vector<std::string> before = doc->Image->Header.Lines;
  TViewSaveOptions opt;
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen);
    const std::string path = Dir + "/m.png";
    ASSERT_TRUE(WriteViewFile(*doc, path, sixteen, opt));
    TRef ref;
    ASSERT_TRUE(pngtest::Reference(path, ref, true));
    for (int top = 0; top < 30; ++top)
      for (int x = 0; x < 40; ++x) {
        const uint16_t w = doc->Image->Mask.Weight(x, 29 - top);
        ASSERT_EQ(ref.At(x, top, 3), sixteen ? w : (w >> 8) * 257) << x << "," << top;
      }
    // Reopened, the file carries the header with the display cards of the picture; the
    // annotations drawn into the 8-bit picture are not stored again.
    TOpenResult back = OpenDocumentFile(path);
    ASSERT_TRUE(back.Document);
    const TFitsStrings& h = back.Document->Image->Header;
    EXPECT_EQ(h.ReadString("OBJECT"), "M 42");
    EXPECT_EQ(h.ReadNumber("ZIDERAZA"), 0);
    EXPECT_EQ(h.ReadNumber("NUBIUMAX"), sixteen ? 65535 : 255);
    EXPECT_EQ(h.ReadNumber("NUBIUTYP"), 0);
    EXPECT_EQ(back.Document->Annotations.Count(), sixteen ? 3 : 0);
    EXPECT_EQ(back.Document->Image->ViewHigh, sixteen ? 65535 : 255);
  }
  // 1000 ... 2000 linear: at or below 1000 stores 0, at or above 2000 65535.
  const std::string path = Dir + "/s.png";
  doc->Image->Mask.Release();
  ASSERT_TRUE(WriteViewFile(*doc, path, true, opt));
  TOpenResult back = OpenDocumentFile(path);
  ASSERT_TRUE(back.Document);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const float v = doc->Image->GetPixel(x, y), got = back.Document->Image->GetPixel(x, y);
      if (v <= 1000) { ASSERT_EQ(got, 0.0f); }
      if (v >= 2000) { ASSERT_EQ(got, 65535.0f); }
    }
  // The document's own header is left as it was.
  EXPECT_EQ(doc->Image->Header.Lines, before);
}

TEST_F(SaveViewTest, GreyBmpIsPaletteUnlessAnnotatedOrColoured) {
  auto bits = [&](TAstroDocument& d) {
    const std::string path = Dir + "/g.bmp";
    EXPECT_TRUE(WriteViewFile(d, path, false, TViewSaveOptions()));
    const std::string b = testutil::ReadFile(path);
    return b.size() > 29 ? int(uint8_t(b[28])) : -1;
  };
  auto doc = Sky(30, 20, false);
  EXPECT_EQ(bits(*doc), 8);
  doc->Image->Visu.Palette.SetKind(PaletteKind::Rainbow, 0);
  EXPECT_EQ(bits(*doc), 24);
  doc->Image->Visu.Palette.SetKind(PaletteKind::Gray, 0);
  Annotate(*doc);
  EXPECT_EQ(bits(*doc), 24);
  // A 16-bit TIFF of a 3 x 2 colour image: the 140-byte head and 36 samples of 2 bytes.
  auto small = Sky(3, 2, true);
  ASSERT_TRUE(WriteViewFile(*small, Dir + "/s.tif", true, TViewSaveOptions()));
  EXPECT_EQ(fs::file_size(Dir + "/s.tif"), 140u + 2 * 3 * 3 * 2);
}

TEST_F(SaveViewTest, JpegQualityFollowsTheCompressionPreference) {
  if (!pngtest::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  auto doc = Sky(64, 48, false);
  for (auto [compress, quality] : {std::pair{10, 91}, {1, 100}, {100, 1}}) {
    TViewSaveOptions opt;
    opt.JpegCompress = compress;
    const std::string path = Dir + "/q.jpg";
    ASSERT_TRUE(WriteViewFile(*doc, path, false, opt));
    std::string out;
    ASSERT_EQ(testutil::Run("/usr/bin/identify -format %Q " + path, &out), 0);
    EXPECT_EQ(std::stoi(out), quality) << compress;
  }
}

TEST_F(SaveViewTest, DialogTypesAndPaths) {
  ASSERT_EQ(ViewSaveTypes().size(), 7u);
  EXPECT_STREQ(ViewSaveTypes()[2].Filter, "PNG, *.png (16 bit)");
  const char* exts[] = {"", ".jpg", ".png", ".png", ".tif", ".tif", ".bmp", "", ""};
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(ViewSaveExtension(i), exts[i]) << i;
  EXPECT_TRUE(ViewTypeIsSixteenBit(3));
  EXPECT_TRUE(ViewTypeIsSixteenBit(5));
  EXPECT_FALSE(ViewTypeIsSixteenBit(2));
  EXPECT_EQ(ViewSavePath("/sky/m31.png", 5), "/sky/m31.tif");
  EXPECT_EQ(ViewSavePath("/sky.d/m31", 1), "/sky.d/m31.jpg");
  EXPECT_EQ(ViewSavePath("/sky/m31.TIFF", 7), "/sky/m31.TIFF");
  EXPECT_EQ(ChangeFileExtension("a.b.c", ""), "a.b");
  EXPECT_EQ(DataSaveExtension(1), ".fit");
  EXPECT_EQ(DataSaveExtension(5), ".raw");
  EXPECT_TRUE(IsViewOnlyName("x.JPEG"));
  EXPECT_FALSE(IsViewOnlyName("x.png"));
  EXPECT_EQ(ViewOutputFor("a.TIF", true), TViewOutput::Tiff16);
  EXPECT_EQ(ViewOutputFor("a.bmp", true), TViewOutput::Bmp);
  EXPECT_EQ(ViewOutputFor("a.fits", false), TViewOutput::None);
  auto doc = Sky(8, 8, false);
  doc->FileName = "/data/m31.fits";
  EXPECT_EQ(ViewDialogProposal(*doc, 1), "m31.jpg");
  EXPECT_EQ(ViewDialogProposal(*doc, 7), "m31");
  EXPECT_EQ(ViewDialogNameForType("m31.jpg", 5), "m31.tif");
  EXPECT_EQ(ViewDialogNameForType("m31.jpg", 7), "m31.jpg");
  EXPECT_EQ(ViewDialogState().TypeIndex, 1);
}

TEST_F(SaveViewTest, DocumentStepsAndFailures) {
  testutil::TRecordingNotifier notes;
  // A JPEG-born image saved as a view loses nothing and is no longer marked modified; a
  // float image stays modified. Both take the new name.
  const std::string jpg = Dir + "/in.jpg";
  {
    auto src = Sky(32, 24, false);
    ASSERT_TRUE(WriteViewFile(*src, jpg, false, TViewSaveOptions()));
  }
  TOpenResult opened = OpenDocumentFile(jpg);
  ASSERT_TRUE(opened.Document);
  TAstroDocument& picture = *opened.Document;
  picture.SetModified(true);
  ASSERT_TRUE(::SaveView(picture, Dir + "/out.bmp", false, TViewSaveOptions()));
  EXPECT_FALSE(picture.Image->Modified);
  EXPECT_EQ(picture.FileName, Dir + "/out.bmp");

  auto doc = Sky(32, 24, false);
  doc->SetModified(true);
  ASSERT_TRUE(::SaveView(*doc, Dir + "/f.png", false, TViewSaveOptions()));
  EXPECT_TRUE(doc->Image->Modified);
  EXPECT_EQ(doc->FileName, Dir + "/f.png");

  // A failed write keeps the old file, the name and the mark, and says so.
  const std::string old = Dir + "/old.png";
  testutil::WriteFile(old, "old");
  TSafeFileFaults f;
  f.ByteBudget = 100;
  SetSafeFileFaults(f);
  EXPECT_FALSE(::SaveView(*doc, old, false, TViewSaveOptions()));
  ClearSafeFileFaults();
  EXPECT_EQ(testutil::ReadFile(old), "old");
  EXPECT_EQ(doc->FileName, Dir + "/f.png");
  ASSERT_EQ(notes.Shown.size(), 1u);
  EXPECT_EQ(notes.Shown[0].rfind("ERROR|Cannot write file to disk", 0), 0u);
  // An extension no view writer takes writes nothing.
  EXPECT_FALSE(::SaveView(*doc, Dir + "/x.fits", false, TViewSaveOptions()));
  EXPECT_FALSE(fs::exists(Dir + "/x.fits"));
  EXPECT_EQ(notes.Shown.size(), 2u);
}

TEST_F(SaveViewTest, NorthEastMarkPointsNorthAndEast) {
  auto doc = Sky(120, 100, false);
  Solve(*doc->Image);  // north up, east left
  double north, east;
  ASSERT_TRUE(NorthEastAngles(*doc->Image, north, east));
  EXPECT_NEAR(north, 1.5 * M_PI, 1e-9);  // up the picture: y decreasing
  EXPECT_NEAR(east, M_PI, 1e-9);         // to the left
  // Near RA 0 h the largest right ascension is still found east.
  doc->Image->Astrometry[0] = 0;
  ASSERT_TRUE(NorthEastAngles(*doc->Image, north, east));
  EXPECT_NEAR(east, M_PI, 1e-9);
  doc->Image->Astrometry[0] = 150 * M_PI / 180;
  TNorthEastMark m;
  m.Build(*doc->Image);
  ASSERT_FALSE(m.Empty());
  TBitmap32 b(120, 100);
  b.Fill(0);
  m.Draw(b.Bits(), 120, 0, 100);
  // Origin (25 - 9 (0 - 1), 25 - 9 (-1 + 0)) = (34, 34) from the top left; the north line runs
  // up to (34, 20), the east line left to (20, 34).
  EXPECT_EQ(b.ScanLine(34)[34], Rgb32(48, 144, 48));
  EXPECT_EQ(b.ScanLine(20)[34], Rgb32(48, 144, 48));
  EXPECT_EQ(b.ScanLine(34)[20], Rgb32(48, 144, 48));
  EXPECT_EQ(b.ScanLine(34)[40], 0u);
  // The letters' cells: "N" around (34 - 3, 12 - 5), "E" around (12 - 3, 34 - 5).
  int greenish = 0;
  for (int top = 0; top < 20; ++top)
    for (int x = 25; x < 45; ++x) greenish += GreenOf(b.ScanLine(top)[x]) > RedOf(b.ScanLine(top)[x]) + 40;
  EXPECT_GT(greenish, 8);
  // The mark reaches below the lines' end (34) with the letter cells, not far.
  EXPECT_LT(m.LowestRow(), 100 - 1 - 34);
  EXPECT_GT(m.LowestRow(), 100 - 1 - 60);
  // Without a solution, or not allowed, nothing is drawn and the grey picture stays grey.
  TViewSaveOptions opt;
  opt.NorthEastMark = true;
  EXPECT_TRUE(ViewWantsNorthEastMark(*doc, opt));
  doc->AstrometryAllowed = false;
  EXPECT_FALSE(ViewWantsNorthEastMark(*doc, opt));
  EXPECT_FALSE(ViewPictureIsColor(*doc, opt));
}

}  // namespace
