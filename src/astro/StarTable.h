// What the stars window shows and does with a document's measured stars, without the window:
// the cell texts of its table, sorting by a column, the reference toggles, the separation of
// two stars, the "Edit star" values, the caption, and the star readouts of the image window.
// Texts that are translated are passed in already translated.
#pragma once

#include <string>

#include "astro/uPhotom.h"

class TAImage;

inline constexpr int kStarColumns = 17;
// "N#", "Xc", "Yc", "ADU", "A", "P", "R.A.°", "DEC.°", "R.A.", "DEC", "Mag.", "O-C pos",
// "O-C mag", "Fwhm X", "Fwhm Y", "S/N", "S-G-B" (UTF-8; "" outside 0..16).
const char* StarColumnHeader(int col);
// The text of column col for star s shown in row (1-based; column 0 shows it). Columns 4
// and 5 give "1" where the window draws its check mark and "" elsewhere. A cell whose value
// is not known is empty.
std::string StarCellText(const TStarItem& s, int col, int row);

// Sorts the list in place by column col: the first sort by a column puts the greatest key
// first (the order of addition for "N#", the brightest for "Mag."), sorting again by the same
// column reverses it, a third time restores it. sortColumn is the window's memory of the last
// column (-1 at the start). Stars with equal keys keep their order.
void SortStars(TStarList& list, int col, int& sortColumn);

// The reference toggles act only on a star whose sky position (magnitude) is known; true when
// the flag changed.
bool ToggleAstroReference(TStarItem& s);
bool TogglePhotoReference(TStarItem& s);
// "Reset data": the reference flags and the known position and magnitude are cleared.
void ResetStarData(TStarItem& s);

// The caption: stars + " " + title, with "  [row/count]" while a star row is current
// (0 < row <= count).
std::string StarsCaption(const std::string& stars, const std::string& title, int row, int count);

// The separation of the first two stars: on the sky (arc minutes and seconds, position angle)
// when both positions are known, else in pixels (with the angle from the x axis). The text is
// the one of the information box; words are the translated "Separation", "Position angle" and
// "Angle". False with an empty text unless the list holds exactly two stars.
struct TSeparation {
  bool OnSky = false;
  double Value = 0;  // degrees on the sky, pixels otherwise
  double Angle = 0;  // degrees, -180..180
  std::string Text;
};
bool StarSeparation(const TStarList& list, const std::string& separation,
                    const std::string& positionAngle, const std::string& angle, TSeparation& out);

// The "Edit star" dialog's values.
struct TEditStarValues {
  double X = 0, Y = 0;   // centroid
  double Flux = 0;
  double Magnitude = 0;
  double RA = 0, Dec = 0;  // degrees
  bool AstroReference = false, PhotoReference = false;
};
TEditStarValues EditStarValuesOf(const TStarItem& s);
// OK in the dialog: the sky fields when skyChanged, the magnitude fields when magChanged, and
// always flux and centroid.
void ApplyEditStar(TStarItem& s, const TEditStarValues& v, bool skyChanged, bool magChanged);
// The masked sexagesimal fields of the dialog: "HH MM SS.sss" (hours) and "+DD MM SS.ss",
// read at their fixed positions; a part that is not a number reads as 0.
double ParseRaField(const std::string& text);   // degrees, rounded to 6 decimals
double ParseDecField(const std::string& text);  // degrees, rounded to 6 decimals

// Image window readouts of the star under the pointer: the status text in front of the pixel
// value ("Mag = ..." when a magnitude is shown, then flux and widths), and the sky part
// ("RA DEC" word given) with the position in degrees and sexagesimal, or the centroid.
// showMagnitude: the image has a photometric solution the document allows and the star is
// calibrated, or the star carries its own reference magnitude.
std::string StarValueReadout(const TStarItem& s, bool showMagnitude);
std::string StarSkyReadout(const TStarItem& s, const std::string& starWord);
