// The image window's menu (a right click without movement, or the context-menu key): the
// solutions' switches, then the view commands, which are the very actions of the View menu
// (palette, view range, transfer function, zoom), copying and help.
#include <QAction>
#include <QMenu>

#include "widgets/UXLang.h"
#include "app/fChild.h"
#include "core/ImaColor.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/fZoom.h"

namespace {

struct TPopupGroup {
  const char* Caption;
  std::initializer_list<const char*> Ids;
};

const TPopupGroup kGroups[] = {
    {"Palette", {"pal-gray", "pal-negative", "pal-sawtooth", "pal-color", "pal-rainbow", "pal-flame", "pal-jazz", "",
                 "pal-open"}},
    {"View range", {"range-auto", "range-minmax", "range-ccd", "range-user"}},
    {"Transfer function", {"tf-linear", "tf-auto", "tf-log", "tf-equalized", "tf-exp"}},
    {"Zoom", {"zoom-12", "zoom-16", "zoom-25", "zoom-33", "zoom-50", "zoom-100", "zoom-200", "zoom-300", "zoom-400",
              "zoom-600", "zoom-800", "zoom-1200", "zoom-1600", "", "zoom-in", "zoom-out", "", "fit-window",
              "fit-image"}},
};

// The popup has no access keys: a main-menu action it shows goes in as a stand-in with the
// caption (and the key) but without the menus' underlined letter.
QAction* AddWithoutAccessKey(QMenu& menu, QAction* source) {
  QString caption = source->text();
  for (int i = 0; i < caption.size(); ++i)
    if (caption[i] == '&') caption.remove(i, 1);  // "&&" keeps one "&"
  caption.replace('&', QStringLiteral("&&"));
  if (!source->shortcut().isEmpty()) caption += '\t' + source->shortcut().toString(QKeySequence::NativeText);
  QAction* a = menu.addAction(caption);
  a->setObjectName(source->objectName());
  a->setEnabled(source->isEnabled());
  a->setCheckable(source->isCheckable());
  a->setChecked(source->isChecked());
  QObject::connect(a, &QAction::triggered, source, [source] { source->trigger(); });
  return a;
}

}  // namespace

void TMainChild::OpenPopup(QPoint globalPos) {
  if (!Doc) return;
  QMenu menu(this);
  menu.setObjectName("PopupChild");
  menu.setToolTipsVisible(false);
  const TAImage& im = *Doc->Image;
  if (TFormZoom* zoom = TFormZoom::For(Doc)) {
    // While checked the zoom window stops following the pointer.
    QAction* a = menu.addAction(Tr("Lock 3D/Zoom"));
    a->setObjectName("lock-zoom");
    a->setCheckable(true);
    a->setChecked(zoom->FollowLocked);
    connect(a, &QAction::triggered, this, [this](bool on) {
      if (TFormZoom* z = TFormZoom::For(Doc)) z->FollowLocked = on;
    });
  }
  if (im.HasAstrometry) {
    QAction* a = menu.addAction(Tr("Astrometry"));
    a->setObjectName("astrometry");
    a->setCheckable(true);
    a->setChecked(Doc->AstrometryAllowed);
    connect(a, &QAction::triggered, this, [this](bool on) {
      if (!Doc) return;
      Doc->AstrometryAllowed = on;
      Doc->UpdateOverlays();
      if (Host) Host->ShowStatus(1, QString());
    });
  }
  if (im.HasPhotometry) {
    QAction* a = menu.addAction(Tr("Photometry"));
    a->setObjectName("photometry");
    a->setCheckable(true);
    a->setChecked(Doc->PhotometryAllowed);
    connect(a, &QAction::triggered, this, [this](bool on) {
      if (Doc) Doc->PhotometryAllowed = on;
    });
  }
  // The measured stars of this image in their table (no menu of the main window reaches it).
  QAction* stars = menu.addAction(Tr("Stars"));
  stars->setObjectName("stars");
  connect(stars, &QAction::triggered, this, [this] { OpenToolWindow(TToolKind::Stars, Doc); });
  if (Host)
    if (QAction* a = Host->MenuAction("mark-stars")) AddWithoutAccessKey(menu, a);
  menu.addSeparator();
  if (Host) {
    for (const TPopupGroup& g : kGroups) {
      QMenu* sub = menu.addMenu(Tr(g.Caption));
      sub->menuAction()->setObjectName(QString(g.Caption).toLower().replace(' ', '-'));
      for (const char* id : g.Ids) {
        if (!*id) {
          sub->addSeparator();
        } else if (QAction* a = Host->MenuAction(id)) {
          sub->addAction(a);
        }
      }
    }
    menu.addSeparator();
    if (QAction* a = Host->MenuAction("copy")) AddWithoutAccessKey(menu, a);
    // Paste: the clipboard's image into this one, centred on the pixel last under the pointer.
    if (QAction* pasteNew = Host->MenuAction("paste-new")) {
      QAction* a = menu.addAction(Tr("Paste"));
      a->setObjectName("popup-paste");
      a->setEnabled(pasteNew->isEnabled());
      connect(a, &QAction::triggered, this, [this] { OpenToolWindow(TToolKind::PasteInto, Doc); });
    }
    if (QAction* a = Host->MenuAction("full-screen")) AddWithoutAccessKey(menu, a);
    menu.addSeparator();
    if (QAction* a = Host->MenuAction("help-topics")) {
      QAction* help = menu.addAction(Tr("Help"));
      help->setObjectName("popup-help");
      connect(help, &QAction::triggered, a, &QAction::trigger);
    }
  }
  if (RunPopup)
    RunPopup(menu, globalPos);
  else
    menu.exec(globalPos);
}
