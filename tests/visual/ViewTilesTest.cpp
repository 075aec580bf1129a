// The lazily rendered view: every tile, at every level, holds exactly what the full render
// (RenderTo, annotations, mask overlay) gives those pixels - grey and colour, every palette,
// annotations and mask edges crossing tile borders, after a view change and after an
// operation - and the cache stays bounded and renders only what a paint shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaPanel.h"
#include "visual/ImaRender.h"
#include "visual/Palette.h"
#include "visual/ViewTiles.h"
#include "visual/Visu.h"

namespace {

constexpr int T = TViewTiles::kTileSize;

void FillImage(TAImage& img, int w, int h, bool color) {
  img.Allocate(w, h, color);
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    float* d = img.Plane(p)->Data;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t k = uint32_t(x * 7919 + y * 104729 + p * 31);
        k ^= k >> 7;
        d[size_t(y) * w + x] = float(100 + (x + 2 * y + p * 50) % 900) + float(k % 97);
      }
  }
  SetViewRange(img, 0, 1100.0f, 100.0f);
}

std::unique_ptr<TAnnotation> Shape(int kind, int x1, int y1, int x2, int y2, const char* text) {
  auto a = std::make_unique<TAnnotation>();
  a->Kind = kind;
  a->X1 = x1, a->Y1 = y1, a->X2 = x2, a->Y2 = y2;
  a->Text = text;
  a->TextPosition = 0;
  a->ShapeColor = 0x40FFC0;
  a->TextColor = 0xFFFF80;
  a->LineWidth = 3;
  a->FontSize = 14;
  return a;
}

// Figures and labels across the tile borders at 256 and 512, and a selected one (its marks).
void Annotate(TAnnotationList& list) {
  list.Add(Shape(akCircle, 200, 200, 320, 320, "across 256"));
  list.Add(Shape(akArrow, 30, 500, 600, 240, "arrow"));
  list.Add(Shape(akRectangle, 250, 100, 262, 500, "thin"));
  list.Add(Shape(akEllipse, 480, 20, 690, 300, "ellipse at the right edge"));
  TAnnotation* box = list.Add(Shape(akTextBox, 230, 240, 300, 275, "Text box on a corner"));
  box->Transparency = 30;
  list.Select(box);
}

// A soft-edged disc of selection crossing the tile corner (256, 256) from the top.
void Select(TAImage& img) {
  img.Mask.SetSize(img.Width(), img.Height());
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      const double r = std::hypot(x - 260.0, y - (img.Height() - 250.0));
      if (r < 90) img.Mask.SetWeight(x, y, uint16_t(std::min(65535.0, (90 - r) * 8000)));
    }
}

// Every level-1 tile against the full render, pixel for pixel.
void ExpectTilesEqualFull(TViewTiles& tiles, const TViewContent& c) {
  TBitmap32 full;
  RenderViewFull(c, full);
  const TViewTiles::TLevel l = tiles.LevelFor(0, false, 0, 0);
  ASSERT_EQ(l.Width, full.Width);
  for (int ty = 0; ty * T < l.Height; ++ty)
    for (int tx = 0; tx * T < l.Width; ++tx) {
      const uint32_t* tile = tiles.Tile(l, tx, ty);
      ASSERT_NE(tile, nullptr);
      for (int r = 0; r < std::min(T, l.Height - ty * T); ++r) {
        const uint32_t* want = full.ScanLine(ty * T + r) + tx * T;
        const int n = std::min(T, l.Width - tx * T);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(tile[size_t(r) * T + i], want[i])
              << "tile " << tx << "," << ty << " pixel " << tx * T + i << "," << ty * T + r;
      }
    }
}

