// Decoder module "raw": camera raw files (CR2, CR3, NEF, ARW, DNG, ORF, RW2, RAF and the rest
// LibRaw knows) through LibRaw, which parses hostile input and so runs only here.
//   --mode=mosaic   the sensor's values as stored (the visible area), one grey channel; with
//                   --bin each 2 x 2 cell summed
//   --mode=colour   the colour image LibRaw makes (16-bit, linear, no automatic brightening,
//                   sRGB): --hq AHD interpolation (else bilinear), --camerawb the camera's
//                   white balance, --softwarewb one computed from the picture, --bin half size
// Either way the camera's metadata follows the rows as trailing text, "KEY=value" lines (ISO,
// EXPTIME, TIME, MAKE, MODEL, PATTERN, FLIP), which the program parses: one run of the helper
// per file.
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "decode/DecodeIO.h"
#include "decode/RawLib.h"

namespace {

using namespace decode;

void SendPicture(rawlib::TRawFile& raw, const rawlib::TPicture& p, bool bin, std::string meta) {
  // The metadata text is far shorter than the reader's limit; cut it there all the same.
  if (meta.size() > size_t(kMaxTrailingText)) meta.resize(size_t(kMaxTrailingText));
  THead head = MakeHead(kDecoded);
  head.Channels = p.Channels;
  head.Layout = kTopDown | kTrailingText;
  head.Info[kTextLengthInfo] = int32_t(meta.size());
  if (!bin) {
    head.Width = p.Width;
    head.Height = p.Height;
    head.Sample = kU16;
    if (!SendHead(head)) return;
    const size_t rowBytes = size_t(p.Width) * p.Channels * 2;
    if (!p.Rows) {
      // Made batch by batch from LibRaw's working image.
      if (!raw.SendColourRows([](const void* data, size_t bytes) { return WriteAll(data, bytes); })) return;
    } else if (p.Pitch == rowBytes) {
      // Rows without gaps between them (the colour image): one write.
      if (!WriteAll(p.Rows, rowBytes * size_t(p.Height))) return;
    } else {
      for (int y = 0; y < p.Height; ++y)
        if (!WriteAll(p.Rows + size_t(y) * p.Pitch, rowBytes)) return;
    }
    if (WriteAll(meta.data(), meta.size())) SendEnd();
    return;
  }
  // The mosaic's 2 x 2 cells summed (32-bit values).
  const int w = p.Width / 2, h = p.Height / 2;
  head.Width = w;
  head.Height = h;
  head.Sample = kU32;
  if (!SendHead(head)) return;
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint16_t* a = reinterpret_cast<const uint16_t*>(p.Rows + size_t(2 * y) * p.Pitch);
    const uint16_t* b = reinterpret_cast<const uint16_t*>(p.Rows + size_t(2 * y + 1) * p.Pitch);
    for (int x = 0; x < w; ++x) row[size_t(x)] = uint32_t(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1];
    if (!WriteAll(row.data(), row.size() * 4)) return;
  }
  if (WriteAll(meta.data(), meta.size())) SendEnd();
}

int32_t StatusOf(rawlib::TOutcome o) {
  switch (o) {
    case rawlib::kNotMine: return kNotMine;
    case rawlib::kTooLarge: return kTooLarge;
    case rawlib::kUnsupported: return kUnsupported;
    case rawlib::kNoMemory: return kNoMemory;
    default: return kUndecodable;
  }
}

void Decode(int argc, char** argv) {
  const int64_t size = FileSize();
  if (size <= 16 || size > (int64_t(1) << 31)) return SendStatus(kNotMine);
  // The file mapped rather than copied: tens of megabytes LibRaw reads once. Private and
  // writable, so that nothing LibRaw might do to its buffer reaches the file; read into memory
  // where mapping fails.
  const char* data = nullptr;
  std::vector<char> copy;
  void* mapped = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, kFileFd, 0);
  if (mapped != MAP_FAILED) {
    data = static_cast<const char*>(mapped);
  } else {
    try {
      copy.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return SendStatus(kNoMemory);
    }
    if (ReadFileAt(0, copy.data(), copy.size()) != copy.size()) return SendStatus(kUndecodable);
    data = copy.data();
  }
  rawlib::TRawFile raw;
  rawlib::TOutcome o = raw.Open(data, size_t(size), kMaxSide);
  if (o != rawlib::kOk) return SendStatus(StatusOf(o));
  // Unpacking and interpolating take a few microseconds a sensor pixel on one core at most.
  SetWorkBudget(kDefaultWorkSeconds + 4e-6 * raw.RawPixels());
  const std::string mode = Option(argc, argv, "--mode", "colour");
  const std::string meta = raw.Meta();
  const bool bin = HasFlag(argc, argv, "--bin");
  // The reader can set the picture's memory aside while LibRaw unpacks and interpolates.
  if (int w, h, channels; raw.ExpectedSize(mode == "mosaic", bin, w, h, channels)) SendSizeHint(w, h, channels);
  rawlib::TPicture p;
  if (mode == "mosaic") {
    o = raw.Mosaic(p);
    if (o != rawlib::kOk) return SendStatus(StatusOf(o));
    return SendPicture(raw, p, bin, meta);
  }
  o = raw.Colour(HasFlag(argc, argv, "--hq"), HasFlag(argc, argv, "--camerawb"),
                 HasFlag(argc, argv, "--softwarewb"), bin, p);
  if (o != rawlib::kOk) return SendStatus(StatusOf(o));
  SendPicture(raw, p, false, meta);
}

}  // namespace

// LibRaw interpolates in OpenMP loops. An OpenMP runtime that sets itself up lazily (LLVM's,
// which clang builds link) would do so at the first loop, inside the sandbox, and ask for what
// the sandbox refuses (the user id, a shared-memory file), so it is set up here, before.
extern "C" __attribute__((visibility("default"))) int NubilaDecodePrepare(int, char**) {
  using TQuery = int (*)();
  for (const char* name : {"omp_get_max_threads", "omp_get_num_procs"})
    if (auto query = reinterpret_cast<TQuery>(dlsym(RTLD_DEFAULT, name))) query();
  return 0;
}

extern "C" __attribute__((visibility("default"))) void NubilaDecodeRun(int argc, char** argv) {
  Decode(argc, argv);
}
