/*
 * A single non-modal tool dialog edits the annotations of the frame's active document. Instance
 * creates it on first use and holds it in a QPointer, so after it is deleted the next call builds
 * a new one. Widget changes go to StoreFields, which reads every field into a TAnnotationFields
 * and hands it to Edits for the selected annotation; ShowAnnotation goes the other way and loads
 * the selected annotation through LoadFields. The Updating flag keeps the two apart: while it is
 * set, StoreFields and GeometryChanged return at once, so loading fields does not write them back.
 * DocHub signals keep the dialog following the active document and its selection.
 */
#include "windows/fAnnotate.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "annot/Img32.h"
#include "annot/uAnnotate.h"
#include "widgets/UXLang.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "widgets/ColorSwatch.h"
#include "widgets/NumEdit.h"
#include "windows/DocHub.h"
#include "windows/WindowHost.h"

namespace {

// QPointer turns null when the dialog is destroyed, which lets Instance build a fresh one.
QPointer<TFormAnnotate>& TheEditor() {
  static QPointer<TFormAnnotate> editor;
  return editor;
}

constexpr int32_t kDefaultSwatch = 0xD8D8B8;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The icon of a kind: the figure drawn as the image window draws it.
QIcon KindIcon(int kind) {
  // The figure is drawn on a 24 x 24 image through TImg32 with the image window's own drawing
  // routine.
  QImage picture(24, 24, QImage::Format_RGB32);
  picture.fill(QColor(250, 250, 250));
  TImg32 surface;
  surface.AttachImage(picture);
  TAnnotation a;
  a.Kind = kind;
  a.X1 = 4, a.Y1 = 4, a.X2 = 19, a.Y2 = 15;
  // Arrows and rulers are drawn down to row 19, so their line runs from corner to corner.
  if (kind == akArrow || kind == akRuler) a.Y2 = 19;
  a.ShapeColor = a.TextColor = 0x304070;
  a.LineWidth = 1;
  DrawAnnotationFigure(surface, a);
  return QIcon(QPixmap::fromImage(picture));
}

// The icon of a label position: a frame and where the text goes.
QIcon PositionIcon(int position) {
  QPixmap pm(24, 24);
  pm.fill(QColor(250, 250, 250));
  QPainter p(&pm);
  p.setPen(QColor(48, 64, 112));
  p.drawRect(7, 7, 9, 9);
  p.fillRect(QRect(8, 8, 8, 8), QColor(200, 208, 224));
  // Text marks for positions 0 to 4: above, below, left, right and inside the frame; any other
  // position, such as 5, gets the frame alone.
  const QRect text[] = {{6, 1, 12, 3}, {6, 20, 12, 3}, {0, 10, 5, 3}, {19, 10, 5, 3}, {8, 10, 8, 3}};
  if (position >= 0 && position < 5) p.fillRect(text[position], QColor(160, 0, 0));
  return QIcon(pm);
}

QSpinBox* Spin(int lo, int hi, int step, int value) {
  auto* s = new QSpinBox;
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setValue(value);
  return s;
}

TNumEdit* Coordinate() {
  auto* e = new TNumEdit;
  e->Setup(-1000, 50000, 0, 1, true);
  e->setFixedWidth(64);
  return e;
}

QGroupBox* Pair(const QString& title, TNumEdit* a, TNumEdit* b) {
  auto* g = new QGroupBox(title);
  auto* h = new QHBoxLayout(g);
  h->setContentsMargins(6, 2, 6, 4);
  h->addWidget(a);
  h->addWidget(b);
  return g;
}

}  // namespace

TFormAnnotate& TFormAnnotate::Instance(TWindowHost& frame) {
  // Builds the dialog when none exists, including after an earlier one was deleted.
  if (!TheEditor()) TheEditor() = new TFormAnnotate(frame);
  return *TheEditor();
}

TFormAnnotate* TFormAnnotate::Existing() { return TheEditor(); }

