/*
 * Each box parses its text in the C locale, so the decimal separator is always a point. Every text
 * change re-checks the value against the range and recolours the text, so a value out of range is
 * shown as refused rather than changed. Keys and the wheel step from the current value, clamped to
 * the range. Until Setup runs, minimum and maximum are both 0, so any value counts as valid.
 */
#include "widgets/NumEdit.h"

#include <QKeyEvent>
#include <QLocale>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Notify.h"
#include "widgets/Theme.h"
#include "widgets/UXLang.h"

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignRight);
  connect(this, &QLineEdit::textChanged, this, [this] { ShowValidity(); });
}

void TNumEdit::Setup(double min, double max, double def, double increment, bool decimals) {
  // A zero or negative increment becomes 1, so stepping always moves the value.
  Min = min, Max = max, Default = def, Increment = increment > 0 ? increment : 1;
  AllowDecimals = decimals;
  // The accepted range where it has one, so a refused value is no riddle.
  setToolTip(Min < Max ? QString("%1 ... %2").arg(QString::number(Min, 'g', 10), QString::number(Max, 'g', 10))
                       : QString());
  SetValue(def);
}

void TNumEdit::SetValue(double v) {
  if (!std::isfinite(v)) v = Default;
  if (!AllowDecimals) v = std::nearbyint(v);
  // Up to 9 significant digits, never an exponent for the values people type.
  QString t = QString::number(v, 'g', std::fabs(v) < 1e15 ? 15 : 9);
  // Any text that still shows an exponent is formatted again with 9 significant digits.
  if (t.contains('e')) t = QString::number(v, 'g', 9);
  setText(t);
}

bool TNumEdit::Parse(double& v) const {
  bool ok = false;
  // Surrounding spaces are ignored; infinities and NaN count as unparsed.
  v = QLocale::c().toDouble(text().trimmed(), &ok);
  return ok && std::isfinite(v);
}

double TNumEdit::Value() const {
  double v;
  if (!Parse(v)) return Default;
  // Integer boxes round with nearbyint, which uses the current rounding mode.
  return AllowDecimals ? v : std::nearbyint(v);
}

bool TNumEdit::IsValid() const {
  double v;
  if (!Parse(v)) return false;
  if (!AllowDecimals) v = std::nearbyint(v);
  // Equal bounds mean there is no range, so every parsed value passes.
  return Min == Max || (v >= Min && v <= Max);
}

void TNumEdit::ShowValidity() {
  // A refused value in a red that reads on the palette's base, light or dark.
  setStyleSheet(IsValid() ? QString() : QStringLiteral("color: %1;").arg(WarningTextColour(palette()).name()));
}

void TNumEdit::Step(int steps) {
  double v = Value() + steps * Increment;
  // With Min 0 and Max 255, PageUp on 250 gives 260, which is clamped to 255. An unparsable text
  // steps from the default.
  if (Min < Max) v = std::clamp(v, Min, Max);
  SetValue(v);
  selectAll();
}

void TNumEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Up) return Step(1);
  if (e->key() == Qt::Key_Down) return Step(-1);
  if (e->key() == Qt::Key_PageUp) return Step(10);
  if (e->key() == Qt::Key_PageDown) return Step(-10);
  QLineEdit::keyPressEvent(e);
}

void TNumEdit::wheelEvent(QWheelEvent* e) {
  // An unfocused box passes the wheel on, so scrolling past it changes nothing.
  if (!hasFocus()) return QLineEdit::wheelEvent(e);
  Step(e->angleDelta().y() > 0 ? 1 : -1);
  e->accept();
}

std::string RefusedValueText(std::initializer_list<const TNumEdit*> edits) {
  std::vector<TValueRange> ranges;
  for (const TNumEdit* e : edits) ranges.push_back({e->Minimum(), e->Maximum()});
  std::string text = TrStd("Incorrect value");
  text.append(" (").append(RangesText(ranges.data(), int(ranges.size()))).append(")");
  return text;
}
