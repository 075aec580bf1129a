// nubila-cli: the engine without a window, for scripts, the build and the tests.
// The output of "info" is read by scripts: keep its keys, their order and formats stable.

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/DocApply.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/SampleField.h"
#include "files/uPng.h"
#include "visual/ImaRender.h"
#include "visual/Palette.h"
#include "visual/Visu.h"

#include <QGuiApplication>

namespace {

// Printed to stderr after usage errors and to stdout for help. Its command list matches the
// commands Run dispatches.
constexpr const char* kUsage =
    "Usage: nubila-cli COMMAND [ARGUMENTS]\n"
    "Commands:\n"
    "  info FILE        print the image's size, statistics, view settings and FITS header\n"
    "                   as one JSON object\n"
    "  convert IN OUT   read IN and write its data to OUT, in the format of OUT's extension\n"
    "  sample OUT       write the synthetic star field (the bundled sample image) to OUT\n"
    "  render IN OUT.png [--view auto|minmax|ccd|LOW,HIGH] [--transfer lin|log|exp|equ|gau|auto|CODE]\n"
    "                   [--palette gray|negative|sawtooth[:N]|color|rainbow|flame|jazz|FILE]\n"
    "                   [--no-annotations]\n"
    "                   write the 8-bit view of IN as the viewer shows it at 100 % to a PNG file,\n"
    "                   with the annotations stored in its header; without options the view\n"
    "                   chosen when the image was loaded\n"
    "  apply IN OUT OPERATION [PARAMS...]\n"
    "                   run one operation of the Image and Edit menus on IN and write the\n"
    "                   result to OUT (format by OUT's extension); the annotations and the\n"
    "                   astrometric solution move with the pixels. Coordinates are pixels,\n"
    "                   0-based, x to the right, y up. OPERATION is one of:\n"
    "                     flip-h | flip-v | rotate180      mirror or half turn\n"
    "                     rotate-left | rotate-right       quarter turn (new size)\n"
    "                     rotate ANGLE                     degrees counter-clockwise, -360..360\n"
    "                     resize SCALE|WxH [bilinear|gauss|bicubic|none]\n"
    "                     crop X1 Y1 X2 Y2                 keep that rectangle, corners included\n"
    "                     bin 1.5|2|3                      sum pixels into larger ones\n"
    "                     shift DX DY                      move right and up, fractions interpolated\n"
    "                     x-average | y-average | x-median | y-median FIRST LAST\n"
    "                                                      collapse the band of columns / rows\n"
    "                     repair-row Y | repair-col X      mean of the two neighbours\n"
    "                     fill-inside | fill-outside V NOISE MODE X1 Y1 X2 Y2\n"
    "                                                      MODE overwrite|add|subtract\n"
    "                     to-int | to-float | to-grey | to-color   data format\n"
    "                     add-offset V | add-pedestal V | multiply K | divide K | normalize MAX\n"
    "                     log-scale K | exp-scale K | clamp-min T V | clamp-max T V\n"
    "                     red-channel | green-channel | blue-channel | flip-rows\n";

// Usage errors exit 2, apart from the 1 of a failing file. The reason line is optional, and the
// usage text always follows it.
int UsageError(const char* why = nullptr) {
  if (why) std::fprintf(stderr, "nubila-cli: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// Failures print the message and then the path, and exit 1.
int Fail(const std::string& message, const std::string& path) {
  std::fprintf(stderr, "nubila-cli: %s: %s\n", message.c_str(), path.c_str());
  return 1;
}

// Shortest text that reads back to the same value; JSON has no NaN or infinity.
template <typename T>
void AppendNumber(std::string& out, T v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // to_chars without a format gives the shortest text that reads back exactly: 0.1 prints as 0.1,
  // and 1e21 as 1e+21. 64 bytes hold any double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Length of the well-formed UTF-8 sequence at s[i] (0 when there is none) and its code point.
size_t Utf8Sequence(std::string_view s, size_t i, uint32_t& cp) {
  // b(k) reads the byte k places after i as unsigned. Only b(0) is read before the length check
  // below, and b(0) is in range because the caller loops while i < size.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  // The lead byte sets the length: C2–DF gives 2, E0–EF gives 3, F0–F4 gives 4. C0, C1, F5–FF and
  // continuation bytes 80–BF give 0.
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // A sequence cut off by the end of the string counts as invalid, so its lead byte is escaped as
  // Latin-1.
  if (len == 0 || i + len > s.size()) return 0;
  // Second byte ranges that exclude overlong forms, surrogates and code points past U+10FFFF.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  // The lead byte gives 5, 4 or 3 payload bits, and each later byte adds 6. For C3 A9, 0x03 << 6 |
  // 0x29 is 0xE9.
  cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  return len;
}

void AppendEscape(std::string& out, uint32_t unit) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

// Everything outside printable ASCII is written as a \u escape, so the output is plain
// ASCII and valid JSON whatever a header holds. The loaders keep header text as UTF-8
// (a Latin-1 byte in a FITS file arrives as its UTF-8 form, and comes out here as \u00XX of
// its Latin-1 value); a byte that is not part of valid UTF-8 is taken as Latin-1 itself.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x80) {
          uint32_t cp = 0;
          if (size_t len = Utf8Sequence(s, i, cp)) {
            if (cp > 0xFFFF) {
              AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
              AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
              AppendEscape(out, cp);
            }
            i += len;
            // i already moved past the whole sequence, so the ++i at the end of the loop is
            // skipped.
            continue;
          }
          AppendEscape(out, c);
        } else if (c < 0x20 || c == 0x7f) {
          AppendEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// A comma goes before every key but the first. Each object's first key passes true, and each later
// key relies on a value having been written before it.
void AppendKey(std::string& out, const char* key, bool first = false) {
  if (!first) out += ',';
  AppendString(out, key);
  out += ':';
}

// Builds the info object. Its key order is what scripts rely on.
std::string InfoJson(const TAImage& img) {
  std::string out = "{";
  AppendKey(out, "width", true);
  AppendNumber(out, img.Width());
  AppendKey(out, "height");
  AppendNumber(out, img.Height());
  AppendKey(out, "color");
  out += img.IsColor() ? "true" : "false";
  AppendKey(out, "bitpix");
  bool found = false;
  // bitpix is null when ReadNumber does not find a BITPIX card.
  double bitpix = img.Header.ReadNumber("BITPIX", found);
  if (found)
    AppendNumber(out, bitpix);
  else
    out += "null";
  AppendKey(out, "is_float");
  out += img.IsFloat ? "true" : "false";
  AppendKey(out, "min");
  AppendNumber(out, img.DataMin);
  AppendKey(out, "max");
  AppendNumber(out, img.DataMax);
  AppendKey(out, "background");
  AppendNumber(out, img.Background);
  AppendKey(out, "view_low");
  AppendNumber(out, img.ViewLow);
  AppendKey(out, "view_high");
  AppendNumber(out, img.ViewHigh);
  AppendKey(out, "transfer");
  AppendNumber(out, img.TransferCode);
  AppendKey(out, "header");
  out += '[';
  // Each header card is written as one escaped string, in header order.
  for (int i = 0; i < img.Header.Count(); ++i) {
    if (i) out += ',';
    AppendString(out, img.Header[i]);
  }
  out += "]}\n";
  return out;
}

// Returns null on failure. An empty loader message is replaced by kMsgIncompatible, so Fail always
// has text to print.
std::unique_ptr<TAImage> Load(const std::string& path, std::string& message) {
  TLoadResult r = LoadImage(path);
  if (!r.Image) message = r.Message.empty() ? kMsgIncompatible : r.Message;
  return std::move(r.Image);
}

// Returns 0 on success or Fail's 1, with kMsgCannotWrite when the saver gives no message.
int Save(TAImage& img, const std::string& path) {
  std::string message;
  if (!SaveImageFile(img, path, message)) return Fail(message.empty() ? kMsgCannotWrite : message, path);
  return 0;
}

// Writes and flushes right away, so a closed or full stdout shows up here as exit 1.
int CmdInfo(const std::string& path) {
  std::string message;
  auto img = Load(path, message);
  if (!img) return Fail(message, path);
  std::string text = InfoJson(*img);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return 1;  // stdout closed or full: say nothing more, the reader is gone
  return 0;
}

// SaveImageFile picks the format from OUT's extension.
int CmdConvert(const std::string& in, const std::string& out) {
  std::string message;
  auto img = Load(in, message);
  if (!img) return Fail(message, in);
  return Save(*img, out);
}

// The sample is made in memory, with no input file.
int CmdSample(const std::string& out) {
  TAImage img;
  MakeSampleStarField(img);
  return Save(img, out);
}

// An optional +, then the whole text must be consumed. "+" alone, "1e999" (out of range) and "nan"
// (not finite) are all refused.
bool ParseNumber(std::string_view s, double& v) {
  if (s.empty()) return false;
  const char* b = s.data();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// The view options act like the viewer's View menu on the image as loaded.
bool ApplyView(TAImage& img, std::string_view view, std::string& why) {
  // Starts from the image's current code and range, so each option changes only what it sets: auto
  // and minmax keep the code.
  int32_t code = img.TransferCode;
  double low = img.ViewLow, high = img.ViewHigh;
  if (view == "auto") {
    TAutoView a = ComputeAutoView(img.MainPlane, img.RedPlane.get(), img.BluePlane.get());
    low = a.Low, high = a.High;
  } else if (view == "minmax") {
    low = img.DataMin, high = img.DataMax;
  } else if (view == "ccd") {
    code = 0;
    low = 0;
    // ccd is linear from 0 to 255 for data within 0..255, and otherwise from 0 to 65535. A maximum
    // of 4000 or a negative minimum gives 65535.
    high = img.DataMax > 255 || img.DataMin < 0 ? 65535 : 255;
  } else {
    // Splits at the first comma. "10,200" gives 10 and 200, but "10,200,3" is refused because
    // "200,3" is not fully consumed.
    size_t comma = view.find(',');
    if (comma == std::string_view::npos || !ParseNumber(view.substr(0, comma), low) ||
        !ParseNumber(view.substr(comma + 1), high)) {
      why = "--view takes auto, minmax, ccd or LOW,HIGH";
      return false;
    }
    // HIGH equal to LOW is refused as well.
    if (!(high > low)) {
      why = "--view LOW,HIGH needs HIGH above LOW";
      return false;
    }
  }
  // SetViewRange takes high before low, as floats.
  SetViewRange(img, code, static_cast<float>(high), static_cast<float>(low));
  return true;
}

bool ApplyTransfer(TAImage& img, std::string_view name, std::string& why) {
  // These names map to fixed transfer codes. Any other whole number given is used as the code
  // itself.
  static const struct {
    const char* Name;
    int32_t Code;
  } kNames[] = {{"lin", 0}, {"log", -15}, {"exp", 15}, {"equ", 1000}, {"gau", 1001}};
  int32_t code = 0;
  bool found = false;
  for (const auto& n : kNames)
    if (name == n.Name) code = n.Code, found = true;
  // auto takes only the code from ComputeAutoView and keeps the current range.
  if (!found && name == "auto") {
    code = ComputeAutoView(img.MainPlane, img.RedPlane.get(), img.BluePlane.get()).Code;
    found = true;
  }
  if (!found) {
    const char* b = name.data();
    if (!name.empty() && *b == '+') ++b;
    // A whole number with an optional +: "+7" gives 7, and "7.5" or "" is refused.
    auto r = std::from_chars(b, name.data() + name.size(), code);
    if (name.empty() || r.ec != std::errc() || r.ptr != name.data() + name.size()) {
      why = "--transfer takes lin, log, exp, equ, gau, auto or a whole number";
      return false;
    }
  }
  float low = img.ViewLow, high = img.ViewHigh;
  // A stored range with low above high is collapsed before use: 300..200 becomes 200..200.
  if (low > high) low = high;
  SetViewRange(img, code, high, low);
  return true;
}

// Reads argv directly: argv[2] is IN, argv[3] is OUT, and options start at argv[4].
int CmdRender(int argc, char** argv) {
  if (argc < 4) return UsageError("render takes IN and OUT");
  std::string in = argv[2], out = argv[3];
  std::string_view view, transfer, palette;
  bool annotations = true;
  for (int i = 4; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (opt == "--no-annotations") {
      annotations = false;
      continue;
    }
    std::string_view* slot = opt == "--view" ? &view : opt == "--transfer" ? &transfer
                             : opt == "--palette" ? &palette : nullptr;
    if (!slot || i + 1 >= argc) {
      std::string why = "unknown or incomplete option '" + std::string(opt) + "'";
      return UsageError(why.c_str());
    }
    *slot = argv[++i];
  }
  std::string message;
  auto img = Load(in, message);
  if (!img) return Fail(message, in);
  std::string why;
  // View runs before transfer, and ApplyTransfer reads ViewLow and ViewHigh, so --transfer keeps
  // the range --view just set.
  if (!view.empty() && !ApplyView(*img, view, why)) return UsageError(why.c_str());
  if (!transfer.empty() && !ApplyTransfer(*img, transfer, why)) return UsageError(why.c_str());
  if (!palette.empty() && !PaletteFromName(std::string(palette), img->Visu.Palette, why))
    return Fail(why, std::string(palette));
  // The bitmap is the image's own size: the view at 100 %.
  TBitmap32 bitmap(img->Width(), img->Height());
  RenderTo(*img, bitmap);
  bool drewAnnotations = false;
  // Annotations are read only from the cards of a FITS header, as the load flags report it, and
  // only when there is at least one.
  if (annotations && (img->LoadFlags & LoadFlag::FitsHeader)) {
    TAnnotationList list;
    ReadAnnotationCards(img->Header, list);
    if (list.Count() > 0) {
      // Labels are drawn with Qt's fonts, which need a GUI application object; no display is
      // involved. Qt's own warnings would clutter stderr, which scripts read.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      // The empty handler drops every Qt message for the rest of the run.
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
      int qtArgc = 1;
      char qtName[] = "nubila-cli";
      char* qtArgv[] = {qtName, nullptr};
      // The application object lives only in this block, long enough for DrawAll.
      QGuiApplication app(qtArgc, qtArgv);
      DrawAll(list, *img, bitmap);
      drewAnnotations = true;
    }
  }
  // The PNG is written in colour when the image is colour, the palette is not grey, or annotations
  // were drawn. Otherwise it is grey.
  const bool color = img->IsColor() || !img->Visu.Palette.IsGray() || drewAnnotations;
  if (!WritePngBitmap(bitmap, out, std::string(), nullptr, color)) return Fail(kMsgCannotWrite, out);
  return 0;
}

// apply IN OUT OPERATION [PARAMS...]: the document and operation registry do the work, so
// the result is what the viewer's menu item gives.
int CmdApply(int argc, char** argv) {
  // argv[4] is the operation and everything after it goes to params.
  if (argc < 5) return UsageError("apply takes IN, OUT and an OPERATION");
  std::vector<std::string> params(argv + 5, argv + argc);
  std::string message;
  const int status = RunApplyCommand(argv[2], argv[3], argv[4], params, message);
  // Status 2 is a usage error and gets the usage text. Any other nonzero status gets only the
  // message, and the status is the exit code.
  if (status == 2) return UsageError(message.c_str());
  if (status != 0) std::fprintf(stderr, "nubila-cli: %s\n", message.c_str());
  return status;
}

// argv[1] is the command, and args counts the words after it.
int Run(int argc, char** argv) {
  if (argc < 2) return UsageError();
  std::string_view cmd = argv[1];
  int args = argc - 2;
  // Help goes to stdout and exits 0, unlike usage errors.
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "info") return args == 1 ? CmdInfo(argv[2]) : UsageError("info takes one FILE");
  if (cmd == "convert")
    return args == 2 ? CmdConvert(argv[2], argv[3]) : UsageError("convert takes IN and OUT");
  if (cmd == "sample") return args == 1 ? CmdSample(argv[2]) : UsageError("sample takes OUT");
  if (cmd == "render") return CmdRender(argc, argv);
  if (cmd == "apply") return CmdApply(argc, argv);
  std::string why = "unknown command '" + std::string(cmd) + "'";
  return UsageError(why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Exceptions that escape a command end the run with one line on stderr and exit 1.
    // std::bad_alloc gets the fixed out-of-memory text instead of its what().
    return Run(argc, argv);
  } catch (const EImageError& e) {
    std::fprintf(stderr, "nubila-cli: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "nubila-cli: %s\n", kMsgOutOfMemory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nubila-cli: %s\n", e.what());
  }
  return 1;
}
