#include "core/Notify.h"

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
  return gNotifier && gNotifier->Confirm(caption, text);
}
