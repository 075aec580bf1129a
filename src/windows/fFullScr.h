// The full-screen view: the active image alone over black, without frame, menus or status bar,
// on the screen that holds the main window. It shows the image window's view (the picture with
// its annotations, none of the window's overlays) through its own panel with its own zoom and
// scroll position. The keypad's + and - step the zoom (33 % ... 800 %), the menu (right click
// or the context-menu key) offers every step, the left or right button pans, the middle button
// zooms, Page Up and Page Down (and Shift with the wheel) change the view range, the wheel
// zooms about the pointer; Escape or Space, "Close" or a click on the black margin leaves.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "visual/ViewTiles.h"

class QMenu;
class QMouseEvent;
class TAstroDocument;
class TDragger;
class TImaPanel;

class TFormFullScreen : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFullScreen(TAstroDocument& doc, QWidget* parent = nullptr);
  ~TFormFullScreen() override;

  // The step each full-screen view starts at (100 % at program start); the menu's steps and
  // the keypad keys change it, the zoom tool and the wheel do not.
  static int& FullScreenZoom();
  // Modal over the screen of parent (the main window); nothing without a document.
  static void ShowFullScreen(TAstroDocument* doc, QWidget* parent);

  TImaPanel* Panel() const { return ImPanel; }
  TAstroDocument* Document() const { return Doc; }
  // Lays the view out for the screen at FullScreenZoom, full screen (what showing does).
  void Place();
  // The menu: "Close" and the zoom steps; runs through RunPopup when set (tests).
  void OpenPopup(QPoint globalPos);
  std::function<void(QMenu&, QPoint)> RunPopup;
  void SetZoomStep(int step);

 protected:
  void showEvent(QShowEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  bool HandleKey(QKeyEvent* e);
  void MouseDown(QMouseEvent* e, int x, int y);
  void MouseMove(QMouseEvent* e, int x, int y);
  void MouseUp(QMouseEvent* e, int x, int y);

  TAstroDocument* Doc;
  TViewTiles Tiles;
  TImaPanel* ImPanel = nullptr;
  std::unique_ptr<TDragger> Tool;
  bool MarginPress = false;
  int WheelRest = 0;
};

// Window > Full screen.
void RegisterFullScreenWindow();
