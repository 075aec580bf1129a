// The drawing surface: storage, plain pixel access, linear-light blending and pictures.
#include "annot/Img32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Bitmap32.h"
#include "core/DecodeRun.h"
#include "core/Errors.h"

// Built once on first use. ToLinear maps 8-bit values to 12-bit linear light with exponent 2.2 and
// ToGamma maps back; 128 becomes about 899 of 4095.
const TGammaTables& GammaTables() {
  static const TGammaTables tables = [] {
    TGammaTables t{};
    for (int i = 0; i < 256; ++i)
      t.ToLinear[i] = static_cast<uint16_t>(std::nearbyint(std::pow(i / 255.0, 2.2) * 4095.0));
    for (int j = 0; j < 4096; ++j)
      t.ToGamma[j] = static_cast<uint8_t>(std::nearbyint(std::pow(j / 4095.0, 1 / 2.2) * 255.0));
    return t;
  }();
  return tables;
}

// Per-channel sums of the low three bytes, capped at 255, so 0xC8 + 0x64 gives 0xFF; the top byte
// of the result is always 0.
uint32_t AddColor(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8)
    out |= std::min<uint32_t>(((a >> s) & 255u) + ((b >> s) & 255u), 255u) << s;
  return out;
}

uint32_t SubtractColor(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int v = static_cast<int>((a >> s) & 255u) - static_cast<int>((b >> s) & 255u);
    out |= static_cast<uint32_t>(std::max(v, 0)) << s;
  }
  return out;
}

// w is b's weight out of 256: 0 returns a's channels, 256 returns b's, and 128 mixes 0 and 255
// into 127. The top byte of the result is 0.
uint32_t MixColor(uint32_t a, uint32_t b, int w) {
  w = std::clamp(w, 0, 256);
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int da = static_cast<int>((a >> s) & 255u), db = static_cast<int>((b >> s) & 255u);
    out |= static_cast<uint32_t>((da * (256 - w) + db * w) >> 8) << s;
  }
  return out;
}

// ---- storage ----

namespace {
// Shared by every surface; when null, SetSize uses heap memory and Release has no picture to
// destroy.
const TPictureStore* gPictureStore = nullptr;
}  // namespace

void TImg32::SetPictureStore(const TPictureStore* store) { gPictureStore = store; }

TImg32::TImg32(bool useBitmap) : UseBitmap(useBitmap) {}

TImg32::~TImg32() { Release(); }

void TImg32::Release() {
  // Borrowed pictures and pixels belong to someone else and are only forgotten; the clip becomes
  // empty.
  if (!Borrowed && Picture && gPictureStore) gPictureStore->Destroy(Picture);
  delete[] Memory;
  Picture = nullptr;
  Memory = nullptr;
  Bits = nullptr;
  Borrowed = false;
  Width = Height = Count = 0;
  Stride = 0;
  ClipX0 = ClipY0 = ClipX1 = ClipY1 = 0;
}

void TImg32::SetSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  // An owned surface of the same size is kept as it is, old pixels included.
  if (Bits && !Borrowed && w == Width && h == Height) return;
  Release();
  if (w == 0 || h == 0) return;
  const size_t words = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (words > (size_t(1) << 31)) throw EImageError(kMsgOutOfMemory);
  if (UseBitmap && gPictureStore) {
    Picture = gPictureStore->Create(w, h, Bits, Stride);
    if (!Picture) throw EImageError(kMsgOutOfMemory);
  } else {
    // 64 spare bytes so that the pixels can start on a 16-byte boundary.
    Memory = new (std::nothrow) uint8_t[words * 4 + 64];
    if (!Memory) throw EImageError(kMsgOutOfMemory);
    const uintptr_t p = reinterpret_cast<uintptr_t>(Memory);
    // Rounds up to a multiple of 16, which skips at most 15 of the 64 spare bytes.
    Bits = reinterpret_cast<uint32_t*>((p + 15) & ~uintptr_t(15));
    Stride = w;
  }
  Width = w;
  Height = h;
  Count = w * h;
  ClipX1 = w;
  ClipY1 = h;
}

