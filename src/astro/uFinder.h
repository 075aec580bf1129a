// The star finder: stars over a whole image without any hint of where they are.
//
// It works on overlapping 72 x 72 tiles of the image's luminance rounded to integers: in each
// tile the sky level and noise come from a sparse sample, the brightest remaining pixel above a
// noise-scaled threshold becomes a candidate when its neighbours are bright too, and the star's
// extent is erased from the tile before the next look. The candidates of all tiles are merged
// (of two close ones only the stronger stays), ordered by strength and screened by width and
// roundness (FindStars). FindBrightStars measures the survivors and keeps the brightest; star
// marking draws them as annotations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "astro/uPhotom.h"

class TAImage;
class TAnnotationList;
struct TCameraImageOptions;

// A parameter of FindStars given as this value takes its automatic value.
inline constexpr double kAutoParam = -998877.0;

struct TStarCandidate {
  int32_t Strength = 0;  // light of the 3 x 3 block above the tile's sky
  uint16_t CX = 0, CY = 0;
};

// Where tile number index of count starts along an image side of length size, and whether it
// reaches that side's end (an edge tile accepts peaks closer to its border).
int FinderTileCount(int size);
int FinderTileStart(int index, int size, bool& edge);

class TStarFinder {
 public:
  static constexpr int TileSize = 72;
  static constexpr int TileStep = TileSize - 12;
  static constexpr int MaxCandidates = 150000;

  int Count = 0;  // candidates after merging, strongest first
  std::vector<TStarCandidate> Candidates;

  // Candidates of the whole image with the threshold k times each tile's noise above its sky;
  // about 5 maxCount of them over all tiles (2 to 100 per tile). Tiles run on the worker
  // threads; the result does not depend on their number.
  void FindCandidates(const TAImage& image, int maxCount, double k);
  // Merges close candidates (the weaker of two less than 4 pixels apart in x and y gets
  // strength 0) and orders them strongest first; returns how many remain.
  static int MergeCandidates(std::vector<TStarCandidate>& candidates);
};

// Fills list with the screened candidates, strongest first: each star's X, Y (the candidate
// pixel), widths, Background (the local sky) and Flux (the candidate's strength, or with
// withCentroid the centroid's total weight; the centroid is then set too), and the aperture
// settings to measure it with. Every parameter from r3 on may be kAutoParam.
void FindStars(const TAImage& image, TStarList& list, int maxCount, bool withCentroid, double r3,
               double r2, double r1, double roundness, double saturation, double widthClass,
               double fwMax, double fwMin);

// At most maxCount stars, measured, whose peak (main plane) reaches minPeak, brightest peak
// first. X, Y is each star's peak pixel and Flux holds the peak value; the measured flux
// (aperture sum less background) goes to apertureFlux, in list order, when asked for.
std::unique_ptr<TStarList> FindBrightStars(const TAImage& image, int maxCount, double minPeak,
                                           std::vector<double>* apertureFlux = nullptr);

// Star marking: a circle annotation on each of the (at most 100) stars whose peak reaches
// ShowSaturateV1, red when it reaches ShowSaturateV2 (saturated), else yellow. The markers of
// an earlier marking are replaced; other annotations stay. Returns false (nothing changed)
// when the list is empty and no star was found. The marks do not set the list's Modified: they
// are an aid to the eye, not an edit (earlier edits keep it set).
bool MarkStars(const TAImage& image, TAnnotationList& annotations,
               const TCameraImageOptions& options);
// Whether a is a marker made by MarkStars.
class TAnnotation;
bool IsStarMarker(const TAnnotation& a);
inline constexpr int32_t kStarMarkColour = 16316416;       // red 248, green 248, blue 0
inline constexpr int32_t kSaturatedMarkColour = 16711712;  // red 255, green 0, blue 32
