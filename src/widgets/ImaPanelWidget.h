// TImaPanel: the scrolling, zooming image panel as a widget. It shows a tiled view
// (visual/ViewTiles.h) through the panel model (visual/ImaPanel.h): a paint box framed by the
// panel colour, two scroll bars when the picture exceeds it, and the transient overlays drawn
// over the zoomed picture in a fixed order. Painting copies only the exposed part; nothing is
// rendered unless a tile is shown for the first time since the view changed.
//
// The panel works in device pixels: at a screen scale of 2 one image pixel at 100 % is one
// device pixel, while margins, bars, lines and text scale with the screen.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "visual/ImaPanel.h"

class QPainter;
class QScrollBar;
class TAImage;
class TViewTiles;
class TImaPanel;

// Something drawn over the zoomed picture, in paint-box device pixels (the painter is clipped
// to the exposed part). Owned by the caller.
class TPanelOverlay {
 public:
  virtual ~TPanelOverlay() = default;
  virtual void PaintOverlay(TImaPanel& panel, QPainter& p) = 0;
};

// The order in which overlays are drawn.
enum class TOverlaySlot {
  MaskOutline,    // outline of an active selection mask
  StarMarks,      // marked points
  Grid,
  Selection,      // rectangle or ellipse, with the rubber band while dragging
  Tool,           // the active mouse tool's own feedback
  MeasuredStars,  // markers of measured stars
  Sky,            // catalogue stars, minor planets and comets of a solved image
  Compass,
  Count
};

// The grid of the image window.
class TGridOverlay : public TPanelOverlay {
 public:
  bool Enabled = false;
  double GridX = 2, GridY = 2;
  uint32_t Colour = 0x68BA68u;  // 0x00RRGGBB
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

// North and east at the top-left corner, for images with an astrometric solution.
class TCompassOverlay : public TPanelOverlay {
 public:
  bool Enabled = true;
  bool Known = false;
  double North = 0, East = 0;  // screen directions, radians, y downwards
  void SetFromImage(const TAImage& img);
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

// Red crosses at image points (marked points, star marks).
class TMarksOverlay : public TPanelOverlay {
 public:
  std::vector<TPanelPoint> Points;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

// A rectangle or ellipse selection in image pixels (both corners included).
class TSelectionOverlay : public TPanelOverlay {
 public:
  bool Active = false, Ellipse = false, Dragging = false;
  TPanelPoint Corner1, Corner2;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

class TImaPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TImaPanel(QWidget* parent = nullptr);
  ~TImaPanel() override;

  // The view shown (not owned); null shows the panel colour only.
  void SetView(TViewTiles* view);
  TViewTiles* View() const { return Tiles; }
  // Size of the picture and the zoom step; lays out and repaints, starting centred.
  void SetImage(int width, int height, int step);

  // ---- zoom ----
  bool SetZoom(int step);
  bool ZoomIn() { return SetZoom(ZoomIndex() + 1); }
  bool ZoomOut() { return SetZoom(ZoomIndex() - 1); }
  // Zooms keeping the image point under widget position pos (logical pixels) where it is.
  bool ZoomAt(int step, QPointF pos);
  int ZoomIndex() const { return Model.ZoomIndex; }
  int ZoomFactor() const { return Model.ZoomFactor(); }
  int ZoomPercent() const { return Model.ZoomPercent(); }
  // The step that shows the whole picture in the panel's client (less extra logical pixels
  // of height), "Fit to window".
  int FitStep(int extraHeight = 0) const;
  // Logical client size that shows the picture at step without bars.
  QSize SizeForZoom(int step) const;
  // Zoomed-out views average blocks (the preference "Zoom with Anti alias"); the full-screen
  // view sets it always.
  void SetAntialias(bool on);
  bool Smooth() const { return Antialias && Model.ZoomIndex < 0; }
  // Plain wheel turns zoom over the pointer (Ctrl+wheel always does).
  bool WheelZooms = true;

  // ---- scrolling ----
  void ScrollTo(int x, int y, bool relative = false, bool force = false);
  void SetScroll(int x, int y);
  int ScrollX() const { return Model.ScrollX; }
  int ScrollY() const { return Model.ScrollY; }
  void SetShowBars(bool on);
  QScrollBar* HorizontalBar() const { return HBar; }
  QScrollBar* VerticalBar() const { return VBar; }

