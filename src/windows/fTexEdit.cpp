/*
 * A text editor that floats above the frame as a tool window. It holds a plain-text edit with a
 * find bar and a caret-position line below it, and a popup menu for opening, saving, printing,
 * finding, clipboard, font size, help and, when the text allows it, a photometry plot. Text
 * arrives either handed over at creation (Open) or from a file (LoadFile), which records whether
 * the file was valid UTF-8 or 8-bit so that SaveFile writes it back the same way. An event filter
 * on the window and its children takes the window's own keys before the main window's shortcuts
 * can. Opening another file and closing both go through MayDiscard, which offers to save modified
 * text.
 */
#include "windows/fTexEdit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "core/Notify.h"
#include "doc/TextEditor.h"
#include "doc/uFilMan.h"
#include "windows/fGraph.h"
#include "windows/fPrinter.h"
#include "windows/WindowHost.h"

namespace {

// Converts to the local 8-bit file-name encoding the std::string file helpers take; SaveFile turns
// the written path back with decodeName.
std::string Local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Qt name-filter strings: the patterns in parentheses do the filtering, and the text before them
// is the label shown.
const QStringList kOpenFilters = {"Text files   *.txt *.sta *.pal (*.txt *.sta *.pal)", "All files  *.* (*)"};
const QStringList kSaveFilters = {"Text files   *.txt; *.pal; *.sta (*.txt *.pal *.sta)", "All files   *.* (*)"};

// Tabs to the next multiple of eight columns: the printed page has no tab stops.
QString ExpandTabs(const QString& line) {
  QString out;
  for (QChar c : line) {
    // out.size() is the current column. For "ab\tc" the tab adds 6 spaces and c lands in column 8;
    // a tab already at column 8 adds a full 8.
    if (c == '\t') out += QString(8 - out.size() % 8, ' ');
    else out += c;
  }
  return out;
}

}  // namespace

TFormText* OpenTextEditor(TWindowHost& frame, const QStringList& lines) { return TFormText::Open(frame, lines); }

