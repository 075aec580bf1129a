// nubila-cli mpc-report: a JSON list of measurements to a report, as scripts run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "astro/CatalogField.h"
#include "astro/SeriesFixture.h"
#include "files/ImaFiles.h"

namespace {

int Cli(const std::string& args, std::string& out) {
  const std::string err = std::string(NUBILA_SCRATCH_DIR) + "/mpc-cli-" + std::to_string(::getpid()) + ".txt";
  const int code = testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + err, &out);
  out += testutil::ReadFile(err);
  std::filesystem::remove(err);
  return code;
}

}  // namespace

TEST(MpcReportCli, ListsAndObjectsToRecordsAndAdes) {
  const std::string dir = testutil::ScratchDir();
  testutil::WriteFile(dir + "/list.json",
                      R"([{"designation": "2007 TA418", "date": "2024-03-15T06:00:00", "ra": 150, "dec": -0.5,
                          "mag": 18.04, "band": "G", "note1": "K"}])");
  testutil::WriteFile(dir + "/header.txt", "COD J95\nNET Gaia DR3\n");
  std::string out;
  ASSERT_EQ(Cli("mpc-report " + dir + "/list.json --header " + dir + "/header.txt", out), 0) << out;
  EXPECT_EQ(out,
            "COD J95\nNET Gaia DR3\n"
            "     K07Tf8A KC2024 03 15.25000 10 00 00.000-00 30 00.00         18.0 G      J95\n");
  ASSERT_EQ(Cli("mpc-report " + dir + "/list.json --header " + dir + "/header.txt --ades --coarse", out), 0) << out;
  EXPECT_NE(out.find("|2007 TA418||CCD|J95|2024-03-15T06:00:00.00Z|150.00000|-0.50000|Gaia3|18.0|G|K|\n"),
            std::string::npos) << out;

  testutil::WriteFile(dir + "/object.json",
                      R"J({"header": ["COD 568", "OBS A. Observer"], "measurements": [
                           {"designation": "(4)", "jd": 2460384.75, "ra": 10, "dec": 10}]})J");
  ASSERT_EQ(Cli("mpc-report " + dir + "/object.json --out " + dir + "/report.txt", out), 0) << out;
  EXPECT_EQ(out, "{\"output\":\"" + dir + "/report.txt\",\"format\":\"mpc80\",\"records\":1}\n");
  EXPECT_EQ(testutil::ReadFile(dir + "/report.txt").substr(0, 16), "COD 568\nOBS A. O");

  // Bad input: a clear message, exit 1, the report written before kept as it was.
  const std::string before = testutil::ReadFile(dir + "/report.txt");
  for (const std::string& bad : {std::string("[{\"designation\": \"(4)\"}"),
                                 std::string("[{\"designation\": \"(4)\", \"jd\": 2460384.5, \"ra\": \"10\", \"dec\": 1}]"),
                                 std::string("[{\"designation\": \"no such\", \"jd\": 2460384.5, \"ra\": 1, \"dec\": 1}]"),
                                 std::string("{\"list\": []}")}) {
    SCOPED_TRACE(bad);
    testutil::WriteFile(dir + "/bad.json", bad);
    EXPECT_EQ(Cli("mpc-report " + dir + "/bad.json --header " + dir + "/header.txt --out " + dir + "/report.txt", out), 1);
    EXPECT_NE(out.find("nubila-cli: "), std::string::npos);
    EXPECT_EQ(testutil::ReadFile(dir + "/report.txt"), before);
  }
  EXPECT_EQ(Cli("mpc-report", out), 2);
  EXPECT_EQ(Cli("mpc-report " + dir + "/list.json --fancy", out), 2);
}

