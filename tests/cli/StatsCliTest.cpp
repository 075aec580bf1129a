// nubila-cli stats against numpy on the same file, its keys, its errors; render --trf.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "visual/ImaRender.h"
#include "visual/TransferFile.h"
#include "visual/Visu.h"

namespace {

std::string CliPath() { return NUBILA_CLI_PATH; }

int Cli(const std::string& args, std::string* out = nullptr) {
  return testutil::Run(CliPath() + " " + args + " 2>/dev/null", out);
}

QJsonObject Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

bool HaveNumpy() {
  return testutil::HavePeer(testutil::kPython) &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import astropy, numpy'") == 0;
}

// A 16-bit frame with repeated values (first occurrences matter), grey or colour.
std::string WriteFrame(const std::string& dir, bool color) {
  TAImage img;
  img.Allocate(157, 93, color);
  uint32_t s = color ? 11 : 5;
  for (int p = 0; p < (color ? 3 : 1); ++p)
    for (int i = 0; i < img.Count(); ++i) {
      s = s * 1664525u + 1013904223u;
      img.Plane(p)->Data[i] = float(1000 + (s >> 8) % 700 + ((s >> 4) % 997 == 0 ? 40000 : 0));
    }
  img.SetDefaultHeader(16);
  const std::string path = dir + (color ? "/colour.fits" : "/grey.fits");
  std::string message;
  EXPECT_TRUE(SaveImageFile(img, path, message)) << message;
  return path;
}

// numpy's view of the same statistics: scan order is row-major from FITS row 0, as ours.
const char* kNumpy = R"(
import json, sys
import numpy as np
from astropy.io import fits
d = fits.getdata(sys.argv[1]).astype(np.float64)
def first(a, fn):
    i = int(fn(a))
    y, x = divmod(i, a.shape[1])
    return [float(a[y, x]), x + x1, y + y1]
for rect in sys.argv[2:]:
  x1, y1, x2, y2 = (int(v) for v in rect.split())
  if d.ndim == 3:
      r, g, b = (p[y1:y2 + 1, x1:x2 + 1] for p in d)
      lum = 0.59 * g + 0.30 * r + 0.11 * b
      mn = first(g, np.argmin)
      mx = first(g, np.argmax)
      for p in (r, b):
          a, z = first(p, np.argmin), first(p, np.argmax)
          if a[0] < mn[0]: mn = a
          if z[0] > mx[0]: mx = z
      v = lum
      out = {"min_lum": first(lum, np.argmin), "max_lum": first(lum, np.argmax)}
  else:
      v = d[y1:y2 + 1, x1:x2 + 1]
      mn, mx = first(v, np.argmin), first(v, np.argmax)
      out = {}
  out.update(pixels=int(v.size), sum=float(v.sum()), average=float(v.mean()),
             std_dev=float(v.std()), min=mn, max=mx)
  print(json.dumps(out))
)";

// Every rectangle's statistics from nubila-cli against numpy's (one interpreter start per file).
void ExpectSameAsNumpy(const std::string& file, const std::vector<std::string>& rects,
                       bool color) {
  const std::string dir = std::filesystem::path(file).parent_path().string();
  const std::string script = dir + "/numpy_stats.py";
  testutil::WriteFile(script, kNumpy);
  std::string cmd = std::string(testutil::kPython) + " " + script + " " + file;
  for (const std::string& r : rects) cmd += " '" + r + "'";
  std::string refs;
  ASSERT_EQ(testutil::Run(cmd, &refs), 0);
  size_t at = 0;
  for (const std::string& rect : rects) {
    const size_t nl = refs.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    const QJsonObject n = Json(refs.substr(at, nl - at));
    at = nl + 1;
    std::string ours;
    ASSERT_EQ(Cli("stats " + file + " --rect " + rect, &ours), 0);
    const QJsonObject o = Json(ours);
    SCOPED_TRACE(file + " " + rect);
    EXPECT_EQ(o["area"].toString(), "rectangle");
    EXPECT_EQ(o["pixels"].toDouble(), n["pixels"].toDouble());
    EXPECT_NEAR(o["sum"].toDouble(), n["sum"].toDouble(), 1e-9 * n["sum"].toDouble());
    EXPECT_NEAR(o["average"].toDouble(), n["average"].toDouble(), 1e-9 * n["average"].toDouble());
    EXPECT_NEAR(o["std_dev"].toDouble(), n["std_dev"].toDouble(), 1e-6);
    std::vector<const char*> extremes = {"min", "max"};
    if (color) extremes.insert(extremes.end(), {"min_lum", "max_lum"});
    for (const char* key : extremes) {
      const QJsonArray want = n[key].toArray();
      const QJsonObject got = o[key].toObject();
      EXPECT_NEAR(got["value"].toDouble(), want[0].toDouble(), 1e-9) << key;
      EXPECT_EQ(got["x"].toInt(), want[1].toInt()) << key;
      EXPECT_EQ(got["y"].toInt(), want[2].toInt()) << key;
    }
    if (!color) {
      EXPECT_TRUE(o["min_lum"].isNull());
    }
  }
}

