/*
 * An image panel in which TPanelModel keeps the layout and scroll state in device pixels.
 * TImaPanel converts widget (logical) positions to and from the model using the screen scale,
 * keeps the Qt scroll bars in step with the model, and paints the box from a TViewTiles into a
 * back-buffer image, drawing the overlays on the same pixels afterwards. A change of zoom, scroll
 * or size goes model, then SyncBars, then update, with signals; user bar moves go back through
 * BarMoved, which Syncing guards. Overlays sit in slots and are painted in slot order. Key and
 * wheel events go to callbacks first, with zoom and scroll as the fallback, while mouse events go
 * to their callbacks with image coordinates.
 */
#include "widgets/ImaPanelWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "visual/ViewTiles.h"

namespace {
// The top byte of the 0x00RRGGBB word is ignored.
QColor ColourOf(uint32_t w) { return QColor(int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)); }
}  // namespace

// ---- overlays ----

void TGridOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Enabled) return;
  const TPanelModel& m = panel.Layout();
  // The lines are fetched into a fixed array whose capacity, 1024, is passed to GridLines, which
  // sets n.
  TGridLine lines[1024];
  int n = 0;
  GridLines(m.ImageWidth, m.ImageHeight, GridX, GridY, lines, n, 1024);
  p.save();
  for (int i = 0; i < n; ++i) {
    const TGridLine& l = lines[i];
    // Centre lines use the grid colour and all other lines a darker shade.
    QPen pen(ColourOf(l.Centre ? Colour : GridDarker(Colour)));
    // Widths are in device pixels, because overlays paint on the back buffer's own pixels.
    pen.setWidth(panel.Px(1));
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    panel.DrawLine(p, int(l.X1), int(l.Y1), int(l.X2), int(l.Y2));
  }
  p.restore();
}

void TCompassOverlay::SetFromImage(const TAImage& img) { Known = CompassAngles(img, North, East); }

void TCompassOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Enabled || !Known) return;
  const double a = North, b = East;
  // The origin is shifted against the direction of both arms so that they stay near the corner.
  // With both angles 0, e = 25 - 18 = 7 and f = 25.
  const double e = 25 - std::nearbyint(9 * std::cos(a) + 9 * std::cos(b));
  const double f = 25 - std::nearbyint(9 * std::sin(a) + 9 * std::sin(b));
  const double s = panel.Scale();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor(48, 144, 48));
  pen.setWidthF(std::max(1.0, s));
  p.setPen(pen);
  const QPointF o(e * s, f * s);
  for (double d : {a, b}) p.drawLine(o, o + QPointF(14 * std::cos(d), 14 * std::sin(d)) * s);
  QFont font("Tahoma");
  // This is 8 points at 96 pixels per inch, times the scale. At scale 1 it is lround(10.67) = 11
  // pixels, and never less than 1.
  font.setPixelSize(std::max(1, int(std::lround(8 * 96.0 / 72.0 * s))));
  p.setFont(font);
  p.setPen(QColor(56, 152, 56));
  const char* names[2] = {"N", "E"};
  for (int k = 0; k < 2; ++k) {
    const double d = k == 0 ? a : b;
    const QPointF at = o + QPointF(22 * std::cos(d) - 3, 22 * std::sin(d) - 5) * s;
    // The letter's top-left corner at the point, as text is placed on this platform.
    p.drawText(QRectF(at, QSizeF(20 * s, 20 * s)), Qt::AlignLeft | Qt::AlignTop, names[k]);
  }
  p.restore();
}

void TMarksOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (Points.empty()) return;
  const int percent = panel.ZoomPercent();
  // The cross half-length is 5 up to 100 % and grows with the square root of the zoom above that.
  // At 400 % it is 10.
  const double half = percent > 100 ? std::nearbyint(5 * std::sqrt(percent / 100.0)) : 5;
  const int h = panel.Px(half);
  p.save();
  // Inverted pen merged into the picture: the cross stays visible on any background.
  p.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
  QPen pen(QColor(255, 0, 0));
  pen.setWidth(panel.Px(1));
  p.setPen(pen);
  const TPanelModel& m = panel.Layout();
  for (const TPanelPoint& pt : Points) {
    // Marks are given in image coordinates and are drawn at their box positions.
    const TPanelPoint c = m.ImageToScreen(pt.X, pt.Y);
    p.drawLine(c.X - h, c.Y, c.X + h, c.Y);
    p.drawLine(c.X, c.Y - h, c.X, c.Y + h);
  }
  p.restore();
}

void TSelectionOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (Active) panel.DrawSelectionShape(p, Corner1, Corner2, Ellipse, Dragging);
}

// ---- the panel ----

TImaPanel::TImaPanel(QWidget* parent) : QWidget(parent) {
  // The panel fills every exposed pixel in paintEvent, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  PanelColour = palette().color(QPalette::Window);
  // The bars are children that SyncBars places and shows only when the model wants them.
  HBar = new QScrollBar(Qt::Horizontal, this);
  VBar = new QScrollBar(Qt::Vertical, this);
  HBar->hide();
  VBar->hide();
  HBar->setFocusPolicy(Qt::NoFocus);
  VBar->setFocusPolicy(Qt::NoFocus);
  // setValue inside SyncBars also emits valueChanged, and BarMoved ignores those signals through
  // Syncing.
  connect(HBar, &QScrollBar::valueChanged, this, [this] { BarMoved(); });
  connect(VBar, &QScrollBar::valueChanged, this, [this] { BarMoved(); });
  // Grid and compass are installed by default. The other slots stay empty until SetOverlay.
  Overlays[size_t(TOverlaySlot::Grid)] = &GridOverlay;
  Overlays[size_t(TOverlaySlot::Compass)] = &CompassOverlay;
}

TImaPanel::~TImaPanel() = default;

double TImaPanel::Scale() const { return devicePixelRatioF(); }

// The result is at least 1 device pixel. At scale 1.5, one logical pixel becomes lround(1.5) = 2.
int TImaPanel::Px(double logical) const {
  return std::max(1, static_cast<int>(std::lround(logical * Scale())));
}

// A new view or new pixels change only the paint box: the margins and the scroll bars stay
// as they are (repainting the bars would cost a blink switch more than the picture does).
void TImaPanel::SetView(TViewTiles* view) {
  Tiles = view;
  update(BoxRect().toAlignedRect());
}

void TImaPanel::SetImage(int width, int height, int step) {
  // The model must know the current client size before it lays out the new image.
  Relayout();  // the client size and screen scale as they are now
  Model.SetImage(width, height, step);
  SyncBars();
  update();
  emit ZoomChanged(Model.ZoomIndex);
}

void TImaPanel::Relayout() {
  const double s = Scale();
  // The model works in device pixels, so every logical length is multiplied by the scale. The bars
  // are 16 logical pixels thick.
  Model.Margin = static_cast<int>(std::lround(FrameMargin * s));
  Model.BarThickness = static_cast<int>(std::lround(16 * s));
  Model.ClientWidth = static_cast<int>(std::lround(width() * s));
  Model.ClientHeight = static_cast<int>(std::lround(height() * s));
  Model.Relayout();
}

void TImaPanel::SyncBars() {
  // Without the flag, setRange and setValue would fire BarMoved and write clamped or half-set
  // values back into the model.
  Syncing = true;
  const double s = Scale();
  const int w = width(), h = height();
  const int e = 16;
  const bool hv = Model.HBar.Visible, vv = Model.VBar.Visible;
  if (hv) {
    // Bars are placed in logical pixels, 2 in from the edges. The horizontal bar leaves room for
    // the vertical one when both show.
    HBar->setGeometry(2, h - 2 - e, std::max(1, w - 4 - (vv ? e : 0)), e);
    // The range is the zoomed image size minus the box size, both in device pixels.
    HBar->setRange(0, std::max(0, Model.ZoomedWidth() - Model.BoxWidth));
    HBar->setPageStep(std::max(1, Model.BoxWidth));
    HBar->setSingleStep(std::max(1, Model.HBar.SmallStep));
    HBar->setValue(Model.HBar.Position);
  }
  if (vv) {
    VBar->setGeometry(w - 2 - e, 2, e, std::max(1, h - 4 - (hv ? e : 0)));
    VBar->setRange(0, std::max(0, Model.ZoomedHeight() - Model.BoxHeight));
    VBar->setPageStep(std::max(1, Model.BoxHeight));
    VBar->setSingleStep(std::max(1, Model.VBar.SmallStep));
    VBar->setValue(Model.VBar.Position);
  }
  HBar->setVisible(hv);
  VBar->setVisible(vv);
  (void)s;
  Syncing = false;
}

void TImaPanel::BarMoved() {
  if (Syncing) return;
  // Both bar values go to the model together, which then sets the scroll position.
  Model.BarsMoved(HBar->value(), VBar->value());
  update();
  emit Scrolled();
}

