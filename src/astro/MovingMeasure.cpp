/*
 * Measures an object near a pointed-at pixel in one frame: MeasureWithStarApertures finds the
 * brightest pixel nearby and runs the star measurement with the preference apertures, and
 * MeasureMovingObject copies that result into a TMovingMeasurement. It adds the mid-exposure time,
 * the sky position from the astrometric solution, and a magnitude from a catalogue zero point or
 * else the image's own photometry.
 */
#include "astro/MovingMeasure.h"

#include <algorithm>
#include <cmath>

#include "astro/CatalogPhotometry.h"
#include "astro/SeriesAlign.h"
#include "astro/StarOptions.h"
#include "astro/uPhotom.h"
#include "core/ImaColor.h"

bool MeasureWithStarApertures(const TAImage& image, double x, double y, int searchRadius, TStarItem& item) {
  const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  int px = cx, py = cy;
  // The search box is clipped to the image; px, py start at the rounded point and receive the
  // brightest pixel found.
  image.BrightestIn(std::max(0, cx - searchRadius), std::min(image.Width() - 1, cx + searchRadius),
                    std::max(0, cy - searchRadius), std::min(image.Height() - 1, cy + searchRadius), px, py);
  const TStarOptions& o = StarOptions();
  item = TStarItem();
  item.X = px;
  item.Y = py;
  // R1 is clamped to 1..200 and R2, R3 to 0..255, so the casts to uint8_t cannot wrap.
  item.R1 = static_cast<uint8_t>(std::clamp(o.R1, 1, 200));
  item.R2 = static_cast<uint8_t>(std::clamp(o.R2, 0, 255));
  item.R3 = static_cast<uint8_t>(std::clamp(o.R3, 0, 255));
  MeasureStar(image, item, true, nullptr, o.SNGain, o.Variance(), o.IterativeBkg);
  // A centroid of exactly (0, 0) also counts as a failed measurement.
  return IsValidStar(item, 1e20, o.DetectSNMin) && (item.CentroidX > 0 || item.CentroidY > 0);
}

TMovingMeasurement MeasureMovingObject(const TAImage& image, double x, double y, int searchRadius,
                                       const TCatalogZeroPoint* zeroPoint) {
  TMovingMeasurement m;
  // The time is read before the position checks, so even a result that is not Found carries it.
  m.HaveTime = MidExposureJD(image.Header, m.MidJD);
  const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  if (!(std::isfinite(x) && std::isfinite(y)) || cx < 0 || cy < 0 || cx >= image.Width() ||
      cy >= image.Height()) {
    m.Note = "the position lies outside the image";
    return m;
  }
  TStarItem item;
  if (!MeasureWithStarApertures(image, x, y, searchRadius, item)) {
    m.Note = "nothing above the noise there";
    return m;
  }
  m.Found = true;
  m.X = item.CentroidX;
  m.Y = item.CentroidY;
  m.PeakX = item.X;
  m.PeakY = item.Y;
  m.Flux = item.Flux;
  m.Background = item.Background;
  m.SNR = item.SNR;
  m.FwhmX = item.FwhmX;
  m.FwhmY = item.FwhmY;
  if (image.HasAstrometry) {
    m.SkyValid = true;
    image.PixelToSky(m.X, m.Y, m.RA, m.Dec);
  }
  if (zeroPoint && zeroPoint->Ok && item.Flux > 0) {
    m.MagnitudeValid = true;
    // With ZeroPoint 20 and Flux 1000 the magnitude is 20 - 2.5 * 3 = 12.5.
    m.Magnitude = zeroPoint->ZeroPoint - 2.5 * std::log10(item.Flux);
    m.Band = zeroPoint->Band;
    m.ComparisonStars = zeroPoint->Stars;
  } else {
    m.MagnitudeValid = item.MagnitudeValid;
    m.Magnitude = item.Magnitude;
  }
  return m;
}
