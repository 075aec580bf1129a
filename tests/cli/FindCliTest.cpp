// nubila-cli find and set-radec: the JSON of a resolution, the exit codes, and the cards
// written into a copy of an image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "astro/EphemFixtures.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {

// Wraps s in single quotes for the shell and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s' and a path with spaces or quotes stays one argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Code stays -1 until Cli stores the exit status from testutil::Run.
struct TRun {
  int Code = -1;
  std::string Out, Err;
};

// args goes to the shell unquoted, so callers Quote any path or multi-word value themselves. The
// stderr file name carries the process id so that test processes running at the same time do not
// share it, and it is removed once read.
TRun Cli(const std::string& args) {
  TRun r;
  const std::string errFile = std::string(NUBILA_SCRATCH_DIR) + "/find-stderr-" + std::to_string(::getpid()) + ".txt";
  r.Code = testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + Quote(errFile), &r.Out);
  r.Err = testutil::ReadFile(errFile);
  std::filesystem::remove(errFile);
  return r;
}

// A parse failure is only a non-fatal expectation that prints the raw stdout; the empty object
// returned then makes the later key checks fail instead of crashing.
QJsonObject Json(const TRun& r) {
  QJsonParseError err;
  const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &err);
  EXPECT_EQ(err.error, QJsonParseError::NoError) << r.Out;
  return d.object();
}

