// Targa, the raw reader driven by its preferences, and the raw dump writer.
#include <gtest/gtest.h>

#include <cstring>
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

Bytes TgaHeader(int type, int width, int height, int depth, int descriptor = 0, int idLength = 0,
                int mapBits = 0, int mapEntries = 0) {
  Bytes b;
  b.U8(idLength).U8(mapBits ? 1 : 0).U8(type).U16(0).U16(mapEntries).U8(mapBits);
  b.U16(0).U16(0).U16(width).U16(height).U8(depth).U8(descriptor);
  return b;
}

}  // namespace

TEST(Targa, GreyAndColourLayouts) {
  std::string dir = testutil::ScratchDir();
  // Grey, bottom-up (the format's default): the first stored row is row 0.
  Bytes g = TgaHeader(3, 3, 2, 8);
  g.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6);
  TLoadResult r = WriteAndLoad(dir, "g.tga", g.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Flags, 0x85u);
  EXPECT_FALSE(r.Image->IsColor());
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 1.0f);
  EXPECT_EQ(r.Image->MainPlane.At(2, 1), 6.0f);
  EXPECT_EQ(r.Image->ViewLow, 0.0f);  // 8-bit data: view 0..255
  EXPECT_EQ(r.Image->ViewHigh, 255.0f);

  // Colour-mapped: the map gives the values. A grey ramp (the usual map of a grey picture)
  // gives the indexes themselves; an image ID before the map is skipped.
  Bytes m = TgaHeader(1, 2, 1, 8, 0, 4, 24, 256);
  m.Text("abcd");
  for (int i = 0; i < 256; ++i) m.U8(i).U8(i).U8(i);
  m.U8(9).U8(10);
  r = WriteAndLoad(dir, "m.TGA", m.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_FALSE(r.Image->IsColor());
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 9.0f);
  EXPECT_EQ(r.Image->MainPlane.At(1, 0), 10.0f);
  // A map of colours makes a colour picture; indexes beyond the map are black.
  Bytes cm = TgaHeader(1, 3, 1, 8, 0, 0, 24, 2);
  cm.U8(30).U8(20).U8(10).U8(3).U8(2).U8(1).U8(1).U8(0).U8(7);  // B, G, R entries
  r = WriteAndLoad(dir, "cm.tga", cm.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  ASSERT_TRUE(r.Image->IsColor());
  EXPECT_EQ(r.Image->GetRGB(0, 0).R, 1.0f);
  EXPECT_EQ(r.Image->GetRGB(1, 0).R, 10.0f);
  EXPECT_EQ(r.Image->GetRGB(1, 0).B, 30.0f);
  EXPECT_EQ(r.Image->GetRGB(2, 0).G, 0.0f);
  // Without a map the indexes are the grey values.
  Bytes nm = TgaHeader(1, 2, 1, 8);
  nm.U8(200).U8(201);
  r = WriteAndLoad(dir, "nm.tga", nm.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->MainPlane.At(1, 0), 201.0f);

  // True colour, 32 bits (B, G, R, ignored A), top-down as the descriptor says.
  Bytes c = TgaHeader(2, 2, 2, 32, 0x20);
  for (int i = 0; i < 4; ++i) c.U8(10 * i + 1).U8(10 * i + 2).U8(10 * i + 3).U8(255);
  r = WriteAndLoad(dir, "c.tga", c.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  ASSERT_TRUE(r.Image->IsColor());
  TRGB topLeft = r.Image->GetRGB(0, 1);
  EXPECT_EQ(topLeft.R, 3.0f);
  EXPECT_EQ(topLeft.G, 2.0f);
  EXPECT_EQ(topLeft.B, 1.0f);
  EXPECT_EQ(r.Image->GetRGB(1, 0).R, 33.0f);
}

TEST(Targa, WhatIsNotClaimedOrRefused) {
  struct Case {
    const char* Name;
    Bytes File;
    uint32_t Flags;
  } cases[] = {
      {"Huffman-coded", TgaHeader(32, 2, 2, 24).PadTo(60), 0x100},
      {"zero width", TgaHeader(2, 0, 2, 24).PadTo(60), 0x100},
      {"too wide", TgaHeader(3, 20001, 1, 8).PadTo(60), 0x300},
      {"run-length too wide", TgaHeader(10, 20001, 1, 24).PadTo(60), 0x300},
      {"8-bit colour", TgaHeader(2, 2, 2, 8).PadTo(60), 0x500},
      {"12-bit grey", TgaHeader(11, 2, 2, 12).PadTo(60), 0x500},
      {"header cut", TgaHeader(2, 2, 2, 24), 0x100},
  };
  cases[6].File.B.resize(10);
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    TLoadResult r = WriteAndLoad(dir, "x.tga", c.File.Str());
    EXPECT_EQ(r.Image, nullptr) << c.Name;
    EXPECT_EQ(r.Flags, c.Flags) << c.Name;
  }
}

