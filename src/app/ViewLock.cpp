#include "app/ViewLock.h"

#include <algorithm>
#include <cmath>

#include "app/fChild.h"
#include "app/fMain.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "windows/DocHub.h"

TViewLock::TViewLock(TMainForm& frame) : QObject(&frame), Frame(frame) {
  connect(&DocHub(), &TDocHub::DocumentChanged, this, [this](TAstroDocument* doc, uint32_t what) {
    if (On && !Busy && doc && (what & kChangedView)) FollowRange(*doc);
  });
}

void TViewLock::SetEnabled(bool on) {
  On = on;
  if (!on) return;
  for (TMainChild* c : Frame.Children()) Watch(*c);
  if (TMainChild* active = Frame.ActiveChild()) {
    FollowView(*active, true, true);
    if (active->Document()) FollowRange(*active->Document());
  }
}

void TViewLock::Watch(TMainChild& child) {
  if (Watched.contains(&child)) return;
  Watched.insert(&child);
  TMainChild* c = &child;
  connect(&child, &QObject::destroyed, this, [this, c] { Watched.remove(c); });
  connect(child.Panel(), &TImaPanel::ZoomChanged, this, [this, c] {
    if (On && !Busy) FollowView(*c, true, true);
  });
  connect(child.Panel(), &TImaPanel::Scrolled, this, [this, c] {
    if (On && !Busy) FollowView(*c, false, true);
  });
}

namespace {

// The image point at the centre of a panel's paint box (pixel centres at integers, y up).
void CentreOf(const TImaPanel& p, double& x, double& y) {
  const TPanelModel& m = p.Layout();
  m.ScreenToImageReal(m.BoxWidth / 2.0, m.BoxHeight / 2.0, x, y);
}

// Scrolls p so that image point (x, y) comes to the centre of its paint box.
void CentreOn(TImaPanel& p, double x, double y) {
  const TPanelModel& m = p.Layout();
  // The inverse of ScreenToImageReal at the box centre.
  const double k = 48.0 / m.ZoomFactor();  // image pixels per device pixel
  const double left = x + 0.5 - (m.BoxWidth / 2.0 + 0.5) * k;
  const double top = (m.ImageHeight - 1 - y) + 0.5 - (m.BoxHeight / 2.0 + 0.5) * k;
  p.SetScroll(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
}

}  // namespace

void TViewLock::FollowView(TMainChild& source, bool zoom, bool pan) {
  TAstroDocument* sdoc = source.Document();
  if (!sdoc || Busy) return;
  Busy = true;
  double cx = 0, cy = 0;
  CentreOf(*source.Panel(), cx, cy);
  const TAImage& simg = *sdoc->Image;
  for (TMainChild* c : Frame.Children()) {
    if (c == &source || !c->Document()) continue;
    if (zoom && c->Panel()->ZoomIndex() != source.Panel()->ZoomIndex()) c->SetZoom(source.Panel()->ZoomIndex());
    if (!pan) continue;
    const TAImage& img = *c->Document()->Image;
    double x = cx, y = cy;
    if (simg.HasAstrometry && img.HasAstrometry) {
      // Where either projection has no answer (a point beyond a SIN hemisphere) the window
      // stays where it is: a pixel match between two solved images would show other sky.
      double ra = 0, dec = 0;
      simg.PixelToSky(cx, cy, ra, dec);
      if (!std::isfinite(ra) || !std::isfinite(dec) || !img.SkyToPixelExact(ra, dec, x, y)) continue;
    }
    CentreOn(*c->Panel(), x, y);
  }
  Busy = false;
}

void TViewLock::FollowRange(TAstroDocument& source) {
  if (Busy) return;
  Busy = true;
  const TAImage& s = *source.Image;
  for (TMainChild* c : Frame.Children()) {
    TAstroDocument* d = c->Document();
    if (!d || d == &source) continue;
    const TAImage& img = *d->Image;
    if (img.ViewLow == s.ViewLow && img.ViewHigh == s.ViewHigh && img.TransferCode == s.TransferCode) continue;
    d->SetVisualization(s.TransferCode, s.ViewHigh, s.ViewLow);
    d->UpdateViews();
  }
  Busy = false;
}
