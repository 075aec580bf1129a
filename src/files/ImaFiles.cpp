#include "files/ImaFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

#include "core/Bitmap32.h"
#include "core/DecodeRun.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFits.h"
#include "files/ImaMinor.h"
#include "files/uAvi.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"
#include "files/uRaw.h"
#include "files/uSer.h"
#include "files/uXisf.h"

namespace {

void FitsReader(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions& options) {
  TFitsReadOptions o;
  o.AllowUnsigned = options.AllowUnsignedFITS;
  o.Hdu = options.FitsHdu;
  o.Plane = options.FitsPlane;
  ReadFits(image, path, o);
}

// Readers in the order they are tried; the first that claims a file reads it. An empty slot
// (nullptr) ends the search.
const TImageReader kReaders[kReaderSlots] = {
    ReadClipboard,   // 0: the pseudo path of a foreign clipboard bitmap
    ReadRawFirst,    // 1: raw files, when the raw reader has priority
    ReadBmp,         // 2
    ReadAvi,         // 3
    ReadSer,         // 4: decided by its signature, whatever the name
    ReadJpeg,        // 5
    ReadPngFits,     // 6
    FitsReader,      // 7
    ReadTextImage,   // 8
    ReadCameraText,  // 9: decided by content, whatever the name
    ReadPic,         // 10
    ReadXisf,        // 11: decided by its signature, whatever the name
    ReadTiff,        // 12
    ReadByte192,     // 13
    ReadSplit16,     // 14
    ReadPacked12,    // 15
    ReadImg,         // 16
    ReadTarga,       // 17
    ReadCameraRaw,   // 18: by TDslrOptions::FileExt
    ReadFreeImage,   // 19
    ReadRawLast,     // 20: raw files, when the raw reader has no priority
    ReadDump16,      // 21: decided by size, whatever the name
};

// The file must be a regular file that opens for reading and holds at least 4 bytes. Opening
// does not block (a FIFO with an image name must not hang the program).
bool FileIsReadable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4;
  close(fd);
  return ok;
}

void RunReaders(const std::string& path, TBitmap32* preview, TAImage& image,
                const TLoadOptions& options) {
  for (TImageReader reader : kReaders) {
    if (!reader) break;
    try {
      reader(path, preview, image, options);
    } catch (const std::bad_alloc&) {
      image.OutOfMemory = true;
      image.LoadFlags |= LoadFlag::Failed;
    } catch (...) {
      image.LoadFlags |= LoadFlag::Failed;
    }
    if (image.OutOfMemory) image.LoadFlags |= LoadFlag::NoMemory;
    if (image.LoadFlags & LoadFlag::Failed) return;
    if (image.LoadFlags & LoadFlag::Loaded) return;
  }
  image.LoadFlags |= LoadFlag::Failed;
}

bool Succeeded(uint32_t flags) {
  return (flags & LoadFlag::Loaded) && !(flags & LoadFlag::Failed);
}

}  // namespace

const char* LoadFailureMessage(uint32_t flags) {
  if (flags & LoadFlag::NoMemory) return kMsgOutOfMemory;
  if (const char* decoder = DecoderFailureMessage(flags)) return decoder;
  return kMsgIncompatible;
}

std::string LoadFailureMessage(const TAImage& image) {
  if (!(image.LoadFlags & LoadFlag::NoMemory) && !image.LoadMessage.empty()) return image.LoadMessage;
  return LoadFailureMessage(image.LoadFlags);
}

const TImageReader* ReaderTable() { return kReaders; }

void LoadImageFile(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options) {
  if (path != kClipboardPath && !FileIsReadable(path)) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  RunReaders(path, preview, image, options);
  if (!Succeeded(image.LoadFlags)) return;
  if (preview || (image.LoadFlags & LoadFlag::FitsHeader)) return;
  // A file without a FITS header gets one that names where the image came from.
  try {
    if (path != kClipboardPath) image.Header.AddComment(path);
    AddImportKeys(image, options);
  } catch (const std::bad_alloc&) {
    image.OutOfMemory = true;
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported | LoadFlag::NoMemory;
  } catch (...) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    if (image.OutOfMemory) image.LoadFlags |= LoadFlag::NoMemory;
  }
}

