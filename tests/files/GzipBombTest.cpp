// gzip-compressed FITS files are inflated as far as their headers claim, no further: a few
// megabytes of gzip that inflate to gigabytes are refused with a clear message at the cost of
// the image they claim, and a claim beyond the memory left is "Out of memory" before anything
// is inflated. The bombs run through nubila-cli in a child whose address space is limited
// (ulimit -v sets RLIMIT_AS), so that a reader that does inflate them cannot hurt the machine.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "FitsBuilder.h"
#include "TestUtil.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/ImaFitsHdu.h"
#include "doc/DocOpen.h"

using fitstest::FitsBuilder;

namespace {

// One gzip member of data.
std::string Gzip(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A 64 x 64 16-bit image.
std::string SmallFits() {
  FitsBuilder b;
  b.Primary(16, {64, 64}).End();
  for (int i = 0; i < 64 * 64; ++i) b.I16(i % 1000);
  return b.Build();
}

// gzip of what but followed by `gigabytes` GiB of zeros (members of 16 MiB each: a few KB of
// gzip apiece).
std::string Bomb(const std::string& what, int gigabytes) {
  const std::string zeros = Gzip(std::string(size_t(16) << 20, '\0'));
  std::string out = Gzip(what);
  for (int i = 0; i < gigabytes * 64; ++i) out += zeros;
  return out;
}

TLoadResult LoadGz(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  testutil::WriteFile(path, bytes);
  return LoadImage(path);
}

}  // namespace

TEST(GzipBomb, IsRefusedAtTheCostOfWhatItClaims) {
  NUBILA_SKIP_UNDER_ASAN();
  const std::string dir = testutil::ScratchDir();
  // A primary that claims 80 GB of 64-bit pixels, its data a bomb of zeros.
  FitsBuilder huge;
  huge.Primary(-64, {100000, 100000}).End();
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } cases[] = {
      // The reproduction: a small image followed by 4 GiB of zeros.
      {"tail.fits.gz", Bomb(SmallFits(), 4), kMsgFitsBomb},
      // Zeros in place of any FITS header: nothing is claimed at all.
      {"zeros.fits.gz", Bomb(std::string(), 4), kMsgFitsBomb},
      // A claim beyond the memory left is refused before its data is inflated.
      {"claim.fits.gz", Bomb(huge.Build(), 1), kMsgOutOfMemory},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/" + c.Name;
    testutil::WriteFile(path, c.Bytes);
    for (const char* command : {"info", "images"}) {
      SCOPED_TRACE(command);
      std::string out;
      const int status = testutil::Run("ulimit -v 1500000; exec " + std::string(NUBILA_CLI_PATH) + " " +
                                           command + " " + path,
                                       &out, true);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find(c.Message), std::string::npos) << out;
    }
  }
}

TEST(GzipBomb, WhatTheHeadersClaimStillOpens) {
  const std::string dir = testutil::ScratchDir();
  // Zero padding behind the data (some writers add it) within the allowance.
  TLoadResult padded = LoadGz(dir, "padded.fits.gz", Gzip(SmallFits() + std::string(1 << 20, '\0')));
  ASSERT_TRUE(padded.Image) << padded.Message;
  EXPECT_EQ(padded.Image->MainPlane.Row(63)[5], 37.0f);  // (63 * 64 + 5) % 1000
  // Extensions behind an empty primary, in several members: the claims follow every header.
  FitsBuilder primary;
  primary.Card("SIMPLE", "T").Card("BITPIX", 8).Card("NAXIS", 0).Card("EXTEND", "T").End();
  std::string plain = primary.Build();
  for (int k = 1; k <= 2; ++k) {
    FitsBuilder e;
    e.Raw("XTENSION= 'IMAGE   '").Card("BITPIX", 16).Card("NAXIS", 2).Card("NAXIS1", 300)
        .Card("NAXIS2", 200).Card("PCOUNT", 0).Card("GCOUNT", 1).End();
    for (int i = 0; i < 300 * 200; ++i) e.I16(k * 1000 + i % 7);
    plain += e.Build();
  }
  const std::string gz = Gzip(plain.substr(0, 40000)) + Gzip(plain.substr(40000));
  TFitsBytes bytes;
  std::string message;
  ASSERT_TRUE(bytes.OpenMemory(reinterpret_cast<const unsigned char*>(gz.data()), gz.size(), message)) << message;
  ASSERT_EQ(bytes.Size(), int64_t(plain.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Memory()), plain.size()), plain);
  testutil::WriteFile(dir + "/ext.fits.gz", gz);
  std::vector<TFitsImageInfo> images;
  ASSERT_TRUE(ListFitsImages(dir + "/ext.fits.gz", images, message)) << message;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].Hdu, 2);
}
