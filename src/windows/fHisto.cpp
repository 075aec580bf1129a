/*
 * The histogram window of a document counts the image's values into bins as wide as the plot and
 * draws them with the transfer curve and its handles. Sliders, split buttons, drags on the plot
 * and the wheel all go to the model Histo, and Apply turns the action it returns into the image's
 * curve, its visualization and then a recount or a redraw. A static registry holds one window per
 * document; the preview flag is set while any of them is open, and a window detaches itself when
 * its document closes. Readouts follow the pointer in the image window unless a value was typed
 * within the last two seconds. A transfer function can be opened from a file, saved to one or
 * copied from another image.
 */
#include "windows/fHisto.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "core/ImaBW.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "visual/TransferFile.h"
#include "windows/DocHub.h"
#include "windows/InspectWindows.h"
#include "windows/WindowHost.h"

namespace {

// The open windows by document, shared by For, OpenCount, the constructor, the destructor and
// Detach; a function-local static, so it exists from its first use.
QHash<const TAstroDocument*, TFormHisto*>& Windows() {
  static QHash<const TAstroDocument*, TFormHisto*> windows;
  return windows;
}

// The size of the last histogram window closed, for the next one (while the program runs).
QSize gLastSize;

// Milliseconds of a clock that only goes forward (the readouts' hold).
int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// How long a typed value holds the readouts before the pointer in the image window may overwrite
// them.
constexpr int64_t kTypedHoldMs = 2000;

// Sets the top (alpha) byte to 0xFF so the colour is opaque as a QRgb.
inline QRgb Rgb(THistoColour c) { return 0xFF000000u | c; }

QColor Colour(THistoColour c) { return QColor::fromRgb(Rgb(c)); }

// The plot model drawn into a picture: bands, borders, grid lines and bars pixel by pixel; the
// labels, the curve (anti-aliased) and the handles with a painter.
void DrawPlot(const THistoPlot& p, QImage& img) {
  // The picture is reallocated only when the plot size changes; otherwise the previous picture is
  // reused and drawn over.
  const int w = p.Width, h = p.Height;
  if (img.size() != QSize(w, h)) img = QImage(w, h, QImage::Format_RGB32);
  // A zero or negative size leaves a null picture, and nothing is drawn.
  if (img.isNull() || w <= 0 || h <= 0) return;
  // Each band fills whole rows, from Top (inclusive) to Bottom (exclusive), clipped to the
  // picture.
  for (const THistoPlot::TBand& b : p.Bands)
    for (int r = std::max(0, b.Top); r < std::min(h, b.Bottom); ++r)
      std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(r)), w, Rgb(b.Colour));
  // Rows the bands leave out (a plot too small for them) stay dark.
  if (p.Bands.empty()) img.fill(QColor(32, 32, 80));
  // One column from top to bottom, both inclusive and clipped to the picture; a column outside
  // 0..w-1 is skipped.
  auto column = [&](int c, int top, int bottom, QRgb colour) {
    if (c < 0 || c >= w) return;
    for (int r = std::max(0, top); r <= std::min(h - 1, bottom); ++r)
      reinterpret_cast<QRgb*>(img.scanLine(r))[c] = colour;
  };
  // The border, the top row and the left column, comes after the bands so it covers them, and
  // before the grid and bars, which may cover it.
  std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(0)), w, Rgb(p.BorderColour));
  column(0, 0, h - 1, Rgb(p.BorderColour));
  for (const THistoPlot::TGridLine& g : p.Grid) column(g.Column, 0, h - 1, Rgb(p.GridColour));
  // Bars come last among the direct pixel writes, so a bar covers a grid line in the same column.
  for (const THistoPlot::TBar& b : p.Bars) column(b.Column, b.Top, b.Bottom, Rgb(b.Colour));

  // The painter starts only after the direct scanline writes and ends when it goes out of scope.
  QPainter painter(&img);
  QFont font("Arial");
  font.setPointSize(8);
  painter.setFont(font);
  painter.setPen(Colour(p.LabelColour));
  for (const THistoPlot::TGridLine& g : p.Grid)
    painter.drawText(QRect(g.LabelX, g.LabelY, 120, 20), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(g.Label));
  // A single point makes no line, so a curve needs at least two.
  if (p.Curve.size() > 1) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF line;
    line.reserve(qsizetype(p.Curve.size()));
    // Pixel centres: column i is the span from i to i + 1.
    for (const THistoPlot::TPoint& pt : p.Curve) line << QPointF(pt.X + 0.5, pt.Y + 0.5);
    painter.setPen(QPen(Colour(p.CurveColour), 1.2));
    painter.drawPolyline(line);
  }
  // Antialiasing off again so the handle squares land on whole pixels.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const THistoPlot::TPoint& hp : p.Handles) {
    // The 11 x 11 marker of a curve point.
    const QRect r(int(std::lround(hp.X)) - 5, int(std::lround(hp.Y)) - 5, 10, 10);
    painter.setPen(QColor(255, 255, 255));
    painter.setBrush(Colour(p.CurveColour));
    painter.drawRect(r);
    painter.setPen(QColor(48, 32, 0));
    painter.drawPoint(r.center());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The split button

