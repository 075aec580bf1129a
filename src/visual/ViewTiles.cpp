#include "visual/ViewTiles.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "annot/Img32.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

// ---- the content of a view ----

void PaintMaskOverlay(const TAMask& mask, TMaskOverlay style, TImg32& s) {
  if (style == TMaskOverlay::None || !mask.IsActive() || !s.HasPixels()) return;
  for (int y = s.ClipY0; y < s.ClipY1; ++y) {
    uint32_t* row = s.Row(y);
    for (int x = s.ClipX0; x < s.ClipX1; ++x) {
      const uint16_t w = mask.Weight(x, y);
      if (style == TMaskOverlay::Tint) {
        // Up to 3/8 of the tint, in proportion to the weight.
        if (w > 0) row[x] = MixColor(row[x], kMaskTint, (int(w) * 96 + 32767) / 65535);
      } else if (w >= 32768) {
        auto out = [&](int a, int b) { return mask.Weight(a, b) < 32768; };
        if (out(x - 1, y) || out(x + 1, y) || out(x, y - 1) || out(x, y + 1)) row[x] = kMaskOutline;
      }
    }
  }
}

namespace {

bool DrawsAnnotations(const TViewContent& c) {
  return c.ShowAnnotations && c.Annotations && !c.Annotations->IsEmpty();
}
bool DrawsMask(const TViewContent& c) {
  return c.Mask != TMaskOverlay::None && c.Image->Mask.IsActive() &&
         c.Image->Mask.Width == c.Image->Width() && c.Image->Mask.Height == c.Image->Height();
}

}  // namespace

void RenderViewFull(const TViewContent& c, TBitmap32& bitmap) {
  if (!c.Image) return;
  const TAImage& img = *c.Image;
  bitmap.SetSize(img.Width(), img.Height());
  RenderTo(img, bitmap);
  if (DrawsAnnotations(c)) DrawAll(*c.Annotations, img, bitmap);
  if (DrawsMask(c)) {
    TImg32 s;
    s.AttachBitmap(bitmap);
    PaintMaskOverlay(img.Mask, c.Mask, s);
  }
}

void RenderViewRect(const TViewContent& c, int x0, int top, int w, int h, uint32_t* dst,
                    ptrdiff_t stride) {
  if (!c.Image) return;
  const TAImage& img = *c.Image;
  const int W = img.Width(), H = img.Height();
  if (x0 < 0 || top < 0 || w <= 0 || h <= 0 || x0 + w > W || top + h > H) return;
  RenderRectTo(img, x0, top, w, h, dst, stride);
  const bool annot = DrawsAnnotations(c), mask = DrawsMask(c);
  if (!annot && !mask) return;
  TImg32 s;
  s.AttachWindow(dst, stride, x0, H - top - h, w, h, W, H);
  if (annot) DrawAll(*c.Annotations, &img.Header, s);
  if (mask) PaintMaskOverlay(img.Mask, c.Mask, s);
}

// ---- averaged reductions straight from the pixels ----
//
// A reduced tile of the averaging zoom is the per-channel mean of D x D rendered words. Each
// word is a function of its pixel's slot (ViewSlot: below, above, or the display-table index),
// so the sums are built from slots and per-slot tables without rendering a single word: one
// source row at a time, the slots of the row (vector code where permitted), then the table
// values of each block's D columns added into the block's sums. Nothing full-sized is written,
// and the sums and their rounding are those of AverageBlocks over the rendered view.

