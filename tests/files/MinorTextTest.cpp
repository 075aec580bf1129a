// Text images and the camera format with a 2048-byte text header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MinorBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

using minortest::Bytes;
using minortest::WriteAndLoad;

namespace {

// Matches a header card only when it equals "COMMENT " followed by the text exactly, with no
// padding, so callers must pass the line as the loader stores it.
bool HasComment(const TAImage& image, const std::string& text) {
  for (const std::string& card : image.Header.Lines)
    if (card == "COMMENT " + text) return true;
  return false;
}

}  // namespace

// Width 3 and height 2 give six values, parsed from the start of each line. "1.5e2xyz" gives 150,
// "abc" gives 0, "12,5" stops at the comma and gives 12, "+.5" gives 0.5, and the absent sixth
// line leaves 0.
TEST(TextImage, GreyValuesParseFromTheStartOfEachLine) {
  std::string dir = testutil::ScratchDir();
  // Blanks around the size, LF-only lines mixed with CR LF, numbers followed by junk, a line
  // that is no number, and a missing last line.
  TLoadResult r = WriteAndLoad(dir, "g.txt",
                               " 3 \r\n2\nMONO\r\n1.5e2xyz\r\n  -7\r\nabc\r\n12,5\r\n+.5\r\n");
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  EXPECT_EQ(r.Flags, 0x80u);
  EXPECT_FALSE(im.IsColor());
  ASSERT_EQ(im.Width(), 3);
  ASSERT_EQ(im.Height(), 2);
  const float want[6] = {150, -7, 0, 12, 0.5f, 0};
  // The flat index runs along rows: i = 4 is x = 1, y = 1, the value 0.5.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(im.MainPlane.At(i % 3, i / 3), want[i]) << i;
  // A fraction makes it floating-point data, which the loader must not round.
  EXPECT_TRUE(im.IsFloat);
  // BITPIX -32 is how the header marks float samples. An all-integer file gets 32 instead, as the
  // colour test shows.
  EXPECT_EQ(im.Header.ReadNumber("BITPIX"), -32.0);
  // The loader records the file's path as a comment card, cut to its first 72 characters.
  EXPECT_TRUE(HasComment(im, (dir + "/g.txt").substr(0, 72)));
}

// The third line " color " is accepted with its blanks. Each data line holds red, green and blue,
// and the short line "4 5" leaves blue at 0.
TEST(TextImage, ColourLinesHoldRedGreenBlue) {
  std::string dir = testutil::ScratchDir();
  TLoadResult r = WriteAndLoad(dir, "c.CNV", "2\r\n1\r\n color \r\n1 2 3\r\n4 5\r\n");
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_TRUE(im.IsColor());
  EXPECT_EQ(im.RedPlane->At(0, 0), 1.0f);
  EXPECT_EQ(im.MainPlane.At(0, 0), 2.0f);
  EXPECT_EQ(im.BluePlane->At(0, 0), 3.0f);
  EXPECT_EQ(im.RedPlane->At(1, 0), 4.0f);
  EXPECT_EQ(im.MainPlane.At(1, 0), 5.0f);
  EXPECT_EQ(im.BluePlane->At(1, 0), 0.0f);
  EXPECT_FALSE(im.IsFloat);
  // Integral values keep integer data: BITPIX 32, with NAXIS3 = 3 for the three planes.
  EXPECT_EQ(im.Header.ReadNumber("BITPIX"), 32.0);
  EXPECT_EQ(im.Header.ReadNumber("NAXIS3"), 3.0);
}

// An empty third line counts as grey, while "gray" does not match. A zero or negative size, a
// fraction, a non-number or an overflowing number sets 0x100. An oversize width (100000) or height
// (20001) sets 0x300 instead. Both kinds of failure give the same message.
TEST(TextImage, ThirdLineAndSizeDecideWhetherTheFileIsClaimed) {
  struct Case {
    const char* Head;
    bool Claimed;
    uint32_t FailFlags;  // flags when not loaded
  } cases[] = {
      {"2\r\n1\r\nmono\r\n", true, 0},
      {"2\r\n1\r\n\r\n", true, 0},
      {"2\r\n1\r\ngray\r\n", false, 0x100},
      {"0\r\n1\r\nMONO\r\n", false, 0x100},
      {"2\r\n-1\r\nMONO\r\n", false, 0x100},
      {"2.0\r\n1\r\nMONO\r\n", false, 0x100},
      {"x\r\n1\r\nMONO\r\n", false, 0x100},
      {"99999999999\r\n1\r\nMONO\r\n", false, 0x100},
      {"100000\r\n1\r\nMONO\r\n", false, 0x300},
      {"1\r\n20001\r\nMONO\r\n", false, 0x300},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    // Two values follow each head, so a claimed 2 x 1 image has 7 at its first pixel.
    TLoadResult r = WriteAndLoad(dir, "t.txt", std::string(c.Head) + "7\r\n8\r\n");
    EXPECT_EQ(r.Image != nullptr, c.Claimed) << c.Head;
    if (c.Claimed) {
      EXPECT_FALSE(r.Image->IsColor());
      EXPECT_EQ(r.Image->MainPlane.At(0, 0), 7.0f) << c.Head;
    } else {
      EXPECT_EQ(r.Flags, c.FailFlags) << c.Head;
      EXPECT_EQ(r.Message, "Incompatible file format");
    }
  }
}

