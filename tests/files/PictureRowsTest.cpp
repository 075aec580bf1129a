// The band writers' shared parts: the vector Paeth filter and sample quantizing against their
// plain forms, and the streamed PNG over many batches (several IDAT chunks), read back by our
// reader and by ImageMagick, the same bytes with and without worker threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/PictureRows.h"
#include "files/PngTestUtil.h"
#include "files/uPngCodec.h"

namespace {

TEST(PictureRows, VectorPaethIsThePlainFilter) {
  uint32_t s = 7;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    return uint8_t(s >> 16);
  };
  for (size_t bpp : {1, 2, 3, 4, 6, 8})
    for (size_t n : {size_t(0), bpp, bpp + 7, bpp + 8, size_t(100), size_t(257)}) {
      std::vector<uint8_t> cur(n), prev(n), a(n), b(n);
      for (size_t i = 0; i < n; ++i) cur[i] = next(), prev[i] = next();
      // Runs of equal and extreme bytes make the ties of the predictor show.
      for (size_t i = 0; i + 3 < n; i += 11) cur[i] = cur[i + 1] = prev[i + 2] = 255, prev[i] = 0;
      PngFilterPaeth(cur.data(), prev.data(), a.data(), n, bpp, false);
      PngFilterPaeth(cur.data(), prev.data(), b.data(), n, bpp, true);
      EXPECT_EQ(a, b) << bpp << " " << n;
    }
}

TEST(PictureRows, QuantizingRoundsToEvenAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {0.5f, 1.5f, 2.5f, -0.0f, -3.f, nan, inf, -inf, 65534.5f, 65535.f,
                                 70000.f, 254.5f, 255.5f, 1e-30f, 12345.49f, 12345.51f, 3.5f};
  const std::vector<uint16_t> want16 = {0, 2, 2, 0, 0, 0, 65535, 0, 65534, 65535, 65535, 254, 256,
                                        0, 12345, 12346, 4};
  for (bool vector : {false, true}) {
    SetPermitSSE(vector);
    std::vector<uint16_t> out(in.size());
    QuantizeRow(in.data(), out.data(), int(in.size()), 65535.0f);
    EXPECT_EQ(out, want16) << vector;
    QuantizeRow(in.data(), out.data(), int(in.size()), 255.0f);
    EXPECT_EQ(out[11], 254);
    EXPECT_EQ(out[12], 255);
    EXPECT_EQ(out[6], 255);
  }
  SetPermitSSE(true);
}

// Wide enough for several lines per segment and many batches: the stream must join them.
TEST(PictureRows, StreamedPngOverManyBatches) {
  const std::string dir = testutil::ScratchDir();
  TAImage img;
  img.Allocate(700, 1100, true);
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 1100; ++y)
      for (int x = 0; x < 700; ++x)
        img.Plane(i)->Row(y)[x] = float((x * 37 + y * 11 * (i + 1) + (x ^ y)) % 60000);
  std::string bytes[2];
  for (int mt = 0; mt < 2; ++mt) {
    SetPermitMT(mt == 1);
    TImageSampleRows rows(img);
    const std::string path = dir + "/big" + std::to_string(mt) + ".png";
    ASSERT_TRUE(WritePngSamples(rows, path, "", nullptr, 16));
    bytes[mt] = testutil::ReadFile(path);
  }
  SetPermitMT(true);
  EXPECT_EQ(bytes[0], bytes[1]);
  // Several IDAT chunks.
  size_t idat = 0;
  for (size_t at = bytes[1].find("IDAT"); at != std::string::npos; at = bytes[1].find("IDAT", at + 4))
    ++idat;
  EXPECT_GT(idat, 2u);
  TAImage back;
  ASSERT_TRUE(pngtest::ReadPng(dir + "/big1.png", back) & LoadFlag::Loaded);
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 1100; y += 7)
      for (int x = 0; x < 700; x += 3)
        ASSERT_EQ(back.Plane(i)->At(x, y), img.Plane(i)->At(x, y)) << i << " " << x << "," << y;
  if (pngtest::HaveConvert()) {
    pngtest::TRef ref;
    ASSERT_TRUE(pngtest::Reference(dir + "/big1.png", ref));
    const int roles[3] = {1, 0, 2};  // red, green (main), blue planes
    for (int top = 0; top < 1100; top += 5)
      for (int x = 0; x < 700; x += 2)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(ref.At(x, top, c), img.Plane(roles[c])->At(x, 1099 - top));
  }
}

}  // namespace
