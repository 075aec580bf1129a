/*
 * Paints a QLabel's plain text itself, cut back to whole fields. Fitted measures the text and,
 * when it is too wide, keeps the longest run of leading fields that still fits with two spaces and
 * an ellipsis after it. Shown applies this to the current width and font. paintEvent draws that
 * result, and UpdateTip runs after text, size and font changes, setting the full text as the
 * tooltip only when something was dropped.
 */
#include "widgets/FieldLabel.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}

TFieldLabel::TFieldLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TFieldLabel::setText(const QString& text) {
  QLabel::setText(text);
  UpdateTip();
}

QString TFieldLabel::Fitted(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  // The field boundaries: the ends of the fields, before each run of two or more spaces.
  static const QRegularExpression gap(QStringLiteral(" {2,}"));
  QList<int> ends;
  // The start of each run of two or more spaces is the end of the field before it.
  for (auto it = gap.globalMatch(text); it.hasNext();) ends.append(it.next().capturedStart());
  // Cuts are tried from the last boundary back, so as many fields as possible are kept. For "A = 1
  // B = 2   C = 3" the boundaries are 5 and 13, so "A = 1   B = 2  …" is tried first and "A = 1
  // …" second. A text without double spaces has no boundaries and becomes "…" alone.
  for (int i = static_cast<int>(ends.size()) - 1; i >= 0; --i) {
    const QString head = text.left(ends[i]) + QStringLiteral("  ") + kEllipsis;
    if (fm.horizontalAdvance(head) <= width) return head;
  }
  return kEllipsis;  // not even the first field fits: none is shown in part
}

int TFieldLabel::TextWidth() const {
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // The indent counts on both sides only when it is positive, because the multiplier is 0 for a
  // zero or negative indent.
  return std::max(0, r.width() - 2 * indent() * (indent() > 0));
}

QString TFieldLabel::Shown() const { return Fitted(text(), fontMetrics(), TextWidth()); }

QSize TFieldLabel::minimumSizeHint() const {
  const QSize full = QLabel::minimumSizeHint();
  const int frame = 2 * frameWidth() + 2 * margin();
  // The minimum width is at most the frame plus four "M" widths, however long the text is. The
  // height stays QLabel's.
  return QSize(std::min(full.width(), frame + fontMetrics().horizontalAdvance(QStringLiteral("MMMM"))),
               full.height());
}

QSize TFieldLabel::sizeHint() const { return QLabel::sizeHint(); }

void TFieldLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawFrame(&p);
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // The fitted text is drawn with the label's own alignment, enabled state and role.
  style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), Shown(),
                        foregroundRole());
}

void TFieldLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  UpdateTip();
}

void TFieldLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange) UpdateTip();
}

void TFieldLabel::UpdateTip() {
  const QString shown = Shown();
  // The tooltip is empty when the whole text is shown.
  setToolTip(shown == text() ? QString() : text());
}
