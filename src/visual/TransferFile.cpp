/*
 * Writes and reads transfer-function files. TransferFunctionText builds the text as a title line
 * plus a line of low, high and code, and SaveTransferFunction commits that text through a safe
 * file. OpenTransferFunction reads a file of bounded size whole and passes it to
 * ParseTransferFunction, which fills the result only after all three numbers pass.
 * TransferFunctionFolder gives the folder these files live in.
 */
#include "visual/TransferFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "core/Errors.h"
#include "core/UserFolders.h"
#include "files/FileAccess.h"
#include "files/SafeFile.h"

namespace {

// Files of this kind hold two short lines; anything much larger is not one.
constexpr int64_t kMaxFileBytes = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string TransferFunctionText(int32_t code, double high, double low) {
  char line[96];
  // The line order is low, high, code, not the parameter order; %.7g keeps seven significant
  // digits, so 1234.56789 is written as 1234.568.
  std::snprintf(line, sizeof line, "%.7g %.7g %d\n", low, high, int(code));
  return std::string(kTransferFileTitle) + "\n" + line;
}

bool ParseTransferFunction(const std::string& text, TTransferFunction& out) {
  const size_t first = text.find('\n');
  if (first == std::string::npos) return false;
  size_t end = text.find('\n', first + 1);
  // A second line without a trailing newline ends at the end of the text.
  if (end == std::string::npos) end = text.size();
  const char* p = text.data() + first + 1;
  const char* e = text.data() + end;
  double v[3];
  for (double& x : v) {
    while (p < e && IsBlank(*p)) ++p;
    // std::from_chars rejects a leading '+', so it is skipped here: "+5" reads as 5.
    if (p < e && *p == '+') ++p;
    auto r = std::from_chars(p, e, x);
    if (r.ec != std::errc() || !std::isfinite(x)) return false;
    p = r.ptr;
    if (p < e && !IsBlank(*p)) return false;  // "12abc" is not a number
  }
  // The three numbers are what is read: a note after them ("100 4000 -15  faint nebula") is
  // not part of the view.
  const double code = std::nearbyint(v[2]);
  // The rounded code must fit int32_t before the cast; under the default rounding mode 2.5 becomes
  // 2.
  if (code < std::numeric_limits<int32_t>::min() || code > std::numeric_limits<int32_t>::max())
    return false;
  out.Low = v[0];
  out.High = v[1];
  out.Code = static_cast<int32_t>(code);
  return true;
}

bool SaveTransferFunction(const std::string& path, int32_t code, double high, double low) {
  const std::string text = TransferFunctionText(code, high, low);
  TSafeFile file(path);
  return file.IsOpen() && file.Write(text.data(), text.size()) && file.Commit();
}

bool OpenTransferFunction(const std::string& path, TTransferFunction& out, std::string& message) {
  // Set before any failure so every false return carries it; cleared only on success.
  message = std::string(kMsgIncompatible) + "\n" + path;
  TReadFile f(path);
  if (!f.IsOpen() || f.Size() > kMaxFileBytes) return false;
  std::string text(static_cast<size_t>(f.Size()), '\0');
  // An empty file skips the read and then fails parsing, since it has no line break.
  if (!text.empty() && !f.ReadExact(0, text.data(), text.size())) return false;
  TTransferFunction t;
  if (!ParseTransferFunction(text, t)) return false;
  out = t;
  message.clear();
  return true;
}

std::string TransferFunctionFolder(bool create) {
  const std::string dir = UserDataRoot() + "/TransferFunction";
  if (create) {
    std::error_code ec;
    // Errors are ignored: the path is returned even if creation fails.
    std::filesystem::create_directories(dir, ec);
  }
  return dir;
}
