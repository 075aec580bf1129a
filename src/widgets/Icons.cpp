#include "widgets/Icons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <memory>

// The icons are compiled into the static viewer library, whose resource initializer nothing
// else refers to.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

// Draws the SVG at whatever size and screen scale is asked, when it is asked: nothing is
// rendered at start-up, and every size is sharp. Disabled icons are drawn faded.
class TSvgIconEngine : public QIconEngine {
 public:
  explicit TSvgIconEngine(QString path) : Path(std::move(path)) {}
  QIconEngine* clone() const override { return new TSvgIconEngine(Path); }
  QString key() const override { return QStringLiteral("nubila-svg"); }
  bool isNull() override { return !Renderer().isValid(); }

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = Render(rect.size() * dpr, mode);
    p->drawPixmap(rect, pm);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return Render(size, mode); }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    QPixmap pm = Render(size * scale, mode);
    pm.setDevicePixelRatio(scale);
    return pm;
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

 private:
  QSvgRenderer& Renderer() {
    if (!Svg) Svg = std::make_unique<QSvgRenderer>(Path);
    return *Svg;
  }
  QPixmap Render(const QSize& size, QIcon::Mode mode) {
    const QString cacheKey = QString("%1|%2x%3|%4").arg(Path).arg(size.width()).arg(size.height()).arg(int(mode));
    QPixmap pm;
    if (QPixmapCache::find(cacheKey, &pm)) return pm;
    pm = QPixmap(size);
    pm.fill(Qt::transparent);
    if (Renderer().isValid()) {
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      if (mode == QIcon::Disabled) p.setOpacity(0.35);
      Renderer().render(&p);
    }
    QPixmapCache::insert(cacheKey, pm);
    return pm;
  }
  QString Path;
  std::unique_ptr<QSvgRenderer> Svg;
};

QIcon FromSvg(const QString& path) {
  static const bool ready = (InitIconResources(), true);
  (void)ready;
  return QIcon(new TSvgIconEngine(path));
}

}  // namespace

QIcon ToolbarIcon(const char* name) {
  return FromSvg(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"));
}

QIcon ApplicationIcon() { return FromSvg(QStringLiteral(":/icons/nubila.svg")); }
