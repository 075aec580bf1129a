// Real-world FITS against astropy: images in extensions, INHERIT, every tile compression,
// gzip-compressed files, cubes and blank pixels, made by astropy at test time
// (fits_files_peer.py) and read to astropy's own values, blank positions and header cards.
// Blank pixels written back by our writer read in astropy as blank again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "ops/IPRepair.h"

namespace {

// Python peer script. Given "make <dir>", it writes the test files, a manifest.txt, and for each
// image a .f64 file of doubles and a .blank file of one byte per sample. Given "dump <in> <out>",
// it writes <out>.f64 and <out>.blank for an existing file.
const std::string kPeer = std::string(NUBILA_TEST_SOURCE_DIR) + "/interop/fits_files_peer.py";

bool HaveAstropy() {
  return testutil::HavePeer(testutil::kPython) &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import astropy, numpy'") == 0;
}

// Reads raw 8-byte doubles in host byte order. Trailing bytes that do not fill a whole double are
// dropped.
std::vector<double> Doubles(const std::string& path) {
  const std::string bytes = testutil::ReadFile(path);
  std::vector<double> v(bytes.size() / 8);
  std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// The files are made once per process for the tests of this file, in a folder of the process
// (ScratchDir() would empty the folder of the running test each time it is asked for).
const std::string& PeerFolder() {
  // The static local is initialised once, on the first call. If the peer fails, the failure is
  // reported but the folder is still returned, so the later manifest and file checks fail too.
  static const std::string dir = [] {
    const std::string d = std::string(NUBILA_SCRATCH_DIR) + "/fits_files_" + std::to_string(::getpid());
    testutil::Run("mkdir -p " + d);
    std::string out;
    if (testutil::Run(std::string(testutil::kPython) + " " + kPeer + " make " + d, &out, true) != 0)
      ADD_FAILURE() << out;
    return d;
  }();
  // Declared after dir, so it is destroyed before dir at process exit, and dir is still valid when
  // its destructor removes the folder.
  static const struct TRemove {
    ~TRemove() { std::filesystem::remove_all(dir); }
  } remove;
  return dir;
}

TLoadResult Load(const std::string& path, int hdu, int plane) {
  TLoadOptions o;
  // Callers pass hdu -1 and plane 0 when they want the loader's default choice.
  o.FitsHdu = hdu;
  o.FitsPlane = plane;
  return LoadImage(path, o);  // decoding and the statistics and view every load runs
}

// Compares one plane of image with samples [offset, offset + count) of astropy's values.
int CompareWithPeer(const TAImage& image, const std::vector<double>& values,
                    const std::string& blanks, size_t offset, const std::string& what) {
  // blanks is indexed by offset+i, one byte per sample, where non-zero means blank. Every mismatch
  // is counted in bad, but only the first five are reported.
  int bad = 0;
  const TBWImage& p = image.MainPlane;
  float mn = 0, mx = 0;
  bool any = false;
  for (int i = 0; i < p.Count; ++i) {
    const size_t k = offset + size_t(i);
    const bool blank = blanks[k] != 0;
    if (p.IsBlankAt(i) != blank) {
      if (bad++ < 5) ADD_FAILURE() << what << " pixel " << i << ": blank " << p.IsBlankAt(i);
      continue;
    }
    if (blank) continue;
    const float want = static_cast<float>(values[k]);
    // Exact equality: the loader must produce the same float as the nearest float to astropy's
    // double.
    if (p.Data[i] != want && bad++ < 5)
      ADD_FAILURE() << what << " pixel " << i << ": ours " << p.Data[i] << ", astropy " << want;
    // Minimum and maximum are taken over the non-blank expected values only, seeded by the first
    // one. With no non-blank pixel both stay 0.
    mn = any ? std::min(mn, want) : want;
    mx = any ? std::max(mx, want) : want;
    any = true;
  }
  // The statistics leave the blank pixels out.
  EXPECT_EQ(image.DataMin, mn) << what;
  EXPECT_EQ(image.DataMax, mx) << what;
  return bad;
}

struct TCase {
  std::string Name, File;
  // One "image" row of the manifest. Planes counts the planes of a cube, and 1 means a single
  // image.
  int Hdu = -1, Width = 0, Height = 0, Planes = 1;
  bool IsFloat = false;
};

}  // namespace

TEST(FitsFilesInterop, ReadToAstropyValuesBlanksAndCards) {
  if (!HaveAstropy()) GTEST_SKIP() << "peer missing: /usr/bin/python3 with astropy and numpy";
  const std::string dir = PeerFolder();
  std::ifstream manifest(dir + "/manifest.txt");
  ASSERT_TRUE(manifest.good());
  std::map<std::string, TFitsStrings> headers;
  std::string line;
  int images = 0;
  // "image" rows describe a file to read and check. "card" rows hold a header expectation for an
  // image read earlier. "refuse" rows name a file and HDU that the loader must reject with an
  // exact message. Any other kind is ignored.
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "image") {
      TCase c;
      int isFloat = 0;
      in >> c.Name >> c.File >> c.Hdu >> c.Width >> c.Height >> c.Planes >> isFloat;
      c.IsFloat = isFloat != 0;
      const std::vector<double> values = Doubles(dir + "/" + c.Name + ".f64");
      const std::string blanks = testutil::ReadFile(dir + "/" + c.Name + ".blank");
      ASSERT_EQ(values.size(), size_t(c.Width) * c.Height * c.Planes) << c.Name;
      ASSERT_EQ(blanks.size(), values.size()) << c.Name;
      // Every plane of a cube, by its number; plane 1 also as the default choice.
      for (int plane = c.Planes > 1 ? 1 : 0; plane <= c.Planes; ++plane) {
        // For Planes=3 the loop runs planes 1, 2 and 3. For Planes=1 it runs plane 0 (the default
        // choice) and plane 1.
        const std::string what = c.Name + " plane " + std::to_string(plane);
        TLoadResult r = Load(dir + "/" + c.File, c.Hdu, plane);
        ASSERT_TRUE(r.Image) << what << ": " << r.Message;
        const TAImage& im = *r.Image;
        EXPECT_EQ(im.Width(), c.Width) << what;
        EXPECT_EQ(im.Height(), c.Height) << what;
        EXPECT_FALSE(im.IsColor()) << what;
        EXPECT_EQ(im.IsFloat, c.IsFloat) << what;
        EXPECT_EQ(im.Source.Planes, c.Planes) << what;
        // A request for plane 0 must be reported as plane 1.
        EXPECT_EQ(im.Source.Plane, std::max(plane, 1)) << what;
        EXPECT_EQ(im.Header[0].rfind("SIMPLE", 0), 0u) << what;
        // The offset of the plane in samples: for a 10×4 cube, plane 3 starts at 2*40 = 80.
        const size_t offset = size_t(std::max(plane, 1) - 1) * size_t(c.Width) * c.Height;
        EXPECT_EQ(CompareWithPeer(im, values, blanks, offset, what), 0) << what;
        // Headers are kept only from plane 0 or 1, keyed by name. A card row must therefore come
        // after its image row, or the ASSERT on headers.count fails.
        if (plane <= 1) headers[c.Name] = im.Header;
      }
      // A cube opened without a plane shows plane 1 of them.
      if (c.Planes > 1) {
        TLoadResult r = Load(dir + "/" + c.File, c.Hdu, 0);
        ASSERT_TRUE(r.Image);
        EXPECT_EQ(r.Image->Source.Plane, 1);
        EXPECT_FALSE(r.Image->IsColor());
        // One past the last plane must fail to load.
        TLoadResult past = Load(dir + "/" + c.File, c.Hdu, c.Planes + 1);
        EXPECT_FALSE(past.Image) << c.Name;
      }
      ++images;
    } else if (kind == "card") {
      std::string name, key, type, value;
      in >> name >> key >> type;
      std::getline(in, value);
      // getline keeps the space that separated the value from the type. Only that one space is
      // removed, so a value can itself contain spaces.
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      ASSERT_TRUE(headers.count(name)) << line;
      const TFitsStrings& h = headers[name];
      bool found = false;
      if (type == "absent") {
        EXPECT_FALSE(h.HasKey(key)) << line;
      } else if (type == "str") {
        // Trailing blanks are dropped before comparing, since FITS pads string values with spaces.
        std::string got = h.ReadString(key, found);
        while (!got.empty() && got.back() == ' ') got.pop_back();
        EXPECT_TRUE(found) << line;
        EXPECT_EQ(got, value) << line;
      } else {
        // Any type other than "absent" or "str" is compared as a number, exactly, against
        // std::stod of the value.
        EXPECT_EQ(h.ReadNumber(key, found), std::stod(value)) << line;
        EXPECT_TRUE(found) << line;
      }
    } else if (kind == "refuse") {
      std::string file, message;
      int hdu = -1;
      in >> file >> hdu;
      std::getline(in, message);
      if (!message.empty() && message[0] == ' ') message.erase(0, 1);
      TLoadResult r = Load(dir + "/" + file, hdu, 0);
      EXPECT_FALSE(r.Image) << line;
      EXPECT_EQ(r.Message, message) << line;
    }
  }
  // At least 30 images guards against an empty or cut-short manifest passing silently.
  EXPECT_GE(images, 30);
}

