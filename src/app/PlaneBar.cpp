#include "app/PlaneBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

#include "widgets/UXLang.h"
#include "app/fChild.h"
#include "app/uCelestor.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocOpen.h"
#include "doc/uAstroDoc.h"

TPlaneBar::TPlaneBar(TMainChild& child, TChildHost* host) : Child(child), Host(host) {
  Caption = new QLabel(Tr("Plane"));
  SpinBox = new QSpinBox;
  SpinBox->setKeyboardTracking(false);  // typed digits load once, on Enter or leaving the box
  SpinBox->setAccelerated(true);
  Bar = new QSlider(Qt::Horizontal);
  Bar->setPageStep(1);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 1, 4, 1);
  h->setSpacing(6);
  h->addWidget(Caption);
  h->addWidget(SpinBox);
  h->addWidget(Bar, 1);
  setFixedHeight(sizeHint().height());
  connect(SpinBox, &QSpinBox::valueChanged, this, [this](int v) {
    if (Syncing) return;
    const QSignalBlocker b(Bar);
    Bar->setValue(v);
    RequestPlane(v);
  });
  connect(Bar, &QSlider::valueChanged, this, [this](int v) {
    if (Syncing) return;
    SpinBox->setValue(v);  // which loads
  });
  hide();
}

TPlaneBar::~TPlaneBar() = default;

void TPlaneBar::Sync() {
  const TAstroDocument* doc = Child.Document();
  const bool cube = doc && doc->Image->Source.Planes > 1 && !doc->Image->Source.Colour;
  if (cube) {
    const TImageSource& s = doc->Image->Source;
    Syncing = true;
    SpinBox->setRange(1, s.Planes);
    Bar->setRange(1, s.Planes);
    // While a plane loads the controls show the one asked for, not the one still shown.
    if (!Loading()) {
      SpinBox->setValue(s.Plane);
      Bar->setValue(s.Plane);
    }
    Syncing = false;
    SpinBox->setToolTip(QString::fromStdString(PlaneStatusText(s)));
    Caption->setText(s.Video ? Tr("Frame") : Tr("Plane"));
  }
  setVisible(cube);
}

void TPlaneBar::RequestPlane(int plane) {
  TAstroDocument* doc = Child.Document();
  if (!doc) return;
  const TImageSource& s = doc->Image->Source;
  if (s.Planes <= 1 || s.Colour || plane < 1 || plane > s.Planes) return;
  if (Loading()) {
    // The question, if any, was asked for the load under way.
    Wanted = plane;
    return;
  }
  if (plane == s.Plane) return;
  // Taken before the question: a "Save as" gives the document another name.
  const std::string path = doc->FileName;
  const int hdu = s.Hdu;
  if (doc->NeedsSave() && Host && !Host->CloseQuery(Child)) {
    Sync();  // Cancel: the controls go back to the plane shown
    return;
  }
  DiscardApproved = doc->NeedsSave();
  Path = path;
  Hdu = hdu;
  StartLoad(plane);
}

void TPlaneBar::StartLoad(int plane) {
  InFlight = plane;
  Wanted = 0;
  TLoadOptions options = KOOptions().LoadOptions();
  options.FitsHdu = Hdu;
  options.FitsPlane = plane;
  Runner.Start([this, path = Path, options, plane](TRunContext& run) {
    auto result = std::make_shared<TOpenResult>();
    try {
      *result = OpenDocumentFile(path, options);
    } catch (const std::bad_alloc&) {
      result->Document.reset();
      result->Message = kMsgOutOfMemory;
    }
    // Always delivered (the bar waits for it), unless the bar is gone by then.
    run.Deliver([this, result, plane] { Finished(result, plane); });
  });
  setCursor(Qt::BusyCursor);
}

void TPlaneBar::Finished(const std::shared_ptr<TOpenResult>& result, int plane) {
  InFlight = 0;
  if (Wanted != 0 && Wanted != plane) {
    // The user has moved on: this plane is not wanted any more.
    const int next = Wanted;
    emit PlaneDone(plane, false);
    StartLoad(next);
    return;
  }
  Wanted = 0;
  unsetCursor();
  const bool ok = result->Document != nullptr;
  // Changed while the plane was being read: those changes are not dropped unasked.
  if (TAstroDocument* doc = Child.Document();
      ok && doc && doc->NeedsSave() && !DiscardApproved && Host && !Host->CloseQuery(Child)) {
    Sync();
    emit PlaneDone(plane, false);
    return;
  }
  if (ok) {
    Apply(*result);
  } else {
    ShowError("Open", (result->Message.empty() ? std::string(kMsgIncompatible) : result->Message) + "\n" + Path);
    Sync();
  }
  emit PlaneDone(plane, ok);
}

void TPlaneBar::Apply(TOpenResult& result) {
  TAstroDocument* doc = Child.Document();
  if (!doc) return;
  TAImage& fresh = *result.Document->Image;
  const bool sameShape = doc->Image->SameSize(fresh, true);
  // The undo copy belongs to the plane that goes.
  if (doc->CanUndo()) TAstroDocument::DiscardUndo();
  // The contents are exchanged, not the image object: windows that hold the image keep it.
  doc->Image->Swap(fresh);
  // The palette chosen stays; the view range is the new plane's own.
  fresh.Visu.CopyPaletteTo(doc->Image->Visu);
  doc->FileName = result.Document->FileName;
  doc->Annotations = std::move(result.Document->Annotations);
  doc->ClearModified();
  doc->UpdateCaption(false);
  if (!sameShape && doc->View) doc->View->ImageShapeChanged();
  doc->UpdateViews();
}
