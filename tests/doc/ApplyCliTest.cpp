// nubila-cli apply end to end: each operation run by the program on a file gives the same
// pixels, size, format and annotations as the same operation run in this process on the
// same document.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "DocTestUtil.h"
#include "PlainOps.h"
#include "TestUtil.h"
#include "doc/Commands.h"
#include "doc/DocGeometry.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "ops/IPTransform.h"

using namespace doctest;

namespace {

struct TApplyCase {
  const char* Args;
};

const TApplyCase kCases[] = {
    {"flip-h"}, {"flip-v"}, {"rotate180"}, {"rotate-left"}, {"rotate-right"}, {"rotate 12.5"},
    {"resize 0.5 bicubic"}, {"resize 0.5"}, {"resize 37x21 gauss"}, {"crop 3 4 30 20"},
    {"crop -5 -5 10 10"}, {"bin 2"}, {"bin 1.5"}, {"bin 3"}, {"shift 3.5 -2"}, {"shift 2 1"},
    {"repair-row 10"}, {"repair-col 0"}, {"x-average 10 5"}, {"y-median 3 12"},
    {"fill-inside 100 0 overwrite 2 3 12 9"}, {"fill-outside 7 0 subtract 2 3 12 9"},
    {"to-float"}, {"to-int"}, {"to-grey"}, {"to-color"}, {"add-offset 2.25"},
    {"multiply 1.5"}, {"divide 4"}, {"normalize 1000"}, {"clamp-min 5000 -1"},
    {"clamp-max 10000 7"}, {"flip-rows"}, {"green-channel"},
};

std::vector<std::string> Split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A colour float image with a soft selection-free picture, an annotation and a solution.
void WriteSource(const std::string& path) {
  auto doc = MakeDoc(40, 24, true, true);
  TAImage& im = *doc->Image;
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) im.Plane(i)->Row(y)[x] = float((x * 37 + y * 101 + i * 7) % 997) + 0.25f;
  const double s[8] = {1.5, -0.2, -1.1e-5, 2e-6, 2e-4, 3e-6, 1.2e-5, -1.4e-4};
  std::copy(s, s + 8, im.Astrometry);
  im.HasAstrometry = true;
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akCircle;
  a->X1 = 8, a->Y1 = 6, a->X2 = 12, a->Y2 = 10;
  a->Text = "target";
  doc->Annotations.Add(std::move(a));
  doc->RecomputeStatistics();
  doc->PrepareHeaderForSave(DocOptions());
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, path, message)) << message;
}

}  // namespace

TEST(ApplyCli, EveryOperationMatchesTheInProcessRun) {
  const std::string dir = testutil::ScratchDir();
  const std::string src = dir + "/src.fits";
  WriteSource(src);
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Args);
    const std::string out = dir + "/out" + std::to_string(index++) + ".fits";
    std::string text;
    ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + out + " " + c.Args,
                            &text, true),
              0)
        << text;

    // The same in process: load, document, operation, header, save.
    TLoadResult r = LoadImage(src);
    ASSERT_TRUE(r.Image);
    auto doc = TAstroDocument::FromImage(std::move(r.Image));
    doc->ReadAnnotationsFromHeader();
    std::vector<std::string> words = Split(c.Args);
    std::string name = words[0];
    words.erase(words.begin());
    TAstroDocument* made = nullptr;  // owned by the headless set
    std::string message;
    ASSERT_EQ(RunCommandArgs(*doc, name, words, made, message), TCommandStatus::Done) << message;
    TAstroDocument& expected = made ? *made : *doc;

    TLoadResult got = LoadImage(out);
    ASSERT_TRUE(got.Image);
    EXPECT_EQ(got.Image->Width(), expected.Image->Width());
    EXPECT_EQ(got.Image->Height(), expected.Image->Height());
    EXPECT_EQ(got.Image->IsColor(), expected.Image->IsColor());
    // The file holds float data for a float image; integer data in 16 or 32 bits.
    EXPECT_TRUE(SamePixels(*got.Image, *expected.Image));
    auto back = TAstroDocument::FromImage(std::move(got.Image));
    back->ReadAnnotationsFromHeader();
    ASSERT_EQ(back->Annotations.Count(), expected.Annotations.Count());
    if (back->Annotations.Count() > 0) {
      EXPECT_EQ(back->Annotations.Item(0)->X1, expected.Annotations.Item(0)->X1);
      EXPECT_EQ(back->Annotations.Item(0)->Y2, expected.Annotations.Item(0)->Y2);
    }
    EXPECT_EQ(back->Image->HasAstrometry, expected.Image->HasAstrometry);
  }
}