bool TImaPanel::SetZoom(int step) {
  if (!Model.SetZoom(step)) return false;
  SyncBars();
  update();
  emit ZoomChanged(Model.ZoomIndex);
  return true;
}

bool TImaPanel::ZoomAt(int step, QPointF pos) {
  // The image point under the pointer is kept fixed. Its real image coordinate and its box
  // position, each clamped into range, are passed to the model.
  const QPoint b = WidgetToBox(pos);
  double ix, iy;
  Model.ScreenToImageReal(b.x(), b.y(), ix, iy);
  ix = std::clamp(ix, 0.0, Model.ImageWidth - 1.0);
  iy = std::clamp(iy, 0.0, Model.ImageHeight - 1.0);
  const int bx = std::clamp(b.x(), 0, std::max(Model.BoxWidth - 1, 0));
  const int by = std::clamp(b.y(), 0, std::max(Model.BoxHeight - 1, 0));
  if (!Model.ZoomAt(step, ix, iy, bx, by)) return false;
  // The box moved with the new size: keep the point under the pointer itself.
  const QPoint b2 = WidgetToBox(pos);
  if (b2 != QPoint(bx, by)) {
    // k is image pixels per device pixel, where zoom factor 48 means 1:1, so at factor 96 k = 0.5.
    // The vertical scroll counts flipped rows, hence ImageHeight - 1 - iy.
    const double k = 48.0 / Model.ZoomFactor();
    Model.ScrollTo(static_cast<int>(std::lround(std::max(0.0, ix + 0.5 - (b2.x() + 0.5) * k))),
                   static_cast<int>(std::lround(std::max(0.0, (Model.ImageHeight - 1 - iy) + 0.5 - (b2.y() + 0.5) * k))),
                   false, false);
  }
  SyncBars();
  update();
  emit ZoomChanged(Model.ZoomIndex);
  return true;
}

int TImaPanel::FitStep(int extraHeight) const {
  const double s = Scale();
  // The available size is the widget less 7 logical pixels on each axis, and less extraHeight
  // vertically, in device pixels.
  return ::FitStep(static_cast<int>(std::lround((width() - 7) * s)),
                   static_cast<int>(std::lround((height() - extraHeight - 7) * s)), Model.ImageWidth,
                   Model.ImageHeight);
}

QSize TImaPanel::SizeForZoom(int step) const {
  const double s = Scale();
  const int Z = ZoomFactorOf(step);
  // The zoomed size in device pixels, Image * Z / 48, is turned back into logical pixels plus 6. A
  // 1000-pixel width at factor 48 and scale 1 gives 1006.
  const int w = static_cast<int>(std::ceil((int64_t(Model.ImageWidth) * Z / 48) / s)) + 6;
  const int h = static_cast<int>(std::ceil((int64_t(Model.ImageHeight) * Z / 48) / s)) + 6;
  return {w, h};
}

void TImaPanel::SetAntialias(bool on) {
  if (Antialias == on) return;
  Antialias = on;
  update();
}

void TImaPanel::ScrollTo(int x, int y, bool relative, bool force) {
  Model.ScrollTo(x, y, relative, force);
  SyncBars();
  update();
  emit Scrolled();
}

void TImaPanel::SetScroll(int x, int y) {
  Model.SetScroll(x, y);
  SyncBars();
  update();
  emit Scrolled();
}

void TImaPanel::SetShowBars(bool on) {
  Model.ShowBars = on;
  Relayout();
  SyncBars();
  update();
}

QRectF TImaPanel::BoxRect() const {
  const double s = Scale();
  // The box in logical widget coordinates, for update regions and paint bands.
  return QRectF(Model.BoxLeft / s, Model.BoxTop / s, Model.BoxWidth / s, Model.BoxHeight / s);
}

QPoint TImaPanel::WidgetToBox(QPointF pos) const {
  const double s = Scale();
  // floor puts a fractional logical position into the device pixel that contains it.
  return QPoint(static_cast<int>(std::floor(pos.x() * s)) - Model.BoxLeft,
                static_cast<int>(std::floor(pos.y() * s)) - Model.BoxTop);
}

