/*
 * Covers the document's numbering and default names, the save-in-place rules, selection clamping,
 * the single undo copy that UndoRedo swaps back and forth, commits and their view notifications,
 * views made by the factory, and header preparation with a FITS round trip. Most tests build
 * windowless documents with MakeDoc and attach a TFakeView, then read the view's recorded calls.
 * Tests that need real views install a TFakeFactory through TFactoryScope, and the factory owns
 * every document it is given. The undo copy is shared by all images, so the order of
 * SnapshotForUndo calls between documents matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "core/Errors.h"
#include "doc/DocGeometry.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "visual/Visu.h"

using namespace doctest;

#ifdef _WIN32
// SEP joins with neighbouring string literals by plain concatenation, so paths such as SEP "data"
// SEP "m31.fit" use the platform's separator.
#define SEP "\\"
#else
#define SEP "/"
#endif

TEST(DocumentNames, TitlesNumberDocumentsThatGetAView) {
  auto made = MakeDoc(8, 8);
  // The counter is read before any view exists, so a, b and c get base + 1, base + 2 and base + 3
  // whatever tests ran earlier.
  const int base = TAstroDocument::DocumentCounter();
  // Before its view a document carries the counter's current value, not a new number.
  EXPECT_EQ(made->Number, base);
  TAstroDocument* a = TAstroDocument::CreateView(std::move(made), 0);
  ASSERT_TRUE(a);
  TAstroDocument* b = TAstroDocument::CreateView(MakeDoc(8, 8), 0);
  ASSERT_TRUE(b);
  // Closing b does not lower the counter, so c gets base + 3 and not base + 2.
  b->Close();  // closing #2 frees nothing for reuse
  TAstroDocument* c = TAstroDocument::CreateView(MakeDoc(8, 8), 0);
  ASSERT_TRUE(c);
  a->FileName = SEP "data" SEP "m31.fit";
  EXPECT_EQ(a->Title(), "#" + std::to_string(base + 1) + " m31.fit");
  EXPECT_EQ(c->Number, base + 3);
  a->Close();
  c->Close();
}

TEST(DocumentNames, DefaultNamesCountPerKindAndWrap) {
  auto doc = MakeDoc(4, 4);
  doc->FileName = SEP "data" SEP "m31.fit";
  doc->AssignDefaultName(0);
  const std::string first = doc->ShortName();
  ASSERT_EQ(first.substr(0, 6), "NoName");
  // The two characters after "NoName" hold the counter, zero-padded by the %.2d below.
  const int n0 = std::stoi(first.substr(6, 2));
  // Only the file part is replaced and the folder of the old name is kept.
  EXPECT_EQ(doc->FileName, SEP "data" SEP + first);
  // Dark has its own counter: it does not move NoName's.
  doc->AssignDefaultName(1);
  EXPECT_EQ(doc->ShortName().substr(0, 4), "Dark");
  // This call and the earlier one at n0 make 101 names in all, so the number comes back to n0
  // after exactly 100 steps.
  for (int i = 0; i < 100; ++i) doc->AssignDefaultName(0);
  // 100 names later the number has wrapped to where it started.
  char expected[16];
  std::snprintf(expected, sizeof expected, "NoName%.2d.fit", n0);
  EXPECT_EQ(doc->ShortName(), expected);
  EXPECT_EQ(doc->FileName, SEP "data" SEP + std::string(expected));
}

TEST(DocumentNames, SaveInPlaceNeedsFitsExtensionAndFolder) {
  struct {
    const char* Name;
    bool InPlace;
  } cases[] = {
      {SEP "data" SEP "m31.fit", true},   {SEP "data" SEP "m31.FITS", true},
      {SEP "data" SEP "m31.fts", true},   {SEP "data" SEP "m31.png", false},
      {"m31.fit", false},                 {SEP "data.fit" SEP "noext", false},
  };
  auto doc = MakeDoc(4, 4);
  for (const auto& c : cases) {
    doc->FileName = c.Name;
    EXPECT_EQ(doc->CanSaveInPlace(), c.InPlace) << c.Name;
  }
  // An image of an extension, or one plane of a cube, would replace the whole file.
  doc->FileName = SEP "data" SEP "m31.fit";
  // Of the three sources set here, only the last one, whose first two fields are 0 and 1, still
  // allows saving in place.
  doc->Image->Source = TImageSource{1, 1, 1, false};
  EXPECT_FALSE(doc->CanSaveInPlace());
  doc->Image->Source = TImageSource{0, 2, 5, false};
  EXPECT_FALSE(doc->CanSaveInPlace());
  doc->Image->Source = TImageSource{0, 1, 3, true};
  EXPECT_TRUE(doc->CanSaveInPlace());
  doc->FileName = SEP "d" SEP "m31.fit";
  // The folder is dropped and the extension is replaced, whether or not it is given with a leading
  // dot.
  EXPECT_EQ(doc->NameWithExtension("png"), "m31.png");
  EXPECT_EQ(doc->NameWithExtension(".tif"), "m31.tif");
}

TEST(DocumentSelection, RectangleClampedNormalizedAndDescribed) {
  auto doc = MakeDoc(100, 50);
  TFakeView view;
  doc->View = &view;
  // The corners are swapped into order, so the rectangle runs from [10,5] to [20,9]: 20 - 10 + 1 =
  // 11 wide and 9 - 5 + 1 = 5 high.
  doc->SelectRect(20, 10, 9, 5);
  EXPECT_EQ(doc->SelectionKind, 1);
  EXPECT_EQ(doc->SelectionText(), "Rectangle:  11x5  [10,5] [20,9]");
  EXPECT_EQ(view.Count("UpdateOverlays"), 1);
  // A click without a drag keeps the previous selection.
  doc->SelectRect(3, 3, 4, 4);
  EXPECT_EQ(doc->SelRect.X1, 10);
  // Dragged beyond the edges: stored clamped.
  doc->SelectRect(-5, 500, 60, -1);
  int x1, x2, y1, y2;
  EXPECT_TRUE(doc->GetSelectionRect(x1, x2, y1, y2));
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 99);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(y2, 49);
  doc->SelectPoint(3, 4);
  EXPECT_EQ(doc->SelectionKind, 0);
  EXPECT_EQ(doc->SelectionText(), "Point:  X = 3  Y = 4    ");
  // With a point selection GetSelectionRect returns false and leaves its outputs alone, so x2
  // still holds 99.
  EXPECT_FALSE(doc->GetSelectionRect(x1, x2, y1, y2));
  EXPECT_EQ(x2, 99);
  doc->View = nullptr;
}

TEST(DocumentUndo, SwapTwiceIsUndoThenRedo) {
  auto doc = MakeDoc(6, 5);
  auto before = Copy(*doc->Image);
  // The snapshot must come before the change, and CommitChange after it, so that the first
  // UndoRedo brings back the untouched pixels and DataMin.
  doc->SnapshotForUndo();
  doc->Image->AddConst(10);
  doc->CommitChange();
  auto after = Copy(*doc->Image);
  ASSERT_TRUE(doc->CanUndo());
  EXPECT_TRUE(doc->UndoRedo());
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
  EXPECT_EQ(doc->Image->DataMin, before->DataMin);
  EXPECT_FALSE(doc->Image->Modified);  // the copy's flag comes back with it
  EXPECT_TRUE(doc->UndoRedo());
  EXPECT_TRUE(SamePixels(*doc->Image, *after));
  EXPECT_TRUE(doc->Image->Modified);
}

// There is only one undo copy, so second's snapshot replaces first's and first can no longer swap.
TEST(DocumentUndo, AnotherImagesSnapshotTakesUndoAway) {
  auto first = MakeDoc(6, 5), second = MakeDoc(6, 5);
  first->SnapshotForUndo();
  first->Image->AddConst(1);
  auto changed = Copy(*first->Image);
  second->SnapshotForUndo();
  EXPECT_FALSE(first->CanUndo());
  EXPECT_FALSE(first->SwapWithBackup());
  EXPECT_FALSE(first->UndoRedo());
  EXPECT_TRUE(SamePixels(*first->Image, *changed));
  EXPECT_TRUE(second->CanUndo());
}

TEST(DocumentUndo, SwapCarriesShapeMaskAndAnnotations) {
  auto doc = MakeDoc(6, 4, /*color*/ false);
  TFakeView view;
  doc->View = &view;
  auto a = std::make_unique<TAnnotation>();
  a->X1 = 1, a->Y1 = 1, a->X2 = 2, a->Y2 = 2;
  doc->Annotations.Add(std::move(a));
  // The conversion to colour is what UndoRedo later reverses, because the image comes back grey
  // after the flip.
  ASSERT_TRUE(ConvertDocumentFormat(*doc, TDataFormat::Color));
  EXPECT_TRUE(doc->Image->IsColor());
  FlipDocument(*doc, true);  // moves the annotation after the snapshot
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_FALSE(doc->Image->IsColor());
  // Going from colour back to grey changes the image's shape, so the view hears of it exactly
  // once.
  EXPECT_EQ(view.Count("ImageShapeChanged"), 1);
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 1);  // the annotation as it was at the snapshot
  // Each image's planes still point at its own mask after the swap.
  EXPECT_EQ(doc->Image->MainPlane.Mask, &doc->Image->Mask);
  // The colour image that was swapped out now sits in the backup, and all three of its planes must
  // point at the backup's own mask.
  const TAImage& backup = BackupImage();
  EXPECT_EQ(backup.MainPlane.Mask, &backup.Mask);
  ASSERT_TRUE(backup.RedPlane);
  EXPECT_EQ(backup.RedPlane->Mask, &backup.Mask);
  EXPECT_EQ(backup.BluePlane->Mask, &backup.Mask);
  doc->View = nullptr;

  // The selection weights travel with their pixels.
  auto masked = MakeDoc(6, 4);
  masked->Image->Mask.SetWeight(1, 1, 65535);
  masked->SnapshotForUndo();
  FlipDocument(*masked, true);
  EXPECT_EQ(masked->Image->Mask.Weight(4, 1), 65535);
  ASSERT_TRUE(masked->UndoRedo());
  EXPECT_EQ(masked->Image->Mask.Weight(1, 1), 65535);
  EXPECT_EQ(masked->Image->Mask.Weight(4, 1), 0);
}

