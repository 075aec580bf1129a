/*
 * Builds icons from the SVG files compiled into the resources, drawing each one at a fixed list of
 * square pixel sizes. The resources are registered only once, on the first call.
 */
#include "app/Icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The icons are compiled into the static viewer library, whose resource initializer nothing
// else refers to.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {
QIcon FromSvg(const QString& path, std::initializer_list<int> sizes) {
  // A function-local static is initialised exactly once, before any renderer opens an ":/icons/"
  // path.
  static const bool ready = (InitIconResources(), true);
  (void)ready;
  QSvgRenderer svg(path);
  // A missing or unreadable file gives an empty icon, not one made of blank pixmaps.
  if (!svg.isValid()) return QIcon();
  QIcon icon;
  for (int s : sizes) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}
}  // namespace

QIcon ToolbarIcon(const char* name) {
  return FromSvg(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"),
                 {16, 20, 24, 32, 40, 48});
}

QIcon ApplicationIcon() { return FromSvg(QStringLiteral(":/icons/nubila.svg"), {16, 24, 32, 48, 64, 128, 256}); }
