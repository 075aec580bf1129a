// Astrometric reports for the Minor Planet Center: the 80-column observation records with
// their header lines (COD, OBS, MEA, TEL, NET ...), and the same observations as ADES PSV
// (pipe-separated values).
//
// Each field is rounded as a whole before it is written, so that a time of 15.999996 days
// becomes the next day's 00000 rather than "15.100000", a right ascension of 23h59m59.9996s
// becomes 00 00 00.000 and a declination just below zero keeps its minus sign.
#pragma once

#include <string>
#include <vector>

struct TMpcMeasurement {
  std::string Designation;  // "(4)", "4", "2007 TA418", "C/2020 F3", "73P", or a temporary name
  double JD = 0;            // mid-exposure, universal time
  double RA = 0, Dec = 0;   // degrees, J2000
  bool HasMagnitude = false;
  double Magnitude = 0;
  char Band = 'V';
  char Note1 = ' ';         // e.g. 'K' for a position from stacked frames
  char Note2 = 'C';         // 'C' CCD, 'B' CMOS, ...
  bool Discovery = false;   // the discovery asterisk
  std::string Observatory;  // three characters; the header's COD when empty
};

struct TMpcReportOptions {
  // RA to 0.001 s and Dec to 0.01" (the fields' full width), or to 0.01 s and 0.1".
  bool Coarse = false;
  // The astrometric catalogue's ADES code; from the NET line when empty.
  std::string Catalog;
};

// The designation in columns 1-12 of a record: packed number (1-5), packed provisional or
// temporary designation (6-12), or for comets the number (1-4), orbit type (5) and packed
// provisional designation (6-12). Empty with why for a text that is none of those.
std::string PackedDesignationColumns(const std::string& designation, std::string& why);

// One 80-column record; empty with why for a measurement that cannot be written.
std::string MpcRecord(const TMpcMeasurement& m, const TMpcReportOptions& options, std::string& why);

// The header lines of a report template (as the preferences store it: lines separated by
// line breaks), trimmed, empty lines dropped; false with why for a line that is not a
// three-letter code and its text within 80 printable ASCII characters.
bool MpcHeaderLines(const std::string& text, std::vector<std::string>& lines, std::string& why);

// The whole report: the header lines, then one record per measurement. False with why (the
// first measurement that cannot be written, numbered from 1).
bool MpcReportText(const std::string& header, const std::vector<TMpcMeasurement>& list,
                   const TMpcReportOptions& options, std::string& text, std::string& why);
// The same observations as ADES PSV: the header's observatory, observers, measurers and
// telescope as ADES header blocks, one row per measurement.
bool AdesPsvText(const std::string& header, const std::vector<TMpcMeasurement>& list,
                 const TMpcReportOptions& options, std::string& text, std::string& why);

// "YYYY MM DD.ddddd" (16 characters) of a Julian date, rounded to 0.00001 day.
std::string MpcDate(double jd);
// "HH MM SS.sss" / "HH MM SS.ss " and "+DD MM SS.ss" / "+DD MM SS.s " (12 characters).
std::string MpcRA(double degrees, bool coarse);
std::string MpcDec(double degrees, bool coarse);