namespace {

// The renderer's rule per slot (ImaRender.cpp: PrepareTables): level 0 below, 255 above, else
// the display table; a grey image shows the level as grey for the "Gray" palette, else the
// palette's colour; a colour image shows its three levels, inverted for "Negative".
struct TBlockTables {
  TViewScale Scale;
  bool Colour = false;
  // Grey image: every word has three equal channels (grey palettes, "Negative"), so one sum
  // per block serves all three.
  bool OneChannel = false;
  alignas(64) uint8_t Channel[4098];   // that channel; for a colour image, the level
  alignas(64) uint64_t Spread[4098];   // grey image, coloured palette: channels in 16-bit lanes
};

void PrepareBlockTables(const TAImage& img, TBlockTables& t) {
  t.Scale = MakeViewScale(img.ViewLow, img.ViewHigh);
  t.Colour = img.IsColor();
  const TVisu& v = img.Visu;
  const uint8_t kind = v.Palette.Kind();
  auto level = [&](int i) { return i == kSlotBelow ? 0 : i == kSlotAbove ? 255 : int(v.ByteTable[i]); };
  if (t.Colour) {
    for (int i = 0; i < 4098; ++i)
      t.Channel[i] = uint8_t(kind == PaletteKind::Negative ? 255 - level(i) : level(i));
    return;
  }
  t.OneChannel = true;
  for (int i = 0; i < 4098; ++i) {
    const uint32_t w = kind == PaletteKind::Gray ? uint32_t(level(i)) * 0x010101u
                                                 : v.Palette.Colors[level(i)];
    t.Channel[i] = uint8_t(w);
    t.Spread[i] = (w & 0xFFu) | (uint64_t(w & 0xFF00u) << 8) | (uint64_t(w & 0xFF0000u) << 16);
    if (w != (w & 0xFFu) * 0x010101u) t.OneChannel = false;
  }
}

// Slots of n values, as ViewSlot gives them.
void SlotsPlain(const TViewScale& s, const float* src, int n, uint16_t* out) {
  for (int i = 0; i < n; ++i) out[i] = uint16_t(ViewSlot(s, src[i]));
}

// Four at a time with the arithmetic of the renderer's vector kernel (and of ViewIndex):
// clamp the scaled offset into [0, 4095], round to even, then the below and above slots.
void SlotsSse2(const TViewScale& s, const float* src, int n, uint16_t* out, const float* ahead) {
  const __m128 low = _mm_set1_ps(s.Low), high = _mm_set1_ps(s.High), scale = _mm_set1_ps(s.Scale);
  const __m128i slotAbove = _mm_set1_epi32(kSlotAbove), slotBelow = _mm_set1_epi32(kSlotBelow);
  auto four = [&](const float* p) {
    const __m128 v = _mm_loadu_ps(p);
    const __m128i below = _mm_castps_si128(_mm_cmpngt_ps(v, low));  // v <= low or NaN
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(v, high));
    __m128 t = _mm_mul_ps(_mm_sub_ps(v, low), scale);
    t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(4095.0f));
    __m128i idx = _mm_cvtps_epi32(t);
    idx = _mm_or_si128(_mm_andnot_si128(above, idx), _mm_and_si128(above, slotAbove));
    return _mm_or_si128(_mm_andnot_si128(below, idx), _mm_and_si128(below, slotBelow));
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(src + i), four(src + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                     _mm_packs_epi32(four(src + i + 8), four(src + i + 12)));
  }
  SlotsPlain(s, src + i, n - i, out + i);
}

// Eight at a time, the same arithmetic.
__attribute__((target("avx2"))) inline __m256i Slots8(const float* p, __m256 low, __m256 high,
                                                       __m256 scale) {
  const __m256 v = _mm256_loadu_ps(p);
  const __m256 below = _mm256_cmp_ps(v, low, _CMP_NGT_UQ);  // v <= low or NaN
  const __m256 above = _mm256_cmp_ps(v, high, _CMP_GE_OQ);
  __m256 t = _mm256_mul_ps(_mm256_sub_ps(v, low), scale);
  t = _mm256_min_ps(_mm256_max_ps(t, _mm256_setzero_ps()), _mm256_set1_ps(4095.0f));
  __m256i idx = _mm256_cvtps_epi32(t);
  idx = _mm256_blendv_epi8(idx, _mm256_set1_epi32(kSlotAbove), _mm256_castps_si256(above));
  return _mm256_blendv_epi8(idx, _mm256_set1_epi32(kSlotBelow), _mm256_castps_si256(below));
}

__attribute__((target("avx2"))) void SlotsAvx2(const TViewScale& s, const float* src, int n,
                                                uint16_t* out, const float* ahead) {
  const __m256 low = _mm256_set1_ps(s.Low), high = _mm256_set1_ps(s.High),
               scale = _mm256_set1_ps(s.Scale);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    const __m256i packed = _mm256_packs_epi32(Slots8(src + i, low, high, scale),
                                              Slots8(src + i + 8, low, high, scale));
    // The pack works within 128-bit halves: put the four quarters back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  SlotsPlain(s, src + i, n - i, out + i);
}

enum class TSlotPath { Plain, Sse2, Avx2 };

std::atomic<bool> gWideVectors{true};

