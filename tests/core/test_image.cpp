// TAImage: construction, size and colour, pixel access, copies, the undo copy, statistics.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/Visu.h"

namespace {

// Pixel (x, y) of plane i gets a value that identifies it.
float Tag(int i, int x, int y) { return static_cast<float>(1000 * i + 10 * y + x); }

// Allocates the image, then tags every existing plane. Plane(i) is null for the colour planes of a
// grey image, so those are skipped. Plane 0 gets tag 1, plane 1 tag 2 and plane 2 tag 3, which are
// green, red and blue per the KeepChannel cases.
std::unique_ptr<TAImage> MakeImage(int w, int h, bool color) {
  auto im = std::make_unique<TAImage>();
  im->Allocate(w, h, color);
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im->Plane(i))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->SetPixel(x, y, Tag(i + 1, x, y));
  return im;
}

// Writes all three channels of every pixel; on a grey image only green lands, as the SetPixelRGB
// check shows.
void SetRGBEverywhere(TAImage& im, float r, float g, float b) {
  for (int y = 0; y < im.Height(); ++y)
    for (int x = 0; x < im.Width(); ++x) im.SetPixelRGB(x, y, r, g, b);
}

// A new image is 16 by 16 grey. Serials are at least 101 and rise by one per image, and the mask
// carries its image's serial. The header has six cards ending in END, and the main plane points at
// its image's own mask.
TEST(ImageCreate, NewImageState) {
  TAImage a, b;
  EXPECT_EQ(a.Width(), 16);
  EXPECT_EQ(a.Height(), 16);
  EXPECT_FALSE(a.IsColor());
  EXPECT_GE(a.Serial, 101);
  EXPECT_EQ(b.Serial, a.Serial + 1);
  EXPECT_EQ(a.Mask.Serial, a.Serial);
  EXPECT_EQ(a.Mask.Width, 16);
  EXPECT_EQ(a.ViewLow, 0.0f);
  EXPECT_EQ(a.ViewHigh, 0.0f);
  EXPECT_EQ(a.TransferCode, 0);
  EXPECT_EQ(a.DataMin, 0.0f);
  EXPECT_EQ(a.DataMax, 1.0f);
  EXPECT_FALSE(a.IsFloat || a.Modified || a.OutOfMemory || a.HasAstrometry || a.HasPhotometry);
  ASSERT_EQ(a.Header.Count(), 6);
  EXPECT_EQ(a.Header[5], "END");
  EXPECT_EQ(a.MainPlane.Mask, &a.Mask);
  // The 0..255 linear range built the tables before the range was emptied.
  EXPECT_EQ(a.Visu.ByteTable[4095], 255);
}

// Colour images give roles 1, 2 and 3 to the main, red and blue planes, and grey images give role
// 0. SameSize with true also compares colour, so grey and colour images of equal size differ.
TEST(ImageSize, ColourPlanesFollowSizeAndRoles) {
  TAImage im;
  im.SetOutsideValue(-5.0f);
  im.Allocate(0, -3, true);  // below 1 becomes 1
  EXPECT_EQ(im.Width(), 1);
  EXPECT_EQ(im.Height(), 1);
  ASSERT_TRUE(im.IsColor());
  EXPECT_EQ(im.MainPlane.PlaneRole, 1);
  EXPECT_EQ(im.RedPlane->PlaneRole, 2);
  EXPECT_EQ(im.BluePlane->PlaneRole, 3);
  EXPECT_EQ(im.RedPlane->Mask, &im.Mask);
  // New colour planes answer outside reads like the main plane.
  EXPECT_EQ(im.RedPlane->OutsideValue, -5.0f);

  // A full weight at (0,0) activates the selection before the resize.
  im.Mask.SetWeight(0, 0, 65535);
  im.Allocate(40, 30, true);
  EXPECT_EQ(im.RedPlane->Width, 40);
  EXPECT_EQ(im.BluePlane->Height, 30);
  EXPECT_EQ(im.Mask.Width, 40);
  EXPECT_FALSE(im.Mask.IsActive());  // a size change drops the selection

  im.SetSize(40, 30, false);
  EXPECT_FALSE(im.IsColor());
  EXPECT_EQ(im.MainPlane.PlaneRole, 0);
  EXPECT_TRUE(im.SameSize(*MakeImage(40, 30, true), false));
  EXPECT_FALSE(im.SameSize(*MakeImage(40, 30, true), true));
}

