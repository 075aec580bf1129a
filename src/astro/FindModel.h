// The Find dialog without its window: the date and time fields, the text with its history,
// the result, and what each control does to them. The window shows these and forwards its
// events; every change that the dialog resolves on resolves here.
#pragma once

#include <array>
#include <string>

#include "astro/Calendar.h"
#include "astro/FindOptions.h"
#include "astro/Resolve.h"

class TAImage;
class TFitsStrings;
class TMinorPlanetCatalog;

enum class TDateField { Year, Month, Day, Hour, Minute, Second };

class TFindModel {
 public:
  // At creation: the fields show nowJD (universal time), the items the remembered entries and
  // the text the most recent one; localOffset is local minus universal time in days.
  TFindModel(TMinorPlanetCatalog& catalog, TFindOptions& options, double nowJD, double localOffset);

  TDateFields Fields;
  double LocalOffset = 0;
  std::array<std::string, 4> Items;
  std::string Text;
  TResolveResult Result;

  double JD() const { return DialogJD(Fields, LocalOffset); }
  bool OkEnabled() const { return Result.Resolved; }
  // "Open MPCORB" is offered only while the catalogue is empty.
  bool CanOpenCatalog() const;

  void SetText(const std::string& text);
  void SetLocalTime(bool local);
  void SetFields(const TDateFields& fields);  // typed into the fields (LocalTime kept)
  void SetJD(double jd);                      // the calendar's choice and the image's date
  void Step(TDateField field, int direction);
  // An on-screen key ("A".."Z", "/", digits, "+", "-", ".", "<", "_" for the wide blank, "<<").
  void Keypad(const std::string& caption);
  // "Get from image": false when the image has no date, or no position.
  bool TimeFromImage(const TFitsStrings& header);
  bool PositionFromImage(const TAImage& image);
  // "Open MPCORB": false with the error box's text when nothing could be read.
  bool OpenCatalog(std::string& errorText, const std::string& notFound = "Not found");
  // OK: the cards written, the entry remembered; false when nothing is resolved.
  bool Accept(TFitsStrings& header);
  void Resolve();

 private:
  TMinorPlanetCatalog& Catalog;
  TFindOptions& Options;
};
