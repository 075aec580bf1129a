// Copy and paste: the round trip keeps float values, header, view settings, palette, mask and
// the solution; the foreign-clipboard rule; pasting centred into a selection (cut at the image
// edge); the paste window's composition, joystick, OK and Cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/Background.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocClipboard.h"
#include "doc/DocOptions.h"
#include "doc/DocTestUtil.h"
#include "doc/uAstroDoc.h"
#include "visual/ImaRender.h"
#include "visual/NorthEastMark.h"
#include "visual/Visu.h"

namespace {

// The system clipboard of a test: a picture put by us or by "another program".
class TFakeClipboard : public TSystemClipboard {
 public:
  void Clear() override {
    Has = false;
    Own = false;
    Picture = TClipPicture();
  }
  void PutPicture(TClipPicture&& p) override {
    Picture = std::move(p);
    Has = true;
    Own = true;
  }
  bool HasPicture() override { return Has; }
  bool HoldsOwnPicture() override { return Own; }
  bool GetPicture(TBitmap32& b) override {
    if (!Has) return false;
    if (!Own) {
      b = Foreign;
      return true;
    }
    b.SetSize(Picture.Width, Picture.Height);
    for (int top = 0; top < Picture.Height; ++top)
      for (int x = 0; x < Picture.Width; ++x)
        b.ScanLine(top)[x] = Picture.Words[size_t(top) * Picture.Width + x] & 0xFFFFFFu;
    return true;
  }
  // Another program copies a picture; or only text (no picture at all).
  void OtherProgramCopies(const TBitmap32& picture) {
    Foreign = picture;
    Has = true;
    Own = false;
  }
  void OtherProgramCopiesText() {
    Has = false;
    Own = false;
  }
  bool Has = false, Own = false;
  TClipPicture Picture;
  TBitmap32 Foreign;
};

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemClipboard(&Fake);
    EmptyClipboard();
  }
  void TearDown() override {
    EmptyClipboard();
    SetSystemClipboard(nullptr);
    SetPreviewOpen(false);
    TAstroDocument::DiscardUndo();
  }
  TFakeClipboard Fake;
  testutil::TRecordingNotifier Notes;
};

// Structural cards are rewritten on paste; every other card must come through.
std::vector<std::string> NonStructural(const TFitsStrings& h) {
  std::vector<std::string> out;
  for (const std::string& c : h.Lines) {
    const std::string k = c.substr(0, 8);
    if (k == "SIMPLE  " || k == "BITPIX  " || k.rfind("NAXIS", 0) == 0 || k == "BZERO   " ||
        k == "BSCALE  " || k == "END     " || c == "END")
      continue;
    out.push_back(c);
  }
  return out;
}

std::unique_ptr<TAstroDocument> Rich(int w, int h, bool color) {
  auto doc = doctest::MakeDoc(w, h, color, true);
  TAImage& im = *doc->Image;
  im.MainPlane.Row(3)[4] = 0.123456789f;
  im.Header.WriteString("OBJECT", "NGC 7000", true);
  im.Header.WriteNumber("EXPTIME", true, 12.5);
  SetViewRange(im, -15, 150000, 2000);
  im.Visu.Palette.SetKind(PaletteKind::Flame, 0);
  im.Mask.Activate();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Mask.SetWeight(x, y, uint16_t((x * 977 + y * 131) % 65536));
  im.HasAstrometry = true;
  const double s[8] = {1.2, 0.4, -1e-5, 2e-7, 3e-4, 1e-7, 1e-5, -2e-4};
  std::copy(s, s + 8, im.Astrometry);
  return doc;
}