TFormAnnotate::TFormAnnotate(TWindowHost& frame)
    : QDialog(frame.HostWidget(), Qt::Tool), Frame(frame) {  // above the main window, under message boxes
  setObjectName("FormAnnotate");
  setWindowTitle(Tr("Annotations"));
  setModal(false);

  ButPrevious = new QPushButton(QString::fromUtf8("\u25c0"));
  ButNext = new QPushButton(QString::fromUtf8("\u25b6"));
  ButPrevious->setToolTip(Tr("Previous annotation"));
  ButNext->setToolTip(Tr("Next annotation"));
  ButNew = new QPushButton(Tr("New"));
  ButDelete = new QPushButton(Tr("Delete"));
  ButMenu = new QPushButton(Tr("Menu"));
  for (QPushButton* b : {ButPrevious, ButNext}) b->setFixedWidth(30);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {ButPrevious, ButNext, ButNew, ButDelete, ButMenu}) buttons->addWidget(b);

  CBKind = new QComboBox;
  for (int k = 0; k < kAnnotationKinds; ++k) {
    QString name = Q(AnnotationKindName(k));
    // Only the word "Cross" is translated, and the rest of the name is kept: "Cross 5" becomes
    // Tr("Cross") + " 5".
    if (name.startsWith("Cross")) name = Tr("Cross") + name.mid(5);
    else name = Tr(name);
    CBKind->addItem(KindIcon(k), name);
  }
  CBKind->setIconSize(QSize(24, 24));
  CBKind->setMaxVisibleItems(kAnnotationKinds);
  // A rectangle is the kind shown before any annotation is loaded.
  CBKind->setCurrentIndex(akRectangle);

  // A hint, not a text: a new annotation starts without one, and typing is all its text.
  MeText = new QPlainTextEdit;
  MeText->setPlaceholderText(Tr("Text here"));
  MeText->setFixedHeight(54);
  MeText->setTabChangesFocus(true);

  CBFonts = new QFontComboBox;
  // Calibri when it is installed, else Arial.
  const QString face = QFontDatabase::hasFamily("Calibri") ? "Calibri" : "Arial";
  CBFonts->setCurrentFont(QFont(face));
  // The name goes into the annotations even when the system shows a substitute for it.
  CBFonts->setProperty("storedFace", face);
  EDFontSize = Spin(6, 96, 1, 11);
  ButB = new QToolButton;
  ButI = new QToolButton;
  ButB->setText("B");
  ButI->setText("I");
  QFont bold = ButB->font(), italic = ButI->font();
  bold.setBold(true);
  italic.setItalic(true);
  ButB->setFont(bold);
  ButI->setFont(italic);
  for (QToolButton* b : {ButB, ButI}) {
    b->setCheckable(true);
    b->setFixedSize(24, 24);
  }
  auto* font = new QHBoxLayout;
  font->addWidget(CBFonts, 1);
  font->addWidget(EDFontSize);
  font->addWidget(ButB);
  font->addWidget(ButI);

  CBTextPos = new QComboBox;
  // Six positions; the icon for the last one has no text mark.
  for (int i = 0; i < 6; ++i) CBTextPos->addItem(PositionIcon(i), Tr(TextPositionName(i)));

  ShColText = new TColorSwatch;
  ShColShape = new TColorSwatch;
  ShColText->SetPartner(ShColShape);
  ShColShape->SetPartner(ShColText);
  ShColText->setToolTip(Tr("Colour of the text (right click: of the figure too)"));
  ShColShape->setToolTip(Tr("Colour of the figure (right click: of the text too)"));

  EdWidth = Spin(1, 20, 1, 2);
  EdTransparency = Spin(0, 100, 5, 0);
  EdTicks = Spin(1, 50, 1, 1);
  CBLogoFileName = new QComboBox;
  LabTransparency = new QLabel(Tr("Transparency"));
  LabTicks = new QLabel(Tr("Sections"));
  LabLogo = new QLabel(Tr("Logo"));

  auto* look = new QGridLayout;
  look->addWidget(new QLabel(Tr("Text")), 0, 0);
  look->addWidget(new QLabel(Tr("Shape")), 0, 1);
  // Each colour swatch spans rows 1 to 3 under its label.
  look->addWidget(ShColText, 1, 0, 3, 1);
  look->addWidget(ShColShape, 1, 1, 3, 1);
  look->addWidget(new QLabel(Tr("Size")), 0, 2);
  look->addWidget(EdWidth, 0, 3);
  look->addWidget(LabTransparency, 1, 2);
  look->addWidget(EdTransparency, 1, 3);
  look->addWidget(LabTicks, 2, 2);
  look->addWidget(EdTicks, 2, 3);
  look->setColumnStretch(2, 1);

  auto* logo = new QHBoxLayout;
  logo->addWidget(LabLogo);
  logo->addWidget(CBLogoFileName, 1);

  ButCoordinates = new QPushButton(Tr("Coordinates") + " ...");
  ButCoordinates->setCheckable(true);
  EdX1 = Coordinate(), EdX2 = Coordinate(), EdY1 = Coordinate(), EdY2 = Coordinate();
  EdCX = Coordinate(), EdCY = Coordinate(), EdSX = Coordinate(), EdSY = Coordinate();
  GroupX = Pair("X1 - X2", EdX1, EdX2);
  GroupY = Pair("Y1 - Y2", EdY1, EdY2);
  GroupCentre = Pair(Tr("Center") + " X-Y", EdCX, EdCY);
  GroupSize = Pair(Tr("Size") + " X-Y", EdSX, EdSY);
  Coordinates = new QWidget;
  auto* coords = new QGridLayout(Coordinates);
  coords->setContentsMargins(0, 0, 0, 0);
  coords->addWidget(GroupX, 0, 0);
  coords->addWidget(GroupY, 0, 1);
  coords->addWidget(GroupCentre, 1, 0);
  coords->addWidget(GroupSize, 1, 1);
  Coordinates->setVisible(false);
  {
    // The frame "New" makes before any annotation was shown: the model's default.
    const TAnnotationFields d = FieldsOf(TAnnotation());
    EdX1->SetValue(d.X1), EdY1->SetValue(d.Y1), EdX2->SetValue(d.X2), EdY2->SetValue(d.Y2);
    EdCX->SetValue(d.CentreX), EdCY->SetValue(d.CentreY), EdSX->SetValue(d.SizeX), EdSY->SetValue(d.SizeY);
  }

  auto* v = new QVBoxLayout(this);
  v->setSpacing(5);
  v->addLayout(buttons);
  v->addWidget(CBKind);
  v->addWidget(MeText);
  v->addLayout(font);
  v->addWidget(CBTextPos);
  v->addLayout(look);
  v->addLayout(logo);
  v->addWidget(ButCoordinates);
  v->addWidget(Coordinates);
  // With a fixed size constraint the dialog follows its layout's hint, so it grows and shrinks as
  // the coordinates panel is shown and hidden.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(300);
  BuildPopup();

  // ---- the user's changes ----
  connect(CBKind, &QComboBox::currentIndexChanged, this, [this] { StoreFields(); });
  connect(MeText, &QPlainTextEdit::textChanged, this, [this] { StoreFields(); });
  connect(CBFonts, &QFontComboBox::currentFontChanged, this, [this] { StoreFields(); });
  connect(CBTextPos, &QComboBox::currentIndexChanged, this, [this] { StoreFields(); });
  connect(CBLogoFileName, &QComboBox::currentIndexChanged, this, [this] { StoreFields(); });
  for (QSpinBox* s : {EDFontSize, EdWidth, EdTransparency, EdTicks})
    connect(s, &QSpinBox::valueChanged, this, [this] { StoreFields(); });
  for (QToolButton* b : {ButB, ButI}) connect(b, &QToolButton::toggled, this, [this] { StoreFields(); });
  for (TColorSwatch* s : {ShColText, ShColShape}) connect(s, &TColorSwatch::ColorPicked, this, [this] { StoreFields(); });
  for (TNumEdit* e : {EdX1, EdX2, EdY1, EdY2})
    connect(e, &QLineEdit::textChanged, this, [this, e] {
      // The corner fields store only valid numbers, so half-typed text such as "-" is not written
      // to the annotation.
      if (e->IsValid()) StoreFields();
    });
  const std::pair<TNumEdit*, TGeometryField> derived[] = {{EdCX, TGeometryField::CentreX},
                                                          {EdCY, TGeometryField::CentreY},
                                                          {EdSX, TGeometryField::SizeX},
                                                          {EdSY, TGeometryField::SizeY}};
  // Centre and size are derived from the corners; an edit to them goes through GeometryChanged,
  // which recomputes the corners first.
  for (auto [e, which] : derived)
    connect(e, &QLineEdit::textChanged, this, [this, e, which] { GeometryChanged(which, e); });
  connect(ButCoordinates, &QPushButton::toggled, this, [this](bool on) { Coordinates->setVisible(on); });

  // ---- buttons ----
  connect(ButNew, &QPushButton::clicked, this, [this] {
    if (TAstroDocument* d = Document()) {
      // Annotations are switched on first so that the new one can be seen.
      if (!Frame.AnnotationsShown()) Frame.SetShowAnnotations(true);
      // The current fields serve as the template of the new annotation.
      Edits.New(*d, Fields());
      ShowAnnotation();
    }
  });
  connect(ButDelete, &QPushButton::clicked, this, [this] {
    if (TAstroDocument* d = Document()) {
      Edits.Delete(*d);
      ShowAnnotation();
    }
  });
  connect(ButPrevious, &QPushButton::clicked, this, [this] {
    if (TAstroDocument* d = Document()) {
      Edits.Previous(*d);
      ShowAnnotation();
    }
  });
  connect(ButNext, &QPushButton::clicked, this, [this] {
    if (TAstroDocument* d = Document()) {
      Edits.Next(*d);
      ShowAnnotation();
    }
  });
  connect(ButMenu, &QPushButton::clicked, this, [this] {
    RefreshPopup();
    PopMenu->popup(ButMenu->mapToGlobal(QPoint(0, ButMenu->height())));
  });

  // ---- following the images ----
  TDocHub& hub = DocHub();
  // Hidden, the dialog ignores document events, and Open reloads it when shown.
  connect(&hub, &TDocHub::ActiveDocumentChanged, this, [this] { if (isVisible()) ShowAnnotation(); });
  connect(&hub, &TDocHub::AnnotationSelectionChanged, this, [this](TAstroDocument* d) {
    if (isVisible() && d == Document()) ShowAnnotation();
  });
  connect(&hub, &TDocHub::DocumentChanged, this, [this](TAstroDocument* d, uint32_t) {
    // Skipped while Updating, so the repaint caused by the editor's own store does not reload the
    // fields half way.
    if (!Updating && isVisible() && d == Document()) ShowAnnotation();
  });
  connect(&hub, &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (!d) return;
    // Edits drops what it holds for the closing document before the next image becomes active.
    Edits.DocumentClosed(*d);
    // Once the window has gone the next image is the active one.
    QTimer::singleShot(0, this, [this] { if (isVisible()) ShowAnnotation(); });
  });
  connect(&hub, &TDocHub::EditModeChanged, this, [this](int mode) {
    // Leaving mode 2 (annotations) hides the editor.
    if (mode != 2 && isVisible()) hide();
  });
  // The filter is installed application-wide so that keys typed in any field reach eventFilter,
  // which keeps only those of this dialog.
  qApp->installEventFilter(this);
  TUXLang::Translate(this);
}