THistoUpDown::THistoUpDown(const QString& text, QWidget* parent) : QWidget(parent), Label(text) {
  Repeat = new QTimer(this);
  // Each tick after the first: Held is 0 once the button is released, so a late tick emits
  // nothing; Held 2 is the right half.
  connect(Repeat, &QTimer::timeout, this, [this] {
    Repeat->setInterval(100);
    if (Held) emit Step(Held == 2);
  });
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(sizeHint());
  setToolTip(Tr("Left half: less, right half: more; hold to repeat"));
}

void THistoUpDown::SetText(const QString& text) {
  // The same text causes no repaint.
  if (text == Label) return;
  Label = text;
  update();
}

QSize THistoUpDown::sizeHint() const {
  // Room for the label between the two arrows; the span button keeps room for "14 BIT".
  const QFontMetrics fm(font());
  // A label ending in "BIT" is given at least the width of "14 BIT", so the span button keeps its
  // size as the span label changes, for example from "8 BIT" to "16 BIT".
  const int text = std::max(fm.horizontalAdvance(Label), Label.endsWith("BIT") ? fm.horizontalAdvance("14 BIT") : 0);
  // 30 pixels for the arrows and margins; at least 22 pixels high.
  return QSize(text + 30, std::max(22, fm.height() + 8));
}

void THistoUpDown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton o;
  o.initFrom(this);
  // Sunken while either half is held.
  o.state |= Held ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p, this);
  const QRect r = rect().adjusted(3, 2, -3, -2);
  const QColor ink = palette().color(QPalette::ButtonText);
  // The two halves: a small arrow at each end, darker while that half is held.
  auto arrow = [&](bool right) {
    const int cy = r.center().y();
    // The right arrow begins 7 pixels in from the right edge and points outward over 4 pixels; the
    // left arrow ends 3 pixels in from the left edge.
    const int x = right ? r.right() - 7 : r.left() + 3;
    QPolygon tri;
    if (right)
      tri << QPoint(x, cy - 4) << QPoint(x + 4, cy) << QPoint(x, cy + 4);
    else
      tri << QPoint(x + 4, cy - 4) << QPoint(x, cy) << QPoint(x + 4, cy + 4);
    QColor c = ink;
    // Full opacity only for the half that is held (Held 1 for the left, 2 for the right); with
    // Held 0 both arrows stay at 150.
    c.setAlpha((Held == 2) == right && Held ? 255 : 150);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
  };
  arrow(false);
  arrow(true);
  p.setPen(ink);
  // The label sits between the arrows, 10 pixels clear of each end.
  p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignCenter, Label);
}

void THistoUpDown::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The midpoint already counts as the right half: on a button 60 pixels wide, x = 30 gives Held
  // 2.
  Held = e->position().x() >= width() / 2.0 ? 2 : 1;
  update();
  // One step at once on the press; the timer only adds the repeats.
  emit Step(Held == 2);
  // Held down, the half repeats: after a short pause, every 100 ms.
  Repeat->start(300);
}

void THistoUpDown::mouseReleaseEvent(QMouseEvent* e) {
  // Only the left button ends a hold, as only the left button starts one.
  if (e->button() != Qt::LeftButton) return;
  Held = 0;
  Repeat->stop();
  update();
}

// ---------------------------------------------------------------------------------------------
// The plot panel

