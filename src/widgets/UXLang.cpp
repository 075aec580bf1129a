/*
 * Looks texts up in a process-wide list of "English=Translated" lines and rewrites a window's own
 * texts through that lookup. Tr returns what follows the first line that starts with the text and
 * an equals sign; with no match, or with an empty list, the text comes back unchanged.
 */
#include "widgets/UXLang.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

QStringList& Dictionary() {
  static QStringList dictionary;
  return dictionary;
}

QString Tr(const QString& text) {
  const QStringList& d = Dictionary();
  if (d.isEmpty()) return text;
  // The equals sign keeps "Open" from matching a line for "Open file"; when a key appears twice,
  // the first line wins.
  const QString key = text + QLatin1Char('=');
  for (const QString& line : d)
    if (line.startsWith(key)) return line.mid(key.size());
  return text;
}

QString Tr(const char* text) { return Tr(QString::fromUtf8(text)); }

std::string TrStd(const std::string& text) {
  if (Dictionary().isEmpty()) return text;
  return Tr(QString::fromStdString(text)).toStdString();
}

void TUXLang::Translate(QWidget* window) {
  if (!window || Dictionary().size() <= 1) return;
  window->setWindowTitle(Tr(window->windowTitle()));
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(Tr(b->text()));
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Tr(l->text()));
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(Tr(g->title()));
    w->setToolTip(Tr(w->toolTip()));
  }
  for (QAction* a : window->findChildren<QAction*>()) {
    a->setText(Tr(a->text()));
    a->setStatusTip(Tr(a->statusTip()));
  }
}
