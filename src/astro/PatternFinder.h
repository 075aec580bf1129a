// Image shift from star patterns: how far the star field of one image is displaced in another.
// Pairs of stars of equal length and direction in both images propose a rotation, scale and
// translation; the proposal under which most other stars coincide wins. An image with very few
// stars falls back to the shift between the centres of light.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "astro/uPhotom.h"

class TAImage;
class TBWImage;

// A similarity transform: x' = R x + S y + TX, y' = -S x + R y + TY.
struct TStarTransform {
  float TX = 0, TY = 0, S = 0, R = 0;
};

struct TStarSegment {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // from the first star to the second
  int32_t Length = 0;                    // rounded
  int32_t Angle = 0;                     // whole degrees, -180..180
  uint16_t K = 0, J = 0;                 // reference stars: the first and the second star
};

class TPatternFinder {
 public:
  static constexpr int MaxBuffer = 1000, MaxReference = 50, MaxTarget = 1000;

  struct TPatternStar {
    float X = 0, Y = 0;
    int32_t Spare1 = 0, Spare2 = 0;
    int32_t Mag100 = 0;  // magnitude x 100
  };

  // Appends a star to the input buffer; once it is full the last entry is overwritten.
  void AddPatternStar(float x, float y);
  // The first count buffered stars (at most 50) become the reference and the buffer empties;
  // segments of at least minLength between them, each pair once.
  void SetReference(int count, double minLength);
  // The buffered stars (at most 1000) become the target, sorted by x; segments of at least
  // minLength in both directions.
  void SetTarget(int count, double minLength);
  // Tries every reference segment against every target segment of similar length (scale
  // sMin..sMax) and direction (maxAngle degrees); t is the distance within which a
  // transformed reference star meets a target star. Throws EImageError("Find smin") or
  // ("Find smax") for scale limits outside 0.01..0.999 and 1.001..100.
  void MatchSegments(double t, double maxAngle, double sMax, double sMin);

  // Results of MatchSegments.
  float BestScore = 0;
  TStarTransform Best, Inverse;
  TStarSegment BestReference, BestTarget;
  bool Tried = false;  // at least one pair was scored
  // Reference stars that matched under the best transform (bit i for star i < 256).
  uint64_t MatchMask[4] = {};
  // For each reference star, the target star it met under the best transform (-1: none).
  std::vector<int> BestMatch;

  const std::vector<TPatternStar>& ReferenceStars() const { return Reference; }
  const std::vector<TPatternStar>& TargetStars() const { return Target; }
  const std::vector<TStarSegment>& ReferenceSegments() const { return RefSegments; }
  const std::vector<TStarSegment>& TargetSegments() const { return TargetSegs; }

 private:
  std::vector<TPatternStar> Buffer, Reference, Target;
  std::vector<TStarSegment> RefSegments, TargetSegs;
  float MinY = 0, MaxY = 0;

  void TryPair(const TStarSegment& r, const TStarSegment& g, double t, double maxAngle,
               std::vector<int>& match);
  // Index of the first target star with x >= x (Target is sorted by x).
  size_t FirstAtOrRight(float x) const;
};

// The n stars with the most light, found and centroided by FindStars.
std::unique_ptr<TStarList> BrightestStars(const TAImage& image, int n);

struct TPatternMatch {
  bool Found = false;
  TStarTransform Transform;  // reference (A) to target (B), in coordinates about the centre
  float Score = 0;
  int Matched = 0;           // reference stars that met a target star, the pair included
};
// Matches the stars of a (reference) with those of b (target) in coordinates relative to
// (width div 2, height div 2) of an image of that size.
TPatternMatch MatchStarPatterns(const TStarList& a, const TStarList& b, int width, int height);

// Centroid of the light above the plane's background; the plane's centre when there is none
// (empty is then true).
void LightCentroid(const TBWImage& plane, double& x, double& y, bool* empty = nullptr);

enum class TShiftMethod { None, Pattern, Light };
struct TImageShift {
  bool Found = false;
  double DX = 0, DY = 0;  // a star at (x, y) of the other image lies at (x - DX, y - DY) here
  TShiftMethod Method = TShiftMethod::None;
  TPatternMatch Match;    // the pattern search, found or not
  int StarsThis = 0, StarsOther = 0;
};
// The shift of other's star field in self: star patterns first; when they fail and self has
// fewer than 4 stars, the centres of light (rounded to 1/50 pixel). (0, 0) when not found.
TImageShift FindImageShift(const TAImage& self, const TAImage& other);
