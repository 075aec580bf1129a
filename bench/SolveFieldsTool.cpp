// nubila_solve_fields: the synthetic star fields of bench/compare_solve.py and the blind
// success rate of the plate solver.
//
//   nubila_solve_fields make OUT W H RA DEC SCALE ROT FLIP [--pointing RA DEC] [--optics]
//       renders a W x H field about RA, DEC (degrees) at SCALE "/px turned by ROT degrees,
//       mirrored when FLIP is 1, into the FITS file OUT (kept when it is already there).
//       --pointing writes OBJCTRA/OBJCTDEC (a mount's pointing), --optics FOCALLEN and XPIXSZ
//       giving SCALE, as a camera's header carries them.
//   nubila_solve_fields blind N [SEED] [W H] [--timeout S]
//       renders N fields (random centre over the whole sky, turn, parity, scale 2..30 "/px
//       evenly in its logarithm) and solves each blind over 2..30 "/px in this process. One
//       line per field, then the success rate: a field counts when it solves and the solution
//       puts the frame's centre within 1 pixel of the truth. --min-field DEG makes the frames
//       of the small scales larger (same shape) until their short side spans DEG degrees;
//       --only K renders and solves field K alone.
// Figures are printed as "name value" lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SkyField.h"
#include "astro/PlateSolve.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"

using namespace skyfield;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

int Make(int argc, char** argv) {
  if (argc < 10) return 2;
  const std::string out = argv[2];
  TTruth t{std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]), std::atof(argv[8]),
           std::atoi(argv[9]) != 0, std::atoi(argv[3]), std::atoi(argv[4]), 0};
  bool optics = false, pointing = false;
  double pra = t.Ra, pdec = t.Dec;
  for (int i = 10; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--optics") optics = true;
    if (a == "--pointing" && i + 2 < argc) {
      pointing = true;
      pra = std::atof(argv[++i]);
      pdec = std::atof(argv[++i]);
    }
  }
  if (std::filesystem::exists(out)) return 0;
  TAImage im;
  Render(t, im, 7);
  if (pointing) {
    im.Header.WriteString("OBJCTRA", FormatHms3(pra), true);
    im.Header.WriteString("OBJCTDEC", FormatDms2(pdec), true);
  }
  if (optics) {
    // A 3.76 um pixel behind the focal length that gives the scale.
    im.Header.WriteNumber("XPIXSZ", true, 3.76);
    im.Header.WriteNumber("FOCALLEN", true, 206.264806 * 3.76 / t.Scale);
  }
  std::string message;
  if (!SaveImageFile(im, out, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  return 0;
}

int Blind(int argc, char** argv, FILE* out) {
  const int n = argc > 2 ? std::atoi(argv[2]) : 100;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
  int w = 2000, h = 1500;
  double timeout = 120, minField = 0;
  int only = -1;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
    else if (a == "--min-field" && i + 1 < argc) minField = std::atof(argv[++i]);
    else if (a == "--only" && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (i + 1 < argc && a[0] != '-') {
      w = std::atoi(argv[i]);
      h = std::atoi(argv[++i]);
    }
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u01(0, 1);
  int solved = 0, tried = 0;
  std::vector<double> seconds;
  for (int k = 0; k < n; ++k) {
    TTruth t{360 * u01(rng), std::asin(2 * u01(rng) - 1) / kDeg, 2 * std::pow(15.0, u01(rng)), 360 * u01(rng),
             u01(rng) < 0.5, w, h, 0};
    if (only >= 0 && k != only) continue;
    // The frame grows (same shape) until its short side spans minField degrees.
    if (t.H * t.Scale < minField * 3600) {
      t.H = static_cast<int>(std::ceil(minField * 3600 / t.Scale));
      t.W = t.H * w / h;
    }
    TAImage im;
    Render(t, im, seed * 1000 + static_cast<unsigned>(k));
    TSolveHints hints;
    hints.ScaleLow = 2;
    hints.ScaleHigh = 30;
    std::atomic<bool> cancel{false}, done{false};
    std::thread watch([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
      while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!done) cancel = true;
    });
    const TSolveResult r = PlateSolve(im, hints, kIndexDir, &cancel);
    done = true;
    watch.join();
    double off = -1;
    if (r.Solved) {
      double x, y;
      off = t.Pixel(r.CenterRa, r.CenterDec, x, y) ? std::hypot(x - (t.W - 1) / 2.0, y - (t.H - 1) / 2.0) : 1e9;
    }
    const bool ok = r.Solved && off < 1;
    solved += ok;
    ++tried;
    seconds.push_back(r.Seconds);
    std::fprintf(out, "field %3d %4dx%-4d ra %7.3f dec %+7.3f scale %6.3f rot %6.1f %s  %s %6.2f s  stars %3d  off %.3f px  %s\n",
                 k, t.W, t.H, t.Ra, t.Dec, t.Scale, t.Rotation, t.Flipped ? "flipped" : "normal ", ok ? "ok  " : "FAIL", r.Seconds,
                 r.Stars, off, r.Solved ? r.Index.c_str() : r.Message.c_str());
    std::fflush(out);
  }
  std::sort(seconds.begin(), seconds.end());
  std::fprintf(out, "fields %d\nsolved %d\nsuccess_percent %.1f\nmedian_s %.3f\nslowest_s %.3f\n", tried, solved,
               100.0 * solved / std::max(1, tried), seconds.empty() ? 0 : seconds[seconds.size() / 2],
               seconds.empty() ? 0 : seconds.back());
  return solved == tried ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make") {
    const int rc = Make(argc, argv);
    if (rc == 2) std::fprintf(stderr, "usage: nubila_solve_fields make OUT W H RA DEC SCALE ROT FLIP [--pointing RA DEC] [--optics]\n");
    return rc;
  }
  if (what == "blind") {
    // The solver library prints its matches on stdout: our lines go through a copy of it.
    FILE* out = fdopen(::dup(1), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    if (!out || null < 0) return 1;
    std::fflush(stdout);
    ::dup2(null, 1);
    const int rc = Blind(argc, argv, out);
    std::fclose(out);
    return rc;
  }
  std::fprintf(stderr, "usage: nubila_solve_fields make ... | blind N [SEED] [W H] [--timeout S]\n");
  return 2;
}