void TFormAnnotate::BuildPopup() {
  PopMenu = new QMenu(this);
  ActUndelete = PopMenu->addAction(Tr("Undelete"), this, [this] {
    // The comma operator runs the undelete and then reloads the fields.
    if (TAstroDocument* d = Document()) Edits.Undelete(*d), ShowAnnotation();
  });
  ActCopy = PopMenu->addAction(Tr("Copy"), this, [this] {
    if (TAstroDocument* d = Document()) Edits.Copy(*d);
  });
  ActPaste = PopMenu->addAction(Tr("Paste"), this, [this] {
    if (TAstroDocument* d = Document()) Edits.Paste(*d), ShowAnnotation();
  });
  PopMenu->addSeparator();
  ActFront = PopMenu->addAction(Tr("Bring to front"), this, [this] {
    if (TAstroDocument* d = Document()) {
      d->Annotations.BringToFront(d->Annotations.SelectedItem());
      // Refresh is needed because the list was reordered directly: it marks the list modified and
      // repaints the views.
      Refresh();
    }
  });
  ActBack = PopMenu->addAction(Tr("Send to back"), this, [this] {
    if (TAstroDocument* d = Document()) {
      d->Annotations.SendToBack(d->Annotations.SelectedItem());
      Refresh();
    }
  });
  PopMenu->addSeparator();
  // The main window's commands of the same names.
  auto frameItem = [this](const char* id) {
    // UpdateMenus runs first so the action's enabled state matches the active document; a disabled
    // action is skipped, but the fields are reloaded either way.
    return [this, id] {
      if (QAction* a = Frame.MenuAction(id)) {
        Frame.UpdateMenus();
        if (a->isEnabled()) a->trigger();
      }
      ShowAnnotation();
    };
  };
  ActCopyAll = PopMenu->addAction(Tr("Copy all to .."), this, frameItem("annot-copy"));
  ActDeleteAll = PopMenu->addAction(Tr("Delete all"), this, frameItem("annot-delete"));
  ActHide = PopMenu->addAction(Tr("Hide annotations"), this, frameItem("annot-hide"));
  // Checkable so that RefreshPopup can show whether annotations are hidden.
  ActHide->setCheckable(true);
  PopMenu->addSeparator();
  PopMenu->addAction(Tr("Help"), this, [this] {
    Frame.ShowHelp("annotations");
  });
}

