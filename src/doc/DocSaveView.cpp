/*
 * Saves the image as it is displayed and answers the save dialog's questions about types,
 * extensions and names. The dialog uses ViewSaveTypes and the name helpers. SaveView checks the
 * extension, applies pending header edits for PNG, and calls WriteViewFile. WriteViewFile picks a
 * writer from the extension: a 16-bit stretch of the data, or an 8-bit rendered picture with the
 * annotations and the optional north-east mark. After a successful write, SaveView adopts the path
 * as the document's name. The TKOMasterImage members are the command objects' entry points and
 * resolve the document first.
 */
#include "doc/DocSaveView.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibOS.h"
#include "core/Notify.h"
#include "doc/DocOptions.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "files/FileAccess.h"
#include "files/PictureRows.h"
#include "visual/NorthEastMark.h"
#include "visual/Palette.h"
#include "visual/ViewPicture.h"
#include "visual/VisuStretch.h"

namespace {

constexpr const char* kUnknownViewType =
    "Save view writes .jpg, .jpeg, .png, .tif, .tiff and .bmp files";

// Start of the file name part of a path.
size_t NameStart(const std::string& path) {
  // Only '/' separates folders here: "a/b.c/d" gives 6.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

const std::vector<TViewSaveType>& ViewSaveTypes() {
  // An entry's position plus one is the dialog's type index, from 1 for JPEG to 7 for All files.
  static const std::vector<TViewSaveType> types = {
      {"JPEG, *.jpg (8 bit)", "*.jpg;*.jpeg", ".jpg", false},
      {"PNG, *.png (8 bit)", "*.png", ".png", false},
      {"PNG, *.png (16 bit)", "*.png", ".png", true},
      {"TIFF, *.tif (8 bit)", "*.tif;*.tiff", ".tif", false},
      {"TIFF, *.tif (16 bit)", "*.tif;*.tiff", ".tif", true},
      {"BMP, *.bmp (8 bit)", "*.bmp", ".bmp", false},
      {"All files, *.*", "*.*", "", false},
  };
  return types;
}

std::string ViewSaveExtension(int index) {
  const auto& t = ViewSaveTypes();
  // Index 7 (All files) and any index outside 1 to 7 give "".
  return index >= 1 && index <= static_cast<int>(t.size()) ? t[size_t(index - 1)].Extension : "";
}

std::string DataSaveExtension(int index) {
  static const char* const kExt[] = {".fit", ".png", ".tif", ".txt", ".raw"};
  return index >= 1 && index <= 5 ? kExt[index - 1] : "";
}

// These are positions 3 and 5 of the type table, the 16-bit PNG and TIFF.
bool ViewTypeIsSixteenBit(int index) { return index == 3 || index == 5; }

std::string ChangeFileExtension(const std::string& path, const std::string& ext) {
  const size_t start = NameStart(path);
  const size_t dot = path.rfind('.');
  // A dot before the name start is kept: "dir.v2/img" with ".png" gives "dir.v2/img.png", and
  // "a/b.fit" gives "a/b.png".
  std::string base = dot != std::string::npos && dot >= start ? path.substr(0, dot) : path;
  return base + ext;
}

std::string ViewSavePath(const std::string& typed, int index) {
  const std::string ext = ViewSaveExtension(index);
  return ext.empty() ? typed : ChangeFileExtension(typed, ext);
}

std::string ViewDialogProposal(const TAstroDocument& doc, int index) {
  const std::string ext = ViewSaveExtension(index);
  // With no extension, ChangeFileExtension with "" strips the short name's own extension.
  return ext.empty() ? ChangeFileExtension(doc.ShortName(), "") : doc.NameWithExtension(ext);
}

std::string ViewDialogNameForType(const std::string& typed, int index) {
  const std::string ext = ViewSaveExtension(index);
  return ext.empty() ? typed : ChangeFileExtension(typed, ext);
}

TViewDialogState& ViewDialogState() {
  // Function-local static: a single state per process, made on first use.
  static TViewDialogState state;
  return state;
}

bool IsViewOnlyName(const std::string& path) {
  const std::string e = LowerCaseExtension(path);
  return e == ".bmp" || e == ".jpg" || e == ".jpeg";
}

TViewOutput ViewOutputFor(const std::string& path, bool sixteenBit) {
  const std::string e = LowerCaseExtension(path);
  if (e == ".bmp") return TViewOutput::Bmp;
  if (e == ".jpg" || e == ".jpeg") return TViewOutput::Jpeg;
  if (e == ".tif" || e == ".tiff") return sixteenBit ? TViewOutput::Tiff16 : TViewOutput::Tiff8;
  if (e == ".png") return sixteenBit ? TViewOutput::Png16 : TViewOutput::Png8;
  return TViewOutput::None;
}

TViewSaveOptions ViewSaveOptionsFromPreferences() {
  const TDocOptions& o = DocOptions();
  TViewSaveOptions v;
  v.JpegCompress = o.JpegCompress;
  v.NorthEastMark = o.SaveNEMark;
  v.ShowAnnotations = o.ShowAnnotations;
  return v;
}

bool ViewWantsNorthEastMark(const TAstroDocument& doc, const TViewSaveOptions& options) {
  return options.NorthEastMark && doc.Image->HasAstrometry && doc.AstrometryAllowed;
}

bool ViewPictureIsColor(const TAstroDocument& doc, const TViewSaveOptions& options) {
  const TAImage& im = *doc.Image;
  return im.IsColor() || !im.Visu.Palette.IsGray() || doc.Annotations.Count() > 0 ||
         ViewWantsNorthEastMark(doc, options);
}

std::string ViewHeaderText(const TAstroDocument& doc, bool sixteenBit,
                           const TViewSaveOptions& options) {
  TFitsStrings header = doc.Image->Header;
  // The display cards describe the saved picture, whose values already carry the stretch: 0 to
  // 255, or 0 to 65535 for 16 bits.
  header.WriteDisplayKeys(0, sixteenBit ? 65535 : 255, 0, nullptr);
  header.DeleteKey("NUBIUCRV");
  // Annotations are drawn only into 8-bit pictures, so a 16-bit PNG always carries them as cards.
  const bool drawn = !sixteenBit && options.ShowAnnotations && doc.Annotations.Count() > 0;
  if (drawn)
    header.DeleteAnnotationCards();
  else
    WriteAnnotationCards(header, doc.Annotations);
  return header.ToEmbeddedText();
}

bool WriteViewFile(TAstroDocument& doc, const std::string& path, bool sixteenBit,
                   const TViewSaveOptions& options) {
  const TViewOutput out = ViewOutputFor(path, sixteenBit);
  if (out == TViewOutput::None || !doc.Image) return false;
  TAImage& image = *doc.Image;
  // An empty image or one without main plane data writes nothing.
  if (image.Width() < 1 || image.Height() < 1 || !image.MainPlane.Data) return false;
  try {
    // The header editor's pending edits go into the header a PNG carries; refused edits (the
    // editor says why) stop the save.
    if ((out == TViewOutput::Png8 || out == TViewOutput::Png16) && !doc.ApplyPendingHeaderEdits())
      return false;
    const TAMask* mask = image.Mask.IsActive() ? &image.Mask : nullptr;
    // The 16-bit outputs compute the stretch from the data rows and draw no annotations or mark;
    // the TIFF gets no header and no mask.
    if (out == TViewOutput::Png16 || out == TViewOutput::Tiff16) {
      TStretchRows rows(image);
      if (out == TViewOutput::Tiff16) return WriteTiffSamples(rows, path, 16);
      return WritePngSamples(rows, path, ViewHeaderText(doc, true, options), mask, 16);
    }
    TNorthEastMark mark;
    // When no mark is wanted, the mark stays unbuilt and the picture gets it empty.
    if (ViewWantsNorthEastMark(doc, options)) mark.Build(image);
    TViewContent content;
    content.Image = &image;
    content.Annotations = &doc.Annotations;
    content.ShowAnnotations = options.ShowAnnotations;
    content.Mask = options.MaskOverlay;
    auto source = std::make_unique<TViewPicture>(content, &mark);
    TViewPicture& picture = *source;
    picture.SetBandRows(options.BandRows);
    const bool color = ViewPictureIsColor(doc, options);
    switch (out) {
      case TViewOutput::Bmp: return WriteBmpPicture(picture, path, color);
      case TViewOutput::Jpeg:
        // Quality example: JpegCompress 10 gives 91; 0 is clamped to 1 and gives 100; 150 is
        // clamped to 100 and gives 1.
        return WriteJpegPicture(picture, path, 101 - std::clamp(options.JpegCompress, 1, 100));
      case TViewOutput::Tiff8: return WriteTiffPicture(picture, path, color);
      case TViewOutput::Png8:
        return WritePngPicture(picture, path, ViewHeaderText(doc, false, options), mask, color);
      default: return false;
    }
  } catch (const std::exception&) {
    // Exceptions from rendering or writing become a plain false, which SaveView reports as a write
    // error.
    return false;
  }
}

bool SaveView(TAstroDocument& doc, const std::string& path, bool sixteenBit,
              const TViewSaveOptions& options) {
  if (ViewOutputFor(path, sixteenBit) == TViewOutput::None) {
    ShowError("ERROR", kUnknownViewType);
    return false;
  }
  const TViewOutput out = ViewOutputFor(path, sixteenBit);
  if ((out == TViewOutput::Png8 || out == TViewOutput::Png16) && !doc.ApplyPendingHeaderEdits())
    return false;
  if (!WriteViewFile(doc, path, sixteenBit, options)) {
    ShowError("ERROR", std::string(kMsgCannotWrite) + "\n" + path);
    return false;
  }
  const TAImage& im = *doc.Image;
  // Only an image read from an 8-bit picture with integer data inside 0 to 255 loses nothing in
  // the view, so only such an image counts as saved.
  if ((im.LoadFlags & LoadFlag::Picture8) && !im.IsFloat && im.DataMin >= 0 && im.DataMax <= 255) {
    doc.Image->Modified = false;
    doc.Annotations.Modified = false;
  }
  // The document takes the view file's name whether or not its modified marks were cleared.
  doc.FileName = path;
  doc.UpdateCaption(false);
  return true;
}

// ---- the command objects' doors ----

bool TKOMasterImage::SaveView(const std::string& path, bool sixteenBit, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  try {
    return ::SaveView(*doc, path, sixteenBit, ViewSaveOptionsFromPreferences());
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
    return false;
  }
}

bool TKOMasterImage::SaveToFile(const std::string& path, bool data, bool sixteenBit,
                                TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  // Data saves go to SaveDataInPlace unless the name is a view-only type. With data set, "x.jpg"
  // is still saved as a view, while "x.png" is saved as data.
  if (data && !IsViewOnlyName(path)) return SaveDataInPlace(path, doc);
  return SaveView(path, sixteenBit, doc);
}
