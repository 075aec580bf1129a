// Copy and paste of images through two clipboards at once: Copy puts a rendered picture of the
// work area on the system clipboard for other programs and keeps the full data (float values,
// header, view settings, palette, calibration, selection mask) in the process-wide ClipImage.
// A paste inside the program uses that copy while the system clipboard still holds this
// program's picture; once another program has put a picture there, that picture is pasted.
//
// The system clipboard itself is the viewer's (QClipboard): it implements TSystemClipboard and
// installs it once. Without one (command line, tests that do not set one) the system clipboard
// is empty and only the internal copy exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"

class TAImage;
class TRunContext;
class TAstroDocument;
class TMadeDocument;

// A picture for the system clipboard: top-down rows of 0xFFRRGGBB words (the layout of a
// 32-bit RGB picture of the GUI, which can take the words without copying them).
struct TClipPicture {
  int Width = 0, Height = 0;
  TBitmapWords Words;
};

class TSystemClipboard {
 public:
  virtual ~TSystemClipboard() = default;
  // Empties the system clipboard, whatever it holds.
  virtual void Clear() = 0;
  // Puts the picture on the system clipboard (taking its words).
  virtual void PutPicture(TClipPicture&& picture) = 0;
  // Whether the system clipboard holds a picture (this program's or another's).
  virtual bool HasPicture() = 0;
  // Whether what the system clipboard holds is still what this program put there last.
  virtual bool HoldsOwnPicture() = 0;
  // The picture on the system clipboard as a bitmap (bottom-up, 0x00RRGGBB); false when there
  // is none or it cannot be read.
  virtual bool GetPicture(TBitmap32& bitmap) = 0;
};
void SetSystemClipboard(TSystemClipboard* clipboard);
TSystemClipboard* SystemClipboard();

// ---- pixel routines (pure: the caller takes the undo copy and commits) ----

// Pastes clip into target centred in the inclusive rectangle (x1, y1) - (x2, y2): clip pixel
// (j, i) goes to (x1 + ox + j, y1 + oy + i) when that lies in the rectangle (and the image);
// a clip mask blends by its weights with what is there; afterwards the target's own active
// selection blends the result with saved (the image before the paste). A grey clip fills every
// plane of a colour target; a colour clip gives a grey target its green plane.
void PasteCentred(TAImage& target, const TAImage& saved, const TAImage& clip, int x1, int y1,
                  int x2, int y2, int ox, int oy);
// The offsets that centre a clip of w x h in the rectangle: ((x2 - x1 + 1) - w) / 2 and the
// same for y, truncated toward zero.
void CentreOffsets(int x1, int y1, int x2, int y2, int w, int h, int& ox, int& oy);

// The paste modes of the "Paste into image" window.
enum class TPasteMode : int { Replace = 0, Add = 1, Subtract = 2 };
// Every target pixel from saved (the image before the window opened): outside the clip placed
// with its pixel (0, 0) at (x, y) the saved value; inside, the clip value c (Add: c + s,
// Subtract: s - c), blended with s by the clip's mask weight and by opacity (0 ... 1). The
// target's own selection plays no part. False (nothing done) when saved has another size.
bool ComposeClip(TAImage& target, const TAImage& saved, const TAImage& clip, TPasteMode mode,
                 double opacity, int x, int y);

// ---- the clipboard commands ----

// Whether the system clipboard holds a picture that is not this program's current copy: it
// holds a picture and either another program put it there or ClipImage is empty.
bool ForeignClipboard();
// Whether anything can be pasted: ClipImage holds a copy or the system clipboard a picture.
// (The menus' enabled state; the stored mask of the main window adds to "Empty clipboard".)
bool PasteAvailable();

// The work area of Copy: the rectangle selection, else the bounding rectangle of an active
// mask (isPart true in both cases), else the whole image.
void CopyArea(const TAstroDocument& doc, int& x1, int& y1, int& x2, int& y2, bool& isPart);

struct TCopyOptions {
  bool ShowAnnotations = true;  // annotations drawn into the picture
};
TCopyOptions CopyOptionsFromPreferences();

