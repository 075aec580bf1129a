// The FITS reader: the choice of HDU and plane, plain image data converted with the load
// statistics folded into the same pass, and the list of a file's images.
#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/FileAccess.h"
#include "files/ImaFits.h"
#include "files/ImaFitsHdu.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Conversion with statistics
//
// Every sample is converted by exactly the expression the reader has always used, so the pixels
// are bit for bit what they were. The min/max of the load statistics is taken in the same pass:
// for integer samples on the raw integers (the conversion is monotonic, so the converted
// extremes are the extremes of the converted values), for float samples on the floats with a
// check for values the sanitising rule replaces (NaN, infinities, 2^63 and above), which sends
// the block through a plain loop. NaN is left in a pixel as the marker of a blank pixel; the
// marks are set by one pass afterwards, only when there are any.

constexpr int64_t kBlock = 1024;                  // samples converted through the stack
constexpr int64_t kChunk = int64_t(1) << 18;        // samples per work item
constexpr int64_t kParallelMin = int64_t(1) << 21;  // below this one thread does it all
constexpr float kStartMin = 0x1p83f, kStartMax = -0x1p83f;

inline bool IsHugeOrNan(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return (b & 0x7FFFFFFF) > 0x5EFFFFFF;
}

inline float PlusZero(float v) { return v == 0 ? 0.0f : v; }

// Conversion modes: plain float(raw); raw + integral zero in float (exact for narrow samples);
// zero + scale * raw in double.
enum { kPlain = 0, kAddFloat = 1, kScaled = 2 };

template <int Mode, class S>
inline float Convert(S v, float zf, double zero, double scale) {
  if constexpr (Mode == kPlain) {
    return float(v);
  } else if constexpr (Mode == kAddFloat) {
    return float(v) + zf;
  } else {
    return float(zero + scale * double(v));
  }
}

template <class S>
inline S SwapSample(S v) {
  if constexpr (sizeof(S) == 2) return S(__builtin_bswap16(uint16_t(v)));
  else if constexpr (sizeof(S) == 4) return S(__builtin_bswap32(uint32_t(v)));
  else return v;
}

struct TChunkResult {
  int64_t IMin = std::numeric_limits<int64_t>::max();
  int64_t IMax = std::numeric_limits<int64_t>::min();
  float FMin = kStartMin, FMax = kStartMax;
  bool Marked = false;  // NaN markers were left
};

