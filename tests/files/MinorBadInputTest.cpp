// Damaged files of every small format: cut short at every interesting place, with single bits
// flipped, with random bytes overwritten, and with zero or huge dimensions. Nothing may crash
// or read outside a buffer (these tests also run under AddressSanitizer), and whatever loads
// has a size the readers allow.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "MinorBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFiles.h"

using minortest::Bytes;
using minortest::WriteAndLoad;

namespace {

// One known-good file per small format. Options carry the raw-reader settings for the one fixture
// that needs them.
struct Fixture {
  std::string Name;  // file name: the extension picks the reader
  std::string Data;
  TLoadOptions Options;
};

// The camera file has header lines ending in "\n\r" and padded to 2048 bytes, then three rows of
// four 16-bit samples. In the compressed form each row starts with its byte count.
Bytes CameraText(bool compressed) {
  Bytes b;
  b.Text(std::string(compressed ? "ST-7 Compressed Image" : "ST-7 Image") +
         "\n\rFile_version = 3\n\rWidth = 4\n\rHeight = 3\n\rEnd\n\r");
  b.PadTo(2048);
  for (int r = 0; r < 3; ++r) {
    if (compressed) {
      if (r == 1) {  // a plain row
        // Byte count 8 is four 16-bit samples stored as they are.
        b.U16(8).U16(500).U16(501).U16(502).U16(503);
      } else {  // delta rows, one with an absolute value
        // Byte count 7: start 1000, delta +3, escape byte 128 followed by the absolute 7000, then
        // 250 read as a signed delta of -6. The row becomes 1000, 1003, 7000, 6994.
        b.U16(7).U16(1000).U8(3).U8(128).U16(7000).U8(250);
      }
    } else {
      // Row r holds 100r, 100r+1, 100r+2, 100r+3.
      for (int x = 0; x < 4; ++x) b.U16(100 * r + x);
    }
  }
  return b;
}

// Each fixture has the size or header fields its reader looks for. GoodFixturesLoad checks that
// each loads intact before the damage tests rely on them.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> f;
  f.push_back({"g.txt", "3\r\n2\r\nMONO\r\n1\r\n2.5\r\n3\r\n4\r\n5\r\n6\r\n", {}});
  f.push_back({"c.txt", "2\r\n2\r\nCOLOR\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n1 1 1\r\n", {}});
  f.push_back({"cam", CameraText(false).Str(), {}});
  f.push_back({"camc", CameraText(true).Str(), {}});
  {
    Bytes b;
    // Width 4 and height 3 at offsets 68 and 70, texts at 94 and 130, and twelve samples from
    // offset 290.
    b.U16At(68, 4).U16At(70, 3).TextAt(94, "pic text").TextAt(130, "more").PadTo(290);
    for (int i = 0; i < 12; ++i) b.U16(i * 1000);
    f.push_back({"a.pic", b.Str(), {}});
  }
  {
    Bytes b;
    // 31680 = 192 * 165 one-byte pixels of value 9, two notes at 31681 and 31764, and 31872 bytes
    // in all.
    b.PadTo(31680, 9).TextAt(31681, "note one").TextAt(31764, "note two").PadTo(31872);
    f.push_back({"a.st4", b.Str(), {}});
  }
  {
    Bytes b;
    b.PadTo(7);
    // A 7-byte header, then 192 * 165 12-bit values in 16-bit words.
    for (int i = 0; i < 192 * 165; ++i) b.U16(i & 0xFFF);
    f.push_back({"a.pix", b.Str(), {}});
  }
  {
    Bytes b;
    // 47520 = 192 * 165 * 1.5 bytes, the packed 12-bit size.
    for (int i = 0; i < 47520; ++i) b.U8(i * 7);
    f.push_back({"a.ccd", b.Str(), {}});
  }
  {
    Bytes b;
    // 128566 bytes, with a 28-byte trailer of a 16-bit year, six single bytes and note text.
    b.U16At(4, 100).U16At(6, 10).U16At(14, 200).PadTo(128566 - 28);
    b.U16(2020).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).Text("imaging text").PadTo(128566);
    f.push_back({"a.img", b.Str(), {}});
  }
  {
    Bytes b;
    // A variable-layout IMG with version 12, a 4 x 3 size, kind 2 and flag 1. Its twelve samples
    // start at offset 138.
    b.U16(12).PadTo(16).U16(4).U16(3).PadTo(34).U16(2).PadTo(100).U8(1).PadTo(138);
    for (int i = 0; i < 12; ++i) b.U16(i);
    f.push_back({"v.img", b.Str(), {}});
  }
  {
    Bytes b;
    // An 18-byte Targa header: image type 3 (uncompressed grayscale), width 4 at offset 12, height
    // 3 at 14 and depth 8 at 16, then twelve pixels.
    b.U8(0).U8(0).U8(3).U16(0).U16(0).U8(0).U16(0).U16(0).U16(4).U16(3).U8(8).U8(0);
    for (int i = 0; i < 12; ++i) b.U8(i * 20);
    f.push_back({"g.tga", b.Str(), {}});
  }
  {
    Bytes b;
    // Colour-mapped Targa: map type 1, image type 2, 256 map entries of 24 bits, a 3 x 2 size at
    // depth 32 with descriptor 0x20 (top-left origin). Then a 2-byte id, the 768-byte map and six
    // 4-byte pixels.
    b.U8(2).U8(1).U8(2).U16(0).U16(256).U8(24).U16(0).U16(0).U16(3).U16(2).U8(32).U8(0x20);
    b.Text("id").PadTo(20 + 768);
    for (int i = 0; i < 6; ++i) b.U8(i).U8(i + 1).U8(i + 2).U8(255);
    f.push_back({"c.tga", b.Str(), {}});
  }
  {
    Fixture raw{"a.raw", "", {}};
    // A 10-byte header followed by 5 * 4 * 3 16-bit samples; Kind 3 and BitsKind 1 are the
    // settings under which this size loads.
    raw.Options.Raw.Kind = 3;
    raw.Options.Raw.BitsKind = 1;
    raw.Options.Raw.DimX = 5;
    raw.Options.Raw.DimY = 4;
    raw.Options.Raw.DimHeader = 10;
    Bytes b;
    b.PadTo(10);
    for (int i = 0; i < 5 * 4 * 3; ++i) b.U16(i * 11);
    raw.Data = b.Str();
    f.push_back(raw);
  }
  {
    Bytes b;
    // 165000 bytes of counting 16-bit values.
    for (int i = 0; i < 165000 / 2; ++i) b.U16(i);
    f.push_back({"a.dat", b.Str(), {}});
  }
  return f;
}

