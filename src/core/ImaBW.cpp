// Plane storage, pixel access, sampling, copies, point operations and geometry.
#include "core/ImaBW.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/ImaMask.h"
#include "core/LibOS.h"

namespace {

float* AllocBlock(size_t floats) {
  return static_cast<float*>(AllocPixelBlock(floats * sizeof(float)));
}

int32_t gPlaneSerial = 0;

}  // namespace

double RoundEven(double x) { return std::nearbyint(x); }

double RoundTo(double x, int p) {
  p = std::clamp(p, -10, 10);
  if (p == 0) return RoundEven(x);
  double f = 1.0;
  for (int i = 0; i < std::abs(p); ++i) f *= 10.0;
  // Dividing by the exact power keeps 1.005-style decimals from drifting further.
  return p < 0 ? RoundEven(x * f) / f : RoundEven(x / f) * f;
}

int RawKindBytes(TRawKind kind) {
  switch (kind) {
    case TRawKind::UInt8:
    case TRawKind::Int8: return 1;
    case TRawKind::Int16:
    case TRawKind::UInt16: return 2;
    case TRawKind::Int32:
    case TRawKind::UInt32:
    case TRawKind::Float32: return 4;
    case TRawKind::Int64:
    case TRawKind::Float64: return 8;
  }
  return 4;
}

// ---------------------------------------------------------------------------------------------
// Storage

TBWImage::TBWImage() {
  Serial = NextSerial();
  SetSize(16, 16);
}

TBWImage::~TBWImage() { ReleaseBlock(); }

int32_t TBWImage::NextSerial() { return ++gPlaneSerial; }

void TBWImage::ReleaseBlock() {
  std::free(Block);
  Block = nullptr;
  BlockFloats = 0;
  Data = nullptr;
}

void TBWImage::ChannelOf(int& index, int& count) const {
  switch (PlaneRole) {
    case 1: index = 0; count = 3; break;
    case 2: index = 1; count = 3; break;
    case 3: index = 2; count = 3; break;
    default: index = 0; count = 1; break;
  }
}

void TBWImage::SetSize(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (Block && width == Width && height == Height) return;
  Blanks.reset();  // the marks belong to the old pixel grid

  const int64_t count = int64_t(width) * height;
  if (count > std::numeric_limits<int32_t>::max()) {
    // Cannot be indexed with 32-bit counts: the same outcome as exhausted memory.
    ReleaseBlock();
    Width = Height = Count = 0;
    return;
  }
  const size_t need = size_t(count) + size_t(width) + size_t(height) + 1088;
  const int64_t oldCount = Block ? Count : 0;
  // Reuse keeps repeated crops cheap; a long thin shape may need more slack than the
  // old block has even with fewer pixels, and then it must be replaced too.
  const bool replace =
      !Block || count > oldCount || count < oldCount - 50000 || need > BlockFloats;
  Width = width;
  Height = height;
  Count = int32_t(count);
  if (replace) {
    ReleaseBlock();
    Block = AllocBlock(need);
    if (Block) BlockFloats = need;
  }
  if (!Block) {
    Width = Height = Count = 0;
    Data = nullptr;
    return;
  }
  const uintptr_t a = reinterpret_cast<uintptr_t>(Block);
  Data = reinterpret_cast<float*>(a + (16 - (a & 15)));
  std::fill(Data + Count, Data + Count + Width + Height + 1024, 1.0f);
}

TBlankMap& TBWImage::MarkBlanks() {
  if (!Blanks) Blanks = std::make_unique<TBlankMap>(int64_t(Count));
  return *Blanks;
}

void TBWImage::PruneBlanks() {
  if (Blanks && (Blanks->Pixels() != Count || Blanks->None())) Blanks.reset();
}

namespace {
// Moves the marks of a plane by a pixel permutation: new index = to(old index).
template <class F>
void PermuteBlanks(TBWImage& p, F to) {
  if (!p.Blanks) return;
  auto moved = std::make_unique<TBlankMap>(int64_t(p.Count));
  ForEachBlank(*p.Blanks, [&](int64_t i) { moved->Set(to(i)); });
  p.Blanks = std::move(moved);
}
}  // namespace

