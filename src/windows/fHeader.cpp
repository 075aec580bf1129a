#include "windows/fHeader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "core/HeaderCheck.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocHeaderEdit.h"
#include "doc/uAstroDoc.h"
#include "windows/DocHub.h"
#include "windows/InspectWindows.h"
#include "widgets/Theme.h"
#include "windows/WindowHost.h"

namespace {

QHash<const TAstroDocument*, TFormHeader*>& Windows() {
  static QHash<const TAstroDocument*, TFormHeader*> windows;
  return windows;
}

// The size of the last header window closed, for the next one (while the program runs).
QSize gLastSize;

constexpr int kFirstEditableRow = 5;

QColor Colour(unsigned rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }

// Header bytes and editor text. The program keeps header text in UTF-8 (files hold Latin-1,
// converted on reading and writing), so a card's "é" is one character here as well. A byte that
// is not part of valid UTF-8 (a card inserted from a Latin-1 text file) shows as a lone surrogate
// U+DC80...U+DCFF and becomes that byte again: whatever the cards hold comes back unchanged. A
// character the user types beyond ASCII becomes its UTF-8 bytes, which the check refuses for
// new cards rather than losing it.
int Utf8Length(const std::string& s, size_t i) {
  const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const auto tail = [&](size_t k) { return (at(k) & 0xC0u) == 0x80u; };
  const unsigned c = at(i), d = at(i + 1);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (d < lo || d > hi) return 0;
  if (c >= 0xE0 && c <= 0xEF) return tail(i + 2) ? 3 : 0;
  if (c >= 0xF0 && c <= 0xF4) return tail(i + 2) && tail(i + 3) ? 4 : 0;
  return 0;
}

QString FromBytes(const std::string& s) {
  QString out;
  out.reserve(qsizetype(s.size()));
  size_t i = 0;
  while (i < s.size()) {
    const int n = Utf8Length(s, i);
    if (n > 0) {
      out += QString::fromUtf8(s.data() + i, n);
      i += size_t(n);
    } else {
      out += QChar(char16_t(0xDC00 + static_cast<unsigned char>(s[i++])));
    }
  }
  return out;
}

std::string ToBytes(const QString& text) {
  std::string out;
  out.reserve(size_t(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += text.mid(i, 2).toStdString();
      ++i;
    } else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
      out += static_cast<char>(c.unicode() - 0xDC00);
    } else {
      out += QString(c).toStdString();
    }
  }
  return out;
}

// Keyword on light blue, a string value in navy, the comment in grey; on a dark palette the
// same roles in shades that keep the text readable. A change of palette colours it again.
class THeaderColours : public QSyntaxHighlighter {
 public:
  THeaderColours(QWidget* editor, QTextDocument* doc) : QSyntaxHighlighter(doc), Editor(editor) {
    editor->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::PaletteChange) rehighlight();
    return false;
  }

 protected:
  void highlightBlock(const QString& text) override {
    // Columns are characters: anything beyond ASCII counts as one column here.
    QString ascii = text;
    for (QChar& c : ascii)
      if (c.unicode() > 0x7E || c.unicode() < 0x20) c = QLatin1Char('?');
    const bool dark = PaletteIsDark(Editor->palette());
    const QColor keyBack = dark ? QColor(44, 52, 88) : Colour(kHeaderKeywordBack);
    const QColor string = dark ? QColor(150, 190, 255) : Colour(kHeaderStringText);
    const QColor comment = dark ? QColor(165, 165, 165) : Colour(kHeaderCommentText);
    for (const THeaderSpan& s : HeaderLineSpans(ascii.toStdString())) {
      QTextCharFormat f;
      if (s.Kind == THeaderSpan::Keyword)
        f.setBackground(keyBack);
      else
        f.setForeground(s.Kind == THeaderSpan::String ? string : comment);
      setFormat(s.Start, s.End - s.Start, f);
    }
  }

 private:
  QWidget* Editor;
};

