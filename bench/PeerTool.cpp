// nubila_peers: the in-process half of bench/compare. It makes the test files and times our
// code against cfitsio and against the plainest loops on them; the script runs the rounds,
// the other programs and prints the table.
//
//   nubila_peers make DIR            the test files (kept when present)
//   nubila_peers load FILE           one round: our reader, our whole load, cfitsio, plain loop
//   nubila_peers loadc FILE          one round on a compressed file: our whole load, cfitsio
//   nubila_peers render FILE N       RenderTo against a plain table lookup, N alternating rounds
//   nubila_peers write FILE N DIR    our 16-bit PNG and TIFF writers, N alternating rounds
//   nubila_peers scale FILE N        whole load and RenderTo, N rounds
//   nubila_peers opmem FILE OP       peak memory of the undo copy plus an operation
//   nubila_peers saveview FILE N DIR LOW HIGH
//                                    Save view outputs of FILE with the linear view LOW..HIGH
//   nubila_peers ops FILE N          whole load, RenderTo, statistics and every geometric
//                                    operation of the Image menu, medians of N rounds
// Times are printed as "name milliseconds" lines, memory as "name bytes".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "doc/DocSaveView.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "visual/SampleField.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"
#include "ops/IPTransform.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

#ifdef NUBILA_HAVE_CFITSIO
#include <fitsio.h>
#endif

namespace {

double Ms(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of the whole process (all threads, user and system), ms.
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "nubila_peers: %s\n", why.c_str());
  std::exit(1);
}

// --- Test files -----------------------------------------------------------------------------

void MakeField(TAImage& img, int w, int h, bool color) {
  MakeSampleStarField(img, w, h, 1);
  if (!color) return;
  TAImage r, b;
  MakeSampleStarField(r, w, h, 2);
  MakeSampleStarField(b, w, h, 3);
  img.SetColor(true);
  std::copy(r.MainPlane.Data, r.MainPlane.Data + r.Count(), img.RedPlane->Data);
  std::copy(b.MainPlane.Data, b.MainPlane.Data + b.Count(), img.BluePlane->Data);
  img.RecomputeMinMax();
}

// The bottom-up rows of the main plane as big-endian 16-bit samples: ImageMagick's input
// for the writer comparison, read almost for free.
void WriteGray16(const TAImage& img, const std::string& path) {
  std::vector<uint16_t> row(img.Width());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Die("cannot write " + path);
  for (int y = 0; y < img.Height(); ++y) {
    const float* s = img.MainPlane.Row(y);
    for (int x = 0; x < img.Width(); ++x) {
      const float v = std::clamp(s[x], 0.0f, 65535.0f);
      row[x] = __builtin_bswap16(static_cast<uint16_t>(v + 0.5f));
    }
    std::fwrite(row.data(), 2, row.size(), f);
  }
  if (std::fclose(f) != 0) Die("cannot write " + path);
}

int Make(const std::string& dir) {
  std::filesystem::create_directories(dir);
  struct {
    const char* Name;
    int W, H;
    bool Float, Color;
  } files[] = {
      {"star16_4096.fits", 4096, 4096, false, false},
      {"star32f_4096.fits", 4096, 4096, true, false},
      {"frame16_8000x6000.fits", 8000, 6000, false, false},
      {"colour16_4096.fits", 4096, 4096, false, true},
      {"star16_1024.fits", 1024, 1024, false, false},
      {"star16_2048.fits", 2048, 2048, false, false},
      {"tiny16_64.fits", 64, 64, false, false},
  };
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.Name;
    const std::string gray = dir + "/star16_4096.gray";
    const bool needGray = std::string(f.Name) == "star16_4096.fits" && !std::filesystem::exists(gray);
    if (std::filesystem::exists(path) && !needGray) continue;
    TAImage img;
    MakeField(img, f.W, f.H, f.Color);
    img.IsFloat = f.Float;
    if (needGray) WriteGray16(img, gray);
    if (!std::filesystem::exists(path) && !WriteFits(img, path)) Die("cannot write " + path);
    std::printf("made %s\n", path.c_str());
  }
  return 0;
}