bool TBWImage::IsVectorSized() const { return Width >= 21 && Height >= 21 && Count >= 76800; }

bool TBWImage::IsThreadSized() const {
  return Width >= 11 && Height >= 11 && Count >= 2000000;
}

void TBWImage::PadTail() {
  if (!Data || Count < 1) return;
  const float v = Data[Count - 1];
  for (int i = 0; i < 4; ++i) Data[Count + i] = v;
}

void TBWImage::ReleaseRows(int y0, int y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, Height);
  if (!Data || y1 <= y0) return;
  constexpr uintptr_t kPage = 4096;
  // Only pages wholly inside the rows: the neighbours may still be read.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(Row(y0)) + kPage - 1) & ~(kPage - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(Row(y0) + size_t(y1 - y0) * Width) & ~(kPage - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);  // advice; may fail harmlessly
}

// ---------------------------------------------------------------------------------------------
// Pixel access and sampling

namespace {
inline int MirrorCoord(int c, int n) {
  int64_t a = c < 0 ? -int64_t(c) : int64_t(c);
  if (a >= n) a = 2 * int64_t(n) - a - 2;
  if (a < 0) a = 0;  // far outside (or n = 1): the edge pixel
  return int(a);
}
}  // namespace

float TBWImage::GetPixelMirror(int x, int y) const {
  if (!Data) return OutsideValue;
  return At(MirrorCoord(x, Width), MirrorCoord(y, Height));
}

float TBWImage::GetPixelClamp(int x, int y) const {
  if (!Data) return OutsideValue;
  return At(std::clamp(x, 0, Width - 1), std::clamp(y, 0, Height - 1));
}

void TBWImage::SetPixelMasked(int x, int y, bool useMask, float v) {
  // No active selection means the whole plane is selected.
  if (!useMask || !Mask || !Mask->IsActive()) {
    SetPixel(x, y, v);
    return;
  }
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(Height))
    return;
  const float w = Mask->Weight(x, y) / 65535.0f;
  if (w > 0) {
    float& p = Data[size_t(y) * Width + x];
    p = (1 - w) * p + w * v;
  }
}

float TBWImage::BoxMean9(int x, int y, int size) const {
  const int s = size < 4 ? 1 : (3 * size) / 8;
  x = std::max(s, std::min(x, Width - s - 1));
  y = std::max(s, std::min(y, Height - s - 1));
  float sum = 0;
  const bool inside = x - s >= 0 && x + s < Width && y - s >= 0 && y + s < Height;
  for (int j = -s; j <= s; j += s)
    for (int i = -s; i <= s; i += s) sum += inside ? At(x + i, y + j) : GetPixel(x + i, y + j);
  return sum * (1.0f / 9.0f);
}

float TBWImage::Convolve3x3(int x, int y, const float k[9]) const {
  float sum = 0;
  const bool inside = x >= 1 && x <= Width - 2 && y >= 1 && y <= Height - 2;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const float p = inside ? At(x - 1 + i, y - 1 + j) : GetPixelMirror(x - 1 + i, y - 1 + j);
      sum += k[j * 3 + i] * p;
    }
  return sum;
}

float TBWImage::Bilinear(double x, double y) const {
  const double c = RoundEven(x + 0.5), r = RoundEven(y + 0.5);
  if (!(c >= 0 && c <= Width && r >= 0 && r <= Height)) return OutsideValue;
  const int col = int(c), row = int(r);
  const double fx = x + 1 - col, fy = y + 1 - row;
  double p00, p10, p01, p11;
  if (col > 0 && col < Width && row > 0 && row < Height) {
    const float* r0 = Data + size_t(row - 1) * Width + (col - 1);
    p00 = r0[0];
    p10 = r0[1];
    p01 = r0[Width];
    p11 = r0[Width + 1];
  } else {
    p00 = GetPixel(col - 1, row - 1);
    p10 = GetPixel(col, row - 1);
    p01 = GetPixel(col - 1, row);
    p11 = GetPixel(col, row);
  }
  return float((1 - fx) * (1 - fy) * p00 + fx * (1 - fy) * p10 + (1 - fx) * fy * p01 +
               fx * fy * p11);
}

