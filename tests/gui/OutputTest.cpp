// The output windows on real widgets: File > Save view through its dialog (every type, the
// dialog's memory, what the picture holds), Copy and Paste through the system clipboard
// (QClipboard), Paste into a selection at the image edge, and the "Paste into image" window.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMimeData>
#include <QTest>
#include <cmath>
#include <string>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "app/fChild.h"
#include "app/fMain.h"
#include "core/ImaColor.h"
#include "doc/DocClipboard.h"
#include "doc/DocOpen.h"
#include "doc/DocSaveView.h"
#include "files/ImaFiles.h"
#include "visual/Visu.h"
#include "widgets/NumEdit.h"
#include "windows/DocHub.h"
#include "windows/OutputWindows.h"
#include "windows/QtClipboard.h"
#include "windows/ToolWindows.h"
#include "windows/fPasteInto.h"
#include "windows/fSaveView.h"

namespace {

using guitest::Q;
using guitest::TFrame;

// A w x h document whose pixels all differ, shown in its window.
TAstroDocument* OpenDoc(TFrame& f, int w, int h, bool isFloat = false) {
  auto doc = TAstroDocument::NewBlank(w, h, false, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) doc->Image->MainPlane.Row(y)[x] = float(x + 50 * y) + (isFloat ? 0.25f : 0.0f);
  doc->Image->IsFloat = isFloat;
  doc->Image->SetDefaultHeader(isFloat ? -32 : 16);
  doc->RecomputeStatistics();
  AutoViewRange(*doc->Image);
  doc->FileName = testutil::ScratchDir() + "/source.fits";
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  d->ClearModified();
  QApplication::processEvents();
  return d;
}

TMainChild* ChildOf(TAstroDocument* d) { return dynamic_cast<TMainChild*>(d->View); }

// The 0x00RRGGBB of a loaded picture's pixel (image coordinates).
uint32_t Rgb(const TAImage& im, int x, int y) {
  auto level = [](float v) { return uint32_t(std::lround(v)) & 255u; };
  if (!im.IsColor()) return level(im.GetPixel(x, y)) * 0x010101u;
  return level(im.RedPlane->At(x, y)) << 16 | level(im.MainPlane.At(x, y)) << 8 | level(im.BluePlane->At(x, y));
}

// Answers the view dialog: the type chosen and a whole path typed into the name box (the
// dialog's own folder stays where it was, as when a user types).
std::function<bool(QDialog&)> ChooseView(int type, const std::string& path) {
  return [type, path](QDialog& d) {
    auto& dialog = dynamic_cast<QFileDialog&>(d);
    dialog.selectNameFilter(ViewSaveFilters()[type - 1]);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (!name) return false;
    name->setText(Q(path));
    return true;
  };
}

TEST(GuiSaveView, EveryTypeThroughTheDialogWritesWhatTheWindowShows) {
  const std::string dir = testutil::ScratchDir();
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* d = OpenDoc(f, 40, 30);
  QDir().mkpath(Q(dir + "/images"));
  d->FileName = dir + "/images/source.fits";  // the dialog starts there, the saves go elsewhere
  d->Image->Header.WriteString("OBJECT", "M 31", true);
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akEllipse, a->X1 = 5, a->Y1 = 4, a->X2 = 30, a->Y2 = 20, a->ShapeColor = 0xFF4000;
  d->Annotations.Add(std::move(a));
  d->UpdateViews();
  const QImage shown = ChildOf(d)->ViewImage();

  struct TCase {
    int Type;
    const char* Typed;
    const char* Written;
  };
  // The 16-bit TIFF type gives the typed PNG name its own extension.
  const TCase cases[] = {{1, "v.jpg", "v.jpg"}, {2, "v8.png", "v8.png"}, {3, "v16.png", "v16.png"},
                         {4, "v8.tif", "v8.tif"}, {5, "m31.png", "m31.tif"}, {6, "v.bmp", "v.bmp"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    f.DialogAnswer = ChooseView(c.Type, dir + "/" + c.Typed);
    f->Action("save-view")->trigger();
    const std::string path = dir + "/" + c.Written;
    TLoadResult r = LoadImage(path);
    ASSERT_TRUE(r.Image) << r.Message;
    const TAImage& im = *r.Image;
    ASSERT_EQ(im.Width(), 40);
    EXPECT_EQ(d->FileName, path) << "the image takes the saved name";
    EXPECT_EQ(f->Recent().Entries().front().FileName, path);
    if (ViewTypeIsSixteenBit(c.Type)) {
      float top = 0;
      for (int i = 0; i < im.Count(); ++i) top = std::max(top, im.MainPlane.Data[i]);
      EXPECT_EQ(top, 65535.0f) << "the stretch at 16-bit resolution";
      continue;
    }
    double diff = 0;
    int exact = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t want = shown.pixel(x, 29 - y) & 0xFFFFFF, got = Rgb(im, x, y);
        exact += want == got;
        for (int s = 0; s < 24; s += 8) diff += std::abs(int((want >> s) & 255) - int((got >> s) & 255));
      }
    if (c.Type == 1)
      EXPECT_LT(diff / (40 * 30 * 3), 6) << "JPEG is close to the window's picture";
    else
      EXPECT_EQ(exact, 40 * 30) << "the window's picture, annotation included";
  }
  // The FITS header travels in the PNG.
  TLoadResult png = LoadImage(dir + "/v8.png");
  ASSERT_TRUE(png.Image);
  EXPECT_EQ(png.Image->Header.ReadString("OBJECT"), "M 31");

  // Hidden annotations stay out of the picture, as they are out of the window.
  f->Action("annot-hide")->trigger();
  const QImage bare = ChildOf(d)->ViewImage();
  EXPECT_NE(bare, shown);
  f.DialogAnswer = ChooseView(2, dir + "/bare.png");
  f->Action("save-view")->trigger();
  TLoadResult b = LoadImage(dir + "/bare.png");
  ASSERT_TRUE(b.Image);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Rgb(*b.Image, x, y), bare.pixel(x, 29 - y) & 0xFFFFFF) << x << "," << y;

