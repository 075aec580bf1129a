// The preferences file: every field round-trips, damaged files load what they can, a failed
// save keeps the old file, and the options reach the engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/OptionTable.h"
#include "app/uCelestor.h"
#include "app/uRecent.h"
#include "core/LibThreads.h"
#include "astro/FindOptions.h"
#include "astro/StarOptions.h"
#include "doc/DocOptions.h"
#include "files/SafeFile.h"

namespace {

// Each test uses its own folder and leaves the process-wide preferences at their defaults.
struct TPrefsScope {
  std::string Dir = testutil::ScratchDir();
  TPrefsScope() {
    KOOptions().ResetToDefaults();
    KOOptions().SetConfigFolder(Dir);
  }
  ~TPrefsScope() {
    ClearSafeFileFaults();
    KOOptions().SetConfigFolder("");
    KOOptions().ResetToDefaults();
    KOOptions().ApplyToEngine();
  }
  std::string Path() const { return Dir + "/NubiCfgU.ini"; }
};

TEST(GuiPrefs, EveryFieldRoundTrips) {
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  TOptionFile& file = o.PreferencesFile();
  // Give every field a value other than its default, whatever its type.
  const char* candidates[] = {"False", "True", "omBackground", "7", "11", "3.25", "-1.5",
                              "text with = and spaces", "line one|line two", "Dark"};
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& s : file.All())
    for (TFieldRef& f : s->Fields()) {
      const std::string def = f.Get();
      bool changed = false;
      for (const char* c : candidates)
        if (f.Set(c) && f.Get() != def) {
          changed = true;
          break;
        }
      EXPECT_TRUE(changed) << s->Name() << "." << f.Name << " took none of the test values";
      set.emplace_back(s->Name() + "." + f.Name, f.Get());
    }
  ASSERT_GT(set.size(), 60u);
  o.ApplyToEngine();  // what the tools hold is what is saved
  ASSERT_TRUE(o.SaveToFile());
  o.ResetToDefaults();
  o.LoadFromFile();
  EXPECT_TRUE(o.Notes.empty()) << o.Notes.front();
  size_t i = 0;
  for (const auto& s : file.All())
    for (TFieldRef& f : s->Fields()) {
      EXPECT_EQ(s->Name() + "." + f.Name + "=" + f.Get(), set[i].first + "=" + set[i].second);
      ++i;
    }
  // A text with line breaks keeps them through the file.
  o.Observatory.MPCReport = "COD 123\nOBS Someone";
  ASSERT_TRUE(o.SaveToFile());
  o.ResetToDefaults();
  o.LoadFromFile();
  EXPECT_EQ(o.Observatory.MPCReport, "COD 123\nOBS Someone");
  EXPECT_NE(testutil::ReadFile(scope.Path()).find("MPCReport=COD 123|OBS Someone\n"), std::string::npos);
}

TEST(GuiPrefs, ReadsWhatTheFileSaysAndNothingElse) {
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  // One section, one field: that field, every other one at its default.
  testutil::WriteFile(scope.Path(), "[ImageOptions]\nGridX=5.5\n");
  o.LoadFromFile();
  EXPECT_EQ(o.Image.GridX, 5.5);
  EXPECT_EQ(o.Image.GridY, 2);
  EXPECT_EQ(o.File.JpegCompress, 10);
  EXPECT_TRUE(o.Notes.empty());
  // Booleans and enumerations by name; a key after the next section belongs to that section.
  o.ResetToDefaults();
  testutil::WriteFile(scope.Path(),
                      "\r\n[ImageOptions]\r\nZoomFitToImage=True\r\nOutSideMode=omBackground\r\n"
                      "[FileOptions]\r\nGridY=9\r\n");
  o.LoadFromFile();
  EXPECT_TRUE(o.Image.ZoomFitToImage);
  EXPECT_EQ(o.Image.OutSideMode, omBackground);
  EXPECT_EQ(o.Image.GridY, 2) << "GridY under [FileOptions] is not ImageOptions'";
  EXPECT_EQ(DocOptions().OutSideMode, TOutsideMode::omBackground) << "passed to the engine";
}

