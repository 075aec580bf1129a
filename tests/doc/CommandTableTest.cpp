// The command table and the command objects: rows reach what they name, operations that are
// not part of the program fail without touching anything, two-image operations choose their
// second image before anything changes, and the menus' "ask" path uses the prompts.
#include <gtest/gtest.h>

#include <set>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "doc/Commands.h"
#include "doc/KOMaster.h"
#include "doc/Operations.h"

using namespace doctest;

namespace {

// Two open documents as the shell would list them.
class TTwoDocs : public TDocumentSet {
 public:
  std::vector<TAstroDocument*> List;
  TAstroDocument* Current = nullptr;
  std::vector<TAstroDocument*> Documents() override { return List; }
  TAstroDocument* Active() override { return Current; }
};

class TChooser : public TScriptPrompts {
 public:
  TAstroDocument* Choice = nullptr;
  int Chosen = 0;
  TAstroDocument* ChooseDocument(TAstroDocument*, const std::string&) override {
    ++Chosen;
    return Choice;
  }
};

}  // namespace

TEST(CommandTable, IdsAreUniqueAndOperationsAreCarriedOut) {
  std::set<std::string> ids;
  for (const TCommand& row : CommandTable()) {
    EXPECT_TRUE(ids.insert(row.Id).second) << row.Id;
    EXPECT_EQ(FindCommand(row.Id), &row);
    if (row.Operation >= 0) { EXPECT_TRUE(FindOperation(row.Operation)->Available()) << row.Id; }
    EXPECT_NE(row.Run, nullptr) << row.Id;
  }
  EXPECT_EQ(FindCommand("no-such-command"), nullptr);
}

TEST(CommandTable, EnabledStatesFollowWhatARowNeeds) {
  auto grey = MakeDoc(8, 8);
  auto colour = MakeDoc(8, 8, true);
  const TCommand& flip = *FindCommand("flip-h");
  const TCommand& red = *FindCommand("red-channel");
  const TCommand& add = *FindCommand("add-image");
  const TCommand& del = *FindCommand("delete-annotations");
  EXPECT_FALSE(CommandEnabled(flip, nullptr, 0));
  EXPECT_TRUE(CommandEnabled(flip, grey.get(), 1));
  EXPECT_FALSE(CommandEnabled(red, grey.get(), 1));
  EXPECT_TRUE(CommandEnabled(red, colour.get(), 1));
  EXPECT_FALSE(CommandEnabled(add, grey.get(), 1));
  EXPECT_TRUE(CommandEnabled(add, grey.get(), 2));
  EXPECT_FALSE(CommandEnabled(del, grey.get(), 1));
  EXPECT_TRUE(CommandEnabled(*FindCommand("new"), nullptr, 0));
}

// Before, an operation without an algorithm took the undo copy, marked the image modified and
// reported success.
TEST(CommandTable, AnUnavailableOperationFailsAndTouchesNothing) {
  auto doc = MakeDoc(16, 12);
  auto before = Copy(*doc->Image);
  TAstroDocument::DiscardUndo();
  TScriptPrompts prompts;
  prompts.Answer({30});
  for (int op : {7, 18, 57, 63, 75}) {
    SCOPED_TRACE(op);
    TOperationOutcome r = ApplyOperationToDocument(doc.get(), op, &prompts, TDocOptions());
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Ran);
    EXPECT_NE(r.Message.find("is not available"), std::string::npos) << r.Message;
  }
  EXPECT_TRUE(prompts.Asked.empty()) << "nothing is asked for an operation that cannot run";
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
  EXPECT_FALSE(doc->CanUndo());
  EXPECT_FALSE(doc->Image->Modified);
}

TEST(CommandTable, TwoImageOperationChoosesTheOtherImageFirst) {
  auto a = MakeDoc(6, 5);
  auto b = MakeDoc(6, 5);
  auto before = Copy(*a->Image);
  TChooser prompts;
  // Cancelling the choice changes nothing and takes no undo copy.
  TAstroDocument::DiscardUndo();
  TOperationOutcome r = ApplyOperationToDocument(a.get(), 61, &prompts, TDocOptions());
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(a->CanUndo());
  EXPECT_TRUE(SamePixels(*a->Image, *before));
  // Choosing the other image adds it, undoably.
  prompts.Choice = b.get();
  r = ApplyOperationToDocument(a.get(), 61, &prompts, TDocOptions());
  ASSERT_TRUE(r.Ran) << r.Message;
  EXPECT_EQ(a->Image->MainPlane.At(3, 2), before->MainPlane.At(3, 2) + b->Image->MainPlane.At(3, 2));
  EXPECT_TRUE(a->CanUndo());
  // An image of another size is refused with the image put back.
  auto small = MakeDoc(3, 3);
  prompts.Choice = small.get();
  auto now = Copy(*a->Image);
  r = ApplyOperationToDocument(a.get(), 62, &prompts, TDocOptions());
  EXPECT_TRUE(r.Failed);
  EXPECT_TRUE(SamePixels(*a->Image, *now));
}