TPanelPoint TImaPanel::WidgetToImage(QPointF pos) const {
  const QPoint b = WidgetToBox(pos);
  // Division truncates toward zero: points left of or above the box map outside the image
  // through floor division instead, so that "outside" stays outside.
  const int Z = Model.ZoomFactor();
  // Truncation would map a point just outside the box onto the first column. At factor 96, b.x =
  // -1 gives -48 / 96 = 0 by truncation, but fdiv gives -1.
  auto fdiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // Image rows count upwards, so box row 0 is image row ImageHeight - 1 - ScrollY.
  return {static_cast<int>(fdiv(int64_t(b.x()) * 48, Z)) + Model.ScrollX,
          Model.ImageHeight - (static_cast<int>(fdiv(int64_t(b.y()) * 48, Z)) + Model.ScrollY) - 1};
}

QPointF TImaPanel::ImageToWidget(int x, int y) const {
  const TPanelPoint p = Model.ImageToScreen(x, y);
  const double s = Scale();
  // The + 0.5 aims at the centre of the device pixel.
  return QPointF((Model.BoxLeft + p.X + 0.5) / s, (Model.BoxTop + p.Y + 0.5) / s);
}

bool TImaPanel::PointerPixel(TPanelPoint& p) const {
  // The result is false once the pointer has left the widget, and also outside the image.
  if (!PointerInside) return false;
  p = WidgetToImage(Pointer);
  return p.X >= 0 && p.Y >= 0 && p.X < Model.ImageWidth && p.Y < Model.ImageHeight;
}

void TImaPanel::SetOverlay(TOverlaySlot slot, TPanelOverlay* overlay) {
  Overlays[size_t(slot)] = overlay;
  update();
}

void TImaPanel::RepaintView() { update(BoxRect().toAlignedRect()); }

void TImaPanel::RebuildView() {
  // The tiles are told first, so the next paint renders again instead of reusing what they hold.
  if (Tiles) Tiles->Changed();
  update();
}

void TImaPanel::changeEvent(QEvent* e) {
  // The panel colour follows palette changes unless it has been fixed.
  if (e->type() == QEvent::PaletteChange && !PanelColourFixed) {
    PanelColour = palette().color(QPalette::Window);
    update();
  }
  QWidget::changeEvent(e);
}

// ---- drawing helpers (paint-box device pixels) ----

void TImaPanel::DrawLine(QPainter& p, int x1, int y1, int x2, int y2) const {
  // The endpoints are image coordinates, mapped into box device pixels.
  const TPanelPoint a = Model.ImageToScreen(x1, y1), b = Model.ImageToScreen(x2, y2);
  p.drawLine(a.X, a.Y, b.X, b.Y);
}

namespace {
void SelectionPen(QPainter& p, bool dragging, int width) {
  QPen pen(dragging ? QColor(255, 128, 128) : QColor(160, 160, 160));
  pen.setStyle(Qt::DotLine);
  pen.setWidth(width);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The opaque background fills the gaps between the dots.
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(dragging ? QColor(255, 192, 192) : QColor(224, 224, 224));
  // The rubber band is drawn exclusive-or, so that it shows on any picture.
  if (dragging) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
}
}  // namespace

void TImaPanel::DrawSelectionLine(QPainter& p, TPanelPoint a, TPanelPoint b, bool dragging) const {
  p.save();
  SelectionPen(p, dragging, Px(1));
  DrawLine(p, a.X, a.Y, b.X, b.Y);
  p.restore();
}

