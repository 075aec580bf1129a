// A colour swatch: a bevelled square of one colour. A left click asks for a new colour, a
// right click asks too and hands the colour to the partner swatch as well, a middle click
// takes the partner's colour. Colours are 0x00RRGGBB words, as the annotations keep them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class TColorSwatch : public QWidget {
  Q_OBJECT
 public:
  explicit TColorSwatch(QWidget* parent = nullptr);

  int32_t Color() const { return Value; }
  void SetColor(int32_t rgb);
  // The "no selection" look: the face colour with a small square of the colour inside.
  void SetDimmed(bool dimmed);
  void SetPartner(TColorSwatch* partner) { Partner = partner; }
  // Asks for a colour starting from the given one; false is Cancel. Tests answer it.
  std::function<bool(int32_t& rgb)> AskColor;

 signals:
  // The user changed the colour (of this swatch, and of the partner with a right click).
  void ColorPicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  int32_t Value = 0xD8D8B8;
  bool Dimmed = false;
  TColorSwatch* Partner = nullptr;
};