// Integer samples of one block: raw (already in memory order of the file) to dst.
template <class S, bool Swap, int Mode>
void IntBlock(const S* __restrict raw, float* __restrict dst, int64_t n, float zf, double zero,
              double scale, bool hasBlank, S blank, TChunkResult& r) {
  S a = std::numeric_limits<S>::max(), b = std::numeric_limits<S>::lowest();
  bool hit = false;
  if (hasBlank) {
    for (int64_t i = 0; i < n; ++i) {
      S v = raw[i];
      if constexpr (Swap) v = SwapSample(v);
      hit |= v == blank;
      a = v < a ? v : a;
      b = v > b ? v : b;
      dst[i] = Convert<Mode>(v, zf, zero, scale);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      S v = raw[i];
      if constexpr (Swap) v = SwapSample(v);
      a = v < a ? v : a;
      b = v > b ? v : b;
      dst[i] = Convert<Mode>(v, zf, zero, scale);
    }
  }
  if (hit) {
    // Blank samples are markers, and out of the min/max.
    a = std::numeric_limits<S>::max();
    b = std::numeric_limits<S>::lowest();
    bool any = false;
    for (int64_t i = 0; i < n; ++i) {
      S v = raw[i];
      if constexpr (Swap) v = SwapSample(v);
      if (v == blank) {
        dst[i] = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      any = true;
      a = v < a ? v : a;
      b = v > b ? v : b;
    }
    r.Marked = true;
    if (!any) return;
  }
  if (n > 0) {
    r.IMin = std::min<int64_t>(r.IMin, int64_t(a));
    r.IMax = std::max<int64_t>(r.IMax, int64_t(b));
  }
}

// The plain loop over converted floats: sanitises, keeps NaN as marker, takes the min/max.
void FloatFix(float* d, int64_t n, TChunkResult& r) {
  for (int64_t i = 0; i < n; ++i) {
    float v = d[i];
    if (v != v) {
      r.Marked = true;
      continue;
    }
    if (IsHugeOrNan(v)) d[i] = v = 0.0f;
    if (v < r.FMin) r.FMin = v;
    if (v > r.FMax) r.FMax = v;
  }
}

// 32-bit float samples of one block, byte-swapped when asked, to dst.
template <bool Swap>
void FloatBlock(const uint32_t* __restrict raw, float* __restrict dst, int64_t n, TChunkResult& r) {
  int64_t i = 0;
  bool bad = false;
#if defined(__SSE2__)
  __m128 vmn = _mm_set1_ps(r.FMin), vmx = _mm_set1_ps(r.FMax);
  __m128i vbad = _mm_setzero_si128();
  const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF), huge = _mm_set1_epi32(0x5EFFFFFF);
  for (; i + 4 <= n; i += 4) {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
    if constexpr (Swap) {
      u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
      u = _mm_shufflelo_epi16(u, _MM_SHUFFLE(2, 3, 0, 1));
      u = _mm_shufflehi_epi16(u, _MM_SHUFFLE(2, 3, 0, 1));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), u);
    vbad = _mm_or_si128(vbad, _mm_cmpgt_epi32(_mm_and_si128(u, absMask), huge));
    const __m128 v = _mm_castsi128_ps(u);
    vmn = _mm_min_ps(v, vmn);
    vmx = _mm_max_ps(v, vmx);
  }
  bad = _mm_movemask_epi8(vbad) != 0;
  float lm[4], lx[4];
  _mm_storeu_ps(lm, vmn);
  _mm_storeu_ps(lx, vmx);
  float mn = r.FMin, mx = r.FMax;
  for (int k = 0; k < 4; ++k) {
    if (lm[k] < mn) mn = lm[k];
    if (lx[k] > mx) mx = lx[k];
  }
#else
  float mn = r.FMin, mx = r.FMax;
#endif
  for (; i < n; ++i) {
    uint32_t u = raw[i];
    if constexpr (Swap) u = __builtin_bswap32(u);
    float v;
    std::memcpy(&v, &u, 4);
    dst[i] = v;
    bad |= IsHugeOrNan(v);
    if (v < mn) mn = v;
    if (v > mx) mx = v;
  }
  if (bad) {
    FloatFix(dst, n, r);  // the block again, value by value (min/max included)
    return;
  }
  r.FMin = mn;
  r.FMax = mx;
}

// A run of samples [a, b) of one kind: raw samples from rawBase, results into dst; raw and
// dst of the run may overlap only element for element (32-bit samples in place), which the
// copy through the stack block allows.
template <class S, bool Swap, int Mode>
void IntRun(const unsigned char* rawBase, float* dst, int64_t a, int64_t b, const TSampleRule& rule,
            TChunkResult& r) {
  alignas(16) S buf[kBlock];
  const float zf = float(rule.Zero);
  const S blank = S(rule.Blank);
  for (int64_t i = a; i < b; i += kBlock) {
    const int64_t n = std::min(kBlock, b - i);
    std::memcpy(buf, rawBase + i * int64_t(sizeof(S)), size_t(n) * sizeof(S));
    IntBlock<S, Swap, Mode>(buf, dst + i, n, zf, rule.Zero, rule.Scale, rule.HasBlank, blank, r);
  }
}

