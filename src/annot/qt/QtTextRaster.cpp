// Labels laid out and rasterised by Qt on a small transparent QImage; its alpha is the
// coverage the engine blends.
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "core/TextRaster.h"
#include "annot/qt/QtText.h"

namespace {

// A label from a damaged header can be huge; nothing past this length fits a view anyway, and
// laying it out again and again would stall every redraw.
constexpr qsizetype kMaxLabel = 4096;

// Qt's font engine behind the TTextRasterizer interface, with one instance per process (Instance)
// and a cache of QFonts. Each entry point resets out before checking Ready, so without a GUI
// application the caller gets zero metrics or an empty coverage.
class TQtText final : public TTextRasterizer {
 public:
  bool Measure(const TTextFont& font, const std::string& utf8, TTextMetrics& out) override {
    out = TTextMetrics();
    if (!Ready()) return false;
    const QFontMetrics fm(FontOf(font));
    // The advance of at most kMaxLabel UTF-16 units of the label, the same cut that Line applies.
    out.Advance = fm.horizontalAdvance(QString::fromStdString(utf8).left(kMaxLabel));
    out.Ascent = fm.ascent();
    out.Height = fm.height();
    return true;
  }

  void Line(const TTextFont& font, const std::string& utf8, double px, double py,
            TTextAnchor anchor, const TTextCanvas& canvas, TTextCoverage& out) override {
    out = TTextCoverage();
    if (!Ready()) return;
    QString text = QString::fromStdString(utf8).left(kMaxLabel);
    // "\r\n" is replaced before the single characters so that a pair becomes one space rather than
    // two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QChar('\r'), QChar(' '));
    text.replace(QChar('\n'), QChar(' '));
    const QFont& f = FontOf(font);
    const QFontMetricsF fm(f);
    const double advance = fm.horizontalAdvance(text), ascent = fm.ascent(), descent = fm.descent();
    // x starts as the centred position and base as py, which serves BaselineCentre. BottomCentre
    // lifts the baseline so the descent ends at py, and TopCentre lowers it so the ascent starts
    // at py.
    double x = px - advance / 2, base = py;
    switch (anchor) {
      case TTextAnchor::BottomCentre: base = py - descent; break;
      case TTextAnchor::TopCentre: base = py + ascent; break;
      case TTextAnchor::BaselineLeft: x = px; break;
      case TTextAnchor::BaselineRight: x = px - advance; break;
      case TTextAnchor::BaselineCentre: break;
    }
    // Room for italic overhang and glyphs reaching past their advance.
    const double slack = 2 + ascent / 3;
    // The area runs from 2 pixels above the ascent to 2 pixels below the descent, with slack on
    // both sides. For example, ascent 12 gives slack 6, so an advance of 50 paints a 62-pixel-wide
    // area.
    const QRectF area(x - slack, base - ascent - 2, advance + 2 * slack, ascent + descent + 4);
    Paint(f, area, canvas, out, [&](QPainter& p) { p.drawText(QPointF(x, base), text); });
  }

