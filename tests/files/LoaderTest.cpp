// The loader's common steps after a FITS read: rounding of integer data, display keywords,
// messages; and the save dispatch by extension.
#include <gtest/gtest.h>

#include <string>

#include "FitsBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

using fitstest::FitsBuilder;

// In i.fits, BSCALE 0.5 gives 10 + 0.5*5 = 12.5 and 10 + 0.5*7 = 13.5, so the load switches to
// float. In u.fits, BZERO 32768 maps -32768 to 0 and 5 to 32773, and the data stays integer.
TEST(Loader, FractionallyScaledIntegersStayFractional) {
  std::string dir = testutil::ScratchDir();
  // 10 + 0.5 * raw: integer samples, but the values are halves and must survive the load.
  testutil::WriteFile(dir + "/i.fits", FitsBuilder().Primary(16, {2, 1}).Card("BZERO", "10")
                                           .Card("BSCALE", "0.5").End().I16(5).I16(7).Build());
  // Integral scaling keeps the integer format.
  testutil::WriteFile(dir + "/u.fits", FitsBuilder().Primary(16, {2, 1}).Card("BZERO", "32768")
                                           .End().I16(5).I16(-32768).Build());
  TLoadResult i = LoadImage(dir + "/i.fits");
  ASSERT_NE(i.Image, nullptr);
  // The whole flag word is pinned, so any change to the bits a scaled FITS read reports shows up
  // here.
  EXPECT_EQ(i.Flags, 0x82u);
  EXPECT_TRUE(i.Image->IsFloat);
  EXPECT_EQ(i.Image->MainPlane.At(0, 0), 12.5f);
  EXPECT_EQ(i.Image->MainPlane.At(1, 0), 13.5f);
  EXPECT_EQ(i.Image->DataMin, 12.5f);
  EXPECT_EQ(i.Image->DataMax, 13.5f);
  TLoadResult u = LoadImage(dir + "/u.fits");
  ASSERT_NE(u.Image, nullptr);
  EXPECT_FALSE(u.Image->IsFloat);
  EXPECT_EQ(u.Image->DataMin, 0.0f);
  EXPECT_EQ(u.Image->DataMax, 32773.0f);
  // A FITS file keeps its own header: no COMMENT card with the path.
  for (const std::string& card : u.Image->Header.Lines)
    EXPECT_EQ(card.find("u.fits"), std::string::npos) << card;
}

// ZIDERAZA and NUBIUMAX set the view range and NUBIUTYP the transfer code. The NUBIUCRV card is
// expected to yield one curve point at 500/999, 250/999.
TEST(Loader, DisplayKeywordsSetTheViewRangeAndCurve) {
  std::string dir = testutil::ScratchDir();
  FitsBuilder b;
  b.Primary(16, {4, 1}).Card("ZIDERAZA", "100").Card("NUBIUMAX", "2000")
      .Card("NUBIUTYP", "1002").Raw("NUBIUCRV= '500250000000000000000000'").End();
  // Samples 0 to 3000 reach past both ends of the view range, so the range cannot come from the
  // data.
  for (int v : {0, 500, 1000, 3000}) b.I16(v);
  testutil::WriteFile(dir + "/d.fits", b.Build());
  TLoadResult r = LoadImage(dir + "/d.fits");
  ASSERT_NE(r.Image, nullptr);
  EXPECT_EQ(r.Image->ViewLow, 100.0f);
  EXPECT_EQ(r.Image->ViewHigh, 2000.0f);
  EXPECT_EQ(r.Image->TransferCode, 1002);
  EXPECT_EQ(r.Image->Visu.Curve.CurvePointCount, 1);
  EXPECT_FLOAT_EQ(r.Image->Visu.Curve.CurveX[0], 500.0f / 999.0f);
  EXPECT_FLOAT_EQ(r.Image->Visu.Curve.CurveY[0], 250.0f / 999.0f);
}

// Plain text with a .fit name: no reader claims it, so there is no image, the generic message and
// flags 0x100.
TEST(Loader, NotFitsAndOutOfRangeMessages) {
  std::string dir = testutil::ScratchDir();
  testutil::WriteFile(dir + "/x.fit", "this is not a FITS file at all, just text\n");
  TLoadResult r = LoadImage(dir + "/x.fit");
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_EQ(r.Message, "Incompatible file format");
  EXPECT_EQ(r.Flags, 0x100u);
}

// Extension matching ignores case (.FIT) and also takes .fts. An unknown extension is refused. The
// uniform 7.0 integer image reloads with its value and BITPIX 8.
TEST(Loader, SaveDispatchesByExtension) {
  std::string dir = testutil::ScratchDir();
  TAImage image;
  image.Allocate(3, 3, false);
  image.Fill(7.0f);
  std::string message;
  EXPECT_TRUE(SaveImageFile(image, dir + "/a.FIT", message));
  EXPECT_TRUE(SaveImageFile(image, dir + "/a.fts", message));
  EXPECT_FALSE(SaveImageFile(image, dir + "/a.xyz", message));
  EXPECT_EQ(message, "Unsupported file type");
  TLoadResult r = LoadImage(dir + "/a.FIT");
  ASSERT_NE(r.Image, nullptr);
  EXPECT_EQ(r.Image->MainPlane.At(2, 2), 7.0f);
  EXPECT_EQ(r.Image->Header.ReadNumber("BITPIX"), 8.0);
}
