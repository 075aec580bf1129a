// The view commands: the command line's words name the rows the menus run, a row asks through
// the prompts or takes the command line's value, and both ways give the same view.
#include <gtest/gtest.h>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "core/ImaVisuData.h"
#include "doc/ViewCommands.h"
#include "visual/Visu.h"

using namespace doctest;

namespace {

// Runs what the command line names on doc; the status, and the message in why.
TCommandStatus RunWord(TAstroDocument& doc, const char* family, const std::string& value,
                       std::string* why = nullptr) {
  // A word with no row is Usage and runs nothing; WithArgs makes the row take the command line's
  // value instead of prompting, and the row's message is copied back whether it succeeded or not.
  std::vector<std::string> args;
  const TCommand* row = ViewCommandFor(family, value, args);
  if (!row) return TCommandStatus::Usage;
  TCommandCall call;
  call.Doc = &doc;
  call.Args = args;
  call.WithArgs = true;
  const TCommandStatus s = RunCommand(*row, call);
  if (why) *why = call.Message;
  return s;
}

// Views count as equal when transfer code, range, palette kind and every palette colour agree;
// pixel data is not compared.
bool SameView(const TAImage& a, const TAImage& b) {
  return a.TransferCode == b.TransferCode && a.ViewLow == b.ViewLow && a.ViewHigh == b.ViewHigh &&
         a.Visu.Palette.PaletteKind == b.Visu.Palette.PaletteKind &&
         std::equal(std::begin(a.Visu.Palette.Colors), std::end(a.Visu.Palette.Colors),
                    std::begin(b.Visu.Palette.Colors));
}

}  // namespace

// Words are matched without regard to case ("GREY" names palette-gray); values that are not row
// names go over as arguments, "sawtooth:3" passes only its count, and "low" and the zoom family
// name no row.
TEST(ViewCommands, CommandLineWordsNameTheMenuRows) {
  struct {
    const char* Family;
    const char* Value;
    const char* Id;  // "" for none
    std::vector<std::string> Args;
  } cases[] = {
      {"view", "minmax", "view-minmax", {}},
      {"view", "10,200", "view-user", {"10,200"}},
      {"view", "low", "", {}},
      {"transfer", "log", "transfer-log", {}},
      {"transfer", "auto", "transfer-auto", {}},
      {"transfer", "+7", "transfer", {"+7"}},
      {"palette", "Rainbow", "palette-rainbow", {}},
      {"palette", "GREY", "palette-gray", {}},
      {"palette", "sawtooth:3", "palette-sawtooth", {"3"}},
      {"palette", "mine.pal", "palette-file", {"mine.pal"}},
      {"zoom", "2", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Family) + " " + c.Value);
    std::vector<std::string> args;
    const TCommand* row = ViewCommandFor(c.Family, c.Value, args);
    // A missing row compares as the empty id.
    EXPECT_EQ(row ? row->Id : std::string(), c.Id);
    if (row) { EXPECT_EQ(args, c.Args); }
  }
}

