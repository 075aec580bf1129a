// The command objects: every menu command of the viewer, and every command the command line
// runs on a document, goes through them. A command takes its parameters and an optional
// document; a null document means the active one, and without an active document a command
// does nothing. Parameters given as kAskUser are asked for through the prompt host, so the
// menus pass kAskUser and other callers (the command line, tests) pass the values.
//
// New documents are returned to the caller, which keeps them (the viewer hands them to their
// windows); their views have been created through the document view factory when one is
// installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "ops/IPTransform.h"

// "Ask the user" for a command parameter.
inline constexpr double kAskUser = -99999;

// The open documents as the application shell knows them: the list in window order (bottom of
// the stack first) and the active one (that of the active image window or of the tool window
// bound to it). Installed by the viewer; without one there are no open documents and every
// command needs its document given.
class TDocumentSet {
 public:
  virtual ~TDocumentSet() = default;
  virtual std::vector<TAstroDocument*> Documents() = 0;
  virtual TAstroDocument* Active() = 0;
  // Brings the document's image window to the front.
  virtual void BringToFront(TAstroDocument&) {}
};
void SetDocumentSet(TDocumentSet* set);
TDocumentSet* DocumentSet();

// The active document; null when none has a view.
TAstroDocument* ActiveDocument();
// doc when given, else the active document.
TAstroDocument* ResolveDocument(TAstroDocument* doc);
int ImageCount();

// Two-image commands: the other document, asked for when there is a choice. Null (with the
// "Two images are required for this operation" box titled title) when there is none.
TAstroDocument* ChooseOtherDocument(TAstroDocument* doc, const std::string& title,
                                    TPromptHost* prompts);
// The last document of the list that is neither excluded one (the one highest in the window
// order); exclude1 defaults to the active document.
TAstroDocument* OtherDocument(TAstroDocument* exclude1, TAstroDocument* exclude2 = nullptr);
// The last document of the list whose ShortName equals shortName.
TAstroDocument* FindDocumentByName(const std::string& shortName);

// The answers of the Resize window: pixel size and interpolation.
struct TResizeAnswer {
  int Width = 0, Height = 0;
  TResizeMethod Method = TResizeMethod::Bilinear;
};
// The "Image size ?" dialog of File > New.
struct TNewImageAnswer {
  int Width = 512, Height = 384;
  bool Color = false;
};

// The commands on one image.
// Why an image of a file of several images is not saved over that file.
inline constexpr const char* kMsgPartOfFile =
    "This image is one of several in its file: saving over the file would lose the others. "
    "Save it under another name.";

class TKOMasterImage {
 public:
  // Edit > Undo/Redo.
  bool UndoRedo(TAstroDocument* doc = nullptr);
  // Image > Flip > Both, Rotate > 180. False when there is no image or it failed (the error
  // has been shown, the image is as it was).
  bool Rotate180(TAstroDocument* doc = nullptr);
  // Edit > Data format: 0 Integer, 1 Floating point, 2 Graytones, 3 Color. An image that
  // already has that form is left alone (no undo copy). False when there is no image or the
  // conversion failed (the error has been shown, the image is as it was).
  bool ConvertDataFormat(int target, TAstroDocument* doc = nullptr);
  // A numbered operation of the registry, asking for its parameters through prompts.
  TOperationOutcome ApplyOperation(int number, TAstroDocument* doc, TPromptHost* prompts);
  // The commands that make a new image: the new document, which the document set owns; null
  // when cancelled, refused or failed (the reason has been shown, and whatever was made for it
  // is closed again). kAskUser asks.
  TAstroDocument* RotateByAngle(double angle, TAstroDocument* doc, TPromptHost* prompts);
  TAstroDocument* Rotate90(bool left, TAstroDocument* doc = nullptr);
  TAstroDocument* ResizeToNew(double width, double height, int method, TAstroDocument* doc,
                              TPromptHost* prompts);
  TAstroDocument* CropToNew(double x1, double y1, double x2, double y2, TAstroDocument* doc,
                            TPromptHost* prompts);
  // mode 1 = 1.5 x 1.5, 2, 3.
  TAstroDocument* BinToNew(int mode, TAstroDocument* doc = nullptr);
  TAstroDocument* NewImage(double width, double height, int color, int zoom, TPromptHost* prompts);
  TAstroDocument* Duplicate(TAstroDocument* doc = nullptr);
  // The data save by the name's extension (header completed first). False (and the
  // "Cannot write file to disk" box titled "ERROR") when the writer failed; the document then
  // keeps its name and its modified mark. An image that is one of several in its file (another
  // HDU, one plane of a cube) is not written over that file (kMsgPartOfFile); once saved
  // elsewhere it is that file's only image.
  bool SaveDataInPlace(const std::string& name, TAstroDocument* doc = nullptr);
  // Edit > Copy, Paste > As new image, Paste > Into selection, Empty clipboard
  // (doc/DocClipboard.h).
  bool CopyToClipboard(TAstroDocument* doc = nullptr);
  TAstroDocument* PasteAsNew();
  bool PasteIntoSelection(TAstroDocument* doc = nullptr);
  void EmptyClipboard();
  // File > Save view after its dialog (doc/DocSaveView.h): the view written by path's
  // extension with the preferences' JPEG quality, orientation mark and annotation display.
  bool SaveView(const std::string& path, bool sixteenBit, TAstroDocument* doc = nullptr);
  // Both save commands and the close confirmation: names ending in ".bmp", ".jpg" or ".jpeg"
  // are always saved as a view; other data saves go to SaveDataInPlace.
  bool SaveToFile(const std::string& path, bool data, bool sixteenBit,
                  TAstroDocument* doc = nullptr);
  // Edit > Select > Point and Rectangle by coordinates.
  bool SelectPointByCoordinates(TAstroDocument* doc, TPromptHost* prompts);
  bool SelectRectByCoordinates(TAstroDocument* doc, TPromptHost* prompts);

  // The "File > New" dialog's values persist between uses (taken from the active image the
  // first time).
  TNewImageAnswer LastNewImage;
  bool NewImageAsked = false;
};
TKOMasterImage& MasterImage();
