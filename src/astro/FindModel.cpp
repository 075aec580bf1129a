/*
 * Holds the Find dialog's state and resolves the text again after every change. Each setter
 * updates Text or Fields and then calls Resolve, which passes the text, the fields' universal-time
 * Julian date, the catalogue and the options to the global Resolve and stores its result.
 */
#include "astro/FindModel.h"

#include <algorithm>

#include "astro/uMinorPn.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"

TFindModel::TFindModel(TMinorPlanetCatalog& catalog, TFindOptions& options, double nowJD, double localOffset)
    : LocalOffset(localOffset), Items(options.LastFind), Text(options.LastFind[0]), Catalog(catalog), Options(options) {
  SetDialogJD(Fields, nowJD, LocalOffset);
  Resolve();
}

bool TFindModel::CanOpenCatalog() const { return Catalog.Count() == 0; }

// The global qualifier reaches the free Resolve; without it the name would find this member.
void TFindModel::Resolve() { Result = ::Resolve(Text, JD(), &Catalog, Options); }

void TFindModel::SetText(const std::string& text) {
  Text = text;
  Resolve();
}

void TFindModel::SetLocalTime(bool local) {
  Fields.LocalTime = local;
  Resolve();
}

void TFindModel::SetFields(const TDateFields& fields) {
  const bool local = Fields.LocalTime;
  Fields = fields;
  Fields.LocalTime = local;
  Resolve();
}

void TFindModel::SetJD(double jd) {
  SetDialogJD(Fields, jd, LocalOffset);
  Resolve();
}

void TFindModel::Step(TDateField field, int direction) {
  switch (field) {
    case TDateField::Year:
      // The year moves alone and stops at the ends of its range without carrying.
      Fields.Year = std::clamp(Fields.Year + (direction < 0 ? -1 : 1), kDialogYearMin, kDialogYearMax);
      break;
    case TDateField::Month: StepMonth(Fields, direction); break;
    case TDateField::Day: StepDay(Fields, direction); break;
    case TDateField::Hour: StepHour(Fields, direction); break;
    case TDateField::Minute: StepMinute(Fields, direction); break;
    case TDateField::Second: StepSecond(Fields, direction); break;
  }
  Resolve();
}

void TFindModel::Keypad(const std::string& caption) {
  if (caption == "<<") {
    Text.clear();
  } else {
    const std::string typed = KeypadInput(Text, caption);
    // KeypadInput returns a backspace character for the backspace key, which removes one
    // character; anything else is appended.
    if (typed == "\b") {
      if (!Text.empty()) Text.pop_back();
    } else {
      Text += typed;
    }
  }
  Resolve();
}

bool TFindModel::TimeFromImage(const TFitsStrings& header) {
  double jd;
  if (!ImageObservationJD(header, Options.FITSTimeOffset, jd)) return false;
  SetJD(jd);
  return true;
}

bool TFindModel::PositionFromImage(const TAImage& image) {
  std::string text;
  if (!ImagePositionText(image, text)) return false;
  SetText(text);
  return true;
}

bool TFindModel::OpenCatalog(std::string& errorText, const std::string& notFound) {
  const std::string folder = MinorPlanetFolder(Options.MPCOrbDir);
  if (!Catalog.Load(folder)) {
    errorText = CatalogNotFoundText(folder, notFound);
    return false;
  }
  errorText.clear();
  // The text is resolved again against the newly loaded catalogue.
  Resolve();
  return true;
}

bool TFindModel::Accept(TFitsStrings& header) {
  if (!AcceptFound(Result, Text, header, Options)) return false;
  // Items is reloaded from the options, so the history reflects whatever AcceptFound left in
  // LastFind.
  Items = Options.LastFind;
  return true;
}
