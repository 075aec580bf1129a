/*
 * Adds, re-measures and finds stars in a document's star list, and carries the stars of one image
 * over to another. AddMeasuredStar appends and measures one star at a pixel. FindStarNear detects
 * and measures a candidate without adding it. CopyStarsFrom uses both to rebuild the list at
 * shifted positions. The list, the first two remembered positions in DocOptions and the stars
 * window's grid are the shared state each method keeps in step. Whether astrometry and photometry
 * are allowed decides the SkyValid and MagnitudeValid flags of every measured star.
 */
#include "doc/DocStars.h"

#include <algorithm>
#include <cmath>

#include "astro/PatternFinder.h"
#include "astro/StarOptions.h"
#include "astro/uFinder.h"
#include "astro/uPhotom.h"
#include "core/Errors.h"
#include "doc/uAstroDoc.h"

// A non-positive r1 replaces all three radii with the options' R1, R2 and R3. Returns the new
// star's index; if the measurement throws, the list is left as it was and the exception is passed
// on.
int TAstroDocument::AddMeasuredStar(int x, int y, float background, int r3, int r2, int r1) {
  const TStarOptions& o = StarOptions();
  if (r1 <= 0) r1 = o.R1, r2 = o.R2, r3 = o.R3;
  // Checked before the star is added: a failed measurement must not leave a half-made star.
  if (r1 > 200) throw EImageError("Star R1");
  TStarItem& s = Stars.AddAt(x, y, background, r3, r2, r1);
  const int index = Stars.Count() - 1;
  TDocOptions& d = DocOptions();
  // Only the first and second stars added to a list are remembered; later ones leave these
  // positions alone.
  if (Stars.Count() == 1) d.RememberedX1 = x, d.RememberedY1 = y;
  if (Stars.Count() == 2) d.RememberedX2 = x, d.RememberedY2 = y;
  try {
    // The third argument is true only when the caller passed kMeasureBackground as the background.
    MeasureStar(*Image, s, background == kMeasureBackground, nullptr, o.SNGain, o.Variance(),
                o.IterativeBkg);
  } catch (...) {
    Stars.Delete(index);
    throw;
  }
  // A solution the document does not allow gives no position or magnitude.
  if (!(Image->HasAstrometry && AstrometryAllowed)) s.SkyValid = false;
  if (!(Image->HasPhotometry && PhotometryAllowed)) s.MagnitudeValid = false;
  if (StarsWindow) StarsWindow->RefreshGrid();
  return index;
}

// Astrometric reference stars keep their catalog RA and Dec. Every other star follows the current
// solution: it is flagged invalid when none is allowed (its old coordinates stay), or recomputed
// otherwise.
void TAstroDocument::RefreshStarSky() {
  if (Stars.IsEmpty()) return;
  const bool sky = Image->HasAstrometry && AstrometryAllowed;
  for (TStarItem& s : Stars.Items) {
    if (s.AstroReference) continue;
    s.SkyValid = sky;
    if (!sky) continue;
    // As a measurement places it: at its centroid, to a millionth of a degree.
    const bool centroid = s.CentroidX > 0 && s.CentroidY > 0;
    double ra, dec;
    Image->PixelToSky(centroid ? s.CentroidX : s.X, centroid ? s.CentroidY : s.Y, ra, dec);
    s.RA = RoundTo(ra, -6);
    s.Dec = RoundTo(dec, -6);
  }
  if (StarsWindow) StarsWindow->RefreshGrid();
}

// False when R1 is outside 1..200, when no star is detected, or when the measured star fails
// IsValidStar; fx and fy are written only on success.
bool TAstroDocument::FindStarNear(int x, int y, bool snap, int& fx, int& fy, TStarItem* measured) const {
  const TStarOptions& o = StarOptions();
  if (o.R1 <= 0 || o.R1 > 200) return false;
  // Snapping, only while zoomed out, first moves the point to the brightest pixel of its 3 x 3
  // neighbourhood.
  if (snap && Zoom() < 0) {
    int bx = x, by = y;
    Image->BrightestIn(x - 1, x + 1, y - 1, y + 1, bx, by);
    x = bx, y = by;
  }
  int px, py;
  if (!DetectStarNear(*Image, x, y, o.R1 % 2 == 0, 4.5, o.DetectFWMax, o.DetectFWMin, px, py))
    return false;
  TStarItem item;
  item.X = px;
  item.Y = py;
  item.Background = kMeasureBackground;
  item.R1 = static_cast<uint8_t>(o.R1);
  // Clamped so that an option of 300 becomes 255 rather than wrapping to 44; R1 already fits after
  // the check above.
  item.R2 = static_cast<uint8_t>(std::clamp(o.R2, 0, 255));
  item.R3 = static_cast<uint8_t>(std::clamp(o.R3, 0, 255));
  MeasureStar(*Image, item, true, nullptr, o.SNGain, o.Variance(), o.IterativeBkg);
  if (!IsValidStar(item, 1e20, o.DetectSNMin)) return false;
  fx = px;
  fy = py;
  if (measured) {
    // A solution the document does not allow gives no position or magnitude.
    if (!(Image->HasAstrometry && AstrometryAllowed)) item.SkyValid = false;
    if (!(Image->HasPhotometry && PhotometryAllowed)) item.MagnitudeValid = false;
    *measured = item;
  }
  return true;
}

bool MarkDocumentStars(TAstroDocument& doc) {
  if (!MarkStars(*doc.Image, doc.Annotations, CameraImageOptions())) return false;
  doc.UpdateViews();
  return true;
}

// Count is zeroed first, so it reads 0 on every false return. The target list is cleared only once
// a shift is found.
bool CopyStarsFrom(TAstroDocument& doc, const TAstroDocument& other, int* count) {
  if (count) *count = 0;
  if (other.Stars.IsEmpty()) return false;
  const TImageShift shift = FindImageShift(*doc.Image, *other.Image);
  if (!shift.Found) return false;
  // The other list may be this very list (the same document twice): work on a copy.
  const TStarList source = other.Stars;
  doc.ClearStars();
  int added = 0;
  for (const TStarItem& s : source.Items) {
    const double cx = s.CentroidX > 0 && s.CentroidY > 0 ? s.CentroidX : s.X;
    const double cy = s.CentroidX > 0 && s.CentroidY > 0 ? s.CentroidY : s.Y;
    // Moved by the shift and rounded to the nearest pixel: a centroid at 100.4 with DX 3.0 is
    // looked for at 97.
    const int x = static_cast<int>(std::nearbyint(cx - shift.DX));
    const int y = static_cast<int>(std::nearbyint(cy - shift.DY));
    int fx, fy;
    // Source stars with no detectable star near their shifted place are dropped.
    if (!doc.FindStarNear(x, y, false, fx, fy)) continue;
    TStarItem& t = doc.Stars[doc.AddMeasuredStar(fx, fy)];
    if (s.AstroReference) {
      // Reference values come from the source star, so sky validity is forced back on even where
      // AddMeasuredStar cleared it.
      t.AstroReference = t.SkyValid = true;
      t.RA = s.RA;
      t.Dec = s.Dec;
    }
    if (s.PhotoReference) {
      t.PhotoReference = t.MagnitudeValid = true;
      t.Magnitude = s.Magnitude;
    }
    ++added;
  }
  if (count) *count = added;
  doc.UpdateOverlays();
  if (doc.StarsWindow) doc.StarsWindow->RefreshGrid();
  return true;
}
