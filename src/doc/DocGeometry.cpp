/*
 * Runs the geometric and format commands at the document level. Each pixel operation returns a
 * TGeoMap, and MoveDocumentExtras uses it to carry the annotations, marked points, stars and
 * selection rectangle to the new pixels. The size-changing commands follow one path: NewLike makes
 * the document, the pixel routine fills it, CarryExtras copies and moves the extras, and
 * FinishNewDocument names it, marks it modified and shows it. Of the in-place commands,
 * Rotate180Document and ConvertDocumentFormat take the undo copy themselves; FlipDocument and
 * ShiftDocument leave it to their caller.
 */
#include "doc/DocGeometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/Notify.h"

namespace {

// NaN fails v == v and becomes 0. Clamping to ±1e9 before the cast keeps the int conversion from
// overflowing. nearbyint uses the current rounding mode, so under the default mode 2.5 becomes 2.
int RoundCoord(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}

bool IsLineKind(int kind) { return kind == akArrow || kind == akRuler; }

// Every figure about its centre (its size turned with it for quarter turns), lines by their
// end points: the general map for turns, which the list has no move of its own for.
void TurnAnnotations(TAnnotationList& list, const TGeoMap& m) {
  // When |B| exceeds |A|, the figure's half-width and half-height trade places below; otherwise
  // the box keeps its proportions.
  const bool quarter = std::fabs(m.B) > std::fabs(m.A);
  for (const auto& a : list.Items) {
    if (IsLineKind(a->Kind)) {
      double x, y;
      m.Apply(a->X1, a->Y1, x, y);
      a->X1 = RoundCoord(x), a->Y1 = RoundCoord(y);
      m.Apply(a->X2, a->Y2, x, y);
      a->X2 = RoundCoord(x), a->Y2 = RoundCoord(y);
      continue;
    }
    double cx, cy;
    // Only the centre is mapped, and the box is rebuilt around it so it stays axis-aligned. For
    // example, (10,20)-(14,22) has centre (12,21), hw 2 and hh 1; with quarter set, these become
    // hw 1 and hh 2.
    m.Apply((a->X1 + a->X2) / 2.0, (a->Y1 + a->Y2) / 2.0, cx, cy);
    double hw = (a->X2 - a->X1) / 2.0, hh = (a->Y2 - a->Y1) / 2.0;
    if (quarter) std::swap(hw, hh);
    a->X1 = RoundCoord(cx - hw), a->X2 = RoundCoord(cx + hw);
    a->Y1 = RoundCoord(cy - hh), a->Y2 = RoundCoord(cy + hh);
  }
}

void MoveAnnotations(TAnnotationList& list, const TGeoMap& m) {
  // An empty list returns here, so its Modified flag is left untouched.
  if (list.IsEmpty()) return;
  switch (m.Kind) {
    case TGeoKind::Identity: return;
    case TGeoKind::FlipX: list.MirrorX(m.OldWidth); break;
    case TGeoKind::FlipY: list.MirrorY(m.OldHeight); break;
    case TGeoKind::Rotate180:
      list.MirrorX(m.OldWidth);
      list.MirrorY(m.OldHeight);
      break;
    case TGeoKind::Shift:
    case TGeoKind::Crop:
      // C and F are rounded to whole-pixel offsets, and the list clips its figures to the new
      // size.
      list.MoveAndClip(m.NewWidth, m.NewHeight, RoundCoord(m.C), RoundCoord(m.F));
      break;
    case TGeoKind::Resize:
    case TGeoKind::Bin:
      // The list is scaled by E and A, then moved only when an offset survives rounding.
      list.ScaleAll(m.E, m.A);
      if (RoundCoord(m.C) != 0 || RoundCoord(m.F) != 0) list.MoveAll(RoundCoord(m.C), RoundCoord(m.F));
      break;
    case TGeoKind::Rotate90Left:
    case TGeoKind::Rotate90Right:
    case TGeoKind::Rotate: TurnAnnotations(list, m); break;
  }
  // Reached for every kind except Identity.
  list.Modified = true;
}

// Points and stars outside the new picture are dropped: they marked pixels that are gone.
void MovePoints(TPointList& points, const TGeoMap& m) {
  // Survivors go into a fresh list that is swapped in, so points mapped outside the new picture
  // disappear.
  TPointList kept;
  for (const TMarkedPoint& p : points) {
    double x, y;
    m.Apply(p.X, p.Y, x, y);
    TMarkedPoint q;
    q.X = RoundCoord(x), q.Y = RoundCoord(y);
    if (q.X < 0 || q.Y < 0 || q.X >= m.NewWidth || q.Y >= m.NewHeight) continue;
    if (p.CX > 0 && p.CY > 0) {
      m.Apply(p.CX, p.CY, q.CX, q.CY);
      // A centroid at 0 means "not measured": keep the mapped one only where it stays positive.
      if (!(q.CX > 0 && q.CY > 0)) q.CX = q.CY = 0;
    }
    kept.push_back(q);
  }
  points.swap(kept);
}

// Measured stars move the same way; their measurements stay as they were taken.
void MovePoints(TStarList& stars, const TGeoMap& m) {
  std::vector<TStarItem> kept;
  for (const TStarItem& p : stars.Items) {
    double x, y;
    m.Apply(p.X, p.Y, x, y);
    // The whole item is copied, so only the position and the centroid change.
    TStarItem q = p;
    q.X = RoundCoord(x), q.Y = RoundCoord(y);
    if (q.X < 0 || q.Y < 0 || q.X >= m.NewWidth || q.Y >= m.NewHeight) continue;
    if (p.CentroidX > 0 && p.CentroidY > 0) {
      double cx, cy;
      m.Apply(p.CentroidX, p.CentroidY, cx, cy);
      q.CentroidX = static_cast<float>(cx), q.CentroidY = static_cast<float>(cy);
      if (!(q.CentroidX > 0 && q.CentroidY > 0)) q.CentroidX = q.CentroidY = 0;
    }
    kept.push_back(q);
  }
  stars.Items.swap(kept);
}

}  // namespace