float TBWImage::BilinearClamp(double x, double y) const {
  x = std::clamp(x, 0.0, double(Width - 1));
  y = std::clamp(y, 0.0, double(Height - 1));
  return Bilinear(x, y);
}

float TBWImage::BilinearWeights(int x, int y, float w00, float w10, float w01,
                                float w11) const {
  if (x >= 0 && x <= Width - 2 && y >= 0 && y <= Height - 2) {
    const float* r0 = Data + size_t(y) * Width + x;
    return w00 * r0[0] + w10 * r0[1] + w01 * r0[Width] + w11 * r0[Width + 1];
  }
  if (x >= -1 && x <= Width - 1 && y >= -1 && y <= Height - 1)
    return w00 * GetPixel(x, y) + w10 * GetPixel(x + 1, y) + w01 * GetPixel(x, y + 1) +
           w11 * GetPixel(x + 1, y + 1);
  return OutsideValue;
}

float TBWImage::GridMean16(int x, int y, float limit) const {
  const int sx = Width / 64, sy = Height / 64;
  float sum = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) sum += std::min(GetPixelMirror(x + i * sx, y + j * sy), limit);
  return sum / 16.0f;
}

// ---------------------------------------------------------------------------------------------
// Copies

void TBWImage::CopyTo(TBWImage& dst) const {
  if (&dst == this || !SameSize(dst) || !Data || !dst.Data) return;
  std::memcpy(dst.Data, Data, size_t(Count) * sizeof(float));
  dst.Blanks = Blanks ? std::make_unique<TBlankMap>(*Blanks) : nullptr;
}

TBWImage* TBWImage::Clone() const {
  TBWImage* c = new (std::nothrow) TBWImage();
  if (!c) return nullptr;
  c->SetSize(Width, Height);
  if (!c->Data || !c->SameSize(*this)) {
    delete c;
    return nullptr;
  }
  c->OutsideValue = OutsideValue;
  CopyTo(*c);
  return c;
}

void TBWImage::ExtractTo(TBWImage& dst, int x0, int y0) const {
  if (!dst.Data) return;
  for (int y = 0; y < dst.Height; ++y) {
    float* d = dst.Row(y);
    const int64_t sy = int64_t(y0) + y;
    if (!Data || sy < 0 || sy >= Height) {
      std::fill(d, d + dst.Width, OutsideValue);
      continue;
    }
    // Columns of dst that map inside this plane: x0 + x in [0, Width).
    const int64_t a = std::clamp<int64_t>(-int64_t(x0), 0, dst.Width);
    const int64_t b = std::clamp<int64_t>(int64_t(Width) - x0, a, dst.Width);
    std::fill(d, d + a, OutsideValue);
    if (b > a) std::memcpy(d + a, Row(int(sy)) + x0 + a, size_t(b - a) * sizeof(float));
    std::fill(d + b, d + dst.Width, OutsideValue);
  }
  // The marks of the pixels taken along; parts from outside hold the outside value, not "no
  // data".
  dst.Blanks.reset();
  if (!Blanks || !Data) return;
  ForEachBlank(*Blanks, [&](int64_t i) {
    const int64_t x = i % Width - x0, y = i / Width - y0;
    if (x >= 0 && x < dst.Width && y >= 0 && y < dst.Height) dst.MarkBlanks().Set(y * dst.Width + x);
  });
}

// ---------------------------------------------------------------------------------------------
// Point operations

void TBWImage::Fill(float v) {
  if (Data) std::fill(Data, Data + Count, v);
  Blanks.reset();  // every pixel has been given a value
}

void TBWImage::AddConst(float v) {
  if (v == 0 || !Data) return;
  for (int i = 0; i < Count; ++i) Data[i] += v;
}

void TBWImage::AddConstWrap(float v) {
  if (v == 0 || !Data) return;
  for (int i = 0; i < Count; ++i) {
    const double t = (double(Data[i]) + v) / 65536.0;
    double r = (t - std::trunc(t)) * 65536.0;
    if (r < 0) r += 65536.0;
    float f = float(r);
    // A tiny negative sum rounds up to 65536 in float, which is 0 after wrapping.
    if (f >= 65536.0f) f = 0.0f;
    Data[i] = f;
  }
}

void TBWImage::MulConst(float v) {
  if (v == 1 || !Data) return;
  for (int i = 0; i < Count; ++i) Data[i] *= v;
}

