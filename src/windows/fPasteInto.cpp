/*
 * Runs the non-modal paste dialog, one window at a time, tied to a paste state object (State) that
 * owns the preview, the drag and the final confirm or cancel. Open starts the paste through
 * State.Begin and then fills the fields. Field edits pass into State through FieldChanged and
 * redraw the preview. Joystick drags work the other way: they move State and write its values back
 * into the fields, with Updating set so the writes do not loop back. OK, Cancel and the closing of
 * the document all end in close through Finish, and closeEvent clears the open-window pointer and
 * remembers the position.
 */
#include "windows/fPasteInto.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "visual/ImaPanel.h"
#include "widgets/NumEdit.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"

namespace {

// The pointer becomes null by itself when WA_DeleteOnClose deletes the window.
QPointer<TFormPasteInto>& OpenWindow() {
  static QPointer<TFormPasteInto> w;
  return w;
}

// Where the window was last closed, for the run.
QPoint& LastPosition() {
  // x of -1 means no window has been closed yet in this run; Open moves a new window only when x
  // is at least 0.
  static QPoint at(-1, -1);
  return at;
}

// The joystick: a pad with four arrows and a grip in the middle.
QPixmap JoystickPicture() {
  // The pixmap's 78 × 79 size matches the fixed size the constructor gives the joystick label.
  QPixmap pm(78, 79);
  pm.fill(QColor(232, 232, 232));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.drawRoundedRect(QRectF(1.5, 1.5, 75, 76), 8, 8);
  p.setBrush(QColor(96, 96, 96));
  p.setPen(Qt::NoPen);
  const QPointF c(39, 39.5);
  auto arrow = [&](QPointF tip, QPointF l, QPointF r) { p.drawPolygon(QPolygonF({tip, l, r})); };
  arrow(c + QPointF(0, -33), c + QPointF(-8, -23), c + QPointF(8, -23));
  arrow(c + QPointF(0, 33), c + QPointF(-8, 23), c + QPointF(8, 23));
  arrow(c + QPointF(-33, 0), c + QPointF(-23, -8), c + QPointF(-23, 8));
  arrow(c + QPointF(33, 0), c + QPointF(23, -8), c + QPointF(23, 8));
  p.setBrush(QColor(160, 0, 0));
  p.drawEllipse(c, 10, 10);
  return pm;
}

}  // namespace

TFormPasteInto* TFormPasteInto::Current() { return OpenWindow(); }

TFormPasteInto* TFormPasteInto::Open(TWindowHost& frame, TAstroDocument& doc, int x, int y) {
  // Refuses a second paste window, and any paste while a live preview window is open.
  if (OpenWindow() || IsPreviewOpen()) return nullptr;
  auto* w = new TFormPasteInto(frame);
  // With "duplicate before operations" the paste works on a copy in its own window, closed
  // again when the paste cannot begin.
  TMadeDocument duplicate;
  // On failure the window is deleted directly and never registered. Keep is reached only after
  // Begin has succeeded.
  if (!w->State.Begin(doc, x, y, duplicate)) {
    delete w;
    return nullptr;
  }
  duplicate.Keep();
  OpenWindow() = w;
  w->ShowFields();
  if (LastPosition().x() >= 0) w->move(LastPosition());
  w->show();
  w->raise();
  return w;
}

