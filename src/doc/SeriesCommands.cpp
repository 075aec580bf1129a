/*
 * Runs the series commands on every open image. SeriesInTimeOrder orders the frames, the installed
 * series dialog fills in a request, and RunSeriesRequest either aligns each frame to the first or
 * combines all of them, optionally tracking a moving target. Each result becomes a new unsaved
 * document named after the first frame's folder. Frames that cannot be aligned are left out and
 * listed in one information box rather than ending the command.
 */
#include "doc/SeriesCommands.h"

#include <algorithm>
#include <memory>

#include "astro/FindOptions.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"

namespace {

// Function-local static holding the viewer's series dialog; it stays empty until SetSeriesDialog
// is called.
TSeriesDialog& Dialog() {
  static TSeriesDialog dialog;
  return dialog;
}

// Keeps the trailing slash so a name can be appended directly: "/a/b/m31.fit" gives "/a/b/". A
// path without a slash gives an empty folder.
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "/a/b/m31.fit" gives "m31". A name whose only dot is its first character keeps its whole name,
// and one without a dot is returned as is.
std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Hands a new image to the document set as an unsaved document named name (in folder).
TAstroDocument* Open(std::unique_ptr<TAImage> image, const std::string& name) {
  // Marked modified so the new document counts as unsaved.
  image->Modified = true;
  std::unique_ptr<TAstroDocument> doc = TAstroDocument::FromImage(std::move(image));
  if (!doc) return nullptr;
  doc->FileName = name;
  return TAstroDocument::CreateAndShow(std::move(doc), 0);
}

}  // namespace

void SetSeriesDialog(TSeriesDialog dialog) { Dialog() = std::move(dialog); }

// Frames with a mid-exposure time come first, in time order; frames without one follow in window
// order.
std::vector<TAstroDocument*> SeriesInTimeOrder() {
  std::vector<TAstroDocument*> docs;
  if (TDocumentSet* set = DocumentSet()) docs = set->Documents();
  std::vector<std::pair<double, TAstroDocument*>> timed;
  std::vector<TAstroDocument*> untimed;
  for (TAstroDocument* d : docs) {
    double jd = 0;
    if (MidExposureJD(d->Image->Header, jd))
      timed.push_back({jd, d});
    else
      untimed.push_back(d);
  }
  // Stable sort, so frames with equal times keep their window order.
  std::stable_sort(timed.begin(), timed.end(), [](auto& a, auto& b) { return a.first < b.first; });
  docs.clear();
  for (auto& t : timed) docs.push_back(t.second);
  docs.insert(docs.end(), untimed.begin(), untimed.end());
  return docs;
}

