// View > Lock: the open image windows move together. A zoom, a pan or a view range set in one
// window is given to the others: the zoom step and the view range (with the transfer function)
// as they are, the pan so that the others show at their centre what this one shows at its
// centre - the same sky position when both images have an astrometric solution, else the same
// pixel.
#pragma once

#include <QObject>
#include <QSet>
#include <cstdint>

class TAstroDocument;
class TMainChild;
class TMainForm;

class TViewLock : public QObject {
  Q_OBJECT
 public:
  explicit TViewLock(TMainForm& frame);
  bool Enabled() const { return On; }
  // Switching on lines the others up with the active window at once.
  void SetEnabled(bool on);
  // A new image window (the frame calls this for each).
  void Watch(TMainChild& child);

  // What the others follow (also the handlers of the window's signals).
  void FollowView(TMainChild& source, bool zoom, bool pan);
  void FollowRange(TAstroDocument& source);

 private:
  TMainForm& Frame;
  bool On = false;
  bool Busy = false;  // the changes this makes come back as signals
  QSet<TMainChild*> Watched;
};
