// Writes the seed corpora: small valid files of every family, made by the program's own
// writers where it has one and byte by byte where it has none.
//   nubila-fuzz-seeds <folder>   ->  <folder>/<target>/<seed files>
#include <fitsio.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"
#include "files/uXisf.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;
int gCount = 0;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(gRoot + "/" + target);
  std::ofstream(gRoot + "/" + target + "/" + name, std::ios::binary) << bytes;
  ++gCount;
}

// A seed from a writer: writes to a scratch file, then stores its bytes (with a prefix).
template <typename F>
void FromWriter(const std::string& target, const std::string& name, const std::string& prefix,
                F write) {
  const std::string scratch = gRoot + "/scratch-" + name;
  if (!write(scratch)) {
    std::fprintf(stderr, "seed %s/%s: the writer failed\n", target.c_str(), name.c_str());
    return;
  }
  Put(target, name, prefix + Slurp(scratch));
  fs::remove(scratch);
}

// A w x h image with a gradient; top is the largest value.
void Gradient(TAImage& image, int w, int h, bool color, float top, bool isFloat) {
  image.Allocate(w, h, color);
  image.IsFloat = isFloat;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = top * static_cast<float>(x + y * w) / static_cast<float>(w * h);
      if (!isFloat) v = static_cast<float>(static_cast<int>(v));
      if (color)
        image.SetPixelRGB(x, y, v, top - v, v / 2);
      else
        image.SetPixelAll(x, y, v);
    }
  image.Header.SetDefaultHeader(w, h, color, 16);
  image.Header.WriteString("OBJECT", "M 42", true);
  image.Header.WriteString("DATE-OBS", "2021-03-04T05:06:07", true);
  image.Header.WriteNumber("EXPTIME", true, 30.0);
  image.Header.WriteString("OBJCTRA", "05 35 17.3", true);
  image.Header.WriteString("OBJCTDEC", "-05 23 28", true);
  image.RecomputeMinMax();
}

TBitmap32 Picture(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.Row(y)[x] = static_cast<uint32_t>((x * 37) & 255) << 16 |
                    static_cast<uint32_t>((y * 53) & 255) << 8 | static_cast<uint32_t>((x ^ y) & 255);
  return b;
}

std::string Le16(int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string Bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 255);
  return s;
}

void Pictures() {
  struct TData {
    const char* Name;
    int W, H;
    bool Color;
    float Top;
    bool Float;
  };
  const TData kData[] = {{"grey8", 12, 9, false, 250, false},  {"grey16", 10, 8, false, 60000, false},
                         {"grey32", 7, 5, false, 3e6f, false}, {"float", 6, 6, false, 1.5f, true},
                         {"color16", 8, 6, true, 40000, false}};
  for (const TData& d : kData) {
    TAImage image;
    Gradient(image, d.W, d.H, d.Color, d.Top, d.Float);
    const std::string name = d.Name;
    FromWriter("fuzz_fits", name + ".fit", "", [&](const std::string& p) { return WriteFits(image, p); });
    FromWriter("fuzz_header", name + ".fit", "", [&](const std::string& p) { return WriteFits(image, p); });
    FromWriter("fuzz_png", name + ".png", "", [&](const std::string& p) {
      return WritePngFits(image, p, image.Header.ToEmbeddedText(), false);
    });
    FromWriter("fuzz_tiff", name + ".tif", "", [&](const std::string& p) { return WriteTiff16(image, false, p); });
    FromWriter("fuzz_text", name + ".txt", std::string(1, '\0'),
               [&](const std::string& p) { return WriteTextImage(image, p); });
    Put("fuzz_embedded", name, std::string{char(d.W), char(d.H), char(d.Color ? 3 : 2)} +
                                   image.Header.ToEmbeddedText());
  }
  // A masked PNG (alpha channel) and the bitmap writers.
  {
    TAImage image;
    Gradient(image, 9, 7, true, 200, false);
    image.Mask.SetSize(9, 7);
    image.Mask.Activate();
    image.Mask.SetWeight(2, 3, 0);
    FromWriter("fuzz_png", "masked.png", "", [&](const std::string& p) {
      return WritePngFits(image, p, image.Header.ToEmbeddedText(), true);
    });
  }
  const TBitmap32 picture = Picture(11, 7);
  for (bool color : {false, true}) {
    const std::string c = color ? "color" : "grey";
    FromWriter("fuzz_bmp", c + ".bmp", "", [&](const std::string& p) { return WriteBmp(picture, p, color); });
    FromWriter("fuzz_tiff", c + "8.tif", "",
               [&](const std::string& p) { return WriteTiffBitmap(picture, p, color); });
    FromWriter("fuzz_png", c + "8.png", "",
               [&](const std::string& p) { return WritePngBitmap(picture, p, "", nullptr, color); });
  }
  FromWriter("fuzz_jpeg", "plain.jpg", "", [&](const std::string& p) { return WriteJpeg(picture, p, 80); });
  // A JPEG with an EXIF block: APP1 "Exif\0\0" + a small TIFF, right after SOI.
  {
    const std::string jpeg = gRoot + "/scratch.jpg", tiff = gRoot + "/scratch.tif";
    if (WriteJpeg(Picture(4, 4), jpeg, 50) && WriteTiffBitmap(Picture(2, 2), tiff, false)) {
      const std::string j = Slurp(jpeg), payload = std::string("Exif\0\0", 6) + Slurp(tiff);
      const size_t len = payload.size() + 2;
      Put("fuzz_jpeg", "exif.jpg", j.substr(0, 2) + "\xFF\xE1" + char(len >> 8) + char(len & 255) +
                                      payload + j.substr(2));
    }
    fs::remove(jpeg);
    fs::remove(tiff);
  }
}

