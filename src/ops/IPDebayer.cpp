#include "ops/IPDebayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"
#include "ops/IPDebayerRcd.h"

namespace {

// Mirror index: -1 -> 1, n -> n - 2; keeps the parity, so a reflected pixel has the colour of
// the one it stands for.
inline int Reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

struct TGrid {
  const float* Data;
  int W, H;
  float At(int x, int y) const { return Data[size_t(Reflect(y, H)) * W + Reflect(x, W)]; }
};

// ---- bilinear ----------------------------------------------------------------------------

// Own colour as it is; green at red and blue pixels from the four beside it; at green pixels
// the two beside it in the row and the two in the column give the row's and the column's
// colour; the colour opposite a red or blue pixel from the four diagonal ones.
void BilinearRow(const TGrid& m, const TMosaic& mo, int y, float* out[3]) {
  const int W = m.W;
  const float* up = m.Data + size_t(Reflect(y - 1, m.H)) * W;
  const float* row = m.Data + size_t(y) * W;
  const float* down = m.Data + size_t(Reflect(y + 1, m.H)) * W;
  for (int x = 0; x < W; ++x) {
    const int xl = x == 0 ? 1 : x - 1, xr = x == W - 1 ? W - 2 : x + 1;
    const int c = mo.Colour[y & 1][x & 1];
    out[c][x] = row[x];
    if (c == 1) {
      const int ch = mo.Colour[y & 1][(x + 1) & 1], cv = mo.Colour[(y + 1) & 1][x & 1];
      out[ch][x] = (row[xl] + row[xr]) * 0.5f;
      out[cv][x] = (up[x] + down[x]) * 0.5f;
    } else {
      out[1][x] = (((up[x] + down[x]) + row[xl]) + row[xr]) * 0.25f;
      out[2 - c][x] = (((up[xl] + up[xr]) + down[xl]) + down[xr]) * 0.25f;
    }
  }
}

// ---- AHD ---------------------------------------------------------------------------------

// CIELab of linear RGB scaled to 0..1 (sRGB primaries, D65 white). The cube root comes from a
// table: this runs twice for every pixel.
class TLab {
 public:
  TLab() {
    for (int i = 0; i <= kSize; ++i) Table[size_t(i)] = Exact(double(i) / kSize);
  }
  void Of(float r, float g, float b, float scale, float& L, float& A, float& B) const {
    r *= scale;
    g *= scale;
    b *= scale;
    const float x = (0.412453f * r + 0.357580f * g + 0.180423f * b) * (1.0f / 0.950456f);
    const float y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
    const float z = (0.019334f * r + 0.119193f * g + 0.950227f * b) * (1.0f / 1.088754f);
    const float fx = F(x), fy = F(y), fz = F(z);
    L = 116.0f * fy - 16.0f;
    A = 500.0f * (fx - fy);
    B = 200.0f * (fy - fz);
  }

 private:
  static constexpr int kSize = 4096;
  static float Exact(double t) { return float(t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0); }
  float F(float t) const {
    if (!(t > 0)) return 16.0f / 116.0f;
    if (t >= 1) return Exact(t);
    const float p = t * kSize;
    const int i = int(p);
    const float f = p - float(i);
    return Table[size_t(i)] + (Table[size_t(i) + 1] - Table[size_t(i)]) * f;
  }
  float Table[kSize + 2] = {};
};

constexpr int kStripRows = 32;

// The working rows of one strip; each thread keeps its own from strip to strip (every value a
// strip reads it has written first, so nothing carries over).
struct TAhdBuffers {
  std::vector<float> G[2], Rgb[2][3], L[2][3];
  std::vector<uint8_t> Hom[2];
  void Size(size_t n) {
    for (int d = 0; d < 2; ++d) {
      G[d].resize(n);
      for (int c = 0; c < 3; ++c) {
        Rgb[d][c].resize(n);
        L[d][c].resize(n);
      }
      Hom[d].resize(n);
    }
  }
};

// One strip of output rows [Y0, Y1) with the rows around it that its neighbourhoods reach:
// green 3 rows beyond, the colour candidates and their CIELab 2, the homogeneity 1.
struct TAhdStrip {
  const TGrid& M;
  const TMosaic& Mo;
  const TLab& Lab;
  float Scale, Lo, Hi;
  int Y0, Y1;
  bool Integer;  // round the results
  TAhdBuffers& B;
  int R0 = 0, R1 = 0;  // [R0, R1): rows held

