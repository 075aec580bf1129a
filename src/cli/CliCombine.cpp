// combine OUT IN... : a series of frames made into one image (average, median, sigma-clipped
// average, min/max rejection), optionally aligned on the first frame and shifted along a
// moving object's track first.
// align OUTDIR IN... : aligned copies of a series, each frame on the first.
// Both print one JSON object with each frame's transform; scripts read it: keep the keys.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "astro/SeriesAlign.h"
#include "astro/SeriesCombine.h"
#include "astro/SeriesFiles.h"
#include "astro/uMinorPn.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "ops/IPCombine.h"

namespace {

namespace fs = std::filesystem;

// Result rows per band of a grey combine: a few megabytes of each frame at a time.
constexpr int kBandRows = 256;

// "A,B" into two numbers.
bool ParsePair(const std::string& s, double& a, double& b) {
  const size_t comma = s.find(',');
  return comma != std::string::npos && ParseNumber(std::string_view(s).substr(0, comma), a) &&
         ParseNumber(std::string_view(s).substr(comma + 1), b);
}

struct TSeriesFrame {
  std::string Path;
  std::unique_ptr<TAstroDocument> Doc;  // loaded whole: the reference, or a frame not read in rows
  std::unique_ptr<TFitsRows> Rows;      // else read a band of rows at a time
  TFrameAlignment Alignment;
  bool Used = true;
  bool HaveTime = false;
  double MidJD = 0;
  double TrackX = 0, TrackY = 0;  // the track's shift, reference pixels
};

// Opens every frame: the first is loaded whole, the others are read in bands from their files
// where they allow it (so that a long series of large frames need not fit in memory) and
// loaded whole otherwise; 0, or Fail's status.
int LoadSeries(const std::vector<std::string>& paths, std::vector<TSeriesFrame>& frames) {
  for (const std::string& p : paths) {
    TSeriesFrame f;
    f.Path = p;
    std::string message;
    if (!frames.empty()) {
      f.Rows = std::make_unique<TFitsRows>();
      if (!f.Rows->Open(p, false, message)) f.Rows.reset();
    }
    if (!f.Rows) {
      f.Doc = LoadDocument(p, message);
      if (!f.Doc) return Fail(message, p);
    }
    f.HaveTime = MidExposureJD(f.Doc ? f.Doc->Image->Header : f.Rows->Header(), f.MidJD);
    frames.push_back(std::move(f));
  }
  return 0;
}

// The frame's whole image: its document, or loaded now into holder. Null after reporting.
const TAImage* WholeFrame(const TSeriesFrame& f, std::unique_ptr<TAstroDocument>& holder) {
  if (f.Doc) return f.Doc->Image.get();
  std::string message;
  holder = LoadDocument(f.Path, message);
  if (!holder) {
    Fail(message, f.Path);
    return nullptr;
  }
  return holder->Image.get();
}

// Aligns frames 1.. on frame 0 (one frame read in rows is loaded at a time); the reference is
// aligned on itself. 0, or Fail's status.
int AlignSeries(std::vector<TSeriesFrame>& frames) {
  TSeriesAligner aligner(*frames[0].Doc->Image);
  frames[0].Alignment.Found = true;
  frames[0].Alignment.Stars = aligner.ReferenceStars();
  frames[0].Alignment.Matched = aligner.ReferenceStars();
  for (size_t i = 1; i < frames.size(); ++i) {
    std::unique_ptr<TAstroDocument> holder;
    const TAImage* image = WholeFrame(frames[i], holder);
    if (!image) return 1;
    frames[i].Alignment = aligner.Align(*image);
  }
  return 0;
}

void AppendAlignment(std::string& out, const TFrameAlignment& a) {
  AppendKey(out, "aligned");
  out += a.Found ? "true" : "false";
  AppendKey(out, "warp");
  if (a.Found) {
    const double w[6] = {a.Warp.A, a.Warp.B, a.Warp.C, a.Warp.D, a.Warp.E, a.Warp.F};
    out += '[';
    for (int k = 0; k < 6; ++k) {
      if (k) out += ',';
      AppendNumber(out, w[k]);
    }
    out += ']';
  } else {
    out += "null";
  }
  const std::pair<const char*, double> numbers[] = {
      {"dx", a.DX}, {"dy", a.DY}, {"rotation", a.Rotation}, {"scale", a.Scale}, {"residual", a.Residual}};
  for (const auto& [key, v] : numbers) {
    AppendKey(out, key);
    if (a.Found)
      AppendNumber(out, v);
    else
      out += "null";
  }
  AppendKey(out, "stars");
  AppendNumber(out, a.Stars);
  AppendKey(out, "matched");
  AppendNumber(out, a.Matched);
  AppendKey(out, "note");
  AppendString(out, a.Note);
}

}  // namespace