std::string Le32(uint32_t v) { return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16)); }

// An uncompressed little-endian TIFF of width x height with the given samples per pixel, sample
// size and format, planar configuration, rows per strip and orientation; strips of arbitrary
// bytes, stored in reverse order so that none follows the one before it.
std::string TiffSeed(int width, int height, int samples, int bits, int format, int planar,
                     int rowsPerStrip, int orientation) {
  const int perPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
  const int strips = perPlane * (planar == 2 ? samples : 1);
  const int rowBytes = width * (planar == 2 ? 1 : samples) * bits / 8;
  struct TEntry {
    int Tag, Type;
    uint32_t Count, Value;
  };
  std::vector<TEntry> e = {{256, 3, 1, uint32_t(width)}, {257, 3, 1, uint32_t(height)},
                           {258, 3, 1, uint32_t(bits)},  {259, 3, 1, 1},
                           {262, 3, 1, samples >= 3 ? 2u : 1u}, {273, 4, uint32_t(strips), 0},
                           {274, 3, 1, uint32_t(orientation)}, {277, 3, 1, uint32_t(samples)},
                           {278, 3, 1, uint32_t(rowsPerStrip)}, {284, 3, 1, uint32_t(planar)},
                           {339, 3, 1, uint32_t(format)}};
  const uint32_t ifd = 8, offsets = ifd + 2 + 12 * uint32_t(e.size()) + 4;
  const uint32_t data = offsets + (strips > 1 ? 4 * uint32_t(strips) : 0);
  std::string out = "II" + Le16(42) + Le32(ifd) + Le16(int(e.size()));
  for (TEntry& t : e) {
    if (t.Tag == 273) t.Value = strips == 1 ? data : offsets;
    out += Le16(t.Tag) + Le16(t.Type) + Le32(t.Count) + Le32(t.Value);
  }
  out += Le32(0);
  std::string body;
  for (int s = strips - 1; s >= 0; --s) {
    const int rows = std::min(rowsPerStrip, height - (s % perPlane) * rowsPerStrip);
    body += Bytes(size_t(rows) * rowBytes, s + 7);
  }
  // Offsets: strip s sits where the reversed order put it.
  std::string table;
  uint32_t at = data + uint32_t(body.size());
  for (int s = 0; s < strips; ++s) {
    const int rows = std::min(rowsPerStrip, height - (s % perPlane) * rowsPerStrip);
    at -= uint32_t(rows * rowBytes);
    table += Le32(at);
  }
  if (strips > 1) out += table;
  return out + body;
}