  int W() const { return M.W; }
  // Offset of the held row standing for image row y (mirrored at the image's edges).
  size_t Row(int y) const { return size_t(Reflect(y, M.H) - R0) * size_t(W()); }
  const float* Mosaic(int y) const { return M.Data + size_t(Reflect(y, M.H)) * W(); }
  int Col(int x) const { return Reflect(x, W()); }

  void Run(TAImage& image) {
    const int H = M.H;
    R0 = std::max(0, Y0 - 3);
    R1 = std::min(H, Y1 + 3);
    B.Size(size_t(R1 - R0) * W());
    for (int y = R0; y < R1; ++y) Green(y);
    const int c0 = std::max(0, Y0 - 2), c1 = std::min(H, Y1 + 2);
    for (int y = c0; y < c1; ++y) Colours(y);
    const int h0 = std::max(0, Y0 - 1), h1 = std::min(H, Y1 + 1);
    for (int y = h0; y < h1; ++y) Homogeneity(y);
    for (int y = Y0; y < Y1; ++y) {
      float* out[3] = {image.RedPlane->Row(y), image.MainPlane.Row(y), image.BluePlane->Row(y)};
      Choose(y, out);
      if (Integer)
        for (float* row : out) RoundEvenRow(row, W());
    }
  }

  // Green along the row (d = 0) and along the column (d = 1): the mean of the two greens beside
  // the pixel, corrected by the second difference of its own colour, kept between those greens.
  void Green(int y) {
    const float *m2 = Mosaic(y - 2), *m1 = Mosaic(y - 1), *m0 = Mosaic(y), *p1 = Mosaic(y + 1),
                *p2 = Mosaic(y + 2);
    float* gh = B.G[0].data() + Row(y);
    float* gv = B.G[1].data() + Row(y);
    const int* colours = Mo.Colour[y & 1];
    for (int x = 0; x < W(); ++x) {
      const float v = m0[x];
      if (colours[x & 1] == 1) {
        gh[x] = gv[x] = v;
        continue;
      }
      const float l = m0[Col(x - 1)], r = m0[Col(x + 1)], u = m1[x], dn = p1[x];
      const float h = (l + r) * 0.5f + (2 * v - m0[Col(x - 2)] - m0[Col(x + 2)]) * 0.25f;
      const float vv = (u + dn) * 0.5f + (2 * v - m2[x] - p2[x]) * 0.25f;
      gh[x] = std::clamp(h, std::min(l, r), std::max(l, r));
      gv[x] = std::clamp(vv, std::min(u, dn), std::max(u, dn));
    }
  }

  // Red and blue of each candidate from the colour differences to its green, then CIELab.
  void Colours(int y) {
    const float *mu = Mosaic(y - 1), *m0 = Mosaic(y), *md = Mosaic(y + 1);
    const size_t ru = Row(y - 1), r0 = Row(y), rd = Row(y + 1);
    const int* colours = Mo.Colour[y & 1];
    const int* below = Mo.Colour[(y + 1) & 1];
    for (int d = 0; d < 2; ++d) {
      const float *gu = B.G[d].data() + ru, *g0 = B.G[d].data() + r0, *gd = B.G[d].data() + rd;
      float* out[3] = {B.Rgb[d][0].data() + r0, B.Rgb[d][1].data() + r0, B.Rgb[d][2].data() + r0};
      float* lab[3] = {B.L[d][0].data() + r0, B.L[d][1].data() + r0, B.L[d][2].data() + r0};
      for (int x = 0; x < W(); ++x) {
        const int c = colours[x & 1];
        const int xl = Col(x - 1), xr = Col(x + 1);
        float px[3];
        px[1] = g0[x];
        if (c == 1) {
          const int ch = colours[(x + 1) & 1], cv = below[x & 1];
          px[ch] = g0[x] + ((m0[xl] - g0[xl]) + (m0[xr] - g0[xr])) * 0.5f;
          px[cv] = g0[x] + ((mu[x] - gu[x]) + (md[x] - gd[x])) * 0.5f;
        } else {
          px[c] = m0[x];
          px[2 - c] = g0[x] + ((mu[xl] - gu[xl]) + (mu[xr] - gu[xr]) + (md[xl] - gd[xl]) + (md[xr] - gd[xr])) * 0.25f;
        }
        for (int k = 0; k < 3; ++k) out[k][x] = std::clamp(px[k], Lo, Hi);
        Lab.Of(out[0][x], out[1][x], out[2][x], Scale, lab[0][x], lab[1][x], lab[2][x]);
      }
    }
  }