TSlotPath SlotPath() {
  if (!VectorInUse()) return TSlotPath::Plain;
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2 && gWideVectors.load(std::memory_order_relaxed) ? TSlotPath::Avx2 : TSlotPath::Sse2;
}

// ahead (when set) points at the values to be read next: they are fetched meanwhile.
void Slots(TSlotPath path, const TViewScale& s, const float* src, int n, uint16_t* out,
           const float* ahead) {
  switch (path) {
    case TSlotPath::Avx2: return SlotsAvx2(s, src, n, out, ahead);
    case TSlotPath::Sse2: return SlotsSse2(s, src, n, out, ahead);
    default: return SlotsPlain(s, src, n, out);
  }
}

// acc[k] += the table values of slots [k D, k D + D) for the blocks k < n; the last block
// takes the columns up to width.
template <int D, class A, class V>
void AddBlocksOf(const uint16_t* slots, const V* table, int n, int width, A* acc) {
  const int full = std::min(n, width / D);
  const uint16_t* s = slots;
  for (int k = 0; k < full; ++k, s += D) {
    A a = 0;
    for (int d = 0; d < D; ++d) a += table[s[d]];
    acc[k] += a;
  }
  for (int k = full; k < n; ++k) {
    A a = 0;
    for (int c = k * D; c < std::min(width, k * D + D); ++c) a += table[slots[c]];
    acc[k] += a;
  }
}

template <class A, class V>
void AddBlocks(int d, const uint16_t* slots, const V* table, int n, int width, A* acc) {
  switch (d) {
    case 2: return AddBlocksOf<2>(slots, table, n, width, acc);
    case 3: return AddBlocksOf<3>(slots, table, n, width, acc);
    case 4: return AddBlocksOf<4>(slots, table, n, width, acc);
    case 6: return AddBlocksOf<6>(slots, table, n, width, acc);
    case 8: return AddBlocksOf<8>(slots, table, n, width, acc);
    case 12: return AddBlocksOf<12>(slots, table, n, width, acc);
    case 16: return AddBlocksOf<16>(slots, table, n, width, acc);
    default:
      for (int k = 0; k < n; ++k) {
        A a = 0;
        for (int c = k * d; c < std::min(width, k * d + d); ++c) a += table[slots[c]];
        acc[k] += a;
      }
  }
}

constexpr int kAhead = 6;

inline uint32_t Rounded(uint32_t sum, uint32_t n) { return (sum + n / 2) / n; }

}  // namespace

void AllowWideVectors(bool on) { gWideVectors.store(on); }

void RenderAveraged(const TAImage& img, int x0, int top, int d, int n, int rows, uint32_t* out,
                    ptrdiff_t stride) {
  const int W = img.Width(), H = img.Height();
  if (!img.MainPlane.Data || n <= 0 || rows <= 0 || d < 1 || d > 16 || x0 < 0 || top < 0 ||
      int64_t(x0) + int64_t(n - 1) * d >= W || int64_t(top) + int64_t(rows - 1) * d >= H)
    return;
  static thread_local TBlockTables tables;
  static thread_local std::vector<uint16_t> slots;
  static thread_local std::vector<uint32_t> sums;
  static thread_local std::vector<uint64_t> spread;
  TBlockTables& t = tables;
  PrepareBlockTables(img, t);
  const TSlotPath path = SlotPath();
  const int width = static_cast<int>(std::min<int64_t>(W, x0 + int64_t(n) * d) - x0);
  const int planes = t.Colour ? 3 : 1;
  slots.resize(size_t(width) + 16);
  sums.resize(size_t(n) * planes);
  spread.resize(size_t(n));
  const bool oneSum = t.Colour || t.OneChannel;
  // Sums by word channel: red, green, blue from the red, main and blue planes.
  const float* data[3] = {img.MainPlane.Data, nullptr, nullptr};
  if (t.Colour) {
    data[0] = img.RedPlane->Data;
    data[1] = img.MainPlane.Data;
    data[2] = img.BluePlane->Data;
  }
  const int end = static_cast<int>(std::min<int64_t>(H, top + int64_t(rows) * d));
  for (int j = 0; j < rows; ++j) {
    const int y0 = top + j * d, cnt = std::min(d, H - y0);
    std::fill(sums.begin(), sums.end(), 0u);
    if (!oneSum) std::fill(spread.begin(), spread.end(), 0u);
    for (int r = 0; r < cnt; ++r) {
      const size_t at = size_t(H - 1 - (y0 + r)) * size_t(W) + size_t(x0);
      // The rows of a tile lie a whole image row apart, too short a run each for the
      // hardware to see the stream coming: the row after next is fetched meanwhile.
      const bool fetch = y0 + r + kAhead < end;
      const size_t next = fetch ? size_t(H - 1 - (y0 + r + kAhead)) * size_t(W) + size_t(x0) : 0;
      for (int p = 0; p < planes; ++p) {
        Slots(path, t.Scale, data[p] + at, width, slots.data(), fetch ? data[p] + next : nullptr);
        if (oneSum)
          AddBlocks(d, slots.data(), t.Channel, n, width, sums.data() + size_t(p) * n);
        else
          AddBlocks(d, slots.data(), t.Spread, n, width, spread.data());
      }
    }
    uint32_t* o = out + ptrdiff_t(j) * stride;
    for (int k = 0; k < n; ++k) {
      const uint32_t count = uint32_t(std::min(d, width - k * d) * cnt);
      if (t.Colour) {
        o[k] = (Rounded(sums[k], count) << 16) | (Rounded(sums[size_t(n) + k], count) << 8) |
               Rounded(sums[2 * size_t(n) + k], count);
      } else if (t.OneChannel) {
        o[k] = Rounded(sums[k], count) * 0x010101u;
      } else {
        const uint64_t s = spread[size_t(k)];
        o[k] = (Rounded(uint32_t(s >> 32) & 0xFFFFu, count) << 16) |
               (Rounded(uint32_t(s >> 16) & 0xFFFFu, count) << 8) | Rounded(uint32_t(s) & 0xFFFFu, count);
      }
    }
  }
}