void SmallFormats() {
  // Targa: uncompressed 8-bit grey and 24-bit colour, 5 x 4.
  for (int bits : {8, 24}) {
    std::string h(18, '\0');
    h[2] = bits == 8 ? 3 : 2;
    h[12] = 5;
    h[14] = 4;
    h[16] = static_cast<char>(bits);
    Put("fuzz_targa", "t" + std::to_string(bits) + ".tga", h + Bytes(5 * 4 * bits / 8, bits));
  }
  // Run-length Targa: 16-bit colour top-down, grey, and colour-mapped with a 4-entry map.
  {
    std::string c(18, '\0');
    c[2] = 10, c[12] = 5, c[14] = 4, c[16] = 16, c[17] = 0x20;
    Put("fuzz_targa", "rle16.tga", c + "\x83" + Le16(0x7C00) + "\x02" + Bytes(6, 3) + "\x8A" + Le16(0x03E0));
    std::string g(18, '\0');
    g[2] = 11, g[12] = 5, g[14] = 4, g[16] = 8;
    Put("fuzz_targa", "rleg.tga", g + "\x89\x40\x09" + Bytes(10, 4));
    std::string m(18, '\0');
    m[1] = 1, m[2] = 9, m[5] = 4, m[7] = 24, m[12] = 5, m[14] = 4, m[16] = 8;
    Put("fuzz_targa", "rlemap.tga", m + Bytes(12, 5) + "\x93\x02");
  }
  // TIFF of the other layouts: float planes in strips turned by the orientation tag, doubles,
  // halves, colour with alpha.
  Put("fuzz_tiff", "planar-float.tif", TiffSeed(5, 4, 3, 32, 3, 2, 3, 6));
  Put("fuzz_tiff", "double.tif", TiffSeed(4, 3, 1, 64, 3, 1, 2, 1));
  Put("fuzz_tiff", "half.tif", TiffSeed(3, 3, 1, 16, 3, 1, 3, 3));
  Put("fuzz_tiff", "rgba16.tif", TiffSeed(3, 2, 4, 16, 1, 1, 1, 8));
  // Camera formats; the first byte picks the name (see the target's list in CMakeLists.txt).
  std::string pic(290, '\0');
  pic.replace(68, 4, Le16(16) + Le16(12));
  pic.replace(94, 8, "camera 1");
  Put("fuzz_camera", "pic", std::string(1, 0) + pic + Bytes(16 * 12 * 2, 1));
  Put("fuzz_camera", "sbi", std::string(1, 1) + Bytes(31680, 2));
  Put("fuzz_camera", "pix", std::string(1, 2) + Bytes(7 + 192 * 165 * 2, 3));
  Put("fuzz_camera", "ccd", std::string(1, 5) + Bytes(47520, 4));
  std::string img = Le16(1) + std::string(8, '\0') + Le16(20) + Le16(10);
  img.resize(2 + 8 + 4 + 14, '\0');
  img += Le16(1) + std::string(62, '\0') + std::string(1, '\0') + std::string(29, '\0');
  Put("fuzz_camera", "img", std::string(1, 6) + img + Bytes(20 * 10 * 2, 5));
  // Camera text: a 2048-byte text header, then 16-bit samples.
  std::string cam = "file_version=3\r\nwidth=16\r\nheight=8\r\nexposure=1.5\r\n";
  cam.resize(2048, ' ');
  Put("fuzz_text", "camera", std::string(1, 2) + cam + Bytes(16 * 8 * 2, 6));
  Put("fuzz_text", "text", std::string(1, 0) + "3\n2\nMONO\n1\n2\n3\n4\n5\n6\n");
  // Raw with the target's fixed settings (16-byte header, 40 x 30 16-bit samples).
  Put("fuzz_raw", "raw", Bytes(16 + 40 * 30 * 2, 7));
  // Header texts for the parsers.
  // A configuration file of the reader's tables, with the kinds of damage it meets.
  Put("fuzz_config", "ini",
      "[First]\nFlag=False\nCount=7\nMode=mAll\nScale=-2.5\nGain=0.25\nName=a b c\nNotes=x|y`z\n"
      "[Second]\nCount=1000\nMode=mBogus\nUnknown=1\n[Other tool]\nkey=value\nstray line\n");
  Put("fuzz_header", "coords", "05 35 17.3 -05 23 28|2021-03-04T05:06:07");
  Put("fuzz_header", "dates", "2021/03/04|23:59:59.5");
  // Element lines of the minor-planet catalogue, then a NUL and comet lines.
  Put("fuzz_ephem", "elements",
      "00004    3.25  0.32 K2455 169.35049  151.66051  103.71056    7.14406  0.0894177  0.27154034   2.3615144  0 "
      "MPO123456  1234  12 1801-2024 0.60 M-v 30k MPCLINUX   0000 (4) Vesta                    20240101\n"
      "K07Tf8A 17.99  0.15 K2455 272.69000  316.30000  198.70000   19.90000  0.1055000  0.45793166   1.6670000  0 "
      "MPO123456  1234  12 1801-2024 0.60 M-v 30k MPCLINUX   0000 2007 TA418                   20240101\n" +
          std::string(1, '\0') +
          "    CK20F030  2020 07  3.6775  0.294655  0.999170   37.2783   61.0112  128.9370  20200704  12.0  3.2  "
          "C/2020 F3 (NEOWISE)                                      MPC123456\n"
          "0073P      b  2022 08 25.1234  0.972345  1.000050  199.0000   69.9000   11.4000  20220801  11.0  4.0  "
          "73P-B/Schwassmann-Wachmann                               MPC123456\n");
  Put("fuzz_ephem", "typed", "C/2020 F3\n");
  // Edited header text, a NUL, the cards it replaces; a transfer-function file.
  Put("fuzz_inspect", "header",
      "SIMPLE  =                    T\nBITPIX  =                   16\nNAXIS   =                    2\n"
      "NAXIS1  =                   30\nNAXIS2  =                   20\nOBJECT  = 'M''42' / target\n"
      "GAIN    = 1.5D-1\nCPLX    = (1, 2)\nEND\n" + std::string(1, '\0') +
      "SIMPLE  =                    T\nBITPIX  =                   16\nNAXIS   =                    2\n"
      "NAXIS1  =                   30\nNAXIS2  =                   20\nEND\n");
  Put("fuzz_inspect", "trf", "Celestor compressed transfer function\n100 4000 -15\n");
  // Annotation lines in their text form.
  Put("fuzz_annot", "figures",
      "00 10 10 40 30 255 65280 1 0 0\n"
      "04>M%2042%u00B0[Arial#12 0 0] 5 5 50 20 16777215 255 2 0 0\n"
      "02>arrow[Sans#10 1 2] 60 10 80 40 0 255 1 3 50\n"
      "05>logo>star.png[Sans#8 0 5] 1 1 20 20 0 0 1 0 0\n"
      "16 30 30 30 30 65535 65535 1 0 0\n");
  // A star list file: a star without sky position and one with it.
  Put("fuzz_stars", "stars",
      "Celestor4 star file\r\nXc      Yc      ADU\r\n"
      "101.25  55.50   00012345 999.000000 99.000000  99.000 -1.00   -1.00 3.21  3.40  87.50   "
      "0 0   00101 00056 07 01 10   \r\n"
      "12.50   1999.75 00000500 83.633000  -5.391111  12.345 -1.00   -1.00 3.21  3.40  87.50   "
      "1 1   00012 02000 11 02 13   05 34 31.920  -05 23 28.00\r\n");
}

