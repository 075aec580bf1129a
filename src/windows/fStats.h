// The statistics window: a text snapshot of a document's image or of its selection (size or
// selection, field of view, scale and centre with an astrometric solution, pixel count, minimum
// and maximum with their positions, background, average, sum and standard deviation). Every
// request opens a new small window above the frame; it is not refreshed afterwards and closes
// with its document.
#pragma once

#include <QWidget>

#include "windows/ToolWindows.h"

class QPlainTextEdit;
class TAstroDocument;

class TFormStats : public QWidget, public TBoundWindow {
  Q_OBJECT
 public:
  // View > Statistics: a new window for doc, filled and shown. Null without a document.
  static TFormStats* ShowStatistics(TAstroDocument* doc);
  TAstroDocument* BoundDocument() const override { return Doc; }
  QPlainTextEdit* Memo() const { return Memo1; }
  // The client size of a window without extra lines.
  static constexpr int kClientWidth = 334, kClientHeight = 153, kLineHeight = 12;
  // The size that shows every line of the text whole, at least the given one.
  QSize ContentSize(int leastWidth, int leastHeight) const;

 private:
  explicit TFormStats(TAstroDocument& doc);
  TAstroDocument* Doc;
  QPlainTextEdit* Memo1 = nullptr;
};
