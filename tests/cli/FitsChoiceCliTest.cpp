// nubila-cli on FITS files that hold more than one plain image: images lists them, --hdu and
// --plane choose, info tells what was read and how many pixels are blank, errors say why.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "files/FitsBuilder.h"

using fitstest::FitsBuilder;

namespace {

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

// Every run is cut off after 60 s (exit 124): a hang is a failure, not a stuck test.
TRun Cli(const std::string& args) {
  TRun r;
  const std::string err = std::string(NUBILA_SCRATCH_DIR) + "/fits-cli-stderr-" +
                          std::to_string(::getpid()) + ".txt";
  r.Code = testutil::Run("timeout 60 " + std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + err, &r.Out);
  r.Err = testutil::ReadFile(err);
  std::filesystem::remove(err);
  return r;
}

QJsonDocument Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

// An empty primary, a table, a 4 x 3 16-bit image named SCI with a BLANK pixel, and a 2 x 2 x 5
// float cube with a NaN in its third plane.
std::string MultiFile() {
  std::string out = FitsBuilder().Card("SIMPLE", "T").Card("BITPIX", 8).Card("NAXIS", 0).End().Build();
  FitsBuilder table;
  table.Raw("XTENSION= 'BINTABLE'").Card("BITPIX", 8).Card("NAXIS", 2).Card("NAXIS1", 4)
      .Card("NAXIS2", 2).Card("PCOUNT", 0).Card("GCOUNT", 1).Card("TFIELDS", 1)
      .Raw("TFORM1  = '1J      '").End().Bytes(std::string(8, '\1'));
  FitsBuilder sci;
  sci.Raw("XTENSION= 'IMAGE   '").Card("BITPIX", 16).Card("NAXIS", 2).Card("NAXIS1", 4)
      .Card("NAXIS2", 3).Card("PCOUNT", 0).Card("GCOUNT", 1).Raw("EXTNAME = 'SCI     '")
      .Card("BLANK", -1).End();
  for (int i = 0; i < 12; ++i) sci.I16(i == 5 ? -1 : 100 + i);
  FitsBuilder cube;
  cube.Raw("XTENSION= 'IMAGE   '").Card("BITPIX", -32).Card("NAXIS", 3).Card("NAXIS1", 2)
      .Card("NAXIS2", 2).Card("NAXIS3", 5).Card("PCOUNT", 0).Card("GCOUNT", 1).End();
  for (int i = 0; i < 20; ++i) cube.F32(i == 9 ? std::nanf("") : float(i));
  return out + table.Build() + sci.Build() + cube.Build();
}

}  // namespace

