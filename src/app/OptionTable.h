// Option classes persisted as "[Section]" and "Name=Value" lines. Each class lists its fields
// once, in a table of pointers to members; reading and writing walk that table, so a new field
// is one row. Values are plain text: booleans "True"/"False", numbers with "." whatever the
// locale, enumerations by identifier, strings as they stand (multi-line ones encoded).
//
// Reading never fails: a missing file or section leaves the defaults, and a value that does not
// convert (or lies outside the field's range) leaves that field at its default with one line
// on stderr. Lines the tables do not know (keys of newer versions, sections of other tools) are
// kept and written back unchanged.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// One field of an option class T.
template <class T>
struct TFieldDef {
  const char* Name;
  std::variant<bool T::*, int32_t T::*, double T::*, float T::*, std::string T::*> Member;
  double Min = 0, Max = 0;  // numbers: accepted range when Min < Max
  // An int32 field written by identifier: EnumNames[value].
  const char* const* EnumNames = nullptr;
  int EnumCount = 0;
  bool MultiLine = false;  // line breaks stored as "|" (LF) and "`" (CR)
};

// A field of a live object, type-erased: its text form, and parsing into it.
struct TFieldRef {
  std::string Name;
  std::function<std::string()> Get;
  // False when the text does not convert or lies outside the range (the field is unchanged).
  std::function<bool(const std::string&)> Set;
  std::function<void()> Reset;   // back to the default
  std::function<std::string()> Default;  // the default as text
};

// One "[Section]" of a file over one live object.
class TOptionSection {
 public:
  virtual ~TOptionSection() = default;
  virtual const std::string& Name() const = 0;
  virtual std::vector<TFieldRef> Fields() = 0;
  // Unknown "Name=Value" lines met in this section, written back after the known fields.
  std::vector<std::string> ExtraLines;
};

namespace optiontext {
std::string FormatDouble(double v);
bool ParseDouble(const std::string& s, double& v);
bool ParseInt(const std::string& s, int32_t& v);
bool ParseBool(const std::string& s, bool& v);
std::string EncodeLines(const std::string& s);
std::string DecodeLines(const std::string& s);
}  // namespace optiontext

// GCC follows the string alternative of the member pointer into option classes that have no
// string field (where it can never be taken) and warns about bounds; the warning is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
template <class T>
class TTableSection : public TOptionSection {
 public:
  TTableSection(std::string name, T& object, const std::vector<TFieldDef<T>>& table)
      : SectionName(std::move(name)), Object(object), Table(table) {}
  const std::string& Name() const override { return SectionName; }
  std::vector<TFieldRef> Fields() override {
    std::vector<TFieldRef> out;
    for (const TFieldDef<T>& f : Table) out.push_back(Ref(f, Object));
    return out;
  }

