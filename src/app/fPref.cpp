/*
 * Builds the Preferences dialog, which edits the global options from KOOptions. The constructor
 * lays out the groups and calls LoadControls to copy the stored options into the widgets. OK runs
 * accept: StoreControls checks the fields, writes them back, pushes them to the engine and
 * refreshes every open document, and then the options are saved to disk. Cancel runs reject, which
 * reloads the widgets from the options. The Big icons box previews its size live, and reject puts
 * the stored size back. Execute is the entry point, and it shows the dialog modally through the
 * frame.
 */
#include "app/fPref.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/UXLang.h"
#include "app/fMain.h"
#include "app/uCelestor.h"
#include "core/LibOS.h"
#include "core/Notify.h"
#include "widgets/NumEdit.h"
#include "widgets/Theme.h"

namespace {
// The start value is 0 when the range spans zero, and min otherwise. Num(-12, 12, ...) starts at 0
// and Num(1, 100, ...) at 1. LoadControls overwrites it in both cases.
TNumEdit* Num(double min, double max, double inc, bool decimals) {
  auto* e = new TNumEdit;
  e->Setup(min, max, min < 0 && max > 0 ? 0 : min, inc, decimals);
  e->setMaximumWidth(110);
  return e;
}
// The edit takes all spare width and the button stays a fixed 32 pixels, so that rows with a
// browse button line up.
QWidget* WithButton(QLineEdit* edit, QPushButton* button) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(edit, 1);
  button->setFixedWidth(32);
  h->addWidget(button);
  return w;
}
}  // namespace