// The menus ask where the command line gives the value; the same value gives the same view.
TEST(ViewCommands, MenuAndCommandLineGiveTheSameView) {
  struct {
    const char* Family;
    const char* Value;
    const char* Id;
    std::vector<double> Answer;  // what the menu's prompt is answered
  } cases[] = {
      {"view", "auto", "view-auto", {}},       {"view", "minmax", "view-minmax", {}},
      {"view", "ccd", "view-ccd", {}},         {"view", "100,2500", "view-user", {100, 2500}},
      {"transfer", "lin", "transfer-lin", {}}, {"transfer", "log", "transfer-log", {}},
      {"transfer", "exp", "transfer-exp", {}}, {"transfer", "equ", "transfer-equ", {}},
      {"transfer", "auto", "transfer-auto", {}}, {"palette", "negative", "palette-negative", {}},
      {"palette", "flame", "palette-flame", {}}, {"palette", "sawtooth:7", "palette-sawtooth", {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    auto viaMenu = MakeDoc(40, 30), viaWord = MakeDoc(40, 30);
    // Both documents start alike, and the prompt memory is reset so that no answer remembered from
    // an earlier case shows up on the menu side; only rows that need a value may ask once.
    ResetPromptMemory();
    TScriptPrompts prompts;
    if (!c.Answer.empty()) prompts.Answer(c.Answer);
    ASSERT_TRUE(RunViewCommand(c.Id, viaMenu.get(), &prompts));
    EXPECT_EQ(prompts.Asked.size(), c.Answer.empty() ? 0u : 1u);
    ASSERT_EQ(RunWord(*viaWord, c.Family, c.Value), TCommandStatus::Done);
    EXPECT_TRUE(SameView(*viaMenu->Image, *viaWord->Image));
  }
}

TEST(ViewCommands, RefusedValuesChangeNothing) {
  auto doc = MakeDoc(20, 10);
  auto before = Copy(*doc->Image);
  std::string why;
  // Value errors found while reading the command line give Usage: a range whose high is not above
  // its low, a range that is not a number, or an unknown transfer word.
  EXPECT_EQ(RunWord(*doc, "view", "5,5", &why), TCommandStatus::Usage);
  EXPECT_EQ(why, "LOW,HIGH needs HIGH above LOW");
  EXPECT_EQ(RunWord(*doc, "view", "5,x", &why), TCommandStatus::Usage);
  EXPECT_EQ(RunWord(*doc, "transfer", "warm", &why), TCommandStatus::Usage);
  // A saw-tooth count outside 2 ... 50, or one that is not a number, is refused only when the row
  // runs, so it gives Failed.
  for (const char* bad : {"sawtooth:1", "sawtooth:51", "sawtooth:x", "sawtooth:"}) {
    EXPECT_EQ(RunWord(*doc, "palette", bad, &why), TCommandStatus::Failed) << bad;
    EXPECT_EQ(why, "the saw-tooth palette takes 2 ... 50 cycles");
  }
  EXPECT_EQ(RunWord(*doc, "palette", "no-such-palette-file.pal", &why), TCommandStatus::Failed);
  EXPECT_EQ(why, "Incompatible file format");
  EXPECT_TRUE(SameView(*doc->Image, *before));
  // The menu's user range: a cancelled prompt or an empty range changes nothing either.
  TScriptPrompts prompts;
  // The first prompt is cancelled and the second is answered 900, 100, a range whose low is above
  // its high; both calls fail, each after asking.
  prompts.Cancel();
  prompts.Answer({900, 100});
  EXPECT_FALSE(RunViewCommand("view-user", doc.get(), &prompts));
  EXPECT_FALSE(RunViewCommand("view-user", doc.get(), &prompts));
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[0].Caption, "Min , Max  Visualization range ?");
  EXPECT_TRUE(SameView(*doc->Image, *before));
}

TEST(ViewCommands, PaletteFilesAndTheSawToothCycles) {
  auto doc = MakeDoc(8, 8);
  // Black at index 85 for 3 cycles and at 64 for the default of 4 match 256 divided by the cycle
  // count, rounded down.
  ASSERT_EQ(RunWord(*doc, "palette", "sawtooth:3"), TCommandStatus::Done);
  EXPECT_EQ(doc->Image->Visu.Palette.Colors[85], 0u);
  ASSERT_EQ(RunWord(*doc, "palette", "sawtooth"), TCommandStatus::Done);
  EXPECT_EQ(doc->Image->Visu.Palette.Colors[64], 0u) << "4 cycles when none are given";
  const std::string path = testutil::ScratchDir() + "/mine.pal";
  // A file with a single entry sets colour 0 to 0x0000FF.
  testutil::WriteFile(path, "t\n1\n0 0 0 255\n");
  ASSERT_TRUE(ApplyPaletteFile(doc.get(), path));
  EXPECT_EQ(doc->Image->Visu.Palette.Colors[0], 0x0000FFu);
  // A damaged file leaves the palette as it was.
  testutil::WriteFile(path, "t\n2\n0 0 0 255\nbroken\n");
  TAPalette kept;
  doc->Image->Visu.Palette.CopyTo(kept);
  EXPECT_FALSE(ApplyPaletteFile(doc.get(), path));
  EXPECT_TRUE(std::equal(std::begin(kept.Colors), std::end(kept.Colors),
                         std::begin(doc->Image->Visu.Palette.Colors)));
}