void TImg32::AttachBitmap(TBitmap32& bitmap) {
  Release();
  if (bitmap.Width <= 0 || bitmap.Height <= 0 || !bitmap.Bits()) return;
  Width = bitmap.Width;
  Height = bitmap.Height;
  Count = Width * Height;
  Bits = bitmap.Row(0);
  // Rows are addressed through the bitmap's own row layout, whatever its allocation.
  Stride = Height > 1 ? bitmap.Row(1) - bitmap.Row(0) : Width;
  Borrowed = true;
  ClipX1 = Width;
  ClipY1 = Height;
}

void TImg32::AttachPicture(QImage* picture, uint32_t* bottomRow, ptrdiff_t stride, int w, int h) {
  Release();
  if (!picture || !bottomRow || w <= 0 || h <= 0) return;
  Width = w;
  Height = h;
  Count = w * h;
  Bits = bottomRow;
  Stride = stride;
  Picture = picture;
  Borrowed = true;
  ClipX1 = Width;
  ClipY1 = Height;
}

void TImg32::AttachWindow(uint32_t* topLeft, ptrdiff_t stride, int x0, int y0, int w, int h,
                          int fullWidth, int fullHeight) {
  Release();
  if (!topLeft || w <= 0 || h <= 0 || fullWidth <= 0 || fullHeight <= 0) return;
  // Width and Height are those of the full frame, so callers draw in frame coordinates while the
  // clip limits writes to the tile. With x0 = 200, y0 = 100 and h = 50, row 149 starts at topLeft
  // - 200, so pixel (200, 149) is topLeft[0].
  Width = fullWidth;
  Height = fullHeight;
  Count = Width * Height;
  // Row y starts at topLeft + (y0 + h - 1 - y) * stride - x0; the origin itself may lie
  // outside the tile, only rows and columns inside the clip are ever addressed.
  Stride = -stride;
  Bits = topLeft + ((static_cast<ptrdiff_t>(y0) + h - 1) * stride - x0);
  Borrowed = true;
  ClipX0 = x0;
  ClipY0 = y0;
  ClipX1 = x0 + w;
  ClipY1 = y0 + h;
}

uint32_t TImg32::GetPixelClamp(int x, int y) const {
  // Coordinates outside the clip take the nearest edge pixel; a surface without pixels reads 0.
  if (!Bits) return 0;
  Clamp(x, y);
  return Row(y)[x];
}

void TImg32::Clamp(int& x, int& y) const {
  // The upper bound never drops below the lower, as std::clamp requires; with an empty clip the
  // coordinates become ClipX0 and ClipY0.
  x = std::clamp(x, ClipX0, std::max(ClipX1 - 1, ClipX0));
  y = std::clamp(y, ClipY0, std::max(ClipY1 - 1, ClipY0));
}

void TImg32::Fill(uint32_t c) {
  for (int y = ClipY0; y < ClipY1; ++y) std::fill_n(Row(y) + ClipX0, ClipX1 - ClipX0, c);
}

void TImg32::FillRect(int x1, int y1, int x2, int y2, uint32_t c) {
  // Corners are inclusive and may come in any order; a rectangle wholly outside the clip leaves
  // the loops empty.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, ClipX0);
  y1 = std::max(y1, ClipY0);
  x2 = std::min(x2, ClipX1 - 1);
  y2 = std::min(y2, ClipY1 - 1);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) Row(y)[x] = c;
}

void TImg32::HLine(int x1, int x2, int y, uint32_t c) { FillRect(x1, y, x2, y, c); }
void TImg32::VLine(int x, int y1, int y2, uint32_t c) { FillRect(x, y1, x, y2, c); }

void TImg32::CopyFrom(const TImg32& src) {
  if (SameSize(src)) {
    for (int y = 0; y < Height; ++y) std::memcpy(Row(y), src.Row(y), size_t(Width) * 4);
    return;
  }
  // Different sizes are centred: a source 10 wide into 6 gives dx = 2, so column 0 reads source
  // column 2; a smaller source gives negative offsets.
  const int dx = (src.Width - Width) / 2, dy = (src.Height - Height) / 2;
  for (int i = 0; i < Height; ++i)
    for (int j = 0; j < Width; ++j) Row(i)[j] = src.GetPixel(j + dx, i + dy);
}

void TImg32::LoadFrom32(const uint32_t* words, bool invertAlpha) {
  for (int y = 0; y < Height; ++y) {
    uint32_t* d = Row(y);
    const uint32_t* s = words + static_cast<size_t>(y) * Width;
    for (int x = 0; x < Width; ++x)
      d[x] = invertAlpha ? (s[x] & 0xFFFFFFu) | ((255u - (s[x] >> 24)) << 24) : s[x];
  }
}

