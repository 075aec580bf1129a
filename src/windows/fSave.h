// The save question of a modified image that is about to close: "Save as ..", "Save" (to its
// own file, only when it can be written there), "Cancel" and "Don't save".
#pragma once

#include <QDialog>

class QPushButton;

enum class TSaveAnswer { SaveAs, Save, Cancel, DontSave };

class TFormSave : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSave(QWidget* parent);
  TSaveAnswer Ask(const QString& title, bool canSaveInPlace);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Answer(TSaveAnswer a);
  TSaveAnswer Result = TSaveAnswer::Cancel;
  QPushButton *SaveAs, *Save, *Cancel, *DontSave;
};
