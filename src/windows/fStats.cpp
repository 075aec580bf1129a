#include "windows/fStats.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/UXLang.h"
#include "doc/DocStats.h"
#include "doc/uAstroDoc.h"
#include "windows/DocHub.h"

TFormStats* TFormStats::ShowStatistics(TAstroDocument* doc) {
  if (!doc || !doc->Image) return nullptr;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TStatisticsReport report = StatisticsReport(*doc);
  QApplication::restoreOverrideCursor();

  auto* w = new TFormStats(*doc);
  const TTranslate tr = [](const std::string& s) { return TrStd(s); };
  w->setWindowTitle(QString::fromStdString(report.Caption(tr)));
  w->Memo1->setPlainText(QString::fromStdString(report.Text(tr)));
  w->resize(w->ContentSize(kClientWidth, kClientHeight + kLineHeight * report.ExtraLines));
  // Beside the image window (right of it, else left of it) so the picture stays in view;
  // over its corner only when the screen has no room on either side.
  if (auto* image = dynamic_cast<QWidget*>(doc->View)) {
    const QRect screen = image->screen() ? image->screen()->availableGeometry() : QRect();
    const QRect win(image->mapToGlobal(QPoint(0, 0)), image->size());
    const int outer = w->width() + 16;  // the frame the window system adds, roughly
    QPoint at(win.right() + 8, win.top());
    if (screen.isValid() && at.x() + outer > screen.right() + 1) at.setX(win.left() - outer - 8);
    if (screen.isValid() && at.x() < screen.left()) at = image->mapToGlobal(QPoint(70, 150));
    if (screen.isValid()) at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - w->height())));
    w->move(at);
  }
  w->show();
  w->raise();
  return w;
}

TFormStats::TFormStats(TAstroDocument& doc) : Doc(&doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormStats");
  // A small tool window: it stays above the frame.
  QWidget* frame = dynamic_cast<QWidget*>(doc.View) ? dynamic_cast<QWidget*>(doc.View)->window()
                                                     : QApplication::activeWindow();
  setParent(frame, Qt::Tool);
  Memo1 = new QPlainTextEdit;
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memo1->setFrameShape(QFrame::NoFrame);
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(11);
  Memo1->setFont(font);
  Memo1->document()->setDocumentMargin(2);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Memo1);
  // A snapshot: it keeps its text, but goes with its document.
  connect(&DocHub(), &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (d != Doc) return;
    Doc = nullptr;
    close();
  });
  TUXLang::Translate(this);
}

QSize TFormStats::ContentSize(int leastWidth, int leastHeight) const {
  // Every line whole, in the font in use (which may be larger than the design's), within most
  // of the screen; never smaller than the design.
  const QFontMetrics fm(Memo1->font());
  int widest = 0;
  const QStringList lines = Memo1->toPlainText().split('\n');
  for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  const int pad = 2 * static_cast<int>(Memo1->document()->documentMargin()) + 2 * Memo1->frameWidth() + 6;
  QSize want(widest + pad, static_cast<int>(lines.size()) * fm.lineSpacing() + pad);
  if (const QScreen* screen = this->screen()) want = want.boundedTo(screen->availableGeometry().size() * 8 / 10);
  return want.expandedTo(QSize(leastWidth, leastHeight));
}