void MoveDocumentExtras(TAstroDocument& doc, const TGeoMap& m) {
  // The Identity map changes nothing, so the extras are left as they are.
  if (m.Kind == TGeoKind::Identity) return;
  MoveAnnotations(doc.Annotations, m);
  MovePoints(doc.Points, m);
  MovePoints(doc.Stars, m);
  // The rectangle selection is mapped and then clamped to the new picture. If the clamp empties
  // it, the selection is switched off. For example, a mapped X1 of 105 with NewWidth 100 clamps X2
  // to 99, which is below X1.
  if (doc.SelectionKind == 1) {
    TPlaneRect r = m.ApplyRect(doc.SelRect);
    r.X1 = std::max(r.X1, 0), r.Y1 = std::max(r.Y1, 0);
    r.X2 = std::min(r.X2, m.NewWidth - 1), r.Y2 = std::min(r.Y2, m.NewHeight - 1);
    if (r.X2 < r.X1 || r.Y2 < r.Y1) {
      doc.SetSelectionKind(0);
    } else {
      doc.SelRect = r;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// In place

TGeoMap FlipDocument(TAstroDocument& doc, bool horizontal) {
  const TGeoMap m = FlipImage(*doc.Image, horizontal);
  // The solution is flagged only when the image has astrometry.
  if (doc.Image->HasAstrometry) doc.SolutionChanged = true;
  MoveDocumentExtras(doc, m);
  return m;
}

TGeoMap ShiftDocument(TAstroDocument& doc, double dx, double dy) {
  const TGeoMap m = ShiftFast(*doc.Image, false, true, dx, dy);
  // A shift that rounds to no movement leaves the solution unflagged.
  if (doc.Image->HasAstrometry && (m.C != 0 || m.F != 0)) doc.SolutionChanged = true;
  MoveDocumentExtras(doc, m);
  return m;
}

void Rotate180Document(TAstroDocument& doc) {
  // The snapshot must come before the pixels turn, or undo would restore the turned image.
  doc.SnapshotForUndo();
  const TGeoMap m = Rotate180(*doc.Image);
  if (doc.Image->HasAstrometry) doc.SolutionChanged = true;
  MoveDocumentExtras(doc, m);
  doc.Image->Mask.Changed();
  doc.SetModified(true);
  doc.UpdateViews();
}

bool ConvertDocumentFormat(TAstroDocument& doc, TDataFormat target) {
  // Returns before the snapshot, so an image already in that format leaves the undo state alone.
  if (IsDataFormat(*doc.Image, target)) return false;
  doc.SnapshotForUndo();
  try {
    ConvertDataFormat(*doc.Image, target);
  } catch (...) {
    // The image stays as it was; the copy would undo nothing.
    TAstroDocument::DiscardUndo();
    throw;
  }
  doc.CommitChange();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Into a new document

void FinishNewDocument(TAstroDocument& doc) {
  // Data that is not float is rounded to whole values before the document is named and shown.
  if (!doc.Image->IsFloat) doc.Image->RoundAll();
  doc.AssignDefaultName(0);
  doc.Image->Mask.Changed();
  doc.RefreshAndShow();
  doc.SetModified(true);
}

namespace {

// The source's annotations, points and stars copied into dst and moved along m; the
// selection rectangle too when it survives.
void CarryExtras(const TAstroDocument& src, TAstroDocument& dst, const TGeoMap& m) {
  // Clearing first drops whatever annotations the new document started with.
  dst.Annotations.Clear();
  src.Annotations.CopyTo(dst.Annotations);
  dst.Points = src.Points;
  dst.Stars = src.Stars;
  // The selection is copied before MoveDocumentExtras runs, so it is clipped or dropped for the
  // new size.
  dst.SelRect = src.SelRect;
  dst.SetSelectionKind(src.SelectionKind);
  MoveDocumentExtras(dst, m);
  dst.Annotations.Modified = false;  // a new document is modified as a whole anyway
  // Photometry also flags the solution, not only astrometry.
  if (src.Image->HasAstrometry || src.Image->HasPhotometry) dst.SolutionChanged = true;
}

}  // namespace

TMadeDocument Rotate90ToNew(TAstroDocument& doc, bool left) {
  const TAImage& src = *doc.Image;
  // The sides are swapped: the new width is the old height.
  TMadeDocument dst = doc.NewLike(src.Height(), src.Width());
  if (!dst) return nullptr;
  if (!Rotate90(*dst->Image, src, left, true)) return nullptr;
  CarryExtras(doc, *dst, MapRotate90(src.Width(), src.Height(), left));
  FinishNewDocument(*dst);
  return dst;
}

TMadeDocument RotateToNew(TAstroDocument& doc, double angle) {
  // A zero or non-finite angle returns null and shows no error.
  if (angle == 0 || !std::isfinite(angle)) return nullptr;
  const TAImage& src = *doc.Image;
  const TGeoMap m = MapRotate(angle, src.Width(), src.Height());
  if (!ResizeSizeValid(m.NewWidth, m.NewHeight)) throw EImageError("Image too large");
  TMadeDocument dst = doc.NewLike(m.NewWidth, m.NewHeight);
  if (!dst) return nullptr;
  // With PixelsReadOnce the source pixels are consumed, so src may be empty afterwards. The map m
  // was already taken from its size.
  const bool ok = doc.PixelsReadOnce ? RotateImageSpendingSource(*dst->Image, *doc.Image, angle, true)
                                     : RotateImage(*dst->Image, src, angle, true);
  if (!ok) return nullptr;
  CarryExtras(doc, *dst, m);
  FinishNewDocument(*dst);
  return dst;
}

// Note the order, height then width. For example, 0 x 5 fails and shows the "Resize" box.
bool CheckNewSize(int height, int width) {
  if (height > 0 && width > 0 && height <= kMaxDimension && width <= kMaxDimension) return true;
  const std::string max = std::to_string(kMaxDimension);
  ShowError("Resize", "Min size is: 1 x 1\rMax size is: " + max + " x " + max);
  return false;
}

TMadeDocument ResizeToNew(TAstroDocument& doc, int width, int height, TResizeMethod method) {
  if (!CheckNewSize(height, width)) return nullptr;
  const TAImage& src = *doc.Image;
  // Taken before the pixels: a source spent by the resize is left empty.
  const TGeoMap m = MapResize(src.Width(), src.Height(), width, height, method);
  TMadeDocument dst = doc.NewLike(width, height);
  if (!dst) return nullptr;
  const bool ok = doc.PixelsReadOnce
                      ? ResizeImageSpendingSource(*dst->Image, *doc.Image, width, height, method)
                      : ResizeImage(*dst->Image, src, width, height, method);
  if (!ok) return nullptr;
  CarryExtras(doc, *dst, m);
  FinishNewDocument(*dst);
  return dst;
}

TMadeDocument CropToNew(TAstroDocument& doc, const TPlaneRect& rect) {
  TPlaneRect r = rect;
  // Reversed corners are swapped, so w and h are at least 1. The 64-bit width keeps a span such as
  // INT_MIN to INT_MAX from overflowing before the size check.
  if (r.X2 < r.X1) std::swap(r.X1, r.X2);
  if (r.Y2 < r.Y1) std::swap(r.Y1, r.Y2);
  const int64_t w = int64_t(r.X2) - r.X1 + 1, h = int64_t(r.Y2) - r.Y1 + 1;
  if (w > kMaxDimension || h > kMaxDimension) throw EImageError("Invalid rectangle");
  const TAImage& src = *doc.Image;
  TMadeDocument dst = doc.NewLike(static_cast<int>(w), static_cast<int>(h));
  if (!dst) return nullptr;
  // Here the map comes from the crop itself rather than being built beforehand.
  const TGeoMap m = CropImage(*dst->Image, src, r);
  CarryExtras(doc, *dst, m);
  FinishNewDocument(*dst);
  return dst;
}

TMadeDocument BinToNew(TAstroDocument& doc, int factor) {
  const TAImage& src = *doc.Image;
  int w, h;
  BinnedSize(src, factor, w, h);
  // A factor that bins the image below one pixel throws instead of making an empty document.
  if (w < 1 || h < 1) throw EImageError("Image too small");
  TMadeDocument dst = doc.NewLike(w, h);
  if (!dst) return nullptr;
  if (!BinPixels(*dst->Image, src, factor)) return nullptr;
  // The map is built from the source size, because the source is left as it was.
  CarryExtras(doc, *dst, MapBin(src.Width(), src.Height(), factor));
  FinishNewDocument(*dst);
  return dst;
}