// A copy of the work area made aside, for ClipImage: pixels, data format, statistics, view
// range, transfer function, palette, a copy of the header (dimension cards rewritten for the
// size), the selection weights of that area and, when the image has a solution, the solution
// moved so that the clip's (0, 0) is the image's corner of the area. Picture is the clip as the
// window shows it at 100 %, with the north-east mark when the image has a solution and the
// document allows astrometry, and with the annotations (moved with the area) when they are
// shown.
struct TClipCopy {
  std::unique_ptr<TAImage> Clip;
  TClipPicture Picture;
  bool IsPart = false;  // a part of its image (the solution cards are rewritten on save)
};
// Makes the copy; reads the document and writes nothing else, so it may run on a worker while
// the document is left alone. Throws EImageError / std::bad_alloc when memory runs out.
void MakeClipCopy(const TAstroDocument& doc, TClipCopy& copy, const TCopyOptions& options);
// The copy becomes ClipImage (Serial 1); its picture stays in copy. Interface thread.
void TakeClipCopy(TClipCopy& copy);
// Both at once: picture gets the picture. On failure ClipImage is emptied and it throws.
void CopyWorkArea(const TAstroDocument& doc, TClipPicture& picture, const TCopyOptions& options);
// The work of a copy on a background runner: MakeClipCopy on the worker; delivered, the copy
// becomes ClipImage (or, when it failed, ClipImage is emptied) and finished gets the picture
// and the error text (empty when it worked). Nothing process-wide changes before delivery.
std::function<void(TRunContext&)> ClipboardCopyWork(
    const TAstroDocument& doc, const TCopyOptions& options,
    std::function<void(TClipPicture& picture, const std::string& error)> finished);
// Edit > Copy: the system clipboard is emptied, CopyWorkArea, the picture goes onto it.
// False without a document; an out-of-memory failure is reported.
bool CopyToClipboard(TAstroDocument* doc = nullptr);

// Edit > Paste > As new image: a foreign picture opens as a new document (ClipImage is emptied
// first), else the internal copy becomes one (pixels, view settings, palette, header with
// structural cards for BITPIX 32, calibration, selection); named NoNN.fit, modified, its view
// made and shown; the document set owns it. Null when there is nothing to paste or it fails
// (reported).
TAstroDocument* PasteAsNew();
// Edit > Paste > Into selection: needs a rectangle or mask ("A selection is required for this
// operation" titled "Paste" otherwise); undo copy, a foreign picture read into ClipImage, the
// clip pasted centred in the area, CommitChange. False when nothing was pasted.
bool PasteIntoSelection(TAstroDocument* doc = nullptr);
// Edit > Empty clipboard: both clipboards emptied (ClipImage 16 x 16, colour-ness kept, Serial
// 0). The main window empties its stored mask and refreshes the paste items.
void EmptyClipboard();
// Reads a foreign picture into ClipImage (keeping its Serial), as "Into selection" and the
// paste window do. False when there is none or it cannot be read.
bool ReadForeignIntoClip();

// ---- live previews and the "Paste into image" window ----

// One live preview (the histogram window or the paste window) at a time.
bool IsPreviewOpen();
void SetPreviewOpen(bool open);
// Prepares a document for a live preview: refused (null) while one is open; with the
// preference DuplicateOneOps the preview works on a duplicate, left in duplicate for the
// caller to keep (closed again when it does not); the outside value from the preferences; the
// undo copy.
TAstroDocument* PreparePreview(TAstroDocument& doc, TMadeDocument& duplicate);

// The state and commands of the "Paste into image" window; the window shows the fields and
// calls these. Opacity and mode confirmed with OK are remembered for the run.
class TPasteIntoSession {
 public:
  // Opens on the document at image pixel (x, y) (clamped into the image): a foreign picture is
  // read into ClipImage, PreparePreview runs, the remembered opacity and mode are taken, the
  // clip is centred on (x, y) and previewed. False (nothing changed) when refused or there is
  // nothing to paste. duplicate receives the duplicate document when the preferences ask for
  // one (the window shows it).
  bool Begin(TAstroDocument& doc, int x, int y, TMadeDocument& duplicate);
  // The window's fields: position of the clip's (0, 0), opacity in percent (0 ... 100; an
  // invalid entry counts as 100), mode.
  int X = 0, Y = 0;
  double OpacityPercent = 100;
  TPasteMode Mode = TPasteMode::Replace;
  // After a change of a field: ComposeClip and the views repainted (no statistics).
  void Preview();
  // The joystick: a press records the pointer and the fields; each move shifts the clip by
  // the pointer's motion scaled by sqrt(zoom / 48) (zoom: screen pixels per 48 image pixels
  // of the image window), a downward motion moving it down the picture; then Preview.
  void DragStart(int pointerX, int pointerY);
  void DragMove(int pointerX, int pointerY, int zoom);
  void DragEnd() { Dragging = false; }
  bool IsDragging() const { return Dragging; }
  // OK: opacity and mode remembered, statistics, modified, views.
  void Confirm();
  // Cancel: the image restored from the undo copy, which is then emptied (nothing to undo).
  void Cancel();
  // Closing by the title bar counts as OK; closing the document ends the session silently.
  void Close() { if (Doc) Confirm(); }
  void DocumentClosed(const TAstroDocument& doc) {
    if (&doc == Doc) End();
  }
  TAstroDocument* Document() const { return Doc; }

  static double RememberedOpacity;  // percent, initially 100
  static TPasteMode RememberedMode;  // initially Replace

 private:
  void End();
  TAstroDocument* Doc = nullptr;
  bool Dragging = false;
  int StartPX = 0, StartPY = 0, StartX = 0, StartY = 0;
};
