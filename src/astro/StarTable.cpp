#include "astro/StarTable.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/ImaBW.h"
#include "core/ImaHeader.h"

namespace {

std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list args, again;
  va_start(args, fmt);
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  std::string out;
  if (n >= static_cast<int>(sizeof buf)) {
    out.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(n));
  } else if (n > 0) {
    out.assign(buf, static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

constexpr double kRad = 0.017453292519943295769;

double Hav(double x) { return (1 - std::cos(x)) / 2; }

// The sort key of a column (columns 4 and 5 compare pairs instead).
double Key(const TStarItem& s, int col) {
  switch (col) {
    case 0: return -static_cast<double>(s.Id);
    case 1: return s.CentroidX;
    case 2: return s.CentroidY;
    case 3: return s.Flux;
    case 6:
    case 8: return s.RA;
    case 7:
    case 9: return s.Dec;
    case 10: return -s.Magnitude;
    case 11: return s.ResidualPos;
    case 12: return s.ResidualMag;
    case 13: return s.FwhmX;
    case 14: return s.FwhmY;
    case 15: return s.SNR;
    case 16:
      // Settings first; within equal settings the flux (stars without flux last).
      return s.R1 * 10000.0 + s.R3 * 100.0 + s.R2 + (s.Flux > 0 ? 0.001 * std::log(s.Flux) : -0.9);
    default: return 0;
  }
}

int Compare(const TStarItem& a, const TStarItem& b, int col) {
  const int aa = a.AstroReference, ba = b.AstroReference;
  const int ap = a.PhotoReference, bp = b.PhotoReference;
  double d;
  if (col == 4)
    d = 2 * (aa - ba) + (ap - bp);
  else if (col == 5)
    d = (aa - ba) + 2 * (ap - bp);
  else
    d = Key(a, col) - Key(b, col);
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// The longest leading number of text from position pos (0-based); 0 when there is none.
double NumberAt(const std::string& text, size_t pos) {
  if (pos >= text.size()) return 0;
  std::string t = text.substr(pos);
  size_t i = 0;
  std::string num;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) num += t[i++];
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      num += c;
      digits = true;
    } else if ((c == '.' || c == ',') && !point) {
      num += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  return std::strtod(num.c_str(), nullptr);
}

}  // namespace

const char* StarColumnHeader(int col) {
  static const char* const kHeaders[kStarColumns] = {
      "N#", "Xc", "Yc", "ADU", "A", "P", "R.A.\xC2\xB0", "DEC.\xC2\xB0", "R.A.", "DEC", "Mag.",
      "O-C pos", "O-C mag", "Fwhm X", "Fwhm Y", "S/N", "S-G-B"};
  return col >= 0 && col < kStarColumns ? kHeaders[col] : "";
}

std::string StarCellText(const TStarItem& s, int col, int row) {
  switch (col) {
    case 0: return std::to_string(row);
    case 1: return Format("%.2f", s.CentroidX);
    case 2: return Format("%.2f", s.CentroidY);
    case 3: return Format("%.9g", s.Flux);
    case 4: return s.AstroReference ? "1" : "";
    case 5: return s.PhotoReference ? "1" : "";
    case 6: return s.SkyValid ? Format("%.6f", s.RA) : "";
    case 7: return s.SkyValid ? Format("%.6f", s.Dec) : "";
    case 8: return s.SkyValid ? FormatHms3(s.RA) : "";
    case 9: return s.SkyValid ? FormatDms2(s.Dec) : "";
    case 10: return s.MagnitudeValid ? Format("%.3f", s.Magnitude) : "";
    case 11: return s.ResidualPos >= 0 ? Format("%.2f", s.ResidualPos) : "";
    case 12: return s.ResidualMag >= 0 ? Format("%.2f", s.ResidualMag) : "";
    case 13: return Format("%.2f", s.FwhmX);
    case 14: return Format("%.2f", s.FwhmY);
    case 15: return Format("%.2f", s.SNR);
    case 16: return Format("%g-%d-%g", s.R1 / 2.0, s.R2, s.R3 / 2.0);
    default: return "";
  }
}

void SortStars(TStarList& list, int col, int& sortColumn) {
  if (col < 0 || col >= kStarColumns) return;
  const bool reverse = col == sortColumn;
  std::stable_sort(list.Items.begin(), list.Items.end(),
                   [&](const TStarItem& a, const TStarItem& b) {
                     const int c = Compare(a, b, col);
                     return reverse ? c < 0 : c > 0;
                   });
  sortColumn = reverse ? -1 : col;
}

bool ToggleAstroReference(TStarItem& s) {
  if (!s.SkyValid) return false;
  s.AstroReference = !s.AstroReference;
  return true;
}

bool TogglePhotoReference(TStarItem& s) {
  if (!s.MagnitudeValid) return false;
  s.PhotoReference = !s.PhotoReference;
  return true;
}

void ResetStarData(TStarItem& s) {
  s.AstroReference = s.PhotoReference = s.SkyValid = s.MagnitudeValid = false;
}

std::string StarsCaption(const std::string& stars, const std::string& title, int row, int count) {
  std::string c = stars + " " + title;
  if (count > 0 && row > 0 && row <= count)
    c += "  [" + std::to_string(row) + "/" + std::to_string(count) + "]";
  return c;
}

bool StarSeparation(const TStarList& list, const std::string& separation,
                    const std::string& positionAngle, const std::string& angle, TSeparation& out) {
  out = TSeparation();
  if (list.Count() != 2) return false;
  const TStarItem &a = list[0], &b = list[1];
  if (a.SkyValid && b.SkyValid) {
    const double a1 = a.RA * kRad, d1 = a.Dec * kRad, a2 = b.RA * kRad, d2 = b.Dec * kRad;
    const double h = Hav(d1 - d2) + std::cos(d1) * std::cos(d2) * Hav(a1 - a2);
    const double theta = std::acos(std::clamp(1 - 2 * h, -1.0, 1.0)) / kRad;
    const double p = std::atan2(d2 - d1, std::cos((d1 + d2) / 2) * (a1 - a2)) / kRad;
    const long long n = static_cast<long long>(RoundEven(theta * 360000));
    const std::string arc = Format("%lld' %g", n / 6000, static_cast<double>(n % 6000) / 100) + "\"";
    out.OnSky = true;
    out.Value = theta;
    out.Angle = p;
    out.Text = Format("%s = %s\r%s = %6.3f\xC2\xB0", separation.c_str(), arc.c_str(),
                      positionAngle.c_str(), p);
  } else {
    const double dx = static_cast<double>(b.CentroidX) - a.CentroidX;
    const double dy = static_cast<double>(b.CentroidY) - a.CentroidY;
    out.Value = std::sqrt(dx * dx + dy * dy);
    out.Angle = std::atan2(dy, dx) / kRad;
    out.Text = Format("%s = %6.2f pixel\r%s = %6.3f\xC2\xB0", separation.c_str(), out.Value,
                      angle.c_str(), out.Angle);
  }
  return true;
}

TEditStarValues EditStarValuesOf(const TStarItem& s) {
  TEditStarValues v;
  v.X = RoundTo(s.CentroidX, -2);
  v.Y = RoundTo(s.CentroidY, -2);
  v.Flux = RoundTo(s.Flux, -3);
  v.Magnitude = s.MagnitudeValid ? s.Magnitude : 0;
  v.RA = s.SkyValid ? s.RA : 0;
  v.Dec = s.SkyValid ? s.Dec : 0;
  v.AstroReference = s.AstroReference;
  v.PhotoReference = s.PhotoReference;
  return v;
}

void ApplyEditStar(TStarItem& s, const TEditStarValues& v, bool skyChanged, bool magChanged) {
  if (skyChanged) {
    s.SkyValid = true;
    s.AstroReference = v.AstroReference;
    s.RA = v.RA;
    s.Dec = v.Dec;
  }
  if (magChanged) {
    s.MagnitudeValid = true;
    s.PhotoReference = v.PhotoReference;
    s.Magnitude = v.Magnitude;
  }
  s.Flux = v.Flux;
  s.CentroidX = static_cast<float>(v.X);
  s.CentroidY = static_cast<float>(v.Y);
}

double ParseRaField(const std::string& text) {
  const double h = NumberAt(text, 0), m = NumberAt(text, 3), s = NumberAt(text, 6);
  return RoundTo((h + m / 60 + s / 3600) * 15, -6);
}

double ParseDecField(const std::string& text) {
  const double d = NumberAt(text, 1), m = NumberAt(text, 4), s = NumberAt(text, 7);
  const double v = RoundTo(d + m / 60 + s / 3600, -6);
  return !text.empty() && text[0] == '-' ? -v : v;
}

std::string StarValueReadout(const TStarItem& s, bool showMagnitude) {
  std::string t;
  if (showMagnitude) t = Format("Mag = %-5.2f ", s.Magnitude);
  t += Format("  ADU = %.9g   FWHM = %3.1f %3.1f        ", s.Flux, s.FwhmX, s.FwhmY);
  return t;
}

std::string StarSkyReadout(const TStarItem& s, const std::string& starWord) {
  if (!s.SkyValid) return starWord + Format("  cx,cy = %4.2f , %4.2f", s.CentroidX, s.CentroidY);
  std::string dec = s.Dec > 0 ? "+" : "";
  dec += Format("%-10.6f", s.Dec);
  return starWord + Format(" = %s %s   %s %s", Format("%-9.6f", s.RA).c_str(), dec.c_str(),
                           FormatHms3(s.RA).c_str(), FormatDms2(s.Dec).c_str());
}