TEST(CommandTable, ChooseOtherDocumentFollowsTheOpenImages) {
  testutil::TRecordingNotifier shown;
  TFakeFactory factory;
  TFactoryScope scope(&factory);
  TAstroDocument* a = TAstroDocument::CreateView(MakeDoc(4, 4), 0);
  TAstroDocument* b = TAstroDocument::CreateView(MakeDoc(4, 4), 0);
  TAstroDocument* c = TAstroDocument::CreateView(MakeDoc(4, 4), 0);
  TTwoDocs set;
  SetDocumentSet(&set);
  TChooser prompts;
  set.List = {a};
  set.Current = a;
  EXPECT_EQ(ChooseOtherDocument(a, "Annotations", &prompts), nullptr);
  EXPECT_EQ(shown.Shown, std::vector<std::string>{"Annotations|Two images are required for this operation"});
  set.List = {a, b};
  EXPECT_EQ(ChooseOtherDocument(a, "Annotations", &prompts), b) << "two: no question";
  EXPECT_EQ(prompts.Chosen, 0);
  set.List = {a, b, c};
  prompts.Choice = b;
  EXPECT_EQ(ChooseOtherDocument(a, "Annotations", &prompts), b);
  EXPECT_EQ(prompts.Chosen, 1);
  EXPECT_EQ(OtherDocument(a), c) << "the one highest in the window order";
  SetDocumentSet(nullptr);
}

TEST(CommandTable, MenuPathAsksAndCommandLinePathTakesArguments) {
  TFakeFactory factory;
  TFactoryScope scope(&factory);
  TAstroDocument* doc = TAstroDocument::CreateView(MakeDoc(20, 10), 0);
  TScriptPrompts prompts;
  // Rotate by angle from the menu: the angle prompt, then a new document.
  prompts.Answer({90});
  TCommandCall menu;
  menu.Doc = doc;
  menu.Prompts = &prompts;
  ASSERT_EQ(RunCommand(*FindCommand("rotate"), menu), TCommandStatus::Done) << menu.Message;
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].Caption, " Angle ?");
  ASSERT_NE(menu.NewDocument, nullptr);
  EXPECT_EQ(menu.NewDocument->Image->Width(), 10);
  // A cancelled prompt makes nothing.
  prompts.Cancel();
  TCommandCall cancelled;
  cancelled.Doc = doc;
  cancelled.Prompts = &prompts;
  EXPECT_EQ(RunCommand(*FindCommand("rotate"), cancelled), TCommandStatus::Cancelled);
  EXPECT_EQ(cancelled.NewDocument, nullptr);
  // Arguments: no prompt, and a wrong count is a usage error naming the parameters.
  TAstroDocument* made = nullptr;
  std::string message;
  EXPECT_EQ(RunCommandArgs(*doc, "crop", {"1", "2", "3"}, made, message), TCommandStatus::Usage);
  EXPECT_EQ(message, "usage: apply IN OUT crop X1 Y1 X2 Y2");
  EXPECT_EQ(RunCommandArgs(*doc, "crop", {"1", "2", "8", "6"}, made, message), TCommandStatus::Done);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Image->Width(), 8);
  EXPECT_EQ(RunCommandArgs(*doc, "flip-h", {"7"}, made, message), TCommandStatus::Usage);
  EXPECT_EQ(RunCommandArgs(*doc, "new", {}, made, message), TCommandStatus::Usage)
      << "rows without a command-line form are unknown there";
}

// The menus' "ask the user" value (-99999) has nobody to ask on the command line: wherever it
// lies outside a parameter's range, the refusal names the range; where it is an ordinary value
// of the range (an offset, a threshold) the operation runs with it. Never a bare failure.
TEST(CommandTable, TheAskValueFromTheCommandLineIsRefusedWithTheRange) {
  for (const TCommand& row : CommandTable()) {
    if (!row.CommandLine || !*row.Params) continue;
    const std::string params = row.Params;
    if (params.find("FILE") != std::string::npos) continue;  // a file name, not a number
    std::vector<std::string> args;
    for (size_t p = 0; p < params.size();) {
      const size_t e = std::min(params.find(' ', p), params.size());
      const std::string name = params.substr(p, e - p);
      // Each numbered parameter in turn gets the value; the others an ordinary one.
      args.push_back(name == "MODE" ? "overwrite" : "1");
      p = e + 1;
    }
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k] == "overwrite") continue;
      std::vector<std::string> a = args;
      a[k] = "-99999";
      auto doc = MakeDoc(20, 10);
      TAstroDocument* made = nullptr;
      std::string message;
      const TCommandStatus status = RunCommandArgs(*doc, row.Id, a, made, message);
      const std::string what = std::string(row.Id) + " argument " + std::to_string(k) + ": " + message;
      EXPECT_NE(status, TCommandStatus::Failed) << what;
      if (status == TCommandStatus::Usage) {
        EXPECT_TRUE(message.find("..") != std::string::npos || message.find('|') != std::string::npos)
            << what;
      }
    }
  }
}