void TBWImage::Affine(float a, float b) {
  if (b == 1) {
    AddConst(a);
    return;
  }
  if (!Data) return;
  for (int i = 0; i < Count; ++i) Data[i] = a + b * Data[i];
}

void TBWImage::ExpScale(float k) {
  if (!Data) return;
  for (int i = 0; i < Count; ++i) Data[i] = float(std::exp(double(k) * Data[i]));
}

void TBWImage::LogScale(float k) {
  if (!Data) return;
  for (int i = 0; i < Count; ++i) {
    const float p = Data[i];
    Data[i] = p >= 1 ? float(double(k) * std::log(double(p))) : 0.0f;
  }
}

void TBWImage::ReplaceBelow(float v, float t) {
  if (!Data) return;
  for (int i = 0; i < Count; ++i)
    if (Data[i] < t) Data[i] = v;
}

void TBWImage::ReplaceAbove(float v, float t) {
  if (!Data) return;
  for (int i = 0; i < Count; ++i)
    if (Data[i] > t) Data[i] = v;
}

namespace {
template <class F>
void Pairwise(TBWImage& a, const TBWImage& b, F f) {
  if (!a.SameSize(b) || !a.Data || !b.Data) return;
  float* p = a.Data;
  const float* q = b.Data;
  const int n = a.Count;
  for (int i = 0; i < n; ++i) p[i] = f(p[i], q[i]);
  // A result computed from a pixel without data has none either.
  if (b.Blanks) a.MarkBlanks().Union(*b.Blanks);
}
}  // namespace

void TBWImage::Add(const TBWImage& o) {
  Pairwise(*this, o, [](float p, float q) { return p + q; });
}
void TBWImage::Subtract(const TBWImage& o) {
  Pairwise(*this, o, [](float p, float q) { return p - q; });
}
void TBWImage::AbsDiff(const TBWImage& o) {
  Pairwise(*this, o, [](float p, float q) { return std::fabs(p - q); });
}
void TBWImage::Min(const TBWImage& o) {
  Pairwise(*this, o, [](float p, float q) { return q < p ? q : p; });
}
void TBWImage::Max(const TBWImage& o) {
  Pairwise(*this, o, [](float p, float q) { return q > p ? q : p; });
}

void TBWImage::Blend(const TBWImage& o, float a, float b) {
  if (b == 1 && a == 0) return;
  Pairwise(*this, o, [a, b](float p, float q) { return b * p + a * q; });
}

void TBWImage::Multiply(const TBWImage& o, float k) {
  if (!SameSize(o) || !Data || !o.Data) return;
  double kk = k;
  if (kk == 0) {
    kk = o.Mean();
    if (kk == 0) return;
  }
  const double inv = kk;
  Pairwise(*this, o, [inv](float p, float q) {
    const double r = double(p) * q / inv;
    return float(std::clamp(r, -1e25, 1e25));
  });
}

void TBWImage::Divide(const TBWImage& o, float k) {
  if (!SameSize(o) || !Data || !o.Data) return;
  double kk = k;
  if (kk == 0) {
    kk = o.Mean();
    // A divisor plane averaging 0 gives no scale; dividing by it would zero the image.
    if (kk == 0) return;
  }
  Pairwise(*this, o, [kk](float p, float q) {
    return q > 1e-6f ? float(kk * p / q) : p;
  });
}

// ---------------------------------------------------------------------------------------------
// Geometry

void TBWImage::MirrorX() {
  if (!Data) return;
  for (int y = 0; y < Height; ++y) std::reverse(Row(y), Row(y) + Width);
  const int64_t w = Width;
  PermuteBlanks(*this, [w](int64_t i) { return i - i % w + (w - 1 - i % w); });
}

void TBWImage::MirrorY() {
  if (!Data) return;
  for (int y = 0, z = Height - 1; y < z; ++y, --z) std::swap_ranges(Row(y), Row(y) + Width, Row(z));
  const int64_t w = Width, h = Height;
  PermuteBlanks(*this, [w, h](int64_t i) { return (h - 1 - i / w) * w + i % w; });
}