TEST(ViewTiles, EveryTileEqualsTheFullRender) {
  for (bool color : {false, true})
    for (int palette : {int(PaletteKind::Gray), int(PaletteKind::Negative), int(PaletteKind::Color),
                        int(PaletteKind::Flame), int(PaletteKind::Rainbow), int(PaletteKind::Jazz),
                        int(PaletteKind::SawTooth)}) {
      if (color && palette > PaletteKind::Negative) continue;  // colour shows no palette
      for (TMaskOverlay mask : {TMaskOverlay::Tint, TMaskOverlay::Outline}) {
        SCOPED_TRACE(testing::Message() << "colour " << color << " palette " << palette
                                        << " mask " << int(mask));
        TAImage img;
        FillImage(img, 700, 530, color);
        img.Visu.Palette.SetKind(palette, 5);
        Select(img);
        TAnnotationList list;
        Annotate(list);
        TViewContent c{&img, &list, true, mask};
        TViewTiles tiles;
        tiles.SetContent(c);
        ExpectTilesEqualFull(tiles, c);
        if (palette != PaletteKind::Gray) continue;
        // A change of view settings, then an operation on the pixels: the tiles follow.
        SetViewRange(img, -15, 900.0f, 300.0f);
        tiles.Changed();
        ExpectTilesEqualFull(tiles, c);
        for (int i = 0; i < img.Count(); ++i) img.MainPlane.Data[i] = 1100.0f - img.MainPlane.Data[i];
        list.Item(0)->X1 += 40;
        tiles.Changed();
        ExpectTilesEqualFull(tiles, c);
      }
    }
}

// The tiled blit against BlitView of the full render at every step, smooth or not, at scroll
// positions off the block grid, with threads on and off.
TEST(ViewTiles, BlitEqualsBlitOfTheFullView) {
  struct TSwitch {
    bool Mt = PermitMT();
    ~TSwitch() { SetPermitMT(Mt); }
  } keep;
  TAImage img;
  FillImage(img, 1100, 900, false);
  img.Visu.Palette.SetKind(PaletteKind::Flame, 0);
  Select(img);
  TAnnotationList list;
  Annotate(list);
  for (bool annotated : {false, true}) {
    TViewContent c{&img, annotated ? &list : nullptr, true,
                   annotated ? TMaskOverlay::Outline : TMaskOverlay::None};
    TBitmap32 full;
    RenderViewFull(c, full);
    TViewTiles tiles(size_t(4) << 20);
    tiles.SetContent(c);
    const int bw = 500, bh = 380;
    for (int step = kZoomMin; step <= kZoomMax; ++step)
      for (bool smooth : {false, true})
        for (auto [sx, sy] : {std::pair{0, 0}, std::pair{253, 260}, std::pair{601, 517}}) {
          SCOPED_TRACE(testing::Message() << "annotated " << annotated << " step " << step
                                          << " smooth " << smooth << " scroll " << sx << "," << sy);
          std::vector<uint32_t> want(size_t(bw) * bh, 7), got = want, one = want;
          const TPaintTarget part{nullptr, bw, 3, 5, bw - 2, bh - 1};
          TPaintTarget t = part;
          t.Bits = want.data();
          BlitView(full, sx, sy, step, smooth, t);
          SetPermitMT(true);
          t.Bits = got.data();
          tiles.Blit(sx, sy, step, smooth, t);
          ASSERT_EQ(got, want);
          SetPermitMT(false);
          tiles.Changed();
          t.Bits = one.data();
          tiles.Blit(sx, sy, step, smooth, t);
          ASSERT_EQ(one, want);
          // For an opaque picture: the same words with the top byte set, only inside the part.
          std::vector<uint32_t> opaque(want.size(), 7), wantOpaque = want;
          for (int j = part.Y0; j < part.Y1; ++j)
            for (int i = part.X0; i < part.X1; ++i) wantOpaque[size_t(j) * bw + i] |= 0xFF000000u;
          t.Bits = opaque.data();
          t.Alpha = 0xFF000000u;
          tiles.Blit(sx, sy, step, smooth, t);
          t.Alpha = 0;
          ASSERT_EQ(opaque, wantOpaque);
        }
  }
}

// Values that reach every rule of the display: NaN, infinities, the ends of the range,
// denormals, values far outside; most inside the range.
float Awkward(uint32_t i) {
  uint32_t h = i * 2654435761u;
  h ^= h >> 15;
  switch (h % 37) {
    case 0: return std::nanf("");
    case 1: return INFINITY;
    case 2: return -INFINITY;
    case 3: return 100.0f;
    case 4: return 1100.0f;
    case 5: return 500.0f;
    case 6: return 1e-40f;
    case 7: return -3e38f;
    default: return 50.0f + float(h % 1100000) / 1000.0f;
  }
}