// The whole road on the command line: measure the mover in each frame, hand the measurements
// to mpc-report.
TEST(MpcReportCli, MeasurementsOfMeasureMakeAReport) {
  const std::string dir = testutil::ScratchDir();
  seriestest::TSeries s = seriestest::FiveFrames();
  s.MoverFlux = 40000;
  std::string list = "{\"header\": \"COD J95\\nNET Gaia DR3\", \"measurements\": [";
  for (size_t i = 0; i < 3; ++i) {
    auto frame = s.Frame(i);
    const double r = 1.5 / 206264.80624709636;
    const double sol[8] = {150 * 3.14159265358979323846 / 180, 20 * 3.14159265358979323846 / 180,
                           -r, 0, 160 * r, 0, r, -160 * r};
    frame->Header.WriteAstrometry(sol);
    const std::string path = dir + "/f" + std::to_string(i) + ".fits";
    std::string message;
    ASSERT_TRUE(SaveImageFile(*frame, path, message)) << message;
    double tx, ty;
    s.ToFrame(i, s.MoverXAt(i), s.MoverYAt(i), tx, ty);
    std::string out;
    ASSERT_EQ(Cli("measure " + path + " " + std::to_string(tx) + " " + std::to_string(ty) +
                  " --designation K24X01A", out), 0) << out;
    EXPECT_NE(out.find("\"found\":true"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"ra\":null"), std::string::npos) << out;
    if (i) list += ',';
    list.append(out, 0, out.size() - 1);
  }
  list += "]}";
  testutil::WriteFile(dir + "/m.json", list);
  std::string report;
  ASSERT_EQ(Cli("mpc-report " + dir + "/m.json", report), 0) << report << list;
  // Two header lines and three records of the temporary designation, two minutes apart.
  const size_t h = std::string("COD J95\nNET Gaia DR3\n").size();
  ASSERT_EQ(report.size(), h + 3 * 81) << report;
  EXPECT_EQ(report.substr(h, 32), "     K24X01A  C2024 03 15.04167 ");
  EXPECT_EQ(report.substr(h + 81 + 15, 16), "2024 03 15.04306");
  // Nothing there: exit 1, found false.
  std::string out;
  EXPECT_EQ(Cli("measure " + dir + "/f0.fits 5 5", out), 1);
  EXPECT_NE(out.find("\"found\":false"), std::string::npos);
}

// With a solution the magnitude comes from the frame's catalogue stars, in V, and goes into
// the report's magnitude and band columns; without index files it says why.
TEST(MpcReportCli, MeasureTakesTheMagnitudeFromTheCatalogueStars) {
  const catalogtest::TCatalogField f = catalogtest::MakeCatalogField();
  if (!f.Image) GTEST_SKIP() << "no index files";
  const std::string dir = testutil::ScratchDir();
  std::string message, out;
  ASSERT_TRUE(SaveImageFile(*f.Image, dir + "/field.fits", message)) << message;
  std::string at = " ";  // appended, not " " + ...: GCC 12 warns falsely about that
  at.append(std::to_string(f.ObjectX)).append(" ").append(std::to_string(f.ObjectY));
  ASSERT_EQ(Cli("measure " + dir + "/field.fits" + at + " --designation K24X01A", out), 0) << out;
  QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_NEAR(m["mag"].toDouble(), catalogtest::kObjectMag, 0.05) << out;
  EXPECT_EQ(m["band"].toString(), "V");
  EXPECT_GE(m["comparison_stars"].toInt(), 10);
  EXPECT_LE(m["comparison_stars"].toInt(), f.Rendered - f.Wrong);
  EXPECT_NEAR(m["zero_point"].toDouble(), catalogtest::kZeroPoint, 0.1);
  EXPECT_EQ(m["catalog_index"].toString().toStdString(), f.Index);
  EXPECT_EQ(m["catalog_note"].toString(), "");

  testutil::WriteFile(dir + "/m.json", "[" + out + "]");
  testutil::WriteFile(dir + "/header.txt", "COD J95\n");
  std::string report;
  ASSERT_EQ(Cli("mpc-report " + dir + "/m.json --header " + dir + "/header.txt", report), 0) << report;
  ASSERT_EQ(report.size(), 8u + 81u) << report;
  const std::string record = report.substr(8);
  EXPECT_NEAR(std::stod(record.substr(65, 4)), catalogtest::kObjectMag, 0.11) << record;
  EXPECT_EQ(record[70], 'V') << record;

  ASSERT_EQ(Cli("measure " + dir + "/field.fits" + at + " --index " + dir, out), 0) << out;
  m = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_TRUE(m["mag"].isNull() && m["band"].isNull()) << out;
  EXPECT_EQ(m["comparison_stars"].toInt(), 0);
  EXPECT_NE(m["catalog_note"].toString().toStdString().find("astrometry-data"), std::string::npos) << out;
}