void TFormAnnotate::RefreshPopup() {
  TAstroDocument* d = Document();
  // Copy, front and back need a selected annotation; copy all and delete all need at least one
  // annotation.
  const bool selected = d && d->Annotations.SelectedItem();
  ActUndelete->setEnabled(d && Edits.CanUndelete(*d));
  ActCopy->setEnabled(selected);
  ActPaste->setEnabled(d && Edits.CanPaste());
  ActFront->setEnabled(selected);
  ActBack->setEnabled(selected);
  ActCopyAll->setEnabled(d && d->Annotations.Count() > 0);
  ActDeleteAll->setEnabled(d && d->Annotations.Count() > 0);
  ActHide->setChecked(!Frame.AnnotationsShown());
}

// Every command works on the frame's active document, so the editor follows whichever image is
// active.
TAstroDocument* TFormAnnotate::Document() const { return Frame.Active(); }

void TFormAnnotate::Open() {
  // Only the first opening places the dialog; later openings keep wherever it was moved.
  if (!PlacedOnce) {
    PlacedOnce = true;
    // A start 200, 150 pixels into the frame, which PlaceBesideView may replace.
    move(Frame.HostWidget()->pos() + QPoint(200, 150));
    PlaceBesideView();
  }
  show();
  raise();
  ShowAnnotation();
}

