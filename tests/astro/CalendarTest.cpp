// Julian dates, the dialog's date and time fields and the carry rules of their arrows.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/Calendar.h"

namespace {

// Sets the six clock fields and LocalTime on a fresh TDateFields, so each test can state a start
// value in one call; LocalTime is off unless asked for.
TDateFields Fields(int y, int mo, int d, int h, int mi, int s, bool lt = false) {
  TDateFields f;
  f.Year = y;
  f.Month = mo;
  f.Day = d;
  f.Hour = h;
  f.Minute = mi;
  f.Second = s;
  f.LocalTime = lt;
  return f;
}

// Compares only the six clock fields; LocalTime is not checked here.
void ExpectFields(const TDateFields& f, int y, int mo, int d, int h, int mi, int s) {
  EXPECT_EQ(f.Year, y);
  EXPECT_EQ(f.Month, mo);
  EXPECT_EQ(f.Day, d);
  EXPECT_EQ(f.Hour, h);
  EXPECT_EQ(f.Minute, mi);
  EXPECT_EQ(f.Second, s);
}

TEST(Calendar, JulianDayKnownDates) {
  struct {
    int y, m;
    double d, jd;
  } cases[] = {
      {2000, 1, 1.5, 2451545.0},   {1957, 10, 4.81, 2436116.31}, {1987, 1, 27.0, 2446822.5},
      {1988, 6, 19.5, 2447332.0},  {1900, 1, 1.0, 2415020.5},    {1600, 12, 31.0, 2305812.5},
      {1582, 10, 15.0, 2299160.5}, {1582, 10, 4.0, 2299159.5},   {837, 4, 10.3, 2026871.8},
      {-1000, 7, 12.5, 1356001.0}, {-4712, 1, 1.5, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(JulianDay(c.y, c.m, c.d), c.jd, 1e-9) << c.y << "-" << c.m << "-" << c.d;
    int y, m;
    double d;
    JulianToCalendar(c.jd, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_NEAR(d, c.d, 1e-6);
  }
}

// Julian dates before 0 must still give a month in 1..12 and a date that JulianDay turns back into
// the same value within 1e-6.
TEST(Calendar, InverseOfNegativeJulianDatesGoesBackByWholeBlocks) {
  for (double jd : {-0.5, -1.0, -365.25, -1461000.5, -3000000.25}) {
    int y, m;
    double d;
    JulianToCalendar(jd, y, m, d);
    EXPECT_NEAR(JulianDay(y, m, d), jd, 1e-6) << jd;
    EXPECT_GE(m, 1);
    EXPECT_LE(m, 12);
  }
}

// SetDialogJD rounds to whole seconds, and the carry runs through every field: 23:59:59.6 on
// 2023-12-31 becomes 60 s and ends as 2024-01-01 00:00:00. The last check shows that whole-second
// fields survive DialogJD followed by SetDialogJD unchanged.
TEST(Calendar, DialogFieldsRoundTripAndRoundSeconds) {
  TDateFields f;
  SetDialogJD(f, JulianDay(2024, 3, 15 + (10 + 20 / 60.0 + 29.7 / 3600.0) / 24.0), 0);
  ExpectFields(f, 2024, 3, 15, 10, 20, 30);  // 29.7 s rounds up through the half second
  SetDialogJD(f, JulianDay(2023, 12, 31 + (23 + 59 / 60.0 + 59.6 / 3600.0) / 24.0), 0);
  ExpectFields(f, 2024, 1, 1, 0, 0, 0);
  const TDateFields g = Fields(2021, 2, 28, 6, 7, 8);
  TDateFields h;
  SetDialogJD(h, DialogJD(g, 0), 0);
  ExpectFields(h, 2021, 2, 28, 6, 7, 8);
}

// With LocalTime set, the same fields name an earlier moment: 12:00 on a clock two hours ahead is
// 10:00 UT, so the UT reading's Julian date is larger by the offset (2/24 day).
TEST(Calendar, LocalTimeKeepsTheFieldsAndShiftsTheJulianDate) {
  const double offset = 2.0 / 24.0;  // local clock two hours ahead
  TDateFields ut = Fields(2024, 5, 1, 12, 0, 0, false);
  TDateFields lt = ut;
  lt.LocalTime = true;
  EXPECT_NEAR(DialogJD(ut, offset) - DialogJD(lt, offset), offset, 1e-9);
  // Filling from a Julian date: local time shows the hours ahead.
  SetDialogJD(lt, DialogJD(ut, offset), offset);
  ExpectFields(lt, 2024, 5, 1, 14, 0, 0);
}

// Each case applies one arrow step in direction dir; the function pointer lets one table cover all
// five step functions. Carries cross a leap-year month end (2024-02-29 to 03-01), year ends in
// both directions, and every field from the seconds up. The last case shows that a month step past
// December 2100 leaves all fields as they were.
TEST(Calendar, ArrowsCarry) {
  struct {
    const char* what;
    TDateFields start;
    void (*step)(TDateFields&, int);
    int dir;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {"month up from December", Fields(2023, 12, 5, 1, 2, 3), StepMonth, 1, 2024, 1, 5, 1, 2, 3},
      {"month down from January", Fields(2024, 1, 5, 1, 2, 3), StepMonth, -1, 2023, 12, 5, 1, 2, 3},
      {"day up over a month end", Fields(2024, 2, 29, 8, 0, 0), StepDay, 1, 2024, 3, 1, 8, 0, 0},
      {"day down over a year start", Fields(2024, 1, 1, 8, 0, 0), StepDay, -1, 2023, 12, 31, 8, 0, 0},
      {"hour wraps into the next day", Fields(2023, 12, 31, 23, 5, 6), StepHour, 1, 2024, 1, 1, 0, 5, 6},
      {"hour wraps into the day before", Fields(2024, 3, 1, 0, 5, 6), StepHour, -1, 2024, 2, 29, 23, 5, 6},
      {"minute wraps into the hour", Fields(2024, 3, 1, 10, 59, 6), StepMinute, 1, 2024, 3, 1, 11, 0, 6},
      {"second carries through all", Fields(2024, 12, 31, 23, 59, 59), StepSecond, 1, 2025, 1, 1, 0, 0, 0},
      {"second down carries through all", Fields(2025, 1, 1, 0, 0, 0), StepSecond, -1, 2024, 12, 31, 23, 59, 59},
      {"year stays in range", Fields(2100, 12, 1, 0, 0, 0), StepMonth, 1, 2100, 12, 1, 0, 0, 0},
  };
  for (auto& c : cases) {
    // Tags every failure in this iteration with the case's description.
    SCOPED_TRACE(c.what);
    TDateFields f = c.start;
    c.step(f, c.dir);
    ExpectFields(f, c.y, c.mo, c.d, c.h, c.mi, c.s);
  }
}

TEST(Calendar, DeltaT) {
  // 62.92 s at J2000 (Julian date 2451545.0).
  EXPECT_NEAR(DeltaTMoonSeconds(2451545.0), 62.92, 1e-9);
  // Beyond 50 years from 2000 the quadratic stays at its end value.
  EXPECT_DOUBLE_EQ(DeltaTMoonSeconds(2451545.0 + 80 * 365.25), DeltaTMoonSeconds(2451545.0 + 50 * 365.25));
  // The orbit variant gives 65 s six Julian years after J2000 and 71 s at sixteen.
  EXPECT_NEAR(DeltaTOrbitSeconds(2451545.0 + 6 * 365.25), 65.0, 1e-9);
  EXPECT_NEAR(DeltaTOrbitSeconds(2451545.0 + 16 * 365.25), 71.0, 1e-9);
}

// Only checks plausibility: the system clock falls between 2020 and 2200, and the local offset
// from UT is at most 15 hours (15/24 day).
TEST(Calendar, ClockIsNow) {
  const double jd = SystemJulianDateUtc();
  EXPECT_GT(jd, JulianDay(2020, 1, 1));
  EXPECT_LT(jd, JulianDay(2200, 1, 1));
  EXPECT_LE(std::fabs(LocalOffsetDays()), 15.0 / 24.0);
}

}  // namespace
