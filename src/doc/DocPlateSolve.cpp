#include "doc/DocPlateSolve.h"

#include "astro/PlateSolve.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

bool ApplyPlateSolution(TAstroDocument& doc, const TSolveResult& result) {
  if (!result.Solved) return false;
  doc.SnapshotForUndo();
  TAImage& im = *doc.Image;
  WriteSolutionCards(im.Header, result);
  im.ReadSolution();
  doc.SetModified(true);
  return true;
}
