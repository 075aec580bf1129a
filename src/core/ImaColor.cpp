#include "core/ImaColor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"

float RoundIntegral(float v) {
  return std::fabs(v) < 1e9f ? static_cast<float>(std::nearbyint(static_cast<double>(v))) : v;
}

namespace {

// Mirrors the selection weights together with the pixels so the selection stays on its data.
void MirrorMaskColumns(TAMask& m) {
  uint16_t* w = m.WeightData();
  if (!w) return;
  for (int y = 0; y < m.Height; ++y) std::reverse(w + static_cast<size_t>(y) * m.Width,
                                                  w + static_cast<size_t>(y + 1) * m.Width);
  m.Changed();
}

void MirrorMaskRows(TAMask& m) {
  uint16_t* w = m.WeightData();
  if (!w) return;
  for (int y0 = 0, y1 = m.Height - 1; y0 < y1; ++y0, --y1)
    std::swap_ranges(w + static_cast<size_t>(y0) * m.Width, w + static_cast<size_t>(y0 + 1) * m.Width,
                     w + static_cast<size_t>(y1) * m.Width);
  m.Changed();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and the process-wide images

int32_t TAImage::NextSerial() {
  static std::atomic<int32_t> next{101};
  return next.fetch_add(1);
}

TAImage::TAImage() : TAImage(NextSerial()) {}

TAImage::TAImage(int32_t serial) : Serial(serial) {
  Mask.Serial = serial;
  Mask.SetSize(MainPlane.Width, MainPlane.Height);
  MainPlane.Mask = &Mask;
  MainPlane.PlaneRole = 0;
  Header.MakeEmptyHeader();
  // The visualization starts with the linear tables (its constructor) and an empty range.
  TransferCode = 0;
  ViewLow = ViewHigh = 0.0f;
}

TAImage::~TAImage() {
  // The undo copy of a closed image is useless: give its memory back. BackupImage itself is
  // never destroyed (leaked singleton), so this cannot recurse at exit.
  if (Serial == 0) return;
  TAImage& backup = BackupImage();
  if (&backup != this && backup.Serial == Serial) backup.ResetEmpty();
}

void TAImage::ResetEmpty() {
  RedPlane.reset();
  BluePlane.reset();
  MainPlane.PlaneRole = 0;
  MainPlane.SetSize(16, 16);
  MainPlane.DropBlanks();
  Mask.SetSize(MainPlane.Width, MainPlane.Height);
  Serial = 0;
  Mask.Serial = 0;
  Header.MakeEmptyHeader();
  TransferCode = 0;
  LoadFlags = 0;
  ViewLow = ViewHigh = 0.0f;
  DataMin = 0.0f;
  DataMax = 1.0f;
  Background = 0.0f;
  HasAstrometry = HasPhotometry = IsFloat = Modified = OutOfMemory = false;
  Sky.reset();
}

std::string PlaneStatusText(const TImageSource& source) {
  if (source.Planes <= 1 || source.Colour) return {};
  return (source.Video ? "frame " : "plane ") + std::to_string(source.Plane) + " of " + std::to_string(source.Planes);
}

TAImage& BackupImage() {
  static TAImage* image = new TAImage(0);
  return *image;
}

TAImage& ClipImage() {
  static TAImage* image = new TAImage(0);
  return *image;
}

TBWImage& ScratchPlane() {
  static TBWImage* plane = [] {
    auto* p = new TBWImage();
    p->Serial = 0;
    return p;
  }();
  return *plane;
}

TBWImage* TAImage::Plane(int i) {
  switch (i) {
    case 0: return &MainPlane;
    case 1: return RedPlane.get();
    case 2: return BluePlane.get();
    default: return nullptr;
  }
}

const TBWImage* TAImage::Plane(int i) const { return const_cast<TAImage*>(this)->Plane(i); }

template <class F>
void TAImage::EachPlane(F f) {
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = Plane(i)) f(*p, i);
}

template <class F>
void TAImage::EachPlaneWith(const TAImage& o, F f) {
  for (int i = 0; i < 3; ++i) {
    TBWImage* p = Plane(i);
    if (!p) continue;
    const TBWImage* q = o.Plane(i);
    f(*p, q ? *q : o.MainPlane, i);  // a grey operand stands for all three planes
  }
}

// ---------------------------------------------------------------------------------------------
// Size and colour

bool TAImage::Resize(int width, int height, bool color) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  MainPlane.SetSize(width, height);
  Mask.SetSize(width, height);
  auto fallBack = [&] {
    // A colour plane left at the old size would break the one-size rule of the image.
    RedPlane.reset();
    BluePlane.reset();
    MainPlane.PlaneRole = 0;
    MainPlane.SetSize(16, 16);
    Mask.SetSize(MainPlane.Width, MainPlane.Height);
    OutOfMemory = true;
    return false;
  };
  if (!MainPlane.Data) return fallBack();

