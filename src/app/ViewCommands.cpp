/*
 * Holds the view commands, each of which starts from ResolveDocument and gives up when no document
 * results. Each one works out a new transfer code, view range or palette and hands it to
 * SetVisualization, SetPalette or the palette's copy. SetVisualization takes the code first, then
 * the high end, then the low end. Range and transfer changes end with Refresh, which redraws the
 * views and updates the caption.
 */
#include "app/ViewCommands.h"

#include "core/ImaColor.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "visual/Palette.h"
#include "visual/Visu.h"

namespace {
// Redraws every view of the document, then updates its caption.
void Refresh(TAstroDocument& doc) {
  doc.UpdateViews();
  doc.UpdateCaption(false);
}
}  // namespace

int TransferCode(TTransfer which, const TAstroDocument& doc) {
  switch (which) {
    case TTransfer::Linear: return 0;
    case TTransfer::Logarithmic: return -15;
    case TTransfer::Exponential: return 15;
    case TTransfer::Equalized: return kCodeEqualized;
    case TTransfer::Auto: {
      const TAImage& im = *doc.Image;
      // The red and blue planes go in as raw pointers, which are null where the image holds none.
      return ComputeAutoView(im.MainPlane, im.RedPlane.get(), im.BluePlane.get()).Code;
    }
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

bool ApplyViewRange(TAstroDocument* doc, TViewRange which, TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TAImage& im = *doc->Image;
  // A new range keeps the current transfer function; only the CCD range sets code 0.
  const int32_t code = im.TransferCode;
  switch (which) {
    case TViewRange::AutoAuto: {
      const TAutoView a = ComputeAutoView(im.MainPlane, im.RedPlane.get(), im.BluePlane.get());
      doc->SetVisualization(code, a.High, a.Low);
      break;
    }
    case TViewRange::MinMax:
      doc->SetVisualization(code, im.DataMax, im.DataMin);
      break;
    case TViewRange::CcdRange:
      // Data that lies within 0..255 is shown over 0..255; any value above 255 or below 0 widens
      // it to 0..65535.
      doc->SetVisualization(0, im.DataMax > 255 || im.DataMin < 0 ? 65535.0f : 255.0f, 0.0f);
      break;
    case TViewRange::UserDefined: {
      TPromptSetup setup;
      setup.Kind = TPromptKind::Ask2f;
      setup.Caption = "Min , Max  Visualization range ?";
      setup.FieldCount = 2;
      setup.Fields[0].Min = setup.Fields[1].Min = -1e25;
      setup.Fields[0].Max = setup.Fields[1].Max = 1e25;
      // Field 0 is the low end and field 1 the high end; the values come back in the same order.
      setup.Fields[0].Default = im.ViewLow;
      setup.Fields[1].Default = im.ViewHigh;
      // The fields start at the current range, not at remembered values of another image.
      setup.Remember = false;
      double values[3] = {0, 0, 0};
      std::string text;
      if (!RunPrompt(setup, prompts, values, text)) return false;
      // Equal or reversed ends are refused, and so is a NaN, because the negated comparison is
      // true for it.
      if (!(values[0] < values[1])) return false;
      doc->SetVisualization(code, static_cast<float>(values[1]), static_cast<float>(values[0]));
      break;
    }
  }
  Refresh(*doc);
  return true;
}

bool ApplyTransfer(TAstroDocument* doc, TTransfer which) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TAImage& im = *doc->Image;
  doc->SetVisualization(TransferCode(which, *doc), im.ViewHigh, im.ViewLow);
  Refresh(*doc);
  return true;
}

bool ApplyPalette(TAstroDocument* doc, int kind, TPromptHost* prompts) {
  doc = ResolveDocument(doc);
  // Kinds outside 0..SawTooth are refused before any prompt appears.
  if (!doc || kind < 0 || kind > PaletteKind::SawTooth) return false;
  int cycles = 0;
  if (kind == PaletteKind::SawTooth) {
    TPromptSetup setup;
    setup.Kind = TPromptKind::Ask1f;
    setup.Caption = "Cycles ?";
    setup.FieldCount = 1;
    setup.Fields[0].Min = 2, setup.Fields[0].Max = 50, setup.Fields[0].Default = 4;
    double values[3] = {4, 0, 0};
    std::string text;
    if (!RunPrompt(setup, prompts, values, text)) return false;
    // The prompt keeps the count between 2 and 50; any fraction is cut off.
    cycles = static_cast<int>(values[0]);
  }
  doc->SetPalette(kind, cycles);
  doc->UpdateCaption(false);
  return true;
}

bool ApplyPaletteFile(TAstroDocument* doc, const std::string& path) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TAPalette loaded;
  // The file is read into a separate palette first, so a failed read leaves the shown palette
  // untouched.
  if (!LoadPaletteFile(loaded, path)) return false;
  loaded.CopyTo(doc->Image->Visu.Palette);
  Refresh(*doc);
  return true;
}