THistoPlotPanel::THistoPlotPanel(QWidget* parent) : QWidget(parent) {
  // Tracking delivers moves with no button held, for the hover readouts and the handle cursor.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  // paintEvent covers the whole area, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(120, 60);
  // No context-menu event over the plot, not even to the window; the window opens its menu from
  // PlotPressed instead.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void THistoPlotPanel::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Before the first Redraw there is no picture, so the area is filled flat.
  if (Picture.isNull())
    p.fillRect(rect(), QColor(32, 32, 80));
  else
    p.drawImage(e->rect().topLeft(), Picture, e->rect());
}

// The window decides whether a resize needs a recount or only a redraw.
void THistoPlotPanel::resizeEvent(QResizeEvent*) { emit Resized(); }

// ---------------------------------------------------------------------------------------------
// The window

TFormHisto* TFormHisto::For(const TAstroDocument* doc) { return doc ? Windows().value(doc, nullptr) : nullptr; }

int TFormHisto::OpenCount() { return int(Windows().size()); }

TFormHisto* TFormHisto::ShowHistogram(TAstroDocument* doc) {
  // With no document or no image, no window is opened.
  if (!doc || !doc->Image) return nullptr;
  // A second request brings the existing window forward.
  if (TFormHisto* w = For(doc)) {
    BringToolWindowForward(w);
    return w;
  }
  // One live preview at a time: the paste window is open.
  if (IsPreviewOpen() && OpenCount() == 0) {
    ShowInformation(TrStd("Histogram"), TrStd("Finish pasting into the image first (OK or Cancel)."));
    return nullptr;
  }
  auto* w = new TFormHisto(*doc);
  // The last closed size is reused only when it is wider than 200 pixels; otherwise 600 x 330.
  const QSize size = gLastSize.width() > 200 ? gLastSize : QSize(600, 330);
  PlaceToolWindow(w, *doc, size, QPoint(200, 100));
  // BinCount 0 means nothing has been counted yet; placing the window may already have counted
  // through the panel's resize.
  if (w->Histo.BinCount == 0) w->Refresh();
  return w;
}