// ---- tiles ----

void TViewTiles::SetContent(const TViewContent& content) {
  View = content;
  Changed();
}

void TViewTiles::Recycle(std::unique_ptr<uint32_t[]> words) {
  if (words && (Cache.size() + Spare.size() + 1) * kTileBytes <= Budget) Spare.push_back(std::move(words));
}

std::unique_ptr<uint32_t[]> TViewTiles::NewTile() {
  if (!Spare.empty()) {
    std::unique_ptr<uint32_t[]> w = std::move(Spare.back());
    Spare.pop_back();
    return w;
  }
  return std::unique_ptr<uint32_t[]>(new uint32_t[size_t(kTileSize) * kTileSize]);
}

void TViewTiles::DropAll() {
  std::vector<std::unique_ptr<uint32_t[]>> words;
  words.reserve(Cache.size());
  for (auto& [key, e] : Cache) words.push_back(std::move(e.Words));
  Cache.clear();
  for (auto& w : words) Recycle(std::move(w));
}

void TViewTiles::Changed() {
  const bool sameShape = View.Image && View.Image->Width() == ShapeW && View.Image->Height() == ShapeH &&
                         View.Image->MainPlane.Data == ShapeData && View.Image->IsColor() == ShapeColor;
  // Only a picture with annotations or a mask drawn in keeps its old tiles as previews.
  if (!sameShape || (!DrawsAnnotations(View) && !DrawsMask(View))) {
    DropAll();
  } else {
    // Final tiles become stale previews (replacing older previews of the same place).
    constexpr uint64_t kPreviewBit = uint64_t(1) << 7;
    std::vector<std::pair<uint64_t, TEntry>> finals;
    for (auto it = Cache.begin(); it != Cache.end();) {
      if (it->first & kPreviewBit) {
        it->second.Stale = true;
        it->second.RowsDone = 0;
        ++it;
      } else {
        finals.emplace_back(it->first | kPreviewBit, std::move(it->second));
        it = Cache.erase(it);
      }
    }
    for (auto& [key, e] : finals) {
      e.Stale = true;
      e.RowsDone = 0;
      auto old = Cache.find(key);
      if (old != Cache.end()) {
        Recycle(std::move(old->second.Words));
        old->second = std::move(e);
      } else {
        Cache.emplace(key, std::move(e));
      }
    }
  }
  ++Gen;
  if (View.Image) {
    ShapeW = View.Image->Width();
    ShapeH = View.Image->Height();
    ShapeData = View.Image->MainPlane.Data;
    ShapeColor = View.Image->IsColor();
  }
}