// --- Loading --------------------------------------------------------------------------------

struct TFitsLayout {
  int Bitpix = 0;
  size_t Count = 0;  // samples of every plane
  double Zero = 0, Scale = 1;
  off_t Offset = 0;
};

// Enough of the header for the plain loop: the test files have BITPIX, NAXISn, BSCALE and BZERO.
TFitsLayout ParseLayout(const std::string& path) {
  TFitsLayout l;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("cannot open " + path);
  char card[81] = {};
  l.Count = 1;
  for (off_t pos = 0;; pos += 80) {
    if (pread(fd, card, 80, pos) != 80) Die("no END in " + path);
    std::string key(card, 8);
    auto value = [&] { return std::atof(card + 10); };
    if (key == "END     ") {
      l.Offset = (pos / 2880 + 1) * 2880;
      break;
    }
    if (key == "BITPIX  ") l.Bitpix = int(value());
    if (key.rfind("NAXIS", 0) == 0 && key[5] != ' ') l.Count *= size_t(value());
    if (key == "BZERO   ") l.Zero = value();
    if (key == "BSCALE  ") l.Scale = value();
  }
  close(fd);
  return l;
}

// The floor of any reader: one read of the data into the float buffer it will end in, then
// byte swap and conversion in place (16-bit from the back so nothing is overwritten unread).
double PlainLoop(const std::string& path, const TFitsLayout& l) {
  const size_t n = l.Count, sample = size_t(std::abs(l.Bitpix) / 8);
  volatile float sink = 0;  // keeps the conversion from being optimised away
  const double ms = Ms([&] {
    float* buf = static_cast<float*>(std::malloc(n * 4));
    int fd = open(path.c_str(), O_RDONLY);
    char* dst = reinterpret_cast<char*>(buf);
    for (size_t got = 0; got < n * sample;) {
      ssize_t r = pread(fd, dst + got, n * sample - got, l.Offset + off_t(got));
      if (r <= 0) break;
      got += size_t(r);
    }
    close(fd);
    const float zero = float(l.Zero), scale = float(l.Scale);
    if (l.Bitpix == -32) {
      uint32_t* u = reinterpret_cast<uint32_t*>(buf);
      for (size_t i = 0; i < n; ++i) u[i] = __builtin_bswap32(u[i]);
    } else if (l.Bitpix == 16) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(buf);
      for (size_t i = n; i-- > 0;)
        buf[i] = float(int16_t(__builtin_bswap16(s[i]))) * scale + zero;
    } else {
      Die("plain loop: BITPIX " + std::to_string(l.Bitpix));
    }
    sink = buf[n - 1];
    std::free(buf);
  });
  return ms;
}

#ifdef NUBILA_HAVE_CFITSIO
// firstImage: the first HDU holding an image (a tile-compressed image in its extension).
double Cfitsio(const std::string& path, bool firstImage = false) {
  int status = 0;
  const double ms = Ms([&] {
    fitsfile* ff = nullptr;
    if (firstImage)
      fits_open_image(&ff, path.c_str(), READONLY, &status);
    else
      fits_open_file(&ff, path.c_str(), READONLY, &status);
    int naxis = 0;
    long naxes[3] = {1, 1, 1};
    fits_get_img_dim(ff, &naxis, &status);
    fits_get_img_size(ff, 3, naxes, &status);
    const long n = naxes[0] * naxes[1] * (naxis > 2 ? naxes[2] : 1);
    float* buf = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
    int anynul = 0;
    fits_read_img(ff, TFLOAT, 1, n, nullptr, buf, &anynul, &status);
    fits_close_file(ff, &status);
    std::free(buf);
  });
  if (status) Die("cfitsio failed on " + path);
  return ms;
}
#endif

