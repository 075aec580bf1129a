// Picture formats read through the FreeImage library: GIF, PCX, PSD, HDR, EXR, and the PNG and
// TIFF files the own codecs refuse.
//
// FreeImage's decoders are not safe on damaged files (its PSD reader writes past its buffers on
// a few flipped bits). So the library runs in a forked child process that sends the decoded
// rows through a pipe: a file that crashes or hangs the decoder fails to open and cannot harm
// the program.
#include <FreeImage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/ImaColor.h"
#include "files/uBmpMng.h"

namespace {

void EnsureFreeImage() {
  static std::once_flag once;
  std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

// What the child reports before the rows.
struct TDecodedHead {
  int32_t Status = 0;  // 0 rows follow, else the load flags of the failure
  int32_t Type = 0;    // FREE_IMAGE_TYPE
  int32_t Width = 0, Height = 0;
  int32_t Bits = 0;      // bits per pixel of the rows sent
  int32_t RowBytes = 0;  // bytes per row sent (no padding)
  int32_t Transparent = 0;
};

constexpr int kSilenceMs = 30000;  // a decoder that sends nothing for this long is stopped

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes, waiting at most kSilenceMs between chunks.
bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, kSilenceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int BytesPerPixel(int type, int bits) {
  switch (type) {
    case FIT_BITMAP: return bits == 24 ? 3 : bits == 32 ? 4 : 0;
    case FIT_UINT16: case FIT_INT16: return 2;
    case FIT_UINT32: case FIT_INT32: case FIT_FLOAT: return 4;
    case FIT_RGB16: return 6;
    case FIT_RGBA16: return 8;
    case FIT_RGBF: return 12;
    case FIT_RGBAF: return 16;
    default: return 0;
  }
}

// The decoding itself; sends the head and the rows (bottom row first) to fd.
void Decode(const std::string& path, int fd) {
  TDecodedHead head;
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
  head.Status = LoadFlag::Failed;
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
    WriteAll(fd, &head, sizeof head);
    return;
  }
  // The size first, where the format allows it: a header claiming a giant picture must not
  // make the library allocate it.
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    FIBITMAP* h = FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS);
    if (!h) {
      WriteAll(fd, &head, sizeof head);
      return;
    }
    const bool large = FreeImage_GetWidth(h) > unsigned(kMaxDimension) ||
                       FreeImage_GetHeight(h) > unsigned(kMaxDimension);
    FreeImage_Unload(h);
    if (large) {
      head.Status = LoadFlag::Failed | LoadFlag::TooLarge;
      WriteAll(fd, &head, sizeof head);
      return;
    }
  }
  FIBITMAP* dib = FreeImage_Load(fif, path.c_str(), 0);
  if (!dib || !FreeImage_HasPixels(dib) || FreeImage_GetWidth(dib) == 0 || FreeImage_GetHeight(dib) == 0) {
    WriteAll(fd, &head, sizeof head);
    return;
  }
  if (FreeImage_GetWidth(dib) > unsigned(kMaxDimension) || FreeImage_GetHeight(dib) > unsigned(kMaxDimension)) {
    head.Status = LoadFlag::Failed | LoadFlag::TooLarge;
    WriteAll(fd, &head, sizeof head);
    return;
  }
  head.Transparent = FreeImage_IsTransparent(dib) ? 1 : 0;
  head.Type = FreeImage_GetImageType(dib);
  if (head.Type == FIT_BITMAP && FreeImage_GetBPP(dib) <= 16) {
    FIBITMAP* wide = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Unload(dib);
    dib = wide;
    if (!dib) {
      WriteAll(fd, &head, sizeof head);
      return;
    }
  }
  head.Width = static_cast<int32_t>(FreeImage_GetWidth(dib));
  head.Height = static_cast<int32_t>(FreeImage_GetHeight(dib));
  head.Bits = static_cast<int32_t>(FreeImage_GetBPP(dib));
  const int bpp = BytesPerPixel(head.Type, head.Bits);
  if (bpp == 0) {  // a type the image has no place for (double, complex...)
    WriteAll(fd, &head, sizeof head);
    return;
  }
  head.RowBytes = head.Width * bpp;
  head.Status = 0;
  if (!WriteAll(fd, &head, sizeof head)) return;
  // FreeImage stores the bottom row first, which is the image's own order.
  for (int y = 0; y < head.Height; ++y)
    if (!WriteAll(fd, FreeImage_GetScanLine(dib, y), static_cast<size_t>(head.RowBytes))) break;
  FreeImage_Unload(dib);
}

