/*
 * A blink window that cycles through copies of a series of images aligned onto the first one. The
 * constructor has PrepareBlinkSeries prepare those copies and gives each frame its own tile cache.
 * ShowFrame points the panel at one frame's tiles, and a timer, keys or buttons move the index.
 * ApplyRanges pushes display settings into the shown copies and into their optional difference
 * images, which SetDifference builds against the first frame. RegisterBlinkWindow registers a
 * factory that picks the documents, closes any blink window already open and opens a new one.
 */
#include "windows/fBlink.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/KOMaster.h"
#include "doc/SeriesCommands.h"
#include "doc/uAstroDoc.h"
#include "visual/Visu.h"
#include "widgets/BusyCursor.h"
#include "widgets/ImaPanelWidget.h"
#include "widgets/UXLang.h"
#include "widgets/tools/DraggerPan.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"

namespace {

// Holds the one open blink window; the QPointer turns null once that window deletes itself on
// close.
QPointer<TFormBlink>& OpenForm() {
  static QPointer<TFormBlink> form;
  return form;
}

// Packs the panel's image coordinates, the event's local and global positions and its modifiers
// into the pointer the pan tool takes.
TToolPointer PointerOf(const QMouseEvent* e, int x, int y) {
  TToolPointer p;
  p.X = x, p.Y = y;
  p.Pos = e->position();
  p.Global = e->globalPosition();
  p.Mods = e->modifiers();
  return p;
}

// Each frame's cache may hold a few screens of tiles; the frames together stay bounded.
constexpr size_t kTilesPerFrame = size_t(24) << 20;

}  // namespace

// Set from outside to measure a point in a document; while it is empty, a click in measure mode
// does nothing.
std::function<void(TAstroDocument&, double, double)>& TFormBlink::MeasureHook() {
  static std::function<void(TAstroDocument&, double, double)> hook;
  return hook;
}

TFormBlink::TFormBlink(const std::vector<TAstroDocument*>& docs, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName("TFormBlink");
  // The window deletes itself when closed, which also clears the pointer kept by OpenForm.
  setAttribute(Qt::WA_DeleteOnClose);
  {
    TBusyCursor busy;
    std::vector<const TAImage*> images;
    for (TAstroDocument* d : docs) images.push_back(d->Image.get());
    // Each prepared frame names its source by its index in docs (f.Input), so the slot's document
    // is looked up through that index rather than taken from the frame's position.
    std::vector<TBlinkFrame> prepared = PrepareBlinkSeries(images);
    for (TBlinkFrame& f : prepared) {
      TSlot s;
      s.Doc = docs[size_t(f.Input)];
      s.Data = std::make_unique<TBlinkFrame>(std::move(f));
      s.Tiles = std::make_unique<TViewTiles>(kTilesPerFrame);
      // The tile cache draws the aligned copy Shown, not the document's own image.
      s.Tiles->SetContent({s.Data->Shown.get(), nullptr, false, TMaskOverlay::None});
      Frames.push_back(std::move(s));
    }
  }

  ImPanel = new TImaPanel;
  ImPanel->setObjectName("BlinkPanel");
  ImPanel->SetAntialias(true);
  ImPanel->setFocusPolicy(Qt::StrongFocus);
  ImPanel->OnKey = [this](QKeyEvent* e) { return HandleKey(e); };
  // Reports as the panel's shortcuts the same keys that HandleKey acts on.
  ImPanel->OnShortcut = [](const QKeyEvent* e) {
    switch (e->key()) {
      case Qt::Key_Space: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_PageUp:
      case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_Plus: case Qt::Key_Minus: return true;
      default: return false;
    }
  };
  ImPanel->OnPBoxMouseDown = [this](QMouseEvent* e, int x, int y) { MouseDown(e, x, y); };
  ImPanel->OnPBoxMouseMove = [this](QMouseEvent* e, int x, int y) { MouseMove(e, x, y); };
  ImPanel->OnPBoxMouseUp = [this](QMouseEvent* e, int x, int y) { MouseUp(e, x, y); };

  PlayButton = new QPushButton(Tr("Play"));
  PlayButton->setObjectName("play");
  IntervalBox = new QDoubleSpinBox;
  IntervalBox->setObjectName("interval");
  IntervalBox->setRange(0.05, 5);
  IntervalBox->setSingleStep(0.05);
  IntervalBox->setDecimals(2);
  IntervalBox->setSuffix(" s");
  IntervalBox->setValue(0.5);
  SharedBox = new QCheckBox(Tr("Shared view range"));
  SharedBox->setObjectName("shared");
  SharedBox->setChecked(true);
  DiffBox = new QCheckBox(Tr("Difference"));
  DiffBox->setObjectName("difference");
  MeasureButton = new QPushButton(Tr("Measure"));
  MeasureButton->setObjectName("measure");
  MeasureButton->setCheckable(true);
  Note = new QLabel;
  Note->setObjectName("note");
  // The keys stay with the panel: a click on a button must not take the stepping keys away.
  for (QWidget* w : std::initializer_list<QWidget*>{PlayButton, SharedBox, DiffBox, MeasureButton})
    w->setFocusPolicy(Qt::NoFocus);
  auto* bar = new QHBoxLayout;
  bar->addWidget(PlayButton);
  bar->addWidget(new QLabel(Tr("Interval")));
  bar->addWidget(IntervalBox);
  bar->addWidget(SharedBox);
  bar->addWidget(DiffBox);
  bar->addWidget(MeasureButton);
  bar->addWidget(Note, 1);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  v->addLayout(bar);
  v->addWidget(ImPanel, 1);

  Timer = new QTimer(this);
  Timer->setTimerType(Qt::PreciseTimer);
  // Each tick moves on one frame; ShowFrame wraps from the last frame back to the first.
  connect(Timer, &QTimer::timeout, this, [this] { Step(1); });
  connect(PlayButton, &QPushButton::clicked, this, [this] { SetPlaying(!Playing()); });
  connect(IntervalBox, &QDoubleSpinBox::valueChanged, this,
          [this](double s) { Timer->setInterval(int(std::lround(s * 1000))); });
  connect(SharedBox, &QCheckBox::toggled, this, [this](bool on) { SetSharedRange(on); });
  connect(DiffBox, &QCheckBox::toggled, this, [this](bool on) { SetDifference(on); });
  connect(MeasureButton, &QPushButton::toggled, this, [this](bool on) { SetMeasureMode(on); });
  connect(&DocHub(), &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) { DocumentClosing(d); });
  // setValue(0.5) ran before valueChanged was connected, so the timer gets the matching 500 ms
  // here.
  Timer->setInterval(500);

  resize(900, 700);
  if (!Frames.empty()) {
    const TAImage& first = *Frames[0].Data->Shown;
    // The panel is sized from the first frame's aligned copy.
    ImPanel->SetImage(first.Width(), first.Height(), 0);
  }
  // Ranges are applied before the first frame is shown, so its tiles are drawn with the intended
  // settings.
  ApplyRanges();
  ShowFrame(0);
}

