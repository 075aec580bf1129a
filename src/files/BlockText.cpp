#include "files/BlockText.h"

#include <array>

namespace {

constexpr int8_t kBad = -1, kSpace = -2, kPad = -3;

// The value of every byte in the encoding, or one of the marks above.
constexpr std::array<int8_t, 256> MakeTable(TTextEncoding encoding) {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] = kSpace;
  if (encoding == TTextEncoding::Base64) {
    for (int i = 0; i < 26; ++i) {
      t['A' + i] = static_cast<int8_t>(i);
      t['a' + i] = static_cast<int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = kPad;
  } else {
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
      t['a' + i] = static_cast<int8_t>(10 + i);
      t['A' + i] = static_cast<int8_t>(10 + i);
    }
  }
  return t;
}

constexpr std::array<int8_t, 256> kBase64 = MakeTable(TTextEncoding::Base64);
constexpr std::array<int8_t, 256> kHex = MakeTable(TTextEncoding::Hex);

}  // namespace

bool ParseTextEncoding(const std::string& name, TTextEncoding& encoding) {
  if (name == "base64") encoding = TTextEncoding::Base64;
  else if (name == "hex") encoding = TTextEncoding::Hex;
  else return false;
  return true;
}

bool TTextBlockDecoder::Feed(const char* text, size_t size) {
  if (!Ok_) return false;
  const bool base64 = Encoding_ == TTextEncoding::Base64;
  const std::array<int8_t, 256>& table = base64 ? kBase64 : kHex;
  const int bits = base64 ? 6 : 4, group = base64 ? 4 : 2;
  for (size_t i = 0; i < size; ++i) {
    const int v = table[static_cast<unsigned char>(text[i])];
    if (v >= 0) {
      if (Padding_ > 0) return Ok_ = false;  // data after the padding
      Group_ = (Group_ << bits) | static_cast<uint32_t>(v);
      if (++Count_ < group) continue;
      if (base64) {
        Bytes_.push_back(static_cast<uint8_t>(Group_ >> 16));
        Bytes_.push_back(static_cast<uint8_t>(Group_ >> 8));
      }
      Bytes_.push_back(static_cast<uint8_t>(Group_));
      Group_ = 0;
      Count_ = 0;
    } else if (v == kPad) {
      // Padding closes a group of two or three characters and fills it to four.
      if (Count_ < 2 || Count_ + ++Padding_ > 4) return Ok_ = false;
    } else if (v != kSpace) {
      return Ok_ = false;
    }
  }
  return true;
}

bool TTextBlockDecoder::Finish() {
  if (!Ok_) return false;
  if (Encoding_ == TTextEncoding::Hex) return Ok_ = Count_ == 0;
  if (Count_ == 1 || (Padding_ > 0 && Count_ + Padding_ != 4)) return Ok_ = false;
  // The last group of two or three characters carries one or two bytes (and 4 or 2 spare bits).
  if (Count_ == 2) {
    Bytes_.push_back(static_cast<uint8_t>(Group_ >> 4));
  } else if (Count_ == 3) {
    Bytes_.push_back(static_cast<uint8_t>(Group_ >> 10));
    Bytes_.push_back(static_cast<uint8_t>(Group_ >> 2));
  }
  Group_ = 0;
  Count_ = 0;
  Padding_ = 0;
  return true;
}
