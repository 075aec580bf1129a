// Transfer-function files (*.trf): a view range and transfer code in two lines of text,
//   Celestor compressed transfer function
//   100 4000 -15
// (low, high and code; the user curve is not part of the file).
#pragma once

#include <cstdint>
#include <string>

struct TTransferFunction {
  int32_t Code = 0;
  double Low = 0, High = 0;
};

inline constexpr const char* kTransferFileTitle = "Celestor compressed transfer function";
inline constexpr const char* kTransferFileFilter = "Transfer function files  *.trf|*.trf";
inline constexpr const char* kTransferFileExt = "trf";

// The file's text: the title line, then "%.7g %.7g %d" of low, high and code.
std::string TransferFunctionText(int32_t code, double high, double low);
// Reads the text: the first line is skipped, the second holds low, high and code (a number
// rounded to a whole code). False for anything else: a missing line, fewer or more than
// three numbers, a number that is not finite or a code out of range.
bool ParseTransferFunction(const std::string& text, TTransferFunction& out);

// Writes the file through a safe file (a failed save leaves what was there). False on failure.
bool SaveTransferFunction(const std::string& path, int32_t code, double high, double low);
// Reads the file; false with message "Incompatible file format" + line break + path for an
// unreadable or malformed file, out untouched.
bool OpenTransferFunction(const std::string& path, TTransferFunction& out, std::string& message);

// The folder "TransferFunction" under the user data folder; created when create is set.
std::string TransferFunctionFolder(bool create);
