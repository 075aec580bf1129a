// The lazily rendered view of an image: what a full view bitmap would hold (the image through
// its view range, transfer function and palette, the annotations and the selection-mask
// overlay drawn in), produced in square tiles when they are first shown and kept in a bounded
// cache. Zoomed-out views keep tiles of the reduced picture too, so that scrolling, zooming
// and exposing cost a copy of what is visible and never a pass over the whole image.
//
// Every tile holds exactly the words the full render gives those pixels (RenderViewFull),
// whatever the tile size, the order of requests or the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "visual/ImaPanel.h"

class TAImage;
class TAMask;
class TAnnotationList;
class TBitmap32;
class TImg32;

enum class TMaskOverlay { None, Tint, Outline };

// What a view shows. The pointed-to objects belong to the caller and outlive the view.
struct TViewContent {
  const TAImage* Image = nullptr;
  const TAnnotationList* Annotations = nullptr;  // drawn when set and ShowAnnotations
  bool ShowAnnotations = true;
  TMaskOverlay Mask = TMaskOverlay::None;  // drawn while the image's mask is active
};

// The selection mask over the clip of a surface: tinted by weight, or its edge (selected
// pixels with an unselected neighbour) outlined.
void PaintMaskOverlay(const TAMask& mask, TMaskOverlay style, TImg32& surface);
inline constexpr uint32_t kMaskTint = 0xFF6060u;
inline constexpr uint32_t kMaskOutline = 0xFFE040u;

// The whole view the direct way: RenderTo, the annotations, the mask overlay. The bitmap is
// sized to the image.
void RenderViewFull(const TViewContent& content, TBitmap32& bitmap);
// Columns [x0, x0 + w) of rows [top, top + h) (counted from the top) of the same view into
// dst, top-down, stride words per scan line. Outside the image nothing is written.
void RenderViewRect(const TViewContent& content, int x0, int top, int w, int h, uint32_t* dst,
                    ptrdiff_t stride);

// The averaging reduction of the plain rendered view (no annotations, no mask overlay) by d
// (at most 16): out[j * stride + k] = the per-channel mean, rounded half up, of the RenderTo
// words of the d x d block at column x0 + k d and row top + j d (rows counted from the top),
// for k < n and j < rows; blocks cut by the right or bottom edge average the pixels inside.
// The same words as AverageBlocks over RenderTo's bitmap, without rendering it.
void RenderAveraged(const TAImage& img, int x0, int top, int d, int n, int rows, uint32_t* out,
                    ptrdiff_t stride);
// With vector code permitted, RenderAveraged uses 256-bit vectors where the processor has
// them; off, the 128-bit ones everywhere (so that tests reach both on any machine).
void AllowWideVectors(bool on);

class TViewTiles {
 public:
  static constexpr int kTileSize = 256;
  static constexpr size_t kDefaultBudget = size_t(32) << 20;

  explicit TViewTiles(size_t budgetBytes = kDefaultBudget) : Budget(budgetBytes) {}
  TViewTiles(const TViewTiles&) = delete;
  TViewTiles& operator=(const TViewTiles&) = delete;

  // Takes new content; every tile is dropped.
  void SetContent(const TViewContent& content);
  const TViewContent& Content() const { return View; }
  // The pixels, view settings, palette, annotations or mask changed: no tile is final any more
  // (the next paint renders what it shows). Generation counts these changes. Where annotations
  // or a mask are drawn in, the old tiles stay as previews, so that a sliced paint shows them
  // in their last state instead of without them while the new tiles are made; otherwise, and
  // always when the image's size, colour-ness or planes changed, they are dropped.
  void Changed();
  uint64_t Generation() const { return Gen; }

  int Width() const;
  int Height() const;
  // Tiles beyond the budget are dropped least recently used first; the tiles of the current
  // paint are always kept, so one screenful may exceed it.
  void SetBudget(size_t bytes);
  size_t CachedBytes() const { return Cache.size() * kTileBytes; }
  int CachedTiles() const { return static_cast<int>(Cache.size()); }
  // Tiles produced since creation (a test sees what a paint rendered).
  int64_t TilesMade() const { return Made; }

