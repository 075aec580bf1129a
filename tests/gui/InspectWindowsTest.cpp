// The inspection windows driven as a user drives them, with synthetic events: the histogram
// window's sliders, buttons, plot mouse and transfer-function files; the statistics window's
// text; the local zoom following the pointer, its buttons, keys and mouse; the header editor's
// edits through close, save and reload, and the lines it refuses.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/ToneBar.h"
#include "core/HeaderCheck.h"
#include "doc/DocClipboard.h"
#include "doc/DocOpen.h"
#include "doc/DocStats.h"
#include "visual/TransferFile.h"
#include "visual/Visu.h"
#include "windows/DocHub.h"
#include "windows/InspectWindows.h"
#include "windows/ToolWindows.h"
#include "windows/fHeader.h"
#include "windows/fHisto.h"
#include "windows/fStats.h"
#include "windows/fZoom.h"

namespace {

using guitest::Q;
using guitest::TFrame;

// A frame with the inspection windows registered; file dialogs answer with Answer (a path,
// or cancel when empty).
struct TInspectFrame : TFrame {
  std::string Answer;
  TInspectFrame() {
    RegisterInspectionWindows();
    DialogAnswer = [this](QDialog& d) {
      auto* fd = qobject_cast<QFileDialog*>(&d);
      if (!fd || Answer.empty()) return false;
      fd->selectFile(Q(Answer));
      return true;
    };
  }
};

// Posted events, and the windows closed meanwhile really gone.
void Settle() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// An integer w x h image, values rising to the right and upwards, shown in the frame.
TAstroDocument* AddRamp(TFrame& f, int w, int h, bool color = false, const char* name = "ramp.fits") {
  auto img = std::make_unique<TAImage>();
  img->Allocate(w, h, color);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img->MainPlane.SetPixel(x, y, float(x * 20 + y * 7));
      if (color) {
        img->RedPlane->SetPixel(x, y, float(x * 10));
        img->BluePlane->SetPixel(x, y, float(y * 30));
      }
    }
  img->Header.SetDefaultHeader(w, h, color, 16);
  img->RecomputeMinMax();
  TMainChild* c = f->AddImage(std::move(img), Q(name));
  EXPECT_NE(c, nullptr);
  Settle();
  return c ? c->Document() : nullptr;
}

void SetView(TAstroDocument& doc, int code, float high, float low) {
  doc.SetVisualization(code, high, low);
  doc.UpdateViews();
}

// A mouse event straight to a widget (the buttons held given, as a real drag has them).
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button) {
  Mouse(w, QEvent::MouseButtonPress, from, button, button);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
  Mouse(w, QEvent::MouseMove, to, Qt::NoButton, button);
  Mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

void ClickHalf(QWidget* button, bool right) {
  const QPoint at(right ? button->width() - 6 : 6, button->height() / 2);
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

QAction* ActionNamed(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* sub = ActionNamed(a->menu(), text)) return sub;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Histogram

TEST(GuiHistogram, OpensFromTheViewMenuOncePerDocumentAndOwnsTheRange) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 300, 200);
  SetView(*doc, 0, 100, 10);  // data up to 7393: the span is 255, from 0
  ASSERT_FALSE(IsHistogramOpen());
  // Another live preview (the paste window) is open: one at a time.
  SetPreviewOpen(true);
  EXPECT_EQ(TFormHisto::ShowHistogram(doc), nullptr);
  EXPECT_EQ(f.Shown().size(), 1u);
  SetPreviewOpen(false);
  f->Action("histogram")->trigger();
  TFormHisto* h = TFormHisto::For(doc);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Model().RangeSpan, 255);
  EXPECT_EQ(h->Model().RangeStart, 0);
  EXPECT_EQ(h->windowTitle(), Q("Histogram " + doc->Title()));
  EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(h->parentWidget())) << "an MDI child beside its image";
  EXPECT_EQ(f->Active(), doc) << "commands chosen in it work on its document";
  EXPECT_GT(h->Model().BinCount, 10);
  EXPECT_FALSE(h->Plot()->Picture.isNull());
  // A second choice brings the same window forward.
  f->Action("histogram")->trigger();
  EXPECT_EQ(TFormHisto::OpenCount(), 1);
  // It owns the view range and is the live preview.
  EXPECT_TRUE(IsHistogramOpen());
  EXPECT_TRUE(IsPreviewOpen());
  ASSERT_TRUE(f->ToneBar()->RangeOwnedElsewhere);
  EXPECT_TRUE(f->ToneBar()->RangeOwnedElsewhere());
  // A change made elsewhere moves the sliders.
  SetView(*doc, 0, 200, 50);
  EXPECT_EQ(h->SliderHigh()->value(), h->Model().SliderPosition(200));
  EXPECT_EQ(h->SliderLow()->value(), h->Model().SliderPosition(50));
  // The window closes with its document.
  for (TMainChild* c : f->Children()) c->CloseDiscarding();
  Settle();
  EXPECT_EQ(TFormHisto::OpenCount(), 0);
  EXPECT_FALSE(IsHistogramOpen());
  EXPECT_FALSE(IsPreviewOpen());
}

