// The configuration reader: "[Section]" and "Name=Value" lines into option tables of every
// field kind, unknown sections and keys kept; then the text written back must read back to
// the same values.
#include <cstdint>
#include <string>

#include "FuzzUtil.h"
#include "app/OptionTable.h"

namespace {

struct TSample {
  bool Flag = true;
  int32_t Count = 3;
  int32_t Mode = 1;
  double Scale = 1.5;
  float Gain = 2.0f;
  std::string Name = "default";
  std::string Notes = "two\nlines";
};

const char* const kModes[] = {"mNone", "mSome", "mAll"};

const std::vector<TFieldDef<TSample>>& Table() {
  static const std::vector<TFieldDef<TSample>> table = {
      {"Flag", &TSample::Flag},
      {"Count", &TSample::Count, 0, 100},
      {"Mode", &TSample::Mode, 0, 0, kModes, 3},
      {"Scale", &TSample::Scale, -10, 10},
      {"Gain", &TSample::Gain},
      {"Name", &TSample::Name},
      {"Notes", &TSample::Notes, 0, 0, nullptr, 0, true},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TSample first, second;
  TOptionFile file("fuzz.ini");
  file.Add("First", first, Table());
  file.Add("Second", second, Table());
  file.Parse(text, false);
  if (file.Notes.size() > kMaxNotes + 1) __builtin_trap();
  const std::string written = file.Text();
  TSample first2, second2;
  TOptionFile again("fuzz.ini");
  again.Add("First", first2, Table());
  again.Add("Second", second2, Table());
  again.Parse(written, false);
  if (again.Text() != written) __builtin_trap();
  // Through the file reader too (a regular file within the size cap).
  const std::string path = fuzzutil::WriteInput("NubiCfgU.ini", data, size);
  TSample third;
  TOptionFile fromDisk("NubiCfgU.ini");
  fromDisk.Add("First", third, Table());
  fromDisk.Load(path, false);
  return 0;
}