int CliCombine(const std::vector<std::string>& args) {
  TCombineOptions options;
  bool align = false, track = false, trackPixels = false, haveScale = false;
  std::string minorName, minorFolder;
  double rate = 0, pa = 0, vx = 0, vy = 0, scale = 0;
  std::string countPath;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    double v = 0;
    if (a == "--align") {
      align = true;
    } else if (a == "--method" && hasValue) {
      if (!ParseCombineMethod(args[++i], options.Method))
        return UsageError("--method takes average, median, sigma or minmax");
    } else if (a == "--kappa" && hasValue) {
      if (!ParseNumber(args[++i], v) || !(v > 0)) return UsageError("--kappa takes a number above 0");
      options.Kappa = v;
    } else if (a == "--iterations" && hasValue) {
      if (!ParseNumber(args[++i], v) || v < 1 || v > 1000 || v != std::floor(v))
        return UsageError("--iterations takes a whole number 1..1000");
      options.Iterations = static_cast<int>(v);
    } else if (a == "--reject" && hasValue) {
      double lo = 0, hi = 0;
      if (!ParsePair(args[++i], lo, hi) || lo < 0 || hi < 0 || lo > 1000 || hi > 1000 ||
          lo != std::floor(lo) || hi != std::floor(hi))
        return UsageError("--reject takes LOW,HIGH: whole numbers of values dropped");
      options.RejectLow = static_cast<int>(lo);
      options.RejectHigh = static_cast<int>(hi);
    } else if (a == "--track" && hasValue) {
      if (!ParsePair(args[++i], rate, pa)) return UsageError("--track takes RATE,PA (\"/min, degrees)");
      track = true;
    } else if (a == "--track-minor" && hasValue) {
      minorName = args[++i];
    } else if ((a == "--mpc" || a == "--mpcorb") && hasValue) {  // --mpc as in find and overlay
      minorFolder = args[++i];
    } else if (a == "--track-px" && hasValue) {
      if (!ParsePair(args[++i], vx, vy)) return UsageError("--track-px takes VX,VY (pixels per minute)");
      trackPixels = true;
    } else if (a == "--scale" && hasValue) {
      if (!ParseNumber(args[++i], scale) || !(scale > 0)) return UsageError("--scale takes arcseconds per pixel above 0");
      haveScale = true;
    } else if (a == "--count" && hasValue) {
      countPath = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError("unknown or incomplete option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) return UsageError("combine takes OUT and at least one IN");
  if (int(track) + int(trackPixels) + int(!minorName.empty()) > 1)
    return UsageError("--track, --track-px and --track-minor exclude each other");
  const std::string out = positional[0];
  const std::vector<std::string> inputs(positional.begin() + 1, positional.end());
  for (const std::string& in : inputs)
    if (in == out || (!countPath.empty() && in == countPath))
      return UsageError("an output would overwrite the input " + in);

  std::vector<TSeriesFrame> frames;
  if (int status = LoadSeries(inputs, frames)) return status;
  const TAImage& reference = *frames[0].Doc->Image;
  if (track) {
    if (reference.HasAstrometry) {
      MotionPixelsFromSolution(reference, rate, pa, vx, vy);
    } else if (haveScale) {
      MotionPixelsFromScale(scale, rate, pa, vx, vy);
    } else {
      return Fail("--track needs an astrometric solution in the first frame, or --scale", inputs[0]);
    }
  }
  const bool tracking = track || trackPixels || !minorName.empty();
  if (tracking)
    for (const TSeriesFrame& f : frames)
      if (!f.HaveTime) return Fail("no observation time (DATE-OBS) to follow the track by", f.Path);
  if (!minorName.empty()) {
    // The planet's positions at the first and the last frame's times, through the first
    // frame's solution.
    const std::string folder = MinorPlanetFolder(minorFolder);
    TMinorPlanetCatalog catalog;
    if (!catalog.Load(folder)) return Fail("no minor planet elements (MPCORB.DAT) in " + folder);
    std::string why;
    if (!MinorPlanetMotion(catalog, minorName, reference, frames.front().MidJD, frames.back().MidJD, vx, vy, why))
      return Fail(why, inputs[0]);
  }
  if (align)
    if (int status = AlignSeries(frames)) return status;

  std::vector<TSeriesFrame*> used;
  std::vector<TFrameWarp> warps;
  for (TSeriesFrame& f : frames) {
    if (align && !f.Alignment.Found) {
      // Left out, and said so: a frame that does not line up would smear the result.
      f.Used = false;
      std::fprintf(stderr, "nubila-cli: left out, %s: %s\n", f.Alignment.Note.c_str(), f.Path.c_str());
      continue;
    }
    TFrameWarp w = align ? f.Alignment.Warp : TFrameWarp();
    if (tracking) {
      const double minutes = (f.MidJD - frames[0].MidJD) * 1440;
      f.TrackX = vx * minutes;
      f.TrackY = vy * minutes;
      w = w.ShiftedBy(f.TrackX, f.TrackY);
    }
    used.push_back(&f);
    warps.push_back(w);
  }
  TAImage result;
  std::unique_ptr<TAImage> count = countPath.empty() ? nullptr : std::make_unique<TAImage>();
  try {
    if (reference.IsColor()) {
      // Colour frames are combined whole.
      std::vector<const TAImage*> images;
      for (TSeriesFrame* f : used) {
        if (!f->Doc) {
          std::string message;
          f->Doc = LoadDocument(f->Path, message);
          if (!f->Doc) return Fail(message, f->Path);
        }
        images.push_back(f->Doc->Image.get());
      }
      CombineFrames(images, warps, options, result, count.get());
    } else {
      // Grey frames a band of rows at a time: the result, and a band of each frame.
      std::vector<std::unique_ptr<TImageRows>> inMemory;
      std::vector<TFrameRows*> rows;
      for (TSeriesFrame* f : used) {
        if (f->Rows) {
          rows.push_back(f->Rows.get());
        } else {
          inMemory.push_back(std::make_unique<TImageRows>(*f->Doc->Image));
          rows.push_back(inMemory.back().get());
          if (f->Doc->Image->IsColor()) throw EImageError("The frames differ in size or colour");
        }
      }
      CombineFramesInBands(rows, warps, options, kBandRows, reference, result, count.get());
    }
  } catch (const EImageError& e) {
    return Fail(e.what());
  }
  if (int status = SaveData(result, out)) return status;
  if (count)
    if (int status = SaveData(*count, countPath)) return status;

  std::string json = "{";
  AppendKey(json, "output", true);
  AppendString(json, out);
  AppendKey(json, "count");
  if (count)
    AppendString(json, countPath);
  else
    json += "null";
  AppendKey(json, "method");
  AppendString(json, CombineMethodName(options.Method));
  AppendKey(json, "width");
  AppendNumber(json, result.Width());
  AppendKey(json, "height");
  AppendNumber(json, result.Height());
  AppendKey(json, "frames_used");
  AppendNumber(json, static_cast<int>(used.size()));
  AppendKey(json, "blank_pixels");
  AppendNumber(json, static_cast<double>(result.BlankCount()));
  AppendKey(json, "track");
  if (tracking) {
    json += '{';
    AppendKey(json, "vx", true);
    AppendNumber(json, vx);
    AppendKey(json, "vy");
    AppendNumber(json, vy);
    AppendKey(json, "reference_jd");
    AppendNumber(json, frames[0].MidJD);
    json += '}';
  } else {
    json += "null";
  }
  AppendKey(json, "frames");
  json += '[';
  for (size_t i = 0; i < frames.size(); ++i) {
    const TSeriesFrame& f = frames[i];
    if (i) json += ',';
    json += '{';
    AppendKey(json, "file", true);
    AppendString(json, f.Path);
    AppendKey(json, "used");
    json += f.Used ? "true" : "false";
    AppendKey(json, "mid_jd");
    if (f.HaveTime)
      AppendNumber(json, f.MidJD);
    else
      json += "null";
    AppendKey(json, "track_dx");
    AppendNumber(json, f.TrackX);
    AppendKey(json, "track_dy");
    AppendNumber(json, f.TrackY);
    if (align) AppendAlignment(json, f.Alignment);
    json += '}';
  }
  json += "]}\n";
  return WriteOut(json) ? 0 : 1;
}

int CliAlign(const std::vector<std::string>& args) {
  if (args.size() < 2) return UsageError("align takes OUTDIR and at least one IN");
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') return UsageError("unknown option '" + a + "'");
  const fs::path dir = args[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail("not a folder", args[0]);
  const std::vector<std::string> inputs(args.begin() + 1, args.end());
  // Every copy is named after its frame: two frames of one name, or a copy over its own frame,
  // would lose data.
  std::vector<std::string> outputs;
  for (const std::string& in : inputs) {
    const fs::path o = dir / fs::path(in).filename().replace_extension(".fits");
    for (const std::string& prev : outputs)
      if (prev == o.string()) return UsageError("two frames would both be written to " + prev);
    if (fs::equivalent(o, in, ec)) return UsageError("the aligned copy would overwrite " + in);
    outputs.push_back(o.string());
  }
  // One frame in memory at a time beside the reference: a long series of large frames fits.
  std::string message;
  auto referenceDoc = LoadDocument(inputs[0], message);
  if (!referenceDoc) return Fail(message, inputs[0]);
  const TAImage& reference = *referenceDoc->Image;
  const TSeriesAligner aligner(reference);
  int failed = 0;
  std::string json = "{";
  AppendKey(json, "reference", true);
  AppendString(json, inputs[0]);
  AppendKey(json, "frames");
  json += '[';
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::unique_ptr<TAstroDocument> frameDoc;
    if (i) {
      frameDoc = LoadDocument(inputs[i], message);
      if (!frameDoc) return Fail(message, inputs[i]);
    }
    const TAImage& frame = i ? *frameDoc->Image : reference;
    TFrameAlignment alignment;
    if (i) {
      alignment = aligner.Align(frame);
    } else {
      alignment.Found = true;
      alignment.Stars = alignment.Matched = aligner.ReferenceStars();
    }
    if (alignment.Found) {
      TAImage aligned;
      WarpFrame(frame, alignment.Warp, aligned);
      // The copy lies on the reference's pixels: the reference's solution describes it.
      aligned.HasAstrometry = reference.HasAstrometry;
      std::copy(std::begin(reference.Astrometry), std::end(reference.Astrometry), aligned.Astrometry);
      frameDoc.reset();
      if (int status = SaveData(aligned, outputs[i])) return status;
    } else {
      ++failed;
      std::fprintf(stderr, "nubila-cli: not aligned, %s: %s\n", alignment.Note.c_str(), inputs[i].c_str());
    }
    if (i) json += ',';
    json += '{';
    AppendKey(json, "file", true);
    AppendString(json, inputs[i]);
    AppendKey(json, "output");
    if (alignment.Found)
      AppendString(json, outputs[i]);
    else
      json += "null";
    AppendAlignment(json, alignment);
    json += '}';
  }
  json += "]}\n";
  if (!WriteOut(json)) return 1;
  return failed ? 1 : 0;
}
