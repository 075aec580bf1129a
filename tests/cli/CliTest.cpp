// The command line tool, run as a separate process the way scripts use it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct TCliRun {
  int Code = -1;
  std::string Out, Err;
};

TCliRun Cli(const std::string& args) {
  TCliRun r;
  // Not under ScratchDir(): asking for it again would empty the test's folder.
  std::string errFile = std::string(NUBILA_SCRATCH_DIR) + "/cli-stderr-" +
                        std::to_string(::getpid()) + ".txt";
  r.Code = testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + Quote(errFile), &r.Out);
  r.Err = testutil::ReadFile(errFile);
  std::filesystem::remove(errFile);
  return r;
}

// A grey image through our own writer; fill gets (x, y).
void WriteImage(const std::string& path, int w, int h, bool isFloat,
                const std::function<float(int, int)>& fill, const std::string& object = "") {
  TAImage img;
  img.Allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.MainPlane.SetPixel(x, y, fill(x, y));
  img.IsFloat = isFloat;
  img.Header.SetDefaultHeader(w, h, false, isFloat ? -32 : 16);
  if (!object.empty()) img.Header.WriteString("OBJECT", object, true);
  std::string message;
  ASSERT_TRUE(SaveImageFile(img, path, message)) << message;
}

// A FITS file written byte by byte, for headers our writer would never produce.
std::string RawFits(const std::vector<std::string>& cards, int w, int h) {
  std::string text;
  for (const std::string& c : cards) text += (c + std::string(80, ' ')).substr(0, 80);
  text += (std::string("END") + std::string(80, ' ')).substr(0, 80);
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  std::string data(static_cast<size_t>(w) * h, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return text + data;
}

QJsonObject ParseInfo(const TCliRun& r) {
  QJsonParseError err;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &err);
  EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n" << r.Out;
  EXPECT_TRUE(doc.isObject());
  return doc.object();
}

TEST(CliInfo, ReportsImageWrittenByOurWriter) {
  std::string dir = testutil::ScratchDir(), path = dir + "/grey.fits";
  WriteImage(path, 6, 4, false, [](int x, int y) { return float(100 * y + x - 50); },
             "say \"hi\" \\ there");
  TCliRun r = Cli("info " + Quote(path));
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  ASSERT_FALSE(r.Out.empty());
  EXPECT_EQ(r.Out.back(), '\n');
  EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1) << "one line, one object";

  // Scripts rely on the order of the keys, which QJsonObject does not keep: check the text.
  const char* keys[] = {"width",     "height",    "color",    "bitpix", "is_float", "min",
                        "max",       "background", "view_low", "view_high", "transfer", "header",
                        "hdu",       "plane",     "planes",   "blank_pixels"};
  size_t last = 0;
  for (const char* k : keys) {
    std::string quoted = "\"";
    quoted.append(k).append("\":");
    size_t at = r.Out.find(quoted);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }

  QJsonObject o = ParseInfo(r);
  EXPECT_EQ(o.size(), 16);
  EXPECT_EQ(o["hdu"].toInt(), 0);
  EXPECT_EQ(o["plane"].toInt(), 1);
  EXPECT_EQ(o["planes"].toInt(), 1);
  EXPECT_EQ(o["blank_pixels"].toInt(), 0);
  EXPECT_EQ(o["width"].toInt(), 6);
  EXPECT_EQ(o["height"].toInt(), 4);
  EXPECT_EQ(o["color"], QJsonValue(false));
  EXPECT_EQ(o["bitpix"].toDouble(), 16.0);
  EXPECT_EQ(o["is_float"], QJsonValue(false));
  EXPECT_EQ(o["min"].toDouble(), -50.0);
  EXPECT_EQ(o["max"].toDouble(), 255.0);
  for (const char* k : {"background", "view_low", "view_high"}) EXPECT_TRUE(o[k].isDouble()) << k;
  EXPECT_LE(o["view_low"].toDouble(), o["view_high"].toDouble());
  ASSERT_TRUE(o["transfer"].isDouble());
  EXPECT_EQ(o["transfer"].toDouble(), std::floor(o["transfer"].toDouble()));

  // The header must match what the loader gives the same file.
  TLoadResult loaded = LoadImage(path);
  ASSERT_TRUE(loaded.Image) << loaded.Message;
  QJsonArray cards = o["header"].toArray();
  ASSERT_EQ(cards.size(), loaded.Image->Header.Count());
  for (int i = 0; i < cards.size(); ++i)
    EXPECT_EQ(cards[i].toString().toStdString(), loaded.Image->Header[i]);
  EXPECT_TRUE(cards.last().toString().startsWith("END"));
  EXPECT_TRUE(cards.contains(QJsonValue("OBJECT  = 'say \"hi\" \\ there'")))
      << r.Out;
}

