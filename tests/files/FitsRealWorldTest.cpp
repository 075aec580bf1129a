// The FITS reader on what real files bring beyond a plain primary image: the statistics folded
// into the conversion (the same as the separate pass, on every path), blank pixels, and bad
// input of every new kind - damaged gzip, lying extensions, tile tables that point outside the
// file, damaged tiles - which must give a clear error and nothing worse.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FitsBuilder.h"
#include "TestUtil.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/ImaFitsHdu.h"

using fitstest::FitsBuilder;

namespace {

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = testutil::ScratchDir() + "/" + name;
  testutil::WriteFile(path, bytes);
  return path;
}

struct TSwitches {
  bool Sse = PermitSSE(), Mt = PermitMT();
  ~TSwitches() {
    SetPermitSSE(Sse);
    SetPermitMT(Mt);
  }
};

// A primary image of w x h samples of a BITPIX, values from gen(i), with extra cards.
std::string PrimaryFile(int bitpix, int w, int h, const std::vector<std::string>& cards,
                        const std::function<double(int)>& gen) {
  FitsBuilder b;
  b.Primary(bitpix, {w, h});
  for (const std::string& c : cards) b.Raw(c);
  b.End();
  for (int i = 0; i < w * h; ++i) {
    const double v = gen(i);
    switch (bitpix) {
      case 8: b.U8(int(v)); break;
      case 16: b.I16(int(v)); break;
      case 32: b.I32(int64_t(v)); break;
      case 64: b.I64(int64_t(v)); break;
      case -32: b.F32(float(v)); break;
      default: b.F64(v); break;
    }
  }
  return b.Build();
}

// PLIO holds non-negative values only.
int Offset(int method) { return method == PLIO_1 ? 0 : 300; }

// A tile-compressed image written by cfitsio itself.
std::string CfitsioCompressed(const std::string& path, int method, int w, int h) {
  int status = 0;
  fitsfile* f = nullptr;
  std::remove(path.c_str());
  fits_create_diskfile(&f, path.c_str(), &status);
  if (status != 0 || !f) {
    ADD_FAILURE() << "cfitsio cannot create " << path;
    return {};
  }
  fits_set_compression_type(f, method, &status);
  long axes[2] = {w, h};
  fits_create_img(f, SHORT_IMG, 2, axes, &status);
  std::vector<short> data(size_t(w) * h);
  for (size_t i = 0; i < data.size(); ++i) data[i] = short((i * 37) % 2000 - Offset(method));
  fits_write_img(f, TSHORT, 1, long(data.size()), data.data(), &status);
  fits_close_file(f, &status);
  EXPECT_EQ(status, 0);
  return testutil::ReadFile(path);
}