  if (color && IsColor()) {
    RedPlane->SetSize(width, height);
    BluePlane->SetSize(width, height);
    if (!RedPlane->Data || !BluePlane->Data) return fallBack();
  } else if (color) {
    try {
      RedPlane = std::make_unique<TBWImage>();
      BluePlane = std::make_unique<TBWImage>();
    } catch (const std::bad_alloc&) {
      RedPlane.reset();
      BluePlane.reset();
    }
    if (RedPlane && BluePlane) {
      for (auto* p : {RedPlane.get(), BluePlane.get()}) {
        p->Mask = &Mask;
        p->OutsideValue = MainPlane.OutsideValue;
        p->SetSize(width, height);
      }
      RedPlane->PlaneRole = 2;
      BluePlane->PlaneRole = 3;
    }
    if (!RedPlane || !BluePlane || !RedPlane->Data || !BluePlane->Data) {
      // The grey plane keeps its new size.
      RedPlane.reset();
      BluePlane.reset();
      MainPlane.PlaneRole = 0;
      OutOfMemory = true;
      return false;
    }
    MainPlane.PlaneRole = 1;
  } else if (IsColor()) {
    RedPlane.reset();
    BluePlane.reset();
    MainPlane.PlaneRole = 0;
  }
  return true;
}

void TAImage::SetSize(int width, int height, bool color) { Resize(width, height, color); }

void TAImage::Allocate(int width, int height, bool color) {
  // Only a failure of this request counts: OutOfMemory stays set from any earlier failure,
  // and a long-lived image (the undo copy) must not refuse every later allocation.
  if (Resize(width, height, color)) return;
  throw EImageError(OutOfMemoryText());
}

bool TAImage::SameSize(const TAImage& o, bool checkColor) const {
  return Width() == o.Width() && Height() == o.Height() && (!checkColor || IsColor() == o.IsColor());
}

bool TAImage::IsThreadSized() const { return PermitMT() && MainPlane.IsThreadSized(); }

void TAImage::SetColor(bool color, bool fill) {
  if (color == IsColor()) return;
  if (!color) {
    const TBWImage& r = *RedPlane;
    const TBWImage& b = *BluePlane;
    const int w = Width();
    auto row = [&](int y) {
      float* g = MainPlane.Row(y);
      const float* rr = r.Row(y);
      const float* bb = b.Row(y);
      for (int x = 0; x < w; ++x) g[x] = static_cast<float>(Luma(g[x], rr[x], bb[x]));
      return true;
    };
    ParallelRows(Height(), row, IsThreadSized() ? -1 : 1);
    // The luminance of a pixel with a channel without data has no data either.
    for (const TBWImage* p : {RedPlane.get(), BluePlane.get()})
      if (p->Blanks) MainPlane.MarkBlanks().Union(*p->Blanks);
    RedPlane.reset();
    BluePlane.reset();
    MainPlane.PlaneRole = 0;
    return;
  }
  // The size stays, so the selection stays: Resize drops the weights, they are put back.
  TAMask selection;
  selection.SetSize(Width(), Height());
  selection.CopyFrom(Mask);
  if (!Resize(Width(), Height(), true)) {
    // Resize left the image grey (the data is kept); the caller must not go on as if colour.
    Mask.CopyFrom(selection);
    throw EImageError(kMsgOutOfMemory);
  }
  Mask.CopyFrom(selection);
  if (!fill) return;
  MainPlane.CopyTo(*RedPlane);
  MainPlane.CopyTo(*BluePlane);
}

