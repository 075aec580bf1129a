/*
 * Sets the panel's zoom steps, lays out the paint box and scroll bars, converts between paint-box
 * and image coordinates, and copies a rendered view bitmap into a paint buffer at the current
 * zoom. TPanelModel holds the zoom, scroll and bar state. SetImage, SetZoom, ZoomAt and Resize all
 * end in Relayout, which sizes the box, sets the bars' page and range, re-centres the scroll and
 * then calls ClampScroll. Scroll values are image pixels and bar positions are device pixels of
 * the zoomed picture, related by Z / 48. BlitView walks the target in bands of 32 rows, and the
 * PanelKernels magnify, sample or average each row.
 */
#include "visual/ImaPanel.h"

#include <emmintrin.h>

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstring>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

// Steps outside the table are pinned to -7 or 7, so ZoomFactorOf always indexes inside kZoomTable.
int ClampZoom(int step) { return std::clamp(step, kZoomMin, kZoomMax); }

int FitStep(int availWidth, int availHeight, int imageWidth, int imageHeight) {
  // a is the largest factor both axes allow, in screen pixels per 48 image pixels; the max(…, 1)
  // keeps a zero image size from dividing by zero. Example: 800 x 600 available for a 1600 x 1200
  // image gives min(24, 24) = 24.
  const int64_t a = std::min(int64_t(availWidth) * 48 / std::max(imageWidth, 1),
                             int64_t(availHeight) * 48 / std::max(imageHeight, 1));
  int step = kZoomMin;
  // The table ascends, so the last step that fits is the largest one. With a = 24 the loop ends on
  // step -1 (factor 24, 50 %). If even the smallest factor 3 exceeds a, kZoomMin is kept.
  for (int s = kZoomMin; s <= kZoomMax; ++s)
    if (ZoomFactorOf(s) <= a) step = s;
  return step;
}

// ---- layout ----

void TPanelModel::SetImage(int width, int height, int step) {
  // Sizes below 1 become 1, so the zoomed size and the scroll limits never divide by or scale a
  // zero size.
  ImageWidth = std::max(width, 1);
  ImageHeight = std::max(height, 1);
  // Records the step in use before the change as Relayout's previous zoom.
  PreviousZoom = ZoomIndex;
  ZoomIndex = ClampZoom(step);
  // A new picture starts centred: the bars count as not shown before.
  HadHBar = HadVBar = false;
  // Relayout returns at once while there is no client size, so the first real layout happens in
  // Resize.
  Relayout();
}

bool TPanelModel::SetZoom(int step) {
  step = ClampZoom(step);
  // An unchanged step leaves everything as it is, and the false return tells the caller that
  // nothing moved.
  if (step == ZoomIndex) return false;
  ZoomIndex = step;
  Relayout();
  return true;
}

bool TPanelModel::ZoomAt(int step, double imageX, double imageY, int boxX, int boxY) {
  // Nothing is scrolled when the step clamps to the current one.
  if (!SetZoom(step)) return false;
  // k is image pixels per device pixel; at step 1 (Z = 96) it is 0.5.
  const double k = 48.0 / ZoomFactor();
  // Paint-box pixel b shows the image from ScrollX + b * k (pixel edges) onwards.
  const double sx = imageX + 0.5 - (boxX + 0.5) * k;
  // Image y counts from the bottom while ScrollY counts rows from the top, so imageY is flipped
  // first.
  const double sy = (ImageHeight - 1 - imageY) + 0.5 - (boxY + 0.5) * k;
  // Negative scrolls become 0. force is false, so an axis without a visible bar keeps the scroll
  // Relayout gave it.
  ScrollTo(static_cast<int>(std::lround(std::max(sx, 0.0))),
           static_cast<int>(std::lround(std::max(sy, 0.0))), false, false);
  return true;
}

void TPanelModel::Resize(int clientWidth, int clientHeight) {
  ClientWidth = clientWidth;
  ClientHeight = clientHeight;
  Relayout();
}

