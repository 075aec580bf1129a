/*
 * Tests the geometry commands on documents: turns, resize, crop and binning that make a new
 * document, plus the in-place half turn, data format conversion and shift. Each test builds a
 * document with MakeDoc, places annotations with AddBox, runs one command and checks pixels,
 * annotation corners, marked points, header cards and undo state against numbers worked out from
 * the source size. The size-changing commands share one case table, and each row holds that
 * command's expected size and mapped box centre.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "doc/DocGeometry.h"
#include "ops/Progress.h"

using namespace doctest;

namespace {

// Appends an annotation of the given kind with corners (x1, y1) and (x2, y2), handing ownership to
// the document's list.
void AddBox(TAstroDocument& doc, int kind, int x1, int y1, int x2, int y2) {
  auto a = std::make_unique<TAnnotation>();
  a->Kind = kind;
  a->X1 = x1, a->Y1 = y1, a->X2 = x2, a->Y2 = y2;
  doc.Annotations.Add(std::move(a));
}

struct TNewDocCase {
  const char* Name;
  std::function<TMadeDocument(TAstroDocument&)> Run;
  int Width, Height;
  // Where the centre of the 3 x 3 box drawn around source pixel (20, 10) should land.
  double CentreX, CentreY;
};

}  // namespace

// Every size-changing command leaves the source as it was (undo copy included) and gives a
// new, modified, unnamed document whose annotations, points and solution follow the pixels.
TEST(DocumentGeometry, SizeChangingCommandsMakeANewDocument) {
  // Source is 40 x 30. A left turn maps (x, y) to (29 - y, x), so (20, 10) goes to (19, 20). A
  // right turn maps it to (y, 39 - x), giving (10, 19). Doubling the size gives (40, 20). The crop
  // from (5, 2) to (34, 21) is 30 x 20 and gives (15, 8). Binning by 2 gives 20 x 15 and (10, 5).
  const TNewDocCase cases[] = {
      {"rotate-left", [](TAstroDocument& d) { return Rotate90ToNew(d, true); }, 30, 40, 29 - 10, 20},
      {"rotate-right", [](TAstroDocument& d) { return Rotate90ToNew(d, false); }, 30, 40, 10, 39 - 20},
      {"resize", [](TAstroDocument& d) { return ResizeToNew(d, 80, 60, TResizeMethod::Bicubic); },
       80, 60, 40, 20},
      {"crop", [](TAstroDocument& d) { return CropToNew(d, TPlaneRect{5, 2, 34, 21}); }, 30, 20, 15, 8},
      {"bin2", [](TAstroDocument& d) { return BinToNew(d, 2); }, 20, 15, 10, 5},
      {"rotate90", [](TAstroDocument& d) { return RotateToNew(d, 90); }, 30, 40, 29 - 10, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto src = MakeDoc(40, 30);
    src->FileName = "/data/m31.fit";
    // The box from 19 to 21 in x and 9 to 11 in y is centred on (20, 10), the same pixel as the
    // marked point.
    AddBox(*src, akCircle, 19, 9, 21, 11);
    src->SelectPoint(20, 10);
    auto before = Copy(*src->Image);
    auto other = MakeDoc(4, 4);
    other->SnapshotForUndo();
    auto dst = c.Run(*src);
    ASSERT_TRUE(dst);
    EXPECT_EQ(dst->Image->Width(), c.Width);
    EXPECT_EQ(dst->Image->Height(), c.Height);
    EXPECT_TRUE(dst->Image->Modified);
    EXPECT_EQ(dst->ShortName().substr(0, 6), "NoName");
    EXPECT_EQ(dst->Image->Header.ReadNumber("NAXIS1"), c.Width);
    // Source untouched, undo copy still the other image's.
    EXPECT_TRUE(SamePixels(*src->Image, *before));
    EXPECT_EQ(src->Annotations.Item(0)->X1, 19);
    EXPECT_TRUE(other->CanUndo());
    ASSERT_EQ(dst->Annotations.Count(), 1);
    const TAnnotation& a = *dst->Annotations.Item(0);
    // A tolerance of 1.01 allows a pixel of rounding when the box corners are scaled or binned.
    EXPECT_NEAR((a.X1 + a.X2) / 2.0, c.CentreX, 1.01);
    EXPECT_NEAR((a.Y1 + a.Y2) / 2.0, c.CentreY, 1.01);
    ASSERT_EQ(dst->Points.size(), 1u);
    EXPECT_NEAR(dst->Points[0].X, c.CentreX, 1.01);
    EXPECT_NEAR(dst->Points[0].Y, c.CentreY, 1.01);
  }
}

TEST(DocumentGeometry, QuarterTurnMovesPixelAnnotationAndSolutionTogether) {
  auto src = MakeDoc(40, 30);
  TAImage& im = *src->Image;
  // An arbitrary eight-number solution, enough for PixelToSky to give a position that the turn
  // must carry to the new pixel.
  const double s[8] = {2.0, 0.3, -1.2e-5, 3e-6, 2e-4, 2.5e-6, 1.3e-5, -1.9e-4};
  std::copy(s, s + 8, im.Astrometry);
  im.HasAstrometry = true;
  // A horizontal arrow from (20, 10) to (25, 10); the left turn sends its ends to (19, 20) and
  // (19, 25).
  AddBox(*src, akArrow, 20, 10, 25, 10);
  double ra0, dec0;
  im.PixelToSky(20, 10, ra0, dec0);
  auto dst = Rotate90ToNew(*src, true);
  ASSERT_TRUE(dst);
  // 90° left: (x, y) -> (H - 1 - y, x).
  EXPECT_EQ(dst->Image->MainPlane.At(19, 20), im.MainPlane.At(20, 10));
  const TAnnotation& a = *dst->Annotations.Item(0);
  EXPECT_EQ(a.X1, 19);
  EXPECT_EQ(a.Y1, 20);
  EXPECT_EQ(a.Y2, 25);  // the arrow now points up
  double ra, dec;
  // The same sky position to within 1e-9 at the mapped pixel shows that the solution was turned
  // along with the pixels.
  dst->Image->PixelToSky(19, 20, ra, dec);
  EXPECT_NEAR(ra, ra0, 1e-9);
  EXPECT_NEAR(dec, dec0, 1e-9);
  EXPECT_TRUE(dst->SolutionChanged);
}

// Both 20001 and 0 fall outside 1 to 20000, so each call returns null and shows the same box once.
TEST(DocumentGeometry, ResizeRejectsAbsurdSizesWithTheResizeBox) {
  testutil::TRecordingNotifier shown;
  auto src = MakeDoc(10, 10);
  EXPECT_EQ(ResizeToNew(*src, 20001, 100, TResizeMethod::Bilinear), nullptr);
  EXPECT_EQ(ResizeToNew(*src, 0, 10, TResizeMethod::Bilinear), nullptr);
  const std::string box = "Resize|Min size is: 1 x 1\rMax size is: 20000 x 20000";
  EXPECT_EQ(shown.Shown, (std::vector<std::string>{box, box}));
}

TEST(DocumentGeometry, CancelledResampleMakesNoDocument) {
  auto src = MakeDoc(200, 100);
  // A progress callback that returns false cancels the resample, so nothing is made.
  TProgressScope cancel([](int, int, int, int) { return false; });
  EXPECT_EQ(ResizeToNew(*src, 300, 150, TResizeMethod::Bicubic), nullptr);
}

// On 7 x 5 a half turn maps (x, y) to (6 - x, 4 - y), so the rectangle's corners (1, 1) and (2, 3)
// become (5, 3) and (4, 1).
TEST(DocumentGeometry, HalfTurnIsUndoableAndEqualsTwoQuarterTurns) {
  auto doc = MakeDoc(7, 5);
  AddBox(*doc, akRectangle, 1, 1, 2, 3);
  auto left = Rotate90ToNew(*doc, true);
  auto twice = Rotate90ToNew(*left, true);
  Rotate180Document(*doc);
  EXPECT_TRUE(SamePixels(*doc->Image, *twice->Image));
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 5);
  EXPECT_EQ(doc->Annotations.Item(0)->Y2, 1);
  EXPECT_TRUE(doc->Image->Modified);
  // Undo restores both the pixels and the annotation, which shows they were saved together.
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_EQ(doc->Image->MainPlane.At(0, 0), 0);
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 1);
}

TEST(DocumentGeometry, DataFormatConversionIsUndoable) {
  auto doc = MakeDoc(2, 2);
  // Values go in row by row: index i lands in row i / 2, column i % 2.
  const float v[4] = {2.5f, 3.5f, -2.5f, 7.25f};
  for (int i = 0; i < 4; ++i) doc->Image->MainPlane.Row(i / 2)[i % 2] = v[i];
  ASSERT_TRUE(ConvertDocumentFormat(*doc, TDataFormat::Integer));
  // Ties round to the even integer: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(doc->Image->MainPlane.At(0, 0), 2);
  EXPECT_EQ(doc->Image->MainPlane.At(1, 0), 4);
  EXPECT_EQ(doc->Image->MainPlane.At(0, 1), -2);
  // Already integer: nothing, not even an undo copy.
  BackupImage();
  EXPECT_FALSE(ConvertDocumentFormat(*doc, TDataFormat::Integer));
  // Undo still yields the float values of the first conversion, so the refused second call left
  // the undo copy alone.
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_EQ(doc->Image->MainPlane.At(0, 0), 2.5f);
  EXPECT_EQ(doc->Image->MainPlane.At(1, 1), 7.25f);
  EXPECT_TRUE(doc->Image->IsFloat);
}

// Shifting by (5, 1) moves the first circle to (7, 3). The second one, spanning x 22 to 24, leaves
// the 20-pixel width and is dropped. The selection's x range 0 to 9 becomes 5 to 14, and its y
// range 1 to 10 is clipped to 9.
TEST(DocumentGeometry, ShiftMovesAndClipsAnnotationsAndSelection) {
  auto doc = MakeDoc(20, 10);
  AddBox(*doc, akCircle, 2, 2, 4, 4);
  AddBox(*doc, akCircle, 17, 2, 19, 4);
  doc->SelectRect(0, 9, 0, 9);
  ShiftDocument(*doc, 5, 1);
  ASSERT_EQ(doc->Annotations.Count(), 1);  // the one pushed beyond the edge is gone
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 7);
  EXPECT_EQ(doc->Annotations.Item(0)->Y1, 3);
  EXPECT_EQ(doc->SelRect.X1, 5);
  EXPECT_EQ(doc->SelRect.X2, 14);
  EXPECT_EQ(doc->SelRect.Y2, 9);
}
