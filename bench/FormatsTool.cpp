// The in-process half of bench/compare_formats.py.
//   nubila_formats make DIR            the 24-megapixel one-shot-colour mosaic (mosaic24.fits)
//                                      and a SER video of about 2 GB (video2g.ser)
//   nubila_formats debayer FILE ROUNDS [METHOD]  debayer_bilinear_ms / _ahd_ms / _rcd_ms: medians
//                                      in-process (of every method, or of the one named)
//   nubila_formats ser FILE COUNT       opening COUNT frames spread over the video as the frame
//                                      selector does: frame_median_ms, frame_max_ms, frames
//   nubila_formats open FILE ROUNDS     opening FILE as the viewer does (decoding, statistics,
//                                      view): open_ms, the median
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DecodeRun.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFits.h"
#include "ops/IPDebayer.h"

namespace {

double Ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MakeMosaic(const std::string& path) {
  if (std::filesystem::exists(path)) return;
  const int W = 6000, H = 4000;
  TAImage img;
  img.Allocate(W, H, false);
  uint32_t s = 12345;
  for (int y = 0; y < H; ++y) {
    float* row = img.MainPlane.Row(y);
    for (int x = 0; x < W; ++x) {
      s = s * 1664525u + 1013904223u;
      const double level = 2000 + 1500 * ((x / 40 + y / 40) % 2) + (s >> 22);
      const int c = (y & 1) * 2 + (x & 1);  // RGGB
      row[x] = float(level * (c == 0 ? 0.8 : c == 3 ? 0.6 : 1.0));
    }
  }
  img.Header.SetDefaultHeader(W, H, false, 16);
  img.Header.WriteString("BAYERPAT", "RGGB", true);
  img.Header.WriteString("ROWORDER", "TOP-DOWN", true);
  if (!WriteFits(img, path)) std::exit(1);
}

void Le32(std::string& s, int64_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 255);
}

void MakeSer(const std::string& path) {
  const int W = 1920, H = 1080, frames = 518;  // 16-bit mono: 2.15 GB
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 2000000000ull) return;
  std::ofstream f(path, std::ios::binary);
  std::string head = "LUCAM-RECORDER";
  for (int64_t v : {0, 0, 1, W, H, 16, frames}) Le32(head, v);
  head += std::string(120, ' ');
  Le32(head, 0), Le32(head, 0x08DC39E5), Le32(head, 0), Le32(head, 0x08DC39E5);
  f.write(head.data(), std::streamsize(head.size()));
  std::vector<uint16_t> frame(size_t(W) * H);
  for (int k = 0; k < frames; ++k) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t((i * 7 + size_t(k) * 131) & 0xFFFF);
    f.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size() * 2));
  }
  for (int k = 0; k < frames; ++k) {
    std::string t;
    Le32(t, k * 100000), Le32(t, 0x08DC39E5);
    f.write(t.data(), 8);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "make") {
    std::filesystem::create_directories(argv[2]);
    MakeMosaic(std::string(argv[2]) + "/mosaic24.fits");
    MakeSer(std::string(argv[2]) + "/video2g.ser");
    return 0;
  }
  if (cmd == "debayer" && (argc == 4 || argc == 5)) {
    TDebayerMethod only = TDebayerMethod::Bilinear;
    const bool one = argc == 5 && ParseDebayerMethod(argv[4], only);
    TLoadOptions o;
    o.DebayerOnOpen = false;
    TLoadResult r = LoadImage(argv[2], o);
    if (!r.Image) return 1;
    TMosaic mo;
    if (!MosaicOfHeader(r.Image->Header, r.Image->Height(), mo)) return 1;
    for (TDebayerMethod m : {TDebayerMethod::Bilinear, TDebayerMethod::AHD, TDebayerMethod::RCD}) {
      if (one && m != only) continue;
      std::vector<double> t;
      for (int i = 0; i < std::atoi(argv[3]); ++i) {
        TAImage img;
        r.Image->CloneInto(img);
        const auto a = std::chrono::steady_clock::now();
        Debayer(img, mo, m);
        t.push_back(Ms(a));
      }
      std::string name = DebayerMethodName(m);
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      std::printf("debayer_%s_ms %.3f\n", name.c_str(), Median(t));
    }
    return 0;
  }
  if (cmd == "open" && argc == 4) {
    SetDecoderProgram(NUBILA_DECODE_PATH);
    std::vector<double> t;
    TOpenResult r;
    for (int i = 0; i < std::max(1, std::atoi(argv[3])); ++i) {
      r = {};  // the one before closes
      const auto a = std::chrono::steady_clock::now();
      r = OpenDocumentFile(argv[2], TLoadOptions{});
      t.push_back(Ms(a));
      if (!r.Document) return 1;
    }
    std::printf("open_ms %.3f\n", Median(t));
    std::fflush(stdout);
    // The last picture stays open, as in the viewer: the system takes its memory back at the end.
    std::_Exit(0);
  }
  if (cmd == "ser" && argc == 4) {
    const int count = std::max(2, std::atoi(argv[3]));
    TLoadOptions o;
    TOpenResult first = OpenDocumentFile(argv[2], o);
    if (!first.Document) return 1;
    const int frames = first.Document->Image->Source.Planes;
    std::vector<double> t;
    for (int i = 0; i < count; ++i) {
      o.FitsPlane = 1 + int(int64_t(i) * (frames - 1) / (count - 1));
      const auto a = std::chrono::steady_clock::now();
      TOpenResult r = OpenDocumentFile(argv[2], o);
      t.push_back(Ms(a));
      if (!r.Document) return 1;
    }
    std::printf("frame_median_ms %.3f\nframe_max_ms %.3f\nframes %d\n", Median(t), *std::max_element(t.begin(), t.end()),
                frames);
    return 0;
  }
  return 2;
}
