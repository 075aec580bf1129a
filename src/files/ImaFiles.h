// The loader: offers a path to the format readers in a fixed order and returns the decoded
// image (the statistics and the view on load are the document layer's, doc/DocOpen.h). Also
// the data save by extension and the open dialog's filter list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ImaHeader.h"
#include "files/FileAccess.h"

class TAImage;
class TBitmap32;

// The generic raw reader's settings (configuration section [RawOptions]).
struct TRawOptions {
  std::string FileExt = "*.raw";  // extensions the reader accepts; "*.*" for every file
  // 0 off, 1 grey, 2 RGB / 3 BGR / 4 RGBA / 5 BGRA interleaved, 6 RGB / 7 BGR planar.
  int Kind = 0;
  // 1 16-bit integer, 2 32-bit integer, 3 32-bit float, anything else 8-bit unsigned.
  int BitsKind = 1;
  int DimX = 640, DimY = 480;
  int DimHeader = 0;  // bytes before the first sample
  bool EndianPC = true;  // little-endian samples
  bool UnsignedValues = true;
  bool Priority = false;  // tried before every other reader
  bool YFlipped = false;  // the first stored row is the top of the picture
};

// The camera raw reader's settings (configuration section [DslrOptions]).
struct TDslrOptions {
  std::string FileExt =
      "*.crw;*.cr2;*.nef;*.orf;*.dng;*.arw;*.rw2;*.raf;*.cr3;*.nrw;*.pef;*.srw;*.sr2;*.srf;*.3fr;"
      "*.iiq;*.rwl;*.mrw;*.kdc;*.dcr;*.erf;*.mef;*.mos;*.x3f";
  bool DCColorSynthesis = true;  // a colour image made by LibRaw; else the mosaic as grey data
  bool Binning2x2 = false;       // colour at half size; the mosaic's 2 x 2 cells summed
  bool HQInterpolation = true;   // AHD, else bilinear
  bool CameraWB = true;          // the camera's white balance
  bool SoftwareWB = false;       // a white balance computed from the picture
};

// The preferences the readers and the common load steps read. Plain values with the
// preferences' defaults; the preferences object fills them.
struct TLoadOptions : TObservatory {
  bool AllowUnsignedFITS = false;
  // Which image of a FITS file: the HDU (0 the primary, 1 the first extension...; -1 the
  // primary when it holds an image, else the first image extension) and the plane of a cube
  // (1-based; 0 the colour image of three planes, or plane 1). ListFitsImages (ImaFits.h) lists
  // a file's images for the choice.
  int FitsHdu = -1;
  int FitsPlane = 0;
  TRawOptions Raw;
  // A grey frame whose header names a colour filter mosaic (BAYERPAT or COLORTYP: a
  // one-shot-colour camera, a Bayer SER video) opens as colour, made by DebayerMethod
  // (ops/IPDebayer.h: 0 bilinear, 1 AHD, 2 RCD).
  bool DebayerOnOpen = true;
  int DebayerMethod = 2;
  TDslrOptions Dslr;

  // Observatory and instrument cards written into the header of a non-FITS file on load.
  bool AddObsKeysOnImport = false;
  bool AddInsKeysOnImport = false;
  bool DontOverwriteKeys = true;
};

struct TLoadResult {
  std::unique_ptr<TAImage> Image;  // null on failure
  // LoadFailureMessage of the image: "Incompatible file format", "Out of memory", a decoder's
  // failure, or a reader's own reason ("The file holds no image, only tables").
  std::string Message;
  uint32_t Flags = 0;              // the LoadFlags the readers and the loader left
};

// A format reader: leaves the image untouched and sets no flag when the file is not its
// format; sets LoadFlag::Loaded after a successful read; sets LoadFlag::Failed (with TooLarge
// or Unsupported) when the file is its format but cannot be read. It may throw EImageError.
// preview is the open dialog's thumbnail (null for a real load): a reader that draws it itself
// sets LoadFlag::PreviewDrawn and may leave the image empty.
using TImageReader = void (*)(const std::string& path, TBitmap32* preview, TAImage& image,
                              const TLoadOptions& options);

// The pseudo path under which a foreign clipboard bitmap is loaded.
inline constexpr const char* kClipboardPath = "Clipboard_.bmp";

inline constexpr int kReaderSlots = 30;
// The reader table in the order the readers are tried; null slots end the search.
const TImageReader* ReaderTable();

// The decoder: fills image and leaves the outcome in image.LoadFlags. A file without a FITS
// header gets the path comment and the import cards (not for a preview). Planes come as the
// reader delivered them: no rounding, no statistics, no view.
void LoadImageFile(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options = {});
// The message of a failed load: "Out of memory", what went wrong in an outside decoder
// ("Decoder crashed", ...), else "Incompatible file format".
const char* LoadFailureMessage(uint32_t flags);
// The same for a failed image: its reader's own reason (TAImage::LoadMessage) comes first,
// unless memory ran out.
std::string LoadFailureMessage(const TAImage& image);

// Observatory and instrument cards for an image that came without a FITS header.
void AddImportKeys(TAImage& image, const TLoadOptions& options);

// ".sta" or ".txt" files whose first 30 bytes say "star file" after the eighth character.
bool IsStarFile(const std::string& path);

// One entry of the open dialog's filter list: the caption shown and the patterns, both as
// the dialog lists them ("FITS  *.fit;*.fts;*.fits", "*.fit;*.fts;*.fits").
struct TFileFilter {
  std::string Caption, Patterns;
};
const std::vector<TFileFilter>& OpenFilter();
// "FITS (*.fit *.fts *.fits)": the form a Qt file dialog takes.
std::string QtFilterEntry(const TFileFilter& filter);
// Every entry in that form, separated by ";;".
std::string QtOpenFilter();

// Saves the image data by the path's extension: .fit/.fits/.fts FITS, .png PNG with FITS
// header, .tif/.tiff TIFF, .txt text image, .raw raw dump, .xisf XISF (uncompressed). Returns
// false with a message ("Cannot write file to disk", "Unsupported file type") on failure.
bool SaveImageFile(TAImage& image, const std::string& path, std::string& message);

// Text image: width, height, "MONO"/"COLOR", then one pixel per line.
bool WriteTextImage(const TAImage& image, const std::string& path);
// The float32 planes, little-endian, no header: red, main, blue (grey: main alone).
bool WriteRawDump(const TAImage& image, const std::string& path);
