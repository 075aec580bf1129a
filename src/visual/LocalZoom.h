// The local zoom's engine: which part of the image it shows for a centre pixel and a window
// size, its own copy of that part rendered 1:1 (with an optional contrast stretch and the pointer
// mark drawn in), the one-line readout, and what the mouse and keys do to the centre and the
// magnification. The window paints Bitmap stretched over Box and forwards its events here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Bitmap32.h"

class TAImage;

inline constexpr int kZoomMinMagnification = 2;
inline constexpr int kZoomMaxMagnification = 16;
inline constexpr int kZoomMinGrid = 4;
inline constexpr int kZoomMaxGrid = 320;
inline constexpr int kZoomNoCentre = -9999;

enum class TZoomPointer { None = 0, Cross = 1, Dot = 2 };

// Keys the window forwards (the image window forwards Enter, End, the arrows and B too).
enum class TZoomKey { Left, Right, Up, Down, Enter, Space, PageUp, PageDown, Plus, Minus, Menu, Other };

// What a key asks of the window besides what the model did itself.
enum class TZoomKeyEffect {
  None,
  Moved,           // the centre moved; the model re-extracted the area
  AddStar,         // measure a star at (CentreX, CentreY) and add it (background StoredBackground)
  SelectPoint,     // the document's SelectPoint(CentreX, CentreY)
  StepViewRange,   // the document's StepViewRange(key, shift)
  Magnified,       // the magnification changed: the model ran Layout
  OpenMenu         // the context menu at client point (200, 50)
};

class TLocalZoom {
 public:
  TLocalZoom();
  ~TLocalZoom();
  TLocalZoom(const TLocalZoom&) = delete;
  TLocalZoom& operator=(const TLocalZoom&) = delete;

  // State.
  int Magnification = 4;
  int GridW = 16, GridH = 16;
  int CentreX = kZoomNoCentre, CentreY = kZoomNoCentre;
  int OriginX = 0, OriginY = 0;
  TZoomPointer Pointer = TZoomPointer::Cross;
  bool AutoContrast = false;
  bool Busy = false;  // set while Enter's measurement runs: CentreOn does nothing
  float StoredBackground = 0;
  // The shown area (its own palette: the window's palette commands change only this one) and
  // its picture, GridW x GridH pixels with the pointer mark.
  std::unique_ptr<TAImage> ZoomImage;
  TBitmap32 Bitmap;
  // Where the magnified picture goes in the client area, and the readout label's width.
  int BoxLeft = 0, BoxTop = 0, BoxWidth = 0, BoxHeight = 0, ReadoutWidth = 320;
  std::string Readout;

  // 8 for an image narrower or lower than 60 pixels, 16 below 30, else 4.
  static int InitialMagnification(int width, int height);
  // "Zoom 3  [400%]".
  std::string Caption(const std::string& titleText) const;

  // Sizes the grid and the box for a client area (the bottom panel's height excluded from it
  // by the caller passing it), then shows the centre again when image is given (the image's
  // middle when no centre was chosen yet).
  void Layout(const TAImage* image, int clientWidth, int clientHeight, int panelHeight);
  // Shows the neighbourhood of image pixel (x, y) (clamped into the image).
  void CentreOn(const TAImage& image, int x, int y);
  void Refresh(const TAImage& image) { CentreOn(image, CentreX, CentreY); }
  // The image's palette into the zoom's copy (the next CentreOn renders with it).
  void TakeImagePalette(const TAImage& image);

  // Zoom In / Zoom Out: false when already at 16 / 2 (nothing changes).
  bool ZoomIn();
  bool ZoomOut();

  // Grab-and-drag panning (left or right button); screen y grows downwards, image y upwards.
  // MouseUp returns true when the right button came up within 3 pixels of where it went down:
  // the context menu opens.
  void MouseDown(int x, int y, bool rightButton);
  void MouseMove(const TAImage& image, int x, int y);
  bool MouseUp(int x, int y);

  // Arrow keys move the centre by 1 (4 with Shift); plus and minus zoom.
  TZoomKeyEffect KeyDown(const TAImage& image, TZoomKey key, bool shift,
                         int clientWidth, int clientHeight, int panelHeight);

  // The rectangle "Create new image" crops: x1, y1, x2, y2 (inclusive).
  void ShownRect(int& x1, int& y1, int& x2, int& y2) const;

  // Buttons of the bottom panel shown at a panel width: ButUp, ButDown, ButAutoCntr.
  static void ButtonsShown(int panelWidth, bool& up, bool& down, bool& autoContrast);

 private:
  bool Dragging = false, DragRight = false;
  int DragStartX = 0, DragStartY = 0, DragCentreX = 0, DragCentreY = 0;
};

// The readout: "min : max" padded to 15 characters, then " B = %.6g  M = %.6g  D = %.6g".
std::string ZoomReadout(double dataMin, double dataMax, double background, double mean,
                        double stdDev);
