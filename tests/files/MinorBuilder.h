// Builds the small camera, text and raw files byte by byte (little-endian numbers), so that
// each test shows exactly what the file holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "TestUtil.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace minortest {

class Bytes {
 public:
  Bytes& U8(int v) {
    B.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& U16(int v) { return U8(v & 255).U8((v >> 8) & 255); }
  Bytes& U16Be(int v) { return U8((v >> 8) & 255).U8(v & 255); }
  Bytes& U32(uint32_t v) { return U16(static_cast<int>(v & 0xFFFF)).U16(static_cast<int>(v >> 16)); }
  Bytes& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  Bytes& Text(const std::string& s) {
    B += s;
    return *this;
  }
  // Zeros (or c) up to offset n.
  Bytes& PadTo(size_t n, char c = 0) {
    if (B.size() < n) B.append(n - B.size(), c);
    return *this;
  }
  Bytes& U16At(size_t at, int v) {
    PadTo(at + 2);
    B[at] = static_cast<char>(v & 255);
    B[at + 1] = static_cast<char>((v >> 8) & 255);
    return *this;
  }
  Bytes& U8At(size_t at, int v) {
    PadTo(at + 1);
    B[at] = static_cast<char>(v);
    return *this;
  }
  Bytes& TextAt(size_t at, const std::string& s) {
    PadTo(at + s.size());
    B.replace(at, s.size(), s);
    return *this;
  }
  size_t Size() const { return B.size(); }
  const std::string& Str() const { return B; }

  std::string B;
};

// Writes bytes to dir/name and loads the file.
inline TLoadResult WriteAndLoad(const std::string& dir, const std::string& name,
                                const std::string& bytes, const TLoadOptions& options = {}) {
  testutil::WriteFile(dir + "/" + name, bytes);
  return LoadImage(dir + "/" + name, options);
}

}  // namespace minortest