TEST_F(Clipboard, CopyOfTheWholeImagePastesAsAnIdenticalNewImage) {
  auto doc = Rich(64, 48, false);
  ASSERT_TRUE(CopyToClipboard(doc.get()));
  EXPECT_EQ(ClipImage().Serial, 1);
  EXPECT_TRUE(Fake.HasPicture());
  EXPECT_FALSE(ForeignClipboard());
  EXPECT_TRUE(PasteAvailable());
  // The picture is the window's view at 100 % with the orientation mark of the solved image.
  TBitmap32 view(64, 48);
  RenderTo(*doc->Image, view);
  TNorthEastMark mark;
  mark.Build(*doc->Image);
  ASSERT_FALSE(mark.Empty());
  mark.Draw(view.Bits(), 64, 0, 48);
  for (int top = 0; top < 48; ++top)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(Fake.Picture.Words[size_t(top) * 64 + x], 0xFF000000u | view.ScanLine(top)[x]);

  auto pasted = PasteAsNew();
  ASSERT_TRUE(pasted);
  const TAImage &a = *doc->Image, &b = *pasted->Image;
  EXPECT_TRUE(doctest::SamePixels(a, b));
  EXPECT_EQ(b.GetPixel(4, 3), 0.123456789f);
  EXPECT_TRUE(b.IsFloat);
  EXPECT_EQ(b.ViewLow, a.ViewLow);
  EXPECT_EQ(b.ViewHigh, a.ViewHigh);
  EXPECT_EQ(b.TransferCode, -15);
  EXPECT_EQ(b.Visu.Palette.Kind(), PaletteKind::Flame);
  EXPECT_EQ(std::memcmp(b.Visu.ByteTable, a.Visu.ByteTable, sizeof a.Visu.ByteTable), 0);
  EXPECT_EQ(NonStructural(b.Header), NonStructural(a.Header));
  EXPECT_EQ(b.Header.ReadNumber("BITPIX"), 32);
  ASSERT_TRUE(b.Mask.IsActive());
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(b.Mask.Weight(x, y), a.Mask.Weight(x, y));
  EXPECT_TRUE(b.HasAstrometry);
  EXPECT_EQ(std::memcmp(b.Astrometry, a.Astrometry, sizeof a.Astrometry), 0);
  EXPECT_TRUE(b.Modified);
  EXPECT_EQ(pasted->ShortName().rfind("NoName", 0), 0u);
  EXPECT_EQ(pasted->ShortName().size(), std::string("NoName00.fit").size());
  EXPECT_EQ(pasted->Annotations.Count(), 0);
}

TEST_F(Clipboard, ABackgroundCopyChangesClipImageOnlyWhenDelivered) {
  // The copy is made on a worker; ClipImage (process-wide) is written by the delivery, on the
  // delivering thread. A cancelled copy leaves it alone.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    auto first = Rich(20, 10, false), second = Rich(64, 48, true);
    ASSERT_TRUE(CopyToClipboard(first.get()));
    testutil::TDeliveryQueue queue;
    TBackgroundRunner runner(queue.Post());
    TClipPicture picture;
    bool finished = false;
    const auto id = runner.Start(ClipboardCopyWork(*second, TCopyOptions(), [&](TClipPicture& p, const std::string& error) {
      EXPECT_EQ(error, "");
      picture = std::move(p);
      finished = true;
    }));
    runner.Join();
    if (cancel) runner.Cancel(id);
    EXPECT_EQ(ClipImage().Width(), 20) << "written from the worker";
    EXPECT_EQ(ClipImage().Serial, 1);
    queue.Drain();
    EXPECT_EQ(finished, !cancel);
    const TAImage& clip = ClipImage();
    EXPECT_EQ(clip.Width(), cancel ? 20 : 64);
    EXPECT_EQ(clip.IsColor(), !cancel);
    EXPECT_EQ(clip.Serial, 1);
    if (!cancel) {
      EXPECT_TRUE(doctest::SamePixels(clip, *second->Image));
      EXPECT_EQ(picture.Width, 64);
    }
  }
}