void TFormAnnotate::PlaceBesideView() {
  // "New" puts an annotation at the middle of the image window's view: the editor goes beside
  // that window (right, else left) when the screen has room there, else to the screen's right
  // edge, so that it does not cover what it makes.
  TAstroDocument* d = Document();
  auto* view = d ? dynamic_cast<QWidget*>(d->View) : nullptr;
  if (!view || !view->isVisible()) return;
  QScreen* screen = view->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect image(view->mapToGlobal(QPoint(0, 0)), view->size());
  const QSize size = frameGeometry().size().expandedTo(sizeHint());
  // The top follows the image but is kept on the screen: with the area from 0 to 1079, a height of
  // 400 and an image top at 900, top = clamp(900, 0, 679) = 679.
  const int top = std::clamp(image.top(), area.top(), std::max(area.top(), area.bottom() - size.height()));
  const QPoint right(image.right() + 8, top), left(image.left() - 8 - size.width(), top);
  // A 160 x 120 box around the image's centre, where "New" places an annotation; a spot that
  // overlaps it is rejected.
  const QRect centre(image.center() - QPoint(80, 60), QSize(160, 120));
  // Tried in order (right of the image, left of it, the screen's right edge); when none fits, the
  // dialog stays where it is.
  for (QPoint at : {right, left, QPoint(area.right() - size.width(), top)}) {
    const QRect r(at, size);
    if (area.contains(r) && !r.intersects(centre)) {
      move(at);
      return;
    }
  }
}

