// What the tool and output windows need of the frame they live in, so that they never include
// the frame itself: the frame implements this and the windows find it by walking up their
// parents (or from a document's image window). Tests answer the dialogs through the frame.
#pragma once

#include <QString>
#include <string>

#include "visual/ViewTiles.h"

class QAction;
class QDialog;
class QWidget;
class TAstroDocument;

class TWindowHost {
 public:
  virtual ~TWindowHost() = default;

  // The frame's own window: the parent of the dialogs and floating windows.
  virtual QWidget* HostWidget() = 0;
  // Runs a modal dialog: true when accepted. Tests answer without showing it.
  virtual bool RunModal(QDialog& dialog) = 0;
  // The help page at one of its sections ("annotations", "photometry", ...).
  virtual void ShowHelp(const char* section) = 0;

  // The document set as the windows see it.
  virtual TAstroDocument* Active() = 0;
  virtual void BringToFront(TAstroDocument& doc) = 0;
  // Enables, checks and refreshes the menu items that follow the active document.
  virtual void UpdateMenus() = 0;
  virtual QAction* MenuAction(const char* id) const = 0;

  // The display state the frame keeps: annotations shown, the edit mode (2: annotations).
  virtual bool AnnotationsShown() const = 0;
  virtual void SetShowAnnotations(bool show) = 0;
  virtual bool AnnotationMode() const = 0;
  virtual void SetEditMode(int mode) = 0;

  // The folder of the last file opened or saved (where file dialogs start), and the preferred
  // folder for saved pictures (empty: none).
  virtual std::string LastFolder() const = 0;
  virtual std::string SaveFolder() const = 0;
  // The mask overlay doc's image window shows (saved views draw it the same way).
  virtual TMaskOverlay ShownMask(TAstroDocument& doc) = 0;
  // A view of doc was saved at path: the last folder and the recent list follow.
  virtual void ViewSaved(TAstroDocument& doc, const std::string& path) = 0;
};

// The program's ways out of the windows that tests replace (modal dialogs, web pages), and the
// hand-overs between windows that do not include each other (a star list for the stars window,
// the header editor's edits not yet in the header). One is installed for the whole program: by
// default this one, which runs the dialogs, asks the desktop and reaches the real windows; tests
// install a fake that answers the dialogs and records the pages.
class TWindowServices {
 public:
  virtual ~TWindowServices() = default;
  // Runs a modal dialog: true when accepted.
  virtual bool RunDialog(QDialog& dialog);
  // Opens a web address or a local page (the help); says where it is when no browser starts.
  virtual void OpenUrl(const QString& url);
  // A ".sta" star list dropped on the frame: the stars window of doc reads it (while the stars
  // window is not registered: an information box that it comes later).
  virtual void OpenStarFile(TAstroDocument& doc, const std::string& path);
  // The header editor's edits of doc not yet in its header: the image window forwards its
  // TDocView calls here. Without an editor nothing is pending. Apply false: refused, the save
  // must stop.
  virtual bool HeaderEditsPending(TAstroDocument& doc);
  virtual bool ApplyHeaderEdits(TAstroDocument& doc);
  virtual void ClearHeaderEdits(TAstroDocument& doc);
};
// Installs services (not owned; null: the default ones).
void SetWindowServices(TWindowServices* services);
TWindowServices& WindowServices();

// The address of the help page (help/index.html in the data folder), at section when one is
// given.
QString HelpPageAddress(const char* section = nullptr);

// The host around a widget (walking up its parents), or the one that shows doc; null when
// there is none (a document without a window, a window outside a frame).
TWindowHost* FrameAround(QWidget* w);
TWindowHost* FrameOf(const TAstroDocument* doc);
// The host's widget around w (the parent for dialogs), or null.
QWidget* FrameWidgetAround(QWidget* w);
