// Decoder module "freeimage": the picture formats read through FreeImage (GIF, PCX, PSD, HDR,
// EXR, and the PNG and TIFF files the program's own codecs refuse; logo pictures).
//
// Options: --ext=.gif (the file name's extension, the format when the content does not tell),
// --bitmap32 (every picture as 8-bit blue, green, red, alpha: the logo pictures).
#include <FreeImage.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "decode/DecodeIO.h"

namespace {

using namespace decode;

// FreeImage reads the file through these, from standard input.
unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle) {
  if (size == 0 || count == 0) return 0;
  const size_t want = static_cast<size_t>(size) * count;
  size_t got = 0;
  char* p = static_cast<char*>(buffer);
  while (got < want) {
    const ssize_t r = read(kFileFd, p + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<unsigned>(got / size);
}
unsigned DLL_CALLCONV WriteProc(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV SeekProc(fi_handle, long offset, int origin) {
  return lseek(kFileFd, offset, origin) < 0 ? -1 : 0;
}
long DLL_CALLCONV TellProc(fi_handle) { return static_cast<long>(lseek(kFileFd, 0, SEEK_CUR)); }

FreeImageIO gIo{ReadProc, WriteProc, SeekProc, TellProc};
// FreeImage wants a handle that is not null; the procedures above know their descriptor.
int gFile = kFileFd;
fi_handle Handle() { return &gFile; }

void Rewind() { lseek(kFileFd, 0, SEEK_SET); }

struct TTarget {
  int32_t Sample = 0, Channels = 0, Layout = 0;
};

// How a FreeImage picture goes out; Sample 0 for a type the program has no place for.
TTarget TargetOf(FREE_IMAGE_TYPE type, unsigned bpp) {
  switch (type) {
    case FIT_BITMAP:
      if (bpp == 24) return {kU8, 3, kBgr | kEightBitPicture};
      if (bpp == 32) return {kU8, 4, kBgr | kEightBitPicture};
      return {};
    case FIT_UINT16: return {kU16, 1, 0};
    case FIT_INT16: return {kI16, 1, 0};
    case FIT_UINT32: return {kU32, 1, 0};
    case FIT_INT32: return {kI32, 1, 0};
    case FIT_FLOAT: return {kF32, 1, kFloatData};
    case FIT_DOUBLE: return {kF64, 1, kFloatData};
    case FIT_RGB16: return {kU16, 3, 0};
    case FIT_RGBA16: return {kU16, 4, 0};
    case FIT_RGBF: return {kF32, 3, kFloatData};
    case FIT_RGBAF: return {kF32, 4, kFloatData};
    default: return {};
  }
}

bool Oversized(FIBITMAP* dib) {
  return FreeImage_GetWidth(dib) > unsigned(kMaxSide) || FreeImage_GetHeight(dib) > unsigned(kMaxSide);
}

void Decode(const std::string& ext, bool bitmap32) {
  Rewind();
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&gIo, Handle(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(("picture" + ext).c_str());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return SendStatus(kUndecodable);
  // The size first, where the format allows it: a header claiming a giant picture must not
  // make the library allocate it.
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    Rewind();
    FIBITMAP* h = FreeImage_LoadFromHandle(fif, &gIo, Handle(), FIF_LOAD_NOPIXELS);
    if (!h) return SendStatus(kUndecodable);
    const bool large = Oversized(h);
    const double samples = double(FreeImage_GetWidth(h)) * FreeImage_GetHeight(h) * 4;
    FreeImage_Unload(h);
    if (large) return SendStatus(kTooLarge);
    SetWorkBudget(kDefaultWorkSeconds + 1e-6 * samples);
  }
  Rewind();
  FIBITMAP* dib = FreeImage_LoadFromHandle(fif, &gIo, Handle(), 0);
  if (!dib || !FreeImage_HasPixels(dib) || FreeImage_GetWidth(dib) == 0 || FreeImage_GetHeight(dib) == 0)
    return SendStatus(kUndecodable);
  if (Oversized(dib)) return SendStatus(kTooLarge);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
  const unsigned bpp = FreeImage_GetBPP(dib);
  const bool widen = bitmap32 ? !(type == FIT_BITMAP && (bpp == 24 || bpp == 32))
                              : type == FIT_BITMAP && bpp <= 16;
  if (widen) {
    FIBITMAP* wide = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Unload(dib);
    dib = wide;
    if (!dib) return SendStatus(bitmap32 ? kUnsupported : kUndecodable);
  }
  const TTarget t = TargetOf(FreeImage_GetImageType(dib), FreeImage_GetBPP(dib));
  if (t.Sample == 0) return SendStatus(kUnsupported);  // double complex and the like
  THead head = MakeHead(kDecoded);
  head.Width = static_cast<int32_t>(FreeImage_GetWidth(dib));
  head.Height = static_cast<int32_t>(FreeImage_GetHeight(dib));
  head.Sample = t.Sample;
  head.Channels = t.Channels;
  head.Layout = t.Layout;  // FreeImage keeps the bottom row first
  head.Info[0] = FreeImage_IsTransparent(dib) ? 1 : 0;
  const size_t rowBytes = static_cast<size_t>(head.Width) * t.Channels * SampleBytes(t.Sample);
  if (!SendHead(head)) return;
  for (int y = 0; y < head.Height; ++y)
    if (!WriteAll(FreeImage_GetScanLine(dib, y), rowBytes)) return;
  SendEnd();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NubilaDecodePrepare(int, char**) {
  FreeImage_Initialise(FALSE);
  // The plugins' complaints about damaged files go nowhere; the status tells the program.
  FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char*) {});
  return 0;
}

extern "C" __attribute__((visibility("default"))) void NubilaDecodeRun(int argc, char** argv) {
  Decode(Option(argc, argv, "--ext"), HasFlag(argc, argv, "--bitmap32"));
}