bool RunSeriesRequest(const TSeriesRequest& request, std::vector<TAstroDocument*>& made, std::string& why) {
  // Checked before any indexing, since both branches use the first frame as reference.
  if (request.Frames.size() < 2) {
    why = "a series needs at least two images";
    return false;
  }
  std::vector<const TAImage*> images;
  for (TAstroDocument* d : request.Frames) images.push_back(d->Image.get());
  const TAstroDocument& first = *request.Frames[0];
  const std::string folder = Folder(first.FileName);

  if (request.Task == TSeriesTask::Align) {
    // Each later frame is aligned against the first frame of the list.
    TSeriesAligner aligner(*images[0]);
    std::string left;
    for (size_t i = 0; i < images.size(); ++i) {
      auto copy = std::make_unique<TAImage>();
      // The reference frame is copied unchanged, so it still gets an aligned document of its own.
      if (i == 0) {
        images[0]->CloneInto(*copy);
      } else {
        const TFrameAlignment a = aligner.Align(*images[i]);
        // A frame that cannot be aligned gets no document. Its name and the aligner's note are
        // collected, and the loop goes on with the next frame.
        if (!a.Found) {
          left += "\n" + request.Frames[i]->ShortName() + ": " + a.Note;
          continue;
        }
        WarpFrame(*images[i], a.Warp, *copy);
      }
      if (TAstroDocument* d = Open(std::move(copy), folder + Stem(request.Frames[i]->FileName) + "-aligned.fit"))
        made.push_back(d);
    }
    // Frames left out are reported together, and the command still succeeds.
    if (!left.empty()) ShowInformation("Align series", "Not aligned, left out:" + left);
    return true;
  }

  TSeriesCombineSetup setup = request.Setup;
  // Track and Combine share the rest of this function; Track needs a per-frame motion in VX and VY
  // first.
  setup.Track = request.Task == TSeriesTask::Track;
  if (setup.Track) {
    const TAImage& ref = *images[0];
    // The motion comes from one of three sources: pixels per frame given directly, a minor
    // planet's computed motion, or a rate and position angle converted through the first frame's
    // solution.
    if (request.ByPixels) {
      setup.VX = request.PixelsX;
      setup.VY = request.PixelsY;
    } else if (request.ByMinorPlanet) {
      double jd0 = 0, jd1 = 0;
      // The first and last frames both need observation times, to span the interval the planet's
      // motion is computed over.
      if (!MidExposureJD(ref.Header, jd0) || !MidExposureJD(images.back()->Header, jd1)) {
        why = "the frames need observation times (DATE-OBS) to follow a minor planet";
        return false;
      }
      // The elements the coordinates dialog loads, from the same folder, when it has not yet.
      std::string folder;
      if (!EnsureMinorPlanets(folder)) {
        why = "no minor planet elements (MPCORB.DAT) in " + folder;
        return false;
      }
      if (!MinorPlanetMotion(MinorPlanets(), request.MinorPlanet, ref, jd0, jd1, setup.VX, setup.VY, why))
        return false;
    } else if (!MotionPixelsFromSolution(ref, request.Rate, request.PA, setup.VX, setup.VY)) {
      why = "the first frame has no astrometric solution to turn the motion into pixels";
      return false;
    }
  }
  auto out = std::make_unique<TAImage>();
  // The count image is made only when the request asks for one; otherwise CombineSeries receives
  // null.
  std::unique_ptr<TAImage> count = request.CountImage ? std::make_unique<TAImage>() : nullptr;
  std::vector<TSeriesFrameReport> report;
  if (!CombineSeries(images, setup, *out, count.get(), report, why)) return false;
  std::string left;
  for (size_t i = 0; i < report.size(); ++i)
    if (!report[i].Used) left += "\n" + request.Frames[i]->ShortName() + ": " + report[i].Alignment.Note;
  // Names the result after the task and the combine method, "track-" or "combine-" followed by
  // CombineMethodName.
  const std::string stem = std::string(setup.Track ? "track-" : "combine-") + CombineMethodName(setup.Options.Method);
  if (TAstroDocument* d = Open(std::move(out), folder + stem + ".fit")) made.push_back(d);
  // The count image opens as a second document with "-count" added to the same name.
  if (count)
    if (TAstroDocument* d = Open(std::move(count), folder + stem + "-count.fit")) made.push_back(d);
  if (!left.empty()) ShowInformation(setup.Track ? "Track and combine" : "Combine", "Not aligned, left out:" + left);
  return true;
}

// The row's Fixed value is cast to the series task, so each series row in the command table runs
// one task.
TCommandStatus RunSeriesRow(const TCommand& row, TCommandCall& call) {
  TSeriesRequest request;
  request.Task = static_cast<TSeriesTask>(static_cast<int>(row.Fixed));
  request.Frames = SeriesInTimeOrder();
  // Without an installed dialog, as on the command line, the row fails with a message instead of
  // prompting.
  if (!Dialog()) {
    call.Message = std::string(row.Id) + " runs in the viewer (nubila-cli align and combine do the same)";
    return TCommandStatus::Failed;
  }
  if (!Dialog()(request)) return TCommandStatus::Cancelled;
  std::vector<TAstroDocument*> made;
  std::string why;
  if (!RunSeriesRequest(request, made, why)) {
    call.Message = why;
    ShowError(row.Caption, why);
    return TCommandStatus::Failed;
  }
  // Only the first document made is handed back to the caller; any others are opened but not
  // returned here.
  if (!made.empty()) call.NewDocument = made.front();
  return TCommandStatus::Done;
}