TEST(CliInfo, FloatStatisticsReadBackExactly) {
  std::string path = testutil::ScratchDir() + "/float.fits";
  const float lo = 0.1f, hi = 1.25e18f;  // below 2^63, where statistics stop
  WriteImage(path, 3, 3, true, [&](int x, int y) { return x == 0 && y == 0 ? lo : (x == 2 && y == 2 ? hi : 1.0f / 3.0f); });
  TCliRun r = Cli("info " + Quote(path));
  ASSERT_EQ(r.Code, 0) << r.Err;
  QJsonObject o = ParseInfo(r);
  EXPECT_EQ(o["is_float"], QJsonValue(true));
  EXPECT_EQ(o["bitpix"].toDouble(), -32.0);
  // Shortest text that still reads back to the very same float.
  EXPECT_EQ(static_cast<float>(o["min"].toDouble()), lo);
  EXPECT_EQ(static_cast<float>(o["max"].toDouble()), hi);
  EXPECT_NE(r.Out.find("\"min\":0.1,"), std::string::npos) << r.Out;
}

TEST(CliInfo, HeaderBytesBecomeValidJson) {
  // Quotes, backslashes, control characters and Latin-1 letters straight from a file; the
  // letters come out as their Latin-1 code points whatever form the loader keeps them in.
  const std::string odd = "COMMENT q\"b\\t\tc\x01" "d\x7f" "caf\xe9 \xff";
  std::string path = testutil::ScratchDir() + "/odd.fits";
  testutil::WriteFile(path, RawFits({"SIMPLE  =                    T", "BITPIX  =                    8",
                                     "NAXIS   =                    2", "NAXIS1  =                    4",
                                     "NAXIS2  =                    2", odd},
                                    4, 2));
  TCliRun r = Cli("info " + Quote(path));
  ASSERT_EQ(r.Code, 0) << r.Err;
  for (unsigned char c : r.Out) EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << int(c);
  EXPECT_NE(r.Out.find(R"(q\"b\\t\tc\u0001d\u007fcaf\u00e9 \u00ff")"), std::string::npos) << r.Out;
  QJsonObject o = ParseInfo(r);
  EXPECT_EQ(o["bitpix"].toDouble(), 8.0);
  EXPECT_TRUE(o["header"].toArray().contains(QJsonValue(QString::fromLatin1(odd))));
}

TEST(CliConvert, FitsRoundTripKeepsPixels) {
  struct TCase {
    const char* Name;
    bool IsFloat;
    std::function<float(int, int)> Fill;
  } cases[] = {
      {"bytes", false, [](int x, int y) { return float((x * 37 + y * 11) % 256); }},
      {"signed16", false, [](int x, int y) { return float(x * 1000 - y * 997); }},
      {"unsigned16", false, [](int x, int y) { return float(65535 - x * 1500 - y); }},
      {"int32", false, [](int x, int y) { return float(-100000 * x + 7 * y); }},
      {"float", true, [](int x, int y) { return 0.1f * x - 1e-3f * y; }},
  };
  std::string dir = testutil::ScratchDir();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string in = dir + "/" + c.Name + ".fits", out = dir + "/" + c.Name + "-out.fit";
    WriteImage(in, 17, 9, c.IsFloat, c.Fill, c.Name);
    TCliRun r = Cli("convert " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    TLoadResult a = LoadImage(in), b = LoadImage(out);
    ASSERT_TRUE(a.Image && b.Image) << b.Message;
    ASSERT_EQ(b.Image->Width(), 17);
    ASSERT_EQ(b.Image->Height(), 9);
    EXPECT_EQ(b.Image->IsFloat, c.IsFloat);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 17; ++x) ASSERT_EQ(a.Image->GetPixel(x, y), b.Image->GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(b.Image->Header.ReadString("OBJECT"), c.Name);
  }
}

TEST(CliErrors, ExitCodesAndMessages) {
  std::string dir = testutil::ScratchDir();
  std::string good = dir + "/good.fits", text = dir + "/text.fits", folder = dir + "/x.fits";
  std::string missing = dir + "/missing.fits", outFolder = dir + "/y.fits";
  WriteImage(good, 4, 4, false, [](int x, int y) { return float(x + y); });
  testutil::WriteFile(text, "This is not a FITS file, only some words of text.\n");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(outFolder);
  const std::string noDir = dir + "/no/such/folder/out.fits";

  struct TCase {
    std::string Args;
    int Code;
    std::string Err;  // expected start of stderr
  } cases[] = {
      {"info " + Quote(missing), 1, "nubila-cli: Incompatible file format: " + missing + "\n"},
      {"info " + Quote(text), 1, "nubila-cli: Incompatible file format: " + text + "\n"},
      {"info " + Quote(folder), 1, "nubila-cli: Incompatible file format: " + folder + "\n"},
      {"convert " + Quote(missing) + " " + Quote(dir + "/o.fits"), 1,
       "nubila-cli: Incompatible file format: " + missing + "\n"},
      {"convert " + Quote(good) + " " + Quote(noDir), 1,
       "nubila-cli: Cannot write file to disk: " + noDir + "\n"},
      {"convert " + Quote(good) + " " + Quote(outFolder), 1,
       "nubila-cli: Cannot write file to disk: " + outFolder + "\n"},
      {"sample " + Quote(noDir), 1, "nubila-cli: Cannot write file to disk: " + noDir + "\n"},
      {"", 2, "Usage: nubila-cli"},
      {"frobnicate x", 2, "nubila-cli: unknown command 'frobnicate'\nUsage: nubila-cli"},
      {"info", 2, "nubila-cli: info takes one FILE\nUsage:"},
      {"info a b", 2, "nubila-cli: info takes one FILE\nUsage:"},
      {"convert " + Quote(good), 2, "nubila-cli: convert takes IN and OUT\nUsage:"},
      {"sample", 2, "nubila-cli: sample takes OUT\nUsage:"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    TCliRun r = Cli(c.Args);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Out, "") << "nothing on stdout when failing";
    EXPECT_EQ(r.Err.substr(0, c.Err.size()), c.Err);
  }
  // A failed write leaves no half-written file behind.
  EXPECT_TRUE(std::filesystem::is_directory(outFolder));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outFolder), {}), 0);

  TCliRun help = Cli("--help");
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Out.rfind("Usage: nubila-cli", 0), 0u);
}