// Whatever loads must be a consistent image of an allowed size.
void ExpectSane(const TLoadResult& r, const std::string& what) {
  if (!r.Image) {
    // A refused file must still say why.
    EXPECT_FALSE(r.Message.empty()) << what;
    return;
  }
  const TAImage& im = *r.Image;
  EXPECT_GE(im.Width(), 1) << what;
  EXPECT_GE(im.Height(), 1) << what;
  // 20000 per side is the largest size any reader may produce.
  EXPECT_LE(im.Width(), 20000) << what;
  EXPECT_LE(im.Height(), 20000) << what;
  // The header must state the same size as the planes hold.
  EXPECT_EQ(im.Header.ReadNumber("NAXIS1"), im.Width()) << what;
  EXPECT_EQ(im.Header.ReadNumber("NAXIS2"), im.Height()) << what;
  ASSERT_FALSE(im.Header.Lines.empty());
  EXPECT_EQ(im.Header.Lines.back().substr(0, 3), "END") << what;
  // Touch every pixel, so that a sanitizer sees any plane that is not what it claims.
  double sum = 0;
  // Planes 0 to 2 are read in full where present, so AddressSanitizer catches a plane whose Count
  // exceeds its buffer. The sum only keeps the reads from being dropped.
  for (int i = 0; i < 3; ++i)
    if (const TBWImage* p = im.Plane(i))
      for (int k = 0; k < p->Count; ++k) sum += p->Data[k] != 0;
  EXPECT_GE(sum, 0.0);
}

}  // namespace

