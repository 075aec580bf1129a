// Who owns a document: the document set, from the moment its view is made until it is closed.
// A command that makes a new image and is cancelled leaves neither a window nor a document;
// a made document nobody keeps is closed; closing frees (the sanitizer build watches the rest).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "doc/Commands.h"
#include "doc/DocTestUtil.h"
#include "doc/uAstroDoc.h"
#include "ops/Progress.h"

using doctest::MakeDoc;
using doctest::TFactoryScope;
using doctest::TFakeFactory;

TEST(DocumentOwnership, CancelledCommandsLeaveNoWindowAndNoDocument) {
  struct TCase {
    const char* Id;
    std::vector<std::string> Args;
  };
  const TCase cases[] = {{"resize", {"2"}}, {"rotate", {"30"}}, {"rotate-left", {}}, {"bin", {"2"}}};
  for (const bool windows : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Id) + (windows ? " with windows" : " headless"));
      TFakeFactory factory;
      std::optional<TFactoryScope> scope;
      if (windows) scope.emplace(&factory);
      const int headless = HeadlessDocumentCount();
      TAstroDocument* src = TAstroDocument::CreateView(MakeDoc(300, 200), 0);
      ASSERT_TRUE(src);
      TAstroDocument* made = nullptr;
      std::string message;
      {
        TProgressScope cancel([](int, int, int, int) { return false; });
        EXPECT_NE(RunCommandArgs(*src, c.Id, c.Args, made, message), TCommandStatus::Done);
      }
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(factory.Docs.size(), windows ? 1u : 0u) << "the window made for it is gone";
      EXPECT_EQ(HeadlessDocumentCount(), headless + (windows ? 0 : 1));
      // Without the cancel the new image stays in the set until it is closed.
      ASSERT_EQ(RunCommandArgs(*src, c.Id, c.Args, made, message), TCommandStatus::Done) << message;
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(factory.Docs.size(), windows ? 2u : 0u);
      EXPECT_EQ(made->HasView(), windows);
      EXPECT_EQ(HeadlessDocumentCount(), headless + (windows ? 0 : 2));
      made->Close();
      src->Close();
      EXPECT_TRUE(factory.Docs.empty());
      EXPECT_EQ(HeadlessDocumentCount(), headless);
    }
  }
}

TEST(DocumentOwnership, AMadeDocumentNobodyKeepsIsClosed) {
  testutil::TRecordingNotifier shown;
  TFakeFactory factory;
  TFactoryScope scope(&factory);
  TAstroDocument* doc = TAstroDocument::CreateView(MakeDoc(8, 8), 0);
  ASSERT_TRUE(doc);
  {
    TMadeDocument dropped = doc->Duplicate();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(factory.Docs.size(), 2u);
  }
  EXPECT_EQ(factory.Docs.size(), 1u);
  TAstroDocument* kept = doc->Duplicate().Keep();
  ASSERT_TRUE(kept);
  EXPECT_EQ(factory.Docs.size(), 2u);
  kept->Close();
  doc->Close();
  EXPECT_TRUE(factory.Docs.empty());
  // A window that cannot be made: the document is gone at once, the user told.
  factory.Fail = true;
  EXPECT_EQ(TAstroDocument::CreateView(MakeDoc(8, 8), 0), nullptr);
  EXPECT_EQ(shown.Shown.size(), 1u);
  EXPECT_TRUE(factory.Docs.empty());
}
