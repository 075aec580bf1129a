// The peer of the start-up rows of bench/compare (compare_startup.py): the plainest program
// linked with cfitsio and nothing else of ours.
//   nubila_cfitsio_peer help          prints a usage line (start-up alone)
//   nubila_cfitsio_peer info FILE     size, header card count, minimum and maximum of the image
//   nubila_cfitsio_peer read FILE     the whole image read into float
#include <fitsio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int Read(const char* path, bool stats) {
  int status = 0, naxis = 0, cards = 0;
  long naxes[3] = {1, 1, 1};
  fitsfile* ff = nullptr;
  fits_open_file(&ff, path, READONLY, &status);
  fits_get_hdrspace(ff, &cards, nullptr, &status);
  fits_get_img_dim(ff, &naxis, &status);
  fits_get_img_size(ff, 3, naxes, &status);
  const long n = naxes[0] * naxes[1] * (naxis > 2 ? naxes[2] : 1);
  std::vector<float> data(status == 0 && n > 0 ? static_cast<size_t>(n) : 0);
  int anynul = 0;
  fits_read_img(ff, TFLOAT, 1, n, nullptr, data.data(), &anynul, &status);
  fits_close_file(ff, &status);
  if (status) {
    fits_report_error(stderr, status);
    return 1;
  }
  if (stats && !data.empty()) {
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
    std::printf("{\"width\":%ld,\"height\":%ld,\"cards\":%d,\"min\":%g,\"max\":%g}\n", naxes[0],
                naxes[1], cards, *lo, *hi);
  } else {
    std::printf("%ld %ld\n", naxes[0], naxes[1]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return Read(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2], false);
  std::puts("Usage: nubila_cfitsio_peer help | info FILE | read FILE");
  return argc == 2 && std::strcmp(argv[1], "help") == 0 ? 0 : 2;
}
