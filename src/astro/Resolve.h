// What the coordinates dialog shows for a typed text: the resolution of the text into a sky
// position (typed coordinates, the Moon, a bright star, a catalogued minor planet or comet),
// the six result labels and the kind text, and the plain-data helpers around it ("Get from
// image", the on-screen keyboard, the remembered entries). The dialog is a thin layer over
// these.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "astro/FindOptions.h"

class TAImage;
class TFitsStrings;
class TMinorPlanetCatalog;

enum class TFoundKind { None, Coordinates, Moon, Star, Asteroid, Comet };

struct TResolveResult {
  bool Resolved = false;
  TFoundKind Kind = TFoundKind::None;
  double RA = 0, Dec = 0;           // degrees J2000; 0 while nothing is resolved
  bool HasMagnitude = false;
  double Magnitude = 0;             // minor planets and comets
  int MinorPlanetIndex = -1;        // the catalogue entry, -1 for other kinds
  std::string Name;                 // star name, long name of a minor planet, "Moon"
  std::string KindWord;             // "Coordinates", "Luna", "Star", "Asteroid", "Comet" (untranslated)
  std::string MagnitudeText;        // "12.3" when a magnitude is shown
  bool ExtraVisible = false;        // LabKindExtra shows ExtraText
  std::string ExtraText;
  // LabRa1, LabRa2, LabRa3, LabDe1, LabDe2, LabDe3; "-" each while nothing is resolved.
  std::array<std::string, 6> Labels{"-", "-", "-", "-", "-", "-"};

  // The text of LabKind: the (translated) kind word, and for minor planets and comets
  // ",  m = " and the magnitude.
  std::string KindText(const std::function<std::string(const std::string&)>& tr = {}) const;
};

// Resolves text at the universal time Julian date jd: "MOON"/"LUNA", then a bright star
// (when the text has neither "0" nor "1"), then the catalogue ("C " or "COMET " first: comets
// only), then typed coordinates. catalog may be null.
TResolveResult Resolve(const std::string& text, double jd, const TMinorPlanetCatalog* catalog,
                       const TFindOptions& options);

// The six labels for a position in degrees.
std::array<std::string, 6> PositionLabels(double ra, double dec);

// "Get from image", time: the observation date of the header plus the time offset in hours;
// false when the header has no date.
bool ImageObservationJD(const TFitsStrings& header, double offsetHours, double& jd);
// "Get from image", position: the sky position of the image centre (astrometric solution) or
// the header's pointing as three numbers each; text receives "HH MM SS.s +DD MM SS".
bool ImagePositionText(const TAImage& image, std::string& text);

// Text entry: a typed character as the field takes it (lower case to upper case, "*" to a
// blank).
char FilterTypedChar(char c);
// What an on-screen key types into the field: its caption, "<" is a backspace (returns "\b"),
// "_" stands for the wide blank button; a digit after exactly "N", "M", "I" or "U" gets a blank
// before it ("M" then "5" gives "M 5").
std::string KeypadInput(const std::string& fieldText, const std::string& caption);

// The remembered entries (most recent first) after OK with text: the accepted text moves to
// the top, the others keep their order, four are kept.
std::array<std::string, 4> AcceptFindEntry(const std::array<std::string, 4>& items,
                                           const std::string& text);

// OK: writes the RA and DEC cards (replacing those there) and remembers text as the latest
// entry; false, and nothing changed, when nothing is resolved. The caller marks the image
// modified.
bool AcceptFound(const TResolveResult& result, const std::string& text, TFitsStrings& header,
                 TFindOptions& options);