// Lowers the address-space limit so that a large request really fails.
class AddressLimit {
 public:
  // VmSize in /proc/self/status is the current address-space size in kilobytes. The new soft limit
  // is that plus extraBytes, so only that much more can be mapped. Ok stays false when VmSize is
  // missing or setrlimit refuses, and callers then skip.
  explicit AddressLimit(rlim_t extraBytes) {
    getrlimit(RLIMIT_AS, &Saved);
    std::ifstream status("/proc/self/status");
    std::string key;
    long long kb = 0;
    while (status >> key) {
      if (key == "VmSize:") {
        status >> kb;
        break;
      }
    }
    rlimit lim = Saved;
    lim.rlim_cur = static_cast<rlim_t>(kb) * 1024 + extraBytes;
    Ok = kb > 0 && setrlimit(RLIMIT_AS, &lim) == 0;
  }
  // Restores the saved limit on scope exit, so later tests run unlimited.
  ~AddressLimit() { setrlimit(RLIMIT_AS, &Saved); }
  bool Ok = false;

 private:
  rlimit Saved{};
};

// The oversized request throws EImageError with "Out of memory" and sets OutOfMemory. The image
// then falls back to 16 by 16, with its mask and any colour planes the same size.
TEST(ImageSize, AllocateFailureThrowsAndLeavesUsableImage) {
  TAImage im;
  im.Allocate(100, 100, true);
  {
    // 256u << 20 is 256 MiB of headroom above the current size.
    AddressLimit limit(256u << 20);
    if (!limit.Ok) GTEST_SKIP() << "cannot lower the address-space limit";
    try {
      im.Allocate(20000, 20000, true);  // 1.6 GB per plane
      ADD_FAILURE() << "no exception";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()), "Out of memory");
    }
  }
  EXPECT_TRUE(im.OutOfMemory);
  // Back to a consistent small image: never colour planes of another size than the main one.
  EXPECT_EQ(im.Width(), 16);
  EXPECT_EQ(im.Mask.Width, 16);
  if (im.IsColor()) {
    EXPECT_EQ(im.RedPlane->Width, 16);
  }
  // A later request that fits succeeds although the flag stays set.
  EXPECT_NO_THROW(im.Allocate(64, 64, true));
  EXPECT_EQ(im.RedPlane->Width, 64);
  EXPECT_TRUE(im.OutOfMemory);
}

