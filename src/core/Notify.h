// One way to tell the user: errors, information, warnings and OK/Cancel questions go through
// the notifier the program installs once (the viewer: message boxes; the command line: its
// own stderr messages; tests: a recorder). Without one nothing is shown and questions are
// answered Cancel, so that nothing irreversible happens behind a user's back.
#pragma once

#include <string>

enum class TNoticeKind { Error, Information, Warning };

class TUserNotifier {
 public:
  virtual ~TUserNotifier() = default;
  virtual void Notify(TNoticeKind kind, const std::string& caption, const std::string& text) = 0;
  // OK (true) or Cancel.
  virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
};

// The process-wide notifier (not owned; null removes it). User interface thread only.
void SetUserNotifier(TUserNotifier* notifier);
TUserNotifier* UserNotifier();

void ShowError(const std::string& caption, const std::string& text);
void ShowInformation(const std::string& caption, const std::string& text);
void ShowWarning(const std::string& caption, const std::string& text);
bool ConfirmWithUser(const std::string& caption, const std::string& text);

// The ranges a refused number must lie in, "0..255" or "1..100, -50..50" (one per field; "any"
// for a field whose minimum equals its maximum, which takes any number), for
// "Incorrect value (0..255)": the viewer's prompts and the command line word them alike.
struct TValueRange {
  double Min = 0, Max = 0;
};
std::string RangesText(const TValueRange* ranges, int count);
// "Incorrect value (0..255)".
std::string IncorrectValueText(const TValueRange* ranges, int count);
