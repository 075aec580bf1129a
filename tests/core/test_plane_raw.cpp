// Raw sample conversion in the plane buffer, byte swapping and integer loads, checked
// against a naive decoder working on a separate copy of the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/ImaBW.h"
#include "core/LibThreads.h"

namespace {

// Saves the process-wide multithreading switch when built and puts it back when destroyed, so a
// test that calls SetPermitMT leaves later tests with the setting it found.
class ThreadSwitch {
 public:
  ThreadSwitch() : Mt(PermitMT()) {}
  ~ThreadSwitch() { SetPermitMT(Mt); }

 private:
  bool Mt;
};

// Decodes sample i of a raw byte buffer the slow, obvious way.
float NaiveSample(const std::vector<uint8_t>& raw, TRawKind kind, bool swap, size_t i) {
  // Sample i starts at byte i × size. With swap, the bytes of that sample are taken in reverse.
  // The result is then always put together low byte first.
  const int size = RawKindBytes(kind);
  uint8_t b[4] = {};
  // With size 2 and swap true, b[0] takes raw[2i + 1] and b[1] takes raw[2i].
  for (int k = 0; k < size; ++k) b[k] = raw[i * size + (swap ? size - 1 - k : k)];
  switch (kind) {
    case TRawKind::UInt8: return float(b[0]);
    case TRawKind::Int8: return float(int8_t(b[0]));
    case TRawKind::UInt16: return float(uint16_t(b[0] | b[1] << 8));
    case TRawKind::Int16: return float(int16_t(uint16_t(b[0] | b[1] << 8)));
    case TRawKind::Int32:
    case TRawKind::UInt32:
    // The three four-byte kinds share one assembled word. Float32 reinterprets its bits through
    // memcpy rather than converting the integer value.
    case TRawKind::Float32: {
      uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                   uint32_t(b[3]) << 24;
      if (kind == TRawKind::Int32) return float(int32_t(u));
      if (kind == TRawKind::UInt32) return float(u);
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    // Kinds not listed above decode to 0.
    default: return 0;
  }
}

struct KindCase {
  TRawKind kind;
  const char* name;
};
const KindCase kKinds[] = {{TRawKind::UInt8, "uint8"},   {TRawKind::Int8, "int8"},
                           {TRawKind::UInt16, "uint16"}, {TRawKind::Int16, "int16"},
                           {TRawKind::Int32, "int32"},   {TRawKind::UInt32, "uint32"},
                           {TRawKind::Float32, "float32"}};

// Fills the plane's buffer with raw bytes and returns a copy of them. Edge samples (0, all
// ones, sign bits, values that round when made float) are mixed in.
std::vector<uint8_t> FillRaw(TBWImage& p, TRawKind kind, uint32_t seed) {
  // The plane holds Count floats, so the bytes of any kind of up to four bytes fit in its buffer.
  const size_t bytes = size_t(p.Count) * RawKindBytes(kind);
  std::vector<uint8_t> raw(bytes);
  std::mt19937 rng(seed);
  for (auto& b : raw) b = uint8_t(rng());
  const uint8_t edges[][4] = {{0, 0, 0, 0},       {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0x80},
                              {0xFF, 0xFF, 0xFF, 0x7F}, {0x01, 0x00, 0x00, 0x01},
                              {0x7F, 0x80, 0x7F, 0x80}};
  const int size = RawKindBytes(kind);
  // For tiny planes Count - 1 - e wraps round as size_t (Count 1 with e 1 gives the largest
  // size_t). The bound check drops such positions, as it drops positions past the end.
  for (size_t e = 0; e < std::size(edges); ++e)
    for (size_t at : {e, size_t(p.Count) - 1 - e, size_t(p.Count) / 2 + e})
      if (at < size_t(p.Count)) std::memcpy(&raw[at * size], edges[e], size);
  // Clearing the top bits of both byte 3 and byte 0 covers either byte order, since with swap byte
  // 0 becomes the high byte. With the top exponent bit gone, no value can be infinity or NaN. This
  // runs after the edges are copied, so they are masked as well.
  if (kind == TRawKind::Float32)  // keep the floats free of NaN so that == works
    for (size_t i = 0; i < raw.size(); i += 4) raw[i + 3] &= 0x3F, raw[i] &= 0x3F;
  // The plane is written last, so the returned copy and the plane hold exactly the same bytes,
  // masked floats included.
  std::memcpy(p.Data, raw.data(), bytes);
  return raw;
}

void ExpectMatchesNaive(const TBWImage& p, const std::vector<uint8_t>& raw, TRawKind kind,
                        bool swap, const char* what) {
  // Mismatches are counted and only the first index is reported, so a broken kind gives one
  // failure line rather than one per sample.
  int bad = 0, first = -1;
  for (int i = 0; i < p.Count; ++i)
    if (p.Data[i] != NaiveSample(raw, kind, swap, i)) {
      if (first < 0) first = i;
      ++bad;
    }
  EXPECT_EQ(bad, 0) << what << " swap=" << swap << " first wrong sample " << first;
}

}  // namespace

TEST(PlaneRaw, EveryKindOnOddSizes) {
  // The sizes include a single sample, odd lengths and rows of 257 or 1031, so counts that are not
  // multiples of two, four or eight are covered.
  for (const KindCase& k : kKinds)
    for (bool swap : {false, true})
      for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {3, 1}, {5, 3}, {257, 1}, {31, 33}, {1031, 7}}) {
        TBWImage p;
        p.SetSize(w, h);
        // The seed depends on the size, so each shape gets different bytes: 5 × 3 uses 5 × 131 + 3
        // = 658.
        const auto raw = FillRaw(p, k.kind, uint32_t(w * 131 + h));
        p.ConvertRawInPlace(k.kind, swap);
        ExpectMatchesNaive(p, raw, k.kind, swap, k.name);
      }
}