int Load(const std::string& path) {
  const TFitsLayout layout = ParseLayout(path);
  std::map<std::string, double> t;
  t["ours_reader"] = Ms([&] {
    TAImage img;
    ReadFits(img, path, false);
    if (!(img.LoadFlags & LoadFlag::Loaded)) Die("our reader failed on " + path);
  });
  t["ours_load"] = Ms([&] {
    TAImage img;
    LoadImage(path, nullptr, img);
    if (!(img.LoadFlags & LoadFlag::Loaded)) Die("our loader failed on " + path);
  });
#ifdef NUBILA_HAVE_CFITSIO
  t["cfitsio"] = Cfitsio(path);
#endif
  t["plain"] = PlainLoop(path, layout);
  for (const auto& [k, v] : t) std::printf("%s %.3f\n", k.c_str(), v);
  return 0;
}

// One round on a compressed file (gzip or tile-compressed): our whole load against cfitsio
// reading the image.
int LoadCompressed(const std::string& path) {
  std::map<std::string, double> t;
  t["ours_load"] = Ms([&] {
    TAImage img;
    LoadImage(path, nullptr, img);
    if (!(img.LoadFlags & LoadFlag::Loaded)) Die("our loader failed on " + path);
  });
#ifdef NUBILA_HAVE_CFITSIO
  t["cfitsio"] = Cfitsio(path, true);
#endif
  for (const auto& [k, v] : t) std::printf("%s %.3f\n", k.c_str(), v);
  return 0;
}

// --- Rendering ------------------------------------------------------------------------------

std::unique_ptr<TAImage> LoadOrDie(const std::string& path) {
  TLoadResult r = LoadImage(path);
  if (!r.Image) Die(r.Message + ": " + path);
  return std::move(r.Image);
}

// The plainest renderer with the same output: value to one of 4096 table entries, word out.
void PlainRender(const TAImage& img, TBitmap32& out) {
  uint32_t words[4096];
  for (int i = 0; i < 4096; ++i) words[i] = uint32_t(img.Visu.ByteTable[i]) * 0x010101u;
  const float low = img.ViewLow, scale = 4095.0f / std::max(1e-30f, img.ViewHigh - img.ViewLow);
  auto lut = [&](float v) {
    int k = static_cast<int>((v - low) * scale);
    return words[k < 0 ? 0 : k > 4095 ? 4095 : k];
  };
  uint32_t* d = out.Bits();
  const int n = img.Count();
  if (img.IsColor()) {
    const float *g = img.MainPlane.Data, *r = img.RedPlane->Data, *b = img.BluePlane->Data;
    for (int i = 0; i < n; ++i)
      d[i] = (lut(r[i]) & 0xFF0000u) | (lut(g[i]) & 0xFF00u) | (lut(b[i]) & 0xFFu);
  } else {
    const float* s = img.MainPlane.Data;
    for (int i = 0; i < n; ++i) d[i] = lut(s[i]);
  }
}

int Render(const std::string& path, int rounds) {
  auto img = LoadOrDie(path);
  TBitmap32 a(img->Width(), img->Height()), b(img->Width(), img->Height());
  RenderTo(*img, a);  // first touch of both bitmaps outside the timing
  PlainRender(*img, b);
  std::vector<double> ours, plain;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(Ms([&] { RenderTo(*img, a); }));
    plain.push_back(Ms([&] { PlainRender(*img, b); }));
  }
  std::printf("ours_render %.3f\nplain_render %.3f\n", Median(ours), Median(plain));
  return 0;
}

// --- Writing --------------------------------------------------------------------------------

int Write(const std::string& path, int rounds, const std::string& dir) {
  auto img = LoadOrDie(path);
  const std::string png = dir + "/ours_write16.png", tif = dir + "/ours_write16.tif";
  const std::string header = img->Header.ToEmbeddedText();
  std::vector<double> tp, tt;
  for (int r = 0; r < rounds; ++r) {
    tp.push_back(Ms([&] {
      if (!WritePngFits(*img, png, header, false)) Die("our PNG writer failed");
    }));
    tt.push_back(Ms([&] {
      if (!WriteTiff16(*img, false, tif)) Die("our TIFF writer failed");
    }));
  }
  std::printf("ours_png16 %.3f\nours_tiff16 %.3f\n", Median(tp), Median(tt));
  std::printf("ours_png16_bytes %lld\n", static_cast<long long>(std::filesystem::file_size(png)));
  return 0;
}

