// nubila-cli: the engine without a window, for scripts, the build and the tests. Every
// command is one row of the table below and one function in its own file.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocOpen.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"

namespace {

// Errors the engine reports through the notifier (a failed operation, a refused size) are the
// command line's messages on stderr; nobody is there to answer a question.
bool gErrorShown = false;

// Turns the engine's notices into command-line errors: every notice except Information is printed
// on stderr and recorded in gErrorShown, and Confirm declines without asking, because no one is
// there to answer.
class TStderrNotifier : public TUserNotifier {
 public:
  // Line breaks in the text become spaces, so each notice stays on one stderr line. For example,
  // caption "Save" with text "cannot\nwrite" prints "nubila-cli: Save: cannot write", and an empty
  // caption drops the ": " separator.
  void Notify(TNoticeKind kind, const std::string& caption, const std::string& text) override {
    // Information notices are dropped before gErrorShown is set, so they never count as an error
    // for CliErrorShown.
    if (kind == TNoticeKind::Information) return;
    gErrorShown = true;
    std::string t = text;
    for (char& c : t)
      if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "nubila-cli: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ",
                 t.c_str());
  }
  // Any question the engine asks is answered no, so an operation that needs consent does not go
  // ahead.
  bool Confirm(const std::string&, const std::string&) override { return false; }
};

}  // namespace