// The command line keeps no undo copy and lets a rotation or a resize give its source's memory
// back as it goes; the files it writes are byte for byte those of the viewer's road (undo copy
// taken, source kept), on an image large enough for the source to give whole pages back.
TEST(ApplyCli, WithoutUndoTheFilesAreTheSame) {
  const std::string dir = testutil::ScratchDir();
  const std::string src = dir + "/large.fits";
  {
    auto doc = MakeDoc(1500, 900, true, false);
    TAImage& im = *doc->Image;
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1500; ++x) im.Plane(i)->Row(y)[x] = float(1 + (x * 37 + y * 101 + i * 7) % 30011);
    const double sol[8] = {1.5, -0.2, -1.1e-5, 2e-6, 2e-4, 3e-6, 1.2e-5, -1.4e-4};
    std::copy(sol, sol + 8, im.Astrometry);
    im.HasAstrometry = true;
    doc->RecomputeStatistics();
    doc->PrepareHeaderForSave(DocOptions());
    std::string message;
    ASSERT_TRUE(SaveImageFile(im, src, message)) << message;
  }
  for (const char* args : {"flip-h", "rotate180", "rotate 17.5", "rotate -100", "rotate 45", "bin 2",
                           "shift 3.5 -2", "to-grey", "resize 1.5", "resize 1.3 gauss",
                           "resize 0.4 bicubic", "resize 0.15"}) {
    SCOPED_TRACE(args);
    const std::string cli = dir + "/cli.fits", kept = dir + "/kept.fits";
    std::string text;
    ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + cli + " " + args,
                            &text, true),
              0)
        << text;
    TLoadResult r = LoadImage(src);
    ASSERT_TRUE(r.Image);
    auto doc = TAstroDocument::FromImage(std::move(r.Image));
    doc->ReadAnnotationsFromHeader();
    ASSERT_TRUE(doc->KeepsUndo && !doc->PixelsReadOnce);
    std::vector<std::string> words = Split(args);
    const std::string name = words[0];
    words.erase(words.begin());
    TAstroDocument* made = nullptr;  // owned by the headless set
    std::string message;
    ASSERT_EQ(RunCommandArgs(*doc, name, words, made, message), TCommandStatus::Done) << message;
    // The viewer's road kept what it needs: the undo copy of a change in place, the source of
    // a new image.
    if (made)
      EXPECT_EQ(doc->Image->Width(), 1500);
    else
      EXPECT_TRUE(doc->CanUndo());
    TAstroDocument& target = made ? *made : *doc;
    target.PrepareHeaderForSave(DocOptions());
    ASSERT_TRUE(SaveImageFile(*target.Image, kept, message)) << message;
    EXPECT_TRUE(testutil::ReadFile(cli) == testutil::ReadFile(kept));
  }
}

// A few results checked against the operations themselves rather than against the registry.
TEST(ApplyCli, ResultsAgreeWithTheImageOperations) {
  const std::string dir = testutil::ScratchDir();
  const std::string src = dir + "/src.fits";
  WriteSource(src);
  struct {
    const char* Args;
    std::function<void(TAImage&)> Direct;  // in place on a loaded copy
  } cases[] = {
      {"flip-h", [](TAImage& im) { FlipImage(im, true); }},
      {"shift 3.5 -2", [](TAImage& im) { ShiftFast(im, false, true, 3.5, -2); }},
      {"repair-row 10", [](TAImage& im) { oracle::RepairRow(im, 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::string out = dir + "/direct.fits";
    ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + out + " " + c.Args), 0);
    TLoadResult want = LoadImage(src);
    ASSERT_TRUE(want.Image);
    c.Direct(*want.Image);
    TLoadResult got = LoadImage(out);
    ASSERT_TRUE(got.Image);
    EXPECT_TRUE(SamePixels(*got.Image, *want.Image));
  }
  // A star keeps its sky position through a turn written to disk.
  const std::string turned = dir + "/turned.fits";
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + turned + " rotate-right"), 0);
  TLoadResult a = LoadImage(src), b = LoadImage(turned);
  ASSERT_TRUE(a.Image && b.Image && b.Image->HasAstrometry);
  double ra0, dec0, ra1, dec1;
  a.Image->PixelToSky(30, 5, ra0, dec0);
  b.Image->PixelToSky(5, 39 - 30, ra1, dec1);  // right: (x, y) -> (y, W - 1 - x)
  EXPECT_NEAR(ra1, ra0, 1e-8);
  EXPECT_NEAR(dec1, dec0, 1e-8);
}