TEST_F(Clipboard, PartCopyKeepsItsSkyPositionAndAnnotationsFollowIt) {
  auto doc = Rich(300, 260, true);
  doc->Image->Mask.Release();
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akRectangle;
  a->X1 = 102, a->Y1 = 202, a->X2 = 106, a->Y2 = 206;
  a->ShapeColor = 0xFF0000;
  a->TextPosition = 5;
  doc->Annotations.Add(std::move(a));
  doc->SelectRect(100, 109, 200, 209);
  ASSERT_TRUE(CopyToClipboard(doc.get()));
  ASSERT_EQ(ClipImage().Width(), 10);
  ASSERT_EQ(ClipImage().Height(), 10);
  // The rectangle drawn where it was on the image: clip (2, 2) ... (6, 6).
  auto pix = [&](int x, int y) { return Fake.Picture.Words[size_t(9 - y) * 10 + x] & 0xFFFFFFu; };
  EXPECT_EQ(pix(2, 2), 0xFF0000u);
  EXPECT_EQ(pix(6, 6), 0xFF0000u);
  EXPECT_NE(pix(4, 4), 0xFF0000u);
  EXPECT_NE(pix(0, 0), 0xFF0000u);

  auto pasted = PasteAsNew();
  ASSERT_TRUE(pasted);
  const TAImage& b = *pasted->Image;
  ASSERT_TRUE(b.IsColor());
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(b.Plane(i)->At(x, y), doc->Image->Plane(i)->At(100 + x, 200 + y));
  double ra0, dec0, ra1, dec1;
  doc->Image->PixelToSky(100, 200, ra0, dec0);
  b.PixelToSky(0, 0, ra1, dec1);
  EXPECT_NEAR(ra1, ra0, 1e-9);
  EXPECT_NEAR(dec1, dec0, 1e-9);
  EXPECT_TRUE(pasted->SolutionChanged);
}

TEST_F(Clipboard, ForeignPictureWinsUntilTextOnly) {
  auto doc = Rich(20, 10, false);
  ASSERT_TRUE(CopyToClipboard(doc.get()));
  // Another program copies a picture: it is pasted, and the internal copy is dropped.
  TBitmap32 foreign(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) foreign.SetPixel(x, y, Rgb32(10 * x, 20 * y, 7));
  Fake.OtherProgramCopies(foreign);
  EXPECT_TRUE(ForeignClipboard());
  auto pasted = PasteAsNew();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->Image->Width(), 5);
  EXPECT_EQ(pasted->Image->RedPlane->At(3, 2), 30.0f);
  EXPECT_EQ(pasted->Image->MainPlane.At(3, 2), 40.0f);
  EXPECT_TRUE(pasted->Image->Modified);
  EXPECT_EQ(pasted->ShortName().rfind("NoName", 0), 0u);
  EXPECT_EQ(ClipImage().Serial, 0);
  // Copy again; another program then copies only text: the internal copy is pasted.
  ASSERT_TRUE(CopyToClipboard(doc.get()));
  Fake.OtherProgramCopiesText();
  EXPECT_FALSE(ForeignClipboard());
  auto again = PasteAsNew();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Image->Width(), 20);
  // Empty clipboard: nothing left to paste.
  EmptyClipboard();
  EXPECT_FALSE(PasteAvailable());
  EXPECT_FALSE(PasteAsNew());
  EXPECT_EQ(ClipImage().Width(), 16);
}