// The weight set before the snapshot is not brought back by the swap, because the mask was
// released afterwards.
TEST(DocumentUndo, UndoDropsSelectionTheImageNoLongerHas) {
  auto doc = MakeDoc(6, 4);
  doc->Image->Mask.SetWeight(2, 2, 40000);
  doc->SnapshotForUndo();
  doc->Image->Mask.Release();
  ASSERT_TRUE(doc->SwapWithBackup());
  EXPECT_FALSE(doc->Image->Mask.IsActive());
}

// The copy belongs to the image's serial, and destroying the document empties it, so its serial
// becomes 0.
TEST(DocumentUndo, ClosingTheImageEmptiesTheCopy) {
  auto doc = MakeDoc(6, 4);
  doc->SnapshotForUndo();
  const int32_t serial = doc->Image->Serial;
  EXPECT_EQ(BackupImage().Serial, serial);
  doc.reset();
  EXPECT_EQ(BackupImage().Serial, 0);
}

TEST(DocumentCommit, RecomputesForFormatAndNotifiesTheView) {
  auto doc = MakeDoc(4, 3, false, /*isFloat*/ false);
  TFakeView view;
  doc->View = &view;
  // On commit an integer image is rounded half to even, so 2.5 becomes 2 and -7.6 becomes -8,
  // which is the new DataMin.
  doc->Image->MainPlane.Row(0)[0] = 2.5f;   // integer format: rounded to even on commit
  doc->Image->MainPlane.Row(0)[1] = -7.6f;
  doc->CommitChange();
  EXPECT_EQ(doc->Image->MainPlane.At(0, 0), 2.0f);
  EXPECT_EQ(doc->Image->DataMin, -8.0f);
  EXPECT_EQ(view.Count("UpdateViews"), 1);
  EXPECT_TRUE(doc->Image->Modified);
  EXPECT_TRUE(doc->NeedsSave());
  doc->ClearModified();
  EXPECT_FALSE(doc->NeedsSave());
  // NeedsSave is true for a modified image, for modified annotations and for pending header edits,
  // each on its own.
  doc->Annotations.Modified = true;
  EXPECT_TRUE(doc->NeedsSave());
  doc->ClearModified();
  view.PendingHeaderEdits = true;
  EXPECT_TRUE(doc->NeedsSave());
  doc->ApplyPendingHeaderEdits();
  EXPECT_FALSE(doc->NeedsSave());
  doc->View = nullptr;
}