  // A level: the view (D = 1) or its reduction by D, where level pixel (i, j) stands for the
  // D x D block of the view at (OX + i D, OY + j D) (rows counted from the top), averaged
  // when Smooth, else its first pixel. Blocks cut by the right or bottom edge average the
  // pixels inside.
  struct TLevel {
    int D = 1;
    bool Smooth = false;
    int OX = 0, OY = 0;
    int Width = 0, Height = 0;
  };
  TLevel LevelFor(int step, bool smooth, int scrollX, int scrollY) const;
  // Tile (tx, ty) of a level, counted from the top left: kTileSize x kTileSize words, top-down,
  // stride kTileSize (edge tiles use their first columns and rows). Null outside the level.
  // Valid until the next call that may produce tiles.
  const uint32_t* Tile(const TLevel& level, int tx, int ty);

  // The zoomed copy of BlitView, from tiles; the same words as BlitView of the full view.
  void Blit(int scrollX, int scrollY, int step, bool smooth, const TPaintTarget& target) {
    Blit(scrollX, scrollY, step, smooth, target, -1);
  }
  // The same in slices, so that a window stays responsive while an expensive level (averaged
  // when zoomed out, or with annotations drawn) is made: tiles that are missing are first shown
  // as previews (the picture through the same level without averaging, annotations or mask,
  // which reads a fraction of the pixels), then each later call makes final tiles, the centre
  // of the box first, a few rows at a time, until budgetMicros have passed (at least one batch
  // of rows per call). Returns
  // true when everything shown is final; call again (after the pending events) until it is.
  // Levels whose tiles cost no more than their previews are always made whole; a negative
  // budget makes everything at once.
  bool Blit(int scrollX, int scrollY, int step, bool smooth, const TPaintTarget& target,
            int budgetMicros);
  // Where a sliced paint starts: the tiles nearest view pixel (column, row from the top) come
  // first instead of those at the centre of the box (an annotation being dragged); negative
  // values go back to the centre.
  void FocusAt(int column, int row) { FocusX = column, FocusY = row; }
  // Preview tiles produced since creation.
  int64_t PreviewsMade() const { return PreviewCount; }

 private:
  static constexpr size_t kTileBytes = size_t(kTileSize) * kTileSize * 4;
  struct TEntry {
    std::unique_ptr<uint32_t[]> Words;
    uint64_t LastUse = 0;
    // A preview that is the final tile of an earlier state of the view (see Changed).
    bool Stale = false;
    // A preview's first rows already hold final words (a sliced paint fills it in).
    int RowsDone = 0;
  };
  static uint64_t KeyOf(const TLevel& l, int tx, int ty, bool preview = false);
  // Makes sure tiles [tx0, tx1] x [ty0, ty1] of level l exist (or, within a budget, their
  // previews); fills ptrs row by row. True when every pointer is a final tile.
  bool Ensure(const TLevel& l, int tx0, int ty0, int tx1, int ty1,
              std::vector<const uint32_t*>& ptrs, int budgetMicros = -1);
  void Produce(const TLevel& l, int tx, int ty, uint32_t* out) const;
  // Rows [rowBegin, rowEnd) of the tile (out points at its row 0).
  void ProduceRows(const TLevel& l, int tx, int ty, int rowBegin, int rowEnd, uint32_t* out) const;
  void ProducePreview(const TLevel& l, int tx, int ty, uint32_t* out) const;
  // Tiles of the level cost more than their previews.
  bool Expensive(const TLevel& l) const;
  void Evict(uint64_t keepStamp);
  // Keeps a dropped tile's memory for the next one while the cache and the spares together
  // stay within the budget: a rebuild then reuses pages instead of faulting fresh ones in.
  void Recycle(std::unique_ptr<uint32_t[]> words);
  std::unique_ptr<uint32_t[]> NewTile();
  void CheckShape();
  void DropAll();

  TViewContent View;
  std::unordered_map<uint64_t, TEntry> Cache;
  std::vector<std::unique_ptr<uint32_t[]>> Spare;
  size_t Budget;
  uint64_t Gen = 0, Clock = 0;
  int64_t Made = 0, PreviewCount = 0;
  int FocusX = -1, FocusY = -1;
  // What the tiles were made from: a change of size, colour or planes drops them even when
  // the caller forgot to say so.
  int ShapeW = -1, ShapeH = -1;
  const void* ShapeData = nullptr;
  bool ShapeColor = false;
};
