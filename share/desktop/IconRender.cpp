// Renders the application's SVG icon to PNG files for the hicolor icon theme:
// nubila-icon-render ICON.svg OUTDIR SIZE... writes OUTDIR/SIZExSIZE/apps/nubila.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: nubila-icon-render ICON.svg OUTDIR SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "nubila-icon-render: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString folder = QString::fromLocal8Bit(argv[2]) + QString("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(folder) || !image.save(folder + "/nubila.png")) {
      std::fprintf(stderr, "nubila-icon-render: cannot write %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