void TViewTiles::CheckShape() {
  if (!View.Image) return;
  const TAImage& img = *View.Image;
  if (img.Width() != ShapeW || img.Height() != ShapeH || img.MainPlane.Data != ShapeData ||
      img.IsColor() != ShapeColor)
    Changed();
}

int TViewTiles::Width() const { return View.Image ? View.Image->Width() : 0; }
int TViewTiles::Height() const { return View.Image ? View.Image->Height() : 0; }

void TViewTiles::SetBudget(size_t bytes) {
  Budget = bytes;
  Spare.clear();
  Evict(0);
}

TViewTiles::TLevel TViewTiles::LevelFor(int step, bool smooth, int scrollX, int scrollY) const {
  TLevel l;
  l.D = ReductionOf(step);
  if (l.D > 1) {
    l.Smooth = smooth;
    l.OX = std::max(scrollX, 0) % l.D;
    l.OY = std::max(scrollY, 0) % l.D;
  }
  l.Width = std::max(0, (Width() - l.OX + l.D - 1) / l.D);
  l.Height = std::max(0, (Height() - l.OY + l.D - 1) / l.D);
  return l;
}

uint64_t TViewTiles::KeyOf(const TLevel& l, int tx, int ty, bool preview) {
  const uint64_t level = uint64_t(l.D) | (uint64_t(l.Smooth) << 6) | (uint64_t(preview) << 7) |
                         (uint64_t(l.OX) << 8) | (uint64_t(l.OY) << 12);
  return level | (uint64_t(uint32_t(tx)) << 16) | (uint64_t(uint32_t(ty)) << 40);
}

const uint32_t* TViewTiles::Tile(const TLevel& l, int tx, int ty) {
  CheckShape();
  if (!View.Image || tx < 0 || ty < 0 || int64_t(tx) * kTileSize >= l.Width ||
      int64_t(ty) * kTileSize >= l.Height)
    return nullptr;
  std::vector<const uint32_t*> p;
  Ensure(l, tx, ty, tx, ty, p);
  return p[0];
}

void TViewTiles::Produce(const TLevel& l, int tx, int ty, uint32_t* out) const {
  ProduceRows(l, tx, ty, 0, std::min(kTileSize, l.Height - ty * kTileSize), out);
}

void TViewTiles::ProduceRows(const TLevel& l, int tx, int ty, int rowBegin, int rowEnd, uint32_t* out) const {
  const int T = kTileSize;
  const int cw = std::min(T, l.Width - tx * T);
  const int chh = std::min(rowEnd, std::min(T, l.Height - ty * T));
  if (rowBegin >= chh) return;
  if (l.D == 1) {
    RenderViewRect(View, tx * T, ty * T + rowBegin, cw, chh - rowBegin, out + ptrdiff_t(rowBegin) * T, T);
    return;
  }
  // Reduced: render the blocks' source rows a band at a time into a scratch strip and fold
  // them. Only the sampled rows are needed for the dropping reduction when nothing is drawn
  // over the rendered pixels.
  const int W = Width(), H = Height(), D = l.D;
  const int sx0 = l.OX + tx * T * D;
  const int sw = std::min(W, sx0 + cw * D) - sx0;
  static thread_local std::vector<uint32_t> scratch;
  const bool plain = !DrawsAnnotations(View) && !DrawsMask(View);
  // The averaging path sums display slots and knows nothing of blank pixels: images with
  // blank pixels fold rendered words instead.
  if (plain && !(l.Smooth && View.Image->HasBlanks())) {
    const int y0 = l.OY + (ty * T + rowBegin) * D;
    uint32_t* rows = out + ptrdiff_t(rowBegin) * T;
    if (l.Smooth)
      RenderAveraged(*View.Image, sx0, y0, D, cw, chh - rowBegin, rows, T);
    else
      RenderSamples(*View.Image, sx0, y0, D, cw, chh - rowBegin, rows, T);
    return;
  }
  const int bandBlocks = std::max(1, 64 / D);  // about 64 source rows per band
  scratch.resize(size_t(sw) * size_t(bandBlocks * D));
  for (int j0 = rowBegin; j0 < chh; j0 += bandBlocks) {
    const int j1 = std::min(chh, j0 + bandBlocks);
    const int sy0 = l.OY + (ty * T + j0) * D;
    const int sh = std::min(H, l.OY + (ty * T + j1) * D) - sy0;
    RenderViewRect(View, sx0, sy0, sw, sh, scratch.data(), sw);
    for (int j = j0; j < j1; ++j) {
      const int r0 = (j - j0) * D;
      uint32_t* dst = out + ptrdiff_t(j) * T;
      if (l.Smooth) {
        const uint32_t* rows[16];
        const int cnt = std::min(D, sh - r0);
        for (int k = 0; k < cnt; ++k) rows[k] = scratch.data() + size_t(r0 + k) * sw;
        PanelKernels::AverageBlocks(rows, cnt, 0, D, sw, cw, dst);
      } else {
        PanelKernels::SampleEvery(scratch.data() + size_t(r0) * sw, 0, D, cw, dst);
      }
    }
  }
}