TEST(GuiPrefs, DamagedFilesLoadWhatTheyCan) {
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  struct TDamage {
    const char* Name;
    std::string Text;
  };
  const TDamage cases[] = {
      {"wrong types", "[FileOptions]\nJpegCompress=fifty\nOpenDir=/data/raw\nAddVisuKeys=perhaps\n"
                      "[ImageOptions]\nGridX=7\nOutSideMode=omSomething\nGridY=1e999\nGridColor=-5\n"
                      "[MiscOptions]\nPermitMT=False\n"},
      {"out of range", "[FileOptions]\nJpegCompress=1000\nOpenDir=/data/raw\n[ImageOptions]\nGridX=7\nGridY=0.5\n"
                       "[MiscOptions]\nPermitMT=False\n"},
      {"garbage lines", std::string("\x01\x02\xff\xfe garbage\n[FileOptions]\nJpegCompress\n=55\n") +
                            "OpenDir=/data/raw\nNoSuchKey=1\n[ImageOptions]\nGridX=7\n[MiscOptions]\nPermitMT=False\n" +
                            std::string("\0\0\0", 3)},
      {"damaged sections", "[FileOptions]\nOpenDir=/data/raw\n[ImageOptions]\nGridX=7\n[MiscOptions]\nPermitMT=False\n"
                           "[Broken\nLost=1\n[Plugin]\n=\n; a comment\nLevel=3\n\x01\x02\nCrLf=1\r\r\n"},
      {"truncated", "[FileOptions]\nOpenDir=/data/raw\n[ImageOptions]\nGridX=7\n[MiscOptions]\nPermitMT=False\n"
                    "[StarOptions]\nR1=1"},
  };
  for (const TDamage& d : cases) {
    SCOPED_TRACE(d.Name);
    o.ResetToDefaults();
    testutil::WriteFile(scope.Path(), d.Text);
    o.LoadFromFile();
    // The readable fields are read, the spoiled ones keep their defaults, and it was said.
    EXPECT_EQ(o.File.OpenDir, "/data/raw");
    EXPECT_EQ(o.Image.GridX, 7);
    EXPECT_FALSE(o.Misc.PermitMT);
    EXPECT_EQ(o.File.JpegCompress, 10);
    EXPECT_TRUE(o.File.AddVisuKeys);
    EXPECT_EQ(o.Image.OutSideMode, omConstant);
    EXPECT_EQ(o.Image.GridY, 2);
    EXPECT_EQ(o.Image.GridColor, 6863464);
    if (std::string(d.Name) != "truncated") {
      EXPECT_FALSE(o.Notes.empty());
    }
    // Saving keeps everything that was read, and keys it does not know.
    ASSERT_TRUE(o.SaveToFile());
    if (std::string(d.Name) == "garbage lines") {
      EXPECT_NE(testutil::ReadFile(scope.Path()).find("NoSuchKey=1"), std::string::npos) << "unknown keys are kept";
    }
    if (std::string(d.Name) == "damaged sections") {
      // Another program's well-formed section stays; damaged lines do not travel on.
      const std::string saved = testutil::ReadFile(scope.Path());
      EXPECT_NE(saved.find("[Plugin]\n; a comment\nLevel=3\n"), std::string::npos) << saved;
      EXPECT_EQ(saved.find("[Broken"), std::string::npos) << saved;
      EXPECT_EQ(saved.find("\n=\n"), std::string::npos) << saved;
      EXPECT_EQ(saved.find('\x01'), std::string::npos) << saved;
      // Line ends of another system come off whole, so each rewrite gives the same file.
      EXPECT_NE(saved.find("\nCrLf=1\n"), std::string::npos) << saved;
    }
    o.ResetToDefaults();
    o.LoadFromFile();
    EXPECT_EQ(o.File.OpenDir, "/data/raw");
    EXPECT_FALSE(o.Misc.PermitMT);
    for (const std::string& n : o.Notes)
      for (char c : n) EXPECT_GE(static_cast<unsigned char>(c), 32) << "notes are plain text";
  }
  // A file that is not text at all.
  o.ResetToDefaults();
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 + 7);
  testutil::WriteFile(scope.Path(), binary);
  o.LoadFromFile();
  EXPECT_EQ(o.Image.GridX, 2);
}

TEST(GuiPrefs, OnlyRegularFilesOfASensibleSizeAreRead) {
  // A folder, a FIFO or a link to /dev/zero in place of a configuration file, or a file of
  // millions of lines: the defaults, a note, and no hang, no exception, no gigabytes.
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  const std::string huge = [] {
    std::string s = "[ImageOptions]\n";
    while (s.size() < (size_t(6) << 20)) s += "GridX=7\n";
    return s;
  }();
  struct TKind {
    const char* Name;
    std::function<void(const std::string&)> Make;
  } kinds[] = {
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"huge", [&huge](const std::string& p) { testutil::WriteFile(p, huge); }},
  };
  for (const TKind& k : kinds) {
    SCOPED_TRACE(k.Name);
    for (const char* name : {"NubiCfgU.ini", "NubiUI.ini", "KORecentU.ini"}) std::filesystem::remove_all(scope.Dir + "/" + name);
    for (const char* name : {"NubiCfgU.ini", "NubiUI.ini", "KORecentU.ini"}) k.Make(scope.Dir + "/" + name);
    o.ResetToDefaults();
    o.LoadFormState();
    o.LoadFromFile();
    EXPECT_EQ(o.Image.GridX, 2);
    ASSERT_FALSE(o.Notes.empty());
    EXPECT_NE(o.Notes.back().find("cannot be read"), std::string::npos) << o.Notes.back();
    TRecentFilesManager recent;
    EXPECT_FALSE(recent.LoadFromFolder(scope.Dir + "/"));
  }
  // Many damaged lines within the size cap: the first problems listed, the others counted.
  std::string junk;
  for (int i = 0; i < 200000; ++i) junk += "junk line\n";
  for (const char* name : {"NubiCfgU.ini", "NubiUI.ini", "KORecentU.ini"}) std::filesystem::remove_all(scope.Dir + "/" + name);
  testutil::WriteFile(scope.Path(), "[ImageOptions]\nGridX=7\n" + junk);
  o.ResetToDefaults();
  o.LoadFromFile();
  EXPECT_EQ(o.Image.GridX, 7);
  EXPECT_LE(o.Notes.size(), kMaxNotes + 1);
  EXPECT_NE(o.Notes.back().find("more problems not listed"), std::string::npos) << o.Notes.back();
}