 private:
  static TFieldRef Ref(const TFieldDef<T>& f, T& obj) {
    TFieldRef r;
    r.Name = f.Name;
    r.Get = [&f, &obj] { return Text(f, obj); };
    r.Default = [&f] {
      static const T defaults{};
      return Text(f, defaults);
    };
    r.Reset = [&f, &obj] {
      static const T defaults{};
      std::visit([&](auto m) { obj.*m = defaults.*m; }, f.Member);
    };
    r.Set = [&f, &obj](const std::string& s) { return Parse(f, obj, s); };
    return r;
  }
  static bool InRange(const TFieldDef<T>& f, double v) {
    return !(f.Min < f.Max) || (v >= f.Min && v <= f.Max);
  }
  static std::string Text(const TFieldDef<T>& f, const T& obj) {
    using namespace optiontext;
    struct {
      const TFieldDef<T>& F;
      const T& O;
      std::string operator()(bool T::*m) const { return O.*m ? "True" : "False"; }
      std::string operator()(int32_t T::*m) const {
        const int32_t v = O.*m;
        if (F.EnumNames && v >= 0 && v < F.EnumCount) return F.EnumNames[v];
        return std::to_string(v);
      }
      std::string operator()(double T::*m) const { return FormatDouble(O.*m); }
      std::string operator()(float T::*m) const { return FormatDouble(O.*m); }
      std::string operator()(std::string T::*m) const {
        return F.MultiLine ? EncodeLines(O.*m) : O.*m;
      }
    } visitor{f, obj};
    return std::visit(visitor, f.Member);
  }
  static bool Parse(const TFieldDef<T>& f, T& obj, const std::string& s) {
    using namespace optiontext;
    struct {
      const TFieldDef<T>& F;
      T& O;
      const std::string& S;
      bool operator()(bool T::*m) const {
        bool v;
        if (!ParseBool(S, v)) return false;
        O.*m = v;
        return true;
      }
      bool operator()(int32_t T::*m) const {
        int32_t v = -1;
        if (F.EnumNames) {
          for (int i = 0; i < F.EnumCount; ++i)
            if (S == F.EnumNames[i]) v = i;
          if (v < 0) return false;
        } else if (!ParseInt(S, v) || !InRange(F, v)) {
          return false;
        }
        O.*m = v;
        return true;
      }
      bool operator()(double T::*m) const {
        double v;
        if (!ParseDouble(S, v) || !InRange(F, v)) return false;
        O.*m = v;
        return true;
      }
      bool operator()(float T::*m) const {
        double v;
        if (!ParseDouble(S, v) || !InRange(F, v) || std::abs(v) > 3.4e38) return false;
        O.*m = static_cast<float>(v);
        return true;
      }
      bool operator()(std::string T::*m) const {
        O.*m = F.MultiLine ? DecodeLines(S) : S;
        return true;
      }
    } visitor{f, obj, s};
    return std::visit(visitor, f.Member);
  }

  std::string SectionName;
  T& Object;
  const std::vector<TFieldDef<T>>& Table;
};
#pragma GCC diagnostic pop

// A configuration file made of option sections, in the order they are written.
class TOptionFile {
 public:
  explicit TOptionFile(std::string displayName) : DisplayName(std::move(displayName)) {}
  void Add(std::unique_ptr<TOptionSection> section) { Sections.push_back(std::move(section)); }
  template <class T>
  void Add(const std::string& name, T& object, const std::vector<TFieldDef<T>>& table) {
    Add(std::make_unique<TTableSection<T>>(name, object, table));
  }
  const std::vector<std::unique_ptr<TOptionSection>>& All() const { return Sections; }

  // Every field back to its default; unknown lines forgotten.
  void ResetAll();
  // Parses text (the file's content): every known field found is set, the others keep their
  // values. Problems are collected in Notes ("FILE line N: ..."), also written to stderr when
  // report is true.
  void Parse(const std::string& text, bool report = true);
  // Reads path; a missing file leaves everything as it is. False when it exists but cannot be
  // read.
  bool Load(const std::string& path, bool report = true);
  std::string Text() const;
  // Writes through the safe-save path, only when the content differs from the file on disk.
  // False when the write failed (the old file is left as it was).
  bool Save(const std::string& path) const;

  std::vector<std::string> Notes;

 private:
  std::string DisplayName;
  std::vector<std::unique_ptr<TOptionSection>> Sections;
  // Sections no table knows: their header line and lines, kept in file order.
  std::vector<std::pair<std::string, std::vector<std::string>>> OtherSections;
};

// The largest configuration file read (the real ones are a few kilobytes), and the most
// problems of one file listed in Notes.
inline constexpr uint64_t kMaxTextFileBytes = uint64_t(4) << 20;
inline constexpr size_t kMaxNotes = 50;

// Reads a whole text file; false when it is not a regular file, is larger than
// kMaxTextFileBytes or cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);
// Writes bytes through TSafeFile unless the file already holds exactly them. False on failure
// (the previous file is left in place).
bool WriteFileIfChanged(const std::string& path, const std::string& bytes);