void TFormAnnotate::showEvent(QShowEvent* e) {
  // Each opening starts from the default colours and the logos now in the folder.
  Updating = true;
  ShColText->SetColor(kDefaultSwatch);
  ShColShape->SetColor(kDefaultSwatch);
  Coordinates->setVisible(ButCoordinates->isChecked());
  ReloadLogos();
  Updating = false;
  QDialog::showEvent(e);
}

void TFormAnnotate::ReloadLogos() {
  // The previously chosen logo is selected again after the reload; when it is gone, findText gives
  // -1 and the empty entry 0 is chosen.
  const QString kept = CBLogoFileName->currentText();
  CBLogoFileName->clear();
  // The empty first entry stands for no logo.
  CBLogoFileName->addItem(QString());
  const QDir folder(QString::fromStdString(LogoFolder()));
  CBLogoFileName->addItems(folder.entryList({"*.png", "*.PNG"}, QDir::Files, QDir::Name));
  CBLogoFileName->setCurrentIndex(std::max(0, CBLogoFileName->findText(kept)));
}

void TFormAnnotate::ShowAnnotation() {
  TAstroDocument* d = Document();
  TAnnotation* a = d ? d->Annotations.SelectedItem() : nullptr;
  Updating = true;
  // Without a selection the fields keep their values and only prepare the next "New".
  if (a) LoadFields(*a);
  ShowKindLabels(a ? a->Kind : CBKind->currentIndex());
  Updating = false;
  SetFieldLook(a != nullptr);
  // Delete needs a selection and shown annotations.
  ButDelete->setEnabled(a && Frame.AnnotationsShown());
  ButPrevious->setEnabled(d && d->Annotations.Count() > 0);
  ButNext->setEnabled(d && d->Annotations.Count() > 0);
  ButNew->setEnabled(d != nullptr);
  setWindowTitle(a ? Q(EditorCaption(d->Annotations)) : Tr("Annotations"));
}

void TFormAnnotate::LoadFields(const TAnnotation& a) {
  const TAnnotationFields f = FieldsOf(a);
  // A field being typed in keeps what the user types.
  auto number = [](TNumEdit* e, double v) {
    // A focused field is left alone, so reloading does not overwrite what the user is typing.
    if (!e->hasFocus()) e->SetValue(v);
  };
  number(EdX1, f.X1), number(EdX2, f.X2), number(EdY1, f.Y1), number(EdY2, f.Y2);
  number(EdCX, f.CentreX), number(EdCY, f.CentreY), number(EdSX, f.SizeX), number(EdSY, f.SizeY);
  // A stored kind outside the list is clamped to the first or last kind.
  if (!CBKind->hasFocus()) CBKind->setCurrentIndex(std::clamp(f.Kind, 0, kAnnotationKinds - 1));
  // Both "\r\n" and a lone "\r" become "\n" for the editor; Fields joins the lines back with
  // "\r\n". The comparison avoids resetting the text, and with it the cursor, when nothing
  // changed.
  const QString text = Q(f.Text).replace("\r\n", "\n").replace('\r', '\n');
  if (!MeText->hasFocus() && MeText->toPlainText() != text) MeText->setPlainText(text);
  const QString face = Q(f.FontName);
  // The combo box shows the face only when it is installed; otherwise it keeps its current font.
  if (CBFonts->currentFont().family() != face && QFontDatabase::hasFamily(face)) CBFonts->setCurrentFont(QFont(face));
  if (!CBTextPos->hasFocus()) CBTextPos->setCurrentIndex(std::clamp(f.TextPosition, 0, 5));
  if (!EDFontSize->hasFocus()) EDFontSize->setValue(f.FontSize);
  ButB->setChecked(f.Bold);
  ButI->setChecked(f.Italic);
  ShColText->SetColor(f.TextColor);
  ShColShape->SetColor(f.ShapeColor);
  if (!EdWidth->hasFocus()) EdWidth->setValue(f.LineWidth);
  if (!EdTicks->hasFocus()) EdTicks->setValue(f.Sections);
  if (!EdTransparency->hasFocus()) EdTransparency->setValue(f.Transparency);
  // The logo box is set only for logos; an unknown name selects the empty entry.
  if (f.Kind == akLogo) CBLogoFileName->setCurrentIndex(std::max(0, CBLogoFileName->findText(Q(f.LogoName))));
  // The face stays the annotation's own unless the user picks another: it may not be installed.
  CBFonts->setProperty("storedFace", face);
}