  // How many of the four neighbours of each candidate lie within the luminance and colour
  // distances that the smoother direction allows.
  void Homogeneity(int y) {
    const size_t ru = Row(y - 1), r0 = Row(y), rd = Row(y + 1);
    const float* L0[2][3];
    for (int d = 0; d < 2; ++d)
      for (int c = 0; c < 3; ++c) L0[d][c] = B.L[d][c].data();
    uint8_t* hom[2] = {B.Hom[0].data() + r0, B.Hom[1].data() + r0};
    for (int x = 0; x < W(); ++x) {
      const size_t i = r0 + x;
      const size_t nb[4] = {r0 + Col(x - 1), r0 + Col(x + 1), ru + x, rd + x};
      auto dl = [&](int d, size_t j) { return std::fabs(L0[d][0][i] - L0[d][0][j]); };
      auto dc = [&](int d, size_t j) {
        const float a = L0[d][1][i] - L0[d][1][j], b = L0[d][2][i] - L0[d][2][j];
        return a * a + b * b;
      };
      const float epsL = std::min(std::max(dl(0, nb[0]), dl(0, nb[1])), std::max(dl(1, nb[2]), dl(1, nb[3])));
      const float epsC = std::min(std::max(dc(0, nb[0]), dc(0, nb[1])), std::max(dc(1, nb[2]), dc(1, nb[3])));
      for (int d = 0; d < 2; ++d) {
        int count = 0;
        for (size_t j : nb) count += dl(d, j) <= epsL && dc(d, j) <= epsC;
        hom[d][x] = uint8_t(count);
      }
    }
  }

  void Choose(int y, float* out[3]) {
    const size_t rows[3] = {Row(y - 1), Row(y), Row(y + 1)};
    const uint8_t* h0 = B.Hom[0].data();
    const uint8_t* h1 = B.Hom[1].data();
    const size_t r0 = rows[1];
    for (int x = 0; x < W(); ++x) {
      const int cols[3] = {Col(x - 1), x, Col(x + 1)};
      int s0 = 0, s1 = 0;
      for (size_t r : rows)
        for (int c : cols) {
          s0 += h0[r + c];
          s1 += h1[r + c];
        }
      const size_t i = r0 + x;
      for (int c = 0; c < 3; ++c) {
        const float h = B.Rgb[0][c][i], v = B.Rgb[1][c][i];
        out[c][x] = s0 > s1 ? h : s1 > s0 ? v : (h + v) * 0.5f;
      }
    }
  }
};

}  // namespace

bool ParseDebayerMethod(const std::string& text, TDebayerMethod& method) {
  std::string t = text;
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (t == "bilinear") method = TDebayerMethod::Bilinear;
  else if (t == "ahd") method = TDebayerMethod::AHD;
  else if (t == "rcd") method = TDebayerMethod::RCD;
  else return false;
  return true;
}

const char* DebayerMethodName(TDebayerMethod method) {
  return method == TDebayerMethod::AHD ? "AHD" : method == TDebayerMethod::RCD ? "RCD" : "bilinear";
}

bool MakeMosaic(const std::string& pattern, int xOffset, int yOffset, bool bottomUp, int height,
                TMosaic& mosaic) {
  std::string p;
  for (char c : pattern)
    if (c != ' ') p += char(std::toupper(static_cast<unsigned char>(c)));
  if (p != "RGGB" && p != "GRBG" && p != "GBRG" && p != "BGGR") return false;
  auto code = [](char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; };
  for (int y = 0; y < 2; ++y) {
    // The sensor row of image row y (the parity is all that matters).
    const int sensorRow = bottomUp ? height - 1 - y : y;
    const int py = ((sensorRow + yOffset) % 2 + 2) % 2;
    for (int x = 0; x < 2; ++x) {
      const int px = ((x + xOffset) % 2 + 2) % 2;
      mosaic.Colour[y][x] = code(p[size_t(py * 2 + px)]);
    }
  }
  mosaic.Pattern = p;
  return true;
}

