/*
 * Holds the application's current document set and the image commands that act on it. Lookup
 * functions read the set registered by SetDocumentSet. TKOMasterImage methods resolve a null
 * document to the active one. Arguments equal to kAskUser are turned into prompts through a
 * TPromptHost. Engine work runs inside Guarded, which shows EImageError and out-of-memory failures
 * in an error box and returns false or null instead.
 */
#include "doc/KOMaster.h"

#include <cmath>
#include <filesystem>
#include <new>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/Notify.h"
#include "doc/DocGeometry.h"
#include "files/ImaFiles.h"
#include "visual/Visu.h"

namespace {

// Null until SetDocumentSet is called; every lookup then yields null or 0.
TDocumentSet* gSet = nullptr;

// kAskUser is an exact sentinel value, compared without tolerance.
bool Asked(double v) { return v == kAskUser; }

// A whole number of a command argument, or false.
bool Whole(double v, int& out) {
  // Rejects NaN, infinities, fractions such as 12.5 and magnitudes above 2e9, so the cast below
  // stays within int.
  if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 2e9) return false;
  out = static_cast<int>(v);
  return true;
}

// Runs f, turning the engine's failures into the error box the command boundary shows.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const EImageError& e) {
    ShowError("Error", e.what());
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
  }
  return decltype(f())();
}

}  // namespace

void SetDocumentSet(TDocumentSet* set) { gSet = set; }
TDocumentSet* DocumentSet() { return gSet; }

// An active document without a view counts as none.
TAstroDocument* ActiveDocument() {
  TAstroDocument* doc = gSet ? gSet->Active() : nullptr;
  return doc && doc->HasView() ? doc : nullptr;
}

TAstroDocument* ResolveDocument(TAstroDocument* doc) { return doc ? doc : ActiveDocument(); }

int ImageCount() { return gSet ? static_cast<int>(gSet->Documents().size()) : 0; }

// Searches from the end of Documents(); with exclude1 null the active document is the one left
// out.
TAstroDocument* OtherDocument(TAstroDocument* exclude1, TAstroDocument* exclude2) {
  if (!exclude1) exclude1 = ActiveDocument();
  if (!gSet) return nullptr;
  const std::vector<TAstroDocument*> docs = gSet->Documents();
  for (auto it = docs.rbegin(); it != docs.rend(); ++it)
    if (*it != exclude1 && *it != exclude2) return *it;
  return nullptr;
}

// With duplicate short names, the one latest in Documents() wins.
TAstroDocument* FindDocumentByName(const std::string& shortName) {
  if (!gSet) return nullptr;
  const std::vector<TAstroDocument*> docs = gSet->Documents();
  for (auto it = docs.rbegin(); it != docs.rend(); ++it)
    if ((*it)->ShortName() == shortName) return *it;
  return nullptr;
}

// With two images, the other is returned without asking. With one or none and a title, an
// information box is shown and null returned. Otherwise the prompt host chooses; after a choice,
// doc is brought back to the front.
TAstroDocument* ChooseOtherDocument(TAstroDocument* doc, const std::string& title,
                                    TPromptHost* prompts) {
  const int count = ImageCount();
  if (count <= 1 && !title.empty()) {
    ShowInformation(title, "Two images are required for this operation");
    return nullptr;
  }
  if (count == 2 || (count < 2 && !doc)) return OtherDocument(doc);
  TAstroDocument* chosen = prompts ? prompts->ChooseDocument(doc, title) : nullptr;
  if (chosen && doc && gSet) gSet->BringToFront(*doc);
  return chosen;
}

// ---------------------------------------------------------------------------------------------
// One image

TKOMasterImage& MasterImage() {
  // Created on first use and shared by every caller.
  static TKOMasterImage master;
  return master;
}

bool TKOMasterImage::UndoRedo(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  return doc && doc->UndoRedo();
}

bool TKOMasterImage::Rotate180(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  return Guarded([&] {
    Rotate180Document(*doc);
    return true;
  });
}

bool TKOMasterImage::ConvertDataFormat(int target, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  // Only formats 0..3 are accepted; anything else returns false without a message.
  if (!doc || target < 0 || target > 3) return false;
  // An image already in that format is no failure: only Guarded's false (an error shown) is.
  return Guarded([&] {
    ConvertDocumentFormat(*doc, static_cast<TDataFormat>(target));
    return true;
  });
}

TOperationOutcome TKOMasterImage::ApplyOperation(int number, TAstroDocument* doc,
                                                 TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  TOperationOutcome out = ApplyOperationToDocument(doc, number, prompts, DocOptions());
  // A failure is shown only when it carries a message; the outcome is returned either way.
  if (out.Failed && !out.Message.empty()) ShowError(OpName(number), out.Message);
  return out;
}