void TImg32::LoadFrom24(const uint8_t* bytes, bool rowsPadded) {
  size_t pitch = size_t(Width) * 3;
  // Padded rows round up to 4 bytes: width 5 uses 15 bytes and a pitch of 16.
  if (rowsPadded) pitch = (pitch + 3) & ~size_t(3);
  for (int y = 0; y < Height; ++y) {
    uint32_t* d = Row(y);
    const uint8_t* s = bytes + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < Width; ++x, s += 3) d[x] = Rgb32(s[2], s[1], s[0]);
  }
}

bool TImg32::LoadPicture(const std::string& file) {
  // Decoded by FreeImage in the sandboxed helper, every picture as 8-bit blue, green, red (and
  // alpha) rows from the bottom, like the surface.
  const size_t dot = file.find_last_of("./");
  // The extension counts only after the last '/': "a/b.png" gives ".png", "a.b/c" gives an empty
  // one.
  const std::string ext = dot != std::string::npos && file[dot] == '.' ? file.substr(dot) : "";
  bool sized = false;
  int channels = 0;
  const uint32_t failed = RunDecoder(
      decode::kKindFreeImage, file, {"--bitmap32", "--ext=" + ext},
      [&](const TDecodedHead& h) {
        const decode::THead& head = h.Head;
        // Only decoded 8-bit rows with at least three channels, in blue-green-red order and stored
        // bottom-up, are accepted; for any other head the callback returns false.
        if (head.Status != decode::kDecoded || head.Sample != decode::kU8 || head.Channels < 3 ||
            !(head.Layout & decode::kBgr) || (head.Layout & decode::kTopDown))
          return false;
        try {
          SetSize(head.Width, head.Height);
        } catch (const EImageError&) {
          return false;
        }
        sized = true;
        channels = head.Channels;
        return true;
      },
      [&](int y, const uint8_t* s) {
        uint32_t* d = Row(y);
        for (int x = 0; x < Width; ++x, s += channels)
          d[x] = Rgb32(s[2], s[1], s[0]) | (channels == 4 ? uint32_t(255 - s[3]) << 24 : 0u);
      });
  if (failed || !sized) {
    // A failure after sizing releases the surface, so no partly decoded picture is left.
    if (sized) Release();
    return false;
  }
  return true;
}

void TImg32::HalveInto(TImg32& dst) const {
  // Both sizes are checked: reading the 2 x 2 blocks must stay inside this surface.
  if (Width < 2 || Height < 2 || !dst.Bits || Width < 2 * dst.Width || Height < 2 * dst.Height)
    return;
  const TGammaTables& g = GammaTables();
  for (int y = 0; y < dst.Height; ++y) {
    const uint32_t* r0 = Row(2 * y);
    const uint32_t* r1 = Row(2 * y + 1);
    uint32_t* d = dst.Row(y);
    for (int x = 0; x < dst.Width; ++x) {
      const uint32_t p[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
      uint32_t out = 0;
      for (int s = 0; s < 24; s += 8) {
        int sum = 0;
        // Averages in linear light: two black and two white pixels sum to 8190, and (8190 + 2) >>
        // 2 = 2048, which ToGamma turns into about 186 rather than 128.
        for (uint32_t v : p) sum += g.ToLinear[(v >> s) & 255u];
        out |= uint32_t(g.ToGamma[(sum + 2) >> 2]) << s;
      }
      const uint32_t t = ((p[0] >> 24) + (p[1] >> 24) + (p[2] >> 24) + (p[3] >> 24) + 2) >> 2;
      d[x] = out | (t << 24);
    }
  }
}

// ---- blending ----

void TImg32::BlendPixel(int x, int y, double coverage, uint32_t c) {
  if (!Inside(x, y) || !(coverage > 0)) return;
  const double scaled = coverage * 4096.0;
  // Full coverage writes the colour itself with the top byte cleared; coverage below 1/8192 rounds
  // to nothing and changes nothing.
  if (scaled >= 4096.0) {
    Row(y)[x] = c & 0xFFFFFFu;
    return;
  }
  const int a = static_cast<int>(std::nearbyint(scaled));
  if (a < 1) return;
  if (a >= 4096) {
    Row(y)[x] = c & 0xFFFFFFu;
    return;
  }
  const TGammaTables& g = GammaTables();
  uint32_t& d = Row(y)[x];
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int ld = g.ToLinear[(d >> s) & 255u], ls = g.ToLinear[(c >> s) & 255u];
    // Mixes in 12-bit linear light; with a = 2048, white over black gives 2047, shown as about
    // 186.
    out |= uint32_t(g.ToGamma[(ld * (4096 - a) + a * ls) >> 12]) << s;
  }
  d = out;
}

