// A numeric edit box: minimum, maximum, a default (also the value of a text that does not
// parse), an increment (Up and Down keys, the wheel) and an integers-only flag. A value typed
// outside the range marks the box invalid (red) instead of being silently changed, so the
// dialog can say "Incorrect value"; a box whose minimum equals its maximum takes any value.
#pragma once

#include <QLineEdit>
#include <initializer_list>
#include <string>

class TNumEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TNumEdit(QWidget* parent = nullptr);

  void Setup(double min, double max, double def, double increment, bool decimals);
  void SetValue(double v);
  // The typed value; the default when the text does not parse.
  double Value() const;
  bool IsValid() const;
  double Minimum() const { return Min; }
  double Maximum() const { return Max; }
  bool Decimals() const { return AllowDecimals; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void Step(int steps);
  void ShowValidity();
  bool Parse(double& v) const;

  double Min = 0, Max = 0, Default = 0, Increment = 1;
  bool AllowDecimals = false;
};

// "Incorrect value (0..255)" in the user's language: the refusal of a value, with the ranges of
// the boxes (of the one refused, or of all the fields of a prompt), as the command line says it.
std::string RefusedValueText(std::initializer_list<const TNumEdit*> edits);
