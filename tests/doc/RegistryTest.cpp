#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "doc/Operations.h"
#include "doc/uFilMan.h"
#include "ops/IPRepair.h"
#include "ops/Progress.h"

using namespace doctest;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ResetPromptMemory(); }
  TScriptPrompts Prompts;
  TDocOptions Options;
};

}  // namespace

TEST(RegistryNames, TableHas76EntriesAndNothingBeyond) {
  EXPECT_STREQ(OpName(0), "Add offset");
  EXPECT_STREQ(OpName(8), "Repair row");
  EXPECT_STREQ(OpName(47), "Shift");
  EXPECT_STREQ(OpName(63), "Multiply");
  EXPECT_STREQ(OpName(75), "Remove stars");
  EXPECT_STREQ(OpName(76), "");
  EXPECT_STREQ(OpName(-1), "");
  for (const TOperation& op : OperationTable()) EXPECT_GT(std::strlen(OpName(op.Number)), 0u) << op.Number;
}

TEST_F(Registry, CancelEndsTheCommandWithNothingChanged) {
  auto doc = MakeDoc(12, 10);
  auto before = Copy(*doc->Image);
  auto other = MakeDoc(4, 4);
  other->SnapshotForUndo();  // the undo copy belongs to another image
  Prompts.Cancel();
  TOperationOutcome r = ApplyOperationToDocument(doc.get(), 8, &Prompts, Options);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Ran);
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
  EXPECT_FALSE(doc->Image->Modified);
  EXPECT_EQ(BackupImage().Serial, other->Image->Serial);  // no undo copy taken
  EXPECT_TRUE(other->CanUndo());
}

TEST_F(Registry, RepairRowPromptFollowsTheMarkedPoint) {
  auto doc = MakeDoc(12, 200);
  // Without a point: starts at 0, accepts 0 .. height - 1.
  TFilterManager fm(&Prompts);
  Prompts.Answer({0});
  fm.Prepare(doc->Image.get(), 8, doc.get());
  ASSERT_EQ(Prompts.Asked.size(), 1u);
  EXPECT_EQ(Prompts.Asked[0].Caption, "Row ? ");
  EXPECT_EQ(Prompts.Asked[0].Start[0], 0);
  EXPECT_EQ(Prompts.Asked[0].Fields[0].Max, 199);
  EXPECT_FALSE(fm.Failed);

  // With a point at row 100: starts at 100, refuses 99 with "Incorrect value", takes 120.
  doc->SelectPoint(5, 100);
  Prompts.Asked.clear();
  Prompts.Answer({99});
  Prompts.Answer({120});
  fm.Prepare(doc->Image.get(), 8, doc.get());
  ASSERT_EQ(Prompts.Asked.size(), 2u);
  EXPECT_EQ(Prompts.Asked[0].Start[0], 100);
  ASSERT_EQ(Prompts.Invalid.size(), 1u);
  EXPECT_EQ(Prompts.Invalid[0], "Row ? |\rIncorrect value (100..199)");
  EXPECT_FALSE(fm.Failed);
  EXPECT_EQ(fm.Params[0], 120);
}

TEST_F(Registry, RememberedValuesPerPromptText) {
  auto doc = MakeDoc(50, 40);
  TFilterManager fm(&Prompts);
  Prompts.Answer({3.5, -2});
  fm.Prepare(doc->Image.get(), 47, doc.get());
  // Same prompt text: starts from the last accepted values.
  Prompts.Answer({0, 0});
  fm.Prepare(doc->Image.get(), 47, doc.get());
  EXPECT_EQ(Prompts.Asked[1].Start[0], 3.5);
  EXPECT_EQ(Prompts.Asked[1].Start[1], -2);
  // Another two-number prompt in between replaces what the dialog remembers.
  Prompts.Answer({1, 2});
  fm.Prepare(doc->Image.get(), 48, doc.get());
  Prompts.Answer({0, 0});
  fm.Prepare(doc->Image.get(), 47, doc.get());
  EXPECT_EQ(Prompts.Asked[3].Start[0], 0);
  // A cancelled prompt remembers nothing.
  Prompts.Cancel();
  fm.Prepare(doc->Image.get(), 0, doc.get());
  Prompts.Answer({7});
  fm.Prepare(doc->Image.get(), 0, doc.get());
  EXPECT_EQ(Prompts.Asked[5].Start[0], 0);
  // Strength of 24 is never remembered.
  Prompts.Answer({44});
  fm.Prepare(doc->Image.get(), 24, doc.get());
  Prompts.Answer({44});
  fm.Prepare(doc->Image.get(), 24, doc.get());
  EXPECT_EQ(Prompts.Asked[7].Start[0], 20);
}