int TPanelModel::MaxScrollX() const {
  const int Z = ZoomFactor();
  // Subtracts the box width in image pixels, rounded up: a box of 301 at Z = 96 spans ceil(150.5)
  // = 151 pixels, so a 1000-pixel image allows 849.
  return std::max(0, ImageWidth - static_cast<int>((int64_t(BoxWidth) * 48 + Z - 1) / Z));
}

int TPanelModel::MaxScrollY() const {
  const int Z = ZoomFactor();
  return std::max(0, ImageHeight - static_cast<int>((int64_t(BoxHeight) * 48 + Z - 1) / Z));
}

void TPanelModel::Relayout() {
  // LaidOut also stays false here, so the first real layout takes the centring branch.
  if (ClientWidth <= 0 || ClientHeight <= 0) return;  // no paint box yet
  // u is device pixels per image pixel (1 at 100 % and below); Zp is the factor of the step used
  // at the last layout.
  const int Z = ZoomFactor(), u = MagnificationOf(ZoomIndex);
  const int Zp = ZoomFactorOf(PreviousZoom);
  const int wz = ZoomedWidth(), hz = ZoomedHeight();
  int cw = ClientWidth - 2 * Margin;
  const int e = ShowBars ? BarThickness : 0;
  // The horizontal bar is needed when the zoomed width exceeds the room inside the margins, and
  // its thickness then shortens the height tested for the vertical bar.
  bool hb = cw < wz;
  int ch = ClientHeight - 2 * Margin - (hb ? e : 0);
  const bool vb = ch < hz;
  // A vertical bar narrows the width, which can then call for the horizontal bar too. Example:
  // client 200 x 200, margin 3, bars 16, zoomed 190 x 200: cw = 194 needs no bar, ch = 194 < 200
  // does, cw becomes 178 < 190, so hb is set and ch = 178.
  if (vb) {
    cw -= e;
    if (cw < wz && !hb) {
      ch -= e;
      hb = true;
    }
  }
  // Tiny clients can leave negative room; it counts as none.
  cw = std::max(cw, 0);
  ch = std::max(ch, 0);
  // The visible extent is rounded down to whole magnified pixels: u = 4 and cw = 203 give 200.
  const int hv = u * (cw / u), vv = u * (ch / u);
  // Page never exceeds 0.99, and a zero zoomed size also gets 0.99.
  HBar.Page = wz > 0 ? std::min(0.99, double(hv) / wz) : 0.99;
  VBar.Page = hz > 0 ? std::min(0.99, double(vv) / hz) : 0.99;
  // Range is the number of scrollable device pixels, and at least 1.
  HBar.Range = std::max(1, wz - hv);
  VBar.Range = std::max(1, hz - vv);
  // Integer division makes this u above 100 %, 1 at 100 % and 0 when zoomed out.
  HBar.SmallStep = VBar.SmallStep = Z / 48;
  // Keep the image point at the centre of the box across zoom and size changes; a bar that
  // appears starts centred.
  if (hb)
    ScrollX = HadHBar && LaidOut
                  ? std::max(0, ScrollX + (PreviousBoxWidth / 2) * 48 / Zp - (hv / 2) * 48 / Z)
                  : (HBar.Range / 2) * 48 / Z;
  else
    ScrollX = 0;
  // When the bar was already shown, the image point at the old box centre, ScrollX + (old half
  // box) * 48 / Zp, stays at the new centre. Example: ScrollX 100 with a 400 box at Z = 48 has its
  // centre at 300; at Z = 96 the new scroll is 300 - 200 * 48 / 96 = 200. Otherwise half the
  // range, in image pixels, centres the view. Without a bar the scroll is 0.
  if (vb)
    ScrollY = HadVBar && LaidOut
                  ? std::max(0, ScrollY + (PreviousBoxHeight / 2) * 48 / Zp - (vv / 2) * 48 / Z)
                  : (VBar.Range / 2) * 48 / Z;
  else
    ScrollY = 0;
  // With a bar the box takes the rounded extent and splits the cw % u leftover as an offset;
  // without one the picture is centred (cw = 300, wz = 200 gives BoxLeft = Margin + 50).
  if (hb) {
    BoxLeft = Margin + (cw % u) / 2;
    BoxWidth = hv;
  } else {
    BoxLeft = Margin + (cw - wz) / 2;
    BoxWidth = wz;
  }
  if (vb) {
    BoxTop = Margin + (ch % u) / 2;
    BoxHeight = vv;
  } else {
    BoxTop = Margin + (ch - hz) / 2;
    BoxHeight = hz;
  }
  // With ShowBars off, hb and vb are still worked out with zero thickness, so the box and the
  // scroll behave as before but no bar is shown.
  HBar.Visible = hb && ShowBars;
  VBar.Visible = vb && ShowBars;
  // These feed the centre rule at the next layout.
  HadHBar = hb;
  HadVBar = vb;
  PreviousZoom = ZoomIndex;
  PreviousBoxWidth = BoxWidth;
  PreviousBoxHeight = BoxHeight;
  LaidOut = true;
  // Brings the bar positions and the scroll in line with the new limits.
  ClampScroll();
}

