#include "files/PictureRows.h"

#include <emmintrin.h>

#include <algorithm>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

int TBitmapRows::Width() const { return Bitmap.Width; }
int TBitmapRows::Height() const { return Bitmap.Empty() ? 0 : Bitmap.Height; }

const uint32_t* TBitmapRows::Band(int y0, int count) {
  if (Bitmap.Empty() || y0 < 0 || count < 1 || y0 > Bitmap.Height - count) return nullptr;
  return Bitmap.Row(y0);
}

int TImageSampleRows::Width() const { return Image.Width(); }
int TImageSampleRows::Height() const { return Image.MainPlane.Data ? Image.Height() : 0; }
bool TImageSampleRows::Color() const { return Image.IsColor(); }

bool TImageSampleRows::Band(int y0, int count, const float*& red, const float*& green,
                            const float*& blue) {
  if (!Image.MainPlane.Data || y0 < 0 || count < 1 || y0 > Image.Height() - count) return false;
  green = Image.MainPlane.Row(y0);
  red = blue = nullptr;
  if (Image.IsColor()) {
    if (!Image.RedPlane->Data || !Image.BluePlane->Data) return false;
    red = Image.RedPlane->Row(y0);
    blue = Image.BluePlane->Row(y0);
  }
  return true;
}

int BandRowsFor(int width, int preferred) {
  if (preferred > 0) return preferred;
  // About 2 MB of words: large enough that per-band costs vanish, small enough to stay in
  // the caches between rendering and encoding.
  return std::clamp((1 << 19) / std::max(width, 1), 8, 256);
}

void QuantizeRow(const float* src, uint16_t* dst, int n, float top) {
  int i = 0;
  if (VectorInUse()) {
    const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps(top);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    for (; i + 8 <= n; i += 8) {
      // max(v, 0) gives 0 for NaN (the second operand); the conversion rounds to even.
      const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i), zero), limit));
      const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i + 4), zero), limit));
      // Unsigned 16-bit packing from signed saturation: shift into the signed range and back.
      const __m128i p = _mm_xor_si128(
          _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), flip);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p);
    }
  }
  for (; i < n; ++i) {
    const float v = src[i];
    dst[i] = !(v > 0.0f) ? 0
             : v >= top  ? static_cast<uint16_t>(top)
                         : static_cast<uint16_t>(_mm_cvtss_si32(_mm_set_ss(v)));
  }
}
