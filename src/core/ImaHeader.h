// The FITS header as an ordered list of 80-column cards ending with END, and the rules for
// reading and writing keyword values, the program's own keywords and the embedded-text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCurve;

// Keyword name -> blank-padded eight-character key ("NAXIS" -> "NAXIS   ").
std::string KeyOf(const std::string& name);

// Value formatting, byte-exact.
std::string FormatCardInt(int64_t n);     // "%20d"
std::string FormatCardNumber(double x);  // at least 20 characters
std::string FormatDms3(double x);        // +DD MM SS.sss
std::string FormatHms1(double degrees);  // HH MM SS.s
std::string FormatDms0(double x);        // +DD MM SS
// The pointer readout's and the star tables' forms: right ascension in hours with
// milliseconds of time, declination with hundredths of an arc second (each rounded by half
// its last unit).
std::string FormatHms3(double degrees);  // HH MM SS.sss
std::string FormatDms2(double x);        // +DD MM SS.ss

// Common number scanner; returns the count found (at most max).
int ParseNumberList(const std::string& text, double* out, int max, bool dashIsSeparator,
                    bool keepNegativeZero);
bool ParseJulianDate(const std::string& date, const std::string& time, double& jd);
bool ParseCoordinates(const std::string& text, double& raDeg, double& decDeg);
// Julian day of a calendar date with fractional day.
double CalendarToJulian(int year, int month, double day);

std::string EncodeCurve(const TCurve& c);
void DecodeCurve(const std::string& text, TCurve& c);

struct TDimensions {
  int BitpixCode = 0;  // 8, 16, 32, 64; 33 for -32, 65 for -64, 99 other negative
  int AxisCode = 0;    // 2 grey, 3 colour, or the raw NAXIS value when below 3
  int Width = 0, Height = 0;
  double BZero = 0.0, BScale = 1.0;
};

struct TDisplayKeys {
  bool Found = false;
  double Low = 0.0, High = 0.0;
  int32_t Code = 0;
  std::string Curve;
};

// The observatory and instrument of the preferences, as they are written into headers.
struct TObservatory {
  std::string Origin, Observer, Telescope, Camera;
  double Lon = -77.5, Lat = 38.5;
  double Diameter = 300.0, Focal = 1800.0;
};

class TFitsStrings {
 public:
  std::vector<std::string> Lines;

  int Count() const { return static_cast<int>(Lines.size()); }
  void Clear() { Lines.clear(); }
  const std::string& operator[](int i) const { return Lines[static_cast<size_t>(i)]; }

  // Lookup. key may be a bare name: it is padded with KeyOf. A card belongs to a keyword when
  // the text before its first "=" equals the key, letter case ignored; the first such card counts.
  int FindKey(const std::string& key) const;
  bool HasKey(const std::string& key) const { return FindKey(key) >= 0; }
  double ReadNumber(const std::string& key, bool& found) const;
  double ReadNumber(const std::string& key) const {
    bool f;
    return ReadNumber(key, f);
  }
  std::string ReadString(const std::string& key, bool& found) const;
  std::string ReadString(const std::string& key) const {
    bool f;
    return ReadString(key, f);
  }
  std::string ReadValueText(const std::string& key) const;

  // Editing; the list keeps ending with END. New cards go in front of a final END card; when the
  // last line is something else it is kept and END is added after the new card. Nothing is
  // inserted into an empty list.
  void WriteNumber(const std::string& key, bool overwrite, double value);
  void WriteString(const std::string& key, const std::string& value, bool overwrite);
  void WriteCard(const std::string& text);
  void AppendCard(const std::string& text);
  void AddComment(const std::string& text);
  void DeleteKey(const std::string& key);
  void NormalizeEnd();
  void MakeEmptyHeader();
  void SetDefaultHeader(int width, int height, bool color, int bitpix);
  void SetBZero(double value);
  TDimensions ReadDimensions() const;

  void MergeText(const std::string& text);
  std::string ExpandKeywords(const std::string& text) const;
  void HeaderSummary(std::vector<std::string>& list) const;

  // Header carried inside another file format.
  std::string ToEmbeddedText() const;
  void FromEmbeddedText(const std::string& text, int width, int height, bool color, int bitpix);

  // The program's own display keywords. NUBIUCRV is written only for code 1002 with a curve.
  TDisplayKeys ReadDisplayKeys() const;
  void WriteDisplayKeys(int32_t code, double high, double low, const TCurve* curve);

  void WriteSite(bool overwrite, double latitude, double longitude);
  // ORIGIN, OBSERVER and the site when site is set; TELESCOP, DIAMETER, FOCALLEN and
  // INSTRUME when instrument is set.
  void WriteObservatoryCards(const TObservatory& o, bool site, bool instrument, bool overwrite);
  void WriteRaDec(bool overwrite, double dec, double ra);

  void ReadObsDateTime(std::string& date, std::string& time) const;
  bool JulianDate(double& jd) const;
  void ReadPointing(std::string& ra, std::string& dec) const;

  // Calibration keyword families. The TAImage side (flags and numbers) is in ImaColor.
  void ClearAstrometryKeys();
  void ClearPhotometryKeys();
  // Returns true and fills astro[8] = (alpha0, delta0, a, b, c, d, e, f), radians, when APOLY0..7
  // or a WCS solution is present; astro is left untouched otherwise.
  bool ReadAstrometry(double astro[8]) const;
  // photo = (PPOLY0, PPOLY1), 0 when absent; true when both cards exist.
  bool ReadPhotometry(double photo[2]) const;
  void WriteAstrometry(const double astro[8]);
  void WritePhotometry(const double photo[2]);

  // Annotation cards are the "COMMENT {ANNOTATE " family; the card form itself lives with
  // the annotation model.
  void DeleteAnnotationCards();
  std::vector<std::string> AnnotationCards() const;
};