TFormOptions::TFormOptions(TMainForm& frame) : QDialog(&frame), Frame(frame) {
  setWindowTitle(Tr("Preferences"));
  auto* ui = new QGroupBox(Tr("User interface"));
  auto* uil = new QVBoxLayout(ui);
  BigIcons = new QCheckBox(Tr("Big icons"));
  ZoomAntialias = new QCheckBox(Tr("Zoom with Anti alias"));
  ZoomFitToImage = new QCheckBox(Tr("Zoom with Fit to image"));
  for (QWidget* w : {BigIcons, ZoomAntialias, ZoomFitToImage}) uil->addWidget(w);
  Theme = new QComboBox;
  Theme->addItems({Tr("As the desktop"), Tr("Light"), Tr("Dark")});
  auto* themeRow = new QHBoxLayout;
  themeRow->addWidget(new QLabel(Tr("Theme")));
  themeRow->addWidget(Theme, 1);
  uil->addLayout(themeRow);

  auto* perf = new QGroupBox(Tr("Performance"));
  auto* pl = new QVBoxLayout(perf);
  PermitSSE = new QCheckBox(Tr("Enable MMX/SSE/SSE2"));
  // Left disabled when HasVectorFeatures is false. LoadControls and StoreControls also AND with
  // it, so the option can never read or be stored as on without those features.
  PermitSSE->setEnabled(HasVectorFeatures());
  PermitMT = new QCheckBox(Tr("Enable Multithreading"));
  pl->addWidget(PermitSSE);
  pl->addWidget(PermitMT);

  auto* dup = new QGroupBox(Tr("Duplicate image"));
  auto* dl = new QVBoxLayout(dup);
  DupOne = new QCheckBox(Tr("Before one-image elaborations"));
  DupTwo = new QCheckBox(Tr("Before two-images elaborations"));
  dl->addWidget(DupOne);
  dl->addWidget(DupTwo);

  auto* outside = new QGroupBox(Tr("Value outside the image"));
  auto* ol = new QHBoxLayout(outside);
  OutBackground = new QRadioButton(Tr("Equal background"));
  OutConstant = new QRadioButton(Tr("Constant"));
  OutValue = Num(-999999999, 999999999, 1, false);
  ol->addWidget(OutBackground);
  ol->addWidget(OutConstant);
  ol->addWidget(OutValue);
  // The value field is editable only in Constant mode. StoreControls checks and stores it only
  // then, and the last constant is kept otherwise.
  connect(OutBackground, &QRadioButton::toggled, this, [this](bool on) { OutValue->setEnabled(!on); });

  auto* grid = new QGroupBox(Tr("Grid"));
  auto* gl = new QFormLayout(grid);
  GridX = Num(2, 200, 1, true);
  GridY = Num(2, 200, 1, true);
  auto* xy = new QHBoxLayout;
  xy->addWidget(GridX);
  xy->addWidget(GridY);
  xy->addStretch();
  gl->addRow("X,Y", xy);
  GridColor = new QLineEdit;
  GridColor->setMaxLength(7);
  auto* pick = new QPushButton("...");
  connect(pick, &QPushButton::clicked, this, [this] {
    // The colour is packed as red in bits 16-23, green in 8-15 and blue in 0-7. For example,
    // 0x102030 opens the picker at (16, 32, 48). If the picker is cancelled, the colour is invalid
    // and the field is left as it was.
    const int32_t c = TextToColor(GridColor->text().toStdString());
    const QColor chosen = QColorDialog::getColor(QColor((c >> 16) & 255, (c >> 8) & 255, c & 255), this,
                                                 Tr("Color"), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid()) return;
    // Repacked the same way: (16, 32, 48) gives 16*65536 + 32*256 + 48 = 0x102030.
    GridColor->setText(QString::fromStdString(
        ColorToText(chosen.red() * 65536 + chosen.green() * 256 + chosen.blue())));
  });
  gl->addRow(Tr("Color"), WithButton(GridColor, pick));

  // The colour of pixels without data (NaN or BLANK in the file).
  auto* blank = new QGroupBox(Tr("Blank pixels"));
  auto* bl = new QFormLayout(blank);
  BlankColor = new QLineEdit;
  BlankColor->setMaxLength(7);
  auto* pickBlank = new QPushButton("...");
  connect(pickBlank, &QPushButton::clicked, this, [this] {
    const int32_t c = TextToColor(BlankColor->text().toStdString());
    const QColor chosen = QColorDialog::getColor(QColor((c >> 16) & 255, (c >> 8) & 255, c & 255), this,
                                                 Tr("Color"), QColorDialog::DontUseNativeDialog);
    if (chosen.isValid())
      BlankColor->setText(QString::fromStdString(
          ColorToText(chosen.red() * 65536 + chosen.green() * 256 + chosen.blue())));
  });
  bl->addRow(Tr("Color"), WithButton(BlankColor, pickBlank));

  auto* files = new QGroupBox(Tr("Folders and files"));
  auto* fl = new QFormLayout(files);
  OpenDir = new QLineEdit;
  SaveDir = new QLineEdit;
  auto* browseOpen = new QPushButton("...");
  auto* browseSave = new QPushButton("...");
  connect(browseOpen, &QPushButton::clicked, this, [this] { BrowseFolder(OpenDir); });
  connect(browseSave, &QPushButton::clicked, this, [this] { BrowseFolder(SaveDir); });
  fl->addRow(Tr("Open images"), WithButton(OpenDir, browseOpen));
  fl->addRow(Tr("Save images"), WithButton(SaveDir, browseSave));
  Jpeg = Num(1, 100, 1, false);
  fl->addRow(Tr("JPEG compression"), Jpeg);
  SaveNEMark = new QCheckBox(Tr("Save N-E orientation mark"));
  AddVisuKeys = new QCheckBox(Tr("Add visualization keywords to FITS header"));
  AllowUnsigned = new QCheckBox(Tr("Convert unsigned data"));
  fl->addRow(QString(), SaveNEMark);
  fl->addRow(QString(), AddVisuKeys);
  fl->addRow(Tr("Incompatible FITS"), AllowUnsigned);
  TimeOffset = Num(-12, 12, 0.5, true);
  fl->addRow(Tr("Time compensation (hours)"), TimeOffset);

  // Colour cameras: a one-shot-colour frame (BAYERPAT) opened in colour or as its mosaic, and
  // how a camera raw file is made an image. Interpolation and white balance belong to the
  // colour image only.
  auto* camera = new QGroupBox(Tr("Colour cameras"));
  auto* cl = new QVBoxLayout(camera);
  DebayerOnOpen = new QCheckBox(Tr("Open one-shot-colour frames in colour"));
  RawColour = new QCheckBox(Tr("Camera raw files in colour (else the sensor's mosaic)"));
  RawBinning = new QCheckBox(Tr("Camera raw: 2x2 binning"));
  RawHQ = new QCheckBox(Tr("Camera raw: high-quality interpolation"));
  RawCameraWB = new QCheckBox(Tr("Camera raw: the camera's white balance"));
  RawSoftwareWB = new QCheckBox(Tr("Camera raw: white balance from the picture"));
  for (QWidget* w : {DebayerOnOpen, RawColour, RawBinning, RawHQ, RawCameraWB, RawSoftwareWB}) cl->addWidget(w);
  // Interpolation and white balance matter only when raw files are made in colour, so they follow
  // this box. LoadControls sets the same state itself, because setChecked emits no toggled signal
  // when the value does not change.
  connect(RawColour, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* w : {RawHQ, RawCameraWB, RawSoftwareWB}) w->setEnabled(on);
  });

  // Edit > Annotations > Star marking (Ctrl+Shift+S): which peaks are circled, and which in red.
  auto* marking = new QGroupBox(Tr("Star marking"));
  auto* ml = new QFormLayout(marking);
  MarkLevel = Num(0, 999999999, 100, false);
  SaturatedLevel = Num(0, 999999999, 100, false);
  ml->addRow(Tr("Mark stars peaking at"), MarkLevel);
  ml->addRow(Tr("Saturated from"), SaturatedLevel);

  // Image > Plate solve: what the header does not tell about the optics.
  auto* solve = new QGroupBox(Tr("Plate solving"));
  auto* sl = new QFormLayout(solve);
  SolveFieldX = Num(0, 100000, 1, true);
  SolveError = Num(1, 90, 1, true);
  sl->addRow(Tr("Field width (arcmin, 0 unknown)"), SolveFieldX);
  sl->addRow(Tr("Width tolerance (%)"), SolveError);
  SolveFlipped = new QCheckBox(Tr("Mirrored images"));
  sl->addRow(QString(), SolveFlipped);
  IndexFolder = new QLineEdit;
  auto* browseIndex = new QPushButton("...");
  connect(browseIndex, &QPushButton::clicked, this, [this] { BrowseFolder(IndexFolder); });
  sl->addRow(Tr("Index files"), WithButton(IndexFolder, browseIndex));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  buttons->button(QDialogButtonBox::Help)->setText(Tr("Help"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    WindowServices().OpenUrl(QUrl::fromLocalFile(TMainForm::HelpPath()).toString() + "#preferences");
  });
  // "Big icons" shows at once; Cancel puts the stored size back.
  connect(BigIcons, &QCheckBox::toggled, this, [this](bool on) {
    // The chosen size is applied with the option set for a moment, and then the stored value is
    // restored. This lets the icons change at once without storing the choice until OK.
    const bool stored = KOOptions().Misc.BigIcons;
    KOOptions().Misc.BigIcons = on;
    Frame.ApplyIconSize();
    KOOptions().Misc.BigIcons = stored;
  });

  auto* left = new QVBoxLayout;
  left->addWidget(ui);
  left->addWidget(perf);
  left->addWidget(dup);
  left->addWidget(outside);
  left->addWidget(marking);
  left->addWidget(solve);  // here, so that the two columns end at about the same height
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(grid);
  right->addWidget(blank);
  right->addWidget(files);
  right->addWidget(camera);
  right->addStretch();
  auto* cols = new QHBoxLayout;
  cols->addLayout(left);
  cols->addLayout(right);
  auto* v = new QVBoxLayout(this);
  v->addLayout(cols);
  v->addWidget(buttons);
  // Runs after every widget exists, because it writes into all of them.
  LoadControls();
  TUXLang::Translate(this);
}

