// The viewer's one notifier: errors, information, warnings and OK/Cancel questions in message
// boxes over the active window, their texts through Tr.
#pragma once

#include "core/Notify.h"

class TMessageBoxNotifier : public TUserNotifier {
 public:
  void Notify(TNoticeKind kind, const std::string& caption, const std::string& text) override;
  bool Confirm(const std::string& caption, const std::string& text) override;
};