void AddImportKeys(TAImage& image, const TLoadOptions& o) {
  image.Header.WriteObservatoryCards(o, o.AddObsKeysOnImport, o.AddInsKeysOnImport,
                                     !o.DontOverwriteKeys);
}

bool IsStarFile(const std::string& path) {
  const std::string ext = LowerCaseExtension(path);
  if (ext != ".sta" && ext != ".txt") return false;
  TByteFile file(path);
  if (!file.IsOpen()) return false;
  std::string head(30, '\0');
  head.resize(file.ReadAt(0, head.data(), head.size()));
  const size_t at = head.find("star file", 8);
  return at != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Open dialog filter

namespace {

// Description and patterns alternate, separated by "|".
constexpr const char* kOpenFilterText =
    "FITS  *.fit;*.fts;*.fits|*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz"
    "|PNG  *.png|*.png"
    "|JPEG  *.jpg|*.jpg;*.jpeg"
    "|TIFF  *.tif|*.tif;*.tiff"
    "|HDR , EXR  *.hdr;*.exr|*.hdr;*.exr"
    "|GIF  *.gif|*.gif"
    "|TGA  *.tga|*.tga"
    "|BMP  *.bmp|*.bmp"
    "|SBIG  *.st*;*.sb*;*.r;*.g;*.b;*.0*;*.1*|*.st*;*.sb*;*.r;*.g;*.b;*.0*;*.1*"
    "|PixCel  *.255;*.237|*.255;*.237"
    "|JPEG 2000  *.jp2;*.j2k|*.jp2;*.j2k;*.j2c;*.jpc"
    "|XISF  *.xisf|*.xisf"
    "|SER video  *.ser|*.ser"
    "|Camera raw  *.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf|"
    "*.crw;*.cr2;*.cr3;*.nef;*.nrw;*.orf;*.dng;*.arw;*.srf;*.sr2;*.rw2;*.raf;*.pef;*.srw;*.3fr;*.iiq;"
    "*.rwl;*.mrw;*.kdc;*.dcr;*.erf;*.mef;*.mos;*.x3f"
    "|All files,  *.*|*.*";

std::vector<TFileFilter> ParseFilter(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilter> list;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) list.push_back({parts[i], parts[i + 1]});
  return list;
}

}  // namespace

const std::vector<TFileFilter>& OpenFilter() {
  static const std::vector<TFileFilter> list = ParseFilter(kOpenFilterText);
  return list;
}

std::string QtFilterEntry(const TFileFilter& filter) {
  // The caption without the patterns it repeats, its trailing comma and stray blanks.
  std::string caption = filter.Caption.substr(0, filter.Caption.find('*'));
  while (!caption.empty() && (caption.back() == ' ' || caption.back() == ','))
    caption.pop_back();
  for (size_t at; (at = caption.find(" ,")) != std::string::npos;) caption.erase(at, 1);
  std::string patterns;
  size_t start = 0;
  for (;;) {
    size_t semi = filter.Patterns.find(';', start);
    std::string p = filter.Patterns.substr(start, semi - start);
    if (p == "*.*") p = "*";  // every file, also those without an extension
    if (!p.empty()) patterns += (patterns.empty() ? "" : " ") + p;
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return caption + " (" + patterns + ")";
}

std::string QtOpenFilter() {
  std::string out;
  for (const TFileFilter& f : OpenFilter()) out += (out.empty() ? "" : ";;") + QtFilterEntry(f);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Saving


bool SaveImageFile(TAImage& image, const std::string& path, std::string& message) {
  const std::string ext = LowerCaseExtension(path);
  bool ok;
  if (ext == ".fits" || ext == ".fit" || ext == ".fts") {
    ok = WriteFits(image, path);
  } else if (ext == ".png") {
    ok = WritePngFits(image, path, image.Header.ToEmbeddedText(), true);
  } else if (ext == ".tif" || ext == ".tiff") {
    ok = WriteTiff16(image, false, path);
  } else if (ext == ".txt") {
    ok = WriteTextImage(image, path);
  } else if (ext == ".raw") {
    ok = WriteRawDump(image, path);
  } else if (ext == ".xisf") {
    ok = WriteXisf(image, path);
  } else {
    message = "Unsupported file type";
    return false;
  }
  if (!ok) message = kMsgCannotWrite;
  return ok;
}