TEST(FitsChoiceCli, ImagesHduPlaneAndBlankPixels) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/multi.fits";
  testutil::WriteFile(path, MultiFile());

  TRun list = Cli("images " + path);
  ASSERT_EQ(list.Code, 0) << list.Err;
  const QJsonArray images = Json(list.Out).array();
  ASSERT_EQ(images.size(), 2);
  EXPECT_EQ(images[0].toObject()["hdu"].toInt(), 2);
  EXPECT_EQ(images[0].toObject()["name"].toString(), "SCI");
  EXPECT_EQ(images[0].toObject()["type"].toString(), "16-bit integer");
  EXPECT_EQ(images[1].toObject()["planes"].toInt(), 5);
  EXPECT_EQ(images[1].toObject()["type"].toString(), "32-bit float");

  // Without a choice: the first image; its BLANK pixel is out of the statistics.
  TRun first = Cli("info " + path);
  ASSERT_EQ(first.Code, 0) << first.Err;
  QJsonObject o = Json(first.Out).object();
  EXPECT_EQ(o["hdu"].toInt(), 2);
  EXPECT_EQ(o["blank_pixels"].toInt(), 1);
  EXPECT_EQ(o["min"].toDouble(), 100);
  EXPECT_EQ(o["width"].toInt(), 4);

  TRun plane = Cli("info --hdu 3 " + path + " --plane 3");
  ASSERT_EQ(plane.Code, 0) << plane.Err;
  o = Json(plane.Out).object();
  EXPECT_EQ(o["plane"].toInt(), 3);
  EXPECT_EQ(o["planes"].toInt(), 5);
  EXPECT_EQ(o["blank_pixels"].toInt(), 1);
  EXPECT_EQ(o["min"].toDouble(), 8);
  EXPECT_EQ(o["max"].toDouble(), 11);

  // convert takes the plane; the saved file has it alone, with the NaN back in place.
  TRun conv = Cli("convert " + path + " " + dir + "/p3.fits --hdu 3 --plane 3");
  ASSERT_EQ(conv.Code, 0) << conv.Err;
  o = Json(Cli("info " + dir + "/p3.fits").Out).object();
  EXPECT_EQ(o["planes"].toInt(), 1);
  EXPECT_EQ(o["blank_pixels"].toInt(), 1);
  EXPECT_EQ(Cli("render " + path + " " + dir + "/p.png --plane 2 --hdu 3").Code, 0);

  struct TBad {
    std::string Args, Message;
    int Code;
  } bad[] = {
      {"info --hdu 1 " + path, "HDU 1 holds no image", 1},
      {"info --hdu 9 " + path, "The file has no HDU 9", 1},
      {"info --hdu 3 --plane 6 " + path, "The image has 5 planes, not 6", 1},
      {"info --plane 0 " + path, "--plane takes a whole number from 1", 2},
      {"info --hdu -1 " + path, "--hdu takes a whole number from 0", 2},
      {"info --hdu " + path, "--hdu takes a whole number from 0", 2},
  };
  for (const TBad& b : bad) {
    TRun r = Cli(b.Args);
    EXPECT_EQ(r.Code, b.Code) << b.Args;
    EXPECT_NE(r.Err.find(b.Message), std::string::npos) << b.Args << ": " << r.Err;
  }
  // A file of tables only.
  const std::string tables = dir + "/tables.fits";
  testutil::WriteFile(tables, MultiFile().substr(0, 2 * 2880 + 2880));
  TRun t = Cli("info " + tables);
  EXPECT_EQ(t.Code, 1);
  EXPECT_NE(t.Err.find("The file holds no image, only tables"), std::string::npos) << t.Err;
}

// A damaged HCOMPRESS tile makes cfitsio's decoder report through its message stack while it
// holds its own lock; in a process that never opened a file with cfitsio that lock was not
// recursive, and the load hung. nubila-cli is such a process.
TEST(FitsChoiceCli, DamagedHcompressTileFailsInsteadOfHanging) {
  const std::string dir = testutil::ScratchDir();
  const std::string good = dir + "/h.fits";
  int status = 0;
  fitsfile* f = nullptr;
  fits_create_diskfile(&f, good.c_str(), &status);
  ASSERT_EQ(status, 0);
  fits_set_compression_type(f, HCOMPRESS_1, &status);
  long axes[2] = {40, 16};
  fits_create_img(f, LONG_IMG, 2, axes, &status);
  std::vector<int> data(640);
  for (size_t i = 0; i < data.size(); ++i) data[i] = int(i * 7919 % 100000);
  fits_write_img(f, TINT, 1, long(data.size()), data.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
  std::string bytes = testutil::ReadFile(good);
  // The heap follows the one-row table: the tile's stream header (25 bytes) and then the first
  // bit plane's code, made one the decoder does not know.
  const size_t end = bytes.find("END     ", 2880);
  ASSERT_NE(end, std::string::npos);
  const size_t data0 = (end / 2880 + 1) * 2880;
  const size_t at = bytes.find("NAXIS1  =", 2880);
  const size_t heap = data0 + size_t(std::stol(bytes.substr(at + 10, 20)));
  bytes[heap + 22] = 5;
  bytes[heap + 25] = 0x55;
  testutil::WriteFile(dir + "/bad.fz", bytes);
  TRun r = Cli("info " + dir + "/bad.fz");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("The compressed data is damaged"), std::string::npos) << r.Err;
  TRun ok = Cli("info " + good);
  EXPECT_EQ(ok.Code, 0) << ok.Err;
}