TEST(MinorBadInput, GoodFixturesLoad) {
  std::string dir = testutil::ScratchDir();
  for (const Fixture& f : Fixtures()) {
    TLoadResult r = WriteAndLoad(dir, f.Name, f.Data, f.Options);
    ASSERT_NE(r.Image, nullptr) << f.Name << ": " << r.Message;
    ExpectSane(r, f.Name);
  }
}

// Cut points: every length below 24, offsets at known fields (68 to 72 for the PIC size,
// 94/130/210 for its texts, 290 for its data, 786 to 790 around the end of the Targa colour map,
// 2047 to 2060 around the camera header's end) and points near each fixture's end.
TEST(MinorBadInput, TruncatedFiles) {
  std::string dir = testutil::ScratchDir();
  for (const Fixture& f : Fixtures()) {
    std::set<size_t> cuts;
    for (size_t c = 0; c < 24; ++c) cuts.insert(c);
    for (size_t c : {62, 68, 69, 70, 71, 72, 94, 130, 210, 289, 290, 291, 292, 786, 787, 790,
                     2047, 2048, 2049, 2050, 2051, 2055, 2060})
      cuts.insert(c);
    for (size_t c : {f.Data.size() / 2, f.Data.size() - 28, f.Data.size() - 2, f.Data.size() - 1})
      cuts.insert(c);
    for (size_t c : cuts) {
      // A cut at or past the size is the whole file, already covered by GoodFixturesLoad.
      if (c >= f.Data.size()) continue;
      TLoadResult r = WriteAndLoad(dir, f.Name, f.Data.substr(0, c), f.Options);
      ExpectSane(r, f.Name + " cut at " + std::to_string(c));
    }
  }
}

TEST(MinorBadInput, TruncatedDataReadsWhatIsThere) {
  std::string dir = testutil::ScratchDir();
  // A compressed camera file cut inside its second stored row: the first row (the top) is
  // there, the rest is 0.
  std::string cam = CameraText(true).Str();
  // 2048 header bytes, the first row's 9 bytes (count plus 7), the next row's 2-byte count, then 3
  // bytes: one whole sample and half of the next. The first stored row lands at y 2 after the
  // flip.
  TLoadResult r = WriteAndLoad(dir, "cut", cam.substr(0, 2048 + 9 + 2 + 3));
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->MainPlane.At(0, 2), 1000.0f);
  EXPECT_EQ(r.Image->MainPlane.At(1, 2), 1003.0f);
  EXPECT_EQ(r.Image->MainPlane.At(2, 2), 7000.0f);
  EXPECT_EQ(r.Image->MainPlane.At(3, 2), 6994.0f);
  EXPECT_EQ(r.Image->MainPlane.At(0, 1), 500.0f);  // the one whole sample of the cut row
  EXPECT_EQ(r.Image->MainPlane.At(1, 1), 0.0f);
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 0.0f);
  // A delta row whose absolute value lacks its second byte stops there.
  Bytes b = CameraText(true);
  b.B.resize(2048);
  // Count 4, start 10, delta +1, then the 128 escape with nothing after it, so only 10 and 11 are
  // decoded.
  b.U16(4).U16(10).U8(1).U8(128);
  r = WriteAndLoad(dir, "cut2", b.Str());
  ASSERT_NE(r.Image, nullptr);
  EXPECT_EQ(r.Image->MainPlane.At(0, 2), 10.0f);
  EXPECT_EQ(r.Image->MainPlane.At(1, 2), 11.0f);
  EXPECT_EQ(r.Image->MainPlane.At(2, 2), 0.0f);
}