TEST_F(Clipboard, PastedCentredInTheSelection) {
  TAImage target;
  target.Allocate(40, 30, false);
  target.Fill(-1);
  auto clipOf = [](int n, bool color) {
    auto c = std::make_unique<TAImage>();
    c->Allocate(n, n, color);
    for (int i = 0; i < 3; ++i)
      if (TBWImage* p = c->Plane(i))
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x) p->Row(y)[x] = float(100 * i + 10 * y + x);
    return c;
  };
  struct Case {
    int X1, Y1, X2, Y2, Clip, OX, OY;
  } cases[] = {
      {5, 6, 15, 16, 4, 3, 3},    // 11 x 11 receives 4 x 4 at (3, 3)
      {5, 6, 15, 16, 15, -2, -2}, // 15 x 15 cut by 2 on each side
      {30, 22, 39, 29, 12, -1, -2},  // at the image's corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clip);
    int ox, oy;
    auto clip = clipOf(c.Clip, false);
    CentreOffsets(c.X1, c.Y1, c.X2, c.Y2, c.Clip, c.Clip, ox, oy);
    EXPECT_EQ(ox, c.OX);
    EXPECT_EQ(oy, c.OY);
    TAImage t;
    target.CloneInto(t);
    PasteCentred(t, target, *clip, c.X1, c.Y1, c.X2, c.Y2, ox, oy);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const int j = x - c.X1 - ox, i = y - c.Y1 - oy;
        const bool in = x >= c.X1 && x <= c.X2 && y >= c.Y1 && y <= c.Y2 && j >= 0 && i >= 0 &&
                        j < c.Clip && i < c.Clip;
        ASSERT_EQ(t.GetPixel(x, y), in ? float(10 * i + j) : -1.0f) << x << "," << y;
      }
  }
  // A grey clip fills every plane of a colour image; a colour clip gives a grey image green.
  TAImage color;
  color.Allocate(8, 8, true);
  color.Fill(0);
  auto grey = clipOf(2, false);
  PasteCentred(color, color, *grey, 0, 0, 7, 7, 3, 3);
  EXPECT_EQ(color.RedPlane->At(4, 4), 11.0f);
  EXPECT_EQ(color.BluePlane->At(4, 4), 11.0f);
  TAImage g;
  g.Allocate(8, 8, false);
  g.Fill(0);
  auto rgb = clipOf(2, true);
  PasteCentred(g, g, *rgb, 0, 0, 7, 7, 0, 0);
  EXPECT_EQ(g.GetPixel(1, 1), 11.0f);  // the main (green) plane of the clip
  // The clip's own mask blends with what is there; the target's selection then blends with
  // the image before the paste.
  auto masked = clipOf(2, false);
  masked->Mask.SetWeight(0, 0, 65535);
  masked->Mask.SetWeight(1, 0, 16384);
  TAImage t;
  t.Allocate(4, 4, false);
  t.Fill(1000);
  TAImage before;
  t.CloneInto(before);
  t.Mask.SetWeight(1, 0, 32768);
  t.Mask.SetWeight(0, 0, 65535);
  PasteCentred(t, before, *masked, 0, 0, 1, 1, 0, 0);
  EXPECT_EQ(t.GetPixel(0, 0), 0.0f);
  const double w = 16384 / 65535.0, v = w * 1 + (1 - w) * 1000, m = 32768 / 65535.0;
  EXPECT_NEAR(t.GetPixel(1, 0), m * v + (1 - m) * 1000, 1e-3);
  EXPECT_EQ(t.GetPixel(0, 1), 1000.0f);  // clip weight 0 and no target selection weight
}

TEST_F(Clipboard, IntoSelectionNeedsOneAndIsUndoable) {
  auto doc = doctest::MakeDoc(30, 20);
  auto source = doctest::MakeDoc(6, 4);
  ASSERT_TRUE(CopyToClipboard(source.get()));
  EXPECT_FALSE(PasteIntoSelection(doc.get()));
  ASSERT_EQ(Notes.Shown.size(), 1u);
  EXPECT_EQ(Notes.Shown[0], "Paste|A selection is required for this operation");
  doc->SelectRect(20, 29, 10, 19);  // at the right edge
  const auto before = doctest::Copy(*doc->Image);
  ASSERT_TRUE(PasteIntoSelection(doc.get()));
  EXPECT_EQ(doc->Image->GetPixel(22, 13), source->Image->GetPixel(0, 0));
  EXPECT_TRUE(doc->Image->Modified);
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_TRUE(doctest::SamePixels(*doc->Image, *before));
}

