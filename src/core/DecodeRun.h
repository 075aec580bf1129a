// Outside decoders (FreeImage, FFmpeg, OpenJPEG) run in the helper program nubila-decode, one
// process per file, started with posix_spawn. The helper gets the open file as its standard
// input and nothing else, and answers through a pipe (decode/DecodeProtocol.h); this side checks
// every number of the answer before it allocates anything, and stops the helper when it
// crashes, stays silent for the no-progress limit or talks nonsense. Only that file fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/DecodeProtocol.h"

class TAImage;

// Why an outside decoder failed, in bits 12-15 of the load flags (with LoadFlag::Failed), so
// that the loader can say it.
namespace DecoderFailure {
inline constexpr uint32_t Shift = 12;
inline constexpr uint32_t Mask = 0xF000;
enum : uint32_t {
  None = 0,
  Crashed,         // the helper died on a signal or exited with an error
  TimedOut,        // no byte for the no-progress limit
  Malformed,       // an answer that breaks the protocol or the limits
  Blocked,         // the sandbox stopped a forbidden call
  HelperMissing,   // nubila-decode not found
  CannotStart,     // the helper could not be started
  NoSandbox,       // the helper could not confine itself, so it decoded nothing
  FreeImageMissing,
  FfmpegMissing,
  OpenJpegMissing,
  Cancelled,       // the user cancelled the load (StopRequested): the helper was stopped
  LibRawMissing,
};
inline constexpr uint32_t Flag(uint32_t code) { return code << Shift; }
}  // namespace DecoderFailure

// The message for the decoder failure in flags ("Decoder crashed", ...), or null when the flags
// carry none.
const char* DecoderFailureMessage(uint32_t loadFlags);

// A head whose sizes passed the checks: RowBytes is the parent's own count of bytes per row.
struct TDecodedHead {
  decode::THead Head;
  size_t RowBytes = 0;
};

// Runs the decoder of kind (decode::kKind...) on path with extra arguments. onHead sees the
// checked head (any status); for status kDecoded returning true asks for the rows, which
// onRow receives in the order sent (index 0 first). Returns 0 when the answer was complete
// and closed after its end mark (the helper's ending is collected later), else LoadFlag::Failed with a DecoderFailure code (or with
// LoadFlag::NoMemory when the rows could not be stored). Exceptions thrown by the callbacks
// stop the helper and pass on. A text the helper sends after the rows goes to *text (when
// given; at most decode::kMaxTrailingText bytes, checked in the head). onSizeHint (when given)
// sees the helper's size hint, checked against the head's limits, while the helper still works.
uint32_t RunDecoder(const char* kind, const std::string& path, const std::vector<std::string>& args,
                    const std::function<bool(const TDecodedHead&)>& onHead,
                    const std::function<void(int row, const uint8_t* bytes)>& onRow,
                    std::string* text = nullptr,
                    const std::function<void(const decode::TSizeHint&)>& onSizeHint = nullptr);

// Decodes a picture with the decoder of kind into image, the common way of the picture
// decoders: grey for one or two channels, colour for three or four (alpha is not kept), values
// as stored, rows upright. Sets the load flags: Loaded (with Picture8 | Range8Bit for 8-bit
// pictures) and the default header on success, Failed (| TooLarge, Unsupported, NoMemory, a
// decoder failure) otherwise; nothing when the decoder says the file is not its format.
// orientation (1 ... 8, as the TIFF and EXIF tag) turns the stored picture upright. The text
// the helper sends after the rows (a camera's metadata) goes to *text when given.
void DecodePicture(const char* kind, const std::string& path, const std::vector<std::string>& args,
                   TAImage& image, int orientation = 1, std::string* text = nullptr);

// Where stored pixel (c, r) - column and row counted from the stored start, of a stored picture
// width x height - lies in the upright picture (x to the right, y down from the top) for the
// TIFF and EXIF orientation tag: 1 as stored, 2 mirrored, 3 turned half, 4 upside down, 5 to 8
// with rows and columns exchanged (the upright picture is height x width).
inline void OrientedPlace(int orientation, int c, int r, int width, int height, int& x, int& y) {
  switch (orientation) {
    case 2: x = width - 1 - c; y = r; break;
    case 3: x = width - 1 - c; y = height - 1 - r; break;
    case 4: x = c; y = height - 1 - r; break;
    case 5: x = r; y = c; break;
    case 6: x = height - 1 - r; y = c; break;
    case 7: x = height - 1 - r; y = width - 1 - c; break;
    case 8: x = r; y = width - 1 - c; break;
    default: x = c; y = r; break;
  }
}

// Settings, process-wide; meant for start-up and tests.
// The helper program; empty: beside the running program, else in the installed private folder
// (PrivateFolders, core/InstallPaths.h). Whichever it is, it is started only when it is a regular
// executable file owned by this user or root that nobody else may write, in a folder nobody
// else may write (else "Decoder helper nubila-decode not found").
void SetDecoderProgram(const std::string& path);
std::string DecoderProgram();
// Milliseconds without a byte from the helper before it is stopped (5000).
void SetDecoderTimeout(int milliseconds);
// The helper's memory limit in bytes (half the machine's memory, at least 1 GB, at most 16 GB).
void SetDecoderMemoryLimit(uint64_t bytes);
uint64_t DecoderMemoryLimit();
// Off: every outside decoder fails at once without starting anything (the fuzz targets, which
// cannot follow a child process).
void SetOutsideDecodersEnabled(bool enabled);
bool OutsideDecodersEnabled();