TEST_F(Registry, BandPromptStartsAtTheRectangleAndOrdersTheValues) {
  auto doc = MakeDoc(80, 40);
  doc->SelectRect(10, 50, 3, 30);
  TFilterManager fm(&Prompts);
  Prompts.Answer({50, 10});
  fm.Prepare(doc->Image.get(), 43, doc.get());
  EXPECT_EQ(Prompts.Asked[0].Caption, " Min X , Max X ? ");
  EXPECT_EQ(Prompts.Asked[0].Start[0], 10);
  EXPECT_EQ(Prompts.Asked[0].Start[1], 50);
  EXPECT_FALSE(Prompts.Asked[0].Remember);
  EXPECT_EQ(fm.Params[0], 10);
  EXPECT_EQ(fm.Params[1], 50);
}

TEST_F(Registry, ShiftOutsideTheImageIsRefused) {
  auto doc = MakeDoc(20, 10);
  TFilterManager fm(&Prompts);
  Prompts.Answer({20, 0});  // |dx| must stay within width - 1
  Prompts.Answer({19, -9});
  fm.Prepare(doc->Image.get(), 47, doc.get());
  EXPECT_EQ(Prompts.Invalid.size(), 1u);
  EXPECT_EQ(fm.Params[0], 19);
  EXPECT_EQ(fm.Params[1], -9);
}

TEST_F(Registry, StoredRecordLayoutAndRoundTrip) {
  TFilterManager fm(nullptr);
  for (int i = 0; i < 8; ++i) fm.Params[i] = i * 1.5 - 2;
  fm.OpId = 58;
  fm.AskOnApply = 1;
  fm.TextParam = "a+b\xC3\xA9";  // "a+bé": 4 UTF-16 units
  std::ostringstream out;
  fm.SaveToStream(out);
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 76u + 8u);
  double p3;
  std::memcpy(&p3, bytes.data() + 24, 8);
  EXPECT_EQ(p3, 2.5);
  const unsigned char* u = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(u[64], 58);
  EXPECT_EQ(u[65] | u[66] | u[67], 0);
  EXPECT_EQ(u[68], 1);
  EXPECT_EQ(u[72], 4);
  EXPECT_EQ(u[76], 'a');
  EXPECT_EQ(u[77], 0);
  EXPECT_EQ(u[82], 0xE9);  // é, UTF-16LE
  EXPECT_EQ(u[83], 0);

  TFilterManager back(nullptr);
  std::istringstream in(bytes);
  ASSERT_TRUE(back.LoadFromStream(in));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.Params[i], fm.Params[i]);
  EXPECT_EQ(back.OpId, 58);
  EXPECT_EQ(back.AskOnApply, 1);
  EXPECT_EQ(back.TextParam, fm.TextParam);

  // Only 12 bits of the length count; a cut record is refused.
  std::string cut = bytes.substr(0, 80);
  std::istringstream shortIn(cut);
  EXPECT_FALSE(back.LoadFromStream(shortIn));
  std::string big = bytes;
  big[73] = 0x10;  // length 0x1004 reads as 4
  std::istringstream bigIn(big);
  ASSERT_TRUE(back.LoadFromStream(bigIn));
  EXPECT_EQ(back.TextParam, fm.TextParam);
}