TFormBlink::~TFormBlink() {
  // Frames and their tile caches are destroyed before the QWidget base deletes the child panel, so
  // the panel is detached from the tiles here.
  Tool.reset();
  ImPanel->SetView(nullptr);
}

TAstroDocument* TFormBlink::FrameDocument(int i) const {
  return i >= 0 && i < FrameCount() ? Frames[size_t(i)].Doc : nullptr;
}

TViewTiles& TFormBlink::TilesOf(TSlot& s) {
  // Uses the plain tiles when difference mode is off or this frame has no difference image, as
  // happens for a frame of another size.
  if (!DiffMode || !s.Data->Difference) return *s.Tiles;
  return *s.DiffTiles;
}

void TFormBlink::ShowFrame(int i) {
  if (Frames.empty()) {
    ImPanel->SetView(nullptr);
    UpdateCaption();
    return;
  }
  const int n = FrameCount();
  // Wraps any index into range, negatives included: with 5 frames, -1 gives ((-1 % 5) + 5) % 5 = 4
  // and 5 gives 0.
  Index = ((i % n) + n) % n;
  ImPanel->SetView(&TilesOf(Frames[size_t(Index)]));
  ImPanel->RepaintView();
  UpdateCaption();
  emit FrameShown(Index);
}

void TFormBlink::Step(int delta) { ShowFrame(Index + delta); }

bool TFormBlink::Playing() const { return Timer->isActive(); }

void TFormBlink::SetPlaying(bool on) {
  if (on)
    Timer->start();
  else
    Timer->stop();
  PlayButton->setText(on ? Tr("Pause") : Tr("Play"));
}

void TFormBlink::SetInterval(double seconds) { IntervalBox->setValue(std::clamp(seconds, 0.05, 5.0)); }
double TFormBlink::Interval() const { return IntervalBox->value(); }

void TFormBlink::SetSharedRange(bool on) {
  // When called directly with a state the box lacks, this only sets the box; the box's toggled
  // signal then calls back in with the matching state, so the work runs once.
  if (SharedBox->isChecked() != on) {
    SharedBox->setChecked(on);  // comes back here
    return;
  }
  Shared = on;
  ApplyRanges();
  ShowFrame(Index);
}

