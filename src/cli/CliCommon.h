// What the commands of nubila-cli share: the table of commands, the exit rules, loading and
// saving through the document layer, and the JSON writer.
//
// Exit status: 0 done; 1 a file could not be read or written, or the work failed (a message
// on stderr); 2 a missing or unknown command or wrong arguments (the message and the usage).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TAImage;
class TAstroDocument;
struct TLoadOptions;

// One command: its name, its synopsis and help as the usage text lists them (both may hold
// several lines), and what runs it with the arguments after the name.
struct TCliCommand {
  const char* Name;
  const char* Synopsis;
  const char* Help;
  int (*Run)(const std::vector<std::string>& args);
};
const std::vector<TCliCommand>& CliCommands();
// The options that stand in place of a command (--help, --version, ...).
struct TCliOption {
  const char* Name;
  const char* Help;
};
const std::vector<TCliOption>& CliOptions();
struct TCliExitStatus {
  int Code;
  const char* Meaning;
};
const std::vector<TCliExitStatus>& CliExitStatuses();
std::string CliUsage();
// The manual page (troff) and the bash completion script, made from the same tables.
std::string CliManPage();
std::string CliBashCompletion();

// "nubila-cli: why" and the usage text on stderr; 2.
int UsageError(const std::string& why = "");
// "nubila-cli: message: path" on stderr; 1.
int Fail(const std::string& message, const std::string& path);
// "nubila-cli: message" on stderr; 1.
int Fail(const std::string& message);
// Whether the engine has reported an error on stderr through the notifier in this run.
bool CliErrorShown();

// The document of a file through the one open path, or null with the message.
std::unique_ptr<TAstroDocument> LoadDocument(const std::string& path, std::string& message);
std::unique_ptr<TAstroDocument> LoadDocument(const std::string& path, std::string& message,
                                             const TLoadOptions& options);
// Takes "--hdu N" (the FITS HDU, 0 the primary) and "--plane K" (the plane of a cube, from 1)
// out of args, wherever they stand, into options. False with why for a bad value.
bool TakeImageChoice(std::vector<std::string>& args, TLoadOptions& options, std::string& why);
// The options' synopsis text.
inline constexpr const char* kImageChoiceSynopsis = "[--hdu N] [--plane K]";
// Saves the data by the extension; 0 or Fail's status.
int SaveData(TAImage& image, const std::string& path);
// Writes text to stdout; false when stdout is closed or full (say nothing more then: the reader
// is gone).
bool WriteOut(const std::string& text);

bool ParseNumber(std::string_view s, double& v);

// JSON: shortest numbers that read back to the same value (null for NaN and infinity), strings
// as plain ASCII with \u escapes.
void AppendNumber(std::string& out, double v);
void AppendNumber(std::string& out, float v);
void AppendNumber(std::string& out, int v);
void AppendString(std::string& out, std::string_view s);
// The value, or null where it is not known.
void AppendNumberOrNull(std::string& out, bool known, double v);
void AppendStringOrNull(std::string& out, bool known, std::string_view s);
// ,"key": (no comma when first).
void AppendKey(std::string& out, const char* key, bool first = false);
