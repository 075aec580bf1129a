// A one-line label for status texts made of fields ("X = 12   Y = 40   Value = 1202"): when the
// text does not fit, whole fields are dropped from the end and "…" is shown instead, so that
// no number is ever cut in the middle; the whole text is then the tooltip. text() is always
// the whole text.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class TFieldLabel : public QLabel {
 public:
  explicit TFieldLabel(QWidget* parent = nullptr);

  // As QLabel's, and the tooltip follows.
  void setText(const QString& text);

  // The text shown in the given pixel width with the given font: fields are separated by
  // runs of two or more spaces, and a field is kept whole or not at all.
  static QString Fitted(const QString& text, const QFontMetrics& metrics, int width);
  // What is drawn now.
  QString Shown() const;

  // Narrow enough that a long text never widens the window that holds the label.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void UpdateTip();
  int TextWidth() const;
};