void TFormBlink::SetDifference(bool on) {
  // Re-enters through the box's toggled signal in the same way as SetSharedRange.
  if (DiffBox->isChecked() != on) {
    DiffBox->setChecked(on);
    return;
  }
  DiffMode = on;
  if (on && !Frames.empty()) {
    TBusyCursor busy;
    // Every difference is taken against the first frame's aligned copy, so the first frame's own
    // difference comes from subtracting the copy from itself.
    const TAImage& ref = *Frames[0].Data->Shown;
    for (TSlot& s : Frames) {
      // A difference is built once and kept, so switching the mode off and on again reuses it.
      if (s.Data->Difference) continue;
      auto d = std::make_unique<TAImage>();
      if (!MakeDifferenceImage(*s.Data->Shown, ref, *d)) continue;  // shown as it is, with a note
      s.Data->Difference = std::move(d);
      s.DiffTiles = std::make_unique<TViewTiles>(kTilesPerFrame);
      s.DiffTiles->SetContent({s.Data->Difference.get(), nullptr, false, TMaskOverlay::None});
    }
  }
  ApplyRanges();
  ShowFrame(Index);
}

void TFormBlink::SetMeasureMode(bool on) {
  if (MeasureButton->isChecked() != on) {
    MeasureButton->setChecked(on);
    return;
  }
  Measuring = on;
  ImPanel->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

// Shared: every frame through the first image's range, transfer function and palette (in the
// difference mode a range as wide, about zero). Otherwise each image's own settings, and for a
// difference its automatic range.
void TFormBlink::ApplyRanges() {
  if (Frames.empty()) return;
  // An image that has no range yet (made in memory, never shown) gets the automatic one.
  auto rangeOf = [](const TAImage* own, TAImage& shown, float& low, float& high) {
    // A range counts only when high exceeds low; equal or reversed limits fall back to
    // AutoViewRange on the shown copy.
    if (own && own->ViewHigh > own->ViewLow) {
      low = own->ViewLow, high = own->ViewHigh;
    } else {
      AutoViewRange(shown);
      low = shown.ViewLow, high = shown.ViewHigh;
    }
  };
  // The first frame's document may already be closed, and then its aligned copy supplies both the
  // settings and the range.
  const TAImage* refDoc = Frames[0].Doc ? Frames[0].Doc->Image.get() : nullptr;
  const TAImage& refSettings = refDoc ? *refDoc : *Frames[0].Data->Shown;
  float refLow = 0, refHigh = 0;
  rangeOf(refDoc, *Frames[0].Data->Shown, refLow, refHigh);
  for (TSlot& s : Frames) {
    const TAImage* own = s.Doc ? s.Doc->Image.get() : nullptr;
    TAImage& shown = *s.Data->Shown;
    // A frame whose document is closed takes the first frame's settings even when ranges are not
    // shared.
    const TAImage& settings = Shared || !own ? refSettings : *own;
    float low = refLow, high = refHigh;
    if (!Shared) rangeOf(own, shown, low, high);
    // Skips copying when the settings source is this very image, as for the first frame after its
    // document was closed.
    if (&settings != &shown) {
      shown.TransferCode = settings.TransferCode;
      settings.Visu.CopyTablesTo(shown.Visu);
      settings.Visu.CopyPaletteTo(shown.Visu);
    }
    shown.ViewLow = low;
    shown.ViewHigh = high;
    // Marks the cached tiles stale so they redraw with the new range and tables.
    s.Tiles->Changed();
    if (TAImage* d = s.Data->Difference.get()) {
      d->TransferCode = shown.TransferCode;
      shown.Visu.CopyTablesTo(d->Visu);
      shown.Visu.CopyPaletteTo(d->Visu);
      if (Shared) {
        // Puts half the reference width on each side of zero: a reference range of 100..300 gives
        // -100..100. The 1e-6 floor keeps the range from being empty when the reference limits are
        // equal.
        const float half = std::max(1e-6f, (refHigh - refLow) / 2);
        d->ViewLow = -half;
        d->ViewHigh = half;
      } else {
        AutoViewRange(*d);
      }
      s.DiffTiles->Changed();
    }
  }
}

QString TFormBlink::NoteText() const { return Note->text(); }

void TFormBlink::UpdateCaption() {
  if (Frames.empty()) {
    setWindowTitle(Tr("Blink"));
    Note->clear();
    return;
  }
  const TSlot& s = Frames[size_t(Index)];
  const QString name = s.Doc ? QString::fromStdString(s.Doc->ShortName()) : Tr("(closed)");
  QString time = s.Data->Time.empty() ? Tr("no time") : QString::fromStdString(s.Data->Time);
  setWindowTitle(QString("%1 - %2  %3  (%4/%5)")
                     .arg(Tr("Blink"), name, time)
                     .arg(Index + 1)
                     .arg(FrameCount()));
  QString note;
  if (!s.Data->Aligned) note = Tr("Not aligned: %1").arg(QString::fromStdString(s.Data->Note));
  if (DiffMode && !s.Data->Difference) {
    if (!note.isEmpty()) note += "; ";
    note += Tr("no difference (another size)");
  }
  Note->setText(note);
}

// The stepping keys stop playback first, so the frame stays where the user moved to.
bool TFormBlink::HandleKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space: SetPlaying(!Playing()); return true;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
      SetPlaying(false);
      Step(1);
      return true;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      SetPlaying(false);
      Step(-1);
      return true;
    case Qt::Key_Home:
      SetPlaying(false);
      ShowFrame(0);
      return true;
    case Qt::Key_Plus: ImPanel->ZoomIn(); return true;
    case Qt::Key_Minus: ImPanel->ZoomOut(); return true;
    default: return false;
  }
}

