// Shift + wheel over an image steps its view range (Ctrl or the middle button held: the
// low end), as the image window and the full-screen view both take it; the plain wheel is
// left to the panel, which zooms.
#pragma once

class QWheelEvent;
class TAstroDocument;

// True when the event was taken. rest keeps the part of a notch that small steps (touch pads)
// have not completed yet; one per view.
bool ShiftWheelViewRange(QWheelEvent* e, TAstroDocument* doc, int& rest);