TAstroDocument* TKOMasterImage::RotateByAngle(double angle, TAstroDocument* doc,
                                                              TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  if (Asked(angle)) {
    TPromptSetup setup;
    setup.Kind = TPromptKind::Ask1f;
    setup.Caption = " Angle ?";
    setup.Unit = std::string("\xC2\xB0");  // a new string: GCC 12 misreads assigning the literal
    setup.FieldCount = 1;
    setup.Fields[0].Min = -360, setup.Fields[0].Max = 360, setup.Fields[0].Default = 0;
    setup.Fields[0].Increment = 0.5, setup.Fields[0].Decimals = true;
    double values[3] = {0, 0, 0};
    std::string text;
    if (!RunPrompt(setup, prompts, values, text)) return nullptr;
    angle = values[0];
  }
  // A NaN angle fails the comparison, so NaN, magnitudes over 360 and 0 all return null without an
  // error box.
  if (!(std::fabs(angle) <= 360) || angle == 0) return nullptr;
  return Guarded([&] { return RotateToNew(*doc, angle).Keep(); });
}

TAstroDocument* TKOMasterImage::Rotate90(bool left, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  return Guarded([&] { return Rotate90ToNew(*doc, left).Keep(); });
}

TAstroDocument* TKOMasterImage::ResizeToNew(double width, double height,
                                                            int method, TAstroDocument* doc,
                                                            TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  TResizeAnswer a;
  a.Width = doc->Image->Width();
  a.Height = doc->Image->Height();
  // Any asked value opens the resize dialog, seeded with the current size. Otherwise a non-whole
  // width or height sends 0 x 0 on, and an out-of-range method falls back to 0.
  if (Asked(width) || Asked(height) || Asked(method)) {
    if (!prompts || !prompts->AskResize(a.Width, a.Height, a)) return nullptr;
  } else {
    if (!Whole(width, a.Width) || !Whole(height, a.Height)) a.Width = a.Height = 0;
    if (method < 0 || method >= kResizeMethodCount) method = 0;
    a.Method = static_cast<TResizeMethod>(method);
  }
  return Guarded([&] { return ::ResizeToNew(*doc, a.Width, a.Height, a.Method).Keep(); });
}

TAstroDocument* TKOMasterImage::CropToNew(double x1, double y1, double x2,
                                                          double y2, TAstroDocument* doc,
                                                          TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  TPlaneRect r{0, 0, 0, 0};
  // With all four corners given, they must be whole. Otherwise the rectangle comes, in order, from
  // the rectangle selection, the mask's work rectangle, a size prompt around a single selected
  // point, or a rectangle prompt.
  if (!Asked(x1) && !Asked(y1) && !Asked(x2) && !Asked(y2)) {
    if (!Whole(x1, r.X1) || !Whole(y1, r.Y1) || !Whole(x2, r.X2) || !Whole(y2, r.Y2)) {
      ShowError("Crop", "Invalid rectangle");
      return nullptr;
    }
  } else {
    int rx1, rx2, ry1, ry2;
    double px, py;
    if (doc->GetSelectionRect(rx1, rx2, ry1, ry2)) {
      r = TPlaneRect{rx1, ry1, rx2, ry2};
    } else if (doc->Image->Mask.IsActive() && doc->GetWorkRect(rx1, rx2, ry1, ry2)) {
      r = TPlaneRect{rx1, ry1, rx2, ry2};
    } else if (doc->PointCount() == 1 && doc->PointAt(0, px, py)) {
      TPromptSetup setup;
      setup.Kind = TPromptKind::Ask2f;
      setup.Caption = "Rectangle?";
      setup.FieldCount = 2;
      for (int i = 0; i < 2; ++i) {
        setup.Fields[i].Min = 4, setup.Fields[i].Max = kMaxDimension;
        setup.Fields[i].Default = i == 0 ? 200 : 150;
      }
      double values[3] = {0, 0, 0};
      std::string text;
      if (!RunPrompt(setup, prompts, values, text)) return nullptr;
      const int w = static_cast<int>(values[0]), h = static_cast<int>(values[1]);
      // Centred on the rounded point: (500.4, 300.6) with 200 x 150 gives [400, 226] to [599,
      // 375].
      r.X1 = static_cast<int>(std::lround(px)) - w / 2;
      r.Y1 = static_cast<int>(std::lround(py)) - h / 2;
      r.X2 = r.X1 + w - 1;
      r.Y2 = r.Y1 + h - 1;
    } else {
      if (!SelectRectByCoordinates(doc, prompts)) return nullptr;
      if (!doc->GetSelectionRect(rx1, rx2, ry1, ry2)) return nullptr;
      r = TPlaneRect{rx1, ry1, rx2, ry2};
    }
  }
  return Guarded([&] { return ::CropToNew(*doc, r).Keep(); });
}

TAstroDocument* TKOMasterImage::BinToNew(int mode, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  // Only modes 1 to 3 are accepted; others get an error box.
  if (mode < 1 || mode > 3) {
    ShowError("Error", "Binning mode");
    return nullptr;
  }
  return Guarded([&] { return ::BinToNew(*doc, mode).Keep(); });
}