// The table is built on the first call and kept for the rest of the run. The order of its rows is
// the order of the usage text, and Run takes the first row whose name matches. A row with a null
// help (apply) gets its text from CliApplyHelp in CliUsage.
const std::vector<TCliCommand>& CliCommands() {
  static const std::vector<TCliCommand> kCommands = {
      {"info", "info FILE [--hdu N] [--plane K] [--frame K]",
       "print the image's size, statistics, view settings, FITS header, where in\n"
       "the file it came from and its blank pixels as one JSON object",
       CliInfo},
      {"images", "images FILE",
       "list the images of a FITS file (HDU number, name, size, planes, type,\n"
       "compression) as a JSON array",
       CliImages},
      {"convert", "convert IN OUT [--hdu N] [--plane K] [--frame K] [--debayer bilinear|ahd|rcd|none]\n"
       "[--compress none|zlib|lz4|lz4hc|zstd[+sh]]",
       "read IN and write its data to OUT, in the format of OUT's extension; --hdu\n"
       "takes the image of that HDU of a FITS file (0 the primary), --plane that\n"
       "plane of a cube (from 1), --frame that frame of a SER video (from 1);\n"
       "--debayer makes a one-shot-colour mosaic colour by that method (none keeps\n"
       "the mosaic; without it the mosaic opens in colour by RCD); --compress the\n"
       "block compression of an XISF OUT (+sh with byte shuffling)",
       CliConvert},
      {"sample", "sample OUT", "write the synthetic star field (the bundled sample image) to OUT",
       CliSample},
      {"render",
       "render IN OUT [--depth 8|16] [--quality Q] [--ne-mark] [--no-annotations]\n"
       "[--trf FILE] [--view auto|minmax|ccd|LOW,HIGH] [--transfer lin|log|exp|equ|gau|auto|CODE]\n"
       "[--palette gray|negative|sawtooth[:N]|color|rainbow|flame|jazz|FILE] [--hdu N] [--plane K]",
       "write the view of IN as File > Save view does, in the format of OUT's\n"
       "extension: .png, .tif or .tiff, .jpg or .jpeg, .bmp. 8-bit outputs are the\n"
       "picture the viewer shows at 100 % with the annotations stored in the header;\n"
       "--depth 16 (PNG, TIFF) writes the same stretch at 16-bit resolution;\n"
       "--quality is the JPEG quality (1..100, default 91); --ne-mark draws the\n"
       "north-east mark of a solved image; without view options the view chosen\n"
       "when the image was loaded; --trf takes the view range and transfer\n"
       "function of a transfer-function file (.trf), --view and --transfer then\n"
       "change it further",
       CliRender},
      {"stats", "stats IN [--rect X1 Y1 X2 Y2]",
       "print the statistics of the image, or of the rectangle X1 Y1 X2 Y2\n"
       "(corners included), as the statistics window shows them, as one JSON object",
       CliStats},
      {"apply", "apply IN OUT OPERATION [PARAMS...]", nullptr, CliApply},
      {"find", "find TEXT [--date YYYY-MM-DDTHH:MM:SS] [--mpc DIR] [--parallax LAT,LON]",
       "resolve TEXT as the coordinates dialog does (typed coordinates, MOON, a bright\n"
       "star, a minor planet or comet of the element files in DIR) at the date (universal\n"
       "time, default now) and print kind, name, RA, Dec, the label texts and the\n"
       "magnitude as JSON; exit 1 when nothing resolves",
       CliFind},
      {"set-radec", "set-radec IN OUT TEXT [--date YYYY-MM-DDTHH:MM:SS] [--mpc DIR] [--parallax LAT,LON]",
       "resolve TEXT (at the frame's observation date unless --date is given) and write\n"
       "the RA and DEC cards into a copy of IN saved as OUT; prints the JSON of find",
       CliSetRaDec},
      {"stars", "stars IN [--max N] [--min-peak V]",
       "find the brightest stars of IN (at most N, default 100; with a peak of at\n"
       "least V) and print them measured as one JSON object: centroid, flux,\n"
       "background, noise, signal-to-noise ratio, widths, peak, and the sky\n"
       "position and magnitude when the image carries those calibrations",
       CliStars},
      {"shift", "shift A B",
       "find how far the star field of B is moved against A from the patterns of\n"
       "their brightest stars (or their centres of light when A has very few) and\n"
       "print dx, dy (B's stars lie at A's plus dx, dy) and how it was found as JSON",
       CliShift},
      {"combine",
       "combine OUT IN... [--method average|median|sigma|minmax] [--kappa K]\n"
       "[--iterations N] [--reject LOW,HIGH] [--align] [--track RATE,PA [--scale S]]\n"
       "[--track-px VX,VY] [--track-minor NAME [--mpc DIR]] [--count OUT2]",
       "combine the frames IN (one size) pixel by pixel into OUT: average, median,\n"
       "sigma-clipped average (kappa K, default 3, at most N passes, default 5) or\n"
       "the average after dropping the LOW lowest and HIGH highest values (default\n"
       "1,1); --align aligns every frame on the first by its stars first (a frame\n"
       "that does not align is left out and reported); --track follows an object\n"
       "moving RATE arcseconds per minute at position angle PA (through the first\n"
       "frame's solution, or --scale arcseconds per pixel, north up), --track-px\n"
       "VX,VY pixels per minute, --track-minor the predicted motion of the minor\n"
       "planet NAME from the MPCORB.DAT of DIR (default: the viewer's data folder),\n"
       "by each frame's mid-exposure time; blank pixels and\n"
       "pixels outside a shifted frame do not count; --count writes the number of\n"
       "frames used per pixel; prints each frame's transform as JSON",
       CliCombine},
      {"align", "align OUTDIR IN...",
       "align every frame IN on the first by its stars (turn and shift) and write\n"
       "the resampled copies as OUTDIR/NAME.fits (pixels outside the frame blank);\n"
       "prints each frame's transform as JSON; a frame that does not align is not\n"
       "written, reported, and makes the exit status 1",
       CliAlign},
      {"measure", "measure IN X Y [--radius R] [--designation NAME] [--index-dir DIR]",
       "measure the moving object whose brightest pixel lies within R pixels (default\n"
       "3) of X, Y in the frame IN: centroid, flux, signal-to-noise ratio, widths,\n"
       "the mid-exposure time (DATE-OBS + EXPTIME/2) and, with the frame's\n"
       "astrometric solution, RA, Dec and the V magnitude against the catalogue stars\n"
       "of the index files in DIR (default /usr/share/astrometry), as one JSON object\n"
       "mpc-report reads; exit 1 when nothing rises above the noise there",
       CliMeasure},
      {"mpc-report", "mpc-report IN.json [--ades] [--coarse] [--header FILE] [--out FILE]",
       "write the measurements of IN.json (a list, or an object with \"measurements\",\n"
       "\"header\" and \"catalog\") as a Minor Planet Center report: the header lines\n"
       "(COD, OBS, MEA, TEL, NET; from FILE with --header) and one 80-column record\n"
       "per measurement, or ADES PSV with --ades; RA to 0.001 s and Dec to 0.01\"\n"
       "(--coarse: 0.01 s and 0.1\"); to stdout, or to FILE with a JSON summary",
       CliMpcReport},
      {"photometry", "photometry TABLE [--offset MAG] [--date mjd|jd|ut] [--format FORMAT]",
       "the light curve of a results table (time, target flux, comparison fluxes\n"
       "per line) as the photometry plot draws it, as one JSON object",
       CliPhotometry},
      {"sky", "sky IN X Y [X Y ...] | sky IN --inverse RA DEC [RA DEC ...]",
       "print the sky position (degrees) of each pixel X Y, or with --inverse the pixel\n"
       "of each position RA DEC, through the image's astrometric solution (any\n"
       "projection, SIP or TPV distortion), as JSON; pixels as the pointer readout\n"
       "counts them: from 0, x to the right, y up (FITS's pixel minus one)",
       CliSky},
      {"solve",
       "solve IN [OUT] [--ra HOURS --dec DEGREES [--radius DEGREES]]\n"
       "[--scale ARCSEC_PER_PIXEL | --scale-low L --scale-high H] [--index-dir DIR]",
       "find the astrometric solution of IN from its stars against the astrometry.net\n"
       "index files of DIR (default /usr/share/astrometry); hints come from the options,\n"
       "else from the header (RA/DEC or OBJCTRA/OBJCTDEC, FOCALLEN with XPIXSZ or\n"
       "PIXSIZE, an existing solution), else the search is blind (1 to 60\"/px); prints\n"
       "centre, scale, rotation, parity, residual, matched stars, index and time as\n"
       "JSON and writes IN with the solution's WCS cards to OUT; exit 1 when unsolved",
       CliSolve},
      {"overlay", "overlay IN [--mpc DIR] [--index-dir DIR] [--mag-limit M] [--max-stars N]",
       "list what the sky overlay marks on the solved image IN: the named bright stars,\n"
       "the index catalogue's stars (of DIR, default /usr/share/astrometry) with their\n"
       "V magnitudes (down to M, at most N), and the minor planets and comets of the\n"
       "element files in the --mpc folder where they stood at mid-exposure (DATE-OBS +\n"
       "EXPTIME/2), each with kind, name, magnitude, RA, Dec and pixel, as JSON; exit 1\n"
       "when IN has no astrometric solution",
       CliOverlay},
      {"thumbnail", "thumbnail IN OUT [--size N]",
       "write a PNG thumbnail of IN with the automatic view, its longer side N pixels\n"
       "(default 256), as the desktop's file managers ask for; a file that does not\n"
       "read writes nothing and exits 1",
       CliThumbnail},
      {"paths", "paths",
       "print where this copy finds its decoder helper, text plugin, data folder,\n"
       "help page and sample image (null when missing) as one JSON object",
       CliPaths},
  };
  // The returned reference points at the function-local static, so callers may keep it for the
  // whole run.
  return kCommands;
}

