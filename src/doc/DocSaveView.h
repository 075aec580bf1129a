// File > Save view: the image as it is seen (view range, transfer function, palette) rather
// than its data. Eight-bit outputs (JPEG, PNG, TIFF, BMP) are the picture the image window
// shows at 100 %, with the annotations when they are shown; sixteen-bit outputs (PNG, TIFF)
// are the same stretch computed at 16-bit resolution from the data. Every output is made and
// written band by band through the safe-save path.
//
// The save dialog is the window's; everything it needs to decide is here: the type table, the
// extension of a type, the path a choice gives, and the save itself.
#pragma once

#include <string>
#include <vector>

#include "visual/ViewTiles.h"

class TAstroDocument;

// The types of the view save dialog, in dialog order (type index 1 ... 7).
struct TViewSaveType {
  const char* Filter;     // "JPEG, *.jpg (8 bit)"
  const char* Patterns;   // "*.jpg;*.jpeg"
  const char* Extension;  // ".jpg"; "" for "All files, *.*"
  bool SixteenBit;
};
const std::vector<TViewSaveType>& ViewSaveTypes();
// The extension the view dialog's type index gives: 1 ".jpg", 2 and 3 ".png", 4 and 5 ".tif",
// 6 ".bmp", anything else "".
std::string ViewSaveExtension(int index);
// The same for the data save dialog: 1 ".fit", 2 ".png", 3 ".tif", 4 ".txt", 5 ".raw".
std::string DataSaveExtension(int index);
// Types 3 and 5.
bool ViewTypeIsSixteenBit(int index);
// path with the extension of its file name replaced by ext (the extension removed when ext is
// empty); a dot in a folder name is not an extension.
std::string ChangeFileExtension(const std::string& path, const std::string& ext);
// The path a confirmed view dialog gives: the typed name with the extension of the chosen
// type. "All files, *.*" keeps the name as typed, so that its extension picks the writer.
std::string ViewSavePath(const std::string& typed, int index);
// The name the dialog proposes: the document's short name with the extension of the current
// type ("All files" gives the name without extension).
std::string ViewDialogProposal(const TAstroDocument& doc, int index);
// The dialog's type changed: the typed name with the new type's extension, or unchanged when
// the type has none.
std::string ViewDialogNameForType(const std::string& typed, int index);
// The view dialog's state for the run (type index 1 ... 7 and folder), kept by the window
// between uses.
struct TViewDialogState {
  int TypeIndex = 1;
  std::string Folder;
};
TViewDialogState& ViewDialogState();
// Names saved as views whichever dialog produced them: ".bmp", ".jpg", ".jpeg".
bool IsViewOnlyName(const std::string& path);

enum class TViewOutput { None, Jpeg, Png8, Png16, Tiff8, Tiff16, Bmp };
// The writer of a path (by its extension, any letter case) and the 16-bit choice: 16-bit is
// honoured by PNG and TIFF only.
TViewOutput ViewOutputFor(const std::string& path, bool sixteenBit);

struct TViewSaveOptions {
  int JpegCompress = 10;       // quality 101 - JpegCompress
  bool NorthEastMark = false;  // the orientation mark on pictures of solved images
  bool ShowAnnotations = true;
  // The selection-mask overlay the image window shows (its TViewContent's), drawn into the
  // 8-bit pictures like the annotations.
  TMaskOverlay MaskOverlay = TMaskOverlay::None;
  // Band height of the rendered picture (0: the writers choose). Any height gives the same
  // file.
  int BandRows = 0;
};
// JpegCompress, SaveNEMark and ShowAnnotations from the preferences (DocOptions).
TViewSaveOptions ViewSaveOptionsFromPreferences();

// Whether the 8-bit picture outputs (BMP, 8-bit TIFF and PNG) of the document are colour: the
// image is colour, its palette is not grey, the document has annotations, or the green
// orientation mark is drawn. JPEG is always colour; the 16-bit outputs follow the image.
bool ViewPictureIsColor(const TAstroDocument& doc, const TViewSaveOptions& options);
// Whether the north-east mark goes into the picture: asked for, the image has a solution and
// the document allows astrometry.
bool ViewWantsNorthEastMark(const TAstroDocument& doc, const TViewSaveOptions& options);
// The FITS header text a PNG view carries: the document's header with the display cards of
// the saved picture (ZIDERAZA 0, NUBIUMAX 255 or 65535, NUBIUTYP 0), so the file reopens
// looking the same, and the document's current annotations as cards unless they are drawn into
// the picture (then none, so they are not drawn twice). The document's own header is not
// changed.
std::string ViewHeaderText(const TAstroDocument& doc, bool sixteenBit,
                           const TViewSaveOptions& options);

// Writes the view file by path's extension; false when the extension is not one of the view
// types or the writer failed (an existing file is then left as it was). Pending edits of the
// header editor are applied first for PNG, whose header travels with the file; edits the
// editor refuses stop the save (false, the editor shows why).
bool WriteViewFile(TAstroDocument& doc, const std::string& path, bool sixteenBit,
                   const TViewSaveOptions& options);
// The command after the dialog: WriteViewFile; on success an image read from an 8-bit picture
// with integer data in 0 ... 255 is no longer marked modified (nothing was lost), the
// document takes path as its file name and its caption follows. On failure the error box
// "ERROR" says why and the document keeps its name and modified mark. The window adds the
// path to the recent files with its thumbnail.
bool SaveView(TAstroDocument& doc, const std::string& path, bool sixteenBit,
              const TViewSaveOptions& options);