template <bool Swap>
void FloatRun(const unsigned char* rawBase, float* dst, int64_t a, int64_t b, TChunkResult& r) {
  alignas(16) uint32_t buf[kBlock];
  for (int64_t i = a; i < b; i += kBlock) {
    const int64_t n = std::min(kBlock, b - i);
    std::memcpy(buf, rawBase + i * 4, size_t(n) * 4);
    FloatBlock<Swap>(buf, dst + i, n, r);
  }
}

// Float samples scaled in double: converted, then fixed value by value.
template <bool Swap>
void ScaledFloatRun(const unsigned char* rawBase, float* dst, int64_t a, int64_t b,
                    const TSampleRule& rule, TChunkResult& r) {
  for (int64_t i = a; i < b; ++i) {
    uint32_t u;
    std::memcpy(&u, rawBase + i * 4, 4);
    if constexpr (Swap) u = __builtin_bswap32(u);
    float f;
    std::memcpy(&f, &u, 4);
    dst[i] = float(rule.Zero + rule.Scale * double(f));
  }
  FloatFix(dst + a, b - a, r);
}

using TRun = void (*)(const unsigned char*, float*, int64_t, int64_t, const TSampleRule&,
                      TChunkResult&);

template <class S, bool Swap, int Mode>
void IntRunEntry(const unsigned char* raw, float* dst, int64_t a, int64_t b, const TSampleRule& rule,
                 TChunkResult& r) {
  IntRun<S, Swap, Mode>(raw, dst, a, b, rule, r);
}

template <bool Swap>
void FloatRunEntry(const unsigned char* raw, float* dst, int64_t a, int64_t b, const TSampleRule& rule,
                   TChunkResult& r) {
  if (rule.Zero == 0.0 && rule.Scale == 1.0)
    FloatRun<Swap>(raw, dst, a, b, r);
  else
    ScaledFloatRun<Swap>(raw, dst, a, b, rule, r);
}

template <class S, bool Swap>
TRun PickIntMode(const TSampleRule& rule) {
  const bool plain = rule.Zero == 0.0 && rule.Scale == 1.0;
  // 8- and 16-bit integers plus an integral offset below 2^23 are exact in float arithmetic.
  const bool addFloat = sizeof(S) <= 2 && rule.Scale == 1.0 && rule.Zero == std::floor(rule.Zero) &&
                        std::fabs(rule.Zero) <= 8388608.0;
  if (plain) return IntRunEntry<S, Swap, kPlain>;
  if (addFloat) return IntRunEntry<S, Swap, kAddFloat>;
  return IntRunEntry<S, Swap, kScaled>;
}

template <bool Swap>
TRun PickRun(const TSampleRule& rule) {
  switch (rule.Kind) {
    case TRawKind::UInt8: return PickIntMode<uint8_t, false>(rule);
    case TRawKind::Int8: return PickIntMode<int8_t, false>(rule);
    case TRawKind::Int16: return PickIntMode<int16_t, Swap>(rule);
    case TRawKind::UInt16: return PickIntMode<uint16_t, Swap>(rule);
    case TRawKind::Int32: return PickIntMode<int32_t, Swap>(rule);
    case TRawKind::UInt32: return PickIntMode<uint32_t, Swap>(rule);
    case TRawKind::Float32: return FloatRunEntry<Swap>;
    default: return nullptr;
  }
}

// The value a conversion gives an integer raw sample (for the min/max of integer data).
float ConvertedInt(int64_t raw, const TSampleRule& rule) {
  const bool plain = rule.Zero == 0.0 && rule.Scale == 1.0;
  const bool addFloat = RawKindBytes(rule.Kind) <= 2 && rule.Scale == 1.0 &&
                        rule.Zero == std::floor(rule.Zero) && std::fabs(rule.Zero) <= 8388608.0;
  if (plain) return float(raw);
  if (addFloat) return float(raw) + float(rule.Zero);
  return float(rule.Zero + rule.Scale * double(raw));
}