TFormHisto::TFormHisto(TAstroDocument& doc) : Doc(&doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormHisto");
  // At least 350 x 220, and as wide as the buttons and readouts need.
  setMinimumHeight(220);
  // Registration and the preview flag are both undone in the destructor or in Detach.
  Windows().insert(Doc, this);
  SetPreviewOpen(true);
  // The model is opened before the buttons are made, because ButBit's label comes from
  // Histo.RangeSpan.
  Histo.Open(*Doc->Image);

  TBMax = new QSlider(Qt::Horizontal);
  TBMin = new QSlider(Qt::Horizontal);
  for (QSlider* s : {TBMax, TBMin}) {
    // kSliderSteps positions; arrow keys step by 50 and Page keys by 1000.
    s->setRange(0, kSliderSteps);
    s->setSingleStep(50);
    s->setPageStep(1000);
    s->setFocusPolicy(Qt::StrongFocus);
  }
  TBMax->setToolTip(Tr("High end of the view range"));
  TBMin->setToolTip(Tr("Low end of the view range"));
  PnHist = new THistoPlotPanel;
  PnHist->setToolTip(Tr("Drag sideways to move the plotted range, up or down to stretch it"));

  ButBit = new THistoUpDown(QString::fromStdString(BitLabel(Histo.RangeSpan)));
  ButLum = new THistoUpDown("LUM");
  ButCntr = new THistoUpDown("CNT");
  ButExp = new THistoUpDown("LOG");
  ButEqu = new THistoUpDown("EQU");
  ButBit->setToolTip(Tr("Plotted range: half (left) or double (right)"));
  ButLum->setToolTip(Tr("Brightness: darker (left) or brighter (right)"));
  ButCntr->setToolTip(Tr("Contrast: less (left) or more (right)"));
  ButExp->setToolTip(Tr("Transfer function: towards exponential (left) or logarithmic (right)"));
  ButEqu->setToolTip(Tr("Equalized histogram on or off"));
  ButSplit = new QPushButton(Tr("Split RGB"));
  ButSplit->setCheckable(true);
  ButSplit->setFocusPolicy(Qt::NoFocus);
  LabVal = new QLabel("ADU = 0");
  LabCount = new QLabel("CNT = 0");
  for (QLabel* l : {LabVal, LabCount}) {
    // Wide enough for "ADU = 123456.78", so the layout does not jump as the values change.
    l->setMinimumWidth(QFontMetrics(l->font()).horizontalAdvance("ADU = 123456.78") + 10);
    l->setCursor(Qt::PointingHandCursor);
    l->setToolTip(Tr("Click to type a value"));
    // The filter opens the typed-value prompt on a left click.
    l->installEventFilter(this);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(3);
  for (QWidget* b : std::initializer_list<QWidget*>{ButBit, ButLum, ButCntr, ButExp, ButEqu, ButSplit})
    buttons->addWidget(b);
  buttons->addSpacing(6);
  buttons->addWidget(LabVal);
  buttons->addWidget(LabCount);
  buttons->addStretch(1);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 2, 4, 4);
  v->setSpacing(1);
  v->addWidget(TBMax);
  v->addWidget(PnHist, 1);
  v->addWidget(TBMin);
  v->addSpacing(2);
  v->addLayout(buttons);
  // The window cannot shrink below what the buttons and readouts need.
  v->setSizeConstraint(QLayout::SetMinimumSize);

  Popup = new QMenu(this);
  Popup->addAction(Tr("Open transfer function"), this, [this] { OpenTransferFunction(); });
  Popup->addAction(Tr("Save transfer function"), this, [this] { SaveTransferFunction(); });
  QAction* copy = Popup->addAction(Tr("Copy transfer function"), this, [this] { CopyTransferFunction(); });
  Popup->addSeparator();
  Popup->addAction(Tr("Help"), this, [] { ShowInspectHelp("histogram"); });
  // Copying needs a second image to copy from, so this is checked each time the menu opens.
  connect(Popup, &QMenu::aboutToShow, this, [copy] { copy->setEnabled(ImageCount() > 1); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint at) { Popup->popup(mapToGlobal(at)); });

  // valueChanged also fires on setValue from Redraw; SliderMoved drops those through Placing.
  connect(TBMax, &QSlider::valueChanged, this, [this](int p) { SliderMoved(true, p); });
  connect(TBMin, &QSlider::valueChanged, this, [this](int p) { SliderMoved(false, p); });
  // Each half-press goes to the model, and Apply carries out what it returns; Doc is null after
  // Detach.
  connect(ButBit, &THistoUpDown::Step, this, [this](bool r) { if (Doc) Apply(Histo.Press(*Doc->Image, THistoButton::Bit, r)); });
  connect(ButLum, &THistoUpDown::Step, this, [this](bool r) { if (Doc) Apply(Histo.Press(*Doc->Image, THistoButton::Lum, r)); });
  connect(ButCntr, &THistoUpDown::Step, this, [this](bool r) { if (Doc) Apply(Histo.Press(*Doc->Image, THistoButton::Contrast, r)); });
  connect(ButExp, &THistoUpDown::Step, this, [this](bool r) { if (Doc) Apply(Histo.Press(*Doc->Image, THistoButton::Exp, r)); });
  connect(ButEqu, &THistoUpDown::Step, this, [this](bool r) { if (Doc) Apply(Histo.Press(*Doc->Image, THistoButton::Equ, r)); });
  connect(ButSplit, &QPushButton::clicked, this, [this] { Apply(Histo.ToggleSplit()); });
  connect(PnHist, &THistoPlotPanel::Resized, this, [this] {
    // The bins follow the plot's width only: a change of height is drawn, not counted.
    if (std::clamp(PnHist->width() - 2, kHistoMinBins, kHistoMaxBins) == Histo.BinCount)
      Redraw();
    else
      Refresh();
  });
  connect(PnHist, &THistoPlotPanel::Pressed, this, [this](QMouseEvent* e) { PlotPressed(e); });
  connect(PnHist, &THistoPlotPanel::Moved, this, [this](QMouseEvent* e) { PlotMoved(e); });
  connect(PnHist, &THistoPlotPanel::Released, this, [this](QMouseEvent* e) { PlotReleased(e); });
  connect(PnHist, &THistoPlotPanel::Wheel, this, [this](QWheelEvent* e) {
    // The wheel acts as on the image window: up is Page Up, the middle button counts as Shift.
    e->accept();
    // A wheel turn with no vertical delta does nothing.
    if (!Doc || e->angleDelta().y() == 0) return;
    const bool shift = (e->modifiers() & Qt::ShiftModifier) || (e->buttons() & Qt::MiddleButton);
    // Updating keeps DocumentChanged from recounting while the view range steps; the window
    // redraws itself afterwards.
    Updating = true;
    StepDocViewRange(*Doc, e->angleDelta().y() > 0, shift, e->modifiers() & Qt::ControlModifier);
    Updating = false;
    Redraw();
  });

  // Document changes and the pointer position in the image window arrive through the hub.
  TDocHub& hub = DocHub();
  connect(&hub, &TDocHub::DocumentChanged, this, &TFormHisto::DocumentChanged);
  connect(&hub, &TDocHub::PointerMoved, this, &TFormHisto::PointerMoved);
  connect(&hub, &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (d == Doc) Detach();
  });
  // Split RGB is shown only for colour images; Redraw keeps this current.
  ButSplit->setVisible(Doc->Image->IsColor());
  UpdateCaption();
  TUXLang::Translate(this);
}

