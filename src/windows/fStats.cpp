#include "windows/fStats.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QVBoxLayout>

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
  w->resize(kClientWidth, kClientHeight + kLineHeight * report.ExtraLines);
  // Beside the image: 70 pixels right of and 150 below its window's top-left corner.
  if (auto* image = dynamic_cast<QWidget*>(doc->View))
    w->move(image->mapToGlobal(QPoint(70, 150)));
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
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