// Run tests these names itself before it looks up a command, so a row added here only changes the
// usage text and adds no behaviour.
const std::vector<TCliOption>& CliOptions() {
  static const std::vector<TCliOption> kOptions = {
      {"--help", "print this text and exit"},
      {"--version", "print the version and exit"},
      {"--man", "print the manual page (troff), made from the command table"},
      {"--bash-completion", "print the bash completion script for nubila-cli"},
  };
  return kOptions;
}

// The codes match what the helpers below return: Fail returns 1 and UsageError returns 2.
const std::vector<TCliExitStatus>& CliExitStatuses() {
  static const std::vector<TCliExitStatus> kStatuses = {
      {0, "done"},
      {1, "a file could not be read or written, or the work failed (a message on stderr)"},
      {2, "a missing or unknown command or wrong arguments (the message and the usage on stderr)"},
  };
  return kStatuses;
}

// Builds the usage text in two columns. Names and short synopses start at column 2 and help starts
// at column 19, so the padding 17 - size plus the 2 leading spaces equals the 19-space indent used
// for continuation lines.
std::string CliUsage() {
  std::string u = "Usage: nubila-cli COMMAND [ARGUMENTS]\nCommands:\n";
  const std::string indent(19, ' ');
  for (const TCliCommand& c : CliCommands()) {
    // The help text falls back to CliApplyHelp when the row's Help is null, so apply's help is
    // written elsewhere but still appears here.
    const std::string synopsis = c.Synopsis;
    const std::string help = c.Help ? c.Help : CliApplyHelp();
    // The synopsis, its continuation lines under it; the help beside a short synopsis, else
    // on the lines below, all at one indent.
    size_t nl = synopsis.find('\n');
    // With no newline, nl is npos and substr takes the whole synopsis.
    std::string first = synopsis.substr(0, nl);
    std::vector<std::string> lines;
    // The loop condition is at <= size, so an empty help still yields one empty line, and lines
    // always has at least one entry, which lines[line++] below relies on. For example, "a\nb"
    // splits into "a" and "b", and "" splits into "".
    for (size_t at = 0; at <= help.size();) {
      size_t e = help.find('\n', at);
      if (e == std::string::npos) e = help.size();
      lines.push_back(help.substr(at, e - at));
      at = e + 1;
    }
    size_t line = 0;
    // A one-line synopsis of at most 15 characters leaves at least 2 spaces before the help
    // column. For example, "sample OUT" (10 characters) gets 7 spaces, so the help starts at
    // column 19.
    if (first.size() <= 15 && nl == std::string::npos) {
      u += "  " + first + std::string(17 - first.size(), ' ') + lines[line++] + "\n";
    } else {
      // Otherwise the synopsis stands alone, and every help line, from the first, goes below it at
      // the indent.
      u += "  " + first + "\n";
      // at always points at a newline of the synopsis. The piece runs from after it up to the next
      // newline, or to the end when e is npos. For example, "a\nbc" gives nl = 1 and prints "bc".
      for (size_t at = nl; at != std::string::npos;) {
        size_t e = synopsis.find('\n', at + 1);
        u += indent + synopsis.substr(at + 1, e == std::string::npos ? e : e - at - 1) + "\n";
        at = e;
      }
    }
    for (; line < lines.size(); ++line) u += indent + lines[line] + "\n";
  }
  u += "Options:\n";
  for (const TCliOption& o : CliOptions()) {
    const std::string name = o.Name;
    // Names over 15 characters put their help on the next line at the indent. "--bash-completion"
    // (17 characters) is laid out this way.
    u += "  " + name + (name.size() <= 15 ? std::string(17 - name.size(), ' ') : "\n" + indent) + o.Help + "\n";
  }
  u += "Exit status:\n";
  for (const TCliExitStatus& e : CliExitStatuses())
    u += "  " + std::to_string(e.Code) + std::string(16, ' ') + e.Meaning + "\n";
  return u;
}

