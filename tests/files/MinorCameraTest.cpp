// PIC, the 192 x 165 byte image, split 16-bit images, the packed 12-bit image, IMG and the
// 16-bit dump recognised by its size.
#include <gtest/gtest.h>

#include <string>

#include "MinorBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

using minortest::Bytes;
using minortest::WriteAndLoad;

namespace {

// The COMMENT cards in order, without the one with the file's path (cut to the card's room).
std::vector<std::string> Comments(const TAImage& image, const std::string& path) {
  // The loader's path card is skipped by comparing each card's text with the path's first 72
  // characters, the same cut the loader makes.
  std::vector<std::string> out;
  for (const std::string& card : image.Header.Lines)
    if (card.rfind("COMMENT ", 0) == 0 && card.substr(8) != path.substr(0, 72))
      out.push_back(card.substr(8));
  return out;
}

}  // namespace

// A PIC has its size at offsets 68 and 70, text fields at 94, 130 and 210, and 16-bit samples from
// offset 290.
TEST(Pic, DimensionsTextsAndData) {
  std::string dir = testutil::ScratchDir();
  Bytes b;
  b.U16At(68, 3).U16At(70, 2);
  // The text stops at the first NUL, so "junk" is dropped.
  b.TextAt(94, std::string("object M42") + '\0' + "junk");
  b.TextAt(130, std::string(80, 'x'));  // no NUL: all 80 characters
  b.TextAt(210, "obs\xE9");              // Latin-1 e acute
  b.PadTo(290);
  for (int v : {10, 20, 30, 40, 50, 65535}) b.U16(v);
  TLoadResult r = WriteAndLoad(dir, "a.PIC", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_EQ(im.Width(), 3);
  ASSERT_EQ(im.Height(), 2);
  EXPECT_EQ(im.MainPlane.At(0, 0), 10.0f);
  // 65535 comes back as 65535, so samples are read as unsigned.
  EXPECT_EQ(im.MainPlane.At(2, 1), 65535.0f);
  auto c = Comments(im, dir + "/a.PIC");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "object M42");
  EXPECT_EQ(c[1], std::string(72, 'x'));  // the card's room
  EXPECT_EQ(c[2], "obs\xC3\xA9");         // kept as UTF-8
}

TEST(Pic, BadDimensionsFailTheLoad) {
  std::string dir = testutil::ScratchDir();
  // Zero width, zero height, width 20001 and height 65535 are all refused with flags 0x300.
  for (auto [w, h] : {std::pair{0, 2}, {3, 0}, {20001, 2}, {3, 65535}}) {
    Bytes b;
    b.U16At(68, w).U16At(70, h).PadTo(400);
    TLoadResult r = WriteAndLoad(dir, "a.pic", b.Str());
    EXPECT_EQ(r.Image, nullptr);
    EXPECT_EQ(r.Flags, 0x300u) << w << " x " << h;
  }
}

// All 31680 pixels are 5. Bytes 0 and 191 form the first stored row, which appears at y 164; byte
// 31680 - 192 starts the last stored row, shown at y 0.
TEST(Byte192, TopStoredRowIsShownAtTheTopAndNotesBecomeComments) {
  std::string dir = testutil::ScratchDir();
  Bytes b;
  b.PadTo(31680, 5);
  b.U8At(0, 200).U8At(191, 201).U8At(31680 - 192, 7);
  TLoadResult plain = WriteAndLoad(dir, "a.st4", b.Str());
  ASSERT_NE(plain.Image, nullptr) << plain.Message;
  const TAImage& im = *plain.Image;
  ASSERT_EQ(im.Width(), 192);
  ASSERT_EQ(im.Height(), 165);
  EXPECT_EQ(im.MainPlane.At(0, 164), 200.0f);
  EXPECT_EQ(im.MainPlane.At(191, 164), 201.0f);
  EXPECT_EQ(im.MainPlane.At(0, 0), 7.0f);
  EXPECT_EQ(im.MainPlane.At(5, 5), 5.0f);
  EXPECT_TRUE(Comments(im, dir + "/a.st4").empty());
  EXPECT_EQ(im.Header.ReadNumber("BITPIX"), 8.0);

  // Notes at 31681 and 31764 grow the file to 31872 bytes. A note that starts with NUL counts as
  // empty. The .SBI name in capitals is accepted too.
  b.TextAt(31681, "first note").TextAt(31764, std::string("") + '\0' + "hidden").PadTo(31872);
  TLoadResult notes = WriteAndLoad(dir, "a.SBI", b.Str());
  ASSERT_NE(notes.Image, nullptr);
  auto c = Comments(*notes.Image, dir + "/a.SBI");
  ASSERT_EQ(c.size(), 1u);  // the empty second note is left out
  EXPECT_EQ(c[0], "first note");

  b.PadTo(31873);
  // Only the two sizes loaded above are taken, and one byte more is refused.
  EXPECT_EQ(WriteAndLoad(dir, "a.08b", b.Str()).Image, nullptr);  // other sizes: not claimed
}