TEST(CliStats, GreyAndColourRectanglesAgreeWithNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "no Debian python with astropy and numpy";
  const std::string dir = testutil::ScratchDir();
  for (bool color : {false, true}) {
    const std::string file = WriteFrame(dir, color);
    ExpectSameAsNumpy(file, {"0 0 156 92", "20 7 130 80", "5 5 5 5"}, color);
  }
}

TEST(CliStats, KeysLinesAndErrors) {
  const std::string dir = testutil::ScratchDir();
  const std::string file = dir + "/sample.fits";
  ASSERT_EQ(Cli("sample " + file), 0);
  std::string out;
  ASSERT_EQ(Cli("stats " + file, &out), 0);
  const QJsonObject o = Json(out);
  const QStringList keys = {"name",     "path",         "area",      "rect",    "mask_percent",
                            "width",    "height",       "pixels",    "min",     "max",
                            "min_lum",  "max_lum",      "background", "average", "sum",
                            "std_dev",  "field_of_view", "pixel_scale", "center", "telescope",
                            "caption",  "lines",        "text"};
  // Stable order: the text itself lists them so.
  size_t at = 0;
  for (const QString& k : keys) {
    const size_t p = out.find(QStringLiteral("\"%1\":").arg(k).toStdString(), at);
    ASSERT_NE(p, std::string::npos) << k.toStdString();
    at = p;
  }
  EXPECT_EQ(o["area"].toString(), "image");
  EXPECT_EQ(o["pixels"].toInt(), 512 * 384);
  EXPECT_FALSE(o["field_of_view"].isNull());  // the sample carries a solution
  EXPECT_NEAR(o["pixel_scale"].toObject()["x_arcsec"].toDouble(), 1.2, 0.01);
  // The lines are those of the window, the numbers the same.
  const QJsonArray lines = o["lines"].toArray();
  ASSERT_GE(lines.size(), 10);
  EXPECT_EQ(lines[0].toObject()["label"].toString(), "Name");
  EXPECT_EQ(lines[0].toObject()["value"].toString(), "sample.fits");
  char avg[64];
  std::snprintf(avg, sizeof avg, "%.8g", o["average"].toDouble());
  bool found = false;
  for (const auto& l : lines)
    if (l.toObject()["label"].toString() == "Average") {
      EXPECT_EQ(l.toObject()["value"].toString().toStdString(), avg);
      found = true;
    }
  EXPECT_TRUE(found);
  EXPECT_NE(o["text"].toString().indexOf(" Pixels  .........  196608"), -1);

  EXPECT_EQ(Cli("stats"), 2);
  EXPECT_EQ(Cli("stats " + file + " --rect 1 2 3"), 2);
  EXPECT_EQ(Cli("stats " + file + " --rect 1 2 3 x"), 2);
  EXPECT_EQ(Cli("stats " + file + " --rect 0 0 512 10"), 2);  // outside the image
  EXPECT_EQ(Cli("stats " + file + " --bogus"), 2);
  EXPECT_EQ(Cli("stats " + dir + "/missing.fits"), 1);
  ASSERT_EQ(Cli("stats " + file + " --rect 30 20 10 5", &out), 0);  // corners in any order
  const QJsonArray rect = Json(out)["rect"].toArray();
  EXPECT_EQ(rect[0].toInt(), 10);
  EXPECT_EQ(rect[1].toInt(), 5);
  EXPECT_EQ(rect[2].toInt(), 30);
  EXPECT_EQ(rect[3].toInt(), 20);
  EXPECT_EQ(Json(out)["pixels"].toInt(), 21 * 16);
}

TEST(CliRender, TransferFunctionFile) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/sample.fits", png = dir + "/view.png", trf = dir + "/v.trf";
  ASSERT_EQ(Cli("sample " + fits), 0);
  ASSERT_TRUE(SaveTransferFunction(trf, -15, 2500, 900));
  ASSERT_EQ(Cli("render " + fits + " " + png + " --trf " + trf), 0);
  TLoadResult loaded = LoadImage(fits);
  ASSERT_TRUE(loaded.Image);
  TAImage& img = *loaded.Image;
  SetViewRange(img, -15, 2500, 900);
  TBitmap32 b(img.Width(), img.Height());
  RenderTo(img, b);
  QImage q(QString::fromStdString(png));
  ASSERT_FALSE(q.isNull());
  for (int r = 0; r < q.height(); r += 7)
    for (int x = 0; x < q.width(); x += 5)
      ASSERT_EQ(q.pixel(x, r) & 0xFFFFFF, b.ScanLine(r)[x]) << x << "," << r;
  // --transfer changes the file's view further.
  ASSERT_EQ(Cli("render " + fits + " " + png + " --trf " + trf + " --transfer lin"), 0);
  // A malformed file: a message, nothing written.
  testutil::WriteFile(trf, "Celestor compressed transfer function\n900 2500\n");
  const std::string other = dir + "/other.png";
  std::string err;
  EXPECT_EQ(testutil::Run(CliPath() + " render " + fits + " " + other + " --trf " + trf, &err,
                          true),
            1);
  EXPECT_NE(err.find("Incompatible file format"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