// FITS as real files bring it: images behind an empty primary, cubes, blank pixels (for
// fuzz_fits); the same gzip-compressed (fuzz_fits_gz); tile-compressed images of every method,
// written by cfitsio (fuzz_fits_tile). The targets with a choice take its byte first.
std::string Card(const std::string& key, const std::string& value) {
  std::string c = key;
  c.resize(8, ' ');
  c += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
  c.resize(80, ' ');
  return c;
}

std::string Block(std::vector<std::string> cards) {
  cards.push_back("END");
  std::string out;
  for (std::string c : cards) {
    c.resize(80, ' ');
    out += c;
  }
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  return out;
}

std::string PadData(std::string d) {
  d.resize((d.size() + 2879) / 2880 * 2880, '\0');
  return d;
}

std::string Be16Data(int n, int seed) {
  std::string d;
  for (int i = 0; i < n; ++i) {
    const int v = (i * 37 + seed) % 3000 - 500;
    d += char((v >> 8) & 255);
    d += char(v & 255);
  }
  return d;
}

std::vector<std::pair<std::string, std::string>> RealWorldFits() {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string emptyPrimary =
      Block({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "0"), Card("EXTEND", "T"),
             Card("OBJECT", "'NGC 1   '")});
  const std::string ext1 = Block({"XTENSION= 'IMAGE   '", Card("BITPIX", "16"), Card("NAXIS", "2"),
                                  Card("NAXIS1", "9"), Card("NAXIS2", "7"), Card("PCOUNT", "0"),
                                  Card("GCOUNT", "1"), "EXTNAME = 'SCI     '", Card("INHERIT", "T"),
                                  Card("BLANK", "-500")}) +
                           PadData(Be16Data(63, 1));
  const std::string ext2 = Block({"XTENSION= 'IMAGE   '", Card("BITPIX", "-32"), Card("NAXIS", "2"),
                                  Card("NAXIS1", "5"), Card("NAXIS2", "4"), Card("PCOUNT", "0"),
                                  Card("GCOUNT", "1")}) +
                           PadData(std::string(20 * 4, '\x7f'));  // NaN samples
  const std::string table = Block({"XTENSION= 'BINTABLE'", Card("BITPIX", "8"), Card("NAXIS", "2"),
                                   Card("NAXIS1", "4"), Card("NAXIS2", "3"), Card("PCOUNT", "0"),
                                   Card("GCOUNT", "1"), Card("TFIELDS", "1"), "TFORM1  = '1J      '"}) +
                            PadData(std::string(12, '\1'));
  files.push_back({"extensions.fits", emptyPrimary + table + ext1 + ext2});
  files.push_back({"cube.fits", Block({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "4"),
                                       Card("NAXIS1", "6"), Card("NAXIS2", "5"), Card("NAXIS3", "4"),
                                       Card("NAXIS4", "1")}) +
                                    PadData(Be16Data(120, 3))});
  return files;
}