TEST(Split16, PartsKeepTheirPlaceAndMissingPartsReadZero) {
  std::string dir = testutil::ScratchDir();
  // Each part: 7 bytes of header, then its samples; every sample of part k is 100 + k.
  auto part = [](int bytes, int value) {
    Bytes b;
    b.PadTo(7);
    for (int i = 0; i < bytes / 2; ++i) b.U16(value);
    return b.Str();
  };
  // Each part holds 61236 / 2 = 30618 samples of a 378 x 242 = 91476 sample image. Two parts fill
  // samples 0 to 61235, and the absent third part leaves the rest at 0.
  testutil::WriteFile(dir + "/x.p1", part(61236, 101));
  testutil::WriteFile(dir + "/x.p2", part(61236, 102));
  // x.p3 is missing.
  TLoadResult r = LoadImage(dir + "/x.p1");
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_EQ(im.Width(), 378);
  ASSERT_EQ(im.Height(), 242);
  // Stored sample i sits at (i % 378, 241 - i / 378) after the flip.
  auto at = [&](int i) { return im.MainPlane.At(i % 378, 241 - i / 378); };
  EXPECT_EQ(at(0), 101.0f);
  EXPECT_EQ(at(30617), 101.0f);
  EXPECT_EQ(at(30618), 102.0f);
  EXPECT_EQ(at(61235), 102.0f);
  EXPECT_EQ(at(61236), 0.0f);
  EXPECT_EQ(at(378 * 242 - 1), 0.0f);

  // Upper-case names find upper-case partners.
  testutil::WriteFile(dir + "/Y.PA", part(63000, 1));
  testutil::WriteFile(dir + "/Y.PB", part(58968, 2));
  TLoadResult pa = LoadImage(dir + "/Y.PA");
  ASSERT_NE(pa.Image, nullptr);
  ASSERT_EQ(pa.Image->Width(), 252);
  EXPECT_EQ(pa.Image->MainPlane.At(0, 241), 1.0f);
  EXPECT_EQ(pa.Image->MainPlane.At(251, 0), 2.0f);

  // 500 samples of 9 fill the first stored row and part of the next; the top row is at y 164 after
  // the flip.
  testutil::WriteFile(dir + "/z.pix", part(1000, 9));  // short: the rest stays 0
  TLoadResult pix = LoadImage(dir + "/z.pix");
  ASSERT_NE(pix.Image, nullptr);
  ASSERT_EQ(pix.Image->Width(), 192);
  EXPECT_EQ(pix.Image->MainPlane.At(0, 164), 9.0f);
  EXPECT_EQ(pix.Image->MainPlane.At(0, 0), 0.0f);
}

// From 0x34 0xA2 0x56, the first pixel takes the middle byte's low nibble above 0x34 (0x234) and
// the second takes its high nibble above 0x56 (0xA56). A row of 192 pixels is 288 bytes, and 165
// rows make 47520.
TEST(Packed12, GroupsOfThreeBytesGiveTwoPixels) {
  std::string dir = testutil::ScratchDir();
  Bytes b;
  b.U8(0x34).U8(0xA2).U8(0x56);  // first stored row, first group: 0x234 and 0xA56
  b.PadTo(288 * 164).U8(0xFF).U8(0xFF).U8(0xFF);  // last stored row: 0xFFF, 0xFFF
  b.PadTo(47520);
  TLoadResult r = WriteAndLoad(dir, "a.lnx", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  ASSERT_EQ(r.Image->Width(), 192);
  ASSERT_EQ(r.Image->Height(), 165);
  EXPECT_EQ(r.Image->MainPlane.At(0, 164), 0x234 + 0.0f);
  EXPECT_EQ(r.Image->MainPlane.At(1, 164), 0xA56 + 0.0f);
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 4095.0f);
  EXPECT_EQ(r.Image->MainPlane.At(1, 0), 4095.0f);
  b.PadTo(49001);
  // 49001 bytes is not the packed size, and nothing else claims it under .ccd.
  EXPECT_EQ(WriteAndLoad(dir, "b.ccd", b.Str()).Image, nullptr);
}

