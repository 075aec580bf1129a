// Small helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

namespace testutil {
// A fresh empty folder under the build's scratch folder, named after the running test.
std::string ScratchDir();
// Runs a shell command; returns its exit status and captures stdout (and stderr when asked).
int Run(const std::string& command, std::string* out = nullptr, bool withStderr = false);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Debian's interpreter (the one with astropy), and whether the peers are there.
inline const char* kPython = "/usr/bin/python3";
bool HavePeer(const std::string& program);
}  // namespace testutil