// Grey is 0.30 R + 0.59 G + 0.11 B. So (100, 200, 50) gives 30 + 118 + 5.5 = 153.5, and (-10, 10,
// 10) gives -3 + 5.9 + 1.1 = 4, with negative channels not clipped.
TEST(ImageColour, ToGreyUsesLuminanceWeights) {
  struct Case {
    float r, g, b, grey;
  } cases[] = {{100, 200, 50, 153.5f}, {0, 0, 0, 0}, {1000, 0, 0, 300}, {0, 0, 1000, 110},
               {-10, 10, 10, 4}};
  for (const auto& c : cases) {
    TAImage im;
    im.Allocate(3, 2, true);
    SetRGBEverywhere(im, c.r, c.g, c.b);
    im.SetColor(false);
    ASSERT_FALSE(im.IsColor());
    EXPECT_EQ(im.MainPlane.PlaneRole, 0);
    EXPECT_FLOAT_EQ(im.GetPixel(2, 1), c.grey) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(ImageColour, ToGreyIdenticalWithAndWithoutThreads) {
  // Large enough to take the threaded path.
  auto a = MakeImage(1500, 1400, true);
  auto b = MakeImage(1500, 1400, true);
  {
    // The PermitMT setting is saved and put back, so it does not carry into other tests.
    const bool mt = PermitMT();
    SetPermitMT(false);
    a->SetColor(false);
    SetPermitMT(mt);
  }
  b->SetColor(false);
  // Sampling every seventh row and third column keeps the check short, and exact equality is
  // required.
  for (int y = 0; y < 1400; y += 7)
    for (int x = 0; x < 1500; x += 3) ASSERT_EQ(a->GetPixel(x, y), b->GetPixel(x, y));
}

// Converting to colour copies the grey values into red, green and blue.
TEST(ImageColour, ToColourCopiesGreyIntoAllPlanes) {
  auto im = MakeImage(5, 4, false);
  im->SetColor(true);
  ASSERT_TRUE(im->IsColor());
  EXPECT_EQ(im->MainPlane.PlaneRole, 1);
  const TRGB c = im->GetRGB(3, 2);
  EXPECT_EQ(c.R, Tag(1, 3, 2));
  EXPECT_EQ(c.G, Tag(1, 3, 2));
  EXPECT_EQ(c.B, Tag(1, 3, 2));
  im->SetColor(true);  // no change
  EXPECT_EQ(im->GetRGB(3, 2).R, Tag(1, 3, 2));
}

TEST(ImageColour, ToColourKeepsTheSelection) {
  auto im = MakeImage(5, 4, false);
  // The selection survives the grey-to-colour change, unlike a size change.
  im->Mask.SetWeight(2, 1, 40000);
  im->SetColor(true);
  ASSERT_TRUE(im->IsColor());
  ASSERT_TRUE(im->Mask.IsActive());
  EXPECT_EQ(im->Mask.Weight(2, 1), 40000);
  EXPECT_EQ(im->Mask.SelectedCount(), 1);
}

// KeepChannel takes a role and makes the image grey, holding that plane's values.
TEST(ImageColour, KeepChannelKeepsTheChosenPlane) {
  struct Case {
    int role;
    int plane;  // the Tag plane expected afterwards: 1 green, 2 red, 3 blue
  } cases[] = {{1, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    auto im = MakeImage(6, 5, true);
    im->KeepChannel(c.role);
    EXPECT_FALSE(im->IsColor());
    EXPECT_EQ(im->MainPlane.PlaneRole, 0);
    EXPECT_EQ(im->GetPixel(4, 3), Tag(c.plane, 4, 3)) << c.role;
  }
  auto grey = MakeImage(6, 5, false);
  grey->KeepChannel(2);  // grey images are left alone
  EXPECT_EQ(grey->GetPixel(4, 3), Tag(1, 4, 3));
}

// SetOutsideValue reaches the colour planes too. Luminance outside the image gives the outside
// value. LuminanceMirror reflects the position inward, so (-1, 0) reads (1, 0), while GetRGB
// outside gives black.
TEST(ImagePixels, ReadsInsideAndOutside) {
  auto col = MakeImage(4, 3, true);
  auto grey = MakeImage(4, 3, false);
  col->SetOutsideValue(7.0f);
  grey->SetOutsideValue(7.0f);
  EXPECT_EQ(col->BluePlane->OutsideValue, 7.0f);
  EXPECT_EQ(col->Luminance(-1, 0), 7.0f);
  EXPECT_EQ(grey->Luminance(1, 1), Tag(1, 1, 1));
  EXPECT_FLOAT_EQ(col->Luminance(1, 1), 0.59f * Tag(1, 1, 1) + 0.30f * Tag(2, 1, 1) + 0.11f * Tag(3, 1, 1));
  EXPECT_FLOAT_EQ(col->LuminanceMirror(-1, 0), col->Luminance(1, 0));
  const TRGB out = col->GetRGB(4, 0);
  EXPECT_EQ(out.R + out.G + out.B, 0.0f);  // outside is black, not the outside value
  const TRGB g = grey->GetRGB(2, 2);
  EXPECT_EQ(g.R, Tag(1, 2, 2));
  EXPECT_EQ(g.B, Tag(1, 2, 2));
  grey->SetPixelRGB(0, 0, 1, 2, 3);  // green goes to a grey image
  EXPECT_EQ(grey->GetPixel(0, 0), 2.0f);
  // SetPixelAll writes the same value into every plane.
  col->SetPixelAll(3, 2, 9.0f);
  EXPECT_EQ(col->RedPlane->GetPixel(3, 2), 9.0f);
  EXPECT_EQ(col->BluePlane->GetPixel(3, 2), 9.0f);
}

// CopyPixelFrom(src, sx, sy, dx, dy) copies one pixel. Grey into colour fills all three channels,
// colour into colour keeps each channel, and colour into grey stores the Luma of the three.
TEST(ImagePixels, CopyPixelFromColourAndGreyRules) {
  struct Case {
    bool srcColor, dstColor;
    float r, g, b;  // expected in dst (grey: g)
  } cases[] = {
      {false, false, 0, Tag(1, 2, 1), 0},
      {false, true, Tag(1, 2, 1), Tag(1, 2, 1), Tag(1, 2, 1)},
      {true, true, Tag(2, 2, 1), Tag(1, 2, 1), Tag(3, 2, 1)},
      {true, false, 0, static_cast<float>(Luma(Tag(1, 2, 1), Tag(2, 2, 1), Tag(3, 2, 1))), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcColor << c.dstColor);
    auto src = MakeImage(4, 3, c.srcColor);
    TAImage dst;
    dst.Allocate(5, 5, c.dstColor);
    dst.Fill(-1);
    dst.CopyPixelFrom(*src, 2, 1, 4, 4);
    const TRGB v = dst.GetRGB(4, 4);
    EXPECT_FLOAT_EQ(v.G, c.g);
    if (c.dstColor) {
      EXPECT_EQ(v.R, c.r);
      EXPECT_EQ(v.B, c.b);
    }
  }
  // Positions off either image are skipped, including columns that would wrap into another row.
  auto src = MakeImage(4, 3, false);
  TAImage dst;
  dst.Allocate(5, 5, false);
  dst.Fill(-1);
  // Each row is sx, sy, dx, dy. The first three fall off the 4 by 3 source and the last two off
  // the 5 by 5 target. dx -1 at dy 1 would hit the last pixel of row 0 if positions were
  // flattened.
  const int bad[][4] = {{-1, 1, 0, 0}, {4, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 5, 0}, {0, 0, -1, 1}};
  for (const auto& p : bad) dst.CopyPixelFrom(*src, p[0], p[1], p[2], p[3]);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.GetPixel(x, y), -1.0f) << x << "," << y;
}

TEST(ImageCopy, CloneIntoCarriesEverything) {
  auto src = MakeImage(20, 10, true);
  src->IsFloat = true;
  src->Modified = true;
  src->DataMin = -3;
  src->DataMax = 99;
  src->Background = 4;
  // SetViewRange takes the transfer code, then the high end, then the low end.
  SetViewRange(*src, 5, 80.5f, 1.25f);
  src->HasAstrometry = true;
  src->Astrometry[4] = 0.25;
  src->HasPhotometry = true;
  src->Photometry[1] = -1.5;
  src->SetOutsideValue(2.0f);
  src->SetDefaultHeader();
  src->Header.WriteString("OBJECT", "M31", true);
  src->Mask.SetWeight(3, 4, 40000);

  TAImage dst;
  // CloneInto copies pixels, flags, solutions, view range, outside value, header and mask, but the
  // copy keeps its own serial.
  src->CloneInto(dst);
  ASSERT_TRUE(dst.IsColor());
  EXPECT_EQ(dst.Width(), 20);
  EXPECT_EQ(dst.BluePlane->GetPixel(19, 9), Tag(3, 19, 9));
  EXPECT_TRUE(dst.IsFloat && dst.Modified && dst.HasAstrometry && dst.HasPhotometry);
  EXPECT_EQ(dst.Astrometry[4], 0.25);
  EXPECT_EQ(dst.Photometry[1], -1.5);
  EXPECT_EQ(dst.ViewHigh, 80.5f);
  EXPECT_EQ(dst.ViewLow, 1.25f);
  EXPECT_EQ(dst.TransferCode, 5);
  EXPECT_EQ(dst.DataMin, -3.0f);
  EXPECT_EQ(dst.RedPlane->OutsideValue, 2.0f);
  EXPECT_EQ(dst.Header.ReadString("OBJECT"), "M31");
  EXPECT_EQ(dst.Mask.Weight(3, 4), 40000);
  EXPECT_NE(dst.Serial, src->Serial);
}

TEST(ImageCopy, CopiedHeaderGetsDimensionsOfDifferentTarget) {
  auto src = MakeImage(20, 10, false);
  src->SetDefaultHeader();
  TAImage dst;
  dst.Allocate(7, 5, true);
  // Copying the header onto a target of another size rewrites NAXIS1 and NAXIS2 to the target's
  // size and gives a colour target NAXIS3 = 3.
  src->CopyAttributes(dst, true, false, false);
  EXPECT_EQ(dst.Header.ReadNumber("NAXIS1"), 7);
  EXPECT_EQ(dst.Header.ReadNumber("NAXIS2"), 5);
  EXPECT_EQ(dst.Header.ReadNumber("NAXIS3"), 3);
}

// StoreBackup copies the image into the process-wide BackupImage, tagged with the image's serial.
// RestoreBackup brings back pixels, mask and solution only while the serial, the size and the
// colour still match.
TEST(ImageBackup, StoreAndRestore) {
  auto im = MakeImage(30, 20, true);
  im->Mask.SetWeight(1, 1, 65535);
  im->HasAstrometry = true;
  im->Astrometry[4] = 1.0;
  im->StoreBackup();
  EXPECT_EQ(BackupImage().Serial, im->Serial);
  EXPECT_EQ(BackupImage().Width(), 30);

  im->Fill(0);
  im->Mask.SetWeight(1, 1, 0);
  im->Astrometry[4] = 5.0;
  im->RestoreBackup();
  EXPECT_EQ(im->RedPlane->GetPixel(7, 8), Tag(2, 7, 8));
  EXPECT_EQ(im->Mask.Weight(1, 1), 65535);
  EXPECT_EQ(im->Astrometry[4], 1.0);

  // Another image with the same size never receives this copy.
  auto other = MakeImage(30, 20, true);
  // This image has the same size but another serial, so the restore leaves its zeros.
  other->Fill(0);
  other->RestoreBackup();
  EXPECT_EQ(other->GetPixel(7, 8), 0.0f);

  // Nor does this one after its size or colour changed.
  im->SetColor(false);
  im->Fill(0);
  im->RestoreBackup();
  EXPECT_EQ(im->GetPixel(7, 8), 0.0f);
}

// Destroying the image whose serial the backup carries resets the backup to an empty 16 by 16 grey
// image with serial 0; destroying another image does not.
TEST(ImageBackup, DestroyingTheOwnerEmptiesTheBackup) {
  auto keep = MakeImage(8, 8, false);
  {
    auto im = MakeImage(300, 200, true);
    im->StoreBackup();
    ASSERT_EQ(BackupImage().Serial, im->Serial);
    keep.reset(new TAImage);  // destroying an unrelated image leaves the copy
    EXPECT_EQ(BackupImage().Serial, im->Serial);
  }
  EXPECT_EQ(BackupImage().Serial, 0);
  EXPECT_EQ(BackupImage().Width(), 16);
  EXPECT_EQ(BackupImage().Height(), 16);
  EXPECT_FALSE(BackupImage().IsColor());
}

TEST(ImageBackup, FailedStoreLeavesNoStaleCopy) {
  // A 16 x 16 grey image has the very size the backup falls back to after a failure.
  auto small = MakeImage(16, 16, false);
  small->StoreBackup();
  small->Fill(-1);
  TAImage big;
  big.Allocate(20000, 20000, false);  // pixels left untouched: address space only
  {
    AddressLimit limit(256u << 20);
    if (!limit.Ok) GTEST_SKIP() << "cannot lower the address-space limit";
    EXPECT_THROW(big.StoreBackup(), EImageError);
  }
  // After the failed store the backup has serial 0. The small image's restore is therefore refused
  // although the fallback size matches, and its pixels stay -1.
  EXPECT_EQ(BackupImage().Serial, 0);
  small->RestoreBackup();
  EXPECT_EQ(small->GetPixel(3, 3), -1.0f);
}

TEST(ImageBackup, ProcessWideImagesStartEmpty) {
  // ClipImage returns the same object on each call, distinct from BackupImage, and both it and
  // ScratchPlane start with serial 0.
  EXPECT_EQ(ClipImage().Serial, 0);
  EXPECT_EQ(&ClipImage(), &ClipImage());
  EXPECT_NE(&ClipImage(), &BackupImage());
  EXPECT_EQ(ScratchPlane().Serial, 0);
}

// ExtractTo(dst, x, y, flag) copies a window of dst's size starting at (x, y). Target (3, 4) reads
// source (13, 11), and the mask weight at (12, 9) lands at (2, 2). The solution is shifted so that
// each target pixel maps to the same sky position as its source pixel.
TEST(ImageExtract, PixelsMaskAndSolutionMove) {
  auto src = MakeImage(40, 30, true);
  src->HasAstrometry = true;
  const double astro[8] = {1.0, 0.4, -2e-5, 3e-6, 1e-4, 4e-6, 2e-5, -3e-4};
  std::copy(astro, astro + 8, src->Astrometry);
  src->Mask.SetWeight(12, 9, 30000);
  TAImage dst;
  dst.Allocate(10, 8, true);
  src->ExtractTo(dst, 10, 7, true);
  EXPECT_EQ(dst.RedPlane->GetPixel(3, 4), Tag(2, 13, 11));
  EXPECT_EQ(dst.Mask.Weight(2, 2), 30000);
  EXPECT_EQ(dst.Mask.Weight(0, 0), 0);
  ASSERT_TRUE(dst.HasAstrometry);
  double ra0, de0, ra1, de1;
  src->PixelToSky(10, 7, ra0, de0);
  dst.PixelToSky(0, 0, ra1, de1);
  EXPECT_NEAR(ra1, ra0, 1e-12);
  EXPECT_NEAR(de1, de0, 1e-12);
  src->PixelToSky(15, 9, ra0, de0);
  dst.PixelToSky(5, 2, ra1, de1);
  EXPECT_NEAR(ra1, ra0, 1e-12);
  EXPECT_NEAR(de1, de0, 1e-12);
  // Reads past the source edge give the outside value.
  src->SetOutsideValue(-7);
  // Target (6, 0) reads source (41, 0), past the 40-pixel width.
  src->ExtractTo(dst, 35, 0, false);
  EXPECT_EQ(dst.GetPixel(6, 0), -7.0f);
}

TEST(ImagePlaneOps, GreyOperandStandsForAllPlanes) {
  auto col = MakeImage(6, 4, true);
  auto grey = MakeImage(6, 4, false);
  // A grey operand is applied to each colour plane, so every plane of col loses the grey value.
  col->Subtract(*grey);
  EXPECT_EQ(col->GetPixel(2, 3), Tag(1, 2, 3) - Tag(1, 2, 3));
  EXPECT_EQ(col->RedPlane->GetPixel(2, 3), Tag(2, 2, 3) - Tag(1, 2, 3));
  EXPECT_EQ(col->BluePlane->GetPixel(2, 3), Tag(3, 2, 3) - Tag(1, 2, 3));
  auto col2 = MakeImage(6, 4, true);
  auto other = MakeImage(6, 4, true);
  col2->Add(*other);  // colour operand: plane by plane
  EXPECT_EQ(col2->BluePlane->GetPixel(1, 1), 2 * Tag(3, 1, 1));
  // After Add, each plane holds twice the operand. Dividing by the operand, scaled plane by plane
  // by 1, 2 and 4, gives 2, 4 and 8.
  col2->Divide(*other, 1, 2, 4);  // per-plane constants
  EXPECT_FLOAT_EQ(col2->GetPixel(1, 1), 2.0f);
  EXPECT_FLOAT_EQ(col2->RedPlane->GetPixel(1, 1), 4.0f);
  EXPECT_FLOAT_EQ(col2->BluePlane->GetPixel(1, 1), 8.0f);
  // Fill also sets DataMin, DataMax and Background to the fill value.
  col2->Fill(3);
  EXPECT_EQ(col2->BluePlane->GetPixel(5, 3), 3.0f);
  EXPECT_EQ(col2->DataMin, 3.0f);
  EXPECT_EQ(col2->DataMax, 3.0f);
  EXPECT_EQ(col2->Background, 3.0f);
}

TEST(ImagePlaneOps, MirrorMovesTheSelectionToo) {
  auto im = MakeImage(5, 4, true);
  im->Mask.SetWeight(0, 0, 50000);
  // The mask moves with the pixels, and its bounds follow.
  im->MirrorX();
  EXPECT_EQ(im->RedPlane->GetPixel(4, 0), Tag(2, 0, 0));
  EXPECT_EQ(im->Mask.Weight(4, 0), 50000);
  EXPECT_EQ(im->Mask.Weight(0, 0), 0);
  im->MirrorY();
  EXPECT_EQ(im->BluePlane->GetPixel(4, 3), Tag(3, 0, 0));
  EXPECT_EQ(im->Mask.Weight(4, 3), 50000);
  EXPECT_EQ(im->Mask.Bounds().X1, 4);
  EXPECT_EQ(im->Mask.Bounds().Y1, 3);
}

// RoundAll rounds only when IsFloat is false, and 2.5 goes to 2.
TEST(ImagePlaneOps, RoundAllOnlyInIntegerFormat) {
  auto im = MakeImage(3, 3, true);
  im->RedPlane->SetPixel(0, 0, 2.5f);
  im->IsFloat = true;
  im->RoundAll();
  EXPECT_EQ(im->RedPlane->GetPixel(0, 0), 2.5f);
  im->IsFloat = false;
  im->RoundAll();
  EXPECT_EQ(im->RedPlane->GetPixel(0, 0), 2.0f);
}

// Min and max span all three planes, and a NaN pixel is set to 0 during the scan. In integer
// format the data itself is first rounded ties to even: -2.5 gives -2 and 3500.5 gives 3500.
TEST(ImageStats, MinMaxOverAllPlanesAndIntegerRounding) {
  TAImage im;
  im.Allocate(4, 4, true);
  SetRGBEverywhere(im, 5, 6, 7);
  im.RedPlane->SetPixel(1, 1, -2.5f);
  im.BluePlane->SetPixel(2, 2, 3.5e3f + 0.5f);
  im.MainPlane.SetPixel(3, 3, NAN);
  im.IsFloat = true;
  im.RecomputeMinMaxForFormat();
  EXPECT_EQ(im.DataMin, -2.5f);
  EXPECT_EQ(im.DataMax, 3500.5f);
  EXPECT_EQ(im.GetPixel(3, 3), 0.0f);  // the NaN was cleared
  im.IsFloat = false;
  im.RecomputeMinMaxForFormat();
  EXPECT_EQ(im.DataMin, -2.0f);  // ties to even
  EXPECT_EQ(im.DataMax, 3500.0f);
  EXPECT_EQ(im.RedPlane->GetPixel(1, 1), -2.0f);  // the data is rounded as well
}

// The colour background weights the plane backgrounds by luminance: 0.30 * 11 + 0.59 * 10 + 0.11 *
// 12 = 10.52, rounded to 11 in integer format. A grey image only received green, so its background
// is 10.
TEST(ImageStats, BackgroundCombinesPlanesAndRoundsInIntegerFormat) {
  struct Case {
    bool color, isFloat;
    float expected;
  } cases[] = {{true, true, 10.52f}, {true, false, 11.0f}, {false, true, 10.0f}};
  for (const auto& c : cases) {
    TAImage im;
    im.Allocate(50, 40, c.color);
    SetRGBEverywhere(im, 11, 10, 12);
    im.IsFloat = c.isFloat;
    im.RecomputeBackground();
    EXPECT_FLOAT_EQ(im.Background, c.expected) << c.color << c.isFloat;
  }
  TAImage half;
  half.Allocate(8, 8, false);
  half.Fill(2.5f);
  half.RecomputeBackground();
  EXPECT_EQ(half.Background, 2.0f);  // ties to even
}

// Each plane's sum and deviation are weighted 0.59 green, 0.30 red and 0.11 blue. Green holds 20
// and 40 (sum 60, deviation 10), red 10 and 10 (sum 20, deviation 0), and blue 30 and 50 (sum 80,
// deviation 10). The deviation divides by the count.
TEST(ImageStats, SumAndStdDevCombinePlanes) {
  TAImage im;
  im.Allocate(2, 1, true);
  im.SetPixelRGB(0, 0, 10, 20, 30);
  im.SetPixelRGB(1, 0, 10, 40, 50);
  double s, d;
  im.SumAndStdDev(s, d);
  EXPECT_NEAR(s, 0.59 * 60 + 0.30 * 20 + 0.11 * 80, 1e-9);
  EXPECT_NEAR(d, 0.59 * 10 + 0.30 * 0 + 0.11 * 10, 1e-9);
}

// In integer format both ends round ties to even: 100.5 gives 100, 2.5 gives 2 and -1.5 gives -2.
// 3e9 and -2.5e9 are already whole in float and stay.
TEST(ImageView, RangeRoundedInIntegerFormat) {
  struct Case {
    bool isFloat;
    float high, low, expHigh, expLow;
  } cases[] = {
      {false, 100.5f, 2.5f, 100.0f, 2.0f},
      {false, 3.7f, -1.5f, 4.0f, -2.0f},
      {false, 3e9f, -2.5e9f, 3e9f, -2.5e9f},
      {true, 100.5f, 2.25f, 100.5f, 2.25f},
  };
  for (const auto& c : cases) {
    TAImage im;
    im.IsFloat = c.isFloat;
    SetViewRange(im, -3, c.high, c.low);
    EXPECT_EQ(im.ViewHigh, c.expHigh);
    EXPECT_EQ(im.ViewLow, c.expLow);
    EXPECT_EQ(im.TransferCode, -3);
  }
  // The automatic range is applied as computed: range and code together.
  TAImage im;
  for (int y = 0; y < im.Height(); ++y)
    for (int x = 0; x < im.Width(); ++x) im.MainPlane.SetPixel(x, y, static_cast<float>(x * 7 + y));
  im.TransferCode = 7;
  // AutoViewRange applies the ends from ComputeAutoView, rounded ties to even, and replaces the
  // preset TransferCode 7 with the computed code.
  const TAutoView a = ComputeAutoView(im.MainPlane, nullptr, nullptr);
  AutoViewRange(im);
  EXPECT_EQ(im.ViewLow, RoundEvenF(a.Low));
  EXPECT_EQ(im.ViewHigh, RoundEvenF(a.High));
  EXPECT_EQ(im.TransferCode, a.Code);
}

}  // namespace

// The undo swap exchanges every field: two images that differ in each come out exchanged, and
// each plane points at its own image's mask.
TEST(ImageSwap, ExchangesEveryField) {
  // Sets every field to a value offset by k, so after the swap each field shows which image it
  // came from; a is grey 4 by 3 and b colour 5 by 4.
  auto fill = [](TAImage& im, bool color, float v, int k) {
    im.Allocate(4 + k, 3 + k, color);
    im.Fill(v);
    im.Mask.SetWeight(k, 0, 1000);
    im.Serial = 10 + k;
    im.TransferCode = 20 + k;
    im.LoadFlags = 30u + k;
    im.ViewLow = 40.f + k, im.ViewHigh = 50.f + k;
    im.DataMin = 60.f + k, im.DataMax = 70.f + k, im.Background = 80.f + k;
    im.HasAstrometry = im.HasPhotometry = im.IsFloat = im.Modified = im.OutOfMemory = k != 0;
    im.Header.AddComment("image " + std::to_string(k));
    im.Visu.Palette.SetKind(k, 4);
    im.Astrometry[3] = 90 + k, im.Photometry[1] = 100 + k;
    im.Source.Hdu = k, im.Source.Planes = 1 + k;
    im.StatisticsValid = k != 0;
    im.LoadMessage = "message " + std::to_string(k);
  };
  TAImage a, b;
  fill(a, false, 1, 0);
  fill(b, true, 2, 1);
  a.Swap(b);
  // After the swap a must hold b's values (k = 1, pixel 2), and b must hold a's.
  for (auto [im, k, v] : {std::tuple{&a, 1, 2.f}, std::tuple{&b, 0, 1.f}}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(im->Width(), 4 + k);
    EXPECT_EQ(im->IsColor(), k != 0);
    EXPECT_EQ(im->GetPixel(1, 1), v);
    EXPECT_EQ(im->Mask.Weight(k, 0), 1000);
    for (int i = 0; i < 3; ++i)
      if (const TBWImage* p = im->Plane(i)) { EXPECT_EQ(p->Mask, &im->Mask) << i; }
    EXPECT_EQ(im->Serial, 10 + k);
    EXPECT_EQ(im->TransferCode, 20 + k);
    EXPECT_EQ(im->LoadFlags, 30u + k);
    EXPECT_EQ(im->ViewLow, 40.f + k);
    EXPECT_EQ(im->ViewHigh, 50.f + k);
    EXPECT_EQ(im->DataMin, 60.f + k);
    EXPECT_EQ(im->DataMax, 70.f + k);
    EXPECT_EQ(im->Background, 80.f + k);
    EXPECT_EQ(im->HasAstrometry && im->HasPhotometry && im->IsFloat && im->Modified && im->OutOfMemory, k != 0);
    EXPECT_NE(im->Header.ToEmbeddedText().find("image " + std::to_string(k)), std::string::npos);
    EXPECT_EQ(im->Visu.Palette.Kind(), k);
    EXPECT_EQ(im->Astrometry[3], 90 + k);
    EXPECT_EQ(im->Photometry[1], 100 + k);
    EXPECT_EQ(im->Source.Hdu, k);
    EXPECT_EQ(im->Source.Planes, 1 + k);
    EXPECT_EQ(im->StatisticsValid, k != 0);
    EXPECT_EQ(im->LoadMessage, "message " + std::to_string(k));
  }
}
