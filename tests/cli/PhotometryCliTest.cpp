// nubila-cli photometry: the plotted light curve as JSON, read back by Python's json.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"

namespace {

TEST(CliPhotometry, LightCurveAsJson) {
  const std::string dir = testutil::ScratchDir();
  const std::string table = dir + "/curve.txt";
  testutil::WriteFile(table, "# jd target comp\n2459000.5 1000 500 1500\n2459000.6 1100 400\n"
                             "heading\n2459000.7\n");
  std::string out;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " photometry " + table +
                              " --offset 10 --date ut --format yyyy-mm-dd",
                          &out),
            0);
  const std::string check =
      "import json,sys,math\n"
      "d=json.load(sys.stdin)\n"
      "assert list(d)==['title','points','hidden','skipped'], list(d)\n"
      "assert d['title']=='Differential ensemble magnitude + 10.000', d['title']\n"
      "p=d['points']\n"
      "assert len(p)==2 and d['skipped']==2\n"
      "assert p[0]=={'x':59000.5,'magnitude':10,'label':'2020-05-31','line':2}, p[0]\n"
      "assert abs(p[1]['magnitude']-(10-2.5*math.log10(1100/400)))<1e-12\n"
      "assert p[1]['line']==3 and d['hidden']==[]\n";
  testutil::WriteFile(dir + "/check.py", check);
  testutil::WriteFile(dir + "/out.json", out);
  EXPECT_EQ(testutil::Run(std::string(testutil::kPython) + " " + dir + "/check.py < " + dir + "/out.json"), 0)
      << out;
  const std::string cli = std::string(NUBILA_CLI_PATH) + " photometry ";
  EXPECT_EQ(testutil::Run(cli + table + " --date x 2>/dev/null"), 2);
  EXPECT_EQ(testutil::Run(cli + table + " --offset 200 2>/dev/null"), 2);
  EXPECT_EQ(testutil::Run(cli + dir + "/none.txt 2>/dev/null"), 1);
  testutil::WriteFile(dir + "/empty.txt", "");
  ASSERT_EQ(testutil::Run(cli + dir + "/empty.txt", &out), 0);
  EXPECT_EQ(out, "{\"title\":\"Graph\",\"points\":[],\"hidden\":[],\"skipped\":0}\n");
}

}  // namespace