bool IsEditingKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: break;
  }
  for (QKeySequence::StandardKey k : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::DeleteStartOfWord,
                                      QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
                                      QKeySequence::DeleteCompleteLine, QKeySequence::Redo})
    if (e->matches(k)) return true;
  const Qt::KeyboardModifiers m = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  return !e->text().isEmpty() && e->text()[0].isPrint() && m == Qt::NoModifier;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The text control

THeaderEdit::THeaderEdit(QWidget* parent) : QPlainTextEdit(parent) {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  setFont(font);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabStopDistance(2 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
  setAcceptDrops(false);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

int THeaderEdit::CaretRow() const { return textCursor().blockNumber(); }

QString THeaderEdit::Text() const {
  QString text;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b != document()->begin()) text += QLatin1Char('\n');
    text += b.text();
  }
  return text;
}

bool THeaderEdit::TouchesProtected(bool backspace) const {
  if (!Protect) return false;
  const QTextCursor c = textCursor();
  const int first = document()->findBlock(std::min(c.selectionStart(), c.position())).blockNumber();
  if (HeaderRowProtected(first, true)) return true;
  // Backspace at the start of the first free row would join it to the protected one above.
  return backspace && !c.hasSelection() && c.positionInBlock() == 0 && HeaderRowProtected(c.blockNumber() - 1, true);
}