// The scroll is what the bars show: position = Z * scroll / 48 within the picture, and the
// scroll taken back from it, so a zoomed-out view starts on a whole block of pixels.
void TPanelModel::ClampScroll() {
  const int Z = ZoomFactor();
  const int maxH = std::max(0, ZoomedWidth() - BoxWidth), maxV = std::max(0, ZoomedHeight() - BoxHeight);
  // Position is clamped to 0 ... zoomed size minus box.
  HBar.Position = std::clamp(static_cast<int>(int64_t(Z) * std::max(ScrollX, 0) / 48), 0, maxH);
  VBar.Position = std::clamp(static_cast<int>(int64_t(Z) * std::max(ScrollY, 0) / 48), 0, maxV);
  // Example at Z = 24: ScrollX 13 gives position 6, and back again gives ScrollX 12.
  ScrollX = static_cast<int>(int64_t(HBar.Position) * 48 / Z);
  ScrollY = static_cast<int>(int64_t(VBar.Position) * 48 / Z);
}

// Relative requests are offset by OriginX and OriginY first.
void TPanelModel::ScrollTo(int x, int y, bool relative, bool force) {
  if (relative) {
    x += OriginX;
    y += OriginY;
  }
  const int Z = ZoomFactor();
  const int maxH = std::max(0, ZoomedWidth() - BoxWidth), maxV = std::max(0, ZoomedHeight() - BoxHeight);
  // An axis whose bar is hidden keeps its scroll unless force is set.
  if (HBar.Visible || force) {
    HBar.Position = std::clamp(static_cast<int>(int64_t(Z) * std::max(x, 0) / 48), 0, maxH);
    ScrollX = static_cast<int>(int64_t(HBar.Position) * 48 / Z);
  }
  if (VBar.Visible || force) {
    VBar.Position = std::clamp(static_cast<int>(int64_t(Z) * std::max(y, 0) / 48), 0, maxV);
    ScrollY = static_cast<int>(int64_t(VBar.Position) * 48 / Z);
  }
}

// Bar positions arrive in device pixels. They are clamped to the scrollable extent, and the scroll
// is derived from them with truncation, so zoomed in a position of 5 at Z = 96 gives ScrollX 2.
void TPanelModel::BarsMoved(int hPosition, int vPosition) {
  const int Z = ZoomFactor();
  if (HBar.Visible) {
    HBar.Position = std::clamp(hPosition, 0, std::max(0, ZoomedWidth() - BoxWidth));
    ScrollX = static_cast<int>(int64_t(HBar.Position) * 48 / Z);
  }
  if (VBar.Visible) {
    VBar.Position = std::clamp(vPosition, 0, std::max(0, ZoomedHeight() - BoxHeight));
    ScrollY = static_cast<int>(int64_t(VBar.Position) * 48 / Z);
  }
}