TEST(DocumentViews, FactoryViewsCaptionsAndFailures) {
  TFakeFactory factory;
  TFactoryScope scope(&factory);
  // The test expects zoom code 2 to show as "[300%]" in the caption.
  TAstroDocument* doc = TAstroDocument::CreateView(MakeDoc(10, 10), 2);
  ASSERT_TRUE(doc);
  auto viewed = MakeDoc(4, 4);
  viewed->View = doc->View;
  // A document that already has a view is refused with EImageError.
  EXPECT_THROW(TAstroDocument::CreateView(std::move(viewed), 0), EImageError);
  doc->FileName = SEP "x" SEP "a.fit";
  doc->ShowView();
  TFakeView& v = *factory.Views[0];
  EXPECT_EQ(v.Caption, doc->Title() + "  [300%]");
  EXPECT_EQ(v.Count("Show"), 1);
  doc->UpdateCaption(true);
  EXPECT_EQ(v.Caption, "<< Selected >>  " + doc->Title());
  // A duplicate opens its own window at the source's zoom, is named NoNN and modified.
  auto dup = doc->Duplicate();
  ASSERT_TRUE(dup);
  ASSERT_EQ(factory.Views.size(), 2u);
  EXPECT_EQ(factory.Views[1]->ZoomCode, 2);
  EXPECT_EQ(dup->ShortName().substr(0, 6), "NoName");
  EXPECT_EQ(dup->FileName.substr(0, 3), SEP "x" SEP);
  EXPECT_TRUE(dup->Image->Modified);
  EXPECT_TRUE(SamePixels(*dup->Image, *doc->Image));
  EXPECT_NE(dup->Image->Serial, doc->Image->Serial);
  // A window that cannot be made: no document.
  factory.Fail = true;
  EXPECT_EQ(doc->Duplicate(), nullptr);
}