TEST(RegistryLists, StoredListsFileRoundTripAndBadCounts) {
  const std::string dir = testutil::ScratchDir();
  TOperationLists lists;
  for (int l = 0; l < 4; ++l)
    for (int i = 0; i < l; ++i) {
      auto fm = std::make_unique<TFilterManager>(nullptr);
      fm->OpId = static_cast<uint8_t>(10 * l + i);
      fm->Params[0] = i;
      lists.Lists[l].push_back(std::move(fm));
    }
  const std::string path = dir + "/KOMacroU.ini";
  ASSERT_TRUE(lists.Save(path));
  TOperationLists back;
  ASSERT_TRUE(back.Load(path));
  for (int l = 0; l < 4; ++l) {
    ASSERT_EQ(back.Lists[l].size(), static_cast<size_t>(l));
    for (int i = 0; i < l; ++i) EXPECT_EQ(back.Lists[l][static_cast<size_t>(i)]->OpId, 10 * l + i);
  }
  // A count of 100 in the first list: that list and the ones after it stay empty.
  std::string bytes = testutil::ReadFile(path);
  bytes[0] = 100;
  testutil::WriteFile(path, bytes);
  ASSERT_TRUE(back.Load(path));
  for (auto& l : back.Lists) EXPECT_TRUE(l.empty());
  // Cut in the middle of a record: the lists read before it stay.
  bytes = testutil::ReadFile(dir + "/KOMacroU.ini");
  bytes[0] = 0;
  testutil::WriteFile(path, bytes.substr(0, bytes.size() - 10));
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.Lists[1].size(), 1u);
  EXPECT_EQ(back.Lists[2].size(), 2u);
  EXPECT_TRUE(back.Lists[3].empty());
}

// Operations whose result is merged back through the selection weights: a pixel outside the
// selection keeps its value, a half-weighted one moves half way.
TEST_F(Registry, ListedOperationsMergeThroughTheMask) {
  struct {
    int Op;
    std::vector<double> Answer;
  } cases[] = {{0, {100}}, {1, {100}}, {2, {3}}, {3, {4}}, {49, {5000, -1}}, {50, {10, 7}}};
  for (const auto& c : cases) {
    auto doc = MakeDoc(10, 8);
    auto plain = MakeDoc(10, 8);
    doc->Image->Mask.SetWeight(2, 3, 65535);
    doc->Image->Mask.SetWeight(4, 3, 32768);
    Prompts.Answer(c.Answer);
    ASSERT_TRUE(ApplyOperationToDocument(doc.get(), c.Op, &Prompts, Options).Ran) << c.Op;
    Prompts.Answer(c.Answer);
    ASSERT_TRUE(ApplyOperationToDocument(plain.get(), c.Op, &Prompts, Options).Ran) << c.Op;
    const TBWImage& got = doc->Image->MainPlane;
    const TBWImage& full = plain->Image->MainPlane;
    const float old00 = 0, old43 = 4 + 3000;
    EXPECT_EQ(got.At(0, 0), old00) << c.Op;
    EXPECT_EQ(got.At(2, 3), full.At(2, 3)) << c.Op;
    const float f = 32768 / 65535.0f;
    EXPECT_FLOAT_EQ(got.At(4, 3), full.At(4, 3) * f + (1 - f) * old43) << c.Op;
  }
}

TEST_F(Registry, RepairBlendsASoftSelectionOnce) {
  auto doc = MakeDoc(10, 8);
  doc->Image->Mask.SetWeight(4, 3, 16384);
  Prompts.Answer({3});
  ASSERT_TRUE(ApplyOperationToDocument(doc.get(), 8, &Prompts, Options).Ran);
  const float fresh = (4 + 2000 + 4 + 4000) * 0.5f, old = 4 + 3000;
  const float f = 16384 / 65535.0f;
  EXPECT_FLOAT_EQ(doc->Image->MainPlane.At(4, 3), fresh * f + (1 - f) * old);
  EXPECT_EQ(doc->Image->MainPlane.At(5, 3), 5 + 3000);
}

TEST_F(Registry, FailingOperationRestoresTheImageAndEmptiesUndo) {
  auto doc = MakeDoc(10, 8);
  auto before = Copy(*doc->Image);
  // The band collapse reports progress per row: cancelling it in the middle fails the operation
  // with the image partly changed.
  int calls = 0;
  TProgressScope cancel([&](int, int, int, int) { return ++calls < 3; });
  Prompts.Answer({2, 5});
  TOperationOutcome r = ApplyOperationToDocument(doc.get(), 43, &Prompts, Options);
  if (calls == 0) GTEST_SKIP() << "the collapse reports no progress";
  EXPECT_TRUE(r.Failed);
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
  EXPECT_FALSE(doc->CanUndo());
  EXPECT_EQ(BackupImage().Serial, 0);
}