  void Box(const TTextFont& font, const std::string& utf8, double left, double top, double width,
           double height, TTextAlign horizontal, TTextAlign vertical, const TTextCanvas& canvas,
           TTextCoverage& out) override {
    out = TTextCoverage();
    if (!Ready()) return;
    QString text = QString::fromStdString(utf8).left(kMaxLabel);
    // Line breaks are kept but reduced to '\n', because word wrapping lays out the lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    const QFont& f = FontOf(font);
    const QRectF frame(left, top, width, height);
    int flags = Qt::TextWordWrap;
    flags |= horizontal == TTextAlign::Centre ? Qt::AlignHCenter
             : horizontal == TTextAlign::End  ? Qt::AlignRight
                                              : Qt::AlignLeft;
    flags |= vertical == TTextAlign::Start ? Qt::AlignTop
             : vertical == TTextAlign::End ? Qt::AlignBottom
                                           : Qt::AlignVCenter;
    const QFontMetricsF fm(f);
    // Only the wrapped height is compared, because word wrapping keeps lines within the frame's
    // width where it can.
    auto fits = [&](const QString& t) { return fm.boundingRect(frame, flags, t).height() <= frame.height(); };
    if (!fits(text)) {
      // The longest start of the text that fits with an ellipsis after it.
      int lo = 0, hi = static_cast<int>(text.size());
      // A binary search for the largest mid whose prefix plus an ellipsis fits. Rounding mid up
      // lets lo = mid make progress, so the loop ends. When even the ellipsis alone does not fit,
      // lo stays 0 and only the ellipsis is drawn.
      while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fits(text.left(mid) + QChar(0x2026))) lo = mid;
        else hi = mid - 1;
      }
      text = text.left(lo) + QChar(0x2026);
    }
    // Only the laid-out text, grown by 4 by 2 pixels and cut to the frame, is painted, and the
    // clip keeps glyphs inside the frame.
    const QRectF used = fm.boundingRect(frame, flags, text).adjusted(-4, -2, 4, 2).intersected(frame);
    Paint(f, used, canvas, out, [&](QPainter& p) {
      p.setClipRect(frame);
      p.drawText(frame, flags, text);
    });
  }

  void Clear() { Fonts.clear(); }

 private:
  // Qt's font engine needs the GUI application object.
  static bool Ready() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

  // Fonts are keyed by name, pixel size, bold and italic. The returned reference stays valid only
  // until the cache is cleared, either when it passes 64 entries or by Clear.
  const QFont& FontOf(const TTextFont& font) {
    const std::string key = font.Name + "#" + std::to_string(font.PixelSize) + "#" +
                            std::to_string(font.Bold) + std::to_string(font.Italic);
    auto it = Fonts.find(key);
    if (it != Fonts.end()) return it->second;
    if (Fonts.size() > 64) Fonts.clear();
    QFont f(QString::fromStdString(font.Name));
    // Qt gets a pixel size kept in 1..500.
    f.setPixelSize(std::clamp(font.PixelSize, 1, 500));
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setStyleStrategy(QFont::PreferAntialias);
    return Fonts.emplace(key, f).first->second;
  }

  // Paints white text within area (canvas coordinates, rows from the top) on a transparent
  // picture and hands out its alpha; nothing when the area misses the drawn part.
  static void Paint(const QFont& font, const QRectF& area, const TTextCanvas& canvas,
                    TTextCoverage& out, const std::function<void(QPainter&)>& paint) {
    // r is the area rounded out to whole pixels and cut to the canvas. drawn is the inclusive clip
    // rectangle, and nothing is painted when the two do not meet.
    const QRect r = area.toAlignedRect().intersected(QRect(0, 0, canvas.Width, canvas.Height));
    const QRect drawn(QPoint(canvas.ClipLeft, canvas.ClipTop), QPoint(canvas.ClipRight, canvas.ClipBottom));
    if (r.isEmpty() || !r.intersects(drawn)) return;
    QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return;
    // The picture is premultiplied and transparent, so the alpha of the white pen's pixels is
    // exactly the text coverage.
    img.fill(0);
    {
      // The painter lives in its own block so painting is finished before the pixels are read.
      QPainter p(&img);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      p.setFont(font);
      p.setPen(QColor(255, 255, 255));
      // The shift makes the caller's canvas coordinates land in the small picture.
      p.translate(-r.x(), -r.y());
      paint(p);
    }
    out.X = r.x();
    out.Y = r.y();
    out.Width = r.width();
    out.Height = r.height();
    // Alpha is row-major, Width by Height, with its first row at canvas row out.Y.
    out.Alpha.resize(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()));
    for (int j = 0; j < r.height(); ++j) {
      const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(j));
      uint8_t* dst = out.Alpha.data() + static_cast<size_t>(j) * r.width();
      for (int i = 0; i < r.width(); ++i) dst[i] = static_cast<uint8_t>(qAlpha(line[i]));
    }
  }

  std::map<std::string, QFont> Fonts;
};

TQtText& Instance() {
  // Built on the first call and shared by QtTextRasterizer and ClearQtTextFonts.
  static TQtText text;
  return text;
}

}  // namespace

TTextRasterizer* QtTextRasterizer() { return &Instance(); }

void ClearQtTextFonts() { Instance().Clear(); }
