// Turning raw file samples into float pixels: the in-place conversion used by the FITS
// reader, byte swapping, and loads from separate 16/32-bit integer buffers.
//
// The loops are written so that the compiler vectorises them; big planes are cut into
// chunks handed to the worker threads. Every element is converted by the same expression
// whatever the chunking, so threaded and single-threaded results are identical.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ImaBW.h"
#include "core/LibThreads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The plane buffer is reinterpreted as raw samples; these types may alias floats.
typedef uint8_t __attribute__((may_alias)) u8a;
typedef int8_t __attribute__((may_alias)) i8a;
typedef uint16_t __attribute__((may_alias)) u16a;
typedef int16_t __attribute__((may_alias)) i16a;
typedef uint32_t __attribute__((may_alias)) u32a;

constexpr int64_t kChunk = int64_t(1) << 18;       // elements per work item
constexpr int64_t kParallelMin = int64_t(1) << 21;  // below this threads cost more than they save

// body(begin, end) over [from, to), split over the worker threads when worthwhile.
// perItem scales the thresholds when an index stands for more than one element (rows).
template <class F>
void ForChunks(int64_t from, int64_t to, const F& body, int64_t perItem = 1) {
  const int64_t n = to - from;
  if (n <= 0) return;
  perItem = std::max<int64_t>(perItem, 1);
  if (n * perItem >= kParallelMin && PermitMT() && WorkerCount() > 1) {
    const int64_t chunk = std::max<int64_t>(1, kChunk / perItem);
    const int chunks = int((n + chunk - 1) / chunk);
    ParallelRows(chunks, [&](int c) {
      const int64_t a = from + int64_t(c) * chunk;
      body(a, std::min(to, a + chunk));
      return true;
    });
  } else {
    body(from, to);
  }
}

template <class S, bool Swap>
inline float ToFloat(S v) {
  if constexpr (Swap && sizeof(S) == 2) v = S(__builtin_bswap16(uint16_t(v)));
  return float(v);
}

// Source and destination ranges must not overlap.
template <class S, bool Swap>
void ConvertSpan(const S* __restrict src, float* __restrict dst, int64_t a, int64_t b) {
  for (int64_t i = a; i < b; ++i) dst[i] = ToFloat<S, Swap>(src[i]);
}

// 1- or 2-byte samples widened to floats inside the same buffer. Elements from
// m = ceil(n * size / 4) on have destinations beyond every source byte of the first n
// elements, so that upper part is converted freely (in parallel); the lower part is the
// same problem again. The last small piece runs back to front, which never overwrites a
// sample before it is read.
template <class S, class SA, bool Swap>
void WidenInPlace(float* data, int64_t n) {
  const S* src = reinterpret_cast<const SA*>(data);
  while (n > 256) {
    const int64_t m = (n * int64_t(sizeof(S)) + 3) / 4;
    ForChunks(m, n, [&](int64_t a, int64_t b) { ConvertSpan<S, Swap>(src, data, a, b); });
    n = m;
  }
  const SA* s = reinterpret_cast<const SA*>(data);
  for (int64_t i = n - 1; i >= 0; --i) {
    const S v = s[i];
    data[i] = ToFloat<S, Swap>(v);
  }
}

inline uint32_t Bswap32(uint32_t v) { return __builtin_bswap32(v); }

inline float U32ToFloat(uint32_t u) {
  // Exact halves plus one rounding: the correctly rounded value, in a form that vectorises
  // with signed conversions.
  return float(int32_t(u >> 16)) * 65536.0f + float(int32_t(u & 0xFFFF));
}

// One 32-bit sample (already in native order) to its float bits; Kind 0 signed, 1 unsigned,
// 2 float.
template <int Kind>
inline uint32_t Sample32(uint32_t u) {
  float f;
  if constexpr (Kind == 0) {
    f = float(int32_t(u));
  } else if constexpr (Kind == 1) {
    f = U32ToFloat(u);
  } else {
    return u;
  }
  uint32_t r;
  std::memcpy(&r, &f, 4);
  return r;
}

#if defined(__SSE2__)
// SSE2 has no byte shuffle and the compiler will not vectorise a byte swap without one:
// swap the bytes of each 16-bit half, then the halves.
inline __m128i Bswap32x4(__m128i v) {
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

template <int Kind>
inline __m128i Sample32x4(__m128i u) {
  if constexpr (Kind == 0) {
    return _mm_castps_si128(_mm_cvtepi32_ps(u));
  } else if constexpr (Kind == 1) {
    const __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(u, 16));
    const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(u, _mm_set1_epi32(0xFFFF)));
    return _mm_castps_si128(_mm_add_ps(_mm_mul_ps(hi, _mm_set1_ps(65536.0f)), lo));
  } else {
    return u;
  }
}
#endif

