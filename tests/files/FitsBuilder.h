// Builds small FITS files byte by byte, so that each test shows exactly what the file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fitstest {

class FitsBuilder {
 public:
  // A card "KEY     = value" (value right-aligned to column 30 like ordinary writers do).
  FitsBuilder& Card(const std::string& key, const std::string& value) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%-8.8s= %20s", key.c_str(), value.c_str());
    Cards.push_back(buf);
    return *this;
  }
  FitsBuilder& Card(const std::string& key, long long value) {
    return Card(key, std::to_string(value));
  }
  FitsBuilder& Raw(const std::string& card) {
    Cards.push_back(card);
    return *this;
  }
  FitsBuilder& End() { return Raw("END"); }
  // SIMPLE, BITPIX, NAXIS and the axes.
  FitsBuilder& Primary(int bitpix, std::vector<long long> axes) {
    Card("SIMPLE", "T").Card("BITPIX", bitpix).Card("NAXIS", static_cast<long long>(axes.size()));
    for (size_t i = 0; i < axes.size(); ++i) Card("NAXIS" + std::to_string(i + 1), axes[i]);
    return *this;
  }

  // Big-endian samples appended to the data part.
  FitsBuilder& U8(int v) {
    Data.push_back(static_cast<char>(v));
    return *this;
  }
  FitsBuilder& I16(int v) { return Be(static_cast<uint64_t>(static_cast<uint16_t>(v)), 2); }
  FitsBuilder& I32(int64_t v) { return Be(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
  FitsBuilder& I64(int64_t v) { return Be(static_cast<uint64_t>(v), 8); }
  FitsBuilder& F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return Be(u, 4);
  }
  FitsBuilder& F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return Be(u, 8);
  }
  FitsBuilder& Bytes(const std::string& b) {
    Data += b;
    return *this;
  }

  // The header padded to whole blocks (cards padded to 80 columns) followed by the data,
  // padded to a whole block when padData is set.
  std::string Build(bool padData = true) const {
    std::string out;
    for (const std::string& c : Cards) {
      std::string card = c;
      card.resize(80, ' ');
      out += card;
    }
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    out += Data;
    if (padData) out.resize((out.size() + 2879) / 2880 * 2880, '\0');
    return out;
  }

  std::vector<std::string> Cards;
  std::string Data;

 private:
  FitsBuilder& Be(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) Data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
};

}  // namespace fitstest