void TFormOptions::LoadControls() {
  const TKOOptions& o = KOOptions();
  // Blocks only the Big icons signal, so loading does not run the live preview. The other boxes'
  // handlers still run and set the enabled states.
  const QSignalBlocker b(BigIcons);
  BigIcons->setChecked(o.Misc.BigIcons);
  // Clamped to the combo's three items, so an out-of-range stored value still selects an item.
  Theme->setCurrentIndex(std::clamp(o.Misc.Theme, 0, 2));
  ZoomAntialias->setChecked(o.Image.ZoomAntialias);
  ZoomFitToImage->setChecked(o.Image.ZoomFitToImage);
  PermitSSE->setChecked(o.Misc.PermitSSE && HasVectorFeatures());
  PermitMT->setChecked(o.Misc.PermitMT);
  DupOne->setChecked(o.Image.DuplicateOneOps);
  DupTwo->setChecked(o.Image.DuplicateTwoOps);
  (o.Image.OutSideMode == omBackground ? OutBackground : OutConstant)->setChecked(true);
  OutValue->SetValue(o.Image.OutSideValue);
  // Set directly as well, because checking a radio button that is already checked emits no toggled
  // signal.
  OutValue->setEnabled(o.Image.OutSideMode != omBackground);
  GridX->SetValue(o.Image.GridX);
  GridY->SetValue(o.Image.GridY);
  GridColor->setText(QString::fromStdString(ColorToText(o.Image.GridColor)));
  BlankColor->setText(QString::fromStdString(ColorToText(o.Image.BlankColor)));
  OpenDir->setText(QString::fromStdString(o.File.OpenDir));
  SaveDir->setText(QString::fromStdString(o.File.SaveDir));
  Jpeg->SetValue(o.File.JpegCompress);
  SaveNEMark->setChecked(o.File.SaveNEMark);
  AddVisuKeys->setChecked(o.File.AddVisuKeys);
  AllowUnsigned->setChecked(o.File.AllowUnsignedFITS);
  TimeOffset->SetValue(o.File.FITSTimeOffset);
  DebayerOnOpen->setChecked(o.Image.DebayerOnOpen);
  RawColour->setChecked(o.Dslr.DCColorSynthesis);
  RawBinning->setChecked(o.Dslr.Binning2x2);
  RawHQ->setChecked(o.Dslr.HQInterpolation);
  RawCameraWB->setChecked(o.Dslr.CameraWB);
  RawSoftwareWB->setChecked(o.Dslr.SoftwareWB);
  for (QWidget* w : {RawHQ, RawCameraWB, RawSoftwareWB}) w->setEnabled(o.Dslr.DCColorSynthesis);
  MarkLevel->SetValue(o.CameraImage.ShowSaturateV1);
  SaturatedLevel->SetValue(o.CameraImage.ShowSaturateV2);
  SolveFieldX->SetValue(o.PlateSolve.FieldX);
  SolveError->SetValue(o.PlateSolve.ErrorPercX);
  SolveFlipped->setChecked(o.PlateSolve.Flipped);
  IndexFolder->setText(QString::fromStdString(o.PlateSolve.IndexFolder));
}

