// The FITS header editor of a document: the header as plain text, one card per line, keyword,
// string value and comment coloured. The edited text replaces the image's header when the
// window closes or just before the image is saved; it is checked first (doc/DocHeaderEdit.h),
// and a text that would make an unreadable or different file (a line over 80 characters, a
// character outside printable ASCII, a broken mandatory card, no END) is refused with its line
// number: the edits stay in the editor, the caret on the first faulty line, and the header is
// not touched. An unchanged text changes nothing. One editor per document.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <string>

#include "windows/ToolWindows.h"

class QMenu;
class QAction;
class TAstroDocument;

// The text control: the right-margin line, protection of the first five rows and the context
// menu of the window.
class THeaderEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit THeaderEdit(QWidget* parent = nullptr);
  bool Protect = true;
  // The caret's row (0-based).
  int CaretRow() const;
  // An edit at the caret (or of the selection) would touch a protected row.
  bool TouchesProtected(bool backspace = false) const;
  std::function<void(QPoint)> OnContextMenu;
  // The lines as they stand, joined by '\n'. Unlike toPlainText(), a no-break space (0xA0 in a
  // card) stays what it is.
  QString Text() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
};

class TFormHeader : public QWidget, public TBoundWindow {
  Q_OBJECT
 public:
  // View > FITS Header: a second choice toggles between the editor and its image window.
  // Null without a document.
  static TFormHeader* OpenHeaderEditor(TAstroDocument* doc);
  static TFormHeader* For(const TAstroDocument* doc);
  ~TFormHeader() override;

  TAstroDocument* BoundDocument() const override { return Doc; }

  // The image's header into the editor (also the "Undo" of the context menu).
  void LoadLines();
  // The edited text into the header: true when applied or nothing to apply; false when refused
  // (the problems shown, the caret on the first one, the edits kept).
  bool ApplyLines();
  // Shows the header as it is now when the editor holds no edits.
  void Resync();
  bool IsModified() const;
  void SetModified(bool flag);
  // "Protect header" unchecked, or the caret below the first five rows.
  bool CanEdit() const;
  void InsertFromFiles(const QStringList& paths);
  bool ExportTo(const std::string& path);

  // Parts (tests).
  THeaderEdit* Editor() const { return MemoHeader; }
  QMenu* PopupMenu() const { return PMenu; }
  QAction* ProtectAction() const { return ProtectItem; }
  QAction* UndoAction() const { return UndoItem; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  explicit TFormHeader(TAstroDocument& doc);
  void BuildMenu();
  void InsertFromFile();
  void ExportToFile();
  void Detach();

  TAstroDocument* Doc;
  THeaderEdit* MemoHeader = nullptr;
  QMenu* PMenu = nullptr;
  QAction* UndoItem = nullptr;
  QAction* ProtectItem = nullptr;
  QAction* CutItem = nullptr;
  QAction* PasteItem = nullptr;
  bool Closing = false;
};