// Here the scroll is the input: it is clamped in image pixels by MaxScrollX and MaxScrollY and is
// not rounded to a block. At Z = 24, x = 13 stays 13 while the position becomes 6.
void TPanelModel::SetScroll(int x, int y) {
  const int Z = ZoomFactor();
  ScrollX = std::clamp(x, 0, MaxScrollX());
  ScrollY = std::clamp(y, 0, MaxScrollY());
  HBar.Position = static_cast<int>(int64_t(Z) * ScrollX / 48);
  VBar.Position = static_cast<int>(int64_t(Z) * ScrollY / 48);
}

// ---- coordinates ----

TPanelPoint TPanelModel::ScreenToImage(int x, int y) const {
  const int Z = ZoomFactor();
  // Truncates to the image pixel under a box pixel and flips y. Example: Z = 96, point (10, 10),
  // ScrollX 5, ScrollY 0, height 100 gives (10, 94).
  return {x * 48 / Z + ScrollX, ImageHeight - (y * 48 / Z + ScrollY) - 1};
}

void TPanelModel::ScreenToImageReal(double x, double y, double& ix, double& iy) const {
  const double k = 48.0 / ZoomFactor();
  // The inverse of ZoomAt's mapping: a box pixel centre goes to a real image position with pixel
  // centres at integers.
  ix = ScrollX + (x + 0.5) * k - 0.5;
  iy = ImageHeight - 1 - (ScrollY + (y + 0.5) * k - 0.5);
}

TPanelPoint TPanelModel::ImageToScreen(int x, int y) const {
  const int Z = ZoomFactor();
  // Z / 96 is half a magnified pixel (2 at Z = 192, 0 at 100 % and below), which moves the result
  // to the pixel's centre.
  return {Z / 96 + Z * (x - ScrollX) / 48, Z / 96 + Z * ((ImageHeight - y - 1) - ScrollY) / 48};
}

TPanelPoint TPanelModel::ImageToScreenReal(double x, double y) const {
  const int Z = ZoomFactor();
  // Rounds the real position with nearbyint, so halves follow the current rounding mode.
  return {Z / 96 + static_cast<int>(std::nearbyint(Z * (x - ScrollX) / 48.0)),
          Z / 96 + static_cast<int>(std::nearbyint(Z * ((ImageHeight - y - 1) - ScrollY) / 48.0))};
}

void TPanelModel::ImageToScreenExact(double x, double y, double& sx, double& sy) const {
  const double z = ZoomFactor();
  sx = z / 96.0 + z * (x - ScrollX) / 48.0;
  sy = z / 96.0 + z * ((ImageHeight - y - 1) - ScrollY) / 48.0;
}

TPanelRect TPanelModel::ImageRectToScreen(int x1, int y1, int x2, int y2) const {
  const TPanelPoint a = ImageToScreen(x1, y1), b = ImageToScreen(x2, y2);
  // ImageToScreen gives centres; g widens the rectangle out to the outer edges of the magnified
  // corner pixels.
  const int g = ZoomFactor() / 96;
  const int extra = (ZoomIndex == 1 || ZoomIndex >= 3) ? 1 : 0;
  return {std::min(a.X, b.X) - g, std::min(a.Y, b.Y) - g, std::max(a.X, b.X) + g + extra,
          std::max(a.Y, b.Y) + g + extra};
}

TPanelPoint TPanelModel::PaintCentreInImage() const {
  // The image pixel under the middle of the paint box.
  return ScreenToImage(BoxWidth / 2, BoxHeight / 2);
}

// ---- overlay geometry ----

