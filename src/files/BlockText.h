// Data blocks written as text inside an XML document: base64 (with or without the closing
// '=' padding) or hex digits of either case. White space may stand anywhere between the
// characters (writers wrap long lines). The text is decoded piece by piece as the XML parser
// hands it over, so the encoded text is never held whole; anything else in it is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TTextEncoding { Base64, Hex };

// "base64" -> Base64, "hex" -> Hex; false for any other name.
bool ParseTextEncoding(const std::string& name, TTextEncoding& encoding);

class TTextBlockDecoder {
 public:
  explicit TTextBlockDecoder(TTextEncoding encoding) : Encoding_(encoding) {}

  // Decodes the next piece of text. False from the first character that has no place in the
  // encoding on; later pieces are ignored.
  bool Feed(const char* text, size_t size);
  // The text is complete: false when it is bad or stops inside a group.
  bool Finish();
  bool Ok() const { return Ok_; }
  std::vector<uint8_t>& Bytes() { return Bytes_; }

 private:
  TTextEncoding Encoding_;
  bool Ok_ = true;
  std::vector<uint8_t> Bytes_;
  uint32_t Group_ = 0;  // the bits of the group being read
  int Count_ = 0;       // its characters so far (base64: up to 4; hex: up to 2)
  int Padding_ = 0;     // '=' characters seen; nothing but more of them and white space follows
};