TEST(TextImage, WriterOutputReadsBack) {
  std::string dir = testutil::ScratchDir();
  TAImage grey;
  grey.Allocate(2, 1, false);
  grey.MainPlane.Row(0)[0] = 1.5f;
  grey.MainPlane.Row(0)[1] = -3e-7f;
  ASSERT_TRUE(WriteTextImage(grey, dir + "/g.txt"));
  // The writer uses CR LF lines and a %g-style number form, so -3e-7f prints as "-3e-07".
  EXPECT_EQ(testutil::ReadFile(dir + "/g.txt"), "2\r\n1\r\nMONO\r\n1.5\r\n-3e-07\r\n");

  TAImage color;
  color.Allocate(3, 2, true);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      color.SetPixelRGB(x, y, 0.1f * x + y, 1234567.0f + x, -0.000123456789f * (y + 1));
  std::string message;
  // This goes through the general save call under an upper-case name, then loads back without
  // options, so the extension alone selects the text format both ways.
  ASSERT_TRUE(SaveImageFile(color, dir + "/c.TXT", message)) << message;
  TLoadResult r = LoadImage(dir + "/c.TXT");
  ASSERT_NE(r.Image, nullptr) << r.Message;
  ASSERT_TRUE(r.Image->IsColor());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      TRGB a = color.GetRGB(x, y), b = r.Image->GetRGB(x, y);
      // Seven significant digits.
      EXPECT_NEAR(b.R, a.R, 1e-6 * std::max(1.0f, std::fabs(a.R)));
      EXPECT_EQ(b.G, a.G);
      EXPECT_NEAR(b.B, a.B, 1e-6 * std::fabs(a.B));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// A 2048-byte camera header with the lines given (LF CR line ends, as the cameras write).
Bytes CameraHeader(const std::string& first, int width, int height) {
  // Each line ends LF CR, and padding to 2048 bytes makes the pixel data start right after the
  // header block.
  Bytes b;
  b.Text(first + "\n\rFile_version = 3\n\rData_version = 1\n\rExposure = 100\n\rWidth = " +
         std::to_string(width) + "\n\rHeight = " + std::to_string(height) + "\n\rEnd\n\r");
  b.PadTo(2048);
  return b;
}

}  // namespace