// The per-channel mean, rounded half up, of the rendered words of the d x d block at column
// x and row top (counted from the top), clipped by the picture.
uint32_t BoxMean(const TBitmap32& full, int x, int top, int d) {
  uint32_t sum[3] = {0, 0, 0}, n = 0;
  for (int r = top; r < std::min(full.Height, top + d); ++r)
    for (int c = x; c < std::min(full.Width, x + d); ++c, ++n) {
      const uint32_t w = full.ScanLine(r)[c];
      sum[0] += (w >> 16) & 0xFF, sum[1] += (w >> 8) & 0xFF, sum[2] += w & 0xFF;
    }
  auto mean = [n](uint32_t s) { return (s + n / 2) / n; };
  return (mean(sum[0]) << 16) | (mean(sum[1]) << 8) | mean(sum[2]);
}

// The averaging reduction made from the pixels against the box mean of the plain render, at
// every reduction of the zoom steps, on and off the block grid, through every slot path.
TEST(ViewTiles, AveragedReductionIsTheBoxMeanOfThePlainRender) {
  struct TSwitch {
    bool Sse = PermitSSE();
    ~TSwitch() {
      SetPermitSSE(Sse);
      AllowWideVectors(true);
    }
  } keep;
  struct TRange {
    int32_t Code;
    float High, Low;
    bool Lifted = false;  // table ends unlike the levels below and above the range
  } ranges[] = {{0, 1100, 100},         {-15, 1100, 100},
                {kCodeEqualized, 1100, 100}, {0, 500, 500} /* degenerate */,
                {7, 500.001f, 500} /* capped scale */, {0, 1100, 100, true}};
  const int W = 203, H = 171;  // no reduction divides either side
  for (bool color : {false, true})
    for (int palette : {int(PaletteKind::Gray), int(PaletteKind::Negative), int(PaletteKind::Flame)}) {
      if (color && palette == PaletteKind::Flame) continue;
      TAImage img;
      img.Allocate(W, H, color);
      img.IsFloat = true;
      for (int p = 0; p < (color ? 3 : 1); ++p)
        for (int i = 0; i < img.Count(); ++i) img.Plane(p)->Data[i] = Awkward(uint32_t(i * 3 + p));
      img.Visu.Palette.SetKind(palette, 0);
      for (const TRange& range : ranges) {
        SetViewRange(img, range.Code, range.High, range.Low);
        if (range.Lifted) {
          img.Visu.ByteTable[0] = 40;
          img.Visu.ByteTable[4095] = 200;
        }
        TBitmap32 full(W, H);
        RenderToPlain(img, full);
        for (int d : {2, 3, 4, 6, 8, 12, 16})
          for (int off : {0, 1, d - 1}) {
            const int x0 = off, top = (off * 5) % d;
            const int n = (W - x0 + d - 1) / d, rows = (H - top + d - 1) / d;
            std::vector<uint32_t> want(size_t(n) * rows);
            for (int j = 0; j < rows; ++j)
              for (int k = 0; k < n; ++k) want[size_t(j) * n + k] = BoxMean(full, x0 + k * d, top + j * d, d);
            for (int path = 0; path < 3; ++path) {
              SCOPED_TRACE(testing::Message() << "colour " << color << " palette " << palette
                                              << " code " << range.Code << " low " << range.Low
                                              << " lifted " << range.Lifted
                                              << " d " << d << " at " << x0 << "," << top
                                              << " path " << path);
              SetPermitSSE(path > 0);
              AllowWideVectors(path == 2);
              std::vector<uint32_t> got(want.size(), 7);
              RenderAveraged(img, x0, top, d, n, rows, got.data(), n);
              ASSERT_EQ(got, want);
            }
          }
      }
    }
}