bool TAImage::HasBlanks() const {
  for (int i = 0; i < 3; ++i)
    if (const TBWImage* p = Plane(i); p && p->Blanks) return true;
  return false;
}

bool TAImage::IsBlank(int x, int y) const {
  for (int i = 0; i < 3; ++i)
    if (const TBWImage* p = Plane(i); p && p->IsBlank(x, y)) return true;
  return false;
}

int64_t TAImage::BlankCount() const {
  if (!IsColor()) return MainPlane.BlankCount();
  if (!HasBlanks()) return 0;
  TBlankMap any(Count());
  for (int i = 0; i < 3; ++i)
    if (const TBWImage* p = Plane(i); p->Blanks) any.Union(*p->Blanks);
  return any.Population();
}

void TAImage::KeepChannel(int role) {
  if (!IsColor()) return;
  if (role == 2) RedPlane->CopyTo(MainPlane);  // with the channel's blank marks
  if (role == 3) BluePlane->CopyTo(MainPlane);
  RedPlane.reset();
  BluePlane.reset();
  MainPlane.PlaneRole = 0;
}

// ---------------------------------------------------------------------------------------------
// Pixels

float TAImage::Luminance(int x, int y) const {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(Width()) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(Height()))
    return MainPlane.OutsideValue;
  if (!IsColor()) return MainPlane.At(x, y);
  return static_cast<float>(Luma(MainPlane.At(x, y), RedPlane->At(x, y), BluePlane->At(x, y)));
}

float TAImage::LuminanceMirror(int x, int y) const {
  if (!IsColor()) return MainPlane.GetPixelMirror(x, y);
  return static_cast<float>(Luma(MainPlane.GetPixelMirror(x, y), RedPlane->GetPixelMirror(x, y),
                                 BluePlane->GetPixelMirror(x, y)));
}

TRGB TAImage::GetRGB(int x, int y) const {
  TRGB c;
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(Width()) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(Height()))
    return c;
  c.G = MainPlane.At(x, y);
  c.R = IsColor() ? RedPlane->At(x, y) : c.G;
  c.B = IsColor() ? BluePlane->At(x, y) : c.G;
  return c;
}

void TAImage::SetPixelRGB(int x, int y, float red, float green, float blue) {
  MainPlane.SetPixel(x, y, green);
  if (RedPlane) RedPlane->SetPixel(x, y, red);
  if (BluePlane) BluePlane->SetPixel(x, y, blue);
}

void TAImage::SetPixelAll(int x, int y, float v) {
  EachPlane([&](TBWImage& p, int) { p.SetPixel(x, y, v); });
}