void GridLines(int W, int H, double gridX, double gridY, TGridLine* out, int& count,
               int capacity) {
  // Lines beyond capacity are dropped silently, and count reports how many were stored.
  count = 0;
  auto add = [&](double x1, double y1, double x2, double y2, bool centre) {
    if (count < capacity) out[count++] = {x1, y1, x2, y2, centre};
  };
  // Centre positions are rounded to whole pixels; the segments stop 4 either side of the middle.
  const double xc = std::nearbyint(W / 2.0), yc = std::nearbyint(H / 2.0);
  add(xc, 0, xc, H / 2.0 - 4, true);
  add(xc, H / 2.0 + 4, xc, H - 1, true);
  add(0, yc, W / 2.0 - 4, yc, true);
  add(W / 2.0 + 4, yc, W - 1, yc, true);
  if (gridX > 0)
    for (int k = 1; W / 2.0 + k * W / gridX < W - 1; ++k) {
      const double a = std::nearbyint(W / 2.0 - k * W / gridX), b = std::nearbyint(W / 2.0 + k * W / gridX);
      add(a, 0, a, H - 1, false);
      add(b, 0, b, H - 1, false);
    }
  if (gridY > 0)
    for (int k = 1; H / 2.0 + k * H / gridY < H - 1; ++k) {
      const double a = std::nearbyint(H / 2.0 - k * H / gridY), b = std::nearbyint(H / 2.0 + k * H / gridY);
      add(0, a, W - 1, a, false);
      add(0, b, W - 1, b, false);
    }
}

uint32_t GridDarker(uint32_t c) {
  // Each channel drops by 32 and stops at 0, so a value of 20 becomes 0.
  auto ch = [](uint32_t v) { return v > 32 ? v - 32 : 0u; };
  return Rgb32(ch(RedOf(c)), ch(GreenOf(c)), ch(BlueOf(c)));
}

bool CompassAngles(const TAImage& img, double& north, double& east) {
  if (!img.HasAstrometry) return false;
  // Works at the image centre: the centre goes to the sky and is compared with points a little
  // north and a little east of it.
  const double cx = img.Width() / 2.0, cy = img.Height() / 2.0;
  double ra, dec;
  img.PixelToSky(cx, cy, ra, dec);
  if (!std::isfinite(ra) || !std::isfinite(dec)) return false;
  const double step = 1.0 / 60;  // an arc minute
  double nx, ny, ex, ey;
  // Declination is clamped at the pole, so the north point stays a valid sky position.
  img.SkyToPixel(ra, std::clamp(dec + step, -90.0, 90.0), nx, ny);
  // The RA step is divided by cos(dec) so that it spans about an arc minute on the sky; the 1e-6
  // floor avoids a division by zero at the poles.
  img.SkyToPixel(ra + step / std::max(std::cos(dec * M_PI / 180), 1e-6), dec, ex, ey);
  // A non-finite sum means some coordinate failed, and no angles are given.
  if (!std::isfinite(nx + ny + ex + ey)) return false;
  // Image y runs upwards, screen y downwards.
  north = std::atan2(-(ny - cy), nx - cx);
  east = std::atan2(-(ey - cy), ex - cx);
  if (dec + step > 90) north += M_PI;
  return true;
}

// ---- kernels ----