TFormText* TFormText::Open(TWindowHost& frame, const QStringList& lines) {
  auto* w = new TFormText(frame);
  // An empty list leaves the editor empty and unmodified. HandedOver defers marking the text
  // modified until showEvent.
  if (!lines.isEmpty()) {
    w->REdit->setPlainText(lines.join('\n'));
    w->HandedOver = true;
  }
  int left, top;
  // The third argument is a random value from 0 to 9.
  TextEditorPlacement(frame.HostWidget()->x(), frame.HostWidget()->y(), QRandomGenerator::global()->bounded(10), left, top);
  w->move(left, top);
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

// A tool window of the frame: it floats above the main window and never goes behind it.
TFormText::TFormText(TWindowHost& frame)
    : QWidget(frame.HostWidget(), Qt::Tool | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      Frame(frame) {
  setObjectName("TFormText");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Tr("Text Editor"));
  resize(560, 420);
  // Translated once here and reused by ShowCaret on every cursor move.
  LineWord = Tr("Line");
  ColumnWord = Tr("Column");

  REdit = new QPlainTextEdit;
  REdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  REdit->setFont(fixed);
  // Tab stops are four spaces of the current font, measured in pixels, so AskFontSize sets them
  // again after a font change.
  REdit->setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(' ') * 4);
  // Needed so customContextMenuRequested fires and the window's own popup replaces the editor's
  // default menu.
  REdit->setContextMenuPolicy(Qt::CustomContextMenu);
  SBCoord = new QLabel;
  SBCoord->setContentsMargins(6, 1, 6, 1);

  FindText = new QLineEdit;
  FindText->setPlaceholderText(Tr("Find"));
  FindText->setClearButtonEnabled(true);
  auto* next = new QToolButton;
  auto* previous = new QToolButton;
  auto* hideFind = new QToolButton;
  next->setArrowType(Qt::DownArrow);
  previous->setArrowType(Qt::UpArrow);
  next->setToolTip(Tr("Find next (F3)"));
  previous->setToolTip(Tr("Find previous (Shift+F3)"));
  hideFind->setText(QString::fromUtf8("\u2715"));
  hideFind->setToolTip(Tr("Close"));
  FindBar = new QWidget;
  auto* fb = new QHBoxLayout(FindBar);
  fb->setContentsMargins(4, 2, 4, 2);
  fb->addWidget(new QLabel(Tr("Find") + ":"));
  fb->addWidget(FindText, 1);
  fb->addWidget(previous);
  fb->addWidget(next);
  fb->addWidget(hideFind);
  FindBar->hide();
  // Shift is read when Enter is pressed, so Shift+Enter searches backward.
  connect(FindText, &QLineEdit::returnPressed, this, [this] {
    FindNext(QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  connect(next, &QToolButton::clicked, this, [this] { FindNext(false); });
  connect(previous, &QToolButton::clicked, this, [this] { FindNext(true); });
  connect(hideFind, &QToolButton::clicked, this, [this] {
    FindBar->hide();
    REdit->setFocus();
  });

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(REdit, 1);
  v->addWidget(FindBar);
  v->addWidget(SBCoord);

  // ---- the popup menu; its keys work in the whole window (see eventFilter) ----
  Menu = new QMenu(this);
  ActPhotometry = Menu->addAction(Tr("Photometry plot"), this, [this] { ShowPhotometryPlot(); });
  PhotometrySeparator = Menu->addSeparator();
  // Each keyed item shows its shortcut in the menu. The same key must also be listed in Keys,
  // which is what eventFilter actually matches.
  auto keyed = [this](const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = Menu->addAction(text, this, slot);
    a->setShortcut(key);
    return a;
  };
  ActOpen = keyed(Tr("Open"), QKeySequence("Ctrl+O"), [this] { OpenWithDialog(); });
  ActSave = keyed(Tr("Save"), QKeySequence("Ctrl+S"), [this] { SaveWithDialog(); });
  ActPrint = keyed(Tr("Print"), QKeySequence("Ctrl+P"), [this] { PrintWithDialog(); });
  ActFind = keyed(Tr("Find ..."), QKeySequence("Ctrl+F"), [this] { ShowFind(); });
  // The F3 actions below have no menu item and exist only in this table.
  Keys = {{QKeySequence("Ctrl+O"), ActOpen},
          {QKeySequence("Ctrl+S"), ActSave},
          {QKeySequence("Ctrl+P"), ActPrint},
          {QKeySequence("Ctrl+F"), ActFind}};
  auto* findNext = new QAction(this);
  connect(findNext, &QAction::triggered, this, [this] { FindNext(false); });
  auto* findPrevious = new QAction(this);
  connect(findPrevious, &QAction::triggered, this, [this] { FindNext(true); });
  Keys.push_back({QKeySequence(Qt::Key_F3), findNext});
  Keys.push_back({QKeySequence(Qt::SHIFT | Qt::Key_F3), findPrevious});
  Menu->addSeparator();
  // The editor's own keys do these; the items only show them.
  ActCut = Menu->addAction(Tr("Cut"), REdit, &QPlainTextEdit::cut);
  ActCut->setShortcut(QKeySequence::Cut);
  ActCopy = Menu->addAction(Tr("Copy"), REdit, &QPlainTextEdit::copy);
  ActCopy->setShortcut(QKeySequence::Copy);
  ActPaste = Menu->addAction(Tr("Paste"), REdit, &QPlainTextEdit::paste);
  ActPaste->setShortcut(QKeySequence::Paste);
  Menu->addSeparator();
  ActFont = Menu->addAction(Tr("Font ..."), this, [this] { AskFontSize(); });
  Menu->addAction(Tr("Help"), this, [this] {
    Frame.ShowHelp("text-editor");
  });
  // The position is mapped from viewport to global coordinates. Popup() refreshes each item's
  // visibility and enabled state before the menu shows.
  connect(REdit, &QPlainTextEdit::customContextMenuRequested, this,
          [this](const QPoint& at) { Popup()->popup(REdit->viewport()->mapToGlobal(at)); });
  connect(REdit, &QPlainTextEdit::cursorPositionChanged, this, [this] { ShowCaret(); });
  // Fills the status line before the first cursor move.
  ShowCaret();
  installEventFilter(this);
  // Key events go to the focused child (editor, find field), not to the window, so every child
  // existing now gets the filter too.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  TUXLang::Translate(this);
}

bool TFormText::eventFilter(QObject* o, QEvent* e) {
  // The window's keys come first: the main window's shortcuts also reach its tool windows,
  // and Ctrl+O, Ctrl+S, Ctrl+P, Ctrl+F and F3 mean something else there.
  if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
    // The combination includes modifiers, so F3 and Shift+F3 match different entries.
    const QKeySequence key(static_cast<QKeyEvent*>(e)->keyCombination());
    for (const auto& [sequence, action] : Keys)
      if (sequence == key) {
        // Accepting the override makes Qt deliver the key as a KeyPress instead of firing a
        // shortcut; that KeyPress then triggers the action. Returning true keeps both events from
        // the target.
        if (e->type() == QEvent::ShortcutOverride) e->accept();  // no shortcut: a key press
        else action->trigger();
        return true;
      }
  }
  return QWidget::eventFilter(o, e);
}

void TFormText::showEvent(QShowEvent* e) {
  // Text handed over at creation is not in any file yet.
  if (HandedOver) REdit->document()->setModified(true);
  HandedOver = false;
  QWidget::showEvent(e);
}

QMenu* TFormText::Popup() {
  // Checked on every opening, so the photometry item follows the text as it is now.
  const bool plot = ShowsPhotometryPlot(Lines());
  ActPhotometry->setVisible(plot);
  PhotometrySeparator->setVisible(plot);
  ActCut->setEnabled(REdit->textCursor().hasSelection());
  ActCopy->setEnabled(REdit->textCursor().hasSelection());
  ActPaste->setEnabled(REdit->canPaste());
  return Menu;
}

void TFormText::ShowCaret() {
  const QTextCursor c = REdit->textCursor();
  SBCoord->setText(QString::fromStdString(
      CaretText(c.blockNumber(), c.positionInBlock(), LineWord.toStdString(), ColumnWord.toStdString())));
}

std::vector<std::string> TFormText::Lines() const {
  std::vector<std::string> out;
  const QTextDocument* d = REdit->document();
  // An empty document still has one block; this returns no lines for it instead of one empty line.
  if (d->isEmpty()) return out;
  // Block by block: the plain-text conversion would turn no-break spaces into spaces.
  for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
  return out;
}

bool TFormText::Modified() const { return REdit->document()->isModified(); }

void TFormText::SetLines(const std::vector<std::string>& lines, bool latin1) {
  QStringList text;
  for (const std::string& l : lines)
    text << (latin1 ? QString::fromLatin1(l.data(), qsizetype(l.size()))
                    : QString::fromUtf8(l.data(), qsizetype(l.size())));
  // Remembered for SaveFile, which encodes back to Latin-1 when this is set.
  Latin1 = latin1;
  REdit->setPlainText(text.join('\n'));
  // The text now matches the file, so closing right away asks nothing.
  REdit->document()->setModified(false);
  ShowCaret();
}

bool TFormText::LoadFile(const QString& path) {
  std::vector<std::string> lines;
  std::string error;
  if (!LoadTextLines(Local(path), lines, error)) {
    ShowError("ERROR", error);
    return false;
  }
  // UTF-8 when the whole file is valid UTF-8; otherwise an 8-bit file, kept byte for byte.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  bool valid = true;
  for (const std::string& l : lines) {
    const QString decoded = utf8.decode(QByteArrayView(l.data(), qsizetype(l.size())));
    if (utf8.hasError()) {
      valid = false;
      break;
    }
  }
  SetLines(lines, !valid);
  ShowFileName(path);
  return true;
}

bool TFormText::SaveFile(const QString& path) {
  // The path actually written, which the title then shows, comes from TextSavePath.
  const std::string target = TextSavePath(Local(path));
  std::vector<std::string> lines;
  const QTextDocument* d = REdit->document();
  if (!d->isEmpty())
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
      lines.push_back(Latin1 ? b.text().toLatin1().toStdString() : b.text().toStdString());
  std::string error;
  if (!SaveTextLines(target, lines, error)) {
    ShowError("ERROR", error);
    return false;
  }
  REdit->document()->setModified(false);
  ShowFileName(QFile::decodeName(QByteArray::fromStdString(target)));
  return true;
}

void TFormText::ShowFileName(const QString& path) {
  setWindowTitle(Tr("Text Editor") + " - " + QFileInfo(path).fileName());
  setWindowFilePath(path);
}

bool TFormText::OpenWithDialog() {
  // Asked before the dialog: cancelling leaves the current text untouched.
  if (!MayDiscard()) return false;
  QFileDialog dialog(this, Tr("Open"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(kOpenFilters);
  dialog.setDirectory(QString::fromStdString(Frame.LastFolder()));
  // A cancelled dialog or no chosen file changes nothing.
  if (!Frame.RunModal(dialog) || dialog.selectedFiles().isEmpty()) return false;
  // Several files may be chosen; the first is read.
  return LoadFile(dialog.selectedFiles().first());
}

bool TFormText::SaveWithDialog() {
  QFileDialog dialog(this, Tr("Save"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(kSaveFilters);
  dialog.setDirectory(QString::fromStdString(Frame.LastFolder()));
  if (!Frame.RunModal(dialog) || dialog.selectedFiles().isEmpty()) return false;
  return SaveFile(dialog.selectedFiles().first());
}

void TFormText::PrintWithDialog() {
  // The printer dialog runs through the frame's modal loop, and printing happens only when it is
  // accepted.
  if (TFormPrinter::Ask(this, [this](QDialog& d) { return Frame.RunModal(d); })) PrintTo(CurrentPrinter());
}

bool TFormText::PrintTo(QPrinter& printer) {
  QPainter p;
  if (!p.begin(&printer)) {
    ShowError("Print", TrStd("The printer cannot be used") + "\r" + PrinterDescription(printer).toStdString());
    return false;
  }
  const int W = printer.width(), H = printer.height();
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  const QString reference = QString::fromStdString(PrintReferenceText());
  // Eighty characters fill the width between the margins.
  auto textWidth = [&](int height) {
    QFont f = font;
    f.setPixelSize(std::max(1, std::abs(height)));
    return QFontMetrics(f, &printer).horizontalAdvance(reference);
  };
  // The starting height is negative, at least 10 pixels: a page 6000 high starts at -120, one 400
  // high at -10.
  const TPrintLayout layout = LayoutPrintPage(W, H, textWidth, -std::max(10, H / 50));
  font.setPixelSize(std::max(1, -layout.FontHeight));
  p.setFont(font);
  const int ascent = QFontMetrics(font, &printer).ascent();
  std::vector<std::string> lines = Lines();
  // One entry per line gives its page and Y. Pages start at 0, so a new page is begun only when
  // the page number changes.
  const std::vector<TPrintedLine> at = PaginateLines(static_cast<int>(lines.size()), H, layout);
  int page = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (at[i].Page != page) {
      printer.newPage();
      page = at[i].Page;
    }
    // drawText takes the baseline, hence Y plus the ascent.
    p.drawText(layout.MarginX, at[i].Y + ascent, ExpandTabs(QString::fromStdString(lines[i])));
  }
  return p.end();
}

void TFormText::AskFontSize() {
  TPromptSetup setup;
  setup.Kind = TPromptKind::Ask1f;
  setup.Caption = "Size ?";
  setup.FieldCount = 1;
  setup.Fields[0] = {7, 24, 8, 1, false};
  setup.Remember = false;
  setup.Start[0] = 8;
  double values[3] = {8, 0, 0};
  std::string text;
  if (!RunPrompt(setup, PromptHost(), values, text)) return;
  QFont f = REdit->font();
  // The value is truncated to whole points.
  f.setPointSize(static_cast<int>(values[0]));
  REdit->setFont(f);
  REdit->setTabStopDistance(QFontMetricsF(f).horizontalAdvance(' ') * 4);
}

void TFormText::ShowPhotometryPlot() {
  std::vector<std::string> lines = Lines();
  OpenPhotometryPlot(Frame, this, lines);
}

void TFormText::ShowFind() {
  FindBar->show();
  const QString selected = REdit->textCursor().selectedText();
  // selectedText marks line breaks with ParagraphSeparator, so a multi-line selection is not
  // copied into the find field.
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) FindText->setText(selected);
  FindText->setFocus();
  FindText->selectAll();
}

bool TFormText::FindNext(bool backward) {
  const QString what = FindText->text();
  if (what.isEmpty()) {
    ShowFind();
    return false;
  }
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // Searches from the caret first. On failure it searches once more from the start (or the end),
  // and if that also fails it puts the caret back.
  if (REdit->find(what, flags)) return true;
  // Round the end (or the start) once.
  const QTextCursor kept = REdit->textCursor();
  QTextCursor from = kept;
  from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  REdit->setTextCursor(from);
  if (REdit->find(what, flags)) return true;
  REdit->setTextCursor(kept);
  SBCoord->setText(Tr("Not found") + ": " + what);
  return false;
}

bool TFormText::MayDiscard() {
  // AsksBeforeClosing decides from the lines and the modified flag whether to ask at all.
  if (!AsksBeforeClosing(Lines(), Modified())) return true;
  TSaveAnswer answer;
  // When set, CloseQuestion replaces the save dialog.
  if (CloseQuestion) {
    answer = CloseQuestion();
  } else {
    TFormSave question(this);
    answer = question.Ask(Tr("Text Editor"), false);
  }
  switch (answer) {
    case TSaveAnswer::DontSave: return true;
    case TSaveAnswer::Cancel: return false;
    case TSaveAnswer::Save:
    case TSaveAnswer::SaveAs:
      // Brings the window forward before the save dialog appears over it.
      raise();
      activateWindow();
      // Only once the text is safe: a cancelled or failed save keeps it.
      return SaveWithDialog();
  }
  return false;
}

void TFormText::closeEvent(QCloseEvent* e) {
  // An ignored event keeps the window open, and WA_DeleteOnClose deletes it only when the event is
  // accepted.
  if (MayDiscard()) e->accept();
  else e->ignore();
}