template <int Kind, bool Swap>
void Convert32Span(u32a* p, int64_t a, int64_t b) {
#if defined(__SSE2__)
  if constexpr (Swap) {
    for (; a + 4 <= b; a += 4) {
      auto* q = reinterpret_cast<__m128i*>(const_cast<uint32_t*>(&p[a]));
      _mm_storeu_si128(q, Sample32x4<Kind>(Bswap32x4(_mm_loadu_si128(q))));
    }
  }
#endif
  for (int64_t i = a; i < b; ++i) {
    uint32_t u = p[i];
    if (Swap) u = Bswap32(u);
    p[i] = Sample32<Kind>(u);
  }
}

template <int Kind, bool Swap>
void Convert32InPlace(float* data, int64_t n) {
  u32a* p = reinterpret_cast<u32a*>(data);
  ForChunks(0, n, [&](int64_t a, int64_t b) { Convert32Span<Kind, Swap>(p, a, b); });
}

template <bool Swap>
void ConvertKind(float* d, int64_t n, TRawKind kind) {
  switch (kind) {
    case TRawKind::UInt8: WidenInPlace<uint8_t, u8a, false>(d, n); break;
    case TRawKind::Int8: WidenInPlace<int8_t, i8a, false>(d, n); break;
    case TRawKind::UInt16: WidenInPlace<uint16_t, u16a, Swap>(d, n); break;
    case TRawKind::Int16: WidenInPlace<int16_t, i16a, Swap>(d, n); break;
    case TRawKind::Int32: Convert32InPlace<0, Swap>(d, n); break;
    case TRawKind::UInt32: Convert32InPlace<1, Swap>(d, n); break;
    case TRawKind::Float32:
      if (Swap) Convert32InPlace<2, true>(d, n);
      break;
    case TRawKind::Int64:
    case TRawKind::Float64:
      break;  // eight-byte samples do not fit the plane; the readers convert them per row
  }
}

// True when [p, p + bytes) overlaps the plane's block.
bool Overlaps(const TBWImage& im, const void* p, size_t bytes) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto b0 = reinterpret_cast<uintptr_t>(im.Block);
  const auto b1 = b0 + im.BlockFloats * sizeof(float);
  return a < b1 && b0 < a + bytes;
}

}  // namespace

void TBWImage::ConvertRawInPlace(TRawKind kind, bool swap) {
  if (!Data || Count < 1) return;
  if (swap)
    ConvertKind<true>(Data, Count, kind);
  else
    ConvertKind<false>(Data, Count, kind);
}

void TBWImage::Swap32() {
  if (!Data || Count < 1) return;
  float* d = Data;
  ForChunks(0, Count, [d](int64_t a, int64_t b) {
    Convert32Span<2, true>(reinterpret_cast<u32a*>(d), a, b);
  });
}

void TBWImage::LoadInt16(const void* src, bool isSigned, bool rowsPadded) {
  if (!Data || !src) return;
  const int64_t stride = rowsPadded ? (int64_t(Width) + 1) & ~int64_t(1) : Width;
  const size_t bytes = size_t(stride * (Height - 1) + Width) * 2;
  std::vector<uint8_t> copy;
  if (Overlaps(*this, src, bytes)) {
    // Reading from the plane's own block: take the samples out first.
    try {
      copy.assign(static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + bytes);
    } catch (...) {
      return;
    }
    src = copy.data();
  }
  auto convert = [&](const void* s, float* d, int64_t a, int64_t b) {
    if (isSigned)
      ConvertSpan<int16_t, false>(static_cast<const i16a*>(s), d, a, b);
    else
      ConvertSpan<uint16_t, false>(static_cast<const u16a*>(s), d, a, b);
  };
  if (stride == Width) {
    ForChunks(0, Count, [&](int64_t a, int64_t b) { convert(src, Data, a, b); });
    return;
  }
  const auto* base = static_cast<const uint8_t*>(src);
  ForChunks(0, Height, [&](int64_t a, int64_t b) {
    for (int64_t y = a; y < b; ++y) convert(base + y * stride * 2, Row(int(y)), 0, Width);
  }, Width);
}

void TBWImage::LoadInt32(const void* src, bool isSigned) {
  if (!Data || !src) return;
  const size_t bytes = size_t(Count) * 4;
  std::vector<uint8_t> copy;
  if (Overlaps(*this, src, bytes)) {
    if (src == Data) {  // the common in-place case needs no copy
      ConvertRawInPlace(isSigned ? TRawKind::Int32 : TRawKind::UInt32, false);
      return;
    }
    try {
      copy.assign(static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + bytes);
    } catch (...) {
      return;
    }
    src = copy.data();
  }
  const auto* s = static_cast<const u32a*>(src);
  float* d = Data;
  ForChunks(0, Count, [&](int64_t a, int64_t b) {
    if (isSigned)
      for (int64_t i = a; i < b; ++i) d[i] = float(int32_t(s[i]));
    else
      for (int64_t i = a; i < b; ++i) d[i] = U32ToFloat(s[i]);
  });
}