// gzip of bytes at the default level.
std::string Gzip(const std::string& bytes) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, bytes.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

bool CfitsioTiles(const std::string& path, int method, bool isFloat, int planes) {
  int status = 0;
  fitsfile* f = nullptr;
  fs::remove(path);
  fits_create_diskfile(&f, path.c_str(), &status);
  if (status || !f) return false;
  fits_set_compression_type(f, method, &status);
  long axes[3] = {16, 12, planes};
  fits_create_img(f, isFloat ? FLOAT_IMG : SHORT_IMG, planes > 1 ? 3 : 2, axes, &status);
  const long n = 16 * 12 * planes;
  std::vector<float> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v[size_t(i)] = float((i * 53) % 700) + (isFloat ? 0.37f * float(i % 11) : 0.0f);
  if (isFloat) {
    v[7] = std::numeric_limits<float>::quiet_NaN();
    fits_write_img(f, TFLOAT, 1, n, v.data(), &status);
  } else {  // compressed images take their own type only
    std::vector<short> s(v.begin(), v.end());
    fits_write_img(f, TSHORT, 1, n, s.data(), &status);
  }
  fits_close_file(f, &status);
  return status == 0;
}

void RealWorld() {
  const std::string choice(1, '\0');  // the byte of the HDU and plane choice: the default
  for (const auto& [name, bytes] : RealWorldFits()) {
    Put("fuzz_fits", name, bytes);
    Put("fuzz_fits_gz", name, choice + Gzip(bytes));
    // The inflater alone: FITS bytes it compresses itself (even first byte), gzip as it is (odd).
    Put("fuzz_gunzip", name, std::string(1, '\x10') + bytes);
    Put("fuzz_gunzip", name + ".gz", std::string(1, '\x01') + Gzip(bytes));
  }
  for (const auto& entry : fs::directory_iterator(gRoot + "/fuzz_fits")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".fit") != std::string::npos && name.find("color") == std::string::npos)
      Put("fuzz_fits_gz", name + ".gz", choice + Gzip(Slurp(entry.path().string())));
  }
  struct TTiles {
    const char* Name;
    int Method;
    bool Float;
    int Planes;
  } tiles[] = {{"rice16", RICE_1, false, 1},     {"gzip16", GZIP_1, false, 1},
               {"gzip2_16", GZIP_2, false, 1},   {"hcomp16", HCOMPRESS_1, false, 1},
               {"plio16", PLIO_1, false, 1},     {"rice_float", RICE_1, true, 1},
               {"gzip_float", GZIP_1, true, 1},  {"hcomp_float", HCOMPRESS_1, true, 1},
               {"rice_cube", RICE_1, false, 3}};
  for (const TTiles& t : tiles) {
    const std::string scratch = gRoot + "/scratch-tiles.fits";
    if (!CfitsioTiles(scratch, t.Method, t.Float, t.Planes)) {
      std::fprintf(stderr, "seed fuzz_fits_tile/%s: cfitsio failed\n", t.Name);
      continue;
    }
    Put("fuzz_fits_tile", std::string(t.Name) + ".fz", choice + Slurp(scratch));
    fs::remove(scratch);
  }
}