TAstroDocument* TKOMasterImage::NewImage(double width, double height, int color,
                                                         int zoom, TPromptHost* prompts) {
  // Starts from the last answer. Until the dialog has once been confirmed, it is seeded from the
  // active image's size and colour. Given sizes must be whole and pass CheckNewSize.
  TNewImageAnswer a = LastNewImage;
  if (Asked(width) || Asked(height) || Asked(color)) {
    if (!NewImageAsked) {
      if (TAstroDocument* active = ActiveDocument()) {
        a.Width = active->Image->Width();
        a.Height = active->Image->Height();
        a.Color = active->Image->IsColor();
      }
    }
    if (!prompts || !prompts->AskNewImage(a)) return nullptr;
    if (a.Width < 1 || a.Width > kMaxDimension || a.Height < 1 || a.Height > kMaxDimension) {
      ShowError("New", "Min size is: 1 x 1\rMax size is: 20000 x 20000");
      return nullptr;
    }
    NewImageAsked = true;
    LastNewImage = a;
  } else {
    if (!Whole(width, a.Width) || !Whole(height, a.Height) || !CheckNewSize(a.Height, a.Width))
      return nullptr;
    a.Color = color != 0;
  }
  // A failed view creation returns null before the image is touched.
  TMadeDocument doc(TAstroDocument::CreateView(TAstroDocument::NewBlank(a.Width, a.Height, a.Color, false), zoom));
  if (!doc) return nullptr;
  TAImage& im = *doc->Image;
  im.SetDefaultHeader();
  im.Fill(0.0f);
  SetViewRange(im, 0, 65535.0f, 0.0f);
  FinishNewDocument(*doc);
  return doc.Keep();
}

TAstroDocument* TKOMasterImage::Duplicate(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return nullptr;
  return Guarded([&] { return doc->Duplicate().Keep(); });
}

namespace {
// Equal strings match at once; otherwise filesystem equivalence decides, and any error, such as a
// file that does not exist yet, counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}
}  // namespace

bool TKOMasterImage::SaveDataInPlace(const std::string& name, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  return Guarded([&] {
    // Edits the header editor refused stay there to be fixed; the file is not written.
    if (!doc->ApplyPendingHeaderEdits()) return false;
    // One image of several in its file (another HDU, a plane of a cube) is never written over
    // that file: the rest of it would be lost.
    if (doc->Image->Source.IsPartOfFile() && SameFile(name, doc->FileName)) {
      ShowError("ERROR", std::string(kMsgPartOfFile) + "\n" + name);
      return false;
    }
    // The header is prepared only after both refusals above, so a refused save leaves it
    // unchanged.
    doc->PrepareHeaderForSave(DocOptions());
    std::string message;
    if (!SaveImageFile(*doc->Image, name, message)) {
      ShowError("ERROR", message.empty() ? std::string(kMsgCannotWrite) : message);
      return false;
    }
    // The saved file holds this image alone.
    const bool colour = doc->Image->IsColor();
    // Resetting the source means a later save of this document to the same name is no longer
    // refused as part of a file.
    doc->Image->Source = TImageSource{0, 1, colour ? 3 : 1, colour};
    doc->FileName = name;
    doc->UpdateCaption(false);
    doc->ClearModified();
    return true;
  });
}

bool TKOMasterImage::SelectPointByCoordinates(TAstroDocument* doc, TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TPromptSetup setup;
  setup.Kind = TPromptKind::Ask2f;
  setup.Caption = "X , Y ?";
  setup.FieldCount = 2;
  // Each coordinate is bounded by the last pixel; the typed values are truncated to integers.
  setup.Fields[0].Max = doc->Image->Width() - 1;
  setup.Fields[1].Max = doc->Image->Height() - 1;
  double values[3] = {0, 0, 0};
  std::string text;
  if (!RunPrompt(setup, prompts, values, text)) return false;
  doc->SelectPoint(static_cast<int>(values[0]), static_cast<int>(values[1]));
  return true;
}

bool TKOMasterImage::SelectRectByCoordinates(TAstroDocument* doc, TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc || !prompts) return false;
  const int maxX = doc->Image->Width() - 1, maxY = doc->Image->Height() - 1;
  const TPlaneRect& last = DocOptions().LastRect;
  TRectAnswer a{last.X1, last.Y1, last.X2, last.Y2};
  // Starts from the options' last rectangle. An out-of-image corner shows a message and asks
  // again, up to 100 times; cancelling or the last attempt returns false.
  for (int attempt = 0;; ++attempt) {
    if (attempt >= 100 || !prompts->AskRect(maxX, maxY, a)) return false;
    const bool ok = a.X1 >= 0 && a.X1 <= maxX && a.X2 >= 0 && a.X2 <= maxX && a.Y1 >= 0 &&
                    a.Y1 <= maxY && a.Y2 >= 0 && a.Y2 <= maxY;
    if (ok) break;
    prompts->ShowInvalid("Rectangle", "Incorrect value");
  }
  // SelectRect takes both x values before both y values.
  doc->SelectRect(a.X1, a.X2, a.Y1, a.Y2);
  return true;
}