TEST(ApplyCli, BadInvocationsAreUsageErrorsAndWriteNothing) {
  const std::string dir = testutil::ScratchDir();
  const std::string src = dir + "/src.fits";
  WriteSource(src);
  const std::string out = dir + "/never.fits";
  struct {
    const char* Args;
    int Status;
    const char* Says;
  } cases[] = {
      {"spin", 2, "unknown operation"},
      {"shift 3", 2, "usage: apply IN OUT shift DX DY"},
      {"shift 40 0", 2, "incorrect value"},   // |dx| must stay within width - 1
      {"repair-row 24", 2, "incorrect value"},
      {"rotate abc", 2, "not a number"},
      {"rotate 400", 2, "-360..360"},
      {"resize 0x10", 2, "outside 1 x 1"},
      {"bin 4", 2, "usage"},
      {"crop 1 2 3", 2, "usage"},
      {"fill-inside 1 0 sideways 0 0 3 3", 2, "usage"},
      {"fill-inside 1 0 add 0 0 99 3", 2, "incorrect value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    std::string text;
    EXPECT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + out + " " + c.Args,
                            &text, true),
              c.Status);
    EXPECT_NE(text.find(c.Says), std::string::npos) << text;
    EXPECT_FALSE(std::ifstream(out).good());
  }
  std::string text;
  EXPECT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + dir + "/missing.fits " + out +
                              " flip-h",
                          &text, true),
            1);
}

TEST(ApplyCli, HelpNamesEveryOperation) {
  std::string help;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " --help", &help), 0);
  EXPECT_NE(help.find("apply IN OUT OPERATION [PARAMS...]"), std::string::npos);
  for (const TCommand& row : CommandTable())
    if (row.CommandLine) { EXPECT_NE(help.find(std::string("  ") + row.Id), std::string::npos) << row.Id; }
}

TEST(ApplyCli, TwoImageOperationTakesTheSecondFile) {
  const std::string dir = testutil::ScratchDir();
  const std::string src = dir + "/src.fits", out = dir + "/sum.fits";
  WriteSource(src);
  std::string text;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + out +
                              " add-image " + src, &text, true),
            0)
      << text;
  TLoadResult a = LoadImage(src), b = LoadImage(out);
  ASSERT_TRUE(a.Image && b.Image);
  EXPECT_EQ(b.Image->MainPlane.At(7, 3), 2 * a.Image->MainPlane.At(7, 3));
  EXPECT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " apply " + src + " " + out +
                              " add-image " + dir + "/missing.fits", &text, true),
            1);
  EXPECT_NE(text.find("missing.fits"), std::string::npos) << text;
}

TEST(ApplyCli, AnOperationOutOfMemoryFailsAndWritesNothing) {
  NUBILA_SKIP_UNDER_ASAN();
  // An 8000 x 6000 8-bit grey image: reading it takes one 192 MB plane, making it colour two
  // more. Within a 400 MB address space (one malloc arena and small thread stacks, so that the
  // machine's processor count hardly moves the figure) the read fits and the conversion does
  // not.
  const std::string dir = testutil::ScratchDir();
  const std::string in = dir + "/grey.fits", out = dir + "/out.fits";
  std::string header;
  for (const std::string card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                                 "NAXIS   =                    2", "NAXIS1  =                 8000",
                                 "NAXIS2  =                 6000", "END"})
    header += card + std::string(80 - card.size(), ' ');
  header.resize(2880, ' ');
  std::string data(size_t(8000) * 6000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i % 251);
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  testutil::WriteFile(in, header + data);
  testutil::WriteFile(out, "the result of an earlier run");
  const std::string limited = "ulimit -s 1024; ulimit -v 400000; MALLOC_ARENA_MAX=1 exec " + std::string(NUBILA_CLI_PATH);
  std::string text;
  ASSERT_EQ(testutil::Run(limited + " info " + in, &text, true), 0) << text;
  EXPECT_EQ(testutil::Run(limited + " apply " + in + " " + out + " to-color", &text, true), 1) << text;
  EXPECT_NE(text.find("Out of memory"), std::string::npos) << text;
  EXPECT_TRUE(testutil::ReadFile(out) == "the result of an earlier run");
}