void THeaderEdit::keyPressEvent(QKeyEvent* e) {
  if (Protect && IsEditingKey(e) && TouchesProtected(e->key() == Qt::Key_Backspace)) {
    // Typing into the mandatory cards: the key becomes a step down, with a beep.
    QApplication::beep();
    moveCursor(QTextCursor::Down);
    e->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void THeaderEdit::insertFromMimeData(const QMimeData* source) {
  if (TouchesProtected()) {
    QApplication::beep();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

void THeaderEdit::paintEvent(QPaintEvent* e) {
  // The right-margin line after column 30, under the text.
  {
    QPainter p(viewport());
    const qreal cw = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    const qreal x = contentOffset().x() + document()->documentMargin() + kHeaderMarginColumn * cw;
    p.setPen(Colour(kHeaderMarginColour));
    p.drawLine(QPointF(x, 0), QPointF(x, viewport()->height()));
  }
  QPlainTextEdit::paintEvent(e);
}

void THeaderEdit::contextMenuEvent(QContextMenuEvent* e) {
  if (OnContextMenu)
    OnContextMenu(e->globalPos());
  else
    QPlainTextEdit::contextMenuEvent(e);
}

// ---------------------------------------------------------------------------------------------
// The window

TFormHeader* TFormHeader::For(const TAstroDocument* doc) { return doc ? Windows().value(doc, nullptr) : nullptr; }

TFormHeader* TFormHeader::OpenHeaderEditor(TAstroDocument* doc) {
  if (!doc || !doc->Image) return nullptr;
  if (TFormHeader* w = For(doc)) {
    // Ctrl+F toggles between the editor and its image.
    if (IsToolWindowActive(w))
      BringImageWindowForward(*doc);
    else
      BringToolWindowForward(w);
    return w;
  }
  auto* w = new TFormHeader(*doc);
  w->LoadLines();
  const QSize size = gLastSize.width() > 200 ? gLastSize : QSize(600, 480);
  PlaceToolWindow(w, *doc, size, QPoint(220, 100));
  w->MemoHeader->setFocus();
  return w;
}

TFormHeader::TFormHeader(TAstroDocument& doc) : Doc(&doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormHeader");
  setMinimumSize(200, 120);
  Windows().insert(Doc, this);
  const QString caption = Tr("Header") + " " + QString::fromStdString(Doc->Title());
  setWindowTitle(caption);
  MemoHeader = new THeaderEdit;
  new THeaderColours(MemoHeader, MemoHeader->document());
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(MemoHeader);
  BuildMenu();
  MemoHeader->OnContextMenu = [this](QPoint at) { PMenu->popup(at); };
  connect(MemoHeader->document(), &QTextDocument::modificationChanged, this, [this](bool m) { UndoItem->setEnabled(m); });

  TDocHub& hub = DocHub();
  connect(&hub, &TDocHub::DocumentChanged, this, [this](TAstroDocument* d, uint32_t what) {
    if (d != Doc || !Doc) return;
    if (what & kChangedCaption) setWindowTitle(Tr("Header") + " " + QString::fromStdString(Doc->Title()));
    Resync();
  });
  connect(&hub, &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (d == Doc) Detach();
  });
  TUXLang::Translate(this);
}

TFormHeader::~TFormHeader() {
  if (Doc && Windows().value(Doc) == this) Windows().remove(Doc);
}

void TFormHeader::Detach() {
  // The document is going: whatever its save question decided has been done; unapplied edits go
  // with it.
  Windows().remove(Doc);
  Doc = nullptr;
  Closing = true;
  QWidget* frame = ToolFrame(this);
  frame->hide();
  frame->deleteLater();
}

void TFormHeader::closeEvent(QCloseEvent* e) {
  if (!Closing && Doc && IsModified() && !ApplyLines()) {
    e->ignore();
    return;
  }
  Closing = true;
  gLastSize = size();
  if (Doc) Windows().remove(Doc);
  QWidget::closeEvent(e);
}

void TFormHeader::BuildMenu() {
  PMenu = new QMenu(this);
  UndoItem = PMenu->addAction(Tr("Undo"), this, [this] { LoadLines(); });
  ProtectItem = PMenu->addAction(Tr("Protect header"));
  ProtectItem->setCheckable(true);
  ProtectItem->setChecked(true);
  connect(ProtectItem, &QAction::toggled, this, [this](bool on) { MemoHeader->Protect = on; });
  PMenu->addSeparator();
  CutItem = PMenu->addAction(Tr("Cut"), this, [this] {
    if (MemoHeader->TouchesProtected())
      QApplication::beep();
    else
      MemoHeader->cut();
  });
  CutItem->setShortcut(QKeySequence::Cut);
  PMenu->addAction(Tr("Copy"), MemoHeader, &QPlainTextEdit::copy)->setShortcut(QKeySequence::Copy);
  PasteItem = PMenu->addAction(Tr("Paste"), MemoHeader, &QPlainTextEdit::paste);
  PasteItem->setShortcut(QKeySequence::Paste);
  PMenu->addAction(Tr("Insert from file"), this, [this] { InsertFromFile(); });
  PMenu->addAction(Tr("Export to file"), this, [this] { ExportToFile(); });
  PMenu->addSeparator();
  PMenu->addAction(Tr("Help"), this, [] { ShowInspectHelp("header"); });
  connect(PMenu, &QMenu::aboutToShow, this, [this] { PasteItem->setEnabled(MemoHeader->canPaste()); });
}

// ---------------------------------------------------------------------------------------------
// Loading and applying

void TFormHeader::LoadLines() {
  if (!Doc) return;
  MemoHeader->setPlainText(FromBytes(HeaderEditorText(Doc->Image->Header)));
  SetModified(false);
  UndoItem->setEnabled(false);
  // The caret on the first row protection leaves editable.
  QTextCursor c(MemoHeader->document()->findBlockByNumber(
      std::min(kFirstEditableRow, MemoHeader->document()->blockCount() - 1)));
  MemoHeader->setTextCursor(c);
}

bool TFormHeader::ApplyLines() {
  if (!Doc || !IsModified()) return true;
  const THeaderApplyResult r = ApplyHeaderText(*Doc, ToBytes(MemoHeader->Text()));
  if (!r.Problems.empty()) {
    // Nothing is applied: the edits stay, the caret goes to the first faulty line.
    BringToolWindowForward(this);
    const THeaderProblem& first = r.Problems.front();
    const QTextBlock block = MemoHeader->document()->findBlockByNumber(first.Line - 1);
    if (block.isValid()) {
      QTextCursor c(block);
      if (first.Column > 1) c.setPosition(block.position() + std::min(first.Column - 1, block.length() - 1));
      MemoHeader->setTextCursor(c);
      MemoHeader->ensureCursorVisible();
    }
    MemoHeader->setFocus();
    ShowError(TrStd("Header"), TrStd("The header was not changed:") + "\n" + r.Message() + "\n\n" +
                                   TrStd("Correct these lines, or choose Undo to drop the edits."));
    return false;
  }
  SetModified(false);
  if (r.Applied) {
    Doc->UpdateCaption(false);
    if (r.ViewChanged || r.CalibrationChanged || r.AnnotationsChanged) Doc->UpdateViews();
  }
  return true;
}

void TFormHeader::Resync() {
  // Without edits of its own the editor shows the header as it is now (after a save completed
  // it, or a command wrote cards); the caret and the scroll stay where they were.
  if (!Doc || Closing || IsModified()) return;
  const QString text = FromBytes(HeaderEditorText(Doc->Image->Header));
  if (text == MemoHeader->Text()) return;
  const QTextCursor was = MemoHeader->textCursor();
  const int row = was.blockNumber(), column = was.positionInBlock();
  const int scroll = MemoHeader->verticalScrollBar()->value();
  MemoHeader->setPlainText(text);
  SetModified(false);
  const QTextBlock block = MemoHeader->document()->findBlockByNumber(std::min(row, MemoHeader->document()->blockCount() - 1));
  QTextCursor c(block);
  c.setPosition(block.position() + std::min(column, block.length() - 1));
  MemoHeader->setTextCursor(c);
  MemoHeader->verticalScrollBar()->setValue(scroll);
}

bool TFormHeader::IsModified() const { return MemoHeader->document()->isModified(); }

void TFormHeader::SetModified(bool flag) { MemoHeader->document()->setModified(flag); }

bool TFormHeader::CanEdit() const { return !MemoHeader->Protect || MemoHeader->CaretRow() > 4; }

// ---------------------------------------------------------------------------------------------
// Files

void TFormHeader::InsertFromFiles(const QStringList& paths) {
  if (!CanEdit()) return;
  std::string text;
  for (const QString& path : paths) {
    std::vector<std::string> lines;
    std::string message;
    if (!ReadHeaderTextFile(path.toStdString(), lines, message)) {
      ShowError("ERROR", message);
      return;
    }
    for (const std::string& l : lines) text += l + "\n";
  }
  if (text.empty()) return;
  // Before the caret's row, in file order, unchanged.
  QTextCursor c = MemoHeader->textCursor();
  c.clearSelection();
  c.movePosition(QTextCursor::StartOfBlock);
  c.insertText(FromBytes(text));
}

bool TFormHeader::ExportTo(const std::string& path) {
  if (!ExportHeaderText(path, ToBytes(MemoHeader->Text()))) {
    ShowError("ERROR", TrStd("Cannot write file to disk") + "\n" + path);
    return false;
  }
  return true;
}

void TFormHeader::InsertFromFile() {
  if (!CanEdit()) {
    QApplication::beep();
    return;
  }
  QFileDialog dialog(this, Tr("Insert from file"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(DialogFilter("Text files|*.txt|All files|*"));
  dialog.setDefaultSuffix("txt");
  if (!WindowServices().RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return;
  InsertFromFiles(dialog.selectedFiles());
}

void TFormHeader::ExportToFile() {
  QFileDialog dialog(this, Tr("Export to file"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(DialogFilter("Text files|*.txt|All files|*"));
  dialog.setDefaultSuffix("txt");
  if (!WindowServices().RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return;
  ExportTo(dialog.selectedFiles().front().toStdString());
}