// An XISF file whose image block is text in its header: 'content' is the Image element's.
std::string XisfInHeader(const std::string& attrs, const std::string& content) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xisf version=\"1.0\" "
                          "xmlns=\"http://www.pixinsight.com/xisf\"><Image " + attrs + ">" + content +
                          "</Image></xisf>";
  std::string f = "XISF0100";
  for (uint64_t v : {uint64_t(xml.size()), uint64_t(0)})
    for (int i = 0; i < 4; ++i) f += char((v >> (8 * i)) & 255);
  return f + xml;
}

// XISF files of the program's own writer, every codec, grey and colour, and three written here
// with the block in the header (inline base64, with and without a checksum, a Data element of
// zlib-compressed hex); SER videos of two frames with time stamps, mono 8-bit, Bayer 16-bit
// and RGB (the first byte picks the frame).
void VideoAndXisf() {
  // 4 x 2 bytes 0..7; 2 x 2 x 3 16-bit big-endian samples 0x0102, 0x0304 ... through zlib.
  Put("fuzz_xisf", "inline-base64.xisf",
      XisfInHeader("geometry=\"4:2:1\" sampleFormat=\"UInt8\" colorSpace=\"Gray\" location=\"inline:base64\"",
                   "\n  AAECAwQF\n  Bgc=\n<FITSKeyword name=\"OBJECT\" value=\"'seed'\" comment=\"\"/>"));
  // The same block with its SHA-1 checksum.
  Put("fuzz_xisf", "inline-base64-sha1.xisf",
      XisfInHeader("geometry=\"4:2:1\" sampleFormat=\"UInt8\" colorSpace=\"Gray\" location=\"inline:base64\" "
                   "checksum=\"sha-1:67423ebfa8454f19ac6f4686d6c0dc731a3ddd6b\"",
                   "AAECAwQFBgc="));
  {
    std::string plain;
    for (int i = 0; i < 12; ++i) plain += {char(2 * i + 1), char(2 * i + 2)};
    std::vector<uint8_t> packed;
    CompressBlock(TBlockCodec::Zlib, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), packed);
    std::string hex;
    for (uint8_t b : packed) hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    Put("fuzz_xisf", "embedded-hex-zlib.xisf",
        XisfInHeader("geometry=\"2:2:3\" sampleFormat=\"UInt16\" colorSpace=\"RGB\" byteOrder=\"big\" "
                     "location=\"embedded\"",
                     "<Data encoding=\"hex\" compression=\"zlib:24\">" + hex + "</Data>"));
  }
  for (const char* codec : {"none", "zlib+sh", "lz4", "zstd+sh"})
    for (bool color : {false, true}) {
      TAImage image;
      Gradient(image, 9, 7, color, color ? 0.75f : 1000.0f, color);
      image.Header.SetDefaultHeader(9, 7, color, color ? -32 : 16);
      image.Header.WriteString("OBJECT", "seed", true);
      TXisfWriteOptions o;
      ParseXisfCompression(codec, o);
      FromWriter("fuzz_xisf", std::string(codec) + (color ? "-rgb" : "-grey") + ".xisf", "",
                 [&](const std::string& p) { return WriteXisf(image, p, o); });
    }
  auto le32 = [](int64_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(i)] = char((v >> (8 * i)) & 255);
    return b;
  };
  struct {
    const char* Name;
    int ColorId, Depth;
  } kinds[] = {{"mono8", 0, 8}, {"bayer16", 8, 12}, {"rgb8", 100, 8}, {"bgr16", 101, 16}};
  for (const auto& k : kinds) {
    const int w = 6, h = 5, frames = 2, planes = k.ColorId >= 100 ? 3 : 1, bytes = k.Depth > 8 ? 2 : 1;
    std::string f = "LUCAM-RECORDER" + le32(0) + le32(k.ColorId) + le32(1) + le32(w) + le32(h) + le32(k.Depth) +
                    le32(frames) + std::string(120, ' ') + le32(0) + le32(0x08DC39E5) + le32(0) + le32(0x08DC39E5);
    for (int i = 0; i < w * h * planes * bytes * frames; ++i) f += char(i * 7);
    for (int i = 0; i < frames; ++i) f += le32(i * 100000) + le32(0x08DC39E5);
    Put("fuzz_ser", std::string(k.Name) + ".ser", std::string(1, char(4 * (1 + (k.ColorId & 1)))) + f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  fs::create_directories(gRoot);
  Pictures();
  SmallFormats();
  RealWorld();
  VideoAndXisf();
  std::printf("%d seed files in %s\n", gCount, gRoot.c_str());
  return 0;
}
