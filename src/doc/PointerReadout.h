// The texts the image window shows in the frame's status bar while the pointer moves over a
// picture: the pixel under it (position and value, the three channels of a colour image), its
// sky position when the image carries an astrometric solution, and the image summary shown
// when the pointer is off the picture. Words that are translated come in translated.
#pragma once

#include <string>

class TAImage;

// "X = %d   Y = %d   Value = %s", the value (luminance of a colour image) in the status number
// form, then for colour images "  [R = %s  G = %s  B = %s]". A blank pixel (no data in the
// file; for colour, blank in any channel) reads kBlankReadout in place of the value, and so
// does each blank channel.
std::string PixelReadout(const TAImage& img, int x, int y, const std::string& valueWord);

// word + " = " + the position four ways: right ascension and declination in degrees
// ("%-9.6f", "+" and "%-10.6f"), then in hours and degrees ("HH MM SS.sss  +DD MM SS.ss").
std::string SkyReadout(const std::string& word, double ra, double dec);

// The sky position of pixel (x, y) as SkyReadout writes it ("RA DEC" word given); empty
// without an astrometric solution.
std::string PixelSkyReadout(const TAImage& img, int x, int y, const std::string& raDecWord);

// The field of view in arc minutes (across the middle row and column, a pixel's width added);
// false without an astrometric solution or when it cannot be computed.
bool FieldOfView(const TAImage& img, double& widthArcmin, double& heightArcmin);

// "Dim.X = %d    Dim.Y = %d    RAM = %d Mb" (memory in millions of bytes, rounded up from
// 300,000), then with withField "      Field = %3.1f' x %3.1f'" (0 x 0 when it cannot be
// computed).
std::string ImageSummary(const TAImage& img, bool withField, const std::string& fieldWord);
