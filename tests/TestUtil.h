// Small helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

#include "core/Notify.h"

namespace testutil {
// A fresh empty folder under the build's scratch folder, named after the running test.
std::string ScratchDir();
// Runs a shell command; returns its exit status (128 + the signal when one ended it) and
// captures stdout (and stderr when asked).
int Run(const std::string& command, std::string* out = nullptr, bool withStderr = false);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Debian's interpreter (the one with astropy), and whether the peers are there.
inline const char* kPython = "/usr/bin/python3";
bool HavePeer(const std::string& program);
// The kernel's flags of the mapping that holds p ("VmFlags" of /proc/self/smaps: "nh" = no
// huge pages, "hg" = huge pages advised), empty when none holds it.
std::string MappingFlags(const void* p);

// Installs itself as the user notifier while it lives and records what would have been shown:
// "caption|text" per notice; questions are answered with ConfirmAnswer.
class TRecordingNotifier : public TUserNotifier {
 public:
  TRecordingNotifier() : Previous(UserNotifier()) { SetUserNotifier(this); }
  ~TRecordingNotifier() override { SetUserNotifier(Previous); }
  void Notify(TNoticeKind, const std::string& caption, const std::string& text) override {
    Shown.push_back(caption + "|" + text);
  }
  bool Confirm(const std::string& caption, const std::string& text) override {
    Asked.push_back(caption + "|" + text);
    return ConfirmAnswer;
  }
  std::vector<std::string> Shown, Asked;
  bool ConfirmAnswer = true;

 private:
  TUserNotifier* Previous;
};
}  // namespace testutil
