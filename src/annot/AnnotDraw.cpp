// Drawing annotations onto a surface: the figure of each kind, its label, the selection marks.
// Labels are laid out and rasterised by Qt on a small transparent QImage; its alpha is then
// blended into the surface like any other coverage, so text also mixes in linear light and
// nothing outside the surface is ever written.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "annot/AnnotUtil.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"

const QFont& TAnnotation::Font() const {
  const std::string key = FontName + "#" + std::to_string(FontSize) + "#" + std::to_string(FontStyle);
  if (!CachedFont || key != CachedFontKey) {
    auto f = std::make_unique<QFont>(QString::fromStdString(FontName));
    // Sizes are points at 96 dots per inch, as the view bitmap has no physical size.
    f->setPixelSize(std::clamp(static_cast<int>(std::lround(FontSize * 96.0 / 72.0)), 1, 500));
    f->setBold(FontStyle == 1 || FontStyle == 3);
    f->setItalic(FontStyle == 2 || FontStyle == 3);
    f->setStyleStrategy(QFont::PreferAntialias);
    CachedFont = std::move(f);
    CachedFontKey = key;
  }
  return *CachedFont;
}

namespace {

constexpr uint32_t kPlaceholderGrey = 0xA8A8A8u;

struct TFrame {
  int64_t x1, y1, x2, y2;  // sorted
  int64_t Width() const { return x2 - x1 + 1; }
  int64_t Height() const { return y2 - y1 + 1; }
};

TFrame SortedFrame(const TAnnotation& a) {
  return {std::min(a.X1, a.X2), std::min(a.Y1, a.Y2), std::max(a.X1, a.X2),
          std::max(a.Y1, a.Y2)};
}

// The largest square centred in the frame.
TFrame SquareFrame(const TFrame& f) {
  TFrame s = f;
  const int64_t side = std::min(f.Width(), f.Height());
  s.x1 = f.x1 + (f.Width() - side) / 2;
  s.x2 = s.x1 + side - 1;
  s.y1 = f.y1 + (f.Height() - side) / 2;
  s.y2 = s.y1 + side - 1;
  return s;
}

int Clip32(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

void DrawLogo(TImg32& s, const TAnnotation& a, const TFrame& f, int t, double opacity) {
  const TAnnotationLogo& logo = a.Logo;
  if (!logo.LogoLoaded || !logo.LogoFull.HasPixels()) {
    const double x1 = f.x1, y1 = f.y1, x2 = f.x2, y2 = f.y2;
    s.SmoothLine(kPlaceholderGrey, opacity, x1, y1, x2, y1);
    s.SmoothLine(kPlaceholderGrey, opacity, x2, y1, x2, y2);
    s.SmoothLine(kPlaceholderGrey, opacity, x2, y2, x1, y2);
    s.SmoothLine(kPlaceholderGrey, opacity, x1, y2, x1, y1);
    s.SmoothLine(kPlaceholderGrey, opacity, x1, y1, x2, y2);
    s.SmoothLine(kPlaceholderGrey, opacity, x1, y2, x2, y1);
    return;
  }
  const TImg32& full = logo.LogoFull;
  const double g = std::min(double(f.Height() + 2 * t + 1) / full.Height,
                            double(f.Width() + 2 * t + 1) / full.Width);
  const int cx = a.CentreX(), cy = a.CentreY();
  auto usable = [](const TImg32& p) { return p.HasPixels() ? &p : nullptr; };
  if (g >= 1) {
    full.DrawUnscaled(s, cx, true, opacity, cy);
  } else if (g > 0.4 || !usable(logo.LogoHalf)) {
    full.DrawScaled(s, cx, true, g, opacity, cy);
  } else if (g > 0.2 || !usable(logo.LogoQuarter)) {
    logo.LogoHalf.DrawScaled(s, cx, true, 2 * g, opacity, cy);
  } else {
    logo.LogoQuarter.DrawScaled(s, cx, true, 4 * g, opacity, cy);
  }
}

// Blends text painted by paint (canvas coordinates, top-down) within area into the surface.
void BlendText(TImg32& s, const QFont& font, uint32_t colour, const QRectF& area,
               const std::function<void(QPainter&)>& paint) {
  // The text is laid out on the whole picture's area even on a window surface, so that its
  // glyphs land on the same pixels; a window that the text misses skips the rasterising.
  const QRect r = area.toAlignedRect().intersected(QRect(0, 0, s.Width, s.Height));
  if (r.isEmpty() || !s.ClipMeetsTopDown(r.left(), r.top(), r.right(), r.bottom())) return;
  QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return;
  img.fill(0);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    p.translate(-r.x(), -r.y());
    paint(p);
  }
  for (int j = 0; j < r.height(); ++j) {
    const int y = s.Height - 1 - (r.y() + j);
    if (y < s.ClipY0 || y >= s.ClipY1) continue;
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(j));
    for (int i = 0; i < r.width(); ++i) {
      const int alpha = qAlpha(line[i]);
      if (alpha > 0) s.BlendPixel(r.x() + i, y, alpha / 255.0, colour);
    }
  }
}

