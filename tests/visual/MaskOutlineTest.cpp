// The marching ants of a selection mask: at every zoom exactly the paint-box pixels that show
// a selected image pixel next to an unselected one (as the box shows them) are drawn, in white
// and black dashes that the phase shifts; nothing else is touched.
#include <gtest/gtest.h>

#include <vector>

#include "core/ImaMask.h"
#include "visual/ImaPanel.h"
#include "visual/MaskOutline.h"

namespace {

// A disc with a hole and a corner cut: edges in every direction, on the image border too.
TAMask Selection(int w, int h) {
  TAMask m;
  m.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - 60, dy = y - 45;
      const bool disc = dx * dx + dy * dy < 40 * 40 && dx * dx + dy * dy >= 8 * 8;
      const bool corner = x < 10 && y < 7;
      if (disc || corner) m.SetWeight(x, y, disc && dx > 30 ? 30000 : 65535);  // a faint part: unselected
    }
  return m;
}

bool Selected(const TAMask& m, int x, int y) { return m.Weight(x, y) >= 32768; }

TEST(MaskOutline, DrawsExactlyTheEdgeAtEveryZoom) {
  const int W = 130, H = 95;
  const TAMask mask = Selection(W, H);
  for (int step : {-3, -1, 0, 1, 2, 5}) {
    TPanelModel m;
    m.Resize(260, 200);
    m.SetImage(W, H, step);
    m.SetScroll(step > 0 ? 20 : 0, step > 0 ? 10 : 0);
    const int bw = m.BoxWidth, bh = m.BoxHeight;
    std::vector<uint32_t> box(size_t(bw) * bh, 0x123456u);
    PaintMaskOutline(mask, m, 5, 3, {box.data(), bw, 0, 0, bw, bh});
    // The reference: the image pixel of each box pixel and of its four neighbours.
    auto pixelOf = [&](int i, int j) {
      const int Z = m.ZoomFactor();
      auto fdiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
      return TPanelPoint{fdiv(i * 48, Z) + m.ScrollX, H - (fdiv(j * 48, Z) + m.ScrollY) - 1};
    };
    int drawn = 0;
    for (int j = 0; j < bh; ++j)
      for (int i = 0; i < bw; ++i) {
        const TPanelPoint p = pixelOf(i, j);
        bool edge = Selected(mask, p.X, p.Y);
        if (edge) {
          const TPanelPoint n[4] = {pixelOf(i - 1, j), pixelOf(i + 1, j), pixelOf(i, j - 1), pixelOf(i, j + 1)};
          bool allIn = true;
          for (const TPanelPoint& q : n) allIn = allIn && Selected(mask, q.X, q.Y);
          edge = !allIn;
        }
        const uint32_t v = box[size_t(j) * bw + i];
        if (!edge) {
          ASSERT_EQ(v, 0x123456u) << "step " << step << " at " << i << "," << j;
          continue;
        }
        ++drawn;
        const uint32_t want = ((i + j + 5) % 6) < 3 ? kOutlineWhite : kOutlineBlack;
        ASSERT_EQ(v, want) << "step " << step << " at " << i << "," << j;
      }
    EXPECT_GT(drawn, 20) << step;
  }
}

TEST(MaskOutline, PartsAndPhases) {
  const int W = 130, H = 95;
  const TAMask mask = Selection(W, H);
  TPanelModel m;
  m.Resize(300, 250);
  m.SetImage(W, H, 1);
  const int bw = m.BoxWidth, bh = m.BoxHeight;
  std::vector<uint32_t> whole(size_t(bw) * bh, 7), part(size_t(bw) * bh, 7), later = whole;
  PaintMaskOutline(mask, m, 0, 4, {whole.data(), bw, 0, 0, bw, bh});
  // A part of the box gives the same pixels there and touches nothing outside it.
  PaintMaskOutline(mask, m, 0, 4, {part.data(), bw, 30, 20, 140, 90});
  for (int j = 0; j < bh; ++j)
    for (int i = 0; i < bw; ++i) {
      const bool inside = i >= 30 && i < 140 && j >= 20 && j < 90;
      ASSERT_EQ(part[size_t(j) * bw + i], inside ? whole[size_t(j) * bw + i] : 7u);
    }
  // Half a period later the dashes have swapped colours.
  PaintMaskOutline(mask, m, 4, 4, {later.data(), bw, 0, 0, bw, bh});
  for (size_t k = 0; k < whole.size(); ++k)
    if (whole[k] != 7) { ASSERT_EQ(later[k], whole[k] == kOutlineWhite ? kOutlineBlack : kOutlineWhite); }
  // No mask, or a mask of another size: nothing.
  TAMask none;
  none.SetSize(W, H);
  std::vector<uint32_t> box(size_t(bw) * bh, 7);
  PaintMaskOutline(none, m, 0, 4, {box.data(), bw, 0, 0, bw, bh});
  TAMask other = Selection(W + 1, H);
  PaintMaskOutline(other, m, 0, 4, {box.data(), bw, 0, 0, bw, bh});
  for (uint32_t v : box) ASSERT_EQ(v, 7u);
}

}  // namespace
