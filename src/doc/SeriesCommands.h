// Image > "Align series", "Combine" and "Track and combine": commands over a series of open
// images. The viewer's dialog (installed with SetSeriesDialog) picks the frames and the
// options; the commands run the series aligner and the combine and open what they make as new
// images. The command line has its own doors for the same work (nubila-cli align, combine).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "astro/SeriesCombine.h"
#include "doc/Commands.h"

class TAstroDocument;

enum class TSeriesTask { Align, Combine, Track };

struct TSeriesRequest {
  TSeriesTask Task = TSeriesTask::Combine;
  // In: the open images in order of exposure time; out: those to use (the first is the
  // reference).
  std::vector<TAstroDocument*> Frames;
  TSeriesCombineSetup Setup;
  bool CountImage = false;  // also open the per-pixel count of frames used
  // Track and combine: a motion of Rate arcseconds per minute at position angle PA (through
  // the first frame's solution), the predicted motion of MinorPlanet, or (ByPixels) PixelsX,
  // PixelsY of the first frame per minute (x right, y up) for frames without a solution.
  bool ByMinorPlanet = false;
  bool ByPixels = false;
  double Rate = 0, PA = 0;
  double PixelsX = 0, PixelsY = 0;
  std::string MinorPlanet;
};

// Shows the dialog for the request; false when cancelled.
using TSeriesDialog = std::function<bool(TSeriesRequest&)>;
void SetSeriesDialog(TSeriesDialog dialog);

// The open images in order of mid-exposure time (those without a time last, in window order).
std::vector<TAstroDocument*> SeriesInTimeOrder();

// Runs a request without asking: the new documents (kept by the document set) or false with
// why.
bool RunSeriesRequest(const TSeriesRequest& request, std::vector<TAstroDocument*>& made, std::string& why);

// The command rows' run function; the row's Fixed value is the TSeriesTask.
TCommandStatus RunSeriesRow(const TCommand& row, TCommandCall& call);