enum class TAnchor { BottomCentre, TopCentre, BaselineLeft, BaselineRight, BaselineCentre };

void DrawLine(TImg32& s, const QFont& font, uint32_t colour, const QString& text, double px,
              double py, TAnchor anchor) {
  const QFontMetricsF fm(font);
  const double advance = fm.horizontalAdvance(text), ascent = fm.ascent(),
               descent = fm.descent();
  double x = px - advance / 2, base = py;
  switch (anchor) {
    case TAnchor::BottomCentre: base = py - descent; break;
    case TAnchor::TopCentre: base = py + ascent; break;
    case TAnchor::BaselineLeft: x = px; break;
    case TAnchor::BaselineRight: x = px - advance; break;
    case TAnchor::BaselineCentre: break;
  }
  // Room for italic overhang and glyphs reaching past their advance.
  const double slack = 2 + ascent / 3;
  const QRectF area(x - slack, base - ascent - 2, advance + 2 * slack, ascent + descent + 4);
  BlendText(s, font, colour, area, [&](QPainter& p) { p.drawText(QPointF(x, base), text); });
}

void DrawTextBox(TImg32& s, const TAnnotation& a, const QFont& font, uint32_t colour,
                 QString text) {
  const TFrame f = SortedFrame(a);
  const int H = s.Height;
  const QRectF frame(double(f.x1), double(H - 1 - f.y2), double(f.Width()), double(f.Height()));
  int flags = Qt::TextWordWrap;
  flags |= a.TextPosition == 4 ? Qt::AlignHCenter : a.TextPosition == 3 ? Qt::AlignRight
                                                                         : Qt::AlignLeft;
  flags |= a.TextPosition == 0 ? Qt::AlignTop : a.TextPosition == 1 ? Qt::AlignBottom
                                                                     : Qt::AlignVCenter;
  const QFontMetricsF fm(font);
  auto fits = [&](const QString& t) { return fm.boundingRect(frame, flags, t).height() <= frame.height(); };
  if (!fits(text)) {
    // The longest start of the text that fits with an ellipsis after it.
    int lo = 0, hi = static_cast<int>(text.size());
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (fits(text.left(mid) + QChar(0x2026))) lo = mid;
      else hi = mid - 1;
    }
    text = text.left(lo) + QChar(0x2026);
  }
  const QRectF used = fm.boundingRect(frame, flags, text).adjusted(-4, -2, 4, 2).intersected(frame);
  BlendText(s, font, colour, used, [&](QPainter& p) {
    p.setClipRect(frame);
    p.drawText(frame, flags, text);
  });
}

}  // namespace