bool TViewTiles::Expensive(const TLevel& l) const {
  const bool plain = !DrawsAnnotations(View) && !DrawsMask(View);
  return !plain || (l.D > 1 && l.Smooth);
}

void TViewTiles::ProducePreview(const TLevel& l, int tx, int ty, uint32_t* out) const {
  const int T = kTileSize;
  const int cw = std::min(T, l.Width - tx * T), chh = std::min(T, l.Height - ty * T);
  if (l.D == 1)
    RenderRectTo(*View.Image, tx * T, ty * T, cw, chh, out, T);
  else
    RenderSamples(*View.Image, l.OX + tx * T * l.D, l.OY + ty * T * l.D, l.D, cw, chh, out, T);
}

bool TViewTiles::Ensure(const TLevel& l, int tx0, int ty0, int tx1, int ty1,
                        std::vector<const uint32_t*>& ptrs, int budgetMicros) {
  using TClock = std::chrono::steady_clock;
  const TClock::time_point started = TClock::now();
  const uint64_t stamp = ++Clock;
  const int nx = tx1 - tx0 + 1, ny = ty1 - ty0 + 1;
  ptrs.assign(size_t(nx) * ny, nullptr);
  struct TJob {
    int Tx, Ty;
    size_t Slot;
    std::unique_ptr<uint32_t[]> Words;
  };
  std::vector<TJob> jobs;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      const size_t slot = size_t(ty - ty0) * nx + (tx - tx0);
      auto it = Cache.find(KeyOf(l, tx, ty));
      if (it != Cache.end()) {
        it->second.LastUse = stamp;
        ptrs[slot] = it->second.Words.get();
      } else {
        jobs.push_back({tx, ty, slot, nullptr});
      }
    }
  if (jobs.empty()) return true;
  // Annotation labels are laid out through fonts cached in the annotations themselves, so
  // views with annotations are produced on this thread only.
  const bool threads = !DrawsAnnotations(View) && WorkerCount() > 1;
  const bool sliced = budgetMicros >= 0 && Expensive(l);
  if (sliced) {
    // The centre of the box first, where the eye is, or the place the caller names.
    double cx = (tx0 + tx1) / 2.0, cy = (ty0 + ty1) / 2.0;
    if (FocusX >= 0 && FocusY >= 0) {
      cx = std::clamp((FocusX - l.OX) / l.D / double(kTileSize) - 0.5, double(tx0), double(tx1));
      cy = std::clamp((FocusY - l.OY) / l.D / double(kTileSize) - 0.5, double(ty0), double(ty1));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [&](const TJob& a, const TJob& b) {
      return std::hypot(a.Tx - cx, a.Ty - cy) < std::hypot(b.Tx - cx, b.Ty - cy);
    });
    // Missing previews are made first, and shown at once. An earlier state of the view serves
    // only where the picture has annotations or a mask drawn in: a plain picture's preview
    // costs little and already shows the change.
    const bool plain = !DrawsAnnotations(View) && !DrawsMask(View);
    std::vector<size_t> need;
    for (size_t k = 0; k < jobs.size(); ++k) {
      auto it = Cache.find(KeyOf(l, jobs[k].Tx, jobs[k].Ty, true));
      if (it != Cache.end() && !(plain && it->second.Stale)) {
        it->second.LastUse = stamp;
        ptrs[jobs[k].Slot] = it->second.Words.get();
      } else {
        need.push_back(k);
      }
    }
    if (!need.empty()) {
      std::vector<std::unique_ptr<uint32_t[]>> words(need.size());
      for (auto& w : words) w = NewTile();
      auto make = [&](int i) {
        const TJob& j = jobs[need[size_t(i)]];
        ProducePreview(l, j.Tx, j.Ty, words[size_t(i)].get());
        return true;
      };
      const int n = static_cast<int>(need.size());
      if (n > 1 && WorkerCount() > 1)
        ParallelRows(n, make);
      else
        for (int i = 0; i < n; ++i) make(i);
      PreviewCount += n;
      for (size_t i = 0; i < need.size(); ++i) {
        const TJob& j = jobs[need[i]];
        ptrs[j.Slot] = words[i].get();
        TEntry& e = Cache[KeyOf(l, j.Tx, j.Ty, true)];
        Recycle(std::move(e.Words));
        e.Words = std::move(words[i]);
        e.LastUse = stamp;
        e.Stale = false;
        e.RowsDone = 0;
      }
      Evict(stamp);
      return false;
    }
  }
  if (sliced) {
    // The final rows are written into the preview tiles a few rows at a time, the tile at the
    // centre first, until the budget is spent: a slice never waits for a whole tile of a deeply
    // reduced level. The parts go to the workers in that order, and a part taken after the
    // budget is left for the next slice, so the parts done are a prefix of the order. A tile
    // whose rows are all done becomes final.
    const int T = kTileSize;
    const int chunk = l.D == 1 ? 64 : std::max(4, 64 / l.D);
    const size_t n = jobs.size();
    std::vector<TEntry*> entry(n);
    std::vector<int> rows(n);
    struct TPart {
      size_t Job;
      int R0, R1;
    };
    std::vector<TPart> parts;
    for (size_t k = 0; k < n; ++k) {
      entry[k] = &Cache.at(KeyOf(l, jobs[k].Tx, jobs[k].Ty, true));
      rows[k] = std::min(T, l.Height - jobs[k].Ty * T);
      for (int r = entry[k]->RowsDone; r < rows[k]; r += chunk) parts.push_back({k, r, std::min(rows[k], r + chunk)});
    }
    std::vector<char> made(parts.size(), 0);
    auto make = [&](int i) {
      if (i > 0 && std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - started).count() >=
                       budgetMicros)
        return true;
      const TPart& q = parts[size_t(i)];
      ProduceRows(l, jobs[q.Job].Tx, jobs[q.Job].Ty, q.R0, q.R1, entry[q.Job]->Words.get());
      made[size_t(i)] = 1;
      return true;
    };
    const int count = static_cast<int>(parts.size());
    if (count > 1 && threads)
      ParallelRows(count, make);
    else
      for (int i = 0; i < count; ++i) make(i);
    std::vector<char> broken(n, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
      const TPart& q = parts[i];
      if (!made[i]) broken[q.Job] = 1;
      if (!broken[q.Job]) entry[q.Job]->RowsDone = q.R1;
    }
    // Finished tiles move to their final place (after the loop: inserting may move entries).
    size_t finished = 0;
    for (size_t k = 0; k < n; ++k) {
      if (entry[k]->RowsDone < rows[k]) continue;
      auto it = Cache.find(KeyOf(l, jobs[k].Tx, jobs[k].Ty, true));
      TEntry e = std::move(it->second);
      Cache.erase(it);
      e.Stale = false;
      e.LastUse = stamp;
      TEntry& f = Cache[KeyOf(l, jobs[k].Tx, jobs[k].Ty)];
      Recycle(std::move(f.Words));
      f = std::move(e);
      ++finished;
    }
    Made += static_cast<int64_t>(finished);
    Evict(stamp);
    return finished == n;
  }
  // All at once.
  for (TJob& j : jobs) j.Words = NewTile();
  auto make = [&](int i) {
    TJob& j = jobs[size_t(i)];
    Produce(l, j.Tx, j.Ty, j.Words.get());
    return true;
  };
  const int n = static_cast<int>(jobs.size());
  if (n > 1 && threads)
    ParallelRows(n, make);
  else
    for (int i = 0; i < n; ++i) make(i);
  Made += n;
  for (TJob& j : jobs) {
    ptrs[j.Slot] = j.Words.get();
    TEntry& e = Cache[KeyOf(l, j.Tx, j.Ty)];
    e.Words = std::move(j.Words);
    e.LastUse = stamp;
    // A preview left from a sliced paint has served.
    auto p = Cache.find(KeyOf(l, j.Tx, j.Ty, true));
    if (p != Cache.end()) {
      std::unique_ptr<uint32_t[]> w = std::move(p->second.Words);
      Cache.erase(p);
      Recycle(std::move(w));
    }
  }
  Evict(stamp);
  return true;
}