// Run-length packets: a repeated pixel or a run of literal ones, also across row ends, in every
// layout; the descriptor's origin bits turn the picture.
TEST(Targa, RunLengthPacketsAndOrigins) {
  std::string dir = testutil::ScratchDir();
  // 3 x 2 grey: a run of 4 (crossing the row end), then 2 literal pixels.
  Bytes g = TgaHeader(11, 3, 2, 8);
  g.U8(0x83).U8(50).U8(0x01).U8(60).U8(70);
  TLoadResult r = WriteAndLoad(dir, "g.tga", g.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Flags, 0x85u);
  const float grey[2][3] = {{50, 50, 50}, {50, 60, 70}};  // [y][x], first stored row is y = 0
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.Image->MainPlane.At(x, y), grey[y][x]) << x << "," << y;
  // 16-bit colour (5 bits a channel), run-length, top row first and right to left.
  Bytes c = TgaHeader(10, 2, 2, 16, 0x30);
  c.U8(0x81).U16(0x7C00).U8(0x81).U16(0x001F);  // red run, blue run
  r = WriteAndLoad(dir, "c.tga", c.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->GetRGB(0, 1).R, 255.0f);  // top row: red
  EXPECT_EQ(r.Image->GetRGB(1, 0).B, 255.0f);  // bottom row: blue
  EXPECT_EQ(r.Image->GetRGB(1, 0).R, 0.0f);
  // A right-to-left row: the first stored pixel is the rightmost.
  Bytes m = TgaHeader(3, 3, 1, 8, 0x10);
  m.U8(1).U8(2).U8(3);
  r = WriteAndLoad(dir, "m.tga", m.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 3.0f);
  EXPECT_EQ(r.Image->MainPlane.At(2, 0), 1.0f);
  // Packets cut short by the end of the file leave the rest 0.
  Bytes s = TgaHeader(10, 4, 1, 24);
  s.U8(0x03).U8(1).U8(2).U8(3);
  r = WriteAndLoad(dir, "s.tga", s.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->GetRGB(0, 0).R, 3.0f);
  EXPECT_EQ(r.Image->GetRGB(1, 0).R, 0.0f);
}

