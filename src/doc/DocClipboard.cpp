/*
 * Copies a document's work area into the shared ClipImage and into the system clipboard as a
 * rendered picture, and pastes back as a new document, into a selection, or through a live,
 * draggable preview. ClipImage.Serial marks whether ClipImage holds a copy of ours: 1 means it
 * does, and 0 means it is empty. ForeignClipboard decides when the system clipboard's picture wins
 * instead. Copies are built aside in a TClipCopy and only swapped into ClipImage once complete, so
 * a failure cannot leave a half-made clip. TPasteIntoSession recomposes the clip over the backup
 * image on every change, until Confirm keeps the result or Cancel restores the backup.
 */
#include "doc/DocClipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "annot/uAnnotate.h"
#include "core/Background.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"
#include "core/Notify.h"
#include "doc/DocOpen.h"
#include "doc/DocOptions.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "files/ImaFiles.h"
#include "files/uBmpMng.h"
#include "visual/NorthEastMark.h"
#include "visual/ViewPicture.h"

namespace {

// Set through SetSystemClipboard; every user checks it for null, so the clipboard works without a
// system clipboard.
TSystemClipboard* gClipboard = nullptr;
// One live preview at a time across every document; both PreparePreview and Begin refuse while it
// is set.
bool gPreviewOpen = false;
// The copy in ClipImage is a part of its image: the header's solution cards describe the
// whole, so a document made from it rewrites them from the moved solution when saved.
bool gClipIsPart = false;

// ClipImage back to its empty state: 16 x 16, colour-ness kept, Serial 0.
void EmptyClipImage() {
  TAImage& clip = ClipImage();
  clip.Allocate(16, 16, clip.IsColor());
  clip.Mask.Release();
  clip.Header.MakeEmptyHeader();
  clip.HasAstrometry = clip.HasPhotometry = false;
  // Serial 0 makes ForeignClipboard prefer any system picture and makes PasteAvailable depend on
  // the system clipboard alone.
  clip.Serial = 0;
}

// The clip plane that goes into target plane index i (0 main, 1 red, 2 blue).
const TBWImage& ClipPlaneFor(const TAImage& clip, int i) {
  const TBWImage* p = clip.Plane(i);
  // A missing or empty plane falls back to the main plane, so a grey clip pasted into a colour
  // image fills all three planes.
  return p && p->Data ? *p : clip.MainPlane;
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// ExtractTo for an area inside the image, its rows copied by the worker threads: the pixels of
// every plane, the selection weights of the area, and a solution moved so that the clip's
// (0, 0) is the image's (x1, y1). A large copy must not hold the window long.
void ExtractArea(const TAImage& im, TAImage& clip, int x1, int y1) {
  const int w = clip.Width(), h = clip.Height(), planes = im.IsColor() ? 3 : 1;
  const bool mask = im.Mask.IsActive();
  if (mask) clip.Mask.Activate();
  const uint16_t* from = im.Mask.WeightData();
  uint16_t* to = clip.Mask.WeightData();
  // There is one task per row and plane, plus one more row band for the mask. With h 100 and 3
  // planes there are 400 tasks: k 250 copies row 50 of plane 2, and k 350 copies row 50 of the
  // mask.
  ParallelRows(h * (planes + 1), [&](int k) {
    const int c = k / h, row = k % h;
    if (c < planes) {
      std::memcpy(clip.Plane(c)->Row(row), im.Plane(c)->Row(y1 + row) + x1, size_t(w) * sizeof(float));
    } else if (mask && from && to) {
      std::memcpy(to + size_t(row) * w, from + (size_t(y1) + row) * im.Width() + x1,
                  size_t(w) * sizeof(uint16_t));
    }
    return true;
  }, int64_t(w) * h >= 1000000 ? -1 : 1);
  if (mask) clip.Mask.Changed();
  if (im.HasAstrometry) {
    im.CopyAttributes(clip, false, false, true);
    clip.RotateSolution(1.0, 0.0, x1, y1);  // clip (0, 0) shows the image's (x1, y1)
  }
}

}  // namespace

void SetSystemClipboard(TSystemClipboard* clipboard) { gClipboard = clipboard; }
TSystemClipboard* SystemClipboard() { return gClipboard; }

// ---------------------------------------------------------------------------------------------
// Pixel routines

void CentreOffsets(int x1, int y1, int x2, int y2, int w, int h, int& ox, int& oy) {
  // A rectangle 10 wide with a clip 4 wide gives ox 3. With a clip 15 wide it gives -5/2, which is
  // -2, so the clip starts 2 columns left of x1.
  ox = ((x2 - x1 + 1) - w) / 2;  // C++ division truncates toward zero
  oy = ((y2 - y1 + 1) - h) / 2;
}

void PasteCentred(TAImage& target, const TAImage& saved, const TAImage& clip, int x1, int y1,
                  int x2, int y2, int ox, int oy) {
  if (!target.MainPlane.Data || !clip.MainPlane.Data) return;
  const int W = target.Width(), H = target.Height();
  // The rectangle, and the image, bound where the clip may land.
  const int ax1 = std::max(x1, 0), ay1 = std::max(y1, 0);
  // Clipping to both the rectangle and the image keeps every write in range, whatever the offsets
  // are.
  const int ax2 = std::min(x2, W - 1), ay2 = std::min(y2, H - 1);
  if (ax1 > ax2 || ay1 > ay2) return;
  const uint16_t* weights = clip.Mask.IsActive() ? clip.Mask.WeightData() : nullptr;
  const int cw = clip.Width(), ch = clip.Height();
  for (int i = 0; i < 3; ++i) {
    TBWImage* t = target.Plane(i);
    if (!t || !t->Data) continue;
    const TBWImage& c = ClipPlaneFor(clip, i);
    for (int row = 0; row < ch; ++row) {
      const int64_t y = int64_t(y1) + oy + row;
      if (y < ay1 || y > ay2) continue;
      float* dst = t->Row(int(y));
      const float* src = c.Row(row);
      const uint16_t* wr = weights ? weights + size_t(row) * cw : nullptr;
      for (int col = 0; col < cw; ++col) {
        const int64_t x = int64_t(x1) + ox + col;
        if (x < ax1 || x > ax2) continue;
        double v = src[col];
        if (wr) {
          const double w = wr[col] / 65535.0;
          // Weight 65535 takes the clip's value, and 0 keeps the target's, so the clip's selection
          // blends softly.
          v = w * v + (1 - w) * dst[x];
        }
        dst[x] = static_cast<float>(v);
      }
    }
  }
  if (target.Mask.IsActive() && saved.SameSize(target, true)) target.MergeMasked(saved, 20000);
}

bool ComposeClip(TAImage& target, const TAImage& saved, const TAImage& clip, TPasteMode mode,
                 double opacity, int x, int y) {
  // Every call rebuilds the whole image from saved, so repeated previews never stack on one
  // another. A saved image of another size refuses the call.
  if (!target.MainPlane.Data || !clip.MainPlane.Data || !saved.SameSize(target, true)) return false;
  const int W = target.Width(), H = target.Height(), cw = clip.Width(), ch = clip.Height();
  const uint16_t* weights = clip.Mask.IsActive() ? clip.Mask.WeightData() : nullptr;
  const double o = std::clamp(opacity, 0.0, 1.0);
  for (int i = 0; i < 3; ++i) {
    TBWImage* t = target.Plane(i);
    const TBWImage* s = saved.Plane(i);
    if (!t || !t->Data || !s || !s->Data) continue;
    const TBWImage& c = ClipPlaneFor(clip, i);
    ParallelRows(H, [&](int row) {
      float* dst = t->Row(row);
      const float* old = s->Row(row);
      const int64_t cy = int64_t(row) - y;
      if (cy < 0 || cy >= ch) {
        // Rows and columns outside the clip are restored from saved, which erases where the clip
        // was at a previous position.
        std::copy(old, old + W, dst);
        return true;
      }
      const float* src = c.Row(int(cy));
      const uint16_t* wr = weights ? weights + size_t(cy) * cw : nullptr;
      for (int col = 0; col < W; ++col) {
        const int64_t cx = int64_t(col) - x;
        const double sv = old[col];
        if (cx < 0 || cx >= cw) {
          dst[col] = old[col];
          continue;
        }
        double v = src[cx];
        // Example: saved 100 and clip 40. Add gives 140 and Subtract gives 60; then an opacity of
        // 0.5 turns the 60 into 80. The mask weight is applied before the opacity.
        if (mode == TPasteMode::Add) v = v + sv;
        else if (mode == TPasteMode::Subtract) v = sv - v;
        if (wr) {
          const double w = wr[cx] / 65535.0;
          v = v * w + (1 - w) * sv;
        }
        if (o < 1) v = o * v + (1 - o) * sv;
        dst[col] = static_cast<float>(v);
      }
      return true;
    }, target.IsThreadSized() ? -1 : 1);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool ForeignClipboard() {
  return gClipboard && gClipboard->HasPicture() &&
         (!gClipboard->HoldsOwnPicture() || ClipImage().Serial == 0);
}

bool PasteAvailable() { return ClipImage().Serial == 1 || (gClipboard && gClipboard->HasPicture()); }

void CopyArea(const TAstroDocument& doc, int& x1, int& y1, int& x2, int& y2, bool& isPart) {
  // GetWorkRect takes x1, x2, y1, y2 in that order. Without a work rectangle the whole image is
  // copied, and isPart is false.
  isPart = doc.GetWorkRect(x1, x2, y1, y2);
  if (!isPart) {
    x1 = y1 = 0;
    x2 = doc.Image->Width() - 1;
    y2 = doc.Image->Height() - 1;
  }
}

TCopyOptions CopyOptionsFromPreferences() {
  TCopyOptions o;
  o.ShowAnnotations = DocOptions().ShowAnnotations;
  return o;
}

// The result is built only in copy. ClipImage is untouched until TakeClipCopy, and on any
// exception copy is reset before rethrowing.
void MakeClipCopy(const TAstroDocument& doc, TClipCopy& copy, const TCopyOptions& options) {
  const TAImage& im = *doc.Image;
  int x1, y1, x2, y2;
  bool isPart;
  CopyArea(doc, x1, y1, x2, y2, isPart);
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  copy = TClipCopy();
  try {
    copy.Clip = std::make_unique<TAImage>();
    TAImage& clip = *copy.Clip;
    clip.Allocate(w, h, im.IsColor());
    clip.Mask.Release();
    // Copying a part drops the solution flags here; ExtractArea then copies and moves the solution
    // when the image has one.
    im.CopyAttributes(clip, true, true, !isPart);
    if (isPart) clip.HasAstrometry = clip.HasPhotometry = false;
    ExtractArea(im, clip, x1, y1);
    clip.Modified = im.Modified;
    clip.RecomputeMinMax();
    clip.RecomputeBackground();

    // The picture as the window shows that part: the annotations follow the part.
    TNorthEastMark mark;
    if (clip.HasAstrometry && doc.AstrometryAllowed) mark.Build(clip);
    TAnnotationList moved;
    const bool annotations = options.ShowAnnotations && doc.Annotations.Count() > 0;
    if (annotations) {
      doc.Annotations.CopyTo(moved);
      moved.DeselectAll();
      // Annotations are shifted by the area's corner, so they sit where they did over the image.
      if (x1 != 0 || y1 != 0) moved.MoveAll(-x1, -y1);
    }
    TViewContent content;
    content.Image = &clip;
    content.Annotations = annotations ? &moved : nullptr;
    TViewPicture source(content, &mark);
    // Large bands (about 4 million pixels), so that the worker threads render them together.
    source.SetBandRows(std::max(16, (1 << 22) / std::max(w, 1)));
    copy.Picture.Width = w;
    copy.Picture.Height = h;
    copy.Picture.Words.Resize(size_t(w) * size_t(h));
    // A rendering failure is reported as lack of memory, so it takes the same cleanup path.
    if (!RenderTopDown(source, copy.Picture.Words.data(), w)) throw std::bad_alloc();
    copy.IsPart = isPart;
  } catch (...) {
    copy = TClipCopy();
    throw;
  }
}

void TakeClipCopy(TClipCopy& copy) {
  TAImage& clip = ClipImage();
  // After the swap, copy.Clip holds the previous clip, which the reset then frees.
  clip.Swap(*copy.Clip);
  clip.Serial = 1;
  gClipIsPart = copy.IsPart;
  copy.Clip.reset();  // the previous copy
}

void CopyWorkArea(const TAstroDocument& doc, TClipPicture& picture, const TCopyOptions& options) {
  TClipCopy copy;
  try {
    MakeClipCopy(doc, copy, options);
  } catch (...) {
    // A failed copy leaves ClipImage empty, so no older clip is pasted in its place.
    EmptyClipImage();
    picture = TClipPicture();
    throw;
  }
  TakeClipCopy(copy);
  picture = std::move(copy.Picture);
}

std::function<void(TRunContext&)> ClipboardCopyWork(const TAstroDocument& doc, const TCopyOptions& options,
                                                    std::function<void(TClipPicture&, const std::string&)> finished) {
  // Only a pointer to the document is captured, so the document must outlive the work. The built
  // copy is taken over later through Deliver, by whatever runs that delivery.
  return [source = &doc, options, finished = std::move(finished)](TRunContext& run) {
    // The copy is shared so that the delivered closure can hold it after this lambda returns.
    auto copy = std::make_shared<TClipCopy>();
    std::string error;
    try {
      MakeClipCopy(*source, *copy, options);
    } catch (const EImageError& e) {
      error = e.what();
    } catch (const std::bad_alloc&) {
      // Only image errors and lack of memory become an error text; any other exception leaves this
      // lambda.
      error = OutOfMemoryText();
    }
    run.Deliver([copy, error, finished] {
      if (error.empty()) {
        TakeClipCopy(*copy);
      } else {
        EmptyClipImage();
      }
      finished(copy->Picture, error);
    });
  };
}

bool CopyToClipboard(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  // The system clipboard is cleared first, so a failed copy leaves it empty rather than stale.
  if (gClipboard) gClipboard->Clear();
  TClipPicture picture;
  try {
    CopyWorkArea(*doc, picture, CopyOptionsFromPreferences());
  } catch (const EImageError& e) {
    ShowError("Error", e.what());
    return false;
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
    return false;
  }
  if (gClipboard) gClipboard->PutPicture(std::move(picture));
  return true;
}

bool ReadForeignIntoClip() {
  if (!gClipboard) return false;
  TBitmap32 bitmap;
  if (!gClipboard->GetPicture(bitmap)) return false;
  // While the bitmap is set, loading kClipboardPath reads it; it is unset right after, so no later
  // load sees it.
  SetClipboardBitmap(&bitmap);
  TLoadResult r = LoadImage(kClipboardPath);
  SetClipboardBitmap(nullptr);
  if (!r.Image) {
    ShowError("Paste", r.Message);
    return false;
  }
  const int32_t serial = ClipImage().Serial;
  r.Image->CloneInto(ClipImage());
  r.Image->Visu.CopyPaletteTo(ClipImage().Visu);
  // Serial survives the clone, so reading a foreign picture does not turn it into a copy of ours.
  ClipImage().Serial = serial;
  return true;
}

TAstroDocument* PasteAsNew() {
  if (ForeignClipboard()) {
    // Our own clip is emptied first, so later pastes keep following the system clipboard.
    if (ClipImage().Serial == 1) EmptyClipImage();
    TBitmap32 bitmap;
    if (!gClipboard->GetPicture(bitmap)) {
      ShowError("Paste", kMsgIncompatible);
      return nullptr;
    }
    SetClipboardBitmap(&bitmap);
    std::unique_ptr<TAstroDocument> opened = OpenDocumentReporting(kClipboardPath, true);
    SetClipboardBitmap(nullptr);
    TAstroDocument* doc = TAstroDocument::CreateView(std::move(opened), 0);
    if (!doc) return nullptr;
    doc->SetModified(true);
    doc->AssignDefaultName(0);
    doc->ShowView();
    return doc;
  }
  const TAImage& clip = ClipImage();
  if (clip.Serial != 1) return nullptr;
  auto doc = TAstroDocument::NewBlank(clip.Width(), clip.Height(), clip.IsColor(), false);
  if (!doc) return nullptr;
  try {
    clip.CloneInto(*doc->Image);
    clip.Visu.CopyPaletteTo(doc->Image->Visu);
  } catch (const EImageError&) {
    ShowError("Error", OutOfMemoryText());
    return nullptr;
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
    return nullptr;
  }
  doc->Image->SetDefaultHeader();
  // Set from gClipIsPart, so a document made from a part rewrites its solution cards when saved.
  doc->SolutionChanged = gClipIsPart;
  doc->AssignDefaultName(0);
  doc->SetModified(true);
  return TAstroDocument::CreateAndShow(std::move(doc), 0);
}

bool PasteIntoSelection(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  int x1, x2, y1, y2;
  if (!doc->GetWorkRect(x1, x2, y1, y2)) {
    ShowInformation("Paste", "A selection is required for this operation");
    return false;
  }
  if (!PasteAvailable()) return false;
  try {
    // The snapshot comes before the foreign picture is read and before any change. PasteCentred
    // blends against BackupImage, and CommitChange follows only a completed paste.
    doc->SnapshotForUndo();
    if (ForeignClipboard() && !ReadForeignIntoClip()) return false;
    const TAImage& clip = ClipImage();
    int ox, oy;
    // The clip is centred on the selection and clipped to it, whichever is larger.
    CentreOffsets(x1, y1, x2, y2, clip.Width(), clip.Height(), ox, oy);
    PasteCentred(*doc->Image, BackupImage(), clip, x1, y1, x2, y2, ox, oy);
    doc->CommitChange();
    return true;
  } catch (const EImageError& e) {
    ShowError("Error", e.what());
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
  }
  return false;
}

void EmptyClipboard() {
  if (gClipboard) gClipboard->Clear();
  // Both sides are cleared, so neither ForeignClipboard nor PasteAvailable finds anything
  // afterwards.
  EmptyClipImage();
}

// ---------------------------------------------------------------------------------------------
// Live previews and the paste window

bool IsPreviewOpen() { return gPreviewOpen; }
void SetPreviewOpen(bool open) { gPreviewOpen = open; }

TAstroDocument* PreparePreview(TAstroDocument& doc, TMadeDocument& duplicate) {
  if (gPreviewOpen) return nullptr;
  TAstroDocument* target = &doc;
  // With DuplicateOneOps, the preview works on a new duplicate returned through duplicate, and the
  // original is not touched.
  if (DocOptions().DuplicateOneOps) {
    duplicate = doc.Duplicate();
    if (!duplicate) return nullptr;
    target = duplicate.get();
  }
  SetOutsideFromOptions(*target->Image, DocOptions());
  // The undo snapshot is taken before any compose, while the target is still unchanged.
  target->SnapshotForUndo();
  return target;
}

// The last confirmed opacity and mode are kept across sessions and start the next one.
double TPasteIntoSession::RememberedOpacity = 100;
TPasteMode TPasteIntoSession::RememberedMode = TPasteMode::Replace;

bool TPasteIntoSession::Begin(TAstroDocument& doc, int x, int y,
                              TMadeDocument& duplicate) {
  // A second Begin while a session or another preview is open is refused.
  if (Doc || gPreviewOpen) return false;
  if (ForeignClipboard() && !ReadForeignIntoClip()) return false;
  if (ClipImage().Serial != 1 && !(gClipboard && gClipboard->HasPicture())) return false;
  try {
    TAstroDocument* target = PreparePreview(doc, duplicate);
    if (!target) return false;
    Doc = target;
  } catch (const EImageError& e) {
    ShowError("Error", e.what());
    return false;
  } catch (const std::bad_alloc&) {
    ShowError("Error", OutOfMemoryText());
    return false;
  }
  SetPreviewOpen(true);
  // The point is clamped to the image, and X, Y is the clip's corner that centres it there. A 100
  // x 60 clip at (500, 300) starts at (450, 270).
  x = Clamp(x, 0, Doc->Image->Width() - 1);
  y = Clamp(y, 0, Doc->Image->Height() - 1);
  OpacityPercent = RememberedOpacity;
  Mode = RememberedMode;
  X = x - ClipImage().Width() / 2;
  Y = y - ClipImage().Height() / 2;
  Preview();
  return true;
}

void TPasteIntoSession::Preview() {
  if (!Doc) return;
  // An opacity outside 0..100 counts as 100.
  const double o = OpacityPercent >= 0 && OpacityPercent <= 100 ? OpacityPercent : 100;
  ComposeClip(*Doc->Image, BackupImage(), ClipImage(), Mode, o / 100, X, Y);
  Doc->UpdateViews();
}

void TPasteIntoSession::DragStart(int pointerX, int pointerY) {
  Dragging = true;
  StartPX = pointerX, StartPY = pointerY;
  StartX = X, StartY = Y;
}

void TPasteIntoSession::DragMove(int pointerX, int pointerY, int zoom) {
  if (!Dragging || !Doc) return;
  // Zoom 48 moves one image pixel per pointer pixel. Zoom 192 gives s = 2, so a 10-pixel drag
  // moves 5; zoom below 1 counts as 1.
  const double s = std::sqrt(std::max(zoom, 1) / 48.0);
  X = StartX + static_cast<int>(std::nearbyint((pointerX - StartPX) / s));
  // Y is subtracted, so vertical pointer motion is reversed before it moves the clip.
  Y = StartY - static_cast<int>(std::nearbyint((pointerY - StartPY) / s));
  Preview();
}

void TPasteIntoSession::Confirm() {
  if (!Doc) return;
  RememberedOpacity = OpacityPercent >= 0 && OpacityPercent <= 100 ? OpacityPercent : 100;
  RememberedMode = Mode;
  // Statistics are recomputed once at the end, not on every preview.
  Doc->RecomputeStatisticsForFormat();
  Doc->SetModified(true);
  Doc->UpdateViews();
  End();
}

void TPasteIntoSession::Cancel() {
  if (!Doc) return;
  Doc->RestoreFromBackup();
  // After restoring the backup, the undo step that Begin took is discarded too, so the preview
  // leaves nothing to undo.
  TAstroDocument::DiscardUndo();
  Doc->UpdateViews();
  End();
}

void TPasteIntoSession::End() {
  // Clearing Doc and the shared flag lets a new session or preview begin.
  Doc = nullptr;
  Dragging = false;
  SetPreviewOpen(false);
}

// ---- the command objects' doors ----

bool TKOMasterImage::CopyToClipboard(TAstroDocument* doc) { return ::CopyToClipboard(doc); }
// The global qualifier calls the free functions above rather than these members of the same names.
TAstroDocument* TKOMasterImage::PasteAsNew() { return ::PasteAsNew(); }
bool TKOMasterImage::PasteIntoSelection(TAstroDocument* doc) { return ::PasteIntoSelection(doc); }
void TKOMasterImage::EmptyClipboard() { ::EmptyClipboard(); }
