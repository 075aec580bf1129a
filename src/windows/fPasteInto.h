// The "Paste into image" window: places the clipboard image on the image interactively. The
// fields are the position of the clip's pixel (0, 0), the opacity and the mode; the joystick
// picture drags the clip with the mouse. Every change is previewed on the image at once; OK
// keeps the result, Cancel puts the image back (and leaves nothing to undo), closing the window
// by its title bar counts as OK. While it is open it is the one live preview.
#pragma once

#include <QDialog>
#include <QPoint>
#include <memory>

#include "doc/DocClipboard.h"

class QComboBox;
class QLabel;
class TAstroDocument;
class TWindowHost;
class TNumEdit;

class TFormPasteInto : public QDialog {
  Q_OBJECT
 public:
  // Opens the window on doc with the clip centred on image pixel (x, y); null when there is
  // nothing to paste or another live preview is open (nothing changed then).
  static TFormPasteInto* Open(TWindowHost& frame, TAstroDocument& doc, int x, int y);
  // The open one, if any.
  static TFormPasteInto* Current();

  TPasteIntoSession& Session() { return State; }
  TNumEdit* EdX() const { return X; }
  TNumEdit* EdY() const { return Y; }
  TNumEdit* EdOpacity() const { return Opacity; }
  QComboBox* CbMode() const { return Mode; }
  QLabel* Joystick() const { return Stick; }
  // OK and Cancel, as the buttons do.
  void Confirm();
  void CancelPaste();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void reject() override { CancelPaste(); }

 private:
  TFormPasteInto(TWindowHost& frame);
  void ShowFields();
  void FieldChanged();
  void Finish();
  int ZoomOfDocument() const;

  TWindowHost& Frame;
  TPasteIntoSession State;
  TNumEdit *X, *Y, *Opacity;
  QComboBox* Mode;
  QLabel* Stick;
  bool Updating = false;
  bool Done = false;
};