TFormHisto::~TFormHisto() {
  // After Detach, Doc is null and the entry is already gone.
  if (Doc) Windows().remove(Doc);
  if (Windows().isEmpty()) SetPreviewOpen(false);
}

void TFormHisto::Detach() {
  // The document is going: the window lets go of it at once and goes itself.
  Windows().remove(Doc);
  if (Windows().isEmpty()) SetPreviewOpen(false);
  Doc = nullptr;
  // The frame holding this window is hidden now and deleted later rather than at once, since this
  // runs inside a hub signal.
  QWidget* frame = ToolFrame(this);
  frame->hide();
  frame->deleteLater();
}

void TFormHisto::closeEvent(QCloseEvent* e) {
  // Remembered for the next window that ShowHistogram opens.
  gLastSize = size();
  QWidget::closeEvent(e);
}

void TFormHisto::UpdateCaption() {
  if (!Doc) return;
  setWindowTitle(Tr("Histogram") + " " + QString::fromStdString(Doc->Title()));
}

THistoUpDown* TFormHisto::Button(THistoButton b) const {
  switch (b) {
    case THistoButton::Bit: return ButBit;
    case THistoButton::Lum: return ButLum;
    case THistoButton::Contrast: return ButCntr;
    case THistoButton::Exp: return ButExp;
    case THistoButton::Equ: return ButEqu;
  }
  // A value outside the five cases gives null.
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Counting and drawing

void TFormHisto::Refresh() {
  if (!Doc) return;
  // The bin count follows the panel's width; every recount is followed by a redraw.
  Histo.Count(*Doc->Image, PnHist->width());
  Redraw();
}

void TFormHisto::Redraw() {
  if (!Doc) return;
  const TAImage& img = *Doc->Image;
  // The model lays out the plot for the panel's current size, and DrawPlot renders it into the
  // panel's picture.
  const THistoPlot p = Histo.Plot(img, PnHist->width(), PnHist->height());
  DrawPlot(p, PnHist->Picture);
  // Placing marks these setValue calls as the window's own, so SliderMoved does not feed them back
  // into the model.
  Placing = true;
  TBMin->setValue(p.SliderLow);
  TBMax->setValue(p.SliderHigh);
  Placing = false;
  // An empty transfer label keeps the button's previous text.
  if (!p.TransferLabel.empty()) ButExp->SetText(QString::fromStdString(p.TransferLabel));
  ButBit->SetText(QString::fromStdString(BitLabel(Histo.RangeSpan)));
  // "EQU *" shows that the image's transfer code is the equalized one.
  ButEqu->SetText(img.TransferCode == kCodeEqualized ? "EQU *" : "EQU");
  ButSplit->setVisible(img.IsColor());
  ButSplit->setChecked(HistoSplitRGB());
  PnHist->update();
}

void TFormHisto::Apply(const THistoAction& a) {
  if (!Doc) return;
  // A new curve goes straight into the image's visualization.
  if (a.Curve) Doc->Image->Visu.Curve = *a.Curve;
  if (a.View) {
    Doc->SetVisualization(a.View->Code, a.View->High, a.View->Low);
    // The other windows follow; this one draws itself below.
    Updating = true;
    // Updating keeps DocumentChanged, reached through UpdateViews, from recounting this window.
    Doc->UpdateViews();
    Updating = false;
  }
  // A recount wins over a redraw; an action that changes nothing does neither.
  if (a.Recount)
    Refresh();
  else if (a.Any())
    Redraw();
}

void TFormHisto::DocumentChanged(TAstroDocument* doc, uint32_t what) {
  // Changes made while Updating came from this window, which already handles them itself.
  if (doc != Doc || !Doc || Updating) return;
  if (what & kChangedCaption) UpdateCaption();
  // A change to pixels, view or shape triggers a recount; a caption change alone only retitles the
  // window.
  if (what & (kChangedPixels | kChangedView | kChangedShape)) Refresh();
}

// ---------------------------------------------------------------------------------------------
// Sliders, readouts, mouse

void TFormHisto::SliderMoved(bool upper, int position) {
  // The window's own placing, and anything while hidden, is not the user's.
  if (Placing || !Doc || !isVisible()) return;
  // MoveSlider takes the other slider's position by reference and may change it; any new position
  // is set under Placing so it does not come back as a move by the user.
  QSlider* other = upper ? TBMin : TBMax;
  int otherPosition = other->value();
  const THistoAction a = Histo.MoveSlider(*Doc->Image, upper, position, otherPosition);
  if (otherPosition != other->value()) {
    Placing = true;
    other->setValue(otherPosition);
    Placing = false;
  }
  Apply(a);
}

void TFormHisto::PointerMoved(TAstroDocument* doc, double x, double y) {
  // The value under the pointer in the image window, with its count here.
  if (doc != Doc || !Doc || Histo.Dragging()) return;
  if (TypedAt >= 0 && NowMs() - TypedAt < kTypedHoldMs) return;
  const TAImage& img = *Doc->Image;
  if (img.Width() <= 0 || img.Height() <= 0) return;
  // Pointer coordinates are rounded and clamped into the image: x = -0.4 gives column 0, and x =
  // Width + 3 gives Width - 1.
  const int ix = std::clamp(int(std::lround(x)), 0, img.Width() - 1);
  const int iy = std::clamp(int(std::lround(y)), 0, img.Height() - 1);
  // Colour images read the luminance, grey ones the pixel value.
  const double v = img.IsColor() ? img.Luminance(ix, iy) : img.GetPixel(ix, iy);
  // A NaN or infinite pixel leaves the readouts as they are.
  if (!std::isfinite(v)) return;
  LabVal->setText(QString::fromStdString(ReadoutText("ADU", ReadoutNumber(v))));
  LabCount->setText(QString::fromStdString(ReadoutText("CNT", std::to_string(Histo.CountAt(RoundTo(v, -2))))));
}

void TFormHisto::AskValue() {
  if (!Doc) return;
  TPromptSetup setup;
  setup.Kind = TPromptKind::Ask1f;
  setup.Caption = "ADU ? ";
  setup.FieldCount = 1;
  setup.Fields[0].Min = -1e15;
  setup.Fields[0].Max = 1e15;
  setup.Fields[0].Decimals = true;
  setup.Remember = false;
  bool ok = false;
  // The default is the number after the last space of the readout, so "ADU = 1523.5" gives 1523.5;
  // text that does not parse gives 0.
  const double shown = LabVal->text().section(' ', -1).toDouble(&ok);
  setup.Fields[0].Default = ok ? shown : 0;
  setup.Start[0] = setup.Fields[0].Default;
  double values[3] = {setup.Fields[0].Default, 0, 0};
  std::string text;
  // On cancel the readouts stay unchanged.
  if (!RunPrompt(setup, PromptHost(), values, text)) return;
  const THistoReadouts r = Histo.TypedValue(values[0], NowMs());
  // Starts the hold during which PointerMoved leaves the readouts alone.
  TypedAt = NowMs();
  LabVal->setText(QString::fromStdString(r.Value));
  LabCount->setText(QString::fromStdString(r.Count));
}

bool TFormHisto::eventFilter(QObject* o, QEvent* e) {
  // A left-button release on either readout opens the prompt, and the event is consumed.
  if ((o == LabVal || o == LabCount) && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    AskValue();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void TFormHisto::PlotPressed(QMouseEvent* e) {
  if (!Doc) return;
  const QPoint at = e->position().toPoint();
  // The right button opens the menu here, because the panel blocks context-menu events.
  if (e->button() == Qt::RightButton) {
    Popup->popup(e->globalPosition().toPoint());
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  // The press goes to the model with panel pixel coordinates; the action it returns may start a
  // drag.
  Apply(Histo.MouseDown(*Doc->Image, at.x(), at.y(), PnHist->width(), PnHist->height()));
}

void TFormHisto::PlotMoved(QMouseEvent* e) {
  if (!Doc) return;
  const QPoint at = e->position().toPoint();
  const int w = PnHist->width(), h = PnHist->height();
  // While dragging, moves go to the model and the hover readouts are left alone.
  if (Histo.Dragging()) {
    Apply(Histo.MouseMove(*Doc->Image, at.x(), at.y(), w, h));
    return;
  }
  // A pointing hand over a curve handle, a cross elsewhere.
  PnHist->setCursor(Histo.IsOverHandle(*Doc->Image, at.x(), at.y()) ? Qt::PointingHandCursor : Qt::CrossCursor);
  // Hover returns readouts only when it has some; otherwise the labels keep their text.
  if (const auto r = Histo.Hover(at.x(), w, NowMs())) {
    LabVal->setText(QString::fromStdString(r->Value));
    LabCount->setText(QString::fromStdString(r->Count));
  }
}

void TFormHisto::PlotReleased(QMouseEvent* e) {
  // Only the left button ends a drag.
  if (e->button() == Qt::LeftButton) Histo.MouseUp();
}

// ---------------------------------------------------------------------------------------------
// Transfer-function files

bool TFormHisto::OpenTransferFile(const std::string& path) {
  if (!Doc) return false;
  TTransferFunction t;
  std::string message;
  // The global function named by ::, not this class's member of the same name.
  if (!::OpenTransferFunction(path, t, message)) {
    ShowError("ERROR", message);
    return false;
  }
  // A loaded function reaches the image through the model, as if set with the controls.
  Apply(Histo.TakeView(t.Code, t.High, t.Low));
  return true;
}

bool TFormHisto::SaveTransferFile(const std::string& path) {
  if (!Doc) return false;
  const TAImage& img = *Doc->Image;
  // What is saved is the image's current transfer code and view range.
  if (!::SaveTransferFunction(path, img.TransferCode, img.ViewHigh, img.ViewLow)) {
    ShowError("ERROR", TrStd("Cannot write file to disk") + "\n" + path);
    return false;
  }
  return true;
}

void TFormHisto::OpenTransferFunction() {
  if (!Doc) return;
  QFileDialog dialog(this, Tr("Open transfer function"));
  // Qt's own dialog rather than the platform's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(DialogFilter(kTransferFileFilter));
  dialog.setDirectory(QString::fromStdString(TransferFunctionFolder(true)));
  // Cancelled, or no file chosen: nothing happens.
  if (!WindowServices().RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return;
  OpenTransferFile(dialog.selectedFiles().front().toStdString());
}

void TFormHisto::SaveTransferFunction() {
  if (!Doc) return;
  QFileDialog dialog(this, Tr("Save transfer function"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(DialogFilter(kTransferFileFilter));
  // A name given without a suffix gets kTransferFileExt.
  dialog.setDefaultSuffix(kTransferFileExt);
  dialog.setDirectory(QString::fromStdString(TransferFunctionFolder(true)));
  if (!WindowServices().RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return;
  SaveTransferFile(dialog.selectedFiles().front().toStdString());
}

void TFormHisto::CopyTransferFunction() {
  // There must be another image to copy from.
  if (!Doc || ImageCount() < 2) return;
  TAstroDocument* other = ChooseOtherDocument(Doc, "Copy transfer function", PromptHost());
  // Cancelled, the same document, or one with no image: nothing is copied.
  if (!other || other == Doc || !other->Image) return;
  const TAImage& o = *other->Image;
  // The other image's transfer code and view range become this image's, through the model.
  Apply(Histo.TakeView(o.TransferCode, o.ViewHigh, o.ViewLow));
}
