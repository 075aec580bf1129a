/*
 * Builds the settings window of the three series commands from a request and writes the user's
 * answers back into it. The constructor shows each frame of the request as a ticked row. It adds
 * the combine fields only when the task is not Align, and the motion fields only for Track. Fields
 * that are not built stay null, and Answer reads each group only when its first field exists.
 * RegisterSeriesDialog gives the command layer a function that builds the window over the active
 * document's frame, runs it, and fills the request on OK.
 */
#include "windows/fSeries.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "widgets/UXLang.h"
#include "windows/WindowHost.h"

namespace {

const char* TitleOf(TSeriesTask t) {
  switch (t) {
    case TSeriesTask::Align: return "Align series";
    case TSeriesTask::Combine: return "Combine";
    case TSeriesTask::Track: return "Track and combine";
  }
  // For a value outside the three cases, the window gets an empty title.
  return "";
}

}  // namespace

TFormSeries::TFormSeries(const TSeriesRequest& request, QWidget* parent)
    : QDialog(parent), Docs(request.Frames), Task(request.Task) {
  setObjectName("TFormSeries");
  setWindowTitle(Tr(TitleOf(Task)));
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(Tr("Frames, in order of exposure time (the first ticked is the reference):")));
  Frames = new QListWidget;
  Frames->setObjectName("frames");
  for (TAstroDocument* d : Docs) {
    auto* item = new QListWidgetItem(QString::fromStdString(d->ShortName()), Frames);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Every frame starts ticked; unticking a row drops that frame from request.Frames in Answer.
    item->setCheckState(Qt::Checked);
  }
  v->addWidget(Frames);

  if (Task != TSeriesTask::Align) {
    auto* form = new QFormLayout;
    Method = new QComboBox;
    Method->setObjectName("method");
    // The item data holds the untranslated name, which Answer passes to ParseCombineMethod, so the
    // translated text shown does not affect the parse.
    for (const char* m : {"average", "median", "sigma", "minmax"}) Method->addItem(Tr(m), QString(m));
    // Track starts on index 2, the sigma entry; Combine starts on average.
    Method->setCurrentIndex(Task == TSeriesTask::Track ? 2 : 0);
    Kappa = new QDoubleSpinBox;
    Kappa->setObjectName("kappa");
    Kappa->setRange(0.1, 100);
    Kappa->setValue(request.Setup.Options.Kappa);
    Iterations = new QSpinBox;
    Iterations->setObjectName("iterations");
    Iterations->setRange(1, 1000);
    Iterations->setValue(request.Setup.Options.Iterations);
    RejectLow = new QSpinBox;
    RejectLow->setObjectName("reject-low");
    RejectLow->setRange(0, 1000);
    RejectLow->setValue(request.Setup.Options.RejectLow);
    RejectHigh = new QSpinBox;
    RejectHigh->setObjectName("reject-high");
    RejectHigh->setRange(0, 1000);
    RejectHigh->setValue(request.Setup.Options.RejectHigh);
    Align = new QCheckBox(Tr("Align on the reference first"));
    Align->setObjectName("align");
    // Alignment always starts ticked; Answer writes the box back into Setup.Align but nothing here
    // reads it from the request.
    Align->setChecked(true);
    Count = new QCheckBox(Tr("Open the count of frames used per pixel"));
    Count->setObjectName("count");
    Count->setChecked(request.CountImage);
    form->addRow(Tr("Method"), Method);
    form->addRow(Tr("Kappa (sigma)"), Kappa);
    form->addRow(Tr("Iterations (sigma)"), Iterations);
    form->addRow(Tr("Reject lowest (min/max)"), RejectLow);
    form->addRow(Tr("Reject highest (min/max)"), RejectHigh);
    form->addRow(Align);
    form->addRow(Count);
    v->addLayout(form);
    // Kappa and Iterations apply only to sigma, and the two reject counts only to minmax; the
    // others are greyed out while another method is chosen.
    auto enable = [this] {
      const QString m = Method->currentData().toString();
      Kappa->setEnabled(m == "sigma");
      Iterations->setEnabled(m == "sigma");
      RejectLow->setEnabled(m == "minmax");
      RejectHigh->setEnabled(m == "minmax");
    };
    connect(Method, &QComboBox::currentIndexChanged, this, enable);
    // Run once now, so the enabled fields match the starting method before any change.
    enable();
  }
  if (Task == TSeriesTask::Track) {
    auto* box = new QGroupBox(Tr("Motion"));
    auto* g = new QFormLayout(box);
    ByRate = new QRadioButton(Tr("Rate and position angle (needs the reference's solution)"));
    ByRate->setObjectName("by-rate");
    ByPlanet = new QRadioButton(Tr("Predicted motion of a minor planet (loaded MPCORB elements)"));
    ByPlanet->setObjectName("by-planet");
    ByPixels = new QRadioButton(Tr("Pixels per minute of the reference (x right, y up)"));
    ByPixels->setObjectName("by-pixels");
    (request.ByPixels ? ByPixels : request.ByMinorPlanet ? ByPlanet : ByRate)->setChecked(true);
    Rate = new QDoubleSpinBox;
    Rate->setObjectName("rate");
    Rate->setRange(0, 100000);
    Rate->setDecimals(3);
    Rate->setSuffix(" \"/min");
    Rate->setValue(request.Rate);
    PA = new QDoubleSpinBox;
    PA->setObjectName("pa");
    PA->setRange(0, 360);
    PA->setDecimals(2);
    PA->setSuffix(" \u00b0");
    PA->setValue(request.PA);
    Planet = new QLineEdit(QString::fromStdString(request.MinorPlanet));
    Planet->setObjectName("planet");
    Planet->setPlaceholderText(Tr("number, designation or name"));
    g->addRow(ByRate);
    g->addRow(Tr("Rate"), Rate);
    g->addRow(Tr("Position angle"), PA);
    g->addRow(ByPlanet);
    g->addRow(Tr("Minor planet"), Planet);
    // Both pixel rates share a range of -10000 to 10000 with three decimals, so a motion left or
    // down is entered as a negative value.
    auto pixels = [](const char* name, double v) {
      auto* b = new QDoubleSpinBox;
      b->setObjectName(name);
      b->setRange(-10000, 10000);
      b->setDecimals(3);
      b->setValue(v);
      return b;
    };
    PixelsX = pixels("pixels-x", request.PixelsX);
    PixelsY = pixels("pixels-y", request.PixelsY);
    g->addRow(ByPixels);
    g->addRow(Tr("X per minute"), PixelsX);
    g->addRow(Tr("Y per minute"), PixelsY);
    v->addWidget(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
}

void TFormSeries::Answer(TSeriesRequest& request) const {
  // The list is rebuilt from the ticked rows in row order, so the first ticked frame comes first;
  // with none ticked the request's frame list comes back empty.
  request.Frames.clear();
  for (int i = 0; i < Frames->count(); ++i)
    if (Frames->item(i)->checkState() == Qt::Checked) request.Frames.push_back(Docs[size_t(i)]);
  // Method is null for Align, so for that task only the frames are written back and the request's
  // options stay as they came.
  if (Method) {
    ParseCombineMethod(Method->currentData().toString().toStdString(), request.Setup.Options.Method);
    request.Setup.Options.Kappa = Kappa->value();
    request.Setup.Options.Iterations = Iterations->value();
    request.Setup.Options.RejectLow = RejectLow->value();
    request.Setup.Options.RejectHigh = RejectHigh->value();
    request.Setup.Align = Align->isChecked();
    request.CountImage = Count->isChecked();
  }
  // Rate exists only for Track; the three radio buttons share one box and exclude each other, so
  // with both flags false, the rate and angle are the motion chosen.
  if (Rate) {
    request.ByMinorPlanet = ByPlanet->isChecked();
    request.ByPixels = ByPixels->isChecked();
    request.PixelsX = PixelsX->value();
    request.PixelsY = PixelsY->value();
    request.Rate = Rate->value();
    request.PA = PA->value();
    // Spaces around the planet's name are dropped; an empty field stays empty.
    request.MinorPlanet = Planet->text().trimmed().toStdString();
  }
}

void RegisterSeriesDialog() {
  SetSeriesDialog([](TSeriesRequest& request) {
    TAstroDocument* active = ActiveDocument();
    TWindowHost* host = FrameOf(active);
    // When the active document has no frame, the dialog sits over whatever window is active and
    // runs through exec instead of the frame's RunModal.
    QWidget* parent = host ? host->HostWidget() : QApplication::activeWindow();
    TFormSeries dlg(request, parent);
    const bool ok = host ? host->RunModal(dlg) : dlg.exec() == QDialog::Accepted;
    // The request changes only on OK; on Cancel it is left as it came and false is returned.
    if (ok) dlg.Answer(request);
    return ok;
  });
}