TEST(GuiHistogram, SlidersSetTheViewRangeAndTheImageWindowFollows) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 400, 300);
  SetView(*doc, -3, 2000, 100);  // span 4000 from 0
  TFormHisto* h = TFormHisto::ShowHistogram(doc);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->Model().RangeSpan, 4000);
  EXPECT_EQ(h->SliderHigh()->value(), 10000);
  EXPECT_EQ(h->SliderLow()->value(), 500);
  int repaints = 0;
  QObject::connect(&DocHub(), &TDocHub::DocumentChanged, h, [&](TAstroDocument* d, uint32_t what) {
    if (d == doc && (what & kChangedView)) ++repaints;
  });

  // Keys on the focused slider move it by its step of 50: 10 ADU here.
  h->SliderHigh()->setFocus();
  QTest::keyClick(h->SliderHigh(), Qt::Key_Right);
  EXPECT_EQ(doc->Image->ViewHigh, 2010);
  EXPECT_EQ(doc->Image->ViewLow, 100);
  EXPECT_EQ(doc->Image->TransferCode, -3) << "the transfer code is kept";
  EXPECT_EQ(repaints, 1) << "the image window repaints at once";
  // A drag of the low slider's handle to the right.
  QSlider* low = h->SliderLow();
  low->setFocus();
  QTest::keyClick(low, Qt::Key_PageUp);  // + 1000 steps = 200 ADU
  EXPECT_EQ(doc->Image->ViewLow, 300);
  EXPECT_EQ(doc->Image->ViewHigh, 2010);
  EXPECT_EQ(low->value(), 1500);
  // The lower slider pushed past the upper brings it along; the view never turns over.
  low->setValue(15000);
  EXPECT_GE(h->SliderHigh()->value(), low->value());
  EXPECT_LE(doc->Image->ViewLow, doc->Image->ViewHigh);
  EXPECT_EQ(repaints, 3);
}

TEST(GuiHistogram, ButtonHalvesGiveTheSpanBrightnessContrastAndCode) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 400, 300);
  SetView(*doc, 0, 2048, 100);
  TFormHisto* h = TFormHisto::ShowHistogram(doc);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->Model().RangeSpan, 4096);

  // "BIT", right half: the span doubles from the low end's eighth.
  ClickHalf(h->Button(THistoButton::Bit), true);
  EXPECT_EQ(h->Model().RangeSpan, 8192);
  EXPECT_EQ(h->Model().RangeStart, 100 - 8192 / 8.0);
  EXPECT_EQ(h->Button(THistoButton::Bit)->Text(), "13 BIT");
  ClickHalf(h->Button(THistoButton::Bit), false);
  EXPECT_EQ(h->Model().RangeSpan, 4096);

  // "LUM", right half: brighter, the whole range down by d.
  const double d = (2048 - 100) / 150.0 + 4096 / 200.0;
  ClickHalf(h->Button(THistoButton::Lum), true);
  EXPECT_EQ(doc->Image->ViewLow, std::nearbyint(100 - d));
  EXPECT_EQ(doc->Image->ViewHigh, std::nearbyint(2048 - d));
  // "CNT", right half: more contrast about the middle.
  SetView(*doc, 0, 2100, 100);
  ClickHalf(h->Button(THistoButton::Contrast), true);
  EXPECT_EQ(doc->Image->ViewLow, std::nearbyint(1100 - 1000 * 0.98));
  EXPECT_EQ(doc->Image->ViewHigh, std::nearbyint(1100 + 1000 * 0.98));

  // Two clicks on the left half of the transfer button from linear: code 2, "EXP".
  ClickHalf(h->Button(THistoButton::Exp), false);
  ClickHalf(h->Button(THistoButton::Exp), false);
  EXPECT_EQ(doc->Image->TransferCode, 2);
  EXPECT_EQ(h->Button(THistoButton::Exp)->Text(), "EXP");
  ClickHalf(h->Button(THistoButton::Exp), true);
  ClickHalf(h->Button(THistoButton::Exp), true);
  ClickHalf(h->Button(THistoButton::Exp), true);
  EXPECT_EQ(doc->Image->TransferCode, -1);
  EXPECT_EQ(h->Button(THistoButton::Exp)->Text(), "LOG");
  // "EQU" goes to the equalized code and back to the one before.
  ClickHalf(h->Button(THistoButton::Equ), true);
  EXPECT_EQ(doc->Image->TransferCode, kCodeEqualized);
  ClickHalf(h->Button(THistoButton::Equ), false);
  EXPECT_EQ(doc->Image->TransferCode, -1);
  // "Split RGB" belongs to colour images.
  EXPECT_FALSE(h->SplitButton()->isVisible());
}

