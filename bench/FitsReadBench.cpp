// Reading FITS images: our reader (allocate + read + convert, into a fresh image each time,
// with and without worker threads for the conversion) against cfitsio into a fresh float buffer and against the plainest possible loop (read()
// into a fresh huge-page buffer, then swap and convert in place).
//
// The files are generated once into $NUBILA_BENCH_DIR (default /tmp/nubila-bench) and stay in
// the page cache, so the figures measure the reader, not the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/LibThreads.h"
#include "files/ImaFits.h"

#ifdef NUBILA_HAVE_CFITSIO
#include <fitsio.h>
#endif

namespace {

struct TBenchFile {
  const char* name;
  int width, height;
  bool isFloat;
  bool isUnsigned;  // camera-style unsigned 16-bit: BITPIX 16 with BZERO 32768
};

const TBenchFile kFiles[] = {
    {"i16_4096x4096.fits", 4096, 4096, false, false},
    {"f32_4096x4096.fits", 4096, 4096, true, false},
    {"i16_8000x6000.fits", 8000, 6000, false, false},
    {"u16_4096x4096.fits", 4096, 4096, false, true},
};

std::string BenchDir() {
  const char* d = std::getenv("NUBILA_BENCH_DIR");
  return d && *d ? d : "/tmp/nubila-bench";
}

// Sky-like content: a background with noise, integers for the 16-bit files (signed, so that
// the writer picks plain BITPIX 16).
std::string EnsureFile(const TBenchFile& f) {
  std::string dir = BenchDir();
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + f.name;
  if (std::filesystem::exists(path)) return path;
  TAImage image;
  image.Allocate(f.width, f.height, false);
  image.IsFloat = f.isFloat;
  image.Header.SetDefaultHeader(f.width, f.height, false, 32);
  uint32_t s = 2024;
  float* p = image.MainPlane.Data;
  for (int i = 0; i < image.MainPlane.Count; ++i) {
    s = s * 1103515245u + 12345u;
    float noise = static_cast<float>((s >> 9) & 0xFFFF) - 32768.0f;
    p[i] = f.isFloat ? 1000.0f + noise * 0.01f : f.isUnsigned ? noise + 32768.0f : noise;
  }
  if (!WriteFits(image, path)) std::abort();
  return path;
}

void ReadOurs(benchmark::State& state, const TBenchFile& f, bool threads) {
  std::string path = EnsureFile(f);
  const bool was = PermitMT();
  SetPermitMT(threads);
  for (auto _ : state) {
    TAImage image;
    ReadFits(image, path, false);
    if (!(image.LoadFlags & 0x80)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(image.MainPlane.Data[image.MainPlane.Count - 1]);
  }
  SetPermitMT(was);
  state.SetBytesProcessed(state.iterations() * int64_t(f.width) * f.height * 4);
}

#ifdef NUBILA_HAVE_CFITSIO
void ReadCfitsio(benchmark::State& state, const TBenchFile& f) {
  std::string path = EnsureFile(f);
  for (auto _ : state) {
    fitsfile* ff = nullptr;
    int status = 0;
    long naxes[2] = {0, 0};
    fits_open_file(&ff, path.c_str(), READONLY, &status);
    fits_get_img_size(ff, 2, naxes, &status);
    const long n = naxes[0] * naxes[1];
    float* buf = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
    int anynul = 0;
    fits_read_img(ff, TFLOAT, 1, n, nullptr, buf, &anynul, &status);
    fits_close_file(ff, &status);
    if (status) state.SkipWithError("cfitsio failed");
    benchmark::DoNotOptimize(buf[n - 1]);
    std::free(buf);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(f.width) * f.height * 4);
}
#endif

// The floor: one read() of the data into a fresh huge-page-advised buffer, then the byte swap
// and conversion in place (16-bit from the back), nothing else.
void ReadPlain(benchmark::State& state, const TBenchFile& f) {
  std::string path = EnsureFile(f);
  const size_t n = size_t(f.width) * f.height;
  const size_t bytes = (n * 4 + (size_t(2) << 20) - 1) & ~((size_t(2) << 20) - 1);
  for (auto _ : state) {
    float* buf = static_cast<float*>(std::aligned_alloc(size_t(2) << 20, bytes));
    madvise(buf, bytes, MADV_HUGEPAGE);
    int fd = open(path.c_str(), O_RDONLY);
    const size_t sample = f.isFloat ? 4 : 2;
    size_t got = 0;
    char* dst = reinterpret_cast<char*>(buf);
    while (got < n * sample) {
      ssize_t r = pread(fd, dst + got, n * sample - got, 2880 + static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    close(fd);
    if (f.isFloat) {
      uint32_t* u = reinterpret_cast<uint32_t*>(buf);
      for (size_t i = 0; i < n; ++i) u[i] = __builtin_bswap32(u[i]);
    } else {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(buf);
      const float zero = f.isUnsigned ? 32768.0f : 0.0f;
      for (size_t i = n; i-- > 0;)
        buf[i] = static_cast<float>(static_cast<int16_t>(__builtin_bswap16(s[i]))) + zero;
    }
    benchmark::DoNotOptimize(buf[n - 1]);
    std::free(buf);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 4);
}

int Register() {
  for (const TBenchFile& f : kFiles) {
    std::string n = f.name;
    n = n.substr(0, n.size() - 5);
    benchmark::RegisterBenchmark(("nubila_ReadFits/" + n).c_str(), ReadOurs, f, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("nubila_ReadFits_1thread/" + n).c_str(), ReadOurs, f, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef NUBILA_HAVE_CFITSIO
    benchmark::RegisterBenchmark(("cfitsio_read_img_TFLOAT/" + n).c_str(), ReadCfitsio, f)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
    benchmark::RegisterBenchmark(("plain_read_convert/" + n).c_str(), ReadPlain, f)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
