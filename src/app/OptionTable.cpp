#include "app/OptionTable.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "files/FileAccess.h"
#include "files/SafeFile.h"

namespace optiontext {

std::string FormatDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool ParseDouble(const std::string& s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

bool ParseInt(const std::string& s, int32_t& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

bool ParseBool(const std::string& s, bool& v) {
  std::string l;
  for (char c : s) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (l == "true" || l == "1") return v = true, true;
  if (l == "false" || l == "0") return v = false, true;
  return false;
}

// A grave accent already in the text becomes an apostrophe and a bar a slash, so that the two
// marks are free for the line breaks.
std::string EncodeLines(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c == '`') c = '\'';
    else if (c == '|') c = '/';
    else if (c == '\n') c = '|';
    else if (c == '\r') c = '`';
  }
  return out;
}

std::string DecodeLines(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c == '|') c = '\n';
    else if (c == '`') c = '\r';
  }
  return out;
}

}  // namespace optiontext

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // Every carriage return at the end goes: a line kept as it is and written back with one
    // of them would lose it on the next read, so the file would change with each rewrite.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSectionLine(const std::string& line) { return !line.empty() && line[0] == '['; }

// What a rewritten file keeps of a section this program does not know: a well-formed header
// and, under it, comments and "key=value" lines with a key. A damaged line (a lone "[Broken",
// "=", stray bytes) would only be copied from one rewrite to the next.
bool WellFormedHeader(const std::string& line) {
  return line.size() > 2 && line.front() == '[' && line.back() == ']' &&
         line.find_first_of("[]", 1) == line.size() - 1;
}
bool WellFormedLine(const std::string& line) {
  if (!line.empty() && (line[0] == ';' || line[0] == '#')) return true;
  const size_t eq = line.find('=');
  return eq != std::string::npos && eq > 0;
}

// A line as a note quotes it: control characters shown as "?", long lines cut.
std::string Quoted(const std::string& line) {
  std::string q = line.substr(0, 60);
  for (char& c : q)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return "\"" + q + (line.size() > 60 ? "...\"" : "\"");
}

}  // namespace

void TOptionFile::ResetAll() {
  for (auto& s : Sections) {
    for (TFieldRef& f : s->Fields()) f.Reset();
    s->ExtraLines.clear();
  }
  OtherSections.clear();
}

void TOptionFile::Parse(const std::string& text, bool report) {
  const std::vector<std::string> lines = SplitLines(text);
  // A damaged file can have a problem on every line: the first ones are listed, the rest
  // counted.
  size_t unlisted = 0;
  auto note = [&](size_t line, const std::string& what) {
    if (Notes.size() >= kMaxNotes) {
      ++unlisted;
      return;
    }
    Notes.push_back(DisplayName + " line " + std::to_string(line + 1) + ": " + what);
  };
  std::vector<bool> sectionSeen(Sections.size(), false);
  TOptionSection* current = nullptr;
  std::vector<TFieldRef> fields;
  std::vector<bool> fieldSeen;
  std::vector<std::string>* other = nullptr;
  bool dropping = false;  // under a damaged section line
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsSectionLine(line)) {
      current = nullptr;
      other = nullptr;
      dropping = false;
      for (size_t s = 0; s < Sections.size(); ++s) {
        if (line == "[" + Sections[s]->Name() + "]") {
          if (sectionSeen[s]) {
            note(i, line + " appears again; the first one counts");
            break;
          }
          sectionSeen[s] = true;
          current = Sections[s].get();
          current->ExtraLines.clear();
          fields = current->Fields();
          fieldSeen.assign(fields.size(), false);
        }
      }
      if (!current && WellFormedHeader(line)) {
        OtherSections.emplace_back(line, std::vector<std::string>());
        other = &OtherSections.back().second;
      } else if (!current) {
        note(i, Quoted(line) + " is not a section line; it and its lines are not kept");
        dropping = true;
      }
      continue;
    }
    if (other) {
      if (WellFormedLine(line)) other->push_back(line);
      continue;
    }
    if (dropping) continue;
    if (line.size() <= 2) continue;
    if (!current) {
      note(i, Quoted(line) + " lies outside any section and is ignored");
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      note(i, Quoted(line) + " is not a Name=Value line and is ignored");
      continue;
    }
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    size_t f = 0;
    while (f < fields.size() && fields[f].Name != key) ++f;
    if (f == fields.size()) {
      note(i, "unknown key " + Quoted(key) + " in [" + current->Name() + "] (kept as it is)");
      current->ExtraLines.push_back(line);
      continue;
    }
    if (fieldSeen[f]) continue;  // the first line of a key counts
    fieldSeen[f] = true;
    if (!fields[f].Set(value)) {
      fields[f].Reset();
      note(i, Quoted(line) + " is not a valid value; the default " + fields[f].Default() + " is used");
    }
  }
  if (unlisted > 0)
    Notes.push_back(DisplayName + ": " + std::to_string(unlisted) + " more problems not listed");
  if (report)
    for (const std::string& n : Notes) std::fprintf(stderr, "Nubila: %s\n", n.c_str());
}

bool TOptionFile::Load(const std::string& path, bool report) {
  Notes.clear();
  std::error_code ec;
  // A missing file is the first run: the defaults, nothing to say.
  if (!std::filesystem::exists(path, ec)) return true;
  std::string text;
  const TReadStatus status = ReadRegularFile(path, text, kMaxTextFileBytes);
  if (status != TReadStatus::Ok) {
    Notes.push_back(DisplayName + " cannot be read (" + ReadStatusText(status) + "); the defaults are used");
    if (report) std::fprintf(stderr, "Nubila: %s\n", Notes.back().c_str());
    return false;
  }
  Parse(text, report);
  return true;
}

std::string TOptionFile::Text() const {
  std::string out;
  for (const auto& s : Sections) {
    out += "\n[" + s->Name() + "]\n";
    for (const TFieldRef& f : s->Fields()) out += f.Name + "=" + f.Get() + "\n";
    for (const std::string& l : s->ExtraLines) out += l + "\n";
  }
  for (const auto& [head, lines] : OtherSections) {
    out += head + "\n";
    for (const std::string& l : lines) out += l + "\n";
  }
  return out;
}

bool TOptionFile::Save(const std::string& path) const { return WriteFileIfChanged(path, Text()); }

bool ReadTextFile(const std::string& path, std::string& text) {
  return ReadRegularFile(path, text, kMaxTextFileBytes) == TReadStatus::Ok;
}

bool WriteFileIfChanged(const std::string& path, const std::string& bytes) {
  std::string old;
  if (ReadTextFile(path, old) && old == bytes) return true;
  TSafeFile file(path);
  if (!file.IsOpen()) return false;
  if (!file.Write(bytes.data(), bytes.size())) return false;
  return file.Commit();
}
