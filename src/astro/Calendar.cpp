/*
 * Converts between Julian dates and calendar dates and drives the date and time fields of the
 * coordinates dialog. DialogJD and SetDialogJD convert the fields both ways, shifting by
 * localOffset when the fields hold local time. The Step functions move one field and carry from
 * second to minute to hour to day. The day step goes through Julian dates, so month lengths and
 * leap years come out right. The clock readers and the two Delta T rules stand apart from the
 * fields.
 */
#include "astro/Calendar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/ImaHeader.h"

double JulianDay(int year, int month, double day) { return CalendarToJulian(year, month, day); }

void JulianToCalendar(double jd, int& year, int& month, double& day) {
  // The formula holds for non-negative dates: earlier ones are moved by whole blocks of 4000
  // Julian years (1,461,000 days) and the years put back afterwards.
  long long blocks = 0;
  // A non-finite date becomes 0, and the clamp bounds the block count. Example: jd -100 gives one
  // block and jd 1460900, and 4000 years are taken off the year at the end.
  if (!std::isfinite(jd)) jd = 0;
  jd = std::clamp(jd, -1e9, 1e9);  // some two and a half million years each way
  if (jd < 0) {
    blocks = static_cast<long long>(std::ceil(-jd / 1461000.0));
    jd += 1461000.0 * static_cast<double>(blocks);
  }
  const double z = std::floor(jd + 0.5);
  const double frac = jd + 0.5 - z;
  double a = z;
  // From this day on the Gregorian correction applies, and earlier days stay Julian. Example: jd
  // 2451545.0 gives z 2451545, alpha 15, a 2451558, c 6715 and e 14, hence day 1.5, month 1 and
  // year 2000.
  if (z >= 2299161) {
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    a = z + 1 + alpha - std::floor(alpha / 4);
  }
  const double b = a + 1524;
  const double c = std::floor((b - 122.1) / 365.25);
  const double d = std::floor(365.25 * c);
  const double e = std::floor((b - d) / 30.6001);
  day = b - d - std::floor(30.6001 * e) + frac;
  month = static_cast<int>(e < 14 ? e - 1 : e - 13);
  year = static_cast<int>(month > 2 ? c - 4716 : c - 4715) - static_cast<int>(4000 * blocks);
}

double DialogJD(const TDateFields& f, double localOffset) {
  double jd = JulianDay(f.Year, f.Month,
                        f.Day + f.Hour / 24.0 + f.Minute / 1440.0 + f.Second / 86400.0);
  if (f.LocalTime) jd -= localOffset;
  return jd;
}

void SetDialogJD(TDateFields& f, double jd, double localOffset) {
  if (f.LocalTime) jd += localOffset;
  // Example: 23:59:59.7 becomes 00:00:00.2 of the next day, so the truncation below gives the
  // nearest second; the clamps keep the fields in range despite rounding residue.
  jd += 1.0 / 172800.0;  // half a second, so that the seconds round
  int y, m;
  double day;
  JulianToCalendar(jd, y, m, day);
  const double whole = std::floor(day);
  double rest = (day - whole) * 24.0;
  f.Year = y;
  f.Month = m;
  f.Day = static_cast<int>(whole);
  f.Hour = std::clamp(static_cast<int>(rest), 0, 23);
  rest = (rest - f.Hour) * 60.0;
  f.Minute = std::clamp(static_cast<int>(rest), 0, 59);
  rest = (rest - f.Minute) * 60.0;
  f.Second = std::clamp(static_cast<int>(rest), 0, 59);
}

void StepDay(TDateFields& f, int direction) {
  // Noon of the day keeps the conversion away from day boundaries.
  const double jd = JulianDay(f.Year, f.Month, f.Day + 0.5) + (direction < 0 ? -1 : 1);
  int y, m;
  double day;
  JulianToCalendar(jd, y, m, day);
  // A step that would leave the 1900..2100 range leaves the fields unchanged.
  if (y < kDialogYearMin || y > kDialogYearMax) return;
  f.Year = y;
  f.Month = m;
  f.Day = static_cast<int>(std::floor(day));
}

void StepMonth(TDateFields& f, int direction) {
  // Only the month and year change; the day field is kept as it is.
  if (direction >= 0) {
    if (f.Month >= 12) {
      if (f.Year >= kDialogYearMax) return;
      f.Month = 1;
      ++f.Year;
    } else {
      ++f.Month;
    }
  } else {
    if (f.Month <= 1) {
      if (f.Year <= kDialogYearMin) return;
      f.Month = 12;
      --f.Year;
    } else {
      --f.Month;
    }
  }
}

namespace {
// One step of a wrapping field; true when it wrapped (the caller carries).
bool Wrap(int& value, int top, int direction) {
  // Example with top 59: 59 going up becomes 0 and returns true, and 0 going down becomes 59. So
  // StepSecond at 23:59:59 carries through minute and hour into the day.
  if (direction >= 0) {
    if (value >= top) {
      value = 0;
      return true;
    }
    ++value;
  } else {
    if (value <= 0) {
      value = top;
      return true;
    }
    --value;
  }
  return false;
}
}  // namespace

void StepHour(TDateFields& f, int direction) {
  if (Wrap(f.Hour, 23, direction)) StepDay(f, direction);
}

void StepMinute(TDateFields& f, int direction) {
  if (Wrap(f.Minute, 59, direction)) StepHour(f, direction);
}

void StepSecond(TDateFields& f, int direction) {
  if (Wrap(f.Second, 59, direction)) StepMinute(f, direction);
}

double SystemJulianDateUtc() {
  using namespace std::chrono;
  const double seconds =
      duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
  // 2440587.5 is the Julian date of the system clock's epoch, 1970 January 1 at 0 h UT.
  return 2440587.5 + seconds / 86400.0;
}

double LocalOffsetDays() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff counts seconds east of UT, and a failed localtime_r gives 0. Example: 3600 seconds
  // gives 1/24 day.
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

double DeltaTMoonSeconds(double jdUt) {
  // t is years from J2000; at t = 0 the result is 62.92 s, and the clamp freezes it outside plus
  // or minus 50 years.
  const double t = std::clamp((jdUt - 2451545.0) / 365.25, -50.0, 50.0);
  return 62.92 + 0.32217 * t + 0.005589 * t * t;
}

double DeltaTOrbitSeconds(double jdUt) {
  // This rule is not clamped: it gives 65 s at 2006.0 plus 0.6 s per year, so 2016.0 gives 71 s.
  const double y = 2000.0 + (jdUt - 2451545.0) / 365.25;
  return 65.0 + 0.6 * (y - 2006.0);
}