void TFormAnnotate::ShowKindLabels(int kind) {
  const TKindLabels l = KindLabels(kind);
  LabTicks->setVisible(l.ShowSections);
  EdTicks->setVisible(l.ShowSections);
  LabLogo->setVisible(l.ShowLogo);
  CBLogoFileName->setVisible(l.ShowLogo);
  LabTransparency->setText(Tr(Q(l.Transparency)));
  // Arrows and rulers are lines, so their derived fields read as length and angle from a base
  // point.
  const bool line = kind == akArrow || kind == akRuler;
  GroupSize->setTitle(line ? Tr("Length") + ", " + Tr("Angle") : Tr("Size") + " X-Y");
  GroupCentre->setTitle(line ? Tr("Base") + " X-Y" : Tr("Center") + " X-Y");
}

void TFormAnnotate::SetFieldLook(bool active) {
  // Without an annotation the fields only prepare the next "New": they look inactive.
  QPalette pal = palette();
  if (!active) {
    const QColor w = pal.color(QPalette::Base), b = pal.color(QPalette::Button);
    // The inactive base colour is the average of base and button: channels 255 and 240 give 247.
    pal.setColor(QPalette::Base, QColor((w.red() + b.red()) / 2, (w.green() + b.green()) / 2, (w.blue() + b.blue()) / 2));
    pal.setColor(QPalette::Text, pal.color(QPalette::Disabled, QPalette::Text));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{MeText, CBKind, CBFonts, EDFontSize, CBTextPos, EdWidth,
                                                    EdTransparency, EdTicks, CBLogoFileName})
    w->setPalette(pal);
  ShColText->SetDimmed(!active);
  ShColShape->SetDimmed(!active);
}

TAnnotationFields TFormAnnotate::Fields() const {
  TAnnotationFields f;
  f.Kind = CBKind->currentIndex();
  // Lines are joined with "\r\n": "a\nb" is stored as "a\r\nb".
  QStringList lines = MeText->toPlainText().split('\n');
  f.Text = lines.join("\r\n").toStdString();
  // nearbyint rounds in the current rounding mode, by default to nearest with halves to even: 2.5
  // gives 2.
  f.X1 = static_cast<int>(std::nearbyint(EdX1->Value()));
  f.X2 = static_cast<int>(std::nearbyint(EdX2->Value()));
  f.Y1 = static_cast<int>(std::nearbyint(EdY1->Value()));
  f.Y2 = static_cast<int>(std::nearbyint(EdY2->Value()));
  const QString stored = CBFonts->property("storedFace").toString();
  // A family the system lists twice carries its foundry ("Nimbus Sans [urw]"); the name
  // alone travels with the file.
  QString family = CBFonts->currentFont().family();
  // Removes a trailing " [...]" foundry tag from the family name.
  family.remove(QRegularExpression(" \\[[^\\]]*\\]$"));
  // The stored face wins until the user picks a font; then the combo box's family is used.
  f.FontName = (!stored.isEmpty() ? stored : family).toStdString();
  f.FontSize = EDFontSize->value();
  f.TextPosition = CBTextPos->currentIndex();
  f.Bold = ButB->isChecked();
  f.Italic = ButI->isChecked();
  f.TextColor = ShColText->Color();
  f.ShapeColor = ShColShape->Color();
  f.LineWidth = EdWidth->value();
  f.Sections = EdTicks->value();
  f.Transparency = EdTransparency->value();
  f.LogoName = CBLogoFileName->currentText().toStdString();
  f.CentreX = EdCX->Value();
  f.CentreY = EdCY->Value();
  f.SizeX = EdSX->Value();
  f.SizeY = EdSY->Value();
  return f;
}

