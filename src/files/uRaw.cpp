/*
 * Hands a camera raw file whose extension matches TDslrOptions::FileExt to the outside decoder,
 * then turns the "KEY=value" text it returns into FITS header cards. ReadCameraRaw builds the
 * decoder arguments from the options and calls DecodePicture. Only when the image comes back
 * loaded does it parse that text, reading fields through Number and Text.
 */
#include "files/uRaw.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "core/DecodeRun.h"
#include "core/ImaColor.h"

namespace {

// The helper's trailing text: "KEY=value" lines. Nothing in it sizes anything.
std::map<std::string, std::string> ParseMeta(const std::string& text) {
  // Each line splits at its first '=', so "A=b=c" gives key A and value "b=c". Lines without '='
  // are skipped, and a repeated key keeps its last value.
  std::map<std::string, std::string> meta;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) meta[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return meta;
}

// A missing key, text strtod cannot read (it yields 0) and an infinite or NaN result all give 0,
// so callers test for a value above 0.
double Number(const std::map<std::string, std::string>& meta, const char* key) {
  const auto it = meta.find(key);
  if (it == meta.end()) return 0;
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  return std::isfinite(v) ? v : 0;
}

std::string Text(const std::map<std::string, std::string>& meta, const char* key) {
  const auto it = meta.find(key);
  std::string s = it == meta.end() ? std::string() : it->second;
  // Control characters, bytes beyond ASCII and the single quote become blanks. Trailing blanks go,
  // leading ones stay, and the result is cut to 60 characters.
  for (char& c : s)
    if (c < 32 || c > 126 || c == '\'') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.substr(0, 60);
}

}  // namespace

bool ExtensionInList(const std::string& path, const std::string& patterns) {
  const std::string ext = LowerCaseExtension(path);
  if (ext.empty()) return false;
  std::string list = patterns;
  for (char& c : list) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t start = 0;
  for (;;) {
    const size_t semi = list.find(';', start);
    std::string p = list.substr(start, semi - start);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    // The list is lowered and each item trimmed, so " *.NEF" in "*.cr2; *.NEF" becomes "*.nef" and
    // matches "IMG_1.NEF". A lone "*" never matches.
    if (p.size() > 1 && p[0] == '*' && p.substr(1) == ext) return true;
    if (semi == std::string::npos) return false;
    start = semi + 1;
  }
}

void ReadCameraRaw(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions& options) {
  const TDslrOptions& d = options.Dslr;
  if (!ExtensionInList(path, d.FileExt) || !OutsideDecodersEnabled()) return;
  // The interpolation and white-balance switches are sent only in colour mode, and binning in both
  // modes.
  const bool mosaic = !d.DCColorSynthesis;
  std::vector<std::string> args = {mosaic ? "--mode=mosaic" : "--mode=colour"};
  if (d.Binning2x2) args.push_back("--bin");
  if (!mosaic) {
    if (d.HQInterpolation) args.push_back("--hq");
    if (d.CameraWB) args.push_back("--camerawb");
    if (d.SoftwareWB) args.push_back("--softwarewb");
  }
  std::string text;
  DecodePicture(decode::kKindRaw, path, args, image, 1, &text);
  // Neither loaded nor failed: not a raw file after all, another reader may know it.
  if (!(image.LoadFlags & LoadFlag::Loaded)) return;
  const std::map<std::string, std::string> meta = ParseMeta(text);
  image.IsFloat = false;
  image.LoadFlags &= ~(LoadFlag::Picture8 | LoadFlag::Range8Bit);
  TFitsStrings& h = image.Header;
  // A binned mosaic is declared with 32 bits, every other result with 16.
  h.SetDefaultHeader(image.Width(), image.Height(), image.IsColor(), mosaic && d.Binning2x2 ? 32 : 16);
  // The camera's clock as it recorded it (usually local time).
  if (const double t = Number(meta, "TIME"); t > 0 && t < 32503680000.0) {
    // gmtime_r applies no zone offset, so the seconds print as the camera's clock showed them.
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    h.WriteString("DATE-OBS", buf, true);
  }
  if (const double e = Number(meta, "EXPTIME"); e > 0) h.WriteNumber("EXPTIME", true, e);
  if (const double iso = Number(meta, "ISO"); iso > 0) h.WriteNumber("ISO", true, iso);
  std::string camera = Text(meta, "MAKE");
  const std::string model = Text(meta, "MODEL");
  // "Canon" and "EOS 6D" give "Canon EOS 6D"; either one alone is used as it is.
  if (!model.empty()) camera += (camera.empty() ? "" : " ") + model;
  if (!camera.empty()) h.WriteString("INSTRUME", camera, true);
  const std::string pattern = Text(meta, "PATTERN");
  // The pattern is written only for an unbinned mosaic and only when it has exactly four letters.
  if (mosaic && !d.Binning2x2 && pattern.size() == 4) {
    // The sensor's first row came first, at the top of the picture: the image's last row.
    h.WriteString("BAYERPAT", pattern, true);
    h.WriteString("ROWORDER", "BOTTOM-UP", true);
  }
  if (mosaic) image.LoadFlags |= LoadFlag::KeepMosaic;
}
