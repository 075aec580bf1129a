// Dates of the coordinates dialog: Julian dates and their inverse, the dialog's date and time
// fields with the carry rules of their arrows, the clock, and the two Delta T rules (the
// Moon's and the orbits').
#pragma once

// Julian date of a calendar date with fractional day (Gregorian from 1582 October 15,
// Julian before).
double JulianDay(int year, int month, double day);
// The inverse: calendar date with fractional day. Valid for negative Julian dates too.
void JulianToCalendar(double jd, int& year, int& month, double& day);

// The six integer fields and the UT/LT choice. Ranges of the fields: year 1900..2100,
// month 1..12, day 1..31, hour 0..23, minute and second 0..59.
struct TDateFields {
  int Year = 2000, Month = 1, Day = 1;
  int Hour = 0, Minute = 0, Second = 0;
  bool LocalTime = false;  // " LT" chosen instead of " UT"
};

inline constexpr int kDialogYearMin = 1900, kDialogYearMax = 2100;

// Universal time Julian date of the fields; localOffset is local time minus universal time in
// days and is subtracted when the fields hold local time.
double DialogJD(const TDateFields& f, double localOffset);
// Fills the date and time fields from a universal time Julian date (LocalTime is kept).
void SetDialogJD(TDateFields& f, double jd, double localOffset);

// The arrows of the fields; direction +1 or -1. The day moves through the Julian date; the
// month passes from 12 to 1 with the next year; hour, minute and second wrap and carry one
// into the next larger field. The year stays within the field's range.
void StepDay(TDateFields& f, int direction);
void StepMonth(TDateFields& f, int direction);
void StepHour(TDateFields& f, int direction);
void StepMinute(TDateFields& f, int direction);
void StepSecond(TDateFields& f, int direction);

// The system clock in universal time as a Julian date, and local time minus universal time
// in days at this moment.
double SystemJulianDateUtc();
double LocalOffsetDays();

// Terrestrial minus universal time in seconds: the Moon's quadratic (years from 2000 clamped
// to +-50) and the linear rule used for minor planets and comets.
double DeltaTMoonSeconds(double jdUt);
double DeltaTOrbitSeconds(double jdUt);