void TImg32::SplatPoint(uint32_t c, double coverage, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // Points more than about two pixels off the surface cannot reach it, and the early return also
  // keeps the int conversions in range.
  if (x < -2 || y < -2 || x > Width + 1 || y > Height + 1) return;
  const double colD = std::nearbyint(x - 0.5), rowD = std::nearbyint(y - 0.5);
  const int col = static_cast<int>(colD), row = static_cast<int>(rowD);
  // Bilinear splat over four pixels: x = 3.25, y = 7.5 gives col 3, row 7, fx = 0.25 and fy = 0.5,
  // so the weights are 0.375, 0.125, 0.375 and 0.125 of coverage.
  const double fx = x - colD, fy = y - rowD;
  BlendPixel(col, row, coverage * (1 - fx) * (1 - fy), c);
  BlendPixel(col + 1, row, coverage * fx * (1 - fy), c);
  BlendPixel(col, row + 1, coverage * (1 - fx) * fy, c);
  BlendPixel(col + 1, row + 1, coverage * fx * fy, c);
}

void TImg32::SmoothLine(uint32_t c, double coverage, double x1, double y1, double x2,
                        double y2) {
  // Only the part inside the surface (grown by a pixel) is walked, so a line running far
  // off the surface costs no more than one crossing it.
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  // Parametric clipping: each call narrows t0..t1 to the part with x within ClipX0 - 2 .. ClipX1 +
  // 1, and likewise for y; a side parallel to the line fails only when the line lies wholly
  // outside it.
  auto clip = [&](double p, double q) {  // keeps t with p * t <= q
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    return t0 <= t1;
  };
  // Each point depends on its index alone, so a window surface walks just the points that
  // can reach its clip and still blends exactly what the whole surface would.
  if (!clip(-dx, x1 - (ClipX0 - 2)) || !clip(dx, ClipX1 + 1 - x1) ||
      !clip(-dy, y1 - (ClipY0 - 2)) || !clip(dy, ClipY1 + 1 - y1))
    return;
  const double length = std::hypot(dx, dy);
  if (!std::isfinite(length)) return;
  const double n = std::nearbyint(1.4 * length) + 2;  // points on the whole line
  const double last = n - 1;
  const double i0 = std::ceil(t0 * last), i1 = std::floor(t1 * last);
  for (double i = i0; i <= i1; ++i) {
    const double t = i / last;
    const double w = (i == 0 || i == last) ? coverage * 0.5 : coverage;
    SplatPoint(c, w, x1 + dx * t, y1 + dy * t);
  }
}

void TImg32::FillRoundedBox(int x1, int x2, int grow, int alpha, uint32_t c, int y2, int y1) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 -= grow;
  x2 += grow;
  y1 -= grow;
  y2 += grow;
  for (int y = std::max(y1, ClipY0); y <= std::min(y2, ClipY1 - 1); ++y) {
    const int edge = std::min(y - y1, y2 - y);  // 0 for the first and last rows
    // Corners are cut: the first and last rows are inset by 2 and the next ones by 1. With alpha
    // 256 the end pixels get 160 on edge rows 0 and 2 and 224 on row 1.
    const int inset = edge == 0 ? 2 : edge == 1 ? 1 : 0;
    const int a = x1 + inset, b = x2 - inset;
    uint32_t* row = Row(y);
    for (int x = std::max(a, ClipX0); x <= std::min(b, ClipX1 - 1); ++x) {
      int w = alpha;
      if (edge <= 2 && (x == a || x == b)) w = edge == 1 ? alpha * 14 / 16 : alpha * 10 / 16;
      row[x] = MixColor(row[x], c, w);
    }
  }
}

// ---- pictures ----

