// Small helpers shared by the test suites.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Background.h"
#include "core/Notify.h"

namespace testutil {
// Whether this build runs under AddressSanitizer, whose shadow memory does not fit in an
// address-space limit: the tests that set one skip (NUBILA_SKIP_UNDER_ASAN).
constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}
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

// The delivering thread of a background runner in a test: posted calls wait in a queue until
// Drain runs them on the calling thread.
class TDeliveryQueue {
 public:
  TDeliveryPost Post() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(Mutex);
      Calls.push_back(std::move(fn));
    };
  }
  void Drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(Mutex);
        if (Calls.empty()) return;
        fn = std::move(Calls.front());
        Calls.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex Mutex;
  std::deque<std::function<void()>> Calls;
};
}  // namespace testutil

// First line of a test that runs under an address-space limit.
#define NUBILA_SKIP_UNDER_ASAN()                 \
  if (testutil::UnderAddressSanitizer())          \
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a limit"