void DrawAnnotationFigure(TImg32& s, const TAnnotation& a) {
  if (!s.HasPixels()) return;
  const TFrame f = SortedFrame(a);
  const int t = std::clamp(a.LineWidth, 1, 20);
  const double opacity = std::clamp(1 - a.Transparency / 100.0, 0.0, 1.0);
  const uint32_t c = static_cast<uint32_t>(a.ShapeColor) & 0xFFFFFFu;
  const int icx = a.CentreX(), icy = a.CentreY();
  switch (a.Kind) {
    case akEllipse:
    case akCircle: {
      if (a.X1 == a.X2 || a.Y1 == a.Y2) return;
      const TFrame r = a.Kind == akCircle ? SquareFrame(f) : f;
      const double w = double(r.Width()), h = double(r.Height());
      const double tt = std::min({double(t), w / 4, h / 4});
      s.DrawRing((r.x1 + r.x2) / 2.0, (r.y1 + r.y2) / 2.0, w / 2 - 0.5, h / 2 - 0.5, tt, c, opacity);
      break;
    }
    case akArrow:
      s.DrawStroke(a.X1, a.Y1, a.X2, a.Y2, t / 2.0 + 0.5, true, c, opacity);
      break;
    case akRuler: {
      const double h = t / 2.0 + 0.5;
      s.DrawStroke(a.X1, a.Y1, a.X2, a.Y2, h, false, c, opacity);
      const double dx = double(a.X2) - a.X1, dy = double(a.Y2) - a.Y1;
      const double length = std::hypot(dx, dy);
      if (!(length >= 1) || !(opacity > 0)) break;
      const double ux = dx / length, uy = dy / length, nx = -uy, ny = ux;
      const int sections = std::clamp(a.Sections, 1, 50);
      const double step = (length - 2) / sections;
      for (int k = 0; k <= sections; ++k) {
        const double px = a.X1 + ux * step * k, py = a.Y1 + uy * step * k;
        s.SmoothLine(c, opacity, px + nx * (h - 0.5), py + ny * (h - 0.5), px + nx * (t + 4),
                     py + ny * (t + 4));
      }
      break;
    }
    case akTextBox:
      if (a.Transparency > 0)
        s.FillRoundedBox(Clip32(f.x1), Clip32(f.x2), t,
                         static_cast<int>(std::lround(std::min(a.Transparency, 100) / 100.0 * 256)),
                         c, Clip32(f.y2), Clip32(f.y1));
      break;
    case akLogo:
      DrawLogo(s, a, f, t, opacity);
      break;
    case akRectangle:
    case akSquare:
    case akCorners: {
      const TFrame r = a.Kind == akSquare ? SquareFrame(f) : f;
      const int corners = a.Kind == akCorners
                              ? Clip32((std::llabs(int64_t(a.X1) - a.X2) + std::llabs(int64_t(a.Y1) - a.Y2)) / 12 + 2)
                              : 0;
      s.DrawFrameBands(Clip32(r.x1), Clip32(r.y1), Clip32(r.x2), Clip32(r.y2), t, corners, c, opacity);
      break;
    }
    case akCross: case akCrossV: case akCrossH: case akCrossNE:
    case akCrossSE: case akCrossSW: case akCrossNW: {
      double L = std::min(f.Width(), f.Height()) / 2.0 + 1;
      if (a.Kind == akCrossV) L = (L + f.Height() / 2.0) / 2;
      if (a.Kind == akCrossH) L = (L + f.Width() / 2.0) / 2;
      // Arms: up, down, right, left ("up" towards larger y).
      static const bool kArms[7][4] = {{1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 0},
                                       {0, 1, 1, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}};
      static const int kDir[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
      // An even width is centred between pixels so that the bars come out crisp.
      const double shift = t % 2 == 0 ? 0.5 : 0.0;
      for (int k = 0; k < 4; ++k)
        if (kArms[a.Kind - akCross][k])
          s.DrawArm(icx + shift, icy + shift, kDir[k][0], kDir[k][1], 0.35 * L, L, t, c, opacity);
      break;
    }
    case akPoint: {
      const double r = t + 1 >= 8 ? 2.0 * (t + 1) - 8 : t + 1.0;
      s.DrawDisc(icx, icy, r, c, opacity);
      break;
    }
    default:  // None, or a kind this program does not know: label only
      break;
  }
}

void DrawAnnotationLabel(TImg32& s, const TAnnotation& a, const TFitsStrings* header) {
  if (!s.HasPixels() || a.TextPosition >= 5 || a.Text.empty()) return;
  // Qt's font engine needs the GUI application object; without it labels are left out.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const std::string expanded = header ? header->ExpandKeywords(a.Text) : a.Text;
  // A label from a damaged header can be huge; nothing past this length fits a view anyway,
  // and laying it out again and again would stall every redraw.
  constexpr qsizetype kMaxLabel = 4096;
  QString text = QString::fromStdString(expanded).left(kMaxLabel);
  const QFont& font = a.Font();
  const uint32_t colour = static_cast<uint32_t>(a.TextColor) & 0xFFFFFFu;
  if (a.Kind == akTextBox) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    DrawTextBox(s, a, font, colour, text);
    return;
  }
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QChar('\r'), QChar(' '));
  text.replace(QChar('\n'), QChar(' '));
  const double H = s.Height;
  const double cx = a.CentreX();
  const double yc = H + a.FontSize / 2 - a.CentreY() - 1;
  const double maxX = std::max(a.X1, a.X2), minX = std::min(a.X1, a.X2);
  const double maxY = std::max(a.Y1, a.Y2), minY = std::min(a.Y1, a.Y2);
  switch (a.TextPosition) {
    case 0: DrawLine(s, font, colour, text, cx, H - maxY - 5, TAnchor::BottomCentre); break;
    case 1: DrawLine(s, font, colour, text, cx, H - minY + 3, TAnchor::TopCentre); break;
    case 2: DrawLine(s, font, colour, text, minX - 12, yc, TAnchor::BaselineRight); break;
    case 3: DrawLine(s, font, colour, text, maxX + 6, yc, TAnchor::BaselineLeft); break;
    default: {  // 4: Center, depending on the kind
      switch (a.Kind) {
        case akArrow: {
          const double row = H - 1 - a.Y1;
          if (a.Y1 < a.Y2) DrawLine(s, font, colour, text, a.X1, row + 4, TAnchor::TopCentre);
          else DrawLine(s, font, colour, text, a.X1, row - 4, TAnchor::BottomCentre);
          break;
        }
        case akCrossV:
          DrawLine(s, font, colour, text, std::trunc((minX + cx - 12) / 2), yc, TAnchor::BaselineRight);
          break;
        case akCrossH: case akCrossSE: case akCrossSW:
          DrawLine(s, font, colour, text, cx, std::trunc((H + yc - maxY - 5) / 2), TAnchor::BottomCentre);
          break;
        case akCrossNE: case akCrossNW:
          DrawLine(s, font, colour, text, cx, std::trunc((H + yc - minY + 3) / 2), TAnchor::TopCentre);
          break;
        default:
          DrawLine(s, font, colour, text, cx, yc, TAnchor::BaselineCentre);
          break;
      }
    }
  }
}

void DrawAnnotation(TImg32& s, const TAnnotation& a, const TFitsStrings* header) {
  DrawAnnotationFigure(s, a);
  DrawAnnotationLabel(s, a, header);
}

void DrawAll(const TAnnotationList& list, const TFitsStrings* header, TImg32& s) {
  for (const auto& a : list.Items) DrawAnnotation(s, *a, header);
  const int selected = list.SelectedIndex();
  if (selected >= 0) {
    const TAnnotation& a = *list.Item(selected);
    s.DrawSelectionMarks(a.X1, a.Y1, a.X2, a.Y2);
  }
}

void DrawAll(const TAnnotationList& list, const TAImage& image, TBitmap32& bitmap) {
  TImg32 s;
  s.AttachBitmap(bitmap);
  DrawAll(list, &image.Header, s);
}
