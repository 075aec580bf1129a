// The one exception type that crosses module boundaries: it carries the user-facing message.
#pragma once

#include <stdexcept>
#include <string>

class EImageError : public std::runtime_error {
 public:
  explicit EImageError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kMsgOutOfMemory = "Out of memory";
inline constexpr const char* kMsgIncompatible = "Incompatible file format";
inline constexpr const char* kMsgCannotWrite = "Cannot write file to disk";