void TViewTiles::Evict(uint64_t keepStamp) {
  if (CachedBytes() <= Budget) return;
  std::vector<std::pair<uint64_t, uint64_t>> order;  // (last use, key)
  order.reserve(Cache.size());
  for (const auto& [key, e] : Cache)
    if (e.LastUse != keepStamp) order.emplace_back(e.LastUse, key);
  std::sort(order.begin(), order.end());
  for (const auto& [use, key] : order) {
    if (CachedBytes() <= Budget) break;
    auto it = Cache.find(key);
    std::unique_ptr<uint32_t[]> w = std::move(it->second.Words);
    Cache.erase(it);
    Recycle(std::move(w));
  }
}

bool TViewTiles::Blit(int scrollX, int scrollY, int step, bool smooth, const TPaintTarget& t,
                      int budgetMicros) {
  if (!t.Bits || t.X1 <= t.X0 || t.Y1 <= t.Y0) return true;
  CheckShape();
  const int width = t.X1 - t.X0;
  auto clearAll = [&]() {
    for (int j = t.Y0; j < t.Y1; ++j) std::fill_n(t.Bits + ptrdiff_t(j) * t.Stride + t.X0, width, t.Alpha);
  };
  if (!View.Image || Width() <= 0 || Height() <= 0) {
    clearAll();
    return true;
  }
  const TLevel l = LevelFor(step, smooth, scrollX, scrollY);
  const int u = MagnificationOf(step), T = kTileSize;
  const int sx = (std::max(scrollX, 0) - l.OX) / l.D, sy = (std::max(scrollY, 0) - l.OY) / l.D;
  // Level columns and rows the box part shows.
  const int c0 = sx + t.X0 / u, c1 = std::min(l.Width - 1, sx + (t.X1 - 1) / u);
  const int r0 = sy + t.Y0 / u, r1 = std::min(l.Height - 1, sy + (t.Y1 - 1) / u);
  if (c0 > c1 || r0 > r1) {
    clearAll();
    return true;
  }
  const int tx0 = c0 / T, tx1 = c1 / T, ty0 = r0 / T, ty1 = r1 / T;
  static thread_local std::vector<const uint32_t*> tiles;
  const bool complete = Ensure(l, tx0, ty0, tx1, ty1, tiles, budgetMicros);
  const int nx = tx1 - tx0 + 1;
  // Box pixels i < iEnd show level columns inside the picture.
  const int iEnd = static_cast<int>(std::min<int64_t>(t.X1, int64_t(c1 - sx + 1) * u));
  auto doRow = [&](int j) {
    uint32_t* out = t.Bits + ptrdiff_t(j) * t.Stride;
    const int r = sy + j / u;
    int i = t.X0;
    if (r <= r1) {
      const uint32_t* const* trow = tiles.data() + size_t(r / T - ty0) * nx;
      const size_t rowAt = size_t(r % T) * T;
      while (i < iEnd) {
        const int c = sx + i / u, tx = c / T;
        const int runEnd = static_cast<int>(std::min<int64_t>(iEnd, int64_t((tx + 1) * T - sx) * u));
        PanelKernels::Magnify(trow[tx - tx0] + rowAt + (c - tx * T), i % u, u, runEnd - i, out + i);
        i = runEnd;
      }
    }
    if (t.Alpha)
      for (int k = t.X0; k < i; ++k) out[k] |= t.Alpha;
    std::fill(out + i, out + t.X1, t.Alpha);
  };
  const int rows = t.Y1 - t.Y0, band = 32;
  const int bands = (rows + band - 1) / band;
  auto doBand = [&](int b) {
    const int j0 = t.Y0 + b * band, j1 = std::min(t.Y1, j0 + band);
    for (int j = j0; j < j1; ++j) {
      if (j > j0 && j / u == (j - 1) / u) {
        std::memcpy(t.Bits + ptrdiff_t(j) * t.Stride + t.X0,
                    t.Bits + ptrdiff_t(j - 1) * t.Stride + t.X0, size_t(width) * 4);
        continue;
      }
      doRow(j);
    }
    return true;
  };
  if (int64_t(width) * rows >= (int64_t(1) << 21) && WorkerCount() > 1 && bands > 1)
    ParallelRows(bands, doBand);
  else
    for (int b = 0; b < bands; ++b) doBand(b);
  return complete;
}
