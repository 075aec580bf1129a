// The plane selector of an image window that shows one plane of a cube: a spin box and a
// slider over the planes. A change loads that plane of the same image (HDU) of the same file
// into the window's document, on a worker thread; the window keeps showing the current plane
// until the new one is there. Steps made while a plane loads are gathered: only the last one
// wanted is loaded next.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "widgets/InterfaceRunner.h"

class QLabel;
class QSlider;
class QSpinBox;
class TAstroDocument;
class TChildHost;
class TMainChild;
struct TOpenResult;

class TPlaneBar : public QWidget {
  Q_OBJECT
 public:
  TPlaneBar(TMainChild& child, TChildHost* host);
  ~TPlaneBar() override;  // a load under way is cancelled (its result is dropped)

  // Shown for one plane of a cube, hidden otherwise; the controls follow the document's plane.
  void Sync();
  // Loads plane (1-based) of the document's file. A modified document asks first, as closing
  // does (Cancel keeps everything). A failed load leaves the shown plane as it was and says why.
  void RequestPlane(int plane);
  // A plane is being read.
  bool Loading() const { return InFlight != 0; }

  QSpinBox* Spin() const { return SpinBox; }
  QSlider* Slider() const { return Bar; }

 signals:
  // After each load has been dealt with: ok when the plane is shown now.
  void PlaneDone(int plane, bool ok);

 private:
  void StartLoad(int plane);
  void Finished(const std::shared_ptr<TOpenResult>& result, int plane);
  void Apply(TOpenResult& result);

  TMainChild& Child;
  TChildHost* Host;
  QLabel* Caption = nullptr;
  QSpinBox* SpinBox = nullptr;
  QSlider* Bar = nullptr;
  TInterfaceRunner Runner;
  int InFlight = 0;  // the plane being read, 0 none
  int Wanted = 0;    // the last plane asked for while one was being read, 0 none
  std::string Path;  // the file and image the planes come from
  int Hdu = 0;
  bool Syncing = false;
  // The user let the changes of the plane shown go (asked when the load started).
  bool DiscardApproved = false;
};