// Reads and converts the count samples at offset into data, in chunks of kChunk samples, on the
// worker threads when worth it: each chunk reads its raw samples through a buffer of its own
// (or straight from memory) and writes each float once, so the plane's memory is touched once
// and its page faults are taken by every thread. Returns how many samples the data held (the
// rest are 0); total gets the statistics.
int64_t ConvertChunks(const TFitsBytes& bytes, int64_t offset, float* data, int64_t count,
                      const TSampleRule& rule, TChunkResult& total, bool& zeros) {
  const TRun run = rule.Swap ? PickRun<true>(rule) : PickRun<false>(rule);
  const int size = RawKindBytes(rule.Kind);
  const unsigned char* mem = bytes.Memory();
  constexpr int64_t kRead = int64_t(1) << 16;  // samples per read through the buffer
  const int chunks = int((count + kChunk - 1) / kChunk);
  std::vector<TChunkResult> parts(static_cast<size_t>(chunks));
  std::vector<int64_t> held(static_cast<size_t>(chunks), 0);
  auto chunk = [&](int c) {
    const int64_t a = int64_t(c) * kChunk, b = std::min(count, a + kChunk);
    TChunkResult& r = parts[size_t(c)];
    int64_t have = 0;
    if (mem) {
      const int64_t start = offset + a * size;
      const int64_t avail = start >= bytes.Size() ? 0 : (bytes.Size() - start) / size;
      have = std::min(b - a, avail);
      if (have > 0) run(mem + start, data + a, 0, have, rule, r);
    } else {
      std::vector<unsigned char> buf(size_t(std::min(kRead, b - a)) * size_t(size));
      for (int64_t i = a; i < b;) {
        const int64_t n = std::min(kRead, b - i);
        const int64_t k = int64_t(bytes.Read(offset + i * size, buf.data(), size_t(n * size))) / size;
        if (k > 0) run(buf.data(), data + i, 0, k, rule, r);
        have += k;
        i += k;
        if (k < n) break;
      }
    }
    held[size_t(c)] = have;
    // What the data lacks reads 0, and counts as 0.
    if (have < b - a) std::fill(data + a + have, data + b, 0.0f);
    return true;
  };
  if (count >= kParallelMin && PermitMT() && WorkerCount() > 1)
    ParallelRows(chunks, chunk);
  else
    for (int c = 0; c < chunks; ++c) chunk(c);
  int64_t samples = 0;
  zeros = false;
  for (int c = 0; c < chunks; ++c) {
    const TChunkResult& r = parts[size_t(c)];
    total.IMin = std::min(total.IMin, r.IMin);
    total.IMax = std::max(total.IMax, r.IMax);
    total.FMin = std::min(total.FMin, r.FMin);
    total.FMax = std::max(total.FMax, r.FMax);
    total.Marked |= r.Marked;
    samples += held[size_t(c)];
    zeros |= held[size_t(c)] < std::min(count, int64_t(c + 1) * kChunk) - int64_t(c) * kChunk;
  }
  return samples;
}

// 64-bit samples, row by row through a buffer.
bool ReadWide(const TFitsBytes& bytes, int64_t offset, TBWImage& plane, const TSampleRule& rule,
              int64_t& samples, TChunkResult& r) {
  const size_t w = size_t(plane.Width);
  std::vector<unsigned char> row(w * 8);
  const bool plain = rule.Zero == 0.0 && rule.Scale == 1.0;
  samples = 0;
  for (int y = 0; y < plane.Height; ++y) {
    const size_t got = bytes.Read(offset + int64_t(y) * int64_t(w) * 8, row.data(), row.size()) / 8;
    float* out = plane.Row(y);
    for (size_t x = 0; x < got; ++x) {
      uint64_t u;
      std::memcpy(&u, row.data() + 8 * x, 8);
      if (rule.Swap) u = __builtin_bswap64(u);
      float v;
      if (rule.Kind == TRawKind::Int64) {
        const int64_t i = int64_t(u);
        if (rule.HasBlank && i == rule.Blank) {
          out[x] = std::numeric_limits<float>::quiet_NaN();
          r.Marked = true;
          continue;
        }
        v = plain ? float(i) : float(rule.Zero + rule.Scale * double(i));
      } else {
        double d;
        std::memcpy(&d, &u, 8);
        v = plain ? float(d) : float(rule.Zero + rule.Scale * d);
      }
      out[x] = v;
    }
    FloatFix(out, int64_t(got), r);
    samples += int64_t(got);
    if (got < w) break;
  }
  return true;
}

}  // namespace