bool TFormOptions::StoreControls() {
  // Disabled fields are skipped, such as the constant in background mode. At the first invalid
  // value the options are left untouched, that field gets the focus and the dialog stays open.
  for (TNumEdit* e : {OutValue, GridX, GridY, Jpeg, TimeOffset, MarkLevel, SaturatedLevel, SolveFieldX, SolveError})
    if (e->isEnabled() && !e->IsValid()) {
      ShowError(Tr("Preferences").toStdString(), std::string("\r").append(RefusedValueText({e})));
      e->setFocus();
      return false;
    }
  // "#RRGGBB" only: anything else would silently become some other colour.
  const std::string blankText = BlankColor->text().trimmed().toUpper().toStdString();
  // The text is accepted only if turning it into a colour and back gives the same upper-cased
  // text. Lower-case input therefore passes once upper-cased.
  if (ColorToText(TextToColor(blankText)) != blankText) {
    ShowError(Tr("Preferences").toStdString(), std::string("\r").append(Tr("Incorrect value").toStdString()));
    BlankColor->setFocus();
    return false;
  }
  TKOOptions& o = KOOptions();
  // Compared before the overwrite on the next line, since the repaint step below needs to know.
  const bool blankChanged = o.Image.BlankColor != TextToColor(blankText);
  o.Image.BlankColor = TextToColor(blankText);
  o.Misc.BigIcons = BigIcons->isChecked();
  // The theme is applied only when the choice differs from the stored one.
  if (o.Misc.Theme != Theme->currentIndex()) {
    o.Misc.Theme = Theme->currentIndex();
    ApplyTheme(static_cast<TTheme>(o.Misc.Theme));
  }
  o.Image.ZoomAntialias = ZoomAntialias->isChecked();
  o.Image.ZoomFitToImage = ZoomFitToImage->isChecked();
  // Stored as on only when the features exist, whatever the box shows.
  o.Misc.PermitSSE = PermitSSE->isChecked() && HasVectorFeatures();
  o.Misc.PermitMT = PermitMT->isChecked();
  o.Image.DuplicateOneOps = DupOne->isChecked();
  o.Image.DuplicateTwoOps = DupTwo->isChecked();
  o.Image.OutSideMode = OutBackground->isChecked() ? omBackground : omConstant;
  if (OutValue->isEnabled()) o.Image.OutSideValue = OutValue->Value();
  o.Image.GridX = GridX->Value();
  o.Image.GridY = GridY->Value();
  o.Image.GridColor = TextToColor(GridColor->text().trimmed().toUpper().toStdString());
  o.File.OpenDir = OpenDir->text().toStdString();
  o.File.SaveDir = SaveDir->text().toStdString();
  // The number fields are truncated to whole values here, as for the marking levels below.
  o.File.JpegCompress = static_cast<int32_t>(Jpeg->Value());
  o.File.SaveNEMark = SaveNEMark->isChecked();
  o.File.AddVisuKeys = AddVisuKeys->isChecked();
  o.File.AllowUnsignedFITS = AllowUnsigned->isChecked();
  o.File.FITSTimeOffset = TimeOffset->Value();
  o.Image.DebayerOnOpen = DebayerOnOpen->isChecked();
  o.Dslr.DCColorSynthesis = RawColour->isChecked();
  o.Dslr.Binning2x2 = RawBinning->isChecked();
  o.Dslr.HQInterpolation = RawHQ->isChecked();
  o.Dslr.CameraWB = RawCameraWB->isChecked();
  o.Dslr.SoftwareWB = RawSoftwareWB->isChecked();
  o.CameraImage.ShowSaturateV1 = static_cast<int32_t>(MarkLevel->Value());
  o.CameraImage.ShowSaturateV2 = static_cast<int32_t>(SaturatedLevel->Value());
  o.PlateSolve.FieldX = SolveFieldX->Value();
  o.PlateSolve.ErrorPercX = SolveError->Value();
  o.PlateSolve.Flipped = SolveFlipped->isChecked();
  o.PlateSolve.IndexFolder = IndexFolder->text().trimmed().toStdString();
  // Runs only after every field above is written, so the engine sees the whole new set.
  o.ApplyToEngine();
  // Runs after BigIcons is stored, so the size kept is the chosen one.
  Frame.ApplyIconSize();
  // Everything that draws with the options: overlays for the grid, the views for smoothing.
  // Repaint only (grid, smoothing of reduced views): nothing is rendered again.
  for (TAstroDocument* d : Frame.Documents()) d->UpdateOverlays();
  // A new blank colour is rendered again where it shows.
  if (blankChanged)
    for (TAstroDocument* d : Frame.Documents())
      if (d->Image->HasBlanks()) d->UpdateViews();
  return true;
}

