/*
 * Steps a document image's view range for Page Up/Down and the wheel: StepViewRangeValues computes
 * the new ends, StepViewRange applies them with the transfer code unchanged, and WheelViewRange
 * maps the wheel's sign onto a step.
 */
#include "doc/DocViewRange.h"

#include <cmath>

#include "doc/uAstroDoc.h"

void StepViewRangeValues(float high, float low, bool isFloat, bool pageUp, bool shift, bool ctrl,
                         float& newHigh, float& newLow) {
  const double H = high, L = low, R = H - L;
  const double a = ctrl ? 20 : 5, b = ctrl ? 80 : 20;
  double e = std::fabs(R) < b ? 1 : 0;
  if (isFloat) e /= 50;
  double h = H, l = L;
  // Worked: [0, 1000], no modifiers: a = 5, e = 0, Page Up gives 1000 + 1000/4 = 1250; Page Down
  // then takes 1250/5 = 250, back to 1000.
  if (!shift)
    h = pageUp ? H + R / (a - 1) + e : H - R / a;
  else
    l = pageUp ? L + R / (b + 1) : L - e - R / b;
  newHigh = static_cast<float>(h);
  newLow = static_cast<float>(l);
}

void StepViewRange(TAstroDocument& doc, bool pageUp, bool shift, bool ctrl) {
  TAImage& im = *doc.Image;
  float h, l;
  StepViewRangeValues(im.ViewHigh, im.ViewLow, im.IsFloat, pageUp, shift, ctrl, h, l);
  doc.SetVisualization(im.TransferCode, h, l);
  doc.UpdateViews();
}

void WheelViewRange(TAstroDocument& doc, int delta, bool shift, bool ctrl) {
  if (delta == 0) return;
  StepViewRange(doc, delta > 0, shift, ctrl);
}