bool FitsSampleRule(const TFitsStrings& header, const TDimensions& dim, bool allowUnsigned, TSampleRule& rule) {
  rule = TSampleRule();
  TRawKind kind;
  switch (dim.BitpixCode) {
    case 8: kind = TRawKind::UInt8; break;
    case 16: kind = allowUnsigned && !header.HasKey("BZERO") ? TRawKind::UInt16 : TRawKind::Int16; break;
    case 32: kind = TRawKind::Int32; break;
    case 64: kind = TRawKind::Int64; break;
    case 33: kind = TRawKind::Float32; break;
    case 65: kind = TRawKind::Float64; break;
    default: return false;
  }
  rule.Kind = kind;
  rule.Zero = dim.BZero;
  rule.Scale = dim.BScale;
  if (kind != TRawKind::Float32 && kind != TRawKind::Float64) {
    bool found = false;
    const double blank = header.ReadNumber("BLANK", found);
    const int bits = RawKindBytes(kind) * 8;
    // Compared with the raw samples as the file stores them (two's complement of their width).
    if (found && blank == std::floor(blank) && std::fabs(blank) < 9.2e18) {
      int64_t b = int64_t(blank);
      if (bits < 64) {
        const int64_t lo = kind == TRawKind::UInt8 ? 0 : -(int64_t(1) << (bits - 1));
        const int64_t hi = kind == TRawKind::UInt8 ? 255 : (int64_t(1) << (bits - 1)) - 1;
        if (kind == TRawKind::UInt16 && b < 0 && b >= -32768) b += 65536;  // the same 16 bits
        const int64_t top = kind == TRawKind::UInt16 ? 65535 : hi;
        if (b >= lo && b <= top) {
          rule.HasBlank = true;
          rule.Blank = b;
        }
      } else {
        rule.HasBlank = true;
        rule.Blank = b;
      }
    }
  }
  return true;
}

bool ReadPlaneStats(const TFitsBytes& bytes, int64_t offset, TBWImage& plane,
                    const TSampleRule& rule, TPlaneStats& stats) {
  stats = TPlaneStats();
  if (!plane.Data || plane.Count <= 0) return false;
  const int64_t count = plane.Count;
  const int size = RawKindBytes(rule.Kind);
  TChunkResult r;
  int64_t samples = 0;
  bool integer = false;
  bool zeros = false;
  if (size <= 4) {
    samples = ConvertChunks(bytes, offset, plane.Data, count, rule, r, zeros);
    integer = rule.Kind != TRawKind::Float32;
  } else {
    ReadWide(bytes, offset, plane, rule, samples, r);
    // The part the file lacks reads 0.
    if (samples < count) std::fill(plane.Data + samples, plane.Data + count, 0.0f);
    zeros = samples < count;
  }
  // Zeros where the file ends early count as 0.
  if (zeros) {
    r.FMin = std::min(r.FMin, 0.0f);
    r.FMax = std::max(r.FMax, 0.0f);
  }
  float mn = r.FMin, mx = r.FMax;
  if (integer && r.IMin <= r.IMax) {
    float a = ConvertedInt(r.IMin, rule), b = ConvertedInt(r.IMax, rule);
    if (a > b) std::swap(a, b);  // a negative scale
    if (IsHugeOrNan(a) || IsHugeOrNan(b)) {
      // Absurd scaling: the sanitising rule value by value, over the whole plane.
      TChunkResult slow;
      FloatFix(plane.Data, count, slow);
      a = slow.FMin;
      b = slow.FMax;
    }
    mn = std::min(mn, a);
    mx = std::max(mx, b);
  }
  // Blank pixels get their values (NaN: 0; BLANK: its scaled value) and their marks.
  float blankValue = 0.0f;
  if (rule.HasBlank && rule.Kind != TRawKind::Float32 && rule.Kind != TRawKind::Float64) {
    blankValue = ConvertedInt(rule.Blank, rule);
    if (rule.Kind == TRawKind::Int64 && !(rule.Zero == 0.0 && rule.Scale == 1.0))
      blankValue = float(rule.Zero + rule.Scale * double(rule.Blank));
  }
  if (r.Marked) {
    TPlaneStats ignored;
    FinishDecodedPlane(plane, blankValue, ignored);
  }
  stats.AnyData = mn <= mx;
  stats.Min = stats.AnyData ? PlusZero(mn) : 0.0f;
  stats.Max = stats.AnyData ? PlusZero(mx) : 0.0f;
  return true;
}