void TAImage::CopyPixelFrom(const TAImage& src, int sx, int sy, int dx, int dy) {
  // Both coordinates are checked: a column past the edge must not wrap into the next row.
  if (static_cast<unsigned>(sx) >= static_cast<unsigned>(src.Width()) ||
      static_cast<unsigned>(sy) >= static_cast<unsigned>(src.Height()) ||
      static_cast<unsigned>(dx) >= static_cast<unsigned>(Width()) ||
      static_cast<unsigned>(dy) >= static_cast<unsigned>(Height()))
    return;
  if (IsColor()) {
    const TRGB c = src.GetRGB(sx, sy);
    SetPixelRGB(dx, dy, c.R, c.G, c.B);
  } else {
    MainPlane.SetPixel(dx, dy, src.Luminance(sx, sy));
  }
  // The pixel takes its source's value, and with it whether that value is data.
  if (HasBlanks() || src.HasBlanks()) {
    const bool blank = src.IsBlank(sx, sy);
    const int64_t i = int64_t(dy) * Width() + dx;
    EachPlane([&](TBWImage& p, int) {
      if (blank)
        p.MarkBlanks().Set(i);
      else if (p.Blanks)
        p.Blanks->Reset(i);
    });
  }
}

void TAImage::SetOutsideValue(float v) {
  EachPlane([&](TBWImage& p, int) { p.OutsideValue = v; });
}

// ---------------------------------------------------------------------------------------------
// Copies

void TAImage::CopyTo(TAImage& dst) const {
  if (&dst == this || !SameSize(dst, false)) return;
  for (int i = 0; i < 3; ++i) {
    TBWImage* d = dst.Plane(i);
    if (!d) continue;
    const TBWImage* s = Plane(i);
    (s ? *s : MainPlane).CopyTo(*d);
  }
}

void TAImage::Swap(TAImage& o) {
  if (&o == this) return;
  std::swap(Mask, o.Mask);
  std::swap(Serial, o.Serial);
  std::swap(TransferCode, o.TransferCode);
  std::swap(LoadFlags, o.LoadFlags);
  std::swap(ViewLow, o.ViewLow);
  std::swap(ViewHigh, o.ViewHigh);
  std::swap(DataMin, o.DataMin);
  std::swap(DataMax, o.DataMax);
  std::swap(Background, o.Background);
  MainPlane.Swap(o.MainPlane);
  std::swap(RedPlane, o.RedPlane);
  std::swap(BluePlane, o.BluePlane);
  for (TAImage* im : {this, &o}) {
    im->MainPlane.Mask = &im->Mask;
    if (im->RedPlane) im->RedPlane->Mask = &im->Mask;
    if (im->BluePlane) im->BluePlane->Mask = &im->Mask;
  }
  std::swap(HasAstrometry, o.HasAstrometry);
  std::swap(HasPhotometry, o.HasPhotometry);
  std::swap(IsFloat, o.IsFloat);
  std::swap(Modified, o.Modified);
  std::swap(OutOfMemory, o.OutOfMemory);
  std::swap(Header, o.Header);
  std::swap(Visu, o.Visu);
  std::swap(Astrometry, o.Astrometry);
  std::swap(Sky, o.Sky);
  std::swap(Photometry, o.Photometry);
  std::swap(Source, o.Source);
  std::swap(StatisticsValid, o.StatisticsValid);
  std::swap(LoadMessage, o.LoadMessage);
}

void TAImage::CloneInto(TAImage& dst) const {
  if (&dst == this) return;
  dst.Allocate(Width(), Height(), IsColor());
  CopyAttributes(dst, true, false, true);
  dst.Modified = Modified;
  CopyTo(dst);
  if (Mask.IsActive())
    dst.Mask.CopyFrom(Mask);
  else
    dst.Mask.Release();
}

void TAImage::CopyAttributes(TAImage& dst, bool withHeader, bool withPalette,
                             bool withCalibration) const {
  if (&dst == this) return;
  dst.IsFloat = IsFloat;
  dst.DataMin = DataMin;
  dst.DataMax = DataMax;
  dst.Background = Background;
  dst.SetOutsideValue(OutsideValue());
  dst.ViewLow = ViewLow;
  dst.ViewHigh = ViewHigh;
  dst.TransferCode = TransferCode;
  Visu.CopyTablesTo(dst.Visu);
  if (withHeader) {
    dst.Header = Header;
    if (!SameSize(dst, true)) dst.SetDefaultHeader(32);
  }
  if (withPalette) Visu.CopyPaletteTo(dst.Visu);
  if (withCalibration) {
    dst.HasAstrometry = HasAstrometry;
    dst.HasPhotometry = HasPhotometry;
    std::copy(std::begin(Astrometry), std::end(Astrometry), dst.Astrometry);
    std::copy(std::begin(Photometry), std::end(Photometry), dst.Photometry);
    dst.Sky = Sky;
  }
}

