#include "windows/WindowHost.h"

#include <QDir>
#include <QUrl>
#include <QWidget>

#include "core/InstallPaths.h"
#include "doc/uAstroDoc.h"

QString HelpPageAddress(const char* section) {
  // The page lies in the data folder, found from the program's own place (core/InstallPaths.h).
  const QString page = QDir::cleanPath(QString::fromStdString(DataFolder()) + "/help/index.html");
  QString url = QUrl::fromLocalFile(page).toString();
  if (section && *section) url += QString("#") + section;
  return url;
}

TWindowHost* FrameAround(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* host = dynamic_cast<TWindowHost*>(w)) return host;
  return nullptr;
}

QWidget* FrameWidgetAround(QWidget* w) {
  TWindowHost* host = FrameAround(w);
  return host ? host->HostWidget() : nullptr;
}

TWindowHost* FrameOf(const TAstroDocument* doc) {
  return doc ? FrameAround(dynamic_cast<QWidget*>(doc->View)) : nullptr;
}
