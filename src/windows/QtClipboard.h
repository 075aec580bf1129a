// The system clipboard of the viewer on QClipboard: the picture of Edit > Copy goes there for
// other programs, and a picture another program put there is read back for the paste
// commands. Whether the clipboard still holds this program's picture is told by a private
// format carrying a token of the last copy, so a chart or a text copied meanwhile (even by
// this program) counts as someone else's content.
//
// What the clipboard holds is asked only when it changed: on X11 every question is a round
// trip to the owner, and the menus ask at every update.
#pragma once

#include <QByteArray>
#include <QObject>

#include "doc/DocClipboard.h"

class TQtClipboard : public QObject, public TSystemClipboard {
  Q_OBJECT
 public:
  // The private format that marks this program's copy.
  static constexpr const char* kOwnFormat = "application/x-nubila-copy";

  explicit TQtClipboard(QObject* parent = nullptr);
  ~TQtClipboard() override;

  void Clear() override;
  // The words become the clipboard's image without a copy; other programs get it converted
  // (PNG, BMP ...) when they ask for it, so Copy does not wait for an encoder.
  void PutPicture(TClipPicture&& picture) override;
  bool HasPicture() override;
  bool HoldsOwnPicture() override;
  bool GetPicture(TBitmap32& bitmap) override;

 private:
  void Forget() { HasCache = OwnCache = -1; }
  QByteArray Token;  // marks the last copy; empty when the clipboard was emptied
  int HasCache = -1, OwnCache = -1;
};