void TImaPanel::DrawSelectionShape(QPainter& p, TPanelPoint c1, TPanelPoint c2, bool ellipse,
                                   bool dragging) const {
  const TPanelRect r = Model.ImageRectToScreen(c1.X, c1.Y, c2.X, c2.Y);
  p.save();
  SelectionPen(p, dragging, Px(1));
  // A QRect of width w strokes w + 1 pixels: the outline runs on Left and on Right.
  const QRect q(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  if (ellipse)
    p.drawEllipse(q);
  else
    p.drawRect(q);
  p.restore();
}

void TImaPanel::DrawSelectionSquare(QPainter& p, TPanelPoint centre, int side, bool ellipse,
                                    bool dragging) const {
  // With side 4 and centre 10, the square spans 8 ... 11.
  const int h = side / 2;
  DrawSelectionShape(p, {centre.X - h, centre.Y - h}, {centre.X - h + side - 1, centre.Y - h + side - 1},
                     ellipse, dragging);
}

// ---- events ----

void TImaPanel::FinishRendering() {
  const int keep = RenderBudgetMicros;
  // RenderBudgetMicros is -1 for this one synchronous repaint only and is restored afterwards.
  // Events queued meanwhile are processed last.
  RenderBudgetMicros = -1;
  repaint();
  RenderBudgetMicros = keep;
  QApplication::processEvents();
}

bool TImaPanel::event(QEvent* e) {
  // Keys the window handles itself are not taken by a menu shortcut first.
  if (e->type() == QEvent::ShortcutOverride && OnShortcut && OnShortcut(static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  // Moving to a screen of another scale changes every device length.
  if (e->type() == QEvent::ScreenChangeInternal) {
    Relayout();
    SyncBars();
    update();
  }
  return QWidget::event(e);
}

void TImaPanel::resizeEvent(QResizeEvent*) {
  Relayout();
  SyncBars();
}

void TImaPanel::paintEvent(QPaintEvent* e) {
  QPainter wp(this);
  const double s = Scale();
  // A scale change that arrived without a resize shows up as a client width that no longer
  // matches.
  if (Model.ClientWidth != std::lround(width() * s)) {  // the scale changed under us
    Relayout();
    SyncBars();
  }
  const QRectF box = BoxRect();
  // The panel colour around the box only: four bands, rounded outwards so no seam remains.
  const QRect exposed = e->rect();
  // The box is rounded inwards here, so the bands around it are rounded outwards and cover partial
  // pixels.
  const QRect inner(int(std::ceil(box.left())), int(std::ceil(box.top())),
                    std::max(0, int(std::floor(box.right())) - int(std::ceil(box.left()))),
                    std::max(0, int(std::floor(box.bottom())) - int(std::ceil(box.top()))));
  const QRect all = rect();
  // These are the top, bottom, left and right bands. The left and right bands only span the box's
  // height.
  const QRect bands[4] = {
      QRect(all.left(), all.top(), all.width(), inner.top() - all.top()),
      QRect(all.left(), inner.bottom() + 1, all.width(), all.bottom() - inner.bottom()),
      QRect(all.left(), inner.top(), inner.left() - all.left(), inner.height()),
      QRect(inner.right() + 1, inner.top(), all.right() - inner.right(), inner.height())};
  for (const QRect& b : bands)
    if (b.intersects(exposed)) wp.fillRect(b.intersected(exposed), PanelColour);
  // With no box, only the bands are painted.
  if (Model.BoxWidth <= 0 || Model.BoxHeight <= 0) return;
  // The exposed part of the box in device pixels.
  const int dx0 = std::max(0, static_cast<int>(std::floor(exposed.left() * s)) - Model.BoxLeft);
  const int dy0 = std::max(0, static_cast<int>(std::floor(exposed.top() * s)) - Model.BoxTop);
  const int dx1 = std::min(Model.BoxWidth, static_cast<int>(std::ceil((exposed.right() + 1) * s)) - Model.BoxLeft);
  const int dy1 = std::min(Model.BoxHeight, static_cast<int>(std::ceil((exposed.bottom() + 1) * s)) - Model.BoxTop);
  if (dx1 <= dx0 || dy1 <= dy0) return;
  // The back buffer is reallocated only when the box size changes. If the allocation fails,
  // nothing is drawn in the box.
  if (Back.width() != Model.BoxWidth || Back.height() != Model.BoxHeight) {
    Back = QImage(Model.BoxWidth, Model.BoxHeight, QImage::Format_RGB32);
    if (Back.isNull()) return;
  }
  uint32_t* bits = reinterpret_cast<uint32_t*>(Back.bits());
  const ptrdiff_t stride = Back.bytesPerLine() / 4;
  // RGB32 wants the top byte set.
  const TPaintTarget target{bits, stride, dx0, dy0, dx1, dy1, 0xFF000000u};
  if (Tiles) {
    // Blit fills the target area within the budget and returns false when it stopped early.
    const bool complete =
        Tiles->Blit(Model.ScrollX, Model.ScrollY, Model.ZoomIndex, Smooth(), target, RenderBudgetMicros);
    // The rest is made after the events that arrive meanwhile (a scroll, a zoom, a key).
    if (!complete && !ContinuePosted) {
      // At most one continuation is queued at a time.
      ContinuePosted = true;
      QTimer::singleShot(0, this, [this] {
        ContinuePosted = false;
        repaint();
      });
    }
  } else {
    // Without tiles the exposed box is opaque black.
    for (int j = dy0; j < dy1; ++j) std::fill(bits + j * stride + dx0, bits + j * stride + dx1, target.Alpha);
  }
  {
    // Overlays in device pixels of the box: a painter on the same pixels, no scale.
    QImage surface(Back.bits(), Back.width(), Back.height(), Back.bytesPerLine(), QImage::Format_RGB32);
    // The wrapping QImage shares Back's bits, so overlays paint straight into the buffer that is
    // about to be drawn.
    QPainter op(&surface);
    op.setClipRect(QRect(dx0, dy0, dx1 - dx0, dy1 - dy0));
    for (TPanelOverlay* o : Overlays)
      if (o) o->PaintOverlay(*this, op);
  }
  // The ratio makes drawImage map the device-pixel source rectangle onto logical coordinates. It
  // is reset to 1 right after the draw.
  Back.setDevicePixelRatio(s);
  wp.drawImage(QPointF((Model.BoxLeft + dx0) / s, (Model.BoxTop + dy0) / s), Back,
               QRectF(dx0, dy0, dx1 - dx0, dy1 - dy0));
  Back.setDevicePixelRatio(1);
}

void TImaPanel::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const TPanelPoint p = WidgetToImage(e->position());
  // Callbacks get image coordinates, which may lie outside the image.
  if (OnPBoxMouseDown) OnPBoxMouseDown(e, p.X, p.Y);
}

void TImaPanel::mouseMoveEvent(QMouseEvent* e) {
  Pointer = e->position();
  PointerInside = true;
  const TPanelPoint p = WidgetToImage(Pointer);
  // Column and row must both lie inside the image for inside to be true.
  const bool inside = p.X >= 0 && p.Y >= 0 && p.X < Model.ImageWidth && p.Y < Model.ImageHeight;
  emit PointerMoved(p.X, p.Y, inside);
  if (OnPBoxMouseMove) OnPBoxMouseMove(e, p.X, p.Y);
}

void TImaPanel::mouseReleaseEvent(QMouseEvent* e) {
  const TPanelPoint p = WidgetToImage(e->position());
  if (OnPBoxMouseUp) OnPBoxMouseUp(e, p.X, p.Y);
}

void TImaPanel::leaveEvent(QEvent*) {
  PointerInside = false;
  if (OnLeave) OnLeave();
}

void TImaPanel::contextMenuEvent(QContextMenuEvent* e) {
  // The right button is the pan tool's, which opens the menu itself after a click; the
  // context-menu key opens it here.
  if (e->reason() == QContextMenuEvent::Keyboard && OnContextKey) OnContextKey(e->pos());
  e->accept();
}

void TImaPanel::wheelEvent(QWheelEvent* e) {
  if (OnWheel && OnWheel(e)) {
    e->accept();
    return;
  }
  // Without WheelZooms or Ctrl the event is ignored and goes on to the parent.
  if (!WheelZooms && !(e->modifiers() & Qt::ControlModifier)) {
    e->ignore();
    return;
  }
  // Partial deltas accumulate at 120 per step. Two deltas of 60 give one step, and -130 gives -1
  // step with -10 kept.
  WheelRest += e->angleDelta().y();
  const int steps = WheelRest / 120;
  WheelRest -= steps * 120;
  if (steps != 0) ZoomAt(Model.ZoomIndex + steps, e->position());
  e->accept();
}

void TImaPanel::keyPressEvent(QKeyEvent* e) {
  if (OnKey && OnKey(e)) {
    e->accept();
    return;
  }
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  auto scrollBy = [&](QScrollBar* bar, int sign, int visible) {
    if (!bar->isVisible()) return;
    // Shift scrolls a fifth of the box plus 4 pixels, so 104 for a 500-pixel box. Otherwise it
    // scrolls the bar's single step.
    const int step = shift ? visible / 5 + 4 : bar->singleStep();
    // The valueChanged signal from setValue reaches BarMoved, which updates the model and
    // repaints.
    bar->setValue(bar->value() + sign * step);
  };
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomIn();
      break;
    case Qt::Key_Minus:
      ZoomOut();
      break;
    case Qt::Key_Left: scrollBy(HBar, -1, Model.BoxWidth); break;
    case Qt::Key_Right: scrollBy(HBar, 1, Model.BoxWidth); break;
    case Qt::Key_Up: scrollBy(VBar, -1, Model.BoxHeight); break;
    case Qt::Key_Down: scrollBy(VBar, 1, Model.BoxHeight); break;
    // Other keys go to QWidget and are not accepted here.
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}
