/*
 * Asks whether a modified image is saved before it closes, and reports which of four answers was
 * given. Every button and handled key goes through Answer, which stores the choice and ends the
 * modal loop. Ask resets the choice to Cancel before exec, so closing the window any other way
 * reads as Cancel.
 */
#include "windows/fSave.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/UXLang.h"

TFormSave::TFormSave(QWidget* parent) : QDialog(parent) {
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto* text = new QLabel(Tr("Save changes to disk ?"));
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(text, 1);
  SaveAs = new QPushButton(Tr("Save as .."));
  Save = new QPushButton(Tr("Save"));
  Cancel = new QPushButton(Tr("Cancel"));
  DontSave = new QPushButton(Tr("Don't save"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {SaveAs, Save, Cancel, DontSave}) buttons->addWidget(b);
  connect(SaveAs, &QPushButton::clicked, this, [this] { Answer(TSaveAnswer::SaveAs); });
  connect(Save, &QPushButton::clicked, this, [this] { Answer(TSaveAnswer::Save); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Answer(TSaveAnswer::Cancel); });
  connect(DontSave, &QPushButton::clicked, this, [this] { Answer(TSaveAnswer::DontSave); });
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(buttons);
  TUXLang::Translate(this);
}

void TFormSave::Answer(TSaveAnswer a) {
  Result = a;
  // Only Cancel ends the dialog as Rejected; the other three answers end it as Accepted.
  done(a == TSaveAnswer::Cancel ? QDialog::Rejected : QDialog::Accepted);
}

TSaveAnswer TFormSave::Ask(const QString& title, bool canSaveInPlace) {
  setWindowTitle(title);
  Save->setEnabled(canSaveInPlace);
  (canSaveInPlace ? Save : SaveAs)->setDefault(true);
  (canSaveInPlace ? SaveAs : Save)->setDefault(false);
  Result = TSaveAnswer::Cancel;
  exec();
  return Result;
}

void TFormSave::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape: return Answer(TSaveAnswer::Cancel);
    case Qt::Key_N: return Answer(TSaveAnswer::DontSave);
    // S falls back to Save as while Save is disabled, that is when canSaveInPlace was false.
    case Qt::Key_S: return Answer(Save->isEnabled() ? TSaveAnswer::Save : TSaveAnswer::SaveAs);
    default: QDialog::keyPressEvent(e);
  }
}
