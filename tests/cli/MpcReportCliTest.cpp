// nubila-cli mpc-report: a JSON list of measurements to a report, as scripts run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"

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