// Reports whether the notifier has printed any non-information notice during this run.
bool CliErrorShown() { return gErrorShown; }

// Prints the optional reason, then the full usage, both on stderr so that stdout stays clean for
// piped output. Run calls this with no argument when no command is given.
int UsageError(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "nubila-cli: %s\n", why.c_str());
  std::fputs(CliUsage().c_str(), stderr);
  return 2;
}

// Prints "nubila-cli: MESSAGE: PATH" and returns the exit status 1.
int Fail(const std::string& message, const std::string& path) {
  std::fprintf(stderr, "nubila-cli: %s: %s\n", message.c_str(), path.c_str());
  return 1;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "nubila-cli: %s\n", message.c_str());
  return 1;
}

std::unique_ptr<TAstroDocument> LoadDocument(const std::string& path, std::string& message) {
  // Loads the file with default load options, so the primary image is used.
  return LoadDocument(path, message, TLoadOptions());
}

std::unique_ptr<TAstroDocument> LoadDocument(const std::string& path, std::string& message,
                                             const TLoadOptions& options) {
  // The message is copied even on success. A null document is what tells the caller that opening
  // failed (CliMeasure and CliOverlay test for it).
  TOpenResult r = OpenDocumentFile(path, options);
  message = r.Message;
  return std::move(r.Document);
}

