// The text editor of Edit > "Text Editor": a small free-standing plain-text window for notes,
// star lists, palettes and result tables. Each use opens a new, independent window. Files are
// read and written whole (a failed save keeps the old file), a changed text is not lost
// without a question, text can be found and printed (a printer or a PDF file), and a table of
// photometry results can be drawn as a light curve.
#pragma once

#include <QKeySequence>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "windows/fSave.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class TWindowHost;

class TFormText : public QWidget {
  Q_OBJECT
 public:
  // A new window holding lines (none from the menu). Text handed over counts as unsaved.
  static TFormText* Open(TWindowHost& frame, const QStringList& lines = {});

  QPlainTextEdit* Editor() const { return REdit; }
  QLabel* StatusLine() const { return SBCoord; }
  QLineEdit* FindField() const { return FindText; }
  // The text as lines (none for an empty text).
  std::vector<std::string> Lines() const;
  bool Modified() const;

  // Replaces the text by the file's; an error box and nothing changed when it cannot be read.
  bool LoadFile(const QString& path);
  // Writes the text (".txt" added to a name without extension); an error box, the old file
  // and the modified mark kept when it fails.
  bool SaveFile(const QString& path);
  // The commands of the popup menu.
  bool OpenWithDialog();
  bool SaveWithDialog();
  void PrintWithDialog();
  bool PrintTo(QPrinter& printer);
  void AskFontSize();
  void ShowPhotometryPlot();
  // Finds the text of the find field from the caret on (wrapping round); false when absent.
  bool FindNext(bool backward = false);
  void ShowFind();

  // The popup menu as it shows now (its items' visibility refreshed).
  QMenu* Popup();
  QAction *ActPhotometry, *ActOpen, *ActSave, *ActPrint, *ActFind, *ActCut, *ActCopy, *ActPaste, *ActFont;

  // The question before a changed text is lost (tests answer it), and the whole rule: true
  // when the text may go (unchanged, saved now, or the user lets it go).
  std::function<TSaveAnswer()> CloseQuestion;
  bool MayDiscard();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TFormText(TWindowHost& frame);
  void ShowCaret();
  // The caption names the file last read or written.
  void ShowFileName(const QString& path);
  void SetLines(const std::vector<std::string>& lines, bool latin1);

  TWindowHost& Frame;
  QPlainTextEdit* REdit;
  QLabel* SBCoord;
  QWidget* FindBar;
  QLineEdit* FindText;
  QMenu* Menu;
  QAction* PhotometrySeparator;
  QString LineWord, ColumnWord;
  std::vector<std::pair<QKeySequence, QAction*>> Keys;  // the window's own keys
  bool Latin1 = false;  // the file was not UTF-8: it is written back byte for byte
  bool HandedOver = false;
};

// Edit > "Text Editor" and the other windows that hand text to an editor.
TFormText* OpenTextEditor(TWindowHost& frame, const QStringList& lines = {});
