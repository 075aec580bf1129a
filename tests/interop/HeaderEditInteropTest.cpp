// Headers the header editor accepts make files the peers take: an edited, saved header passes
// fitsverify and reads in astropy with its strict verification, card values as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/HeaderCheck.h"
#include "core/ImaColor.h"
#include "doc/DocHeaderEdit.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"

namespace {

// verify('exception') raises on any card that does not conform, which fails the run. The script
// then prints the parsed values, and for UNSET prints True if its value is None, else the name of
// its type.
const char* kVerify = R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    f.verify('exception')
    h = f[0].header
    print(h['OBJECT'], '|', repr(h['GAIN']), '|', h['FLAG'], '|', h['CPLX'], '|',
          h['ESO DET DIT'], '|', h['UNSET'] is None or type(h['UNSET']).__name__)
)";

TEST(HeaderEditInterop, AcceptedEditsMakeFilesThePeersTake) {
  const bool verify = testutil::HavePeer("/usr/bin/fitsverify");
  const bool python = testutil::HavePeer(testutil::kPython) &&
                      testutil::Run(std::string(testutil::kPython) + " -c 'import astropy'") == 0;
  if (!verify && !python) GTEST_SKIP() << "no fitsverify and no Debian python with astropy";
  const std::string dir = testutil::ScratchDir();
  for (bool color : {false, true}) {
    auto doc = TAstroDocument::NewBlank(30, 20, color, true);
    // Plane(i) can be null for a grey image; the colour planes are filled with 100, 200 and 300.
    for (int i = 0; i < 3; ++i)
      if (TBWImage* p = doc->Image->Plane(i)) p->Fill(float(100 * (i + 1)));
    doc->Image->SetDefaultHeader(16);
    std::vector<std::string> l = doc->Image->Header.Lines;
    // The cards are inserted before the last header line. They cover a doubled apostrophe in a
    // string, a D exponent, a logical, a complex value, a card with no value, a HIERARCH key,
    // HISTORY, and an empty line.
    l.insert(l.end() - 1, "OBJECT  = 'Orion''s sword'     / the target");
    l.insert(l.end() - 1, "GAIN    =              1.5D-01 / e-/ADU");
    l.insert(l.end() - 1, "FLAG    =                    T");
    l.insert(l.end() - 1, "CPLX    = (1.0, -2)");
    l.insert(l.end() - 1, "UNSET   =");
    l.insert(l.end() - 1, "HIERARCH ESO DET DIT = 2.5");
    l.insert(l.end() - 1, "HISTORY edited by hand");
    l.insert(l.end() - 1, "");
    std::string text;
    for (const std::string& s : l) text += s + "\n";
    // Applied must be true for this whole text; otherwise r.Message() explains why it was refused.
    const THeaderApplyResult r = ApplyHeaderText(*doc, text);
    ASSERT_TRUE(r.Applied) << r.Message();
    doc->PrepareHeaderForSave(DocOptions());
    const std::string path = dir + (color ? "/colour.fits" : "/grey.fits");
    std::string message;
    ASSERT_TRUE(SaveImageFile(*doc->Image, path, message)) << message;
    if (verify) {
      std::string report;
      testutil::Run("/usr/bin/fitsverify " + path, &report, true);
      EXPECT_NE(report.find("and 0 error(s)"), std::string::npos) << report;
    }
    if (python) {
      const std::string script = dir + "/verify.py";
      testutil::WriteFile(script, kVerify);
      std::string out;
      ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + script + " " + path, &out,
                              true),
                0)
          << out;
      // The doubled quote reads as one apostrophe, 1.5D-01 as 0.15, (1.0, -2) as (1-2j), and UNSET
      // as None.
      EXPECT_EQ(out, "Orion's sword | 0.15 | True | (1-2j) | 2.5 | True\n");
    }
  }
}

}  // namespace