void TFormBlink::MouseDown(QMouseEvent* e, int x, int y) {
  // Ignored while a drag is under way, so another press does not start a second tool.
  if (Tool || Frames.empty()) return;
  if (Measuring && e->button() == Qt::LeftButton) {
    TSlot& s = Frames[size_t(Index)];
    if (!s.Doc || !MeasureHook()) return;
    // The panel shows the frame brought onto the first; the measurement is made in the
    // frame's own image.
    double u = x, v = y;
    // A frame that is not aligned is measured at the panel coordinates unchanged.
    if (s.Data->Aligned) s.Data->Warp.Apply(x, y, u, v);
    MeasureHook()(*s.Doc, u, v);
    return;
  }
  // Dragging with the left or right button pans the view; other buttons are ignored.
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  Tool = std::make_unique<TDraggerPan>();
  const TToolPointer p = PointerOf(e, x, y);
  Tool->Start(*ImPanel, nullptr, nullptr, p);
  Tool->Press(p);
}

void TFormBlink::MouseMove(QMouseEvent* e, int x, int y) {
  if (Tool) Tool->Drag(PointerOf(e, x, y));
}

void TFormBlink::MouseUp(QMouseEvent* e, int x, int y) {
  if (!Tool) return;
  Tool->Release(PointerOf(e, x, y), e->button());
  // The pan tool lives for one press, drag and release only.
  Tool.reset();
}

void TFormBlink::DocumentClosing(TAstroDocument* doc) {
  // The frame's copy stays on show; only measuring in it needs the document.
  for (TSlot& s : Frames)
    if (s.Doc == doc) s.Doc = nullptr;
  UpdateCaption();
}

TFormBlink* OpenBlinkWindow() { return OpenForm().data(); }

namespace {

// The images to blink: all of them for two, else those the user leaves ticked.
bool ChooseFrames(std::vector<TAstroDocument*>& docs, QWidget* parent) {
  // With two images or fewer there is nothing to choose, so all are kept; the caller rejects fewer
  // than two.
  if (docs.size() <= 2) return true;
  QDialog dlg(parent);
  dlg.setObjectName("BlinkChoice");
  dlg.setWindowTitle(Tr("Blink"));
  auto* list = new QListWidget;
  list->setObjectName("frames");
  for (TAstroDocument* d : docs) {
    auto* item = new QListWidgetItem(QString::fromStdString(d->ShortName()), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  auto* v = new QVBoxLayout(&dlg);
  v->addWidget(new QLabel(Tr("Images to blink (in order of their exposure times):")));
  v->addWidget(list);
  v->addWidget(buttons);
  TWindowHost* host = FrameAround(parent);
  // Runs through the host's modal loop when a host frame is found, otherwise as a plain exec.
  const bool ok = host ? host->RunModal(dlg) : dlg.exec() == QDialog::Accepted;
  if (!ok) return false;
  std::vector<TAstroDocument*> kept;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) kept.push_back(docs[size_t(i)]);
  docs = kept;
  return true;
}

}  // namespace

void RegisterBlinkWindow() {
  RegisterToolWindow(TToolKind::Blink, [](TAstroDocument* active) {
    // Falls back to the active image alone when there is no series, which then fails the two-image
    // check below.
    std::vector<TAstroDocument*> docs = SeriesInTimeOrder();
    if (docs.empty() && active) docs.push_back(active);
    TWindowHost* host = FrameOf(active);
    QWidget* parent = host ? host->HostWidget() : QApplication::activeWindow();
    if (!ChooseFrames(docs, parent)) return;
    if (docs.size() < 2) {
      ShowInformation("Blink", "Blinking needs at least two images.");
      return;
    }
    // Only one blink window is kept open: any open one is closed, and so deletes itself, before
    // the new one is made.
    if (TFormBlink* old = OpenForm().data()) old->close();
    auto* form = new TFormBlink(docs, parent);
    OpenForm() = form;
    if (parent) form->move(parent->geometry().topLeft() + QPoint(60, 60));
    form->show();
    // Playback starts as soon as the window opens, and the view is zoomed to the panel's fit step.
    form->SetPlaying(true);
    form->Panel()->SetZoom(form->Panel()->FitStep());
    form->Panel()->setFocus();
  });
}