// Takes --hdu, --plane and --frame with their values out of args in place, so later positional
// parsing does not see them. --frame and --plane both set FitsPlane, and a repeated option
// overrides the earlier one. For example, {"a.fits","--hdu","2","b.png"} becomes
// {"a.fits","b.png"} with FitsHdu = 2.
bool TakeImageChoice(std::vector<std::string>& args, TLoadOptions& options, std::string& why) {
  for (size_t i = 0; i < args.size();) {
    // --frame picks a frame of a SER video as --plane picks a plane of a cube.
    const bool hdu = args[i] == "--hdu", frame = args[i] == "--frame",
               plane = args[i] == "--plane" || frame;
    if (!hdu && !plane) {
      // i only advances past other arguments; after an erase the same index already holds the next
      // argument.
      ++i;
      continue;
    }
    double v = 0;
    const int lowest = hdu ? 0 : 1;
    // This rejects a missing value, a fraction such as 2.5, a value below the lowest (0 for --hdu,
    // 1 for --plane or --frame) and anything over 1e9, which keeps the cast to int exact.
    if (i + 1 >= args.size() || !ParseNumber(args[i + 1], v) || v != std::floor(v) || v < lowest ||
        v > 1e9) {
      why = hdu     ? "--hdu takes a whole number from 0 (the primary HDU)"
            : frame ? "--frame takes a whole number from 1"
                    : "--plane takes a whole number from 1";
      return false;
    }
    (hdu ? options.FitsHdu : options.FitsPlane) = static_cast<int>(v);
    // The option and its value are removed together.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  }
  return true;
}

int SaveData(TAImage& image, const std::string& path) {
  std::string message;
  // An empty message from the writer becomes the generic kMsgCannotWrite, so the user always sees
  // a reason and the path.
  if (!SaveImageFile(image, path, message))
    return Fail(message.empty() ? kMsgCannotWrite : message, path);
  return 0;
}

bool WriteOut(const std::string& text) {
  // Checks that the whole text was written and that the flush succeeded, so a full disk or closed
  // pipe turns into a nonzero exit status instead of being lost at exit.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Accepts only a finite number that fills the whole string: no spaces, no trailing characters, no
// inf or nan, and no overflow (from_chars reports out of range, so "1e999" fails).
bool ParseNumber(std::string_view s, double& v) {
  if (s.empty()) return false;
  const char* b = s.data();
  // from_chars does not accept a leading '+', so it is skipped here and "+3" parses as 3.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

namespace {

// Top-level flags are recognised only as the first argument. The command receives the arguments
// after its own name, without the program name.
int Run(int argc, char** argv) {
  if (argc < 2) return UsageError();
  const std::string cmd = argv[1];
  // Help requested on purpose goes to stdout with status 0; usage printed because of an error goes
  // to stderr with status 2.
  if (cmd == "-h" || cmd == "--help" || cmd == "help") return WriteOut(CliUsage()) ? 0 : 1;
  // NUBILA_VERSION must be a string literal, because it is joined to the adjacent literals at
  // compile time.
  if (cmd == "--version") return WriteOut("nubila-cli " NUBILA_VERSION "\n") ? 0 : 1;
  if (cmd == "--man") return WriteOut(CliManPage()) ? 0 : 1;
  if (cmd == "--bash-completion") return WriteOut(CliBashCompletion()) ? 0 : 1;
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const TCliCommand& c : CliCommands())
    if (cmd == c.Name) return c.Run(args);
  return UsageError("unknown command '" + cmd + "'");
}

}  // namespace

// The notifier is installed before any command runs and lives until main returns, so every engine
// notice during the run reaches stderr.
int main(int argc, char** argv) {
  TStderrNotifier notifier;
  SetUserNotifier(&notifier);
  try {
    return Run(argc, argv);
  } catch (const EImageError& e) {
    std::fprintf(stderr, "nubila-cli: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "nubila-cli: %s\n", kMsgOutOfMemory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nubila-cli: %s\n", e.what());
  }
  // Reached only after a caught exception.
  return 1;
}