// The tiles of a colour image at an averaging step, threads on and off.
TEST(ViewTiles, AveragedColourBlitEqualsBlitOfTheFullView) {
  struct TSwitch {
    bool Mt = PermitMT();
    ~TSwitch() { SetPermitMT(Mt); }
  } keep;
  TAImage img;
  FillImage(img, 1300, 700, true);
  img.Visu.Palette.SetKind(PaletteKind::Negative, 0);
  const TViewContent c{&img, nullptr, true, TMaskOverlay::None};
  TBitmap32 full;
  RenderViewFull(c, full);
  const int bw = 420, bh = 300;
  for (int step : {-7, -3, -1})
    for (bool mt : {false, true}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " threads " << mt);
      SetPermitMT(mt);
      std::vector<uint32_t> want(size_t(bw) * bh, 7), got = want;
      TPaintTarget t{want.data(), bw, 0, 0, bw, bh};
      BlitView(full, 301, 77, step, true, t);
      TViewTiles tiles;
      tiles.SetContent(c);
      t.Bits = got.data();
      tiles.Blit(301, 77, step, true, t);
      ASSERT_EQ(got, want);
    }
}

TEST(ViewTiles, PaintsRenderOnlyWhatTheyShowAndTheCacheStaysBounded) {
  TAImage img;
  FillImage(img, 3000, 2000, true);
  TViewTiles tiles(size_t(2) << 20);  // 8 tiles
  tiles.SetContent({&img, nullptr, true, TMaskOverlay::None});
  const int bw = 600, bh = 400;
  std::vector<uint32_t> box(size_t(bw) * bh);
  const TPaintTarget t{box.data(), bw, 0, 0, bw, bh};
  tiles.Blit(0, 0, 0, false, t);
  EXPECT_EQ(tiles.TilesMade(), 3 * 2) << "600 x 400 at 100 % touches 3 x 2 tiles";
  tiles.Blit(0, 0, 0, false, t);
  tiles.Blit(0, 0, 0, false, {box.data(), bw, 10, 10, 20, 20});
  EXPECT_EQ(tiles.TilesMade(), 6) << "repainting renders nothing";
  // Scrolling one tile to the right renders one new column of tiles.
  tiles.Blit(T, 0, 0, false, t);
  EXPECT_EQ(tiles.TilesMade(), 8);
  // Panning across the whole picture keeps at most the budget, or the visible set (up to 4 x 3 tiles).
  for (int x = 0; x < 3000 - bw; x += 97)
    for (int y = 0; y < 2000 - bh; y += 211) {
      tiles.Blit(x, y, 0, false, t);
      ASSERT_LE(tiles.CachedBytes(), std::max<size_t>(size_t(2) << 20, size_t(12) * T * T * 4));
    }
  // The whole picture at 6 % is one reduced tile; showing it again costs no rendering.
  const int64_t before = tiles.TilesMade();
  tiles.Blit(0, 0, -7, true, t);
  EXPECT_EQ(tiles.TilesMade(), before + 1);
  tiles.Blit(0, 0, -7, true, t);
  EXPECT_EQ(tiles.TilesMade(), before + 1);
  // A change drops every tile.
  tiles.Changed();
  EXPECT_EQ(tiles.CachedTiles(), 0);
}

TEST(ViewTiles, ResizedImageIsNeverReadThroughOldTiles) {
  TAImage img;
  FillImage(img, 600, 600, false);
  TViewTiles tiles;
  TViewContent c{&img, nullptr, true, TMaskOverlay::None};
  tiles.SetContent(c);
  std::vector<uint32_t> box(400 * 400);
  tiles.Blit(0, 0, 0, false, {box.data(), 400, 0, 0, 400, 400});
  FillImage(img, 100, 80, false);  // an operation that forgot to say so
  tiles.Blit(0, 0, 0, false, {box.data(), 400, 0, 0, 400, 400});
  TBitmap32 full;
  RenderViewFull(c, full);
  for (int j = 0; j < 400; ++j)
    for (int i = 0; i < 400; ++i)
      ASSERT_EQ(box[size_t(j) * 400 + i], (i < 100 && j < 80) ? full.ScanLine(j)[i] : 0u);
}

}  // namespace

namespace {

// What the full view gives a box, by BlitView.
std::vector<uint32_t> FullBlit(const TViewContent& c, int sx, int sy, int step, bool smooth, int bw, int bh) {
  TBitmap32 full;
  RenderViewFull(c, full);
  std::vector<uint32_t> box(size_t(bw) * bh, 7);
  BlitView(full, sx, sy, step, smooth, {box.data(), bw, 0, 0, bw, bh});
  return box;
}

}  // namespace