TEST(GuiHistogram, MouseMovesAndStretchesThePlottedRangeAndReadsCounts) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 400, 300, true);
  SetView(*doc, 0, 4000, 0);
  TFormHisto* h = TFormHisto::ShowHistogram(doc);
  ASSERT_NE(h, nullptr);
  QWidget* plot = h->Plot();
  const int w = plot->width(), ht = plot->height();
  ASSERT_GT(w, 200);
  const double start = h->Model().RangeStart, span = h->Model().RangeSpan;
  const float high = doc->Image->ViewHigh;

  // Sideways: the plotted range pans, the view stays.
  Drag(plot, QPoint(100, ht / 2), QPoint(160, ht / 2 + 1), Qt::LeftButton);
  EXPECT_NEAR(h->Model().RangeStart, start - 60.0 / w * span, 1e-9);
  EXPECT_EQ(h->Model().RangeSpan, span);
  EXPECT_EQ(doc->Image->ViewHigh, high);
  // Upwards: the span grows about the value an eighth of the way in.
  const double anchor = h->Model().RangeStart + span / 8;
  Drag(plot, QPoint(100, ht - 20), QPoint(101, ht / 2), Qt::LeftButton);
  EXPECT_GT(h->Model().RangeSpan, span);
  EXPECT_NEAR(h->Model().RangeStart + h->Model().RangeSpan / 8, anchor, 1e-6);

  // Without a button: the value under the pointer and the count of its bin (three planes).
  Mouse(plot, QEvent::MouseMove, QPoint(w / 3, 20), Qt::NoButton, Qt::NoButton);
  const double v = h->Model().ValueAt(w / 3, w);
  EXPECT_EQ(h->ValueLabel()->text().toStdString(), ReadoutText("ADU", ReadoutNumber(v)));
  EXPECT_EQ(h->CountLabel()->text().toStdString(),
            ReadoutText("CNT", std::to_string(h->Model().CountAt(v))));
  // The pointer over the image window gives its pixel's luminance.
  DocHub().Pointer(doc, 10, 20);
  const double lum = doc->Image->Luminance(10, 20);
  EXPECT_EQ(h->ValueLabel()->text().toStdString(), ReadoutText("ADU", ReadoutNumber(lum)));

  // Colour: "Split RGB" shows and toggles the three strips.
  ASSERT_TRUE(h->SplitButton()->isVisible());
  const bool split = HistoSplitRGB();
  QTest::mouseClick(h->SplitButton(), Qt::LeftButton);
  EXPECT_NE(HistoSplitRGB(), split);
  SetHistoSplitRGB(false);
}

TEST(GuiHistogram, TransferFunctionFilesAndCopy) {
  TInspectFrame f;
  const std::string dir = testutil::ScratchDir();
  TAstroDocument* doc = AddRamp(f, 300, 200);
  SetView(*doc, -15, 4000, 100);
  TFormHisto* h = TFormHisto::ShowHistogram(doc);
  ASSERT_NE(h, nullptr);
  QMenu* menu = h->PopupMenu();

  // Save through the menu and its file dialog.
  f.Answer = dir + "/view.trf";
  ActionNamed(menu, "Save transfer function")->trigger();
  EXPECT_EQ(testutil::ReadFile(f.Answer), "Celestor compressed transfer function\n100 4000 -15\n");

  // A malformed file: a clear message, nothing changes.
  testutil::WriteFile(dir + "/bad.trf", "Celestor compressed transfer function\n100 abc -15\n");
  SetView(*doc, 0, 300, 20);
  f.Answer = dir + "/bad.trf";
  ActionNamed(menu, "Open transfer function")->trigger();
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back(), "ERROR|Incompatible file format\n" + dir + "/bad.trf");
  EXPECT_EQ(doc->Image->TransferCode, 0);
  EXPECT_EQ(doc->Image->ViewHigh, 300);
  EXPECT_EQ(doc->Image->ViewLow, 20);
  // The good one sets the view.
  f.Answer = dir + "/view.trf";
  ActionNamed(menu, "Open transfer function")->trigger();
  EXPECT_EQ(doc->Image->TransferCode, -15);
  EXPECT_EQ(doc->Image->ViewHigh, 4000);
  EXPECT_EQ(doc->Image->ViewLow, 100);
  EXPECT_EQ(h->SliderHigh()->value(), h->Model().SliderPosition(4000));

  // "Copy transfer function": the view of the image chosen.
  TAstroDocument* other = AddRamp(f, 100, 100, false, "other.fits");
  SetView(*other, 3, 900, 30);
  f.Prompts.Choice = other;
  emit menu->aboutToShow();
  QAction* copy = ActionNamed(menu, "Copy transfer function");
  EXPECT_TRUE(copy->isEnabled());
  copy->trigger();
  EXPECT_EQ(doc->Image->TransferCode, 3);
  EXPECT_EQ(doc->Image->ViewHigh, 900);
  EXPECT_EQ(doc->Image->ViewLow, 30);
}