TEST(Img, FixedLayoutChunksAndNotes) {
  std::string dir = testutil::ScratchDir();
  const int size = 128566;
  Bytes b;
  // Offset 4 holds 1500, shown as 1.500s, and offset 14 holds -105, shown as -10.5 degrees.
  b.U16At(4, 1500).U16At(6, 1).U16At(14, static_cast<uint16_t>(-105));
  b.PadTo(528);
  // The first chunk of 31500 samples starts at 528. The second starts at 64528 and holds 29484
  // more, for 60984 = 252 * 242.
  for (int i = 0; i < 31500; ++i) b.U16(1);  // first chunk
  b.PadTo(64528);
  for (int i = 0; i < 29484; ++i) b.U16(2);  // second chunk
  b.PadTo(size - 28);
  // Year 2003 then bytes 14, 7, 30, 21, 25, 15 come out as 2003/7/14 21:30:15.25, followed by the
  // note.
  b.U16(2003).U8(14).U8(7).U8(30).U8(21).U8(25).U8(15).Text("hello");
  b.PadTo(size);
  ASSERT_EQ(b.Size(), static_cast<size_t>(size));
  TLoadResult r = WriteAndLoad(dir, "a.img", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_EQ(im.Width(), 252);
  ASSERT_EQ(im.Height(), 242);
  auto at = [&](int i) { return im.MainPlane.At(i % 252, 241 - i / 252); };
  EXPECT_EQ(at(0), 1.0f);
  EXPECT_EQ(at(31499), 1.0f);
  EXPECT_EQ(at(31500), 2.0f);
  EXPECT_EQ(at(252 * 242 - 1), 2.0f);
  auto c = Comments(im, dir + "/a.img");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "1.500s -10.5\xC2\xB0 2003/7/14 21:30:15.25 hello");
}

TEST(Img, VariableLayoutFollowsItsOptionalFields) {
  struct Case {
    int Version, Kind, Flag;
    int Width, Height;
    bool Claimed;
  } cases[] = {
      {5, 0, 0, 3, 2, true},  {11, 0, 0, 3, 2, true},   {5, 2, 0, 3, 2, true},
      {5, 0, 1, 3, 2, true},  {12, 2, 7, 2, 3, true},   {5, 0, 0, 0, 2, false},
      {5, 0, 0, 10000, 2, false}, {5, 0, 0, 3, 10000, false},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    Bytes b;
    b.U16(c.Version);
    // A version above 10 adds 6 bytes, kind 2 adds 4 and a non-zero flag adds 8. The samples
    // follow 29 bytes after the flag area, so a reader that misjudges any of these reads the wrong
    // data.
    if (c.Version > 10) b.PadTo(b.Size() + 6);
    b.PadTo(b.Size() + 8).U16(c.Width).U16(c.Height).PadTo(b.Size() + 14).U16(c.Kind);
    if (c.Kind == 2) b.PadTo(b.Size() + 4);
    b.PadTo(b.Size() + 62).U8(c.Flag);
    if (c.Flag != 0) b.PadTo(b.Size() + 8);
    b.PadTo(b.Size() + 29);
    for (int i = 0; i < 6; ++i) b.U16(1000 + i);
    TLoadResult r = WriteAndLoad(dir, "v.IMG", b.Str());
    ASSERT_EQ(r.Image != nullptr, c.Claimed) << c.Version << " " << c.Width;
    if (!c.Claimed) continue;
    ASSERT_EQ(r.Image->Width(), c.Width);
    ASSERT_EQ(r.Image->Height(), c.Height);
    // Flipped: the first stored row is the top.
    EXPECT_EQ(r.Image->MainPlane.At(0, c.Height - 1), 1000.0f);
    EXPECT_EQ(r.Image->MainPlane.At(c.Width - 1, 0), 1005.0f);
  }
}

// 218080 = 376 * 290 * 2 bytes of 16-bit samples; the name plays no part.
TEST(Dump16, SizeDecidesWhateverTheName) {
  std::string dir = testutil::ScratchDir();
  Bytes b;
  b.U16(12345).PadTo(218080);
  TLoadResult r = WriteAndLoad(dir, "x.dat", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->Width(), 376);
  EXPECT_EQ(r.Image->Height(), 290);
  EXPECT_EQ(r.Image->MainPlane.At(0, 289), 12345.0f);
  EXPECT_EQ(r.Image->Header.ReadNumber("BITPIX"), 16.0);
  b.PadTo(218081);
  EXPECT_EQ(WriteAndLoad(dir, "y.dat", b.Str()).Message, "Incompatible file format");
  // A file that is not FITS and no other format falls through every reader.
  EXPECT_EQ(WriteAndLoad(dir, "z.fit", std::string(3000, 'Q')).Message, "Incompatible file format");
}