TEST_F(Registry, MissingParametersOfALoadedRecordFailSafely) {
  auto doc = MakeDoc(10, 8);
  auto before = Copy(*doc->Image);
  TFilterManager fm(nullptr);
  fm.OpId = 0;  // Params all "not set"
  doc->SnapshotForUndo();
  fm.Apply(*doc);
  EXPECT_TRUE(fm.Failed);
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
}

TEST_F(Registry, DuplicateOneOpsWorksOnACopy) {
  auto doc = MakeDoc(10, 8);
  auto before = Copy(*doc->Image);
  Options.DuplicateOneOps = true;
  TOperationOutcome r = ApplyOperationToDocument(doc.get(), 31, &Prompts, Options);
  ASSERT_TRUE(r.Ran);
  ASSERT_TRUE(r.NewDocument);
  EXPECT_EQ(r.Target, r.NewDocument);
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
  EXPECT_EQ(r.NewDocument->Image->MainPlane.At(0, 0), 9.0f);
  EXPECT_TRUE(r.NewDocument->CanUndo());
}

TEST_F(Registry, OutsideValueComesFromThePreferences) {
  auto doc = MakeDoc(10, 8);
  Options.OutSideValue = 77;
  Prompts.Answer({2, 0});
  ASSERT_TRUE(ApplyOperationToDocument(doc.get(), 47, &Prompts, Options).Ran);
  EXPECT_EQ(doc->Image->MainPlane.At(0, 5), 77);
  EXPECT_EQ(doc->Image->MainPlane.At(2, 5), 5000);
}

TEST_F(Registry, FillDialogKeepsValueNoiseModeAndStartsAtTheSelection) {
  auto doc = MakeDoc(30, 30);
  doc->SelectRect(10, 19, 20, 29);
  Prompts.Fill = TFillAnswer{100, 0, 0, 10, 20, 19, 29};
  TOperationOutcome r = ApplyOperationToDocument(doc.get(), 59, &Prompts, Options);
  ASSERT_TRUE(r.Ran);
  int filled = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) filled += doc->Image->MainPlane.At(x, y) == 100;
  EXPECT_EQ(filled, 100);
  ASSERT_EQ(Prompts.FillAsked.size(), 1u);
  EXPECT_EQ(Prompts.FillAsked[0].Caption, "Fill inside");
  EXPECT_EQ(Prompts.FillAsked[0].Start.X1, 10);
  EXPECT_EQ(Prompts.FillAsked[0].Start.Y2, 29);
  // The next use starts from value 100; cancelling changes nothing.
  Prompts.CancelFill = true;
  auto before = Copy(*doc->Image);
  EXPECT_TRUE(ApplyOperationToDocument(doc.get(), 60, &Prompts, Options).Cancelled);
  EXPECT_EQ(Prompts.FillAsked[1].Start.Value, 100);
  EXPECT_EQ(Prompts.FillAsked[1].Caption, "Fill outside");
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
}

TEST_F(Registry, FlipThroughTheRegistryIsUndoableWithItsAnnotations) {
  auto doc = MakeDoc(10, 8);
  auto a = std::make_unique<TAnnotation>();
  a->X1 = 1, a->Y1 = 2, a->X2 = 3, a->Y2 = 4;
  doc->Annotations.Add(std::move(a));
  ASSERT_TRUE(ApplyOperationToDocument(doc.get(), 31, &Prompts, Options).Ran);
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 8);
  EXPECT_TRUE(doc->Image->Modified);
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_EQ(doc->Annotations.Item(0)->X1, 1);
  EXPECT_EQ(doc->Image->MainPlane.At(0, 0), 0);
}

namespace {

// Answers every prompt with the values it starts from, and offers a second image of the same
// size: the answers any operation accepts.
class TStartAnswers : public TPromptHost {
 public:
  TAstroDocument* Second = nullptr;
  int Asked = 0, Chosen = 0;
  bool AskNumbers(const TPromptSetup& s, double values[3]) override {
    ++Asked;
    for (int i = 0; i < s.FieldCount; ++i) values[i] = s.Start[i];
    return true;
  }
  bool AskText(const TPromptSetup&, std::string& text) override {
    ++Asked;
    text = "1";
    return true;
  }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    ++Asked;
    a = p.Start;
    a.Value = 7;
    return true;
  }
  void ShowInvalid(const std::string&, const std::string&) override {}
  TAstroDocument* ChooseDocument(TAstroDocument*, const std::string&) override {
    ++Chosen;
    return Second;
  }
};