TFormPasteInto::TFormPasteInto(TWindowHost& frame)
    : QDialog(frame.HostWidget(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Frame(frame) {
  setObjectName("TFormPasteInto");
  setWindowTitle(Tr("Paste into image"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  X = new TNumEdit;
  Y = new TNumEdit;
  // X and Y run from -20000 to 20000 in steps of 1; opacity runs from 0 to 100 with a default of
  // 100 and steps of 5.
  X->Setup(-20000, 20000, 0, 1, false);
  Y->Setup(-20000, 20000, 0, 1, false);
  Opacity = new TNumEdit;
  Opacity->Setup(0, 100, 100, 5, true);
  Mode = new QComboBox;
  Mode->addItems({Tr("Replace"), Tr("Add"), Tr("Subtract")});
  Stick = new QLabel;
  Stick->setPixmap(JoystickPicture());
  Stick->setFixedSize(78, 79);
  Stick->setCursor(Qt::OpenHandCursor);
  Stick->setToolTip(Tr("Drag to move the pasted image"));
  Stick->installEventFilter(this);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(Tr("X , Y")), 0, 0, 1, 2);
  fields->addWidget(X, 1, 0);
  fields->addWidget(Y, 1, 1);
  fields->addWidget(new QLabel(Tr("Opacity")), 2, 0);
  fields->addWidget(new QLabel(Tr("Mode")), 2, 1);
  fields->addWidget(Opacity, 3, 0);
  fields->addWidget(Mode, 3, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(fields, 1);
  top->addWidget(Stick);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Help | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Help)->setText(Tr("Help"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TFormPasteInto::Confirm);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFormPasteInto::CancelPaste);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    Frame.ShowHelp("clipboard");
  });
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(buttons);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Every field edit previews at once through FieldChanged.
  for (TNumEdit* e : {X, Y, Opacity}) connect(e, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
  connect(Mode, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
  // The window goes with its document.
  connect(&DocHub(), &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    // Only the closing of the pasted document ends the window, and State learns of it before
    // Finish closes the window.
    if (!d || d != State.Document()) return;
    State.DocumentClosed(*d);
    Finish();
  });
  TUXLang::Translate(this);
}

void TFormPasteInto::ShowFields() {
  // Updating makes FieldChanged ignore the textChanged and index signals these setters raise, so
  // writing State into the fields never triggers a preview.
  Updating = true;
  X->SetValue(State.X);
  Y->SetValue(State.Y);
  Opacity->SetValue(State.OpacityPercent);
  Mode->setCurrentIndex(static_cast<int>(State.Mode));
  Updating = false;
}

void TFormPasteInto::FieldChanged() {
  // Ignored during a drag because the drag writes the fields itself.
  if (Updating || !State.Document() || State.IsDragging()) return;
  State.X = static_cast<int>(X->Value());
  State.Y = static_cast<int>(Y->Value());
  // A value out of range counts as full opacity, as an unreadable one does.
  State.OpacityPercent = Opacity->IsValid() ? Opacity->Value() : 100;
  // The clamp keeps an index of -1 (nothing selected) within the three modes.
  State.Mode = static_cast<TPasteMode>(std::clamp(Mode->currentIndex(), 0, 2));
  State.Preview();
}

int TFormPasteInto::ZoomOfDocument() const {
  const TAstroDocument* d = State.Document();
  return ZoomFactorOf(d ? d->Zoom() : 0);
}

bool TFormPasteInto::eventFilter(QObject* o, QEvent* e) {
  if (o != Stick || !State.Document()) return QDialog::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      // Global screen positions are used, so the joystick label's own place does not matter.
      // DragMove also gets the document's zoom factor.
      const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      State.DragStart(p.x(), p.y());
      Stick->setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      // A move without a press is passed on to the base filter.
      if (!State.IsDragging()) break;
      const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      State.DragMove(p.x(), p.y(), ZoomOfDocument());
      ShowFields();
      return true;
    }
    case QEvent::MouseButtonRelease:
      State.DragEnd();
      Stick->setCursor(Qt::OpenHandCursor);
      return true;
    default: break;
  }
  return QDialog::eventFilter(o, e);
}

void TFormPasteInto::Confirm() {
  FieldChanged();  // a value typed and not yet previewed counts
  State.Confirm();
  Finish();
}

void TFormPasteInto::CancelPaste() {
  State.Cancel();
  Finish();
}

void TFormPasteInto::Finish() {
  // Done makes a second end a no-op, for example when OK follows the document's closing.
  if (Done) return;
  Done = true;
  close();
}

void TFormPasteInto::closeEvent(QCloseEvent* e) {
  // By the title bar: the image keeps what the window shows, as OK keeps it.
  if (State.Document()) State.Close();
  LastPosition() = pos();
  Done = true;
  // Clears the slot only when it still points to this window.
  if (OpenWindow() == this) OpenWindow() = nullptr;
  e->accept();
}
