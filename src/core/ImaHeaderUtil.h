// Small text helpers shared by the header modules (not part of the public interface).
#pragma once

#include <string>

namespace hdr {

// Blanks and control characters at either end removed.
std::string Trim(const std::string& s);
std::string TrimRight(const std::string& s);
std::string Upper(std::string s);
bool StartsWith(const std::string& s, const std::string& prefix);
// The keyword part of a card for classification: first eight characters, trimmed, upper-cased.
std::string CardKeyword(const std::string& card);
// True for the eight structural keywords that only the dimension writers own.
bool IsStructuralKeyword(const std::string& keyword);
// "END" alone, with or without trailing blanks.
bool IsEndCard(const std::string& card);
// Locale-independent decimal conversion of a complete token; false when it is not a number.
bool ToDouble(const std::string& token, double& value);
// General format with up to `digits` significant digits, "." as separator.
std::string FormatGeneral(double x, int digits);
// Value clamped into [lo, hi] and truncated; NaN gives lo.
long long ClampTrunc(double v, double lo, double hi);

}  // namespace hdr