// A paint in slices first shows previews (the level without averaging, annotations or mask),
// then each further call makes final tiles, and the last one gives exactly the full words.
TEST(ViewTiles, SlicedPaintsShowPreviewsFirstThenTheExactView) {
  TAImage img;
  FillImage(img, 2600, 1900, false);
  Select(img);
  TAnnotationList list;
  Annotate(list);
  const int bw = 700, bh = 520, sx = 301, sy = 150;
  for (bool annotated : {false, true}) {
    const int step = annotated ? 0 : -3;
    const bool smooth = !annotated;
    SCOPED_TRACE(annotated);
    TViewContent c{&img, annotated ? &list : nullptr, true, annotated ? TMaskOverlay::Tint : TMaskOverlay::None};
    const std::vector<uint32_t> want = FullBlit(c, sx, sy, step, smooth, bw, bh);
    const std::vector<uint32_t> preview =
        FullBlit({&img, nullptr, true, TMaskOverlay::None}, sx, sy, step, false, bw, bh);
    TViewTiles tiles(size_t(64) << 20);
    tiles.SetContent(c);
    std::vector<uint32_t> got(size_t(bw) * bh, 7);
    const TPaintTarget t{got.data(), bw, 0, 0, bw, bh};
    EXPECT_FALSE(tiles.Blit(sx, sy, step, smooth, t, 0));
    EXPECT_EQ(tiles.TilesMade(), 0);
    EXPECT_GT(tiles.PreviewsMade(), 0);
    EXPECT_EQ(got, preview);
    int calls = 0;
    while (!tiles.Blit(sx, sy, step, smooth, t, 0)) ASSERT_LT(++calls, 100);
    EXPECT_EQ(got, want);
    // The previews have served: only final tiles stay.
    const int64_t made = tiles.TilesMade();
    EXPECT_EQ(tiles.CachedTiles(), made);
    // After a change a plain picture shows fresh previews at once (a budget large enough
    // finishes the rest in the next call); a picture with annotations keeps showing its old
    // tiles, with the annotations in them, until the new ones are made.
    const int64_t previews = tiles.PreviewsMade();
    if (annotated) SetViewRange(img, 0, 1000.0f, 200.0f);
    const std::vector<uint32_t> want2 = FullBlit(c, sx, sy, step, smooth, bw, bh);
    tiles.Changed();
    if (!annotated) {
      EXPECT_FALSE(tiles.Blit(sx, sy, step, smooth, t, 1000000));
      EXPECT_GT(tiles.PreviewsMade(), previews);
    } else {
      EXPECT_FALSE(tiles.Blit(sx, sy, step, smooth, t, 0));
      EXPECT_EQ(tiles.PreviewsMade(), previews);
      EXPECT_NE(got, want2);
    }
    while (!tiles.Blit(sx, sy, step, smooth, t, 0)) ASSERT_LT(++calls, 200);
    EXPECT_EQ(got, want2);
  }
  // One thread: the same words.
  {
    struct TSwitch {
      bool Mt = PermitMT();
      ~TSwitch() { SetPermitMT(Mt); }
    } keep;
    SetPermitMT(false);
    const TViewContent c{&img, nullptr, true, TMaskOverlay::None};
    const std::vector<uint32_t> want = FullBlit(c, sx, sy, -2, true, bw, bh);
    TViewTiles one;
    one.SetContent(c);
    std::vector<uint32_t> got(size_t(bw) * bh, 7);
    int calls = 0;
    while (!one.Blit(sx, sy, -2, true, {got.data(), bw, 0, 0, bw, bh}, 0)) ASSERT_LT(++calls, 400);
    EXPECT_EQ(got, want);
  }
  // Levels whose tiles cost no more than their previews are made whole in the first call.
  TViewTiles tiles;
  tiles.SetContent({&img, nullptr, true, TMaskOverlay::None});
  std::vector<uint32_t> got(size_t(bw) * bh, 7);
  EXPECT_TRUE(tiles.Blit(sx, sy, -3, false, {got.data(), bw, 0, 0, bw, bh}, 0));
  EXPECT_TRUE(tiles.Blit(sx, sy, 0, false, {got.data(), bw, 0, 0, bw, bh}, 0));
  EXPECT_EQ(tiles.PreviewsMade(), 0);
}