TEST(CameraText, PlainDataAndHeaderLines) {
  std::string dir = testutil::ScratchDir();
  Bytes b = CameraHeader("ST-7 Image", 3, 2);
  // 50000 and 65535 come back as they are, so the 16-bit samples are read unsigned.
  for (int v : {1, 2, 3, 400, 50000, 65535}) b.U16(v);
  // Any name: the content decides.
  TLoadResult r = WriteAndLoad(dir, "frame", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_EQ(im.Width(), 3);
  ASSERT_EQ(im.Height(), 2);
  EXPECT_EQ(im.MainPlane.At(0, 0), 1.0f);  // first stored row is row 0
  EXPECT_EQ(im.MainPlane.At(1, 1), 50000.0f);
  EXPECT_EQ(im.MainPlane.At(2, 1), 65535.0f);
  EXPECT_EQ(im.Header.ReadNumber("BITPIX"), 16.0);
  for (const char* line : {"ST-7 Image", "File_version = 3", "Width = 3", "Height = 2", "End"})
    EXPECT_TRUE(HasComment(im, line)) << line;
  // The summary hides the camera's own lines again.
  std::vector<std::string> summary;
  // The camera's lines are kept as comment cards but left out of the summary, so no summary line
  // may mention "Width".
  im.Header.HeaderSummary(summary);
  for (const std::string& s : summary) EXPECT_EQ(s.find("Width"), std::string::npos) << s;
}

// Rows are stored top first, so the first stored row lands at y = 1. Each row has a 16-bit
// byte-length prefix. In the 9-byte top row the first value is 100, and the bytes 5 and 251 are
// signed deltas, +5 and -5. Byte 128 starts a new absolute value, 4096, in the next two bytes, and
// 3 and 255 then give 4099 and 4098. A length of 2 * width (12) marks the bottom row as plain.
TEST(CameraText, CompressedRowsAreStoredFromTheTop) {
  std::string dir = testutil::ScratchDir();
  Bytes b = CameraHeader("ST-7 Compressed Image", 6, 2);
  // Top row, delta-coded: 100, +5, -5, new absolute 4096, +3, -1.
  b.U16(9).U8(100).U8(0).U8(5).U8(251).U8(128).U8(0).U8(16).U8(3).U8(255);
  // Bottom row, plain (length = 2 * width).
  b.U16(12);
  for (int v : {7, 8, 9, 10, 11, 60000}) b.U16(v);
  TLoadResult r = WriteAndLoad(dir, "c.st7", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const float top[6] = {100, 105, 100, 4096, 4099, 4098};
  const float bottom[6] = {7, 8, 9, 10, 11, 60000};
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(r.Image->MainPlane.At(x, 1), top[x]) << x;
    EXPECT_EQ(r.Image->MainPlane.At(x, 0), bottom[x]) << x;
  }
}

// With 5000 pixels each row is 10,000 bytes. Checking x = 4095 and 4096 covers the byte offset
// 8192 inside a single row.
TEST(CameraText, CompressedRowsOf8192BytesAndMoreAreRead) {
  // Plain stored rows of wide images are 2 * width bytes long: 10,000 bytes here.
  std::string dir = testutil::ScratchDir();
  const int width = 5000;
  Bytes b = CameraHeader("ST-10 Compressed Image", width, 2);
  for (int row = 0; row < 2; ++row) {
    b.U16(2 * width);
    for (int x = 0; x < width; ++x) b.U16((x * 7 + row) & 0xFFFF);
  }
  TLoadResult r = WriteAndLoad(dir, "wide", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  for (int x : {0, 1, 4095, 4096, 4999}) {
    EXPECT_EQ(r.Image->MainPlane.At(x, 1), static_cast<float>(x * 7)) << x;
    EXPECT_EQ(r.Image->MainPlane.At(x, 0), static_cast<float>(x * 7 + 1)) << x;
  }
}

TEST(CameraText, WhatTheHeaderMustHold) {
  struct Case {
    const char* Name;
    std::string Text;
    int Width, Height;  // 0: not claimed
    uint32_t Flags;     // when not claimed
  } cases[] = {
      {"version past column 100", std::string(100, ' ') + "file_version=1 width=2 height=1\n", 0,
       0, 0x100},
      {"version at column 100", std::string(99, ' ') + "file_version=1 width=2 height=1\n", 2, 1, 0},
      {"no height", "file_version=1 width=2\n", 0, 0, 0x100},
      {"signs and exponents", "FILE_VERSION=1\nWIDTH = +2.4e0\nHEIGHT=\n1.5\n", 2, 2, 0},
      {"broken number", "file_version=1\nwidth = 1-2\nheight=1\n", 0, 0, 0x100},
      {"zero width", "file_version=1\nwidth = 0\nheight=1\n", 0, 0, 0x100},
      {"huge width", "file_version=1\nwidth = 100000\nheight=1\n", 0, 0, 0x300},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    Bytes b;
    // The text is padded to the 2048-byte header, then 64 bytes of 1s follow as pixel data.
    b.Text(c.Text).PadTo(2048).PadTo(2048 + 64, 1);
    TLoadResult r = WriteAndLoad(dir, "h.cam", b.Str());
    // The key must start within the first 100 columns (index 99 is found, 100 is not). Keys match
    // in any case, and a value may sit on the next line and is rounded: "+2.4e0" gives 2 and "1.5"
    // gives 2.
    if (c.Width == 0) {
      EXPECT_EQ(r.Image, nullptr) << c.Name;
      EXPECT_EQ(r.Flags, c.Flags) << c.Name;
      continue;
    }
    ASSERT_NE(r.Image, nullptr) << c.Name;
    EXPECT_EQ(r.Image->Width(), c.Width) << c.Name;
    EXPECT_EQ(r.Image->Height(), c.Height) << c.Name;
  }
  // Fewer than 2048 bytes: not this format.
  Bytes shortFile;
  // Even with valid keys, 2047 bytes is one short of the header block, so the file is refused.
  shortFile.Text("file_version=1 width=2 height=1\n").PadTo(2047);
  EXPECT_EQ(WriteAndLoad(dir, "s.cam", shortFile.Str()).Image, nullptr);
}