void TAImage::StoreBackup() {
  TAImage& backup = BackupImage();
  if (&backup == this) return;
  // Until the copy is complete the backup belongs to nobody: a failed copy must not be restored.
  backup.Serial = 0;
  backup.Mask.Serial = 0;
  CloneInto(backup);
  backup.Source = Source;  // the undo swap exchanges it too
  backup.Serial = Serial;
  backup.Mask.Serial = Serial;
}

void TAImage::RestoreBackup() {
  TAImage& backup = BackupImage();
  if (&backup == this || Serial == 0 || backup.Serial != Serial || !SameSize(backup, true)) return;
  backup.CopyAttributes(*this, false, false, true);
  backup.CopyTo(*this);
  if (Mask.IsActive() && backup.Mask.IsActive()) Mask.CopyFrom(backup.Mask);
}

void TAImage::ExtractTo(TAImage& dst, int x0, int y0, bool withCalibration) const {
  if (&dst == this) return;
  for (int i = 0; i < 3; ++i) {
    TBWImage* d = dst.Plane(i);
    if (!d) continue;
    const TBWImage* s = Plane(i);
    (s ? *s : MainPlane).ExtractTo(*d, x0, y0);
  }
  if (Mask.IsActive() && dst.Mask.Width == dst.Width() && dst.Mask.Height == dst.Height()) {
    dst.Mask.Activate();
    if (uint16_t* w = dst.Mask.WeightData()) {
      for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x)
          w[static_cast<size_t>(y) * dst.Width() + x] = Mask.Weight(x0 + x, y0 + y);
      dst.Mask.Changed();
    }
  }
  if (withCalibration && HasAstrometry) {
    CopyAttributes(dst, false, false, true);
    // dst (0, 0) shows this image's (x0, y0).
    dst.RotateSolution(1.0, 0.0, x0, y0);
  }
}

// ---------------------------------------------------------------------------------------------
// Plane-wise operations

void TAImage::MirrorX() {
  EachPlane([](TBWImage& p, int) { p.MirrorX(); });
  MirrorMaskColumns(Mask);
}

void TAImage::MirrorY() {
  EachPlane([](TBWImage& p, int) { p.MirrorY(); });
  MirrorMaskRows(Mask);
}

void TAImage::SwapRowPairs() {
  EachPlane([](TBWImage& p, int) { p.SwapRowPairs(); });
}

void TAImage::AddConst(float v) { EachPlane([&](TBWImage& p, int) { p.AddConst(v); }); }
void TAImage::AddConstWrap(float v) { EachPlane([&](TBWImage& p, int) { p.AddConstWrap(v); }); }
void TAImage::MulConst(float v) { EachPlane([&](TBWImage& p, int) { p.MulConst(v); }); }
void TAImage::Affine(float a, float b) { EachPlane([&](TBWImage& p, int) { p.Affine(a, b); }); }
void TAImage::ExpScale(float k) { EachPlane([&](TBWImage& p, int) { p.ExpScale(k); }); }
void TAImage::LogScale(float k) { EachPlane([&](TBWImage& p, int) { p.LogScale(k); }); }
void TAImage::ReplaceBelow(float v, float t) {
  EachPlane([&](TBWImage& p, int) { p.ReplaceBelow(v, t); });
}
void TAImage::ReplaceAbove(float v, float t) {
  EachPlane([&](TBWImage& p, int) { p.ReplaceAbove(v, t); });
}