TEST_F(Clipboard, PasteWindowComposesAndCancels) {
  // Add with opacity 50 % over s = 100 with c = 20 gives 110; Subtract at 100 % gives 80.
  TAImage saved, clip, t;
  saved.Allocate(6, 5, false);
  saved.Fill(100);
  clip.Allocate(2, 2, false);
  clip.Fill(20);
  saved.CloneInto(t);
  ASSERT_TRUE(ComposeClip(t, saved, clip, TPasteMode::Add, 0.5, 1, 2));
  EXPECT_EQ(t.GetPixel(1, 2), 110.0f);
  EXPECT_EQ(t.GetPixel(2, 3), 110.0f);
  EXPECT_EQ(t.GetPixel(3, 3), 100.0f);
  ASSERT_TRUE(ComposeClip(t, saved, clip, TPasteMode::Subtract, 1.0, 4, 0));
  EXPECT_EQ(t.GetPixel(5, 1), 80.0f);
  EXPECT_EQ(t.GetPixel(1, 2), 100.0f) << "the pixels it left are restored";
  ASSERT_TRUE(ComposeClip(t, saved, clip, TPasteMode::Replace, 1.0, -1, -1));
  EXPECT_EQ(t.GetPixel(0, 0), 20.0f);
  EXPECT_FALSE(ComposeClip(t, clip, clip, TPasteMode::Replace, 1, 0, 0)) << "saved of another size";

  // The window: centred on the pointer, dragged, cancelled - nothing to undo afterwards.
  auto doc = doctest::MakeDoc(50, 40);
  auto source = doctest::MakeDoc(8, 6);
  ASSERT_TRUE(CopyToClipboard(source.get()));
  const auto before = doctest::Copy(*doc->Image);
  TPasteIntoSession s;
  TMadeDocument dup;
  ASSERT_TRUE(s.Begin(*doc, 20, 30, dup));
  EXPECT_FALSE(dup);
  EXPECT_TRUE(IsPreviewOpen());
  EXPECT_EQ(s.X, 16);
  EXPECT_EQ(s.Y, 27);
  EXPECT_EQ(doc->Image->GetPixel(16, 27), source->Image->GetPixel(0, 0));
  TPasteIntoSession other;
  EXPECT_FALSE(other.Begin(*doc, 0, 0, dup)) << "one live preview at a time";
  // Joystick at 200 % (96 per 48): 10 screen pixels right, 4 down move by 7 and -3.
  s.DragStart(100, 100);
  s.DragMove(110, 104, 96);
  EXPECT_EQ(s.X, 16 + 7);
  EXPECT_EQ(s.Y, 27 - 3);
  EXPECT_EQ(doc->Image->GetPixel(16, 27), before->GetPixel(16, 27));
  s.Cancel();
  EXPECT_FALSE(IsPreviewOpen());
  EXPECT_TRUE(doctest::SamePixels(*doc->Image, *before));
  EXPECT_FALSE(doc->CanUndo());

  // OK remembers opacity and mode for the next window.
  TPasteIntoSession s2;
  ASSERT_TRUE(s2.Begin(*doc, 5, 5, dup));
  EXPECT_EQ(s2.OpacityPercent, 100);
  s2.OpacityPercent = 40;
  s2.Mode = TPasteMode::Add;
  s2.Preview();
  s2.Confirm();
  EXPECT_TRUE(doc->Image->Modified);
  EXPECT_TRUE(doc->CanUndo());
  TPasteIntoSession s3;
  ASSERT_TRUE(s3.Begin(*doc, 5, 5, dup));
  EXPECT_EQ(s3.OpacityPercent, 40);
  EXPECT_EQ(s3.Mode, TPasteMode::Add);
  s3.Cancel();
  TPasteIntoSession::RememberedOpacity = 100;
  TPasteIntoSession::RememberedMode = TPasteMode::Replace;
}

}  // namespace