void TFormOptions::accept() {
  // A failed check returns before anything is saved, and the dialog stays open.
  if (!StoreControls()) return;
  // On disk now as well as at exit, so that a viewer that does not close cleanly keeps them.
  KOOptions().SaveToFile();
  QDialog::accept();
}

void TFormOptions::reject() {
  // Reloading resets Big icons with its signal blocked. The following call then puts back the
  // stored icon size that the live preview may have changed.
  LoadControls();
  Frame.ApplyIconSize();
  QDialog::reject();
}

void TFormOptions::BrowseFolder(QLineEdit* edit) {
  QString start = edit->text();
  // A folder that does not exist is replaced by the home folder as the starting point.
  if (!QDir(start).exists()) start = QDir::homePath();
  const QString folder = QFileDialog::getExistingDirectory(this, windowTitle(), start,
                                                           QFileDialog::DontUseNativeDialog);
  // Cancel returns an empty name and the field keeps its text. A chosen folder is stored with a
  // trailing '/'.
  if (!folder.isEmpty()) edit->setText(folder.endsWith('/') ? folder : folder + "/");
}

bool TFormOptions::Execute(TMainForm& frame) {
  // The dialog lives on the stack as a child of the frame, and the result is whatever RunModal
  // reports.
  TFormOptions form(frame);
  return frame.RunModal(form);
}