TEST(FitsFilesInterop, ThreadsAndVectorsReadTheSame) {
  if (!HaveAstropy()) GTEST_SKIP() << "peer missing: /usr/bin/python3 with astropy and numpy";
  const std::string dir = PeerFolder();
  for (const char* file : {"tile_rice_1_i16.fits", "tile_gzip_2_f32.fits", "nan32.fits",
                           "blank16.fits", "star.fits.gz"}) {
    TLoadResult a = Load(dir + "/" + file, -1, 0);
    // The second load runs without multithreading and vector code. Both are switched back on
    // before any ASSERT, so a failure cannot leave them off for later tests.
    SetPermitMT(false);
    SetPermitSSE(false);
    TLoadResult b = Load(dir + "/" + file, -1, 0);
    SetPermitMT(true);
    SetPermitSSE(true);
    ASSERT_TRUE(a.Image && b.Image) << file;
    // The pixel data is compared bitwise, Count()*4 bytes, as 4-byte floats.
    EXPECT_EQ(std::memcmp(a.Image->MainPlane.Data, b.Image->MainPlane.Data,
                          size_t(a.Image->Count()) * 4),
              0)
        << file;
    EXPECT_EQ(a.Image->BlankCount(), b.Image->BlankCount()) << file;
    EXPECT_EQ(a.Image->DataMin, b.Image->DataMin) << file;
    EXPECT_EQ(a.Image->Background, b.Image->Background) << file;
  }
}