TEST(MinorBadInput, FlippedBits) {
  std::string dir = testutil::ScratchDir();
  for (const Fixture& f : Fixtures()) {
    // Every bit of the first bytes, where the layouts keep their numbers; one bit a byte
    // further on (less far in the big files, whose headers are short or absent).
    const size_t size = f.Data.size();
    const bool big = size > 8192;
    std::vector<std::pair<size_t, int>> flips;
    for (size_t i = 0; i < std::min<size_t>(size, big ? 32 : 96); ++i)
      for (int bit = 0; bit < 8; ++bit) flips.push_back({i, bit});
    for (size_t i = big ? 32 : 96; i < std::min<size_t>(size, big ? 128 : 300); ++i)
      flips.push_back({i, 7});
    // Bytes 2040 to 2079 straddle the 2048-byte end of the camera header.
    for (size_t i = 2040; i < std::min<size_t>(size, 2080); ++i)
      for (int bit : {0, 7}) flips.push_back({i, bit});
    // Every fourth byte of the last 40 reaches trailers such as the IMG notes in the final 28
    // bytes.
    for (size_t i = size > 40 ? size - 40 : 0; i < size; i += 4) flips.push_back({i, 6});
    for (auto [i, bit] : flips) {
      std::string d = f.Data;
      d[i] = static_cast<char>(d[i] ^ (1 << bit));
      TLoadResult r = WriteAndLoad(dir, f.Name, d, f.Options);
      ExpectSane(r, f.Name + " byte " + std::to_string(i) + " bit " + std::to_string(bit));
    }
  }
}

TEST(MinorBadInput, RandomBytes) {
  std::string dir = testutil::ScratchDir();
  // A fixed seed keeps the variants the same on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (const Fixture& f : Fixtures()) {
    const size_t span = std::min<size_t>(f.Data.size(), 2200);
    for (int n = 0; n < 60; ++n) {
      std::string d = f.Data;
      // Four random bytes land in the first 2200 bytes, where the headers are.
      for (int k = 0; k < 4; ++k) d[rng() % span] = static_cast<char>(rng() & 255);
      TLoadResult r = WriteAndLoad(dir, f.Name, d, f.Options);
      ExpectSane(r, f.Name + " variant " + std::to_string(n));
    }
  }
}

// Every case must be refused with the generic message. The flags are pinned per case: for example,
// a zero-width PIC gives 0x300 while a zero-width IMG gives 0x100.
TEST(MinorBadInput, ZeroAndHugeDimensions) {
  auto pic = [](int w, int h) { return Bytes().U16At(68, w).U16At(70, h).PadTo(300).Str(); };
  auto tga = [](int w, int h) {
    return Bytes().U8(0).U8(0).U8(3).PadTo(12).U16(w).U16(h).U8(8).U8(0).PadTo(64).Str();
  };
  auto img = [](int w, int h) {
    return Bytes().U16(1).PadTo(10).U16(w).U16(h).PadTo(200).Str();
  };
  auto cam = [](const std::string& w) {
    return Bytes().Text("file_version=1\nwidth=" + w + "\nheight=2\n").PadTo(2100).Str();
  };
  auto text = [](const std::string& w) { return w + "\r\n2\r\nMONO\r\n1\r\n"; };
  // Both raw options use Kind 2; one asks for width 0 and one for 100000, against a 10-byte file.
  TLoadOptions raw0, rawHuge;
  raw0.Raw.Kind = rawHuge.Raw.Kind = 2;
  raw0.Raw.DimX = 0;
  rawHuge.Raw.DimX = 100000;
  struct Case {
    const char* Name;
    std::string Data;
    TLoadOptions Options;
    uint32_t Flags;
  } cases[] = {
      {"z.txt", text("0"), {}, 0x100},          {"h.txt", text("100000"), {}, 0x300},
      {"z.cam", cam("0"), {}, 0x100},           {"h.cam", cam("100000"), {}, 0x300},
      {"n.cam", cam("-5"), {}, 0x100},          {"e.cam", cam("1e300"), {}, 0x300},
      {"z.pic", pic(0, 5), {}, 0x300},          {"h.pic", pic(65535, 5), {}, 0x300},
      {"z.img", img(0, 5), {}, 0x100},          {"h.img", img(65535, 5), {}, 0x100},
      {"z.tga", tga(0, 5), {}, 0x100},          {"h.tga", tga(65535, 5), {}, 0x300},
      {"z.raw", "0123456789", raw0, 0x100},     {"h.raw", "0123456789", rawHuge, 0x300},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    TLoadResult r = WriteAndLoad(dir, c.Name, c.Data, c.Options);
    EXPECT_EQ(r.Image, nullptr) << c.Name;
    EXPECT_EQ(r.Flags, c.Flags) << c.Name;
    EXPECT_EQ(r.Message, "Incompatible file format") << c.Name;
  }
}