TEST(PlaneRaw, BigPlanesThreadedEqualsSingle) {
  // Large enough for the work to be split over threads (and for several halving levels of
  // the in-place widening to run in parallel).
  ThreadSwitch guard;
  for (const KindCase& k : kKinds)
    for (bool swap : {false, true}) {
      std::vector<float> results[2];
      for (bool mt : {false, true}) {
        // Both passes rebuild the plane from seed 77, so only the thread switch differs. The naive
        // check runs on the single-threaded pass, and the threaded pass must then match it byte
        // for byte.
        SetPermitMT(mt);
        TBWImage p;
        p.SetSize(2501, 1703);
        const auto raw = FillRaw(p, k.kind, 77);
        p.ConvertRawInPlace(k.kind, swap);
        if (!mt) ExpectMatchesNaive(p, raw, k.kind, swap, k.name);
        // results is indexed by the bool: 0 for the single-threaded pass, 1 for the threaded one.
        results[mt].assign(p.Data, p.Data + p.Count);
      }
      // memcmp compares bits, so -0.0 against 0.0 would also fail.
      EXPECT_TRUE(std::memcmp(results[0].data(), results[1].data(),
                              results[0].size() * sizeof(float)) == 0)
          << k.name << " swap=" << swap;
    }
}

TEST(PlaneRaw, EightByteKindsAreLeftAlone) {
  TBWImage p;
  p.SetSize(9, 4);
  for (int i = 0; i < p.Count; ++i) p.Data[i] = float(i);
  for (TRawKind kind : {TRawKind::Int64, TRawKind::Float64}) {
    // Eight-byte kinds are expected to leave the plane untouched even when a swap is asked for.
    p.ConvertRawInPlace(kind, true);
    for (int i = 0; i < p.Count; ++i) ASSERT_EQ(p.Data[i], float(i));
  }
  p.ConvertRawInPlace(TRawKind::Float32, false);  // nothing to do
  for (int i = 0; i < p.Count; ++i) ASSERT_EQ(p.Data[i], float(i));
}

TEST(PlaneRaw, Swap32ReversesEveryWord) {
  ThreadSwitch guard;
  for (bool mt : {false, true}) {
    SetPermitMT(mt);
    TBWImage p;
    p.SetSize(2003, 1201);
    const auto raw = FillRaw(p, TRawKind::UInt32, 5);
    p.Swap32();
    int bad = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(p.Data);
    // Byte i must equal the mirrored byte of the same four-byte word. For example, i = 5 lies in
    // the word starting at 4 at offset 1, so it is compared with raw[4 + 3 - 1] = raw[6].
    for (size_t i = 0; i < raw.size(); ++i) bad += b[i] != raw[(i & ~size_t(3)) + 3 - (i & 3)];
    EXPECT_EQ(bad, 0) << "mt=" << mt;
    // A second swap must restore the original bytes exactly.
    p.Swap32();
    EXPECT_EQ(std::memcmp(p.Data, raw.data(), raw.size()), 0);
  }
}

TEST(PlaneRaw, LoadInt16RowsAndSigns) {
  struct Case {
    bool isSigned, padded;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  const int w = 5, h = 3;
  for (const Case& c : cases) {
    // A padded row has one extra uint16 after its five samples. Those cells hold 0xDEAD and must
    // not reach the plane.
    const int stride = c.padded ? 6 : 5;
    std::vector<uint16_t> src(size_t(stride) * h, 0xDEAD);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src[y * stride + x] = uint16_t(0xFFF0 + x * 5 + y * 1000);
    TBWImage p;
    p.SetSize(w, h);
    p.LoadInt16(src.data(), c.isSigned, c.padded);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint16_t s = src[y * stride + x];
        EXPECT_EQ(p.At(x, y), c.isSigned ? float(int16_t(s)) : float(s))
            << x << "," << y << " signed=" << c.isSigned << " padded=" << c.padded;
      }
  }
}

TEST(PlaneRaw, LoadInt32SignsAndInPlace) {
  // 16777217 is 2^24 + 1, so float cannot hold it exactly and the load must round as float() does.
  // 0xFFFFFFFF reads as -1 signed and as 4294967295 unsigned.
  const uint32_t v[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 16777217u, 123456789u};
  for (bool isSigned : {false, true}) {
    TBWImage p;
    p.SetSize(7, 1);
    p.LoadInt32(v, isSigned);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(p.Data[i], isSigned ? float(int32_t(v[i])) : float(v[i])) << i;
    // From the plane's own buffer.
    std::memcpy(p.Data, v, sizeof v);
    // Here the source is the plane's own buffer, so source and destination alias.
    p.LoadInt32(p.Data, isSigned);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(p.Data[i], isSigned ? float(int32_t(v[i])) : float(v[i])) << i;
  }
}
