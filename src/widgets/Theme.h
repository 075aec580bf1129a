// The look of the windows: the desktop's own palette (Qt's platform theme, light or dark as the
// desktop is set), or a light or dark one forced by the preference. Custom-drawn widgets take
// their colours from the palette through these helpers, so text stays readable in both.
#pragma once

#include <QColor>
#include <QPalette>

enum class TTheme { System = 0, Light = 1, Dark = 2 };

// Sets the application's style and palette; every window gets a PaletteChange. The first call
// remembers the desktop's palette and style, which System brings back.
void ApplyTheme(TTheme theme);
TTheme CurrentTheme();
// Whether a palette is a dark one (light text on a dark window).
bool PaletteIsDark(const QPalette& palette);
// The light and dark palettes of our own (Fusion style).
QPalette LightPalette();
QPalette DarkPalette();
// The contrast ratio of two colours as WCAG defines it (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
class QAbstractItemView;
class QMdiArea;
// The area behind the image windows in the palette's dark shade, now and after every change.
void FollowPaletteBackground(QMdiArea* area);
// Marks a view's current row in the palette's active selection colours also while the view
// has no focus, now and after every change of the application's palette.
void KeepSelectionActive(QAbstractItemView* view);
// A text colour for warnings and refused input (reddish) readable on the palette's base.
QColor WarningTextColour(const QPalette& palette);