void TImg32::BlendPicturePixel(uint32_t* d, uint32_t p, int opI) const {
  const int t = static_cast<int>(p >> 24);
  // An opaque pixel at full opacity is copied, since (255 - 0) * 256 / 256 = 255 would leave 1/256
  // of the old colour in MixColor.
  if (t == 0 && opI >= 256) {
    *d = p & 0xFFFFFFu;
    return;
  }
  *d = MixColor(*d, p, (255 - t) * opI / 256);
}

void TImg32::DrawUnscaled(TImg32& dst, int cx, bool vector, double opacity, int cy) const {
  (void)vector;  // one loop serves both: the compiler widens it
  if (!Bits || !dst.Bits) return;
  // Opacity 0..1 becomes 0..256. The picture is centred on (cx, cy), so width 7 at cx = 100 covers
  // columns 97 to 103.
  const int opI = static_cast<int>(std::nearbyint(256 * std::clamp(opacity, 0.0, 1.0)));
  if (opI <= 0) return;
  const int x0 = cx - Width / 2, y0 = cy - Height / 2;
  for (int y = std::max(0, dst.ClipY0 - y0); y < Height && y + y0 < dst.ClipY1; ++y) {
    const uint32_t* s = Row(y);
    uint32_t* d = dst.Row(y + y0);
    for (int x = std::max(0, dst.ClipX0 - x0); x < Width && x + x0 < dst.ClipX1; ++x)
      BlendPicturePixel(d + x + x0, s[x], opI);
  }
}

void TImg32::DrawScaled(TImg32& dst, int cx, bool vector, double scale, double opacity,
                        int cy) const {
  (void)vector;
  if (!Bits || !dst.Bits || !(scale > 0) || !std::isfinite(scale)) return;
  const int opI = static_cast<int>(std::nearbyint(256 * std::clamp(opacity, 0.0, 1.0)));
  if (opI <= 0) return;
  const double ow = std::nearbyint(Width * scale), oh = std::nearbyint(Height * scale);
  if (ow < 1 || oh < 1 || ow > 1e6 || oh > 1e6) return;
  const int w = static_cast<int>(ow), h = static_cast<int>(oh);
  const int x0 = cx - w / 2, y0 = cy - h / 2;
  // Source position of an output pixel centre, in 1/256 pixel.
  auto source = [&](int i, int limit, int& a, int& b, int& f) {
    // Output centres map back to source positions in 8.8 fixed point: with scale 2, i = 0 gives
    // -0.25, clamped to column 0 with f = 0, and i = 1 gives 0.25, which is columns 0 and 1 with f
    // = 64.
    const double pos = (i + 0.5) / scale - 0.5;
    const int fixed = static_cast<int>(std::floor(pos * 256));
    a = std::clamp(fixed >> 8, 0, limit - 1);
    b = std::clamp((fixed >> 8) + 1, 0, limit - 1);
    f = fixed < 0 ? 0 : fixed & 255;
  };
  for (int j = std::max(0, dst.ClipY0 - y0); j < h && j + y0 < dst.ClipY1; ++j) {
    int ya, yb, fy;
    source(j, Height, ya, yb, fy);
    const uint32_t* ra = Row(ya);
    const uint32_t* rb = Row(yb);
    uint32_t* d = dst.Row(j + y0);
    for (int i = std::max(0, dst.ClipX0 - x0); i < w && i + x0 < dst.ClipX1; ++i) {
      int xa, xb, fx;
      source(i, Width, xa, xb, fx);
      const uint32_t p00 = ra[xa], p10 = ra[xb], p01 = rb[xa], p11 = rb[xb];
      uint32_t p = 0;
      for (int s = 0; s < 32; s += 8) {
        const int v = static_cast<int>((p00 >> s) & 255u) * (256 - fx) * (256 - fy) +
                      static_cast<int>((p10 >> s) & 255u) * fx * (256 - fy) +
                      static_cast<int>((p01 >> s) & 255u) * (256 - fx) * fy +
                      static_cast<int>((p11 >> s) & 255u) * fx * fy;
        // The four weights sum to 65536, so adding 32768 and shifting by 16 rounds. All four
        // bytes, transparency included, are interpolated in stored values, not in linear light.
        p |= uint32_t((v + 32768) >> 16) << s;
      }
      BlendPicturePixel(d + i + x0, p, opI);
    }
  }
}