// --- Save view ------------------------------------------------------------------------------

// File > Save view of a loaded image with the linear view LOW ... HIGH: the 8-bit PNG, the
// 16-bit TIFF and the other outputs, N alternating rounds, each from the loaded document.
int SaveViewTimes(const std::string& path, int rounds, const std::string& dir, double low,
                  double high) {
  TOpenResult opened = OpenDocumentFile(path);
  if (!opened.Document) Die("cannot load " + path);
  TAstroDocument& doc = *opened.Document;
  SetViewRange(*doc.Image, 0, static_cast<float>(high), static_cast<float>(low));
  struct TOut {
    const char* Key;
    const char* File;
    bool Sixteen;
  } outs[] = {{"png8", "ours_view8.png", false},  {"tif16", "ours_view16.tif", true},
              {"png16", "ours_view16.png", true}, {"tif8", "ours_view8.tif", false},
              {"jpg", "ours_view.jpg", false},     {"bmp", "ours_view.bmp", false}};
  std::map<std::string, std::vector<double>> t;
  TViewSaveOptions options;
  for (int r = 0; r < rounds; ++r)
    for (const TOut& o : outs) {
      const std::string file = dir + "/" + o.File;
      t[o.Key].push_back(Ms([&] {
        if (!WriteViewFile(doc, file, o.Sixteen, options)) Die(std::string("save view failed: ") + o.File);
      }));
    }
  for (const TOut& o : outs) std::printf("ours_%s %.3f\n", o.Key, Median(t[o.Key]));
  return 0;
}

// --- Scaling --------------------------------------------------------------------------------

int Scale(const std::string& path, int rounds) {
  std::vector<double> load, render;
  std::unique_ptr<TAImage> img;
  TBitmap32 bitmap;
  for (int r = 0; r < rounds; ++r) {
    img.reset();
    load.push_back(Ms([&] { img = LoadOrDie(path); }));
    // A re-render into the existing view bitmap: page faults of a fresh one depend on the
    // machine's free huge pages more than on our code.
    if (r == 0) {
      bitmap.SetSize(img->Width(), img->Height());
      RenderTo(*img, bitmap);
    }
    render.push_back(Ms([&] { RenderTo(*img, bitmap); }));
  }
  std::printf("pixels %d\nload %.3f\nrender %.3f\n", img->Count(), Median(load), Median(render));
  return 0;
}

// --- Cost per pixel of every operation ------------------------------------------------------

// Each round loads the file afresh and runs every step on it; steps into a new image make their
// destination each time (its page faults are part of what the command pays). In-place steps
// change the loaded image, which costs the same whatever its content.
int Ops(const std::string& path, int rounds) {
  std::map<std::string, std::vector<double>> t, cpu;
  std::vector<std::string> order;
  int pixels = 0;
  // Wall time, and the processor time of all threads beside it: on a busy machine the wall
  // time measures the other programs too.
  auto time = [&](const std::string& name, const std::function<void()>& f) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    const double c0 = CpuMs();
    t[name].push_back(Ms(f));
    cpu[name].push_back(CpuMs() - c0);
  };
  TBitmap32 bitmap;
  for (int r = 0; r < rounds; ++r) {
    std::unique_ptr<TAImage> img;
    time("load", [&] { img = LoadOrDie(path); });
    TAImage& im = *img;
    pixels = im.Count();
    const int W = im.Width(), H = im.Height();
    if (r == 0) {
      bitmap.SetSize(W, H);
      RenderTo(im, bitmap);
    }
    time("render", [&] { RenderTo(im, bitmap); });
    time("statistics", [&] {
      im.RecomputeMinMax();
      im.RecomputeBackground();
      AutoViewRange(im);
    });
    auto toNew = [&](const std::string& name, const std::function<void(TAImage&)>& f) {
      TAImage dst;
      time(name, [&] { f(dst); });
    };
    toNew("rotate-left", [&](TAImage& d) { Rotate90(d, im, true, true); });
    toNew("rotate 17.5", [&](TAImage& d) { RotateImage(d, im, 17.5, true); });
    toNew("resize 0.5", [&](TAImage& d) {
      ResizeImage(d, im, int(std::nearbyint(0.5 * W)), int(std::nearbyint(0.5 * H)),
                  TResizeMethod::Bilinear);
    });
    toNew("crop", [&](TAImage& d) { CropImage(d, im, TPlaneRect{W / 4, H / 4, W / 4 + W / 2 - 1, H / 4 + H / 2 - 1}); });
    toNew("bin 2", [&](TAImage& d) { BinPixels(d, im, 2); });
    time("flip-h", [&] { FlipImage(im, true); });
    time("flip-v", [&] { FlipImage(im, false); });
    time("rotate180", [&] { Rotate180(im); });
    time("shift", [&] { ShiftFast(im, false, true, 3.5, -2.25); });
  }
  std::printf("pixels %d\n", pixels);
  for (const std::string& name : order) {
    std::string key = name;
    std::replace(key.begin(), key.end(), ' ', '_');
    std::printf("%s %.3f\n%s_cpu %.3f\n", key.c_str(), Median(t[name]), key.c_str(),
                Median(cpu[name]));
  }
  return 0;
}