void TBWImage::SwapRowPairs() {
  if (!Data) return;
  for (int y = 0; y + 1 < Height; y += 2) std::swap_ranges(Row(y), Row(y) + Width, Row(y + 1));
  const int64_t w = Width, h = Height;
  PermuteBlanks(*this, [w, h](int64_t i) {
    const int64_t y = i / w;
    const int64_t z = (y % 2 == 0) ? (y + 1 < h ? y + 1 : y) : y - 1;
    return z * w + i % w;
  });
}

void TBWImage::ShiftInt(int dx, int dy) {
  if (!Data || (dx == 0 && dy == 0)) return;
  Blanks.reset();  // moved pixels keep their (sanitised) values, not their marks
  if (dx >= Width || -int64_t(dx) >= Width || dy >= Height || -int64_t(dy) >= Height) {
    Fill(OutsideValue);
    return;
  }
  // Destination columns that have a source inside: x - dx in [0, Width).
  const int xa = std::max(0, dx), xb = std::min(Width, Width + dx);
  // Rows are visited so that a source row is read before it is overwritten; within a row
  // memmove takes care of the overlap when dy = 0.
  const bool up = dy > 0;
  for (int k = 0; k < Height; ++k) {
    const int y = up ? Height - 1 - k : k;
    const int sy = y - dy;
    float* d = Row(y);
    if (sy < 0 || sy >= Height) {
      std::fill(d, d + Width, OutsideValue);
      continue;
    }
    std::memmove(d + xa, Row(sy) + (xa - dx), size_t(xb - xa) * sizeof(float));
    std::fill(d, d + xa, OutsideValue);
    std::fill(d + xb, d + Width, OutsideValue);
  }
}

void TBWImage::Shift(double dx, double dy, bool integerOnly) {
  if (!Data || (dx == 0 && dy == 0)) return;
  if (integerOnly ||
      (std::fabs(dx - std::trunc(dx)) < 1e-9 && std::fabs(dy - std::trunc(dy)) < 1e-9)) {
    ShiftInt(int(std::clamp(RoundEven(dx), -2e9, 2e9)), int(std::clamp(RoundEven(dy), -2e9, 2e9)));
    return;
  }
  Blanks.reset();
  auto split = [](double d, int& i, double& f) {
    const double u = -d;
    if (u > 0) {
      i = int(std::min(std::trunc(u), 2e9));
      f = u - std::trunc(u);
    } else {
      i = -int(std::min(std::trunc(-u), 2e9)) - 1;
      f = 1 - (-u - std::trunc(-u));
    }
  };
  int ix, iy;
  double fx, fy;
  split(dx, ix, fx);
  split(dy, iy, fy);
  const float w00 = float((1 - fx) * (1 - fy)), w10 = float(fx * (1 - fy)),
              w01 = float((1 - fx) * fy), w11 = float(fx * fy);
  // New (x, y) reads columns x + ix, x + ix + 1 and rows y + iy, y + iy + 1: sweep forward
  // along an axis when the reads lie ahead (offset >= 0), backward otherwise.
  const bool fwdX = ix >= 0, fwdY = iy >= 0;
  for (int k = 0; k < Height; ++k) {
    const int y = fwdY ? k : Height - 1 - k;
    float* d = Row(y);
    for (int m = 0; m < Width; ++m) {
      const int x = fwdX ? m : Width - 1 - m;
      d[x] = BilinearWeights(x + ix, y + iy, w00, w10, w01, w11);
    }
  }
}

bool TBWImage::SwapPixels(TBWImage& o) {
  if (&o == this || !SameSize(o) || !Block || !o.Block) return false;
  std::swap(Block, o.Block);
  std::swap(BlockFloats, o.BlockFloats);
  std::swap(Data, o.Data);
  return true;
}

void TBWImage::Swap(TBWImage& o) {
  std::swap(Block, o.Block);
  std::swap(BlockFloats, o.BlockFloats);
  std::swap(Width, o.Width);
  std::swap(Height, o.Height);
  std::swap(Count, o.Count);
  std::swap(Serial, o.Serial);
  std::swap(OutsideValue, o.OutsideValue);
  std::swap(Data, o.Data);
  std::swap(PlaneRole, o.PlaneRole);
  std::swap(Blanks, o.Blanks);
}