TEST(GuiHistogram, RepeatsWhileAHalfIsHeld) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 100, 100);
  SetView(*doc, 0, 2000, 100);
  TFormHisto* h = TFormHisto::ShowHistogram(doc);
  ASSERT_NE(h, nullptr);
  QWidget* lum = h->Button(THistoButton::Lum);
  QTest::mousePress(lum, Qt::LeftButton, Qt::NoModifier, QPoint(lum->width() - 5, 5));
  QTest::qWait(650);
  QTest::mouseRelease(lum, Qt::LeftButton, Qt::NoModifier, QPoint(lum->width() - 5, 5));
  const float after = doc->Image->ViewHigh;
  EXPECT_LT(after, 2000 - 3 * 20) << "the press and several repeats";
  QTest::qWait(250);
  EXPECT_EQ(doc->Image->ViewHigh, after) << "released: no more steps";
}

// ---------------------------------------------------------------------------------------------
// Statistics

TEST(GuiStatistics, TextAndSizeOfTheSnapshot) {
  TInspectFrame f;
  auto img = std::make_unique<TAImage>();
  img->Allocate(3, 3, false);
  for (int i = 0; i < 9; ++i) img->MainPlane.SetPixel(i % 3, i / 3, float(i + 1));
  img->Header.SetDefaultHeader(3, 3, false, 16);
  TAstroDocument* doc = f->AddImage(std::move(img), "/data/nine.fits")->Document();
  f->Action("statistics")->trigger();
  std::vector<TFormStats*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<TFormStats*>(w); s && s->isVisible()) shown.push_back(s);
  ASSERT_EQ(shown.size(), 1u);
  TFormStats* s = shown[0];
  EXPECT_EQ(s->windowTitle(), "Statistics nine.fits");
  // At least the design's size, and large enough that every line shows without scrolling.
  Settle();
  EXPECT_GE(s->width(), 334);
  EXPECT_GE(s->height(), 153);
  EXPECT_EQ(s->Memo()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(s->Memo()->horizontalScrollBar()->maximum(), 0);
  const QString text = s->Memo()->toPlainText();
  auto line = [](const char* label, const char* value) { return Q(AlignStr(label) + value); };
  EXPECT_TRUE(text.startsWith(line("Name", "nine.fits\n") + line("Path", "/data/\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(line("Min", "1 @ 0,0\n")));
  EXPECT_TRUE(text.contains(line("Max", "9 @ 2,2\n")));
  EXPECT_TRUE(text.endsWith(line("Std.deviation", "2.5819889"))) << text.toStdString();
  EXPECT_TRUE(s->Memo()->isReadOnly());

  // A solution adds field of view, scale and centre, and the window grows by their lines.
  TAImage& im = *doc->Image;
  const double a = 1.5 / 3600 * M_PI / 180;
  const double sol[8] = {M_PI, 0, a, 0, -a * 1, 0, a, -a * 1};
  std::copy(sol, sol + 8, im.Astrometry);
  im.HasAstrometry = true;
  TFormStats* s2 = TFormStats::ShowStatistics(doc);
  ASSERT_NE(s2, nullptr);
  Settle();
  EXPECT_GE(s2->height(), 153 + 3 * 12);
  EXPECT_GT(s2->height(), s->height());
  EXPECT_EQ(s2->Memo()->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(s2->Memo()->toPlainText().contains(line("Field of view", "")));
  EXPECT_TRUE(s2->Memo()->toPlainText().contains(line("Center", ""))) << s2->Memo()->toPlainText().toStdString();
  // A rectangle selection: the caption says so.
  doc->SelRect = {0, 0, 1, 1};
  doc->SetSelectionKind(1);
  TFormStats* s3 = TFormStats::ShowStatistics(doc);
  EXPECT_EQ(s3->windowTitle(), "Statistics nine.fits (Rectangle)");
  // Snapshots go with their document.
  QPointer<TFormStats> p1 = s, p3 = s3;
  for (TMainChild* c : f->Children()) c->CloseDiscarding();
  Settle();
  EXPECT_TRUE(p1.isNull());
  EXPECT_TRUE(p3.isNull());
}

// ---------------------------------------------------------------------------------------------
// Local zoom

TEST(GuiLocalZoom, FollowsThePointerAndKeepsItsMagnificationBounds) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 200, 200);
  f->Action("local-zoom")->trigger();
  TFormZoom* z = TFormZoom::For(doc);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Model().Magnification, 4);
  EXPECT_EQ(z->windowTitle(), Q("Zoom " + doc->Title() + "  [400%]"));
  EXPECT_EQ(z->Model().CentreX, 100) << "opens on the middle";
  EXPECT_FALSE(z->Readout()->text().isEmpty());
  EXPECT_EQ(z->Box()->size(), QSize(z->Model().GridW * 4, z->Model().GridH * 4));

  // The pointer over the image window moves the centre.
  DocHub().Pointer(doc, 37.2, 80.6);
  EXPECT_EQ(z->Model().CentreX, 37);
  EXPECT_EQ(z->Model().CentreY, 81);
  const QImage before = z->Box()->Picture;
  DocHub().Pointer(doc, 150, 20);
  EXPECT_NE(z->Box()->Picture, before);
  // Another document's pointer is not followed; the lock stops following; after a star the
  // zoom stays for three moves.
  TAstroDocument* other = AddRamp(f, 50, 40, false, "small.fits");
  DocHub().Pointer(other, 5, 5);
  EXPECT_EQ(z->Model().CentreX, 150);
  SetZoomFollowLocked(doc, true);
  DocHub().Pointer(doc, 60, 60);
  EXPECT_EQ(z->Model().CentreX, 150);
  SetZoomFollowLocked(doc, false);
  CentreZoomWindow(doc, 120, 130, 3);
  for (int i = 0; i < 3; ++i) DocHub().Pointer(doc, 10 + i, 10);
  EXPECT_EQ(z->Model().CentreX, 120);
  DocHub().Pointer(doc, 20, 10);
  EXPECT_EQ(z->Model().CentreX, 20);

  // Zoom In to 16 and no further, Zoom Out to 2 and no further; the keypad's keys too.
  for (int i = 0; i < 4; ++i) z->ZoomInButton()->click();
  EXPECT_EQ(z->Model().Magnification, 16);
  EXPECT_EQ(z->windowTitle(), Q("Zoom " + doc->Title() + "  [1600%]"));
  for (int i = 0; i < 2; ++i) QTest::keyClick(z, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(z->Model().Magnification, 4);
  for (int i = 0; i < 3; ++i) z->ZoomOutButton()->click();
  EXPECT_EQ(z->Model().Magnification, 2);
  QTest::keyClick(z, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(z->Model().Magnification, 4);

  // Small images open magnified.
  TFormZoom* zs = TFormZoom::OpenZoomWindow(other);
  ASSERT_NE(zs, nullptr);
  EXPECT_EQ(zs->Model().Magnification, 8);
}

TEST(GuiLocalZoom, KeysMousePopupAndDocumentChanges) {
  TInspectFrame f;
  TAstroDocument* doc = AddRamp(f, 200, 200);
  TFormZoom* z = TFormZoom::OpenZoomWindow(doc);
  ASSERT_NE(z, nullptr);
  z->CentreOn(100, 100);
  // Arrows move the centre (up is y + 1), Shift by four.
  QTest::keyClick(z, Qt::Key_Up);
  EXPECT_EQ(z->Model().CentreY, 101);
  QTest::keyClick(z, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(z->Model().CentreX, 96);
  // The image window passes its arrows on.
  EXPECT_TRUE(ZoomWindowKey(doc, Qt::Key_Right, false));
  EXPECT_EQ(z->Model().CentreX, 97);
  EXPECT_FALSE(ZoomWindowKey(doc, Qt::Key_B, false));
  // Enter measures a star at the centre; Space marks the point.
  QTest::keyClick(z, Qt::Key_Return);
  ASSERT_EQ(doc->Stars.Count(), 1);
  QTest::keyClick(z, Qt::Key_Space);
  ASSERT_EQ(doc->Points.size(), 1u);
  EXPECT_EQ(doc->Points[0].X, 97);
  // Page Up raises the view's high end.
  const float high = doc->Image->ViewHigh;
  QTest::keyClick(z, Qt::Key_PageUp);
  EXPECT_GT(doc->Image->ViewHigh, high);

  // A right-button drag pans without the menu; a right click opens it.
  const int m = z->Model().Magnification;
  QWidget* box = z->Box();
  Drag(box, QPoint(100, 100), QPoint(100 + 5 * m, 100 - 3 * m), Qt::RightButton);
  EXPECT_EQ(z->Model().CentreX, 97 - 5);
  EXPECT_EQ(z->Model().CentreY, 101 - 3);
  EXPECT_FALSE(z->PopupMenu()->isVisible());
  Drag(box, QPoint(50, 50), QPoint(52, 51), Qt::RightButton);
  EXPECT_TRUE(z->PopupMenu()->isVisible());
  z->PopupMenu()->hide();
  // A left drag pans the other way round as well.
  Drag(box, QPoint(100, 100), QPoint(100 - 2 * m, 100), Qt::LeftButton);
  EXPECT_EQ(z->Model().CentreX, 92 + 2);

  // The zoom's own palette survives a view change of the image, not a palette change.
  ActionNamed(z->PopupMenu(), "Negative")->trigger();
  EXPECT_EQ(z->Model().ZoomImage->Visu.Palette.Kind(), 1);
  SetView(*doc, 0, 3000, 10);
  EXPECT_EQ(z->Model().ZoomImage->Visu.Palette.Kind(), 1);
  EXPECT_EQ(z->Model().ZoomImage->ViewHigh, 3000) << "redrawn with the image's new view";
  doc->SetPalette(4, 0);
  EXPECT_EQ(z->Model().ZoomImage->Visu.Palette.Kind(), 4);

  // "Create new image": the area shown, as a new document.
  const int before = int(f->Children().size());
  ActionNamed(z->PopupMenu(), "Create new image")->trigger();
  Settle();
  ASSERT_EQ(int(f->Children().size()), before + 1);
  const TAImage& made = *f->Children().back()->Document()->Image;
  EXPECT_EQ(made.Width(), z->Model().GridW);
  EXPECT_EQ(made.GetPixel(0, 0), doc->Image->GetPixel(z->Model().OriginX, z->Model().OriginY));

  // "Lock" and the window go with the document.
  TMainChild* image = nullptr;
  for (TMainChild* c : f->Children())
    if (c->Document() == doc) image = c;
  ASSERT_NE(image, nullptr);
  image->CloseDiscarding();
  Settle();
  EXPECT_FALSE(HasZoomWindow(doc));
}

// ---------------------------------------------------------------------------------------------
// Header editor

// A 16-bit FITS file with a few cards, opened in the frame.
TAstroDocument* OpenHeaderFile(TFrame& f, const std::string& path) {
  TAImage img;
  img.Allocate(20, 10, false);
  img.MainPlane.Fill(100);
  img.Header.SetDefaultHeader(20, 10, false, 16);
  img.Header.WriteString("OBJECT", "M 42", true);
  std::string message;
  EXPECT_TRUE(SaveImageFile(img, path, message)) << message;
  TMainChild* c = f->OpenFile(Q(path));
  EXPECT_NE(c, nullptr);
  return c ? c->Document() : nullptr;
}

// The editor's text with line at index replaced, inserted (insert) or removed (empty).
void EditLine(TFormHeader& h, int index, const QString& text, bool insert = false) {
  QStringList lines = h.Editor()->Text().split('\n');
  if (insert)
    lines.insert(index, text);
  else
    lines[index] = text;
  // As typed: through the control, so its modified flag is set.
  QTextCursor c(h.Editor()->document());
  c.select(QTextCursor::Document);
  c.insertText(lines.join('\n'));
}

TEST(GuiHeaderEditor, AnEditSurvivesSaveAndReload) {
  TInspectFrame f;
  const std::string path = testutil::ScratchDir() + "/edit.fits";
  TAstroDocument* doc = OpenHeaderFile(f, path);
  ASSERT_NE(doc, nullptr);
  f->Action("header")->trigger();
  TFormHeader* h = TFormHeader::For(doc);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->windowTitle(), Q("Header " + doc->Title()));
  EXPECT_EQ(h->Editor()->toPlainText().toStdString(), HeaderEditorText(doc->Image->Header));
  EXPECT_EQ(h->Editor()->CaretRow(), 5) << "the first row protection leaves editable";
  EXPECT_FALSE(h->IsModified());
  EXPECT_FALSE(doc->NeedsSave());

  // Typed at the caret (row 5): a new card.
  QTest::keyClicks(h->Editor(), "OBSERVER= 'A. Newuser'");
  QTest::keyClick(h->Editor(), Qt::Key_Return);
  EXPECT_TRUE(h->IsModified());
  EXPECT_TRUE(doc->NeedsSave()) << "pending edits count as a change";
  EXPECT_TRUE(h->UndoAction()->isEnabled());
  // The save applies them first, and the file holds them.
  ASSERT_TRUE(MasterImage().SaveDataInPlace(path, doc));
  EXPECT_FALSE(h->IsModified());
  EXPECT_EQ(h->Editor()->toPlainText().toStdString(), HeaderEditorText(doc->Image->Header))
      << "the editor shows the header as saved";
  TOpenResult again = OpenDocumentFile(path);
  ASSERT_TRUE(again.Document) << again.Message;
  EXPECT_EQ(again.Document->Image->Header.ReadString("OBSERVER"), "A. Newuser");
  EXPECT_EQ(again.Document->Image->Header.ReadString("OBJECT"), "M 42");

  // Closing applies an edit and marks the image modified.
  doc->ClearModified();
  const int object = int(h->Editor()->toPlainText().split('\n').indexOf(QRegularExpression("^OBJECT.*")));
  ASSERT_GT(object, 4);
  EditLine(*h, object, "OBJECT  = 'NGC 2244'");
  ToolFrame(h)->close();
  Settle();
  EXPECT_EQ(TFormHeader::For(doc), nullptr);
  EXPECT_EQ(doc->Image->Header.ReadString("OBJECT"), "NGC 2244");
  EXPECT_TRUE(doc->Image->Modified);
}

TEST(GuiHeaderEditor, MalformedLinesAreRefusedWithTheirLineNumberAndKept) {
  TInspectFrame f;
  const std::string path = testutil::ScratchDir() + "/refuse.fits";
  TAstroDocument* doc = OpenHeaderFile(f, path);
  ASSERT_NE(doc, nullptr);
  const std::string fileBefore = testutil::ReadFile(path);
  const std::vector<std::string> header = doc->Image->Header.Lines;
  ASSERT_EQ(header[5].substr(0, 8), "OBJECT  ");
  const int end = int(header.size()) - 1;
  struct Case {
    const char* What;
    int Index;
    QString Text;
    bool Insert;
    int Line;
  };
  const Case cases[] = {
      {"long line", 6, "HISTORY " + QString(80, 'x'), true, 7},
      {"non-ASCII", 5, QString::fromUtf8("OBJECT  = 'Orion n\u00e9buleuse'"), false, 6},
      {"missing END", end, "", false, end + 1},
      {"broken BITPIX", 1, "BITPIX  =                   12", false, 2},
  };
  for (const Case& c : cases) {
    TFormHeader* h = TFormHeader::OpenHeaderEditor(doc);
    ASSERT_NE(h, nullptr);
    h->ProtectAction()->setChecked(false);
    EditLine(*h, c.Index, c.Text, c.Insert);
    const QString edited = h->Editor()->toPlainText();
    // Closing refuses, says which line, keeps the edits and puts the caret there.
    const size_t shown = f.Shown().size();
    ToolFrame(h)->close();
    Settle();
    ASSERT_EQ(TFormHeader::For(doc), h) << c.What;
    ASSERT_EQ(f.Shown().size(), shown + 1) << c.What;
    const std::string message = f.Shown().back();
    EXPECT_NE(message.find("Line " + std::to_string(c.Line)), std::string::npos) << c.What << ": " << message;
    EXPECT_EQ(h->Editor()->toPlainText(), edited) << c.What;
    EXPECT_EQ(h->Editor()->CaretRow(), c.Line - 1) << c.What;
    EXPECT_TRUE(h->IsModified());
    EXPECT_EQ(doc->Image->Header.Lines, header) << c.What;
    EXPECT_FALSE(doc->Image->Modified) << c.What;
    // A save waits for them and writes nothing.
    EXPECT_FALSE(MasterImage().SaveDataInPlace(path, doc)) << c.What;
    EXPECT_EQ(testutil::ReadFile(path), fileBefore) << c.What;
    // Fixed, the window closes; Undo drops the edits instead.
    h->UndoAction()->trigger();
    EXPECT_FALSE(h->IsModified());
    ToolFrame(h)->close();
    Settle();
    EXPECT_EQ(TFormHeader::For(doc), nullptr) << c.What;
    EXPECT_EQ(doc->Image->Header.Lines, header) << c.What;
  }
}

TEST(GuiHeaderEditor, UnchangedTextIsNotAppliedAndProtectionKeepsTheMandatoryCards) {
  TInspectFrame f;
  const std::string path = testutil::ScratchDir() + "/same.fits";
  TAstroDocument* doc = OpenHeaderFile(f, path);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> header = doc->Image->Header.Lines;
  TFormHeader* h = TFormHeader::OpenHeaderEditor(doc);
  ASSERT_NE(h, nullptr);
  // Typed and taken back: modified, but the same text.
  QTest::keyClick(h->Editor(), Qt::Key_X);
  QTest::keyClick(h->Editor(), Qt::Key_Backspace);
  EXPECT_TRUE(h->IsModified());
  ToolFrame(h)->close();
  Settle();
  EXPECT_EQ(TFormHeader::For(doc), nullptr);
  EXPECT_FALSE(doc->Image->Modified);
  EXPECT_EQ(doc->Image->Header.Lines, header);

  // Typing on row 3 while protected: the caret steps down, nothing changes.
  h = TFormHeader::OpenHeaderEditor(doc);
  QTextCursor c(h->Editor()->document()->findBlockByNumber(3));
  h->Editor()->setTextCursor(c);
  QTest::keyClick(h->Editor(), Qt::Key_A);
  EXPECT_EQ(h->Editor()->CaretRow(), 4);
  QTest::keyClick(h->Editor(), Qt::Key_Delete);
  EXPECT_EQ(h->Editor()->CaretRow(), 5);
  EXPECT_FALSE(h->IsModified());
  EXPECT_TRUE(h->CanEdit());
  // Unprotected, the key goes in.
  h->ProtectAction()->setChecked(false);
  h->Editor()->setTextCursor(QTextCursor(h->Editor()->document()->findBlockByNumber(3)));
  QTest::keyClick(h->Editor(), Qt::Key_A);
  EXPECT_TRUE(h->IsModified());
  EXPECT_TRUE(h->Editor()->document()->findBlockByNumber(3).text().startsWith("a"));

  // Ctrl+F toggles between the editor and its image; the editor goes with the document.
  TFormHeader::OpenHeaderEditor(doc);  // forward
  EXPECT_EQ(f->Active(), doc);
  for (TMainChild* ch : f->Children()) ch->CloseDiscarding();
  Settle();
  EXPECT_EQ(TFormHeader::For(doc), nullptr);
}

TEST(GuiHeaderEditor, ExportAndInsert) {
  TInspectFrame f;
  const std::string dir = testutil::ScratchDir();
  TAstroDocument* doc = OpenHeaderFile(f, dir + "/io.fits");
  ASSERT_NE(doc, nullptr);
  TFormHeader* h = TFormHeader::OpenHeaderEditor(doc);
  ASSERT_NE(h, nullptr);
  f.Answer = dir + "/cards.txt";
  ActionNamed(h->PopupMenu(), "Export to file")->trigger();
  EXPECT_EQ(testutil::ReadFile(f.Answer), HeaderEditorText(doc->Image->Header) + "\n");
  testutil::WriteFile(dir + "/more.txt", "HISTORY one\r\nHISTORY two\n");
  f.Answer = dir + "/more.txt";
  ActionNamed(h->PopupMenu(), "Insert from file")->trigger();
  const QStringList lines = h->Editor()->toPlainText().split('\n');
  EXPECT_EQ(lines[5], "HISTORY one");
  EXPECT_EQ(lines[6], "HISTORY two");
  EXPECT_TRUE(h->ApplyLines());
  EXPECT_EQ(doc->Image->Header.Lines[6], "HISTORY two");
}

}  // namespace

TEST(GuiHeaderEditor, BytesBeyondAsciiShowAsOneCharacterAndComeBackUnchanged) {
  TInspectFrame f;
  const std::string path = testutil::ScratchDir() + "/latin.fits";
  ASSERT_NE(OpenHeaderFile(f, path), nullptr);
  for (TMainChild* c : f->Children()) c->CloseDiscarding();
  Settle();
  // Two COMMENT cards holding every byte 0x80...0xFF, put in before END of the file written.
  std::string cards[2] = {"COMMENT ", "COMMENT "};
  for (int b = 0x80; b <= 0xFF; ++b) cards[b >= 0xC0] += static_cast<char>(b);
  std::string bytes = testutil::ReadFile(path);
  size_t end = 0;
  while (bytes.compare(end, 8, "END     ") != 0) end += 80;
  ASSERT_LE(end + 240, 2880u);
  for (std::string& c : cards) c.resize(80, ' ');
  bytes.replace(end, 240, cards[0] + cards[1] + std::string("END").append(77, ' '));
  testutil::WriteFile(path, bytes);

  TMainChild* child = f->OpenFile(Q(path));
  ASSERT_NE(child, nullptr);
  TAstroDocument* doc = child->Document();
  TFormHeader* h = TFormHeader::OpenHeaderEditor(doc);
  ASSERT_NE(h, nullptr);
  // Each byte is the one Latin-1 character it stands for, not two.
  const QStringList lines = h->Editor()->Text().split('\n');
  for (const std::string& c : cards) {
    const QString shown = QString::fromLatin1(c.data(), 72);
    EXPECT_EQ(lines.filter(shown).size(), 1) << c;
  }
  // An edit elsewhere, applied and saved: the cards reach the file byte for byte.
  EditLine(*h, 5, "OBSERVER= 'A. Newuser'", true);
  ASSERT_TRUE(MasterImage().SaveDataInPlace(path, doc));
  const std::string saved = testutil::ReadFile(path);
  for (const std::string& c : cards) EXPECT_NE(saved.find(c.substr(0, 72)), std::string::npos) << c;
  EXPECT_NE(saved.find("OBSERVER= 'A. Newuser'"), std::string::npos);
  EXPECT_EQ(h->Editor()->Text(), QString::fromStdString(HeaderEditorText(doc->Image->Header)));
}