TEST(Targa, RowsLongerThan60000BytesAreRead) {
  std::string dir = testutil::ScratchDir();
  const int width = 15001;  // 60,004 bytes per 32-bit row
  Bytes b = TgaHeader(2, width, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < width; ++x) b.U8(x & 255).U8(y).U8(7).U8(0);
  TLoadResult r = WriteAndLoad(dir, "w.tga", b.Str());
  ASSERT_NE(r.Image, nullptr) << r.Message;
  for (int y = 0; y < 2; ++y)
    for (int x : {0, 14999, 15000}) {
      TRGB p = r.Image->GetRGB(x, y);
      EXPECT_EQ(p.B, static_cast<float>(x & 255));
      EXPECT_EQ(p.G, static_cast<float>(y));
      EXPECT_EQ(p.R, 7.0f);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(RawReader, SampleKindsLayoutsAndOrder) {
  struct Case {
    const char* Name;
    int Kind, BitsKind;
    bool EndianPC, Unsigned, YFlipped;
    int Header;
    Bytes Data;  // for a 2 x 1 image
    float Want[3][2];  // red, green (grey), blue
    uint32_t Flags;
    bool IsFloat;
  };
  Case cases[] = {
      {"grey 16 unsigned", 1, 1, true, true, false, 0, Bytes().U16(40000).U16(2),
       {{0, 0}, {40000, 2}, {0, 0}}, 0x80, false},
      {"grey 16 signed big-endian after a header", 1, 1, false, false, false, 3,
       Bytes().Text("hdr").U16Be(40000).U16Be(2), {{0, 0}, {-25536, 2}, {0, 0}}, 0x80, false},
      {"grey 8 after a header", 1, 0, true, true, false, 2, Bytes().U8(1).U8(1).U8(250).U8(3),
       {{0, 0}, {250, 3}, {0, 0}}, 0x84, false},
      {"grey 32 signed", 1, 2, true, false, false, 0, Bytes().U32(0xFFFFFFFF).U32(70000),
       {{0, 0}, {-1, 70000}, {0, 0}}, 0x80, false},
      {"RGB 8", 2, 9, true, true, false, 0, Bytes().U8(1).U8(2).U8(3).U8(4).U8(5).U8(6),
       {{1, 4}, {2, 5}, {3, 6}}, 0x84, false},
      {"BGR 16", 3, 1, true, true, false, 0, Bytes().U16(1).U16(2).U16(3).U16(4).U16(5).U16(6),
       {{3, 6}, {2, 5}, {1, 4}}, 0x80, false},
      {"RGBA 8", 4, 0, true, true, false, 0,
       Bytes().U8(1).U8(2).U8(3).U8(99).U8(4).U8(5).U8(6).U8(99), {{1, 4}, {2, 5}, {3, 6}}, 0x84,
       false},
      {"BGRA float", 5, 3, true, true, false, 0,
       Bytes().F32(1.5f).F32(2).F32(3).F32(9).F32(4).F32(5).F32(6.25f).F32(9),
       {{3, 6.25f}, {2, 5}, {1.5f, 4}}, 0x80, true},
      {"RGB planar", 6, 1, true, true, false, 0, Bytes().U16(1).U16(2).U16(3).U16(4).U16(5).U16(6),
       {{1, 2}, {3, 4}, {5, 6}}, 0x80, false},
      {"BGR planar, short file", 7, 1, true, true, false, 0, Bytes().U16(1).U16(2).U16(3),
       {{0, 0}, {3, 0}, {1, 2}}, 0x80, false},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    TLoadOptions o;
    o.Raw.Kind = c.Kind;
    o.Raw.BitsKind = c.BitsKind;
    o.Raw.EndianPC = c.EndianPC;
    o.Raw.UnsignedValues = c.Unsigned;
    o.Raw.DimX = 2;
    o.Raw.DimY = 1;
    o.Raw.DimHeader = c.Header;
    TLoadResult r = WriteAndLoad(dir, "a.raw", c.Data.Str(), o);
    ASSERT_NE(r.Image, nullptr) << c.Name << ": " << r.Message;
    EXPECT_EQ(r.Flags, c.Flags) << c.Name;
    EXPECT_EQ(r.Image->IsFloat, c.IsFloat) << c.Name;
    EXPECT_EQ(r.Image->IsColor(), c.Kind > 1) << c.Name;
    for (int x = 0; x < 2; ++x) {
      if (c.Kind > 1) {
        TRGB p = r.Image->GetRGB(x, 0);
        EXPECT_EQ(p.R, c.Want[0][x]) << c.Name << " x " << x;
        EXPECT_EQ(p.G, c.Want[1][x]) << c.Name << " x " << x;
        EXPECT_EQ(p.B, c.Want[2][x]) << c.Name << " x " << x;
      } else {
        EXPECT_EQ(r.Image->MainPlane.At(x, 0), c.Want[1][x]) << c.Name << " x " << x;
      }
    }
  }
}

TEST(RawReader, ExtensionPriorityAndFlip) {
  std::string dir = testutil::ScratchDir();
  TLoadOptions o;
  o.Raw.Kind = 1;
  o.Raw.BitsKind = 1;
  o.Raw.DimX = 1;
  o.Raw.DimY = 2;
  const std::string data = Bytes().U16(11).U16(22).Str();
  // The extension is looked for inside FileExt: ".RAW" and ".ra" both match "*.raw".
  struct Case {
    const char* Name;
    const char* FileExt;
    bool Claimed;
  } cases[] = {{"a.RAW", "*.raw", true},  {"a.ra", "*.raw", true},  {"a.bin", "*.raw", false},
               {"noext", "*.raw", false}, {"noext", "*.*", true},   {"a.bin", "*.RAW;*.BIN", true}};
  for (const Case& c : cases) {
    o.Raw.FileExt = c.FileExt;
    TLoadResult r = WriteAndLoad(dir, c.Name, data, o);
    EXPECT_EQ(r.Image != nullptr, c.Claimed) << c.Name << " / " << c.FileExt;
  }
  o.Raw.FileExt = "*.raw";
  o.Raw.YFlipped = true;
  TLoadResult flipped = WriteAndLoad(dir, "f.raw", data, o);
  ASSERT_NE(flipped.Image, nullptr);
  EXPECT_EQ(flipped.Image->MainPlane.At(0, 1), 11.0f);
  EXPECT_EQ(flipped.Image->MainPlane.At(0, 0), 22.0f);

  // Kind 0 (the default) claims nothing; with priority the raw reader comes before FITS.
  std::string message;
  TAImage fits;
  fits.Allocate(4, 4, false);
  fits.Fill(3.0f);
  ASSERT_TRUE(SaveImageFile(fits, dir + "/p.fit", message));
  o = TLoadOptions();
  o.Raw.FileExt = "*.*";
  o.Raw.DimX = 8;
  o.Raw.DimY = 8;
  TLoadResult asFits = LoadImage(dir + "/p.fit", o);
  ASSERT_NE(asFits.Image, nullptr);
  EXPECT_EQ(asFits.Image->Width(), 4);
  o.Raw.Kind = 1;
  EXPECT_EQ(LoadImage(dir + "/p.fit", o).Image->Width(), 4);  // FITS still first
  o.Raw.Priority = true;
  EXPECT_EQ(LoadImage(dir + "/p.fit", o).Image->Width(), 8);
  // A 16-bit dump by its size goes to the raw reader first when that has priority.
  const std::string dump = Bytes().PadTo(218080).Str();
  EXPECT_EQ(WriteAndLoad(dir, "x.dat", dump, o).Image->Width(), 8);
  o.Raw.Priority = false;
  EXPECT_EQ(WriteAndLoad(dir, "x.dat", dump, o).Image->Width(), 8);  // "*.*" before the dump
  o.Raw.FileExt = "*.raw";
  EXPECT_EQ(WriteAndLoad(dir, "x.dat", dump, o).Image->Width(), 376);
}

TEST(RawReader, DimensionsAndLongInterleavedRows) {
  std::string dir = testutil::ScratchDir();
  TLoadOptions o;
  o.Raw.Kind = 5;  // BGRA 16-bit: 8 bytes a pixel
  o.Raw.BitsKind = 1;
  o.Raw.DimX = 10001;  // 80,008 bytes a row
  o.Raw.DimY = 2;
  Bytes b;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < o.Raw.DimX; ++x) b.U16(x).U16(y).U16(60000).U16(1);
  b.B.resize(b.Size() - 8);  // the last pixel is missing: it stays 0
  TLoadResult r = WriteAndLoad(dir, "w.raw", b.Str(), o);
  ASSERT_NE(r.Image, nullptr) << r.Message;
  for (int x : {0, 7499, 10000}) {
    TRGB p = r.Image->GetRGB(x, 0);
    EXPECT_EQ(p.B, static_cast<float>(x));
    EXPECT_EQ(p.G, 0.0f);
    EXPECT_EQ(p.R, 60000.0f);
  }
  EXPECT_EQ(r.Image->GetRGB(9999, 1).B, 9999.0f);
  EXPECT_EQ(r.Image->GetRGB(10000, 1).R, 0.0f);

  for (auto [w, h, flags] : {std::tuple{0, 5, 0x100u}, {5, -1, 0x100u}, {100000, 5, 0x300u},
                             {5, 20001, 0x300u}}) {
    o.Raw.DimX = w;
    o.Raw.DimY = h;
    TLoadResult bad = WriteAndLoad(dir, "b.raw", "0123456789", o);
    EXPECT_EQ(bad.Image, nullptr);
    EXPECT_EQ(bad.Flags, flags) << w << " x " << h;
  }
}

TEST(RawDump, FloatPlanesRedMainBlue) {
  std::string dir = testutil::ScratchDir();
  TAImage c;
  c.Allocate(2, 1, true);
  c.SetPixelRGB(0, 0, 1.5f, 2.5f, 3.5f);
  c.SetPixelRGB(1, 0, -1.0f, 1e6f, 0.0f);
  std::string message;
  ASSERT_TRUE(SaveImageFile(c, dir + "/c.RAW", message)) << message;
  std::string bytes = testutil::ReadFile(dir + "/c.RAW");
  ASSERT_EQ(bytes.size(), 24u);
  float f[6];
  std::memcpy(f, bytes.data(), 24);
  const float want[6] = {1.5f, -1.0f, 2.5f, 1e6f, 3.5f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f[i], want[i]) << i;

  // Read back through the raw reader as planar RGB float.
  TLoadOptions o;
  o.Raw.Kind = 6;
  o.Raw.BitsKind = 3;
  o.Raw.DimX = 2;
  o.Raw.DimY = 1;
  TLoadResult r = LoadImage(dir + "/c.RAW", o);
  ASSERT_NE(r.Image, nullptr);
  EXPECT_EQ(r.Image->GetRGB(0, 0).R, 1.5f);
  EXPECT_EQ(r.Image->GetRGB(0, 0).G, 2.5f);

  TAImage g;
  g.Allocate(3, 1, false);
  g.Fill(2.0f);
  ASSERT_TRUE(WriteRawDump(g, dir + "/g.raw"));
  EXPECT_EQ(testutil::ReadFile(dir + "/g.raw").size(), 12u);
}
