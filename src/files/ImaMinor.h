// Readers of the small camera, text and raw formats that the program parses itself, and the
// file access they share. Each reader has the loader's reader signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/FileAccess.h"
#include "files/ImaFiles.h"

class TFitsStrings;

// Text formats.
void ReadTextImage(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);
void ReadCameraText(const std::string& path, TBitmap32* preview, TAImage& image,
                    const TLoadOptions& options);
// Camera formats.
void ReadPic(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
void ReadByte192(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options);
void ReadSplit16(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options);
void ReadPacked12(const std::string& path, TBitmap32* preview, TAImage& image,
                  const TLoadOptions& options);
void ReadImg(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
// Targa, the raw reader (its two slots) and the 16-bit dump recognised by file size.
void ReadTarga(const std::string& path, TBitmap32* preview, TAImage& image,
               const TLoadOptions& options);
void ReadRawFirst(const std::string& path, TBitmap32* preview, TAImage& image,
                  const TLoadOptions& options);
void ReadRawLast(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options);
void ReadRaw(const std::string& path, TAImage& image, const TRawOptions& raw);
void ReadDump16(const std::string& path, TBitmap32* preview, TAImage& image,
                const TLoadOptions& options);

// ---------------------------------------------------------------------------------------------
// Shared file access. Every read states where and how much; a file shorter than its layout
// simply delivers less.

class TByteFile : public TReadFile {
 public:
  using TReadFile::TReadFile;
  // Up to n bytes at offset; returns the count read (short at the end of the file or on an
  // error, 0 for a negative offset).
  size_t ReadAt(int64_t offset, void* dst, size_t n) const { return ReadSome(offset, dst, n); }
  // Little-endian values at offset; 0 when the file does not reach that far.
  uint16_t U16At(int64_t offset) const;
  int16_t S16At(int64_t offset) const { return static_cast<int16_t>(U16At(offset)); }
  uint8_t U8At(int64_t offset) const;
  // At most n bytes at offset, up to the first NUL.
  std::string TextAt(int64_t offset, size_t n) const;
};

// Sequential buffered reading from a start offset.
class TByteStream {
 public:
  TByteStream(TByteFile& file, int64_t offset) : File(file), Pos(offset) {}
  // Up to n bytes; the count read.
  size_t Read(void* dst, size_t n);
  void Skip(int64_t n);
  // The next line without its end (LF; a CR before it is dropped), at most its first 4096
  // characters. False at the end of the file or after a read error.
  bool ReadLine(std::string& line);
  bool Failed() const { return Error; }

 private:
  bool Fill();
  TByteFile& File;
  int64_t Pos;  // file offset of Buf[0]; the read position is Pos + Start
  std::vector<unsigned char> Buf;
  size_t Start = 0;
  bool Error = false, Eof = false;
};

// Reads count unsigned 16-bit little-endian samples at offset into dst; the samples the file
// does not hold are left alone. Returns the count read.
size_t ReadU16Samples(TByteFile& file, int64_t offset, float* dst, size_t count);

// 8-bit (Latin-1) text as UTF-8, the header's own encoding; control characters become blanks.
std::string Latin1ToUtf8Text(const std::string& text);
// A COMMENT card with 8-bit text, cut on a character boundary to the card's room.
void AddLatin1Comment(TFitsStrings& header, const std::string& text);

// Lower-cased extension equals one of the given ones (".pic").
bool ExtensionIs(const std::string& path, std::initializer_list<const char*> extensions);
