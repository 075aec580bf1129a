/*
 * Keeps one process-wide notifier pointer and hands errors, information, warnings and questions to
 * it. With none installed, the Show functions do nothing and ConfirmWithUser returns false.
 * RangesText and IncorrectValueText build the wording for a refused number from one range per
 * field.
 */
#include "core/Notify.h"

#include <cstdio>

namespace {
TUserNotifier* gNotifier = nullptr;
}

void SetUserNotifier(TUserNotifier* notifier) { gNotifier = notifier; }
TUserNotifier* UserNotifier() { return gNotifier; }

void ShowError(const std::string& caption, const std::string& text) {
  if (gNotifier) gNotifier->Notify(TNoticeKind::Error, caption, text);
}

void ShowInformation(const std::string& caption, const std::string& text) {
  if (gNotifier) gNotifier->Notify(TNoticeKind::Information, caption, text);
}

void ShowWarning(const std::string& caption, const std::string& text) {
  if (gNotifier) gNotifier->Notify(TNoticeKind::Warning, caption, text);
}

bool ConfirmWithUser(const std::string& caption, const std::string& text) {
  // With no notifier installed, the short-circuit makes the answer Cancel.
  return gNotifier && gNotifier->Confirm(caption, text);
}

std::string RangesText(const TValueRange* ranges, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char range[96];
    if (ranges[i].Min == ranges[i].Max)  // such a field takes any number
      std::snprintf(range, sizeof range, "%sany", i ? ", " : "");
    else
      std::snprintf(range, sizeof range, "%s%g..%g", i ? ", " : "", ranges[i].Min, ranges[i].Max);
    text += range;
  }
  return text;
}

std::string IncorrectValueText(const TValueRange* ranges, int count) {
  std::string text = "Incorrect value";
  // With no ranges (count 0) the text is just "Incorrect value".
  if (count > 0) text.append(" (").append(RangesText(ranges, count)).append(")");
  return text;
}