void FinishDecodedPlane(TBWImage& plane, float v, TPlaneStats& stats) {
  if (IsHugeOrNan(v)) v = 0.0f;
  float mn = kStartMin, mx = kStartMax;
  TBlankMap* map = nullptr;
  for (int64_t i = 0; i < plane.Count; ++i) {
    float p = plane.Data[i];
    if (p != p) {
      if (!map) map = &plane.MarkBlanks();
      map->Set(i);
      plane.Data[i] = v;
      continue;
    }
    if (IsHugeOrNan(p)) plane.Data[i] = p = 0.0f;
    if (p < mn) mn = p;
    if (p > mx) mx = p;
  }
  stats.AnyData = mn <= mx;
  stats.Min = stats.AnyData ? PlusZero(mn) : 0.0f;
  stats.Max = stats.AnyData ? PlusZero(mx) : 0.0f;
}

// -------------------------------------------------------------------------------------------
// The reader

namespace {

void Refuse(TAImage& image, const std::string& message) {
  image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
  image.LoadMessage = message;
}

bool IsImageKind(THduKind k) { return k == THduKind::Image || k == THduKind::CompressedImage; }

// Which plane(s) to read: colour for exactly three planes (NAXIS3 = 3, higher axes 1) unless
// one plane is asked for; else plane k alone (1-based; 0 = the first).
bool ChoosePlanes(const TFitsStrings& header, int64_t planes, int asked, TAImage& image,
                  int64_t& first, bool& colour) {
  bool found = false;
  const double n3 = header.ReadNumber("NAXIS3", found);
  colour = asked == 0 && planes == 3 && found && n3 == 3;
  first = asked > 0 ? asked - 1 : 0;
  if (first >= planes) {
    Refuse(image, "The image has " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") +
                      ", not " + std::to_string(asked));
    return false;
  }
  return true;
}

void ReadPlainImage(const TFitsBytes& bytes, const TFitsHdu& hdu, TFitsStrings header,
                    const TFitsReadOptions& o, TAImage& image) {
  const TDimensions dim = header.ReadDimensions();
  image.Header = std::move(header);
  TSampleRule rule;
  if (!FitsSampleRule(image.Header, dim, o.AllowUnsigned, rule)) {
    // Any BITPIX the format does not define (7, 12, 24...) has no layout to read.
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  const TRawKind kind = rule.Kind;
  // FITS allows at most 999 axes; a larger count is a damaged header, not a deep cube.
  if ((dim.AxisCode != 2 && dim.AxisCode != 3) || image.Header.ReadNumber("NAXIS") > 999) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  if (dim.Width > kMaxDimension || dim.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  int64_t first = 0;
  bool colour = false;
  if (!ChoosePlanes(image.Header, hdu.Planes, o.Plane, image, first, colour)) return;
  // An extension must hold the data its header announces: what follows it in the file would
  // be read as pixels otherwise. (The primary keeps its old leniency: a short data part reads
  // as far as it goes.)
  if (hdu.Index > 0 && (hdu.DataBytes < 0 || hdu.DataBytes > bytes.Size() - hdu.DataOffset)) {
    Refuse(image, kMsgFitsTruncated);
    return;
  }
  image.Allocate(dim.Width, dim.Height, colour);

  const int64_t planeBytes = int64_t(dim.Width) * dim.Height * RawKindBytes(kind);
  TBWImage* order[3] = {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  float mn = kStartMin, mx = kStartMax;
  for (int k = 0; k < 3; ++k) {
    TBWImage* plane = order[k];
    if (!plane) continue;
    const int64_t index = colour ? k : first;
    TPlaneStats s;
    ReadPlaneStats(bytes, hdu.DataOffset + index * planeBytes, *plane, rule, s);
    if (s.AnyData) {
      mn = std::min(mn, s.Min);
      mx = std::max(mx, s.Max);
    }
  }
  // Integer samples scaled by a fractional BSCALE or BZERO give fractional values: they are
  // floating-point data, or the loader's rounding of integer data would destroy them.
  image.IsFloat = dim.BitpixCode == 33 || dim.BitpixCode == 65 || rule.Zero != std::floor(rule.Zero) ||
                  rule.Scale != std::floor(rule.Scale);
  // The load statistics, folded into the conversion: integer data is integral already, so
  // the integer format's rounding has nothing left to do.
  const bool anyData = mn <= mx;
  image.DataMin = anyData ? mn : 0.0f;
  image.DataMax = anyData ? mx : 0.0f;
  image.RecomputeBackground();
  image.StatisticsValid = true;
  image.Source = TImageSource{hdu.Index, int(first + 1), int(std::min<int64_t>(hdu.Planes, INT32_MAX)),
                              colour};
}

void ReadCompressedImage(const TFitsBytes& bytes, const TFitsHdu& hdu, TFitsStrings header,
                         const TFitsReadOptions& o, TAImage& image) {
  if (hdu.Width > kMaxDimension || hdu.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  int64_t first = 0;
  bool colour = false;
  if (!ChoosePlanes(header, hdu.Planes, o.Plane, image, first, colour)) return;
  image.Header = header;
  image.Allocate(int(hdu.Width), int(hdu.Height), colour);
  TBWImage* planes[3] = {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  TBWImage* grey[1] = {&image.MainPlane};
  bool isFloat = false;
  std::string message;
  if (!ReadCompressedPlanes(bytes, hdu, image.Header, first, colour ? planes : grey, colour ? 3 : 1,
                            isFloat, message)) {
    Refuse(image, message);
    return;
  }
  image.IsFloat = isFloat;
  image.Source = TImageSource{hdu.Index, int(first + 1), int(std::min<int64_t>(hdu.Planes, INT32_MAX)),
                              colour};
}

}  // namespace

void ReadFitsBytes(TAImage& image, const TFitsBytes& bytes, const TFitsReadOptions& o) {
  TFitsHdu primary;
  if (!ReadPrimaryHdu(bytes, primary)) return;
  TFitsHdu chosen;
  bool found = false, sawTable = false, sawExtension = false;
  if (o.Hdu <= 0 && primary.Kind == THduKind::Image) {
    chosen = primary;
    found = true;
  } else if (o.Hdu != 0) {
    WalkExtensions(bytes, primary, [&](TFitsHdu& h) {
      sawExtension = true;
      if (o.Hdu < 0) {
        sawTable |= h.Kind == THduKind::Table;
        if (!IsImageKind(h.Kind)) return true;
      } else if (h.Index != o.Hdu) {
        return true;
      }
      chosen = std::move(h);
      found = true;
      return false;
    });
  }
  if (!found) {
    // A file of nothing but a header, or not FITS at all, stays unclaimed, as it always was.
    if (o.Hdu < 0) {
      if (sawExtension) Refuse(image, sawTable ? kMsgFitsNoImage : "The file holds no image");
    } else if (primary.HeaderEnded) {
      Refuse(image, o.Hdu == 0 ? "HDU 0 holds no image"
                               : "The file has no HDU " + std::to_string(o.Hdu));
    }
    return;
  }
  if (!IsImageKind(chosen.Kind)) {
    Refuse(image, "HDU " + std::to_string(chosen.Index) + " holds no image");
    return;
  }
  TFitsStrings header = ImageHeaderOf(chosen, primary);
  if (chosen.Kind == THduKind::CompressedImage)
    ReadCompressedImage(bytes, chosen, std::move(header), o, image);
  else
    ReadPlainImage(bytes, chosen, std::move(header), o, image);
  if (image.LoadFlags & LoadFlag::Failed) return;
  image.ReadCalibration();
  image.LoadFlags |= LoadFlag::Loaded | LoadFlag::FitsHeader;
}

void ReadFits(TAImage& image, const std::string& path, const TFitsReadOptions& options) {
  if (!IsFitsFileName(path)) return;
  TFitsBytes bytes;
  std::string message;
  if (!bytes.Open(path, message)) {
    if (!message.empty()) Refuse(image, message);
    return;
  }
  ReadFitsBytes(image, bytes, options);
}

void ReadFits(TAImage& image, const std::string& path, bool allowUnsigned) {
  TFitsReadOptions o;
  o.AllowUnsigned = allowUnsigned;
  ReadFits(image, path, o);
}

// -------------------------------------------------------------------------------------------
// The list of images

std::string FitsTypeText(int bitpix, bool unsignedInt) {
  switch (bitpix) {
    case 8: return "8-bit unsigned integer";
    case 16: return unsignedInt ? "16-bit unsigned integer" : "16-bit integer";
    case 32: return unsignedInt ? "32-bit unsigned integer" : "32-bit integer";
    case 64: return "64-bit integer";
    case -32: return "32-bit float";
    case -64: return "64-bit float";
    default: return "BITPIX " + std::to_string(bitpix);
  }
}

bool ListFitsImages(const std::string& path, std::vector<TFitsImageInfo>& images,
                    std::string& message) {
  images.clear();
  message.clear();
  TFitsBytes bytes;
  try {
    if (!bytes.Open(path, message)) {
      if (message.empty()) message = "Cannot read the file";
      return false;
    }
  } catch (const std::bad_alloc&) {
    // A gzip file whose headers claim more than the memory left (or memory ran out).
    message = kMsgOutOfMemory;
    return false;
  }
  TFitsHdu primary;
  if (!ReadPrimaryHdu(bytes, primary) || primary.Header.Count() == 0 ||
      primary.Header[0].rfind("SIMPLE", 0) != 0) {
    message = kMsgIncompatible;
    return false;
  }
  auto add = [&](const TFitsHdu& h) {
    if (!IsImageKind(h.Kind)) return;
    TFitsImageInfo info;
    info.Hdu = h.Index;
    info.Name = h.Name;
    info.Width = int(std::min<int64_t>(h.Width, INT32_MAX));
    info.Height = int(std::min<int64_t>(h.Height, INT32_MAX));
    info.Planes = std::min<int64_t>(h.Planes, INT32_MAX);
    info.Bitpix = h.Bitpix;
    info.Compression = h.Compression;
    const TFitsStrings header = ImageHeaderOf(h, primary);
    bool found = false;
    const double zero = header.ReadNumber("BZERO", found);
    const bool unsignedInt = (h.Bitpix == 16 && zero == 32768.0) ||
                             (h.Bitpix == 32 && zero == 2147483648.0);
    info.Type = FitsTypeText(h.Bitpix, unsignedInt);
    images.push_back(std::move(info));
  };
  add(primary);
  WalkExtensions(bytes, primary, [&](TFitsHdu& h) {
    add(h);
    return true;
  });
  return true;
}