namespace PanelKernels {

namespace {
// Channels spread over 16-bit lanes of a 64-bit sum: 256 words of 255 fit in each lane.
inline uint64_t Spread(uint32_t w) {
  // Blue goes to bits 0-7, green to 16-23 and red to 32-39, the same lanes an unpack of a word
  // with zero gives; alpha is dropped.
  return (w & 0xFFu) | (uint64_t(w & 0xFF00u) << 8) | (uint64_t(w & 0xFF0000u) << 16);
}
inline uint32_t MeanOf(uint64_t s, uint32_t n) {
  // Adding n / 2 rounds half up: a lane sum of 5 over 2 pixels gives 3.
  const uint32_t h = n / 2;
  const uint32_t b = (uint32_t(s & 0xFFFFu) + h) / n, g = (uint32_t((s >> 16) & 0xFFFFu) + h) / n,
                 r = (uint32_t((s >> 32) & 0xFFFFu) + h) / n;
  return (r << 16) | (g << 8) | b;
}
}  // namespace

void AverageBlocks(const uint32_t* const* rows, int rowCount, int c0, int d, int width, int n,
                   uint32_t* out) {
  if (n <= 0 || rowCount <= 0) return;
  // Columns first summed down the block rows, each channel in a 16-bit lane of a 64-bit word
  // (256 words of 255 fit a lane); then d of those sums per block.
  const int cEnd = std::min(width, c0 + n * d), m = cEnd - c0;
  // The per-thread buffer is reused across calls; the spare 4 entries cover the vector stores.
  static thread_local std::vector<uint64_t> acc;
  if (acc.size() < size_t(m) + 4) acc.resize(size_t(m) + 4);
  uint64_t* a = acc.data();
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < rowCount; ++r) {
    const uint32_t* row = rows[r] + c0;
    int c = 0;
    // The first row stores instead of adding, so the buffer never needs clearing.
    if (r == 0) {
      for (; c + 4 <= m; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        // Unpacking four words with zero gives two pixels per 128-bit store, each byte in a 16-bit
        // lane. The alpha lane is summed too, but MeanOf never reads it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + c), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + c + 2), _mm_unpackhi_epi8(v, zero));
      }
      for (; c < m; ++c) a[c] = Spread(row[c]);
    } else {
      for (; c + 4 <= m; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        __m128i* p0 = reinterpret_cast<__m128i*>(a + c);
        __m128i* p1 = reinterpret_cast<__m128i*>(a + c + 2);
        _mm_storeu_si128(p0, _mm_add_epi16(_mm_loadu_si128(p0), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(p1, _mm_add_epi16(_mm_loadu_si128(p1), _mm_unpackhi_epi8(v, zero)));
      }
      for (; c < m; ++c) a[c] += Spread(row[c]);
    }
  }
  // A lane holds up to (to - from) * rowCount * 255. This stays within 16 bits while the count is
  // at most 257; BlitView passes d and rowCount of at most 16, so at most 256.
  for (int k = 0; k < n; ++k) {
    const int from = k * d, to = std::min(from + d, m);
    uint64_t s = 0;
    for (int c = from; c < to; ++c) s += a[c];
    // The divisor is the pixel count of the clipped block, so edge blocks average only the pixels
    // they really have.
    out[k] = MeanOf(s, uint32_t((to - from) * rowCount));
  }
}

void SampleEvery(const uint32_t* row, int c0, int d, int n, uint32_t* out) {
  const uint32_t* p = row + c0;
  // The index is multiplied in ptrdiff_t width, not int.
  for (int k = 0; k < n; ++k) out[k] = p[ptrdiff_t(k) * d];
}

void Magnify(const uint32_t* row, int phase, int u, int n, uint32_t* out) {
  if (n <= 0) return;
  // At u = 1 the row is copied as it is.
  if (u == 1) {
    std::memcpy(out, row, size_t(n) * 4);
    return;
  }
  // left is the number of copies the first source pixel still owes after phase: u = 4 and phase 1
  // give 3 copies, and every later pixel gets u.
  int s = 0, left = u - phase;
  int k = 0;
  // unpacklo and unpackhi of v with itself give a a b b and c c d d, so four source words fill
  // eight outputs.
  if (u == 2 && phase == 0) {
    // Each word twice, four at a time.
    for (; k + 8 <= n; k += 8, s += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi32(v, v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), _mm_unpackhi_epi32(v, v));
    }
  }
  // The scalar loop continues where the vector loop stopped and writes the tail, or everything
  // when the fast path does not apply.
  while (k < n) {
    const uint32_t v = row[s++];
    const int m = std::min(left, n - k);
    for (int t = 0; t < m; ++t) out[k + t] = v;
    k += m;
    left = u;
  }
}

}  // namespace PanelKernels

// ---- BlitView from a whole view bitmap ----

