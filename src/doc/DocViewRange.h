// The keyboard and wheel steps of a document's view range: Page Up raises the high end by a
// quarter of the range, Page Down takes back a fifth, so that the two undo each other; with
// Shift the low end moves instead (by a twenty-first up, a twentieth down); with Ctrl the
// steps are four times finer. A small range (below 20, or 80 with Ctrl) moves by one more
// unit up and down (a fiftieth for floating-point data), so that it can leave a range too
// narrow for the fractions to change an integer.
#pragma once

class TAstroDocument;

// The new ends of range [low, high] after one step.
void StepViewRangeValues(float high, float low, bool isFloat, bool pageUp, bool shift, bool ctrl,
                         float& newHigh, float& newLow);

// One step on the document's image (transfer code unchanged), then its views follow.
void StepViewRange(TAstroDocument& doc, bool pageUp, bool shift, bool ctrl);

// The wheel: a positive delta acts as Page Up, a negative one as Page Down, 0 does nothing.
void WheelViewRange(TAstroDocument& doc, int delta, bool shift, bool ctrl = false);
