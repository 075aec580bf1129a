// Built-in palettes and palette files.

#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "visual/Palette.h"

namespace {

// Each case checks one entry of the built-in table, e.g. Gray index 77 is 0x4D4D4D (77 in every
// channel) and Negative index 100 is 255 - 100 = 155 per channel.
TEST(Palette, BuiltInKinds) {
  struct Case {
    // Cycles is 0 for every kind but SawTooth in the table below.
    int Kind, Cycles, Index;
    uint32_t Colour;
  } cases[] = {
      {PaletteKind::Gray, 0, 0, 0x000000},      {PaletteKind::Gray, 0, 77, 0x4D4D4D},
      {PaletteKind::Negative, 0, 0, 0xFFFFFF},  {PaletteKind::Negative, 0, 255, 0x000000},
      {PaletteKind::Negative, 0, 100, Rgb32(155, 155, 155)},
      {PaletteKind::Flame, 0, 0, 0x000000},     {PaletteKind::Flame, 0, 42, Rgb32(126, 0, 0)},
      {PaletteKind::Flame, 0, 85, 0xFF0000},    {PaletteKind::Flame, 0, 170, 0xFFFF00},
      {PaletteKind::Flame, 0, 255, 0xFFFFFF},   {PaletteKind::Flame, 0, 128, Rgb32(255, 129, 0)},
      {PaletteKind::Color, 0, 0, Rgb32(32, 0, 32)}, {PaletteKind::Color, 0, 255, Rgb32(255, 255, 192)},
      {PaletteKind::Rainbow, 0, 127, 0x00FF00}, {PaletteKind::Jazz, 0, 170, Rgb32(0, 127, 255)},
      {PaletteKind::SawTooth, 3, 84, 0xFFFFFF}, {PaletteKind::SawTooth, 3, 85, 0x000000},
      {PaletteKind::SawTooth, 3, 169, 0xFFFFFF}, {PaletteKind::SawTooth, 3, 170, 0x000000},
      {PaletteKind::SawTooth, 4, 63, 0xFFFFFF}, {PaletteKind::SawTooth, 4, 64, 0x000000},
      {PaletteKind::SawTooth, 4, 255, 0xFFFFFF},
      {PaletteKind::SawTooth, 50, 4, 0xFFFFFF}, {PaletteKind::SawTooth, 50, 5, 0x000000},
      {PaletteKind::SawTooth, 60, 4, 0xFFFFFF}, {PaletteKind::SawTooth, 60, 5, 0x000000},
      {PaletteKind::SawTooth, 1, 100, 0x646464},  // below 2 cycles: grey
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags failures from both checks in this loop with the case that produced them.
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " cycles " << c.Cycles << " index "
                                    << c.Index);
    TAPalette p;
    p.SetKind(c.Kind, c.Cycles);
    EXPECT_EQ(p.Colors[c.Index], c.Colour);
    // Every one of the 256 control points must be defined after SetKind, not only the index
    // checked above.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(p.ControlPoints[i].Defined);
  }
  // With fewer than 2 cycles SawTooth gives the grey ramp and reports its kind as Gray, matching
  // the last table case.
  TAPalette one;
  one.SetKind(PaletteKind::SawTooth, 1);
  EXPECT_EQ(one.Kind(), PaletteKind::Gray);
}

TEST(Palette, IsGrayAndCopy) {
  TAPalette p;
  EXPECT_TRUE(p.IsGray());
  p.SetKind(PaletteKind::Negative, 0);
  EXPECT_TRUE(p.IsGray());
  p.SetKind(PaletteKind::Gray, 0);
  // One control point whose blue differs from red and green by a single step is enough to make
  // IsGray false.
  p.SetPoint(10, Rgb32(10, 10, 11));
  p.UpdateColors();
  EXPECT_FALSE(p.IsGray()) << "red = green but blue differs";
  TAPalette flame, dst;
  flame.SetKind(PaletteKind::Flame, 0);
  // CopyTo carries over both the kind and all 256 colours.
  flame.CopyTo(dst);
  EXPECT_EQ(dst.Kind(), PaletteKind::Flame);
  EXPECT_TRUE(std::equal(std::begin(flame.Colors), std::end(flame.Colors), dst.Colors));
}

// A palette file here is a title line, a count line, then index, red, green, blue records that may
// carry trailing text; entry 128 between 0 (blue) and 255 (red) is interpolated to red 128 and
// blue 127.
TEST(Palette, Files) {
  const std::string dir = testutil::ScratchDir();
  struct Case {
    const char* What;
    const char* Text;
    bool Ok;
    uint32_t At0, At128, At255;
  } cases[] = {
      {"blue to red", "My palette\n2\n0 0 0 255\n255 255 0 0\n", true, 0x0000FF,
       Rgb32(128, 0, 127), 0xFF0000},
      {"records may share lines with comments", "title\n2\n0 0 0 255 first\n255 255 0 0 end\n",
       true, 0x0000FF, Rgb32(128, 0, 127), 0xFF0000},
      {"count 0", "title\n0\n0 0 0 255\n", false, 0, 0x808080, 0xFFFFFF},
      {"not a number", "title\n2\n0 0 0 255\n255 x 0 0\n", false, 0x0000FF, 0x8080FF, 0xFFFFFF},
      {"premature end", "title\n3\n0 0 0 255\n128 255 0 0\n", false, 0x0000FF, 0xFF0000, 0xFFFFFF},
      // Out-of-range records are skipped, never stored.
      {"index out of range", "title\n2\n300 1 2 3\n0 0 0 255\n", true, 0x0000FF, 0x8080FF, 0xFFFFFF},
      {"channel out of range", "title\n1\n0 999 0 0\n", true, 0, 0x808080, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case overwrites the same scratch file.
    const std::string path = dir + "/p.pal";
    testutil::WriteFile(path, c.Text);
    TAPalette p;
    EXPECT_EQ(LoadPaletteFile(p, path), c.Ok);
    // The kind becomes FromFile whenever the file opens, even if its contents fail to load.
    EXPECT_EQ(p.Kind(), PaletteKind::FromFile);
    EXPECT_EQ(p.Colors[0], c.At0);
    EXPECT_EQ(p.Colors[128], c.At128);
    EXPECT_EQ(p.Colors[255], c.At255);
  }
  TAPalette p;
  p.SetKind(PaletteKind::Flame, 0);
  // A missing file, and a directory given as the path, both fail before the palette is touched.
  EXPECT_FALSE(LoadPaletteFile(p, dir + "/missing.pal"));
  EXPECT_EQ(p.Kind(), PaletteKind::Flame) << "a missing file leaves the palette alone";
  EXPECT_FALSE(LoadPaletteFile(p, dir));
  EXPECT_EQ(p.Kind(), PaletteKind::Flame);
}

}  // namespace
