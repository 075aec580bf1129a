/*
 * Runs a plate solve on the document's image and writes a successful result into its header.
 * RunPlateSolveRow builds hints from the header and the preferences and solves a copy of the image
 * as cancellable long work. Only on success does it call ApplyPlateSolution, which takes an undo
 * copy, writes the cards and makes the image and star overlay re-read them. SolutionSummary
 * formats the result for the user.
 */
#include "doc/DocPlateSolve.h"

#include <cstdio>
#include <memory>

#include "astro/PlateSolve.h"
#include "astro/PlateSolveOptions.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/Notify.h"
#include "doc/KOMaster.h"
#include "doc/LongWork.h"
#include "doc/uAstroDoc.h"

bool ApplyPlateSolution(TAstroDocument& doc, const TSolveResult& result) {
  if (!result.Solved) return false;
  // The undo copy is taken before the cards are written, so undo restores the header without the
  // solution.
  doc.SnapshotForUndo();
  TAImage& im = *doc.Image;
  WriteSolutionCards(im.Header, result);
  // The cards are read back, so the image's solution fields come from what the header now holds.
  im.ReadSolution();
  doc.RefreshStarSky();
  doc.SetModified(true);
  return true;
}

std::string SolutionSummary(const TSolveResult& r) {
  // snprintf cuts output longer than 512 bytes. The temporary string for the distortion order
  // lives until the call ends, so its c_str stays valid.
  char text[512];
  std::snprintf(text, sizeof text,
                "Centre  RA %s  Dec %s\nScale %.3f\"/pixel, up at %.2f\u00b0 east of north, %s\n"
                "%d of %d stars matched, residual %.2f\" (%.2f pixel)%s\nIndex %s, %.1f s",
                FormatHms1(r.CenterRa).c_str(), FormatDms0(r.CenterDec).c_str(), r.Scale, r.Rotation,
                r.Parity < 0 ? "mirrored" : "as seen on the sky", r.Matched, r.Stars, r.RmsArcsec,
                r.RmsPixels, r.SipOrder ? (", distortion of order " + std::to_string(r.SipOrder)).c_str() : "",
                r.Index.c_str(), r.Seconds);
  return text;
}

TCommandStatus RunPlateSolveRow(const TCommand&, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  const TPlateSolveOptions& options = PlateSolveOptions();
  TSolveHints hints = HintsFromImage(*doc->Image);
  ApplyPlateSolveOptions(hints, doc->Image->Width(), options);
  // The solve reads a copy: after a Cancel it may run on for a moment, and the window may
  // have closed by then.
  auto image = std::make_shared<TAImage>();
  doc->Image->CloneInto(*image);
  // Both objects are held through shared pointers captured by value, so the worker keeps them
  // alive after this frame or its window has gone.
  auto result = std::make_shared<TSolveResult>();
  const bool finished = RunLongWork(
      "Plate solve", [image, result, hints, folder = IndexFolderOf(options)](
                         const std::atomic<bool>& cancel, const TLongWorkProgress& progress) {
        *result = PlateSolve(*image, hints, folder, &cancel, progress);
      });
  if (!finished || !result->Solved) {
    // Work that did not finish was cancelled and is reported as "Cancelled"; a finished but failed
    // solve gives the solver's own message.
    call.Message = finished ? result->Message : "Cancelled";
    // On a call with arguments only call.Message reports the outcome, and no box is shown.
    if (!call.WithArgs) {
      // The user's own Cancel is no error; both say that nothing was written.
      if (call.Message == "Cancelled")
        ShowInformation("Plate solve", "Cancelled: the header is unchanged.");
      else
        ShowError("Plate solve", call.Message + ".\nThe header is unchanged.");
    }
    return TCommandStatus::Failed;
  }
  ApplyPlateSolution(*doc, *result);
  doc->UpdateViews();
  if (!call.WithArgs) ShowInformation("Plate solve", SolutionSummary(*result));
  return TCommandStatus::Done;
}