TLoadResult LoadBytes(const std::string& name, const std::string& bytes, int hdu = -1) {
  TLoadOptions o;
  o.FitsHdu = hdu;
  return LoadImage(WriteTemp(name, bytes), o);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statistics folded into the conversion

TEST(FitsFoldedStatistics, SameAsTheSeparatePassOnEveryPath) {
  TSwitches keep;
  std::mt19937 rng(5);
  const float inf = std::numeric_limits<float>::infinity();
  struct TKind {
    const char* Name;
    int Bitpix;
    std::vector<std::string> Cards;
    bool AllowUnsigned;
  } kinds[] = {
      {"u8", 8, {}, false},
      {"i16", 16, {}, false},
      {"u16 by BZERO", 16, {"BZERO   =                32768"}, false},
      {"u16 by preference", 16, {}, true},
      {"i16 scaled", 16, {"BSCALE  =                  0.5", "BZERO   =                 -3.25"}, false},
      {"i32", 32, {}, false},
      {"i64", 64, {}, false},
      {"f32", -32, {}, false},
      {"f64", -64, {}, false},
      {"i16 with BLANK", 16, {"BLANK   =                 -999"}, false},
  };
  // Small, and large enough for the chunks on several threads.
  for (const int w : {23, 1500})
    for (const TKind& k : kinds) {
      const int h = w == 23 ? 17 : 1401;
      SCOPED_TRACE(testing::Message() << k.Name << " " << w << "x" << h);
      const std::string bytes = PrimaryFile(k.Bitpix, w, h, k.Cards, [&](int i) -> double {
        const uint32_t r = rng();
        if (k.Bitpix == -32 || k.Bitpix == -64) {
          switch (i % 997) {  // what the sanitising rule and the blank marks are about
            case 5: return std::nan("");
            case 6: return i % 2 ? inf : -inf;
            case 7: return 1e30;
            default: return double(int32_t(r)) / 1000.0;
          }
        }
        if (k.Bitpix == 8) return r & 255;
        if (k.Bitpix == 16) return i % 501 == 3 ? -999 : int16_t(r);
        if (k.Bitpix == 32) return int32_t(r);
        return double(int64_t(r) << 31);
      });
      const std::string path = WriteTemp("a.fits", bytes);
      TAImage reference;
      bool first = true;
      for (bool mt : {true, false})
        for (bool sse : {true, false}) {
          SetPermitMT(mt);
          SetPermitSSE(sse);
          TAImage img;
          ReadFits(img, path, TFitsReadOptions{k.AllowUnsigned, -1, 0});
          ASSERT_EQ(img.LoadFlags, 0x82u);
          ASSERT_TRUE(img.StatisticsValid);
          // The separate pass over the same pixels changes nothing and finds the same.
          TAImage again;
          img.CloneInto(again);
          again.RecomputeMinMaxForFormat();
          again.RecomputeBackground();
          EXPECT_EQ(img.DataMin, again.DataMin);
          EXPECT_EQ(img.DataMax, again.DataMax);
          EXPECT_EQ(img.Background, again.Background);
          ASSERT_EQ(std::memcmp(img.MainPlane.Data, again.MainPlane.Data, size_t(img.Count()) * 4), 0);
          if (first) {
            img.CloneInto(reference);
            first = false;
            continue;
          }
          // Threads and vector code change nothing either.
          EXPECT_EQ(img.DataMin, reference.DataMin) << "mt " << mt << " sse " << sse;
          EXPECT_EQ(img.DataMax, reference.DataMax);
          EXPECT_EQ(img.BlankCount(), reference.BlankCount());
          ASSERT_EQ(std::memcmp(img.MainPlane.Data, reference.MainPlane.Data, size_t(img.Count()) * 4), 0);
        }
      if (k.Bitpix < 0) {
        EXPECT_GT(reference.BlankCount(), 0) << "NaN samples are blank";
        EXPECT_EQ(reference.MainPlane.Data[5], 0.0f) << "and hold 0";
        EXPECT_EQ(reference.MainPlane.Data[6], 0.0f) << "infinities are sanitised, not blank";
        EXPECT_FALSE(reference.MainPlane.IsBlankAt(6));
      }
      if (std::string(k.Name) == "i16 with BLANK") {
        EXPECT_TRUE(reference.MainPlane.IsBlankAt(3));
        EXPECT_EQ(reference.MainPlane.Data[3], -999.0f) << "the BLANK value stays the value";
        float mn = 1e30f;
        for (int i = 0; i < reference.Count(); ++i)
          if (!reference.MainPlane.IsBlankAt(i)) mn = std::min(mn, reference.MainPlane.Data[i]);
        EXPECT_EQ(reference.DataMin, mn) << "blank pixels are out of the statistics";
      }
    }
}

TEST(FitsFoldedStatistics, AShortFileReadsZeroForWhatIsMissing) {
  // 10 x 10 announced, 30 samples there: the 70 others are 0 and count as 0.
  std::string bytes = FitsBuilder().Primary(16, {10, 10}).End().Build(false);
  for (int i = 0; i < 30; ++i) bytes += std::string{char(0x01), char(i)};
  TAImage img;
  ReadFits(img, WriteTemp("short.fits", bytes), false);
  ASSERT_EQ(img.LoadFlags, 0x82u);
  EXPECT_EQ(img.MainPlane.Data[29], 256.0f + 29);
  EXPECT_EQ(img.MainPlane.Data[30], 0.0f);
  EXPECT_EQ(img.DataMin, 0.0f);
  EXPECT_EQ(img.DataMax, 256.0f + 29);
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST(FitsBadInput, DamagedGzipIsAClearError) {
  const std::string plain = PrimaryFile(16, 40, 30, {}, [](int i) { return i; });
  std::unique_ptr<unsigned char[]> none;
  // gzip by the engine's own round trip is not available; zlib's format by hand: the stored
  // (uncompressed) deflate block of a gzip member.
  auto gzipStored = [](const std::string& data) {
    std::string out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    for (size_t at = 0; at < data.size();) {
      const size_t n = std::min<size_t>(65535, data.size() - at);
      const bool last = at + n == data.size();
      out += char(last ? 1 : 0);
      out += char(n & 255), out += char(n >> 8), out += char(~n & 255), out += char((~n >> 8) & 255);
      out += data.substr(at, n);
      at += n;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) out += char((crc >> (8 * k)) & 255);
    const uint32_t size = uint32_t(data.size());
    for (int k = 0; k < 4; ++k) out += char((size >> (8 * k)) & 255);
    return out;
  };
  const std::string gz = gzipStored(plain);
  {
    TLoadResult r = LoadBytes("good.fits.gz", gz);
    ASSERT_TRUE(r.Image) << r.Message;
    EXPECT_EQ(r.Image->MainPlane.Data[1199], 1199.0f);
  }
  struct TCase {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"truncated", gz.substr(0, gz.size() / 2)},
      {"no trailer", gz.substr(0, gz.size() - 8)},
      {"bad checksum", gz.substr(0, gz.size() - 8) + std::string(8, '\x55')},
      {"garbage after the header", gz.substr(0, 10) + std::string(200, '\x07')},
      {"magic alone", std::string("\x1f\x8b", 2) + std::string(30, '\0')},
  };
  for (const TCase& c : cases) {
    TLoadResult r = LoadBytes("bad.fits.gz", c.Bytes);
    EXPECT_FALSE(r.Image) << c.Name;
    EXPECT_EQ(r.Message, kMsgFitsDamaged) << c.Name;
  }
  // A size field that lies (2 GB) costs no more memory than the data needs, and the data
  // does not match it: damaged, as gzip itself says.
  std::string lying = gz;
  lying[lying.size() - 1] = '\x7f';
  TLoadResult r = LoadBytes("lying.fits.gz", lying);
  EXPECT_FALSE(r.Image);
  EXPECT_EQ(r.Message, kMsgFitsDamaged);
}

TEST(FitsBadInput, ExtensionsThatLie) {
  auto file = [](long long naxis2, bool end) {
    FitsBuilder b;
    b.Card("SIMPLE", "T").Card("BITPIX", 8).Card("NAXIS", 0).Card("EXTEND", "T").End();
    std::string out = b.Build();
    FitsBuilder e;
    e.Raw("XTENSION= 'IMAGE   '").Card("BITPIX", 16).Card("NAXIS", 2).Card("NAXIS1", 20)
        .Card("NAXIS2", naxis2).Card("PCOUNT", 0).Card("GCOUNT", 1);
    if (end) e.End();
    for (int i = 0; i < 200; ++i) e.I16(i);
    return out + e.Build();
  };
  {
    TLoadResult r = LoadBytes("ok.fits", file(10, true));
    ASSERT_TRUE(r.Image) << r.Message;
    EXPECT_EQ(r.Image->Source.Hdu, 1);
  }
  TLoadResult tall = LoadBytes("tall.fits", file(15000, true));
  EXPECT_FALSE(tall.Image);
  EXPECT_EQ(tall.Message, kMsgFitsTruncated);
  TLoadResult huge = LoadBytes("huge.fits", file(4000000000LL, true));
  EXPECT_FALSE(huge.Image);
  TLoadResult noEnd = LoadBytes("noend.fits", file(10, false));
  EXPECT_FALSE(noEnd.Image);
  // A lying table in front of an image: the image behind it cannot be found.
  FitsBuilder t;
  t.Raw("XTENSION= 'BINTABLE'").Card("BITPIX", 8).Card("NAXIS", 2).Card("NAXIS1", 4)
      .Card("NAXIS2", 1000000000).Card("PCOUNT", 0).Card("GCOUNT", 1).Card("TFIELDS", 1)
      .Raw("TFORM1  = '1J      '").End();
  TLoadResult r = LoadBytes("table.fits", file(10, true).substr(0, 2880) + t.Build() +
                                               file(10, true).substr(2880));
  EXPECT_FALSE(r.Image);
  EXPECT_EQ(r.Message, kMsgFitsNoImage);
}

TEST(FitsBadInput, DamagedTileCompressedImages) {
  const int w = 50, h = 20;
  for (int method : {RICE_1, GZIP_1, GZIP_2, HCOMPRESS_1, PLIO_1}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    const std::string dir = testutil::ScratchDir();
    const std::string good = CfitsioCompressed(dir + "/c.fits", method, w, h);
    {
      TLoadResult r = LoadBytes("good.fz", good);
      ASSERT_TRUE(r.Image) << r.Message;
      EXPECT_EQ(r.Image->MainPlane.Data[5], float((5 * 37) % 2000 - Offset(method)));
    }
    // Where the table and the heap lie: after the second header.
    const size_t table = good.find("END     ", 2880);
    ASSERT_NE(table, std::string::npos);
    const size_t data = (table / 2880 + 1) * 2880;
    auto card = [&](const char* key) {
      const size_t at = good.find(key, 2880);
      return at == std::string::npos ? 0 : std::stol(good.substr(at + 10, 20));
    };
    const size_t heap = data + size_t(card("NAXIS1  =") * card("NAXIS2  ="));
    std::vector<std::string> bad;
    // Descriptors pointing outside the heap (the first tile's offset, then its length).
    std::string outside = good;
    outside[data + 4] = '\x7f';
    bad.push_back(outside);
    std::string longer = good;
    longer[data] = '\x7f';
    bad.push_back(longer);
    // Damaged bytes in the heap: every tile's data scrambled.
    std::string scrambled = good;
    for (size_t i = heap; i < good.size() && i < heap + 400; ++i)
      scrambled[i] = char(scrambled[i] * 31 + 7);
    bad.push_back(scrambled);
    // The first tile damaged behind its first 25 bytes (HCOMPRESS keeps its stream header
    // there: the damage reaches cfitsio's decoder, which once hung on it).
    std::string inner = good;
    const size_t first = (size_t(uint8_t(good[data + 2])) << 8) | uint8_t(good[data + 3]);
    for (size_t i = heap + 25; i < heap + first && i < good.size(); ++i) inner[i] = char(0xA5 ^ i);
    bad.push_back(inner);
    if (method == HCOMPRESS_1) {  // and a stream whose first bit plane has an unknown code
      std::string code = good;
      code[heap + 22] = 5;
      code[heap + 25] = 0x55;
      bad.push_back(code);
    }
    // The file cut inside the heap, and a table that claims more rows than the file holds.
    bad.push_back(good.substr(0, heap + 10));
    for (const std::string& b : bad) {
      TLoadResult r = LoadBytes("bad.fz", b);
      if (r.Image) continue;  // scrambled data may still decode (to other values)
      EXPECT_FALSE(r.Message.empty());
      EXPECT_NE(r.Message, kMsgIncompatible);
    }
    EXPECT_FALSE(LoadBytes("cut.fz", bad.back()).Image);
    EXPECT_FALSE(LoadBytes("outside.fz", bad[0]).Image);
  }
}

TEST(FitsBadInput, CompressedImagesWhoseSizesLie) {
  const std::string dir = testutil::ScratchDir();
  const std::string good = CfitsioCompressed(dir + "/c.fits", RICE_1, 50, 20);
  auto patched = [&](const std::string& key, const std::string& value) {
    std::string b = good;
    const size_t at = b.find(key, 2880);
    EXPECT_NE(at, std::string::npos) << key;
    std::string card = key;
    card.resize(8, ' ');
    card += "= " + std::string(20 - value.size(), ' ') + value;
    card.resize(80, ' ');
    b.replace(at, 80, card);
    return b;
  };
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ZNAXIS1", "5000"}, {"ZNAXIS2", "19999"}, {"ZTILE1", "0"}, {"ZTILE2", "7"},
           {"ZNAXIS1", "30000"}, {"ZBITPIX", "12"}, {"NAXIS2", "2000000"}, {"TFIELDS", "0"}}) {
    TLoadResult r = LoadBytes("lie.fz", patched(key, value));
    EXPECT_FALSE(r.Image) << key << " " << value;
    EXPECT_NE(r.Message, "") << key;
  }
}