template <class T>
void GreyRow(TAImage& image, int y, const uint8_t* p) {
  float* dst = image.MainPlane.Row(y);
  for (int x = 0; x < image.Width(); ++x, p += sizeof(T)) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    dst[x] = static_cast<float>(v);
  }
}

// Builds the image from the child's report; false when the data is incomplete.
bool Receive(int fd, TAImage& image) {
  TDecodedHead head;
  if (!ReadAll(fd, &head, sizeof head)) return false;
  if (head.Status != 0) {
    image.LoadFlags |= static_cast<uint32_t>(head.Status) & (LoadFlag::Failed | LoadFlag::TooLarge);
    image.LoadFlags |= LoadFlag::Failed;
    return true;
  }
  const int bpp = BytesPerPixel(head.Type, head.Bits);
  if (head.Width < 1 || head.Height < 1 || head.Width > kMaxDimension || head.Height > kMaxDimension ||
      bpp == 0 || head.RowBytes != head.Width * bpp)
    return false;
  const int width = head.Width, height = head.Height;
  const bool color = head.Type == FIT_BITMAP || head.Type == FIT_RGB16 || head.Type == FIT_RGBA16 ||
                     head.Type == FIT_RGBF || head.Type == FIT_RGBAF;
  // A load that breaks off leaves a partly filled image with the failure flag; the loader
  // drops it.
  image.Allocate(width, height, color);
  std::vector<uint8_t> row(static_cast<size_t>(head.RowBytes));
  for (int y = 0; y < height; ++y) {
    if (!ReadAll(fd, row.data(), row.size())) return false;
    switch (head.Type) {
      case FIT_UINT16: GreyRow<uint16_t>(image, y, row.data()); break;
      case FIT_INT16: GreyRow<int16_t>(image, y, row.data()); break;
      case FIT_UINT32: GreyRow<uint32_t>(image, y, row.data()); break;
      case FIT_INT32: GreyRow<int32_t>(image, y, row.data()); break;
      case FIT_FLOAT: GreyRow<float>(image, y, row.data()); break;
      default: ImportPackedRow(image, y, row.data(), bpp * 8, false); break;  // alpha is not kept
    }
  }
  int bitpix = 8;
  uint32_t flags = LoadFlag::Loaded;
  switch (head.Type) {
    case FIT_BITMAP: flags |= LoadFlag::Range8Bit | LoadFlag::Picture8; break;
    case FIT_UINT16: case FIT_INT16: case FIT_RGB16: case FIT_RGBA16: bitpix = 16; break;
    default: bitpix = 32; break;
  }
  image.IsFloat = head.Type == FIT_FLOAT || head.Type == FIT_RGBF || head.Type == FIT_RGBAF;
  image.Header.SetDefaultHeader(width, height, color, bitpix);
  image.Mask.Release();
  image.LoadFlags |= flags;
  return true;
}

std::atomic<bool> gFreeImageEnabled{true};

}  // namespace

void SetFreeImageEnabled(bool enabled) { gFreeImageEnabled = enabled; }

void LoadWithFreeImage(const std::string& path, TAImage& image) {
  if (!gFreeImageEnabled) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  EnsureFreeImage();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    signal(SIGPIPE, SIG_DFL);
    // The codec libraries print their complaints about damaged files; nobody reads them.
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, 2);
    Decode(path, fds[1]);
    _exit(0);  // no destructors or exit handlers of the program run in the child
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  bool complete = false;
  try {
    complete = Receive(fds[0], image);
  } catch (...) {
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    throw;
  }
  close(fds[0]);
  if (!complete) kill(child, SIGKILL);  // silent, crashed or talking nonsense
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete) image.LoadFlags |= LoadFlag::Failed;
}

void ReadFreeImage(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  static const char* const kExtensions[] = {".gif", ".pcx", ".psd", ".hdr", ".exr", ".png",
                                            ".tif", ".tiff", ".237", ".255"};
  const std::string ext = LowerCaseExtension(path);
  bool ours = false;
  for (const char* e : kExtensions) ours = ours || ext == e;
  if (!ours || !gFreeImageEnabled) return;
  LoadWithFreeImage(path, image);
}
