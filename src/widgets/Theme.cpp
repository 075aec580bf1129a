/*
 * Switches the application between the desktop's own look and Fusion with a light or a dark
 * palette. The desktop's palette and style are recorded on the first ApplyTheme call, before
 * anything is changed. Relative luminance in sRGB decides whether a palette is dark and gives the
 * contrast ratio. Two small event filters keep item-view selections and MDI backgrounds matched to
 * the palette whenever it changes.
 */
#include "widgets/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <cmath>
#include <memory>

namespace {

struct TDesktopLook {
  QPalette Palette;
  QString Style;
};

// The desktop's look, taken before the first change.
const TDesktopLook& DesktopLook() {
  // A function-local static is filled on the first call. Because ApplyTheme calls this before
  // changing anything, it holds the desktop's look as it was at start-up.
  static const TDesktopLook look{QApplication::palette(), QApplication::style()->name()};
  return look;
}

TTheme gTheme = TTheme::System;

void CopyActiveSelection(QWidget* view) {
  QPalette p = QApplication::palette(view);
  // Inactive highlight colours are copied from the active group, so a selection looks the same
  // when the view loses focus.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  view->setPalette(p);
}

// Sets the selection colours again when the application's palette changes (the application
// object hears of it whatever palette the view has been given).
class TSelectionKeeper : public QObject {
 public:
  // The keeper is a child of the view and is deleted with it. It filters the application object's
  // events, not the view's.
  explicit TSelectionKeeper(QWidget* view) : QObject(view), View(view) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == qApp && e->type() == QEvent::ApplicationPaletteChange) CopyActiveSelection(View);
    // The filter only reacts and never consumes the event.
    return false;
  }

 private:
  QWidget* View;
};

// The MDI area keeps the brush it was given; it takes its palette's again on every change.
class TMdiBackground : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    // The area's own palette change triggers this, so the brush follows the new Dark role.
    if (e->type() == QEvent::PaletteChange)
      if (auto* mdi = qobject_cast<QMdiArea*>(o)) mdi->setBackground(mdi->palette().brush(QPalette::Dark));
    return false;
  }
};

double Channel(int v) {
  const double c = v / 255.0;
  // The sRGB curve maps a channel to linear light: 0 gives 0 and 255 gives 1.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

}  // namespace

bool PaletteIsDark(const QPalette& palette) {
  // A palette counts as dark when its window is less luminous than its window text.
  return Luminance(palette.color(QPalette::Window)) < Luminance(palette.color(QPalette::WindowText));
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The ratio runs from 1 to 21; white on black is (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WarningTextColour(const QPalette& palette) {
  return PaletteIsDark(palette) ? QColor(255, 138, 128) : QColor(176, 0, 0);
}

QPalette LightPalette() {
  // Fusion's own, with a selection dark enough for white text and disabled text still legible.
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  // Without a Fusion style, a default palette is adjusted instead.
  QPalette p = fusion ? fusion->standardPalette() : QPalette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    p.setColor(g, QPalette::Highlight, QColor(42, 107, 176));
  for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, QColor(128, 128, 128));
  return p;
}

QPalette DarkPalette() {
  // Every text role at least 4.5:1 on the background it is drawn on; disabled text dimmer
  // but still legible.
  const QColor window(45, 45, 48), base(30, 30, 32), alternate(40, 40, 43), button(58, 58, 62);
  const QColor text(232, 232, 232), disabled(140, 140, 140), highlight(38, 95, 170);
  QPalette p;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = g == QPalette::Disabled;
    p.setColor(g, QPalette::Window, window);
    p.setColor(g, QPalette::WindowText, off ? disabled : text);
    p.setColor(g, QPalette::Base, base);
    p.setColor(g, QPalette::AlternateBase, alternate);
    p.setColor(g, QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(g, QPalette::ToolTipText, text);
    p.setColor(g, QPalette::PlaceholderText, disabled);
    p.setColor(g, QPalette::Text, off ? disabled : text);
    p.setColor(g, QPalette::Button, button);
    p.setColor(g, QPalette::ButtonText, off ? disabled : text);
    p.setColor(g, QPalette::BrightText, QColor(255, 110, 110));
    p.setColor(g, QPalette::Light, QColor(78, 78, 82));
    p.setColor(g, QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(g, QPalette::Mid, QColor(88, 88, 92));
    p.setColor(g, QPalette::Dark, QColor(24, 24, 26));
    p.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(g, QPalette::Highlight, off ? QColor(70, 70, 74) : highlight);
    p.setColor(g, QPalette::HighlightedText, off ? disabled : QColor(255, 255, 255));
    p.setColor(g, QPalette::Link, QColor(120, 170, 255));
    p.setColor(g, QPalette::LinkVisited, QColor(190, 150, 255));
  }
  return p;
}

void ApplyTheme(TTheme theme) {
  const TDesktopLook& desktop = DesktopLook();
  gTheme = theme;
  if (theme == TTheme::System) {
    // The style is set again only when it differs, because setting a style is costly.
    if (QApplication::style()->name() != desktop.Style) QApplication::setStyle(desktop.Style);
    QApplication::setPalette(desktop.Palette);
    return;
  }
  // Fusion draws every control from the palette, whatever the desktop's style would do.
  if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The palette is set after the style, so Fusion draws with it.
  QApplication::setPalette(theme == TTheme::Dark ? DarkPalette() : LightPalette());
}

TTheme CurrentTheme() { return gTheme; }

void KeepSelectionActive(QAbstractItemView* view) {
  CopyActiveSelection(view);
  // The keeper needs no handle, since the view owns it.
  new TSelectionKeeper(view);
}

void FollowPaletteBackground(QMdiArea* area) {
  area->setBackground(area->palette().brush(QPalette::Dark));
  // The filter is parented to the area, which owns it.
  area->installEventFilter(new TMdiBackground(area));
}