TEST(DocumentHeader, PrepareHeaderForSaveWritesTheCardsTheOptionsAsk) {
  auto doc = MakeDoc(16, 8);
  TAImage& im = *doc->Image;
  im.Header.WriteString("TELESCOP", "Old scope", true);
  // The range given as 900 and then 100 reads back as Low 100 and High 900.
  SetViewRange(im, 0, 900.0f, 100.0f);
  auto a = std::make_unique<TAnnotation>();
  a->Text = "M 31";
  doc->Annotations.Add(std::move(a));
  TDocOptions o;
  o.AddObsKeysOnSave = true;
  o.AddInsKeysOnSave = true;
  o.Observer = "Ann";
  o.Telescope = "New scope";
  o.Focal = 1234;
  doc->PrepareHeaderForSave(o);
  EXPECT_EQ(im.Header.ReadString("OBSERVER"), "Ann");
  EXPECT_EQ(im.Header.ReadString("TELESCOP"), "Old scope");  // DontOverwriteKeys by default
  EXPECT_EQ(im.Header.ReadNumber("FOCALLEN"), 1234);
  TDisplayKeys k = im.Header.ReadDisplayKeys();
  EXPECT_TRUE(k.Found);
  EXPECT_EQ(k.Low, 100);
  EXPECT_EQ(k.High, 900);
  EXPECT_EQ(im.Header.AnnotationCards().size(), 1u);

  o.DontOverwriteKeys = false;
  o.AddVisuKeys = false;
  // With AddVisuKeys off, this key, deleted beforehand, is not written again.
  im.Header.DeleteKey("ZIDERAZA");
  doc->PrepareHeaderForSave(o);
  EXPECT_EQ(im.Header.ReadString("TELESCOP"), "New scope");
  EXPECT_FALSE(im.Header.HasKey("ZIDERAZA"));

  // Deleting every annotation and saving must not leave the old cards behind.
  doc->Annotations.Clear();
  doc->Annotations.Modified = true;
  doc->PrepareHeaderForSave(o);
  EXPECT_TRUE(im.Header.AnnotationCards().empty());
}

TEST(DocumentHeader, AnnotationsAndMovedSolutionSurviveAFitsFile) {
  const std::string dir = testutil::ScratchDir();
  auto doc = MakeDoc(40, 30);
  TAImage& im = *doc->Image;
  const double s[8] = {1.0, 0.5, -1e-5, 2e-6, 1e-4, 3e-6, 1.1e-5, -2e-4};
  std::copy(s, s + 8, im.Astrometry);
  im.HasAstrometry = true;
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akCircle;
  a->X1 = 5, a->Y1 = 6, a->X2 = 9, a->Y2 = 10;
  a->Text = "star";
  doc->Annotations.Add(std::move(a));
  double ra0, dec0;
  im.PixelToSky(7, 8, ra0, dec0);
  // The 40-pixel-wide flip moves the annotation's X1 from 5 to 40 - 1 - 5 = 34 and its X2 from 9
  // to 30.
  FlipDocument(*doc, true);  // the pixel (7, 8) is now at (32, 8)
  TDocOptions o;
  o.AddPolyKeys = false;  // the moved solution is written all the same
  doc->PrepareHeaderForSave(o);
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, dir + "/a.fits", message)) << message;

  // The image is reloaded from the file into a new document, so the annotations and the solution
  // come only from the written header.
  TLoadResult r = LoadImage(dir + "/a.fits");
  ASSERT_TRUE(r.Image);
  ASSERT_TRUE(r.Flags & LoadFlag::FitsHeader);
  auto back = TAstroDocument::FromImage(std::move(r.Image));
  back->ReadAnnotationsFromHeader();
  ASSERT_EQ(back->Annotations.Count(), 1);
  const TAnnotation& b = *back->Annotations.Item(0);
  EXPECT_EQ(b.Text, "star");
  EXPECT_EQ(b.X1, 34);
  EXPECT_EQ(b.X2, 30);
  EXPECT_FALSE(back->Annotations.Modified);
  ASSERT_TRUE(back->Image->HasAstrometry);
  double ra, dec;
  // After the flip, pixel (32, 8) must map to the same sky point that (7, 8) had before it.
  back->Image->PixelToSky(32, 8, ra, dec);
  EXPECT_NEAR(ra, ra0, 1e-7);
  EXPECT_NEAR(dec, dec0, 1e-7);
}