// --- Memory of an operation -----------------------------------------------------------------

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
long long StatusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long long kib = -1;
  const size_t n = std::strlen(key);
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kib = std::atoll(line + n + 1);
  if (f) std::fclose(f);
  return kib * 1024;
}

// Restarts the peak (VmHWM) from the current resident size.
void ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f || std::fputs("5", f) < 0) Die("cannot reset the peak through /proc/self/clear_refs");
  std::fclose(f);
}

// The document's road after a load with its view: an in-place operation takes the undo copy
// first; an operation into a new image keeps the old one as the undo copy. Prints the resident
// size before the operation, the peak during it and the size of what is kept, so that the
// script can tell whether the operation made any other full-size copy.
int OpMemory(const std::string& path, const std::string& op) {
  auto img = LoadOrDie(path);
  TBitmap32 view(img->Width(), img->Height());
  RenderTo(*img, view);
  TAImage backup, dst;
  ResetPeak();
  const long long before = StatusBytes("VmRSS");
  long long kept = 0;
  if (op == "flipx") {
    img->CloneInto(backup);
    FlipImage(*img, true);
    kept = 4LL * backup.Count() * (backup.IsColor() ? 3 : 1);
  } else {
    if (op == "rotate90") Rotate90(dst, *img, true, true);
    else if (op == "rotate17") RotateImage(dst, *img, 17.0, true);
    else if (op == "bin2") BinPixels(dst, *img, 2);
    else Die("unknown operation " + op);
    kept = 4LL * dst.Count() * (dst.IsColor() ? 3 : 1);
  }
  std::printf("pixels %d\nbefore %lld\npeak %lld\nkept %lld\n", img->Count(), before,
              StatusBytes("VmHWM"), kept);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  auto num = [&](int i) { return argc > i ? std::max(1, std::atoi(argv[i])) : 5; };
  if (cmd == "make" && argc == 3) return Make(argv[2]);
  if (cmd == "load" && argc == 3) return Load(argv[2]);
  if (cmd == "loadc" && argc == 3) return LoadCompressed(argv[2]);
  if (cmd == "render" && argc >= 3) return Render(argv[2], num(3));
  if (cmd == "write" && argc == 5) return Write(argv[2], num(3), argv[4]);
  if (cmd == "scale" && argc >= 3) return Scale(argv[2], num(3));
  if (cmd == "saveview" && argc == 7)
    return SaveViewTimes(argv[2], num(3), argv[4], std::atof(argv[5]), std::atof(argv[6]));
  if (cmd == "opmem" && argc == 4) return OpMemory(argv[2], argv[3]);
  if (cmd == "ops" && argc >= 3) return Ops(argv[2], num(3));
  std::fputs("usage: nubila_peers make DIR | load FILE | render FILE N | write FILE N DIR |"
             " scale FILE N | opmem FILE OP | saveview FILE N DIR LOW HIGH | ops FILE N\n", stderr);
  return 2;
}
