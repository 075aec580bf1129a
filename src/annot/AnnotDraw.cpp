// Drawing annotations onto a surface: the figure of each kind, its label, the selection marks.
// Labels are laid out and rasterised by the font engine (TextRaster.h) as a coverage mask,
// which is blended into the surface like any other coverage, so text also mixes in linear
// light and nothing outside the surface is ever written.
#include <algorithm>
#include <cmath>

#include "annot/AnnotUtil.h"
#include "core/TextRaster.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"

TTextFont TAnnotation::Font() const {
  TTextFont f;
  f.Name = FontName;
  // Sizes are points at 96 dots per inch, as the view bitmap has no physical size.
  f.PixelSize = std::clamp(static_cast<int>(std::lround(FontSize * 96.0 / 72.0)), 1, 500);
  f.Bold = FontStyle == 1 || FontStyle == 3;
  f.Italic = FontStyle == 2 || FontStyle == 3;
  return f;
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

// The canvas of the labels: the whole picture, rows from the top, even on a window surface, so
// that glyphs land on the same pixels; the window is the part that is drawn.
TTextCanvas CanvasOf(const TImg32& s) {
  TTextCanvas c;
  c.Width = s.Width;
  c.Height = s.Height;
  c.ClipLeft = s.ClipX0;
  c.ClipRight = s.ClipX1 - 1;
  c.ClipTop = s.Height - s.ClipY1;
  c.ClipBottom = s.Height - 1 - s.ClipY0;
  return c;
}

// Blends the coverage of laid-out text (canvas rows from the top) into the surface.
void BlendText(TImg32& s, const TTextCoverage& c, uint32_t colour) {
  if (c.Alpha.size() < static_cast<size_t>(c.Width) * static_cast<size_t>(std::max(c.Height, 0))) return;
  for (int j = 0; j < c.Height; ++j) {
    const uint8_t* line = c.Alpha.data() + static_cast<size_t>(j) * c.Width;
    const int y = s.Height - 1 - (c.Y + j);
    if (y < s.ClipY0 || y >= s.ClipY1) continue;
    for (int i = 0; i < c.Width; ++i)
      if (line[i] > 0) s.BlendPixel(c.X + i, y, line[i] / 255.0, colour);
  }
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
  TTextRasterizer* raster = GetTextRasterizer();
  if (!raster) return;  // no font engine in this process: labels are left out
  const std::string text = header ? header->ExpandKeywords(a.Text) : a.Text;
  const TTextFont font = a.Font();
  const uint32_t colour = static_cast<uint32_t>(a.TextColor) & 0xFFFFFFu;
  const int Hc = s.Height;
  const TTextCanvas canvas = CanvasOf(s);
  TTextCoverage c;
  if (a.Kind == akTextBox) {
    const TFrame f = SortedFrame(a);
    const TTextAlign h = a.TextPosition == 4   ? TTextAlign::Centre
                         : a.TextPosition == 3 ? TTextAlign::End
                                               : TTextAlign::Start;
    const TTextAlign v = a.TextPosition == 0   ? TTextAlign::Start
                         : a.TextPosition == 1 ? TTextAlign::End
                                               : TTextAlign::Centre;
    raster->Box(font, text, double(f.x1), double(Hc - 1 - f.y2), double(f.Width()), double(f.Height()),
                h, v, canvas, c);
    BlendText(s, c, colour);
    return;
  }
  auto line = [&](double x, double y, TTextAnchor anchor) {
    raster->Line(font, text, x, y, anchor, canvas, c);
    BlendText(s, c, colour);
  };
  const double H = Hc;
  const double cx = a.CentreX();
  const double yc = H + a.FontSize / 2 - a.CentreY() - 1;
  const double maxX = std::max(a.X1, a.X2), minX = std::min(a.X1, a.X2);
  const double maxY = std::max(a.Y1, a.Y2), minY = std::min(a.Y1, a.Y2);
  switch (a.TextPosition) {
    case 0: line(cx, H - maxY - 5, TTextAnchor::BottomCentre); break;
    case 1: line(cx, H - minY + 3, TTextAnchor::TopCentre); break;
    case 2: line(minX - 12, yc, TTextAnchor::BaselineRight); break;
    case 3: line(maxX + 6, yc, TTextAnchor::BaselineLeft); break;
    default: {  // 4: Center, depending on the kind
      switch (a.Kind) {
        case akArrow: {
          const double row = H - 1 - a.Y1;
          if (a.Y1 < a.Y2) line(a.X1, row + 4, TTextAnchor::TopCentre);
          else line(a.X1, row - 4, TTextAnchor::BottomCentre);
          break;
        }
        case akCrossV:
          line(std::trunc((minX + cx - 12) / 2), yc, TTextAnchor::BaselineRight);
          break;
        case akCrossH: case akCrossSE: case akCrossSW:
          line(cx, std::trunc((H + yc - maxY - 5) / 2), TTextAnchor::BottomCentre);
          break;
        case akCrossNE: case akCrossNW:
          line(cx, std::trunc((H + yc - minY + 3) / 2), TTextAnchor::TopCentre);
          break;
        default:
          line(cx, yc, TTextAnchor::BaselineCentre);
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
