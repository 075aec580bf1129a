// The block compressions of XISF files (zlib, LZ4, Zstandard) with the optional byte shuffle
// that puts the n-th byte of every item together before compressing. Decompression trusts
// nothing: the output never grows past the size the caller expects, and a stream that would
// need more or yields less is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TBlockCodec { None, Zlib, Lz4, Lz4HC, Zstd };

// "zlib" -> Zlib ...; false for an unknown name.
bool ParseBlockCodec(const std::string& name, TBlockCodec& codec);
const char* BlockCodecName(TBlockCodec codec);

// Shuffles (groups byte j of every item of itemSize bytes) or undoes it; a tail shorter than
// one item stays where it is.
void ShuffleBytes(const uint8_t* in, uint8_t* out, size_t size, size_t itemSize);
void UnshuffleBytes(const uint8_t* in, uint8_t* out, size_t size, size_t itemSize);

// Decompresses src into out, which ends exactly size bytes long. The buffer grows only as the
// decoded data arrives (a small stream that claims a huge size costs no huge allocation).
// False with a reason when the stream is damaged, ends early or holds more than size.
bool DecompressBlock(TBlockCodec codec, const uint8_t* src, size_t srcSize, size_t size,
                     std::vector<uint8_t>& out, std::string& error);
// Appends the compressed form of data to out.
bool CompressBlock(TBlockCodec codec, const uint8_t* data, size_t size, std::vector<uint8_t>& out);