void TFormAnnotate::StoreFields() {
  // Checked first, so the font change caused by LoadFields does not clear the stored face.
  if (Updating) return;
  if (sender() == CBFonts) CBFonts->setProperty("storedFace", QString());  // the user's own choice
  TAstroDocument* d = Document();
  const TAnnotationFields f = Fields();
  // Without a selected annotation, only the kind-dependent labels follow the fields.
  if (!d || !d->Annotations.SelectedItem()) {
    ShowKindLabels(f.Kind);
    return;
  }
  if (!Frame.AnnotationsShown()) Frame.SetShowAnnotations(true);
  Updating = true;  // the repaint it causes must not reload the fields half way
  Edits.FieldsChanged(*d, f);
  Updating = false;
  // The fields are reloaded after the store so that they and the caption show the annotation as
  // Edits left it.
  ShowAnnotation();
}

void TFormAnnotate::GeometryChanged(TGeometryField which, TNumEdit* edit) {
  if (Updating || !edit->IsValid()) return;
  TAnnotationFields f = Fields();
  // The edited centre or size is turned into new corners in f.
  ApplyGeometryEdit(f, which);
  Updating = true;
  // Updating keeps the corner fields' textChanged from storing; the single StoreFields below
  // stores the result.
  EdX1->SetValue(f.X1), EdX2->SetValue(f.X2), EdY1->SetValue(f.Y1), EdY2->SetValue(f.Y2);
  Updating = false;
  StoreFields();
}

void TFormAnnotate::Refresh() {
  if (TAstroDocument* d = Document()) {
    // The list is marked modified and the views repaint, because the change bypassed Edits.
    d->Annotations.Modified = true;
    d->UpdateViews();
  }
  ShowAnnotation();
}

bool TFormAnnotate::HandleKey(int key) {
  TAstroDocument* d = Document();
  if (!d) return false;
  using K = TAnnotationEditor::TKey;
  K k;
  // Only PageUp, PageDown and the four arrows are handled; any other key returns false and the
  // event goes on.
  switch (key) {
    case Qt::Key_PageUp: k = K::PageUp; break;
    case Qt::Key_PageDown: k = K::PageDown; break;
    case Qt::Key_Left: k = K::Left; break;
    case Qt::Key_Right: k = K::Right; break;
    case Qt::Key_Up: k = K::Up; break;
    case Qt::Key_Down: k = K::Down; break;
    default: return false;
  }
  Edits.Key(*d, k);
  ShowAnnotation();
  return true;
}

bool TFormAnnotate::eventFilter(QObject* o, QEvent* e) {
  // Ctrl+Shift with PageUp/PageDown mirrors and with the arrows moves every annotation, also
  // while a field of the editor has the focus.
  if (e->type() == QEvent::KeyPress && isVisible()) {
    auto* w = qobject_cast<QWidget*>(o);
    auto* k = static_cast<QKeyEvent*>(e);
    // Only key presses in widgets of this dialog, with both Ctrl and Shift held, are taken.
    if (w && w->window() == this && (k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::ShiftModifier) &&
        HandleKey(k->key()))
      return true;
  }
  return QDialog::eventFilter(o, e);
}

void TFormAnnotate::closeEvent(QCloseEvent* e) {
  // Closing the editor ends annotation mode.
  if (Frame.AnnotationMode()) Frame.SetEditMode(0);
  e->accept();
}