void TAImage::Fill(float v) {
  EachPlane([&](TBWImage& p, int) { p.Fill(v); });
  DataMin = DataMax = Background = v;
}


void TAImage::Add(const TAImage& o) {
  EachPlaneWith(o, [](TBWImage& p, const TBWImage& q, int) { p.Add(q); });
}
void TAImage::Subtract(const TAImage& o) {
  EachPlaneWith(o, [](TBWImage& p, const TBWImage& q, int) { p.Subtract(q); });
}
void TAImage::AbsDiff(const TAImage& o) {
  EachPlaneWith(o, [](TBWImage& p, const TBWImage& q, int) { p.AbsDiff(q); });
}
void TAImage::Min(const TAImage& o) {
  EachPlaneWith(o, [](TBWImage& p, const TBWImage& q, int) { p.Min(q); });
}
void TAImage::Max(const TAImage& o) {
  EachPlaneWith(o, [](TBWImage& p, const TBWImage& q, int) { p.Max(q); });
}
void TAImage::Blend(const TAImage& o, float a, float b) {
  EachPlaneWith(o, [&](TBWImage& p, const TBWImage& q, int) { p.Blend(q, a, b); });
}
void TAImage::MergeMasked(const TAImage& saved, int margin) {
  EachPlaneWith(saved, [&](TBWImage& p, const TBWImage& q, int) { p.MergeMasked(q, margin); });
}
void TAImage::Divide(const TAImage& o, float kMain, float kRed, float kBlue) {
  const float k[3] = {kMain, kRed, kBlue};
  EachPlaneWith(o, [&](TBWImage& p, const TBWImage& q, int i) { p.Divide(q, k[i]); });
}
void TAImage::Multiply(const TAImage& o, float kMain, float kRed, float kBlue) {
  const float k[3] = {kMain, kRed, kBlue};
  EachPlaneWith(o, [&](TBWImage& p, const TBWImage& q, int i) { p.Multiply(q, k[i]); });
}

void TAImage::RoundAll() {
  if (IsFloat) return;
  EachPlane([](TBWImage& p, int) { p.RoundAll(); });
}

// ---------------------------------------------------------------------------------------------
// Statistics and view

void TAImage::RecomputeMinMax() { RecomputeMinMaxOf(false); }

void TAImage::RecomputeMinMaxForFormat() { RecomputeMinMaxOf(!IsFloat); }

// Smallest minimum and largest maximum over the planes; integer data is rounded in the same
// pass.
void TAImage::RecomputeMinMaxOf(bool integer) {
  const bool vec = VectorInUse() && IsVectorSized();
  float mn = 0, mx = 0;
  EachPlane([&](TBWImage& p, int i) {
    float a, b;
    if (integer)
      p.MinMaxInteger(vec, a, b);
    else
      p.MinMax(vec, a, b);
    mn = i == 0 ? a : std::min(mn, a);
    mx = i == 0 ? b : std::max(mx, b);
  });
  DataMin = mn;
  DataMax = mx;
}

void TAImage::RecomputeLoadStatistics() {
  if (StatisticsValid) {
    StatisticsValid = false;
    return;
  }
  RecomputeMinMaxForFormat();
  RecomputeBackground();
}

void TAImage::RecomputeBackground() {
  float bg = MainPlane.Background();
  if (IsColor()) bg = static_cast<float>(Luma(bg, RedPlane->Background(), BluePlane->Background()));
  Background = IsFloat ? bg : RoundIntegral(bg);
}

void TAImage::SumAndStdDev(double& sum, double& stdDev) const {
  MainPlane.SumAndStdDev(sum, stdDev);
  if (!IsColor()) return;
  double rs, rd, bs, bd;
  RedPlane->SumAndStdDev(rs, rd);
  BluePlane->SumAndStdDev(bs, bd);
  sum = Luma(sum, rs, bs);
  stdDev = Luma(stdDev, rd, bd);
}
