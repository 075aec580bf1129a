// The answer the decoder helper (nubila-decode) sends through its standard output: one fixed
// head, then, when the head says so, Height rows of Width * Channels samples without padding,
// then the end mark. The program that started the helper reads it with every field checked
// (DecodeRun.cpp): sizes come from the head only after they passed the limits there, and
// nothing the helper sends is ever taken as a length of its own.
//
// Before the head the helper may send single zero bytes: it is still working within the CPU
// time its decoder asked for (a large JPEG 2000 file takes seconds before its first row), and
// the no-progress limit starts again. A decoder that spins without end exhausts that time and
// falls silent.
//
// Also before the head, at most once, the helper may send a size hint: the byte kSizeHint and a
// TSizeHint, the picture it expects to answer with, as soon as it knows it (a camera raw file
// tells its size long before its colour image is made). The reader may set the memory aside
// and touch it meanwhile, so that the rows later find it ready. It is a hint only: the head
// decides, and a hint that breaks the head's limits, or a second one, is a malformed answer.
//
// Both sides run on the same machine from the same build, so numbers are in native order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decode {

inline constexpr char kHeadMagic[8] = {'N', 'U', 'B', 'D', 'E', 'C', '1', '\0'};
inline constexpr char kEndMagic[8] = {'N', 'U', 'B', 'E', 'N', 'D', '1', '\0'};
inline constexpr char kStillWorking = '\0';
inline constexpr char kSizeHint = '\x01';

struct TSizeHint {
  int32_t Width, Height;
  int32_t Channels;  // as in the head
};

// What became of the file, in the helper's own words.
enum TStatus : int32_t {
  kDecoded = 0,        // rows follow
  kNotMine = 1,        // not this decoder's format: the reader does not claim the file
  kUndecodable = 2,    // this decoder's format, but it cannot be read (damaged, unknown codec)
  kTooLarge = 3,       // a side above the dimension limit
  kUnsupported = 4,    // a layout the program has no place for (sample type, codec missing)
  kNoMemory = 5,       // the decoder ran out of memory
  kLibraryMissing = 6, // the decoder's library could not be loaded
  kNoSandbox = 7,      // the sandbox could not be set up; nothing was decoded
  kInfoOnly = 8,       // the head carries information only (video probe), no rows
  kStatusCount
};

// Sample types of the rows.
enum TSample : int32_t { kU8 = 1, kI8, kU16, kI16, kU32, kI32, kF32, kF64, kSampleEnd };

inline constexpr int SampleBytes(int32_t s) {
  switch (s) {
    case kU8: case kI8: return 1;
    case kU16: case kI16: return 2;
    case kU32: case kI32: case kF32: return 4;
    case kF64: return 8;
    default: return 0;
  }
}

// Layout bits.
inline constexpr int32_t kTopDown = 1;      // the first row sent is the top of the picture
inline constexpr int32_t kBgr = 2;          // 3 or 4 channels in blue, green, red (alpha) order
inline constexpr int32_t kEightBitPicture = 4;  // an ordinary 8-bit picture (view 0..255)
inline constexpr int32_t kFloatData = 8;    // floating-point values (also for integer storage)
inline constexpr int32_t kTrailingText = 16;  // Info[kTextLengthInfo] bytes of text after the rows

// The text after the rows (a camera's metadata as "KEY=value" lines) is small: the reader
// refuses a head that announces more.
inline constexpr int kTextLengthInfo = 5;
inline constexpr int32_t kMaxTrailingText = 4096;

struct THead {
  char Magic[8];
  int32_t Status;
  int32_t Width, Height;
  int32_t Sample;
  int32_t Channels;  // 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
  int32_t Layout;
  // Decoder-specific numbers (the video decoder: open code, stream size, frame count, stream
  // start); the reader checks what it uses. Info[kTextLengthInfo] is the trailing text's
  // length when the layout says there is one.
  int32_t Info[6];
};
static_assert(sizeof(THead) == 56, "the head is a fixed record");

// Kinds the helper decodes; each is a module "nubila-decode-<kind>.so" beside the helper.
inline constexpr const char* kKindFreeImage = "freeimage";
inline constexpr const char* kKindVideo = "video";
inline constexpr const char* kKindJpeg2000 = "jpeg2000";
inline constexpr const char* kKindRaw = "raw";

}  // namespace decode