TEST(CliFind, CoordinatesStarsAndTheMoon) {
  TRun r = Cli("find '18 53.7  +33 06' --date 2024-03-15T06:00:00");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Scripts read the keys in this order.
  size_t last = 0;
  // Each key's first occurrence in the raw stdout must lie strictly after the previous one; a
  // parsed QJsonObject would not keep this order.
  for (const char* k : {"\"text\"", "\"jd\"", "\"kind\"", "\"kind_text\"", "\"name\"", "\"ra\"", "\"dec\"",
                        "\"labels\"", "\"magnitude\"", "\"parallax\""}) {
    const size_t at = r.Out.find(k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
  QJsonObject o = Json(r);
  EXPECT_EQ(o["kind"].toString(), "coordinates");
  // 18 h 53.7 m is 18.895 h, and 18.895 × 15 = 283.425°; +33° 06' is 33.1°. 06:00 is a quarter day
  // past the .5 at which a Julian date's midnight falls, so the fraction is .75.
  EXPECT_DOUBLE_EQ(o["ra"].toDouble(), 283.425);
  EXPECT_DOUBLE_EQ(o["dec"].toDouble(), 33.1);
  EXPECT_DOUBLE_EQ(o["jd"].toDouble(), 2460384.75);
  const QJsonArray labels = o["labels"].toArray();
  ASSERT_EQ(labels.size(), 6);
  // 0.7 min is 42 s, which gives 18 53 42.000; label 1 is the same right ascension in decimal
  // hours and label 3 the declination in degrees, minutes and seconds.
  EXPECT_EQ(labels[0].toString(), "18 53 42.000");
  EXPECT_EQ(labels[1].toString(), "18.89500");
  EXPECT_EQ(labels[2].toString(), QString::fromUtf8("283.42500\xC2\xB0"));
  EXPECT_EQ(labels[3].toString(), "+33 06 00.00");
  EXPECT_TRUE(o["magnitude"].isNull());

  o = Json(Cli("find vega"));
  EXPECT_EQ(o["kind"].toString(), "star");
  EXPECT_EQ(o["kind_text"].toString(), "Star");
  o = Json(Cli("find luna --date 2024-03-15"));
  EXPECT_EQ(o["kind"].toString(), "moon");
  EXPECT_EQ(o["kind_text"].toString(), "Luna");
}

TEST(CliFind, CatalogueBodiesAndFailures) {
  const std::string dir = testutil::ScratchDir();
  ephemtest::TMpcElements vesta;
  vesta.Desig = "00004";
  vesta.Readable = "(4) Vesta";
  vesta.A = 2.36;
  vesta.E = 0.09;
  vesta.H = 3.2;
  // One valid Vesta line is followed by a malformed one; the entry count of 1 checked below shows
  // the bad line is skipped instead of failing the whole load.
  testutil::WriteFile(dir + "/MPCORB.DAT", ephemtest::MpcorbLine(vesta) + "\nbroken " + std::string(40, '.') + "\n");
  TRun r = Cli("find 4 --date 2024-03-15T06:00:00 --mpc " + Quote(dir));
  ASSERT_EQ(r.Code, 0) << r.Err;
  QJsonObject o = Json(r);
  EXPECT_EQ(o["kind"].toString(), "asteroid");
  EXPECT_EQ(o["name"].toString(), "(4) Vesta");
  EXPECT_TRUE(o["magnitude"].isDouble());
  EXPECT_TRUE(o["kind_text"].toString().startsWith("Asteroid,  m = "));
  EXPECT_EQ(o["catalog"].toObject()["entries"].toInt(), 1);
  // Parallax moves the body a little.
  QJsonObject p = Json(Cli("find 4 --date 2024-03-15T06:00:00 --mpc " + Quote(dir) + " --parallax 45,10"));
  EXPECT_TRUE(p["parallax"].toBool());
  EXPECT_NE(p["ra"].toDouble(), o["ra"].toDouble());
  // The topocentric shift must be nonzero but under 0.01 degrees of right ascension.
  EXPECT_NEAR(p["ra"].toDouble(), o["ra"].toDouble(), 0.01);

  // A name that resolves to nothing exits 1 with a message and prints nothing on stdout, unlike
  // the usage errors below, which exit 2.
  r = Cli("find 'Vega 1'");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("nothing resolves"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
  r = Cli("find vesta --mpc " + Quote(dir + "/missing"));
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("MPCORB.dat - Not found."), std::string::npos) << r.Err;
  // An element file that is a FIFO or a device is refused, not read for ever (the time limit
  // only keeps a reader that does read it from holding up the suite).
  for (const char* kind : {"fifo", "device"}) {
    // For fifo, MPCORB.DAT is a named pipe that has no writer; for device, it is a symlink to
    // /dev/zero.
    SCOPED_TRACE(kind);
    const std::string special = dir + "/" + kind;
    std::filesystem::create_directories(special);
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo((special + "/MPCORB.DAT").c_str(), 0600), 0);
    else
      std::filesystem::create_symlink("/dev/zero", special + "/MPCORB.DAT");
    const std::string errFile = special + "/stderr.txt";
    const int code = testutil::Run("timeout 20 " + std::string(NUBILA_CLI_PATH) + " find vesta --mpc " +
                                   Quote(special) + " 2>" + Quote(errFile));
    // timeout exits 124 when it kills the run, so expecting 1 tells a refusal apart from a hang.
    EXPECT_EQ(code, 1) << testutil::ReadFile(errFile);
  }
  // Each of these is a command-line error: a missing or extra argument, an out-of-range date or
  // parallax, or an unknown option. Each must exit 2.
  for (const char* bad : {"find", "find vega --date 2024-13-01", "find vega --parallax 95,0", "find vega --bogus",
                          "find a b", "set-radec x y"})
    EXPECT_EQ(Cli(bad).Code, 2) << bad;
}

TEST(CliSetRaDec, WritesTheCardsIntoACopy) {
  const std::string dir = testutil::ScratchDir();
  TAImage img;
  // An 8 x 6 frame whose DATE-OBS is the only source of the time; no --date is passed below.
  img.Allocate(8, 6, false);
  img.Header.SetDefaultHeader(8, 6, false, 16);
  img.Header.WriteString("DATE-OBS", "2024-03-15T06:00:00", true);
  std::string message;
  ASSERT_TRUE(SaveImageFile(img, dir + "/in.fits", message)) << message;
  const std::string before = testutil::ReadFile(dir + "/in.fits");

  TRun r = Cli("set-radec " + Quote(dir + "/in.fits") + " " + Quote(dir + "/out.fits") + " moon");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const QJsonObject o = Json(r);
  EXPECT_DOUBLE_EQ(o["jd"].toDouble(), 2460384.75);  // the frame's date
  // The input's bytes are unchanged, so set-radec writes only the copy.
  EXPECT_EQ(testutil::ReadFile(dir + "/in.fits"), before);
  TLoadResult out = LoadImage(dir + "/out.fits");
  ASSERT_TRUE(out.Image) << out.Message;
  // The cards are compared with the formatted JSON coordinates, so the file and the report must
  // agree.
  EXPECT_EQ(out.Image->Header.ReadString("RA"), FormatHms1(o["ra"].toDouble()));
  EXPECT_EQ(out.Image->Header.ReadString("DEC"), FormatDms0(o["dec"].toDouble()));

  // When resolution fails, the run exits 1 and leaves no output file behind.
  r = Cli("set-radec " + Quote(dir + "/in.fits") + " " + Quote(dir + "/none.fits") + " 'M 51'");
  EXPECT_EQ(r.Code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.fits"));
}

}  // namespace
