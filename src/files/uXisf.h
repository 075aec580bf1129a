// XISF, the XML-headed image format of PixInsight: the monolithic file (signature, XML header,
// data blocks attached after it or written as base64/hex text inside it) with one grey or RGB
// image of 8/16/32-bit unsigned integer or 32/64-bit float samples, planar or interleaved,
// uncompressed or zlib/LZ4/Zstandard with or without byte shuffling, its checksum verified when
// it has one. The FITSKeyword elements of the image are its FITS header.
#pragma once

#include <string>
#include <vector>

#include "files/BlockCodec.h"
#include "files/ImaFiles.h"

class TAImage;
class TFitsStrings;

// Reader entry for the loader: claims files that start with the XISF signature, whatever
// their name.
void ReadXisf(const std::string& path, TBitmap32* preview, TAImage& image,
              const TLoadOptions& options);

struct TXisfWriteOptions {
  TBlockCodec Codec = TBlockCodec::None;
  bool Shuffle = true;  // with a codec: byte shuffling by sample size
};
// Writes the image through a safe file: integer data as the smallest unsigned type that holds
// it, anything else (floating point, negative values, blank pixels as NaN) as Float32, so that
// the file reads back bit for bit. The header (without its structural cards) becomes
// FITSKeyword elements.
bool WriteXisf(TAImage& image, const std::string& path, const TXisfWriteOptions& options = {});

// "zlib", "zstd+sh", "lz4hc", "none" ... as the command line gives them; false when unknown.
bool ParseXisfCompression(const std::string& text, TXisfWriteOptions& options);

// The header's cards as FITSKeyword triples and back (exposed for the tests).
struct TXisfKeyword {
  std::string Name, Value, Comment;
};
std::vector<TXisfKeyword> XisfKeywordsOf(const TFitsStrings& header);
// The card of a keyword, or "" for one that has no place in the header (structural cards,
// names longer than eight characters).
std::string XisfCardOf(const TXisfKeyword& keyword);
