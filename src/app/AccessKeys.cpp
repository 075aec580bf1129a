/*
 * Gives each menu caption a keyboard access key: WithAccessKey marks the first character not yet
 * flagged in a shared table, and AssignAccessKeys walks a menu tree recursively through Assign,
 * passing over one submenu.
 */
#include "app/AccessKeys.h"

#include <QAction>
#include <QMenu>

QString WithAccessKey(const QString& caption, std::vector<bool>& used) {
  if (caption.isEmpty() || caption.contains('&')) return caption;
  const QString lower = caption.toLower();
  // When every character is taken, the last one gets the "&" anyway.
  qsizetype at = lower.size() - 1;
  for (qsizetype i = 0; i < lower.size(); ++i)
    if (!used[lower[i].unicode()]) {
      at = i;
      break;
    }
  used[lower[at].unicode()] = true;
  return caption.left(at) + "&" + caption.mid(at);
}

namespace {
void Assign(QMenu* menu, const QMenu* skip, std::vector<bool>& used) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    a->setText(WithAccessKey(a->text(), used));
    if (a->menu() && a->menu() != skip) Assign(a->menu(), skip, used);
  }
}
}  // namespace

void AssignAccessKeys(QMenu* menu, const QMenu* skip) {
  std::vector<bool> used(65536, false);
  // Flags 0..32 are set so that spaces and control characters never become keys.
  for (int c = 0; c <= 32; ++c) used[static_cast<size_t>(c)] = true;
  Assign(menu, skip, used);
}