TEST(FitsFilesInterop, BlankPixelsGoBackAsNanOrBlankAndEditsKeepTheirValues) {
  if (!HaveAstropy()) GTEST_SKIP() << "peer missing: /usr/bin/python3 with astropy and numpy";
  const std::string dir = PeerFolder();
  const std::string out = testutil::ScratchDir();
  struct TFile {
    const char* Name;
    int EditX, EditY;  // a blank pixel the edit fills
  };
  // Each file has a blank pixel at the given position. The edited pass turns that pixel into data,
  // and the plain pass keeps it blank.
  for (const TFile& f : {TFile{"nan32", 5, 5}, TFile{"blank16", 3, 2}, TFile{"blanku16", 10, 10}}) {
    for (bool edit : {false, true}) {
      const std::string what = std::string(f.Name) + (edit ? " edited" : "");
      TLoadResult r = Load(dir + "/" + f.Name + ".fits", -1, 0);
      ASSERT_TRUE(r.Image) << what;
      TAImage& im = *r.Image;
      ASSERT_TRUE(im.IsBlank(f.EditX, f.EditY)) << what;
      if (edit) {
        TFillParams p;
        p.Value = 77;
        // A rectangle with X1=X2 and Y1=Y2 fills only the one pixel, with 77.
        p.X1 = p.X2 = f.EditX;
        p.Y1 = p.Y2 = f.EditY;
        FillInside(im, p);
        EXPECT_FALSE(im.IsBlank(f.EditX, f.EditY)) << what;
      }
      const std::string saved = out + "/" + f.Name + (edit ? "_edit" : "") + ".fits";
      std::string message;
      ASSERT_TRUE(SaveImageFile(im, saved, message)) << message;
      std::string printed;
      // saved is given as both input and output prefix, so the peer's .f64 and .blank files land
      // beside the saved file.
      ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + kPeer + " dump " + saved + " " +
                                  saved,
                              &printed, true),
                0)
          << printed;
      const std::vector<double> values = Doubles(saved + ".f64");
      const std::string blanks = testutil::ReadFile(saved + ".blank");
      ASSERT_EQ(values.size(), size_t(im.Count())) << what;
      int bad = 0;
      for (int i = 0; i < im.Count(); ++i) {
        // astropy's blank marks must match ours at every pixel. Values are compared only at pixels
        // that are not blank.
        if ((blanks[size_t(i)] != 0) != im.MainPlane.IsBlankAt(i) && bad++ < 5)
          ADD_FAILURE() << what << " pixel " << i << " blank in astropy " << int(blanks[size_t(i)]);
        if (!im.MainPlane.IsBlankAt(i) && float(values[size_t(i)]) != im.MainPlane.Data[i] && bad++ < 5)
          ADD_FAILURE() << what << " pixel " << i << ": " << values[size_t(i)] << " saved for "
                        << im.MainPlane.Data[i];
      }
      EXPECT_EQ(bad, 0) << what;
      // The row-major index y*Width+x of the filled pixel must read back as 77.
      if (edit) { EXPECT_EQ(values[size_t(f.EditY * im.Width() + f.EditX)], 77.0) << what; }
      // And read back by ourselves: the same marks.
      TLoadResult back = Load(saved, -1, 0);
      ASSERT_TRUE(back.Image);
      EXPECT_EQ(back.Image->BlankCount(), im.BlankCount()) << what;
    }
  }
}