TEST(GuiPrefs, WritesOnlyChangesAndNeverLosesTheOldFile) {
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  o.Image.GridX = 4;
  ASSERT_TRUE(o.SaveToFile());
  struct stat first{};
  ASSERT_EQ(stat(scope.Path().c_str(), &first), 0);
  // Unchanged: the file is not written again (its inode and time stay).
  ASSERT_TRUE(o.SaveToFile());
  struct stat second{};
  ASSERT_EQ(stat(scope.Path().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  // A failed write leaves the previous file whole.
  const std::string before = testutil::ReadFile(scope.Path());
  o.Image.GridX = 9;
  for (TSafeFileFaults fault : {TSafeFileFaults{1}, TSafeFileFaults{0, 10}, TSafeFileFaults{0, -1, EIO, true},
                                TSafeFileFaults{0, -1, EIO, false, true}}) {
    SetSafeFileFaults(fault);
    EXPECT_FALSE(o.SaveToFile());
    ClearSafeFileFaults();
    EXPECT_EQ(testutil::ReadFile(scope.Path()), before);
  }
  // Every configuration file goes the same way.
  SetSafeFileFaults(TSafeFileFaults{1});
  EXPECT_FALSE(o.SaveFormState());
  ClearSafeFileFaults();
  EXPECT_FALSE(std::filesystem::exists(scope.Dir + "/NubiUI.ini"));
}

TEST(GuiPrefs, OptionsReachTheEngine) {
  TPrefsScope scope;
  TKOOptions& o = KOOptions();
  o.Image.DuplicateOneOps = true;
  o.Image.OutSideValue = 12;
  o.File.AddObsKeysOnSave = true;
  o.File.FITSTimeOffset = -3.5;
  o.File.AllowUnsignedFITS = true;
  o.Raw.DimX = 123;
  o.Observatory.Observer = "Someone";
  o.Misc.PermitMT = false;
  // The writers stay for the process: this one counts in a counter that does too.
  static int written = 0;
  written = 0;
  o.AddEngineWriter([](const TKOOptions&) { ++written; });
  o.ApplyToEngine();
  EXPECT_TRUE(DocOptions().DuplicateOneOps);
  EXPECT_EQ(DocOptions().OutSideValue, 12);
  EXPECT_TRUE(DocOptions().AddObsKeysOnSave);
  EXPECT_EQ(DocOptions().FITSTimeOffset, -3.5);
  EXPECT_EQ(DocOptions().Observer, "Someone");
  EXPECT_TRUE(o.LoadOptions().AllowUnsignedFITS);
  EXPECT_EQ(o.LoadOptions().Raw.DimX, 123);
  EXPECT_EQ(o.LoadOptions().Observer, "Someone");
  EXPECT_FALSE(PermitMT());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(StarOptions().R1, o.Star.R1);
  EXPECT_EQ(FindOptions().Lon, o.Observatory.Lon);
  // The coordinates dialog keeps its history in its own struct; the save takes it back.
  FindOptions().LastFind[0] = "M 42";
  ASSERT_TRUE(o.SaveToFile());
  o.ResetToDefaults();
  o.LoadFromFile();
  EXPECT_EQ(o.Atlas.LastFind1, "M 42");
  EXPECT_EQ(FindOptions().LastFind[0], "M 42");
  o.Misc.PermitMT = true;
  o.ApplyToEngine();
  EXPECT_TRUE(PermitMT());
}

TEST(GuiPrefs, GridColourText) {
  EXPECT_EQ(TextToColor("#FFFFFF"), 16777215);
  EXPECT_EQ(TextToColor("#68BA68"), 6863464);
  EXPECT_EQ(ColorToText(6863464), "#68BA68");
  for (const char* bad : {"", "FFFFFF", "#GGGGGG", "#FFFFF", "#FFFFFFF"}) EXPECT_EQ(TextToColor(bad), 6863464) << bad;
}

TEST(GuiPrefs, ConfigurationFolderIsTheUsersOwn) {
  KOOptions().SetConfigFolder("");
  const std::string folder = KOOptions().ConfigFolder();
  EXPECT_EQ(folder, std::string(NUBILA_SCRATCH_DIR) + "/gui-home/config/nubila/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