bool MosaicOfHeader(const TFitsStrings& header, int height, TMosaic& mosaic) {
  bool found = false;
  std::string pattern = header.ReadString("BAYERPAT", found);
  if (!found || pattern.empty()) pattern = header.ReadString("COLORTYP", found);
  if (!found || pattern.empty()) return false;
  bool fx = false, fy = false;
  const double xo = header.ReadNumber("XBAYROFF", fx), yo = header.ReadNumber("YBAYROFF", fy);
  std::string order = header.ReadString("ROWORDER");
  for (char& c : order) c = char(std::toupper(static_cast<unsigned char>(c)));
  const bool bottomUp = order.find("BOTTOM") != std::string::npos;
  const int xi = fx && std::isfinite(xo) ? int(std::fmod(xo, 2.0)) : 0;
  const int yi = fy && std::isfinite(yo) ? int(std::fmod(yo, 2.0)) : 0;
  return MakeMosaic(pattern, xi, yi, bottomUp, height, mosaic);
}

bool Debayer(TAImage& image, const TMosaic& mosaic, TDebayerMethod method) {
  if (image.IsColor() || image.Width() < 2 || image.Height() < 2) return false;
  const int W = image.Width(), H = image.Height();
  // AHD's and RCD's neighbourhoods need a few rows and columns; a tiny image is interpolated
  // bilinearly.
  if (W < 8 || H < 8 || (method == TDebayerMethod::RCD && (W < 16 || H < 16))) method = TDebayerMethod::Bilinear;
  float lo = 0, hi = 0;
  if (method != TDebayerMethod::Bilinear) image.MainPlane.MinMax(VectorInUse(), lo, hi);
  // The mosaic moves to a plane of its own and the three colour planes start unwritten: every
  // pixel of them is written below, so nothing is copied into them first (for 24 megapixels
  // that is three passes over 96 MB saved, and the first touch of the new memory happens on
  // the workers).
  TBWImage source;
  source.SetSize(W, H);
  if (!source.Data) throw EImageError(OutOfMemoryText());
  image.SetColor(true, false);
  source.SwapPixels(image.MainPlane);
  image.MainPlane.DropBlanks();  // the new colour planes have no marks
  const TGrid m{source.Data, W, H};
  // Integer data stays integer: rounded here, row by row while the rows are in the cache.
  const bool integer = !image.IsFloat;
  if (method == TDebayerMethod::Bilinear) {
    ParallelRows(H, [&](int y) {
      float* out[3] = {image.RedPlane->Row(y), image.MainPlane.Row(y), image.BluePlane->Row(y)};
      BilinearRow(m, mosaic, y, out);
      if (integer)
        for (float* row : out) RoundEvenRow(row, W);
      return true;
    });
  } else if (method == TDebayerMethod::RCD) {
    DebayerRcd(source.Data, W, H, lo, hi, mosaic, integer, image);
  } else {
    static const TLab lab;
    const float scale = hi > 0 ? 1.0f / hi : 1.0f;
    const int strips = (H + kStripRows - 1) / kStripRows;
    // Strips are independent (each recomputes the rows around it), so the result does not
    // depend on the number of threads.
    // Each worker takes strips from the shared counter and keeps its working rows from one to
    // the next.
    TSyncCounter counter(std::min(WorkerCount(), strips));
    RunParallel(counter, [&] {
      TAhdBuffers buffers;
      for (int s; (s = NextItem(counter)) < strips;) {
        TAhdStrip strip{m, mosaic, lab, scale, lo, hi, s * kStripRows, std::min(H, (s + 1) * kStripRows), integer, buffers};
        strip.Run(image);
      }
    });
  }
  TFitsStrings& h = image.Header;
  for (const char* key : {"BAYERPAT", "COLORTYP", "XBAYROFF", "YBAYROFF"}) h.DeleteKey(key);
  h.AppendCard("HISTORY Debayered (" + std::string(DebayerMethodName(method)) + ", " + mosaic.Pattern + ")");
  bool found = false;
  const double bitpix = h.ReadNumber("BITPIX", found);
  if (found) {
    const bool hadZero = h.HasKey("BZERO");
    const double bzero = h.ReadNumber("BZERO");
    h.SetDefaultHeader(W, H, true, int(bitpix));
    if (hadZero) h.SetBZero(bzero);
  }
  return true;
}