void BlitView(const TBitmap32& view, int scrollX, int scrollY, int step, bool smooth,
              const TPaintTarget& t) {
  // No buffer or an empty target rectangle means nothing is written.
  if (!t.Bits || t.X1 <= t.X0 || t.Y1 <= t.Y0) return;
  const int W = view.Width, H = view.Height;
  const int u = MagnificationOf(step), d = ReductionOf(step);
  const int width = t.X1 - t.X0;
  // Box pixels of row j that show picture columns: i with column(i) < W.
  auto validColumns = [&]() {
    // The source column of box pixel X0: zoomed out each box pixel covers d columns, zoomed in
    // each column covers u box pixels.
    const int64_t first = int64_t(scrollX) + (d > 1 ? int64_t(t.X0) * d : t.X0 / u);
    if (first >= W || first < 0 || view.Empty()) return 0;
    int64_t n;
    if (d > 1)
      n = (W - first + d - 1) / d;
    else
      n = int64_t(W - scrollX) * u - t.X0;
    return static_cast<int>(std::clamp<int64_t>(n, 0, width));
  };
  // The count is the same for every row, so it is worked out once.
  const int nValid = validColumns();
  auto doRow = [&](int j) {
    uint32_t* out = t.Bits + ptrdiff_t(j) * t.Stride + t.X0;
    // r0 is the first source row for box row j, counted from the top.
    const int64_t r0 = int64_t(scrollY) + (d > 1 ? int64_t(j) * d : j / u);
    // Rows outside the picture get n = 0 and end up all zero.
    int n = (r0 >= 0 && r0 < H) ? nValid : 0;
    if (n > 0) {
      if (d == 1) {
        // Starts at column scrollX + X0 / u with phase X0 % u, so a column cut at the left edge
        // finishes its repeat.
        PanelKernels::Magnify(view.ScanLine(int(r0)) + scrollX + t.X0 / u, t.X0 % u, u, n, out);
      } else if (smooth) {
        // Holds up to 16 rows, the largest reduction in the table (48 / 3).
        const uint32_t* rows[16];
        // Blocks at the bottom edge use only the rows that exist.
        const int cnt = static_cast<int>(std::min<int64_t>(d, H - r0));
        for (int k = 0; k < cnt; ++k) rows[k] = view.ScanLine(int(r0) + k);
        PanelKernels::AverageBlocks(rows, cnt, scrollX + t.X0 * d, d, W, n, out);
      } else {
        PanelKernels::SampleEvery(view.ScanLine(int(r0)), scrollX + t.X0 * d, d, n, out);
      }
    }
    // Box pixels past the right edge of the picture are set to 0.
    std::fill(out + n, out + width, 0u);
  };
  // Rows in bands; a band of replicated rows copies the first one.
  const int rows = t.Y1 - t.Y0;
  // Averaging counts d * d reads per output pixel, so smooth reductions reach the threading
  // threshold sooner.
  const int64_t work = int64_t(width) * rows * (smooth && d > 1 ? d * d : 1);
  const int band = 32;
  const int bands = (rows + band - 1) / band;
  auto doBand = [&](int b) {
    const int j0 = t.Y0 + b * band, j1 = std::min(t.Y1, j0 + band);
    for (int j = j0; j < j1; ++j) {
      // Zoomed in, a box row that shows the same source row as the one above copies it. This
      // happens only inside a band, so every band starts with doRow and does not depend on the
      // others.
      if (d == 1 && j > j0 && (scrollY + j / u) == (scrollY + (j - 1) / u)) {
        std::memcpy(t.Bits + ptrdiff_t(j) * t.Stride + t.X0,
                    t.Bits + ptrdiff_t(j - 1) * t.Stride + t.X0, size_t(width) * 4);
        continue;
      }
      doRow(j);
    }
    return true;
  };
  // Bands run in parallel only at 2^21 or more units of work, with more than one worker and more
  // than one band.
  if (work >= (int64_t(1) << 21) && WorkerCount() > 1 && bands > 1)
    ParallelRows(bands, doBand);
  else
    for (int b = 0; b < bands; ++b) doBand(b);
}