  // The next dialog starts with the last type in the last folder; Cancel writes nothing.
  QString filter, folder, name;
  f.DialogAnswer = [&](QDialog& dlg) {
    auto& fd = dynamic_cast<QFileDialog&>(dlg);
    filter = fd.selectedNameFilter();
    folder = fd.directory().absolutePath();
    name = QFileInfo(fd.selectedFiles().value(0)).fileName();
    return false;
  };
  f->Action("save-view")->trigger();
  EXPECT_EQ(filter, ViewSaveFilters()[1]);
  EXPECT_EQ(folder, QDir(Q(dir)).absolutePath());
  EXPECT_EQ(name, "bare.png");
}

TEST(GuiClipboard, CopyAndPasteKeepTheDataAndTheForeignRule) {
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* d = OpenDoc(f, 30, 20, true);
  d->Image->Header.WriteString("OBJECT", "NGC 7000", true);
  d->SetVisualization(0, 600, 100);
  d->SetPalette(4, 0);
  // A graded selection over rows 3 ... 8.
  for (int y = 3; y <= 8; ++y)
    for (int x = 0; x < 30; ++x) d->Image->Mask.SetWeight(x, y, uint16_t(10000 * (y - 2)));
  d->Image->Mask.Changed();
  f->UpdateAnyimageMenus();

  // Copy: the picture goes to the system clipboard marked as ours, the data into ClipImage.
  f->Action("copy")->trigger();
  EXPECT_EQ(ClipImage().Serial, 1);
  ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(TQtClipboard::kOwnFormat));
  EXPECT_FALSE(ForeignClipboard());
  const QImage picture = QApplication::clipboard()->image();
  EXPECT_EQ(picture.size(), QSize(30, 6)) << "the bounding rectangle of the mask";

  // Paste as new: the copy, not the picture.
  f->Action("paste-new")->trigger();
  TAstroDocument* p = f->Active();
  ASSERT_NE(p, d);
  ASSERT_EQ(p->Image->Width(), 30);
  ASSERT_EQ(p->Image->Height(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(p->Image->GetPixel(x, y), d->Image->GetPixel(x, y + 3)) << x << "," << y;
  EXPECT_TRUE(p->Image->IsFloat);
  EXPECT_EQ(p->Image->Header.ReadString("OBJECT"), "NGC 7000");
  EXPECT_EQ(p->Image->ViewHigh, 600.0f);
  EXPECT_EQ(p->Image->ViewLow, 100.0f);
  EXPECT_EQ(p->Image->Visu.Palette.Kind(), 4);
  ASSERT_TRUE(p->Image->Mask.IsActive());
  EXPECT_EQ(p->Image->Mask.Weight(7, 2), 30000);
  EXPECT_EQ(p->Image->Mask.Weight(7, 0), 10000);

  // Text copied meanwhile is no picture: the copy stays what is pasted.
  QApplication::clipboard()->setText("a note");
  EXPECT_FALSE(ForeignClipboard());
  f->UpdateAnyimageMenus();
  EXPECT_TRUE(f->Action("paste-new")->isEnabled());
  f->Action("paste-new")->trigger();
  EXPECT_EQ(f->Active()->Image->Height(), 6);

  // Another program's picture wins, and the copy is let go.
  QImage other(7, 3, QImage::Format_RGB32);
  other.fill(QColor(10, 20, 30));
  QApplication::clipboard()->setImage(other);
  EXPECT_TRUE(ForeignClipboard());
  f->Action("paste-new")->trigger();
  TAstroDocument* q = f->Active();
  ASSERT_EQ(q->Image->Width(), 7);
  EXPECT_EQ(q->Image->GetRGB(2, 1).G, 20.0f);
  EXPECT_EQ(ClipImage().Serial, 0);

  // Empty clipboard: nothing left to paste.
  f->Action("empty-clipboard")->trigger();
  const QMimeData* left = QApplication::clipboard()->mimeData();
  EXPECT_TRUE(!left || !left->hasImage());
  EXPECT_FALSE(f->Action("paste-new")->isEnabled());
  EXPECT_FALSE(f->Action("paste")->isEnabled()) << "the submenu too";
}

TEST(GuiClipboard, PasteIntoASelectionAtTheImageEdge) {
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* source = OpenDoc(f, 9, 9);
  f->Action("copy")->trigger();
  TAstroDocument* d = OpenDoc(f, 40, 30);
  // The 5 x 5 corner receives the middle of the 9 x 9 clip (offsets -2, -2).
  d->SelectRect(35, 39, 25, 29);
  f->UpdateAnyimageMenus();
  f->Action("paste-into")->trigger();
  for (int y = 20; y < 30; ++y)
    for (int x = 30; x < 40; ++x) {
      const bool inside = x >= 35 && y >= 25;
      const float want = inside ? source->Image->GetPixel(x - 35 + 2, y - 25 + 2) : float(x + 50 * y);
      ASSERT_EQ(d->Image->GetPixel(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(d->CanUndo());
  // Without a selection it says so and changes nothing.
  d->SelectPoint(3, 3);
  d->SelectionKind = 0;
  f.Notes.Shown.clear();
  f->Action("paste-into")->trigger();
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back(), "Paste|A selection is required for this operation");
}

TEST(GuiPasteInto, PreviewsDragsConfirmsAndCancels) {
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* d = OpenDoc(f, 40, 30);
  d->SelectRect(0, 3, 0, 3);
  f->Action("copy")->trigger();  // the clip: values x + 50 y of the 4 x 4 corner
  d->SelectionKind = 0;
  d->Points.clear();
  // The popup's Paste centres the clip on the last pointer position over the window.
  DocHub().Pointer(d, 20.2, 10.7);
  OpenToolWindow(TToolKind::PasteInto, d);
  TFormPasteInto* w = TFormPasteInto::Current();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsPreviewOpen());
  EXPECT_EQ(w->EdX()->Value(), 18);
  EXPECT_EQ(w->EdY()->Value(), 9);
  EXPECT_EQ(d->Image->GetPixel(18, 9), 0.0f) << "the clip's (0, 0) is previewed there";
  EXPECT_EQ(d->Image->GetPixel(21, 12), 3.0f + 150);
  OpenToolWindow(TToolKind::PasteInto, d);
  EXPECT_EQ(TFormPasteInto::Current(), w) << "one live preview at a time";

  // Add at 50 %: 0.5 (c + s) + 0.5 s.
  w->EdOpacity()->setText("50");
  w->CbMode()->setCurrentIndex(1);
  const float s = 19 + 50 * 10, c = 1 + 50 * 1;
  EXPECT_FLOAT_EQ(d->Image->GetPixel(19, 10), 0.5f * (c + s) + 0.5f * s);
  // Moving the clip puts back every pixel it leaves.
  w->EdX()->setText("30");
  EXPECT_EQ(d->Image->GetPixel(19, 10), s);
  // The joystick: at 100 % a pointer move of 3 right and 2 down moves the clip 3 right and 2
  // down the picture.
  QTest::mousePress(w->Joystick(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QMouseEvent move(QEvent::MouseMove, QPointF(33, 32), w->Joystick()->mapToGlobal(QPointF(33, 32)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w->Joystick(), &move);
  QTest::mouseRelease(w->Joystick(), Qt::LeftButton, Qt::NoModifier, QPoint(33, 32));
  EXPECT_EQ(w->EdX()->Value(), 33);
  EXPECT_EQ(w->EdY()->Value(), 7);

  // Cancel: the image as it was, and nothing to undo.
  w->CancelPaste();
  QApplication::processEvents();
  EXPECT_EQ(TFormPasteInto::Current(), nullptr);
  EXPECT_FALSE(IsPreviewOpen());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(d->Image->GetPixel(x, y), float(x + 50 * y));
  EXPECT_FALSE(d->CanUndo());

  // OK keeps the paste, marks the image and remembers opacity and mode for the next time.
  OpenToolWindow(TToolKind::PasteInto, d);
  w = TFormPasteInto::Current();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->EdOpacity()->Value(), 100) << "Cancel remembers nothing";
  w->CbMode()->setCurrentIndex(2);
  w->Confirm();
  QApplication::processEvents();
  EXPECT_EQ(d->Image->GetPixel(18, 9), float(18 + 50 * 9) - 0.0f);
  EXPECT_EQ(d->Image->GetPixel(19, 10), s - c);
  EXPECT_TRUE(d->NeedsSave());
  EXPECT_TRUE(d->CanUndo());
  EXPECT_EQ(TPasteIntoSession::RememberedMode, TPasteMode::Subtract);
  TPasteIntoSession::RememberedMode = TPasteMode::Replace;

  // Closing the image closes the window without touching anything else.
  OpenToolWindow(TToolKind::PasteInto, d);
  ASSERT_NE(TFormPasteInto::Current(), nullptr);
  ChildOf(d)->CloseDiscarding();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the window goes
  EXPECT_EQ(TFormPasteInto::Current(), nullptr);
  EXPECT_FALSE(IsPreviewOpen());
}

}  // namespace