bool SameBounds(const TPlaneRect& a, const TPlaneRect& b) {
  return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
}

}  // namespace

// Every number of the registry either runs, undoably, or fails as unavailable before asking or
// changing anything; and each flag holds for what the operation does to the undo copy, the view
// and the selection.
TEST(RegistryTable, EveryNumberRunsOrFailsCleanlyAndItsFlagsHold) {
  for (const TOperation& op : OperationTable()) {
    SCOPED_TRACE(std::to_string(op.Number) + " " + op.Name);
    ResetPromptMemory();
    auto doc = MakeDoc(12, 10, true);
    auto second = MakeDoc(12, 10, true);
    auto before = Copy(*doc->Image);
    TAstroDocument::DiscardUndo();
    TStartAnswers prompts;
    prompts.Second = second.get();

    // A live preview window refuses the flagged ones before anything else.
    if (op.Has(kOpNotWithPreview)) {
      TOperationOutcome r = ApplyOperationToDocument(doc.get(), op.Number, &prompts, TDocOptions(), true);
      EXPECT_FALSE(r.Ran || r.Failed || r.Cancelled);
      EXPECT_EQ(prompts.Asked, 0);
    }

    TOperationOutcome r = ApplyOperationToDocument(doc.get(), op.Number, &prompts, TDocOptions());
    if (!op.Available()) {
      EXPECT_TRUE(r.Failed);
      EXPECT_EQ(r.Message, std::string(op.Name) + " is not available");
      EXPECT_EQ(prompts.Asked + prompts.Chosen, 0);
      EXPECT_TRUE(SamePixels(*doc->Image, *before));
      EXPECT_FALSE(doc->CanUndo());
      EXPECT_FALSE(doc->Image->Modified);
      continue;
    }
    ASSERT_TRUE(r.Ran) << r.Message;
    EXPECT_EQ(prompts.Chosen > 0, op.Has(kOpTwoImages));
    if (op.Has(kOpResetsView)) { EXPECT_EQ(doc->Image->ViewLow, 0); }
    ASSERT_TRUE(doc->CanUndo());
    ASSERT_TRUE(doc->UndoRedo());
    EXPECT_TRUE(SamePixels(*doc->Image, *before)) << "undo gives the image back";

    // With a selection and no undo kept: a merging operation still leaves the unselected
    // pixels alone, and the selection's bounds follow wherever the operation moved it.
    auto masked = MakeDoc(12, 10, true);
    auto plain = Copy(*masked->Image);
    masked->KeepsUndo = false;
    TAMask& mask = masked->Image->Mask;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) mask.SetWeight(x, y, 65535);
    mask.Changed();
    mask.Bounds();  // cached now
    prompts.Second = second.get();
    ASSERT_TRUE(ApplyOperationToDocument(masked.get(), op.Number, &prompts, TDocOptions()).Ran);
    TAMask fresh;
    fresh.SetSize(mask.Width, mask.Height);
    fresh.CopyFrom(mask);
    EXPECT_TRUE(SameBounds(mask.Bounds(), fresh.Bounds())) << "the outline follows the mask";
    if (op.Has(kOpMergesWithUndoCopy)) {
      EXPECT_EQ(masked->Image->MainPlane.At(8, 7), plain->MainPlane.At(8, 7)) << "outside the selection";
    }
  }
  EXPECT_EQ(FindOperation(static_cast<int>(OperationTable().size())), nullptr);
  EXPECT_EQ(FindOperation(-1), nullptr);
}

// A stored record of a number the registry does not carry (the record keeps 8 bits of it)
// fails without touching the image.
TEST_F(Registry, StoredRecordOfAnUnknownNumberFails) {
  auto doc = MakeDoc(10, 8);
  auto before = Copy(*doc->Image);
  TFilterManager fm(nullptr);
  fm.OpId = 200;
  fm.Apply(*doc);
  EXPECT_TRUE(fm.Failed);
  EXPECT_NE(fm.ErrorMessage.find("is not available"), std::string::npos);
  EXPECT_TRUE(SamePixels(*doc->Image, *before));
}