TEST(CliSample, DeterministicStarFieldWithHeader) {
  std::string dir = testutil::ScratchDir(), a = dir + "/a.fits", b = dir + "/b.fits";
  ASSERT_EQ(Cli("sample " + Quote(a)).Code, 0);
  ASSERT_EQ(Cli("sample " + Quote(b)).Code, 0);
  std::string bytesA = testutil::ReadFile(a);
  ASSERT_FALSE(bytesA.empty());
  EXPECT_EQ(bytesA.size() % 2880, 0u);
  EXPECT_TRUE(bytesA == testutil::ReadFile(b)) << "two runs must give the same bytes";

  TCliRun r = Cli("info " + Quote(a));
  ASSERT_EQ(r.Code, 0) << r.Err;
  QJsonObject o = ParseInfo(r);
  EXPECT_EQ(o["width"].toInt(), 512);
  EXPECT_EQ(o["height"].toInt(), 384);
  EXPECT_EQ(o["is_float"], QJsonValue(false));
  EXPECT_GE(o["min"].toDouble(), 0.0);
  EXPECT_LE(o["max"].toDouble(), 65535.0);
  EXPECT_GT(o["max"].toDouble(), 20000.0) << "bright stars expected";
  EXPECT_NEAR(o["background"].toDouble(), 1030.0, 60.0);
  QStringList keys;
  for (const QJsonValue& v : o["header"].toArray()) keys << v.toString().left(8).trimmed();
  for (const char* k : {"OBJECT", "DATE-OBS", "EXPOSURE", "CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2",
                        "CD1_1", "CD2_2"})
    EXPECT_TRUE(keys.contains(k)) << k;
  EXPECT_TRUE(o["header"].toArray().contains(QJsonValue("OBJECT  = 'Synthetic star field'")));
}

TEST(SampleField, MatchesBundledFileAndCarriesSolution) {
  std::string path = testutil::ScratchDir() + "/s.fits";
  ASSERT_EQ(Cli("sample " + Quote(path)).Code, 0);
  TLoadResult file = LoadImage(path);
  ASSERT_TRUE(file.Image) << file.Message;
  TAImage mem;
  MakeSampleStarField(mem);
  ASSERT_EQ(mem.Width(), 512);
  ASSERT_EQ(mem.Height(), 384);
  // The viewer falls back on the in-memory field: it must be the very same picture.
  long bright = 0;
  for (int y = 0; y < mem.Height(); ++y)
    for (int x = 0; x < mem.Width(); ++x) {
      float v = mem.GetPixel(x, y);
      ASSERT_EQ(v, file.Image->GetPixel(x, y)) << x << "," << y;
      ASSERT_EQ(v, std::nearbyint(v));
      bright += v > 3000;
    }
  EXPECT_GT(bright, 300) << "stars cover some pixels";
  EXPECT_LT(bright, 512 * 384 / 20) << "but most of the frame is sky";

  // The solution puts the frame centre at the reference position, north up, east left.
  ASSERT_TRUE(file.Image->HasAstrometry);
  double ra = 0, dec = 0, ra2 = 0, dec2 = 0;
  file.Image->PixelToSky(255.5, 191.5, ra, dec);
  EXPECT_NEAR(ra, 150.025, 1e-6);
  EXPECT_NEAR(dec, 30.0125, 1e-6);
  file.Image->PixelToSky(255.5, 291.5, ra2, dec2);
  EXPECT_NEAR(dec2 - dec, 100 * 1.2 / 3600, 1e-5);
  EXPECT_NEAR(ra2, ra, 1e-6);

  TAImage other, small;
  MakeSampleStarField(other, 512, 384, 2);
  int differ = 0;
  for (int i = 0; i < mem.Count(); ++i) differ += mem.MainPlane.Data[i] != other.MainPlane.Data[i];
  EXPECT_GT(differ, mem.Count() / 2) << "another seed, another field";
  MakeSampleStarField(small, 40, 30, 7);
  EXPECT_EQ(small.Width(), 40);
  EXPECT_EQ(small.Height(), 30);
  EXPECT_EQ(small.Header.ReadNumber("NAXIS1"), 40.0);
}

}  // namespace