  // ---- coordinates ----
  const TPanelModel& Layout() const { return Model; }
  // Device pixels per logical pixel.
  double Scale() const;
  // The paint box in widget logical coordinates.
  QRectF BoxRect() const;
  // Paint-box device pixel under a widget position.
  QPoint WidgetToBox(QPointF pos) const;
  TPanelPoint WidgetToImage(QPointF pos) const;
  // Widget position (logical) of the centre of image pixel (x, y).
  QPointF ImageToWidget(int x, int y) const;
  // The image pixel under the pointer, when the pointer is over the picture.
  bool PointerPixel(TPanelPoint& p) const;

  // ---- overlays (drawn in slot order) ----
  void SetOverlay(TOverlaySlot slot, TPanelOverlay* overlay);
  TGridOverlay& Grid() { return GridOverlay; }
  TCompassOverlay& Compass() { return CompassOverlay; }
  // Drawing in image coordinates on an overlay painter.
  void DrawLine(QPainter& p, int x1, int y1, int x2, int y2) const;
  void DrawSelectionLine(QPainter& p, TPanelPoint a, TPanelPoint b, bool dragging) const;
  void DrawSelectionShape(QPainter& p, TPanelPoint c1, TPanelPoint c2, bool ellipse,
                          bool dragging) const;
  void DrawSelectionSquare(QPainter& p, TPanelPoint centre, int side, bool ellipse,
                           bool dragging) const;
  // Lengths of the overlays (crosses, compass, text) scale with the screen.
  int Px(double logical) const;

  // Repaints the visible part (blit and overlays); RebuildView first drops the view's tiles.
  void RepaintView();
  void RebuildView();

  // Mouse events of the paint box with the image pixel under the pointer.
  std::function<void(QMouseEvent*, int x, int y)> OnPBoxMouseDown, OnPBoxMouseMove, OnPBoxMouseUp;
  // The window's own keys, wheel and context-menu key come first; true: handled. OnShortcut
  // names the keys the window takes before the menus' shortcuts (Ctrl with the keypad keys).
  std::function<bool(QKeyEvent*)> OnKey;
  std::function<bool(const QKeyEvent*)> OnShortcut;
  std::function<bool(QWheelEvent*)> OnWheel;
  std::function<void(QPoint)> OnContextKey;
  std::function<void()> OnLeave;
  // The surround of the picture: the palette's window colour, followed when the palette
  // changes (light or dark theme) unless a window fixes its own (full screen: black).
  QColor PanelColour;
  bool PanelColourFixed = false;
  // The frame around the picture (device-independent pixels); 0 where the picture stands alone
  // (full screen), so that a picture of the screen's size fits without scroll bars.
  int FrameMargin = 3;

  // ---- rendering in slices ----
  // Each paint makes new tiles for about this long (microseconds) and shows previews for the
  // rest, painting again once the events that came meanwhile are handled; -1 makes everything
  // before the paint ends.
  int RenderBudgetMicros = 8000;
  // Final tiles are still being made for what is shown.
  bool Rendering() const { return ContinuePosted; }
  // Paints until everything shown is final (tests, screenshots).
  void FinishRendering();

 signals:
  void ZoomChanged(int step);
  void Scrolled();
  // The pointer moved over the panel: the image pixel under it and whether that is inside
  // the picture.
  void PointerMoved(int x, int y, bool inside);

 protected:
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void Relayout();
  void SyncBars();
  void BarMoved();

  TPanelModel Model;
  TViewTiles* Tiles = nullptr;
  QScrollBar* HBar = nullptr;
  QScrollBar* VBar = nullptr;
  QImage Back;  // the paint box in device pixels
  bool Antialias = false;
  bool Syncing = false;
  bool ContinuePosted = false;
  int WheelRest = 0;
  QPointF Pointer{-1, -1};
  bool PointerInside = false;
  TGridOverlay GridOverlay;
  TCompassOverlay CompassOverlay;
  std::array<TPanelOverlay*, size_t(TOverlaySlot::Count)> Overlays{};
};
