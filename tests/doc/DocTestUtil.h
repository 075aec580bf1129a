// Builders and fakes shared by the document and registry tests: documents without a window,
// a view that records what the document asked of it, and a prompt host that answers from a
// script.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"

namespace doctest {

// A w x h document whose pixels all differ: x + 1000 y (+ 100000 per colour plane).
inline std::unique_ptr<TAstroDocument> MakeDoc(int w, int h, bool color = false, bool isFloat = true) {
  auto doc = TAstroDocument::NewBlank(w, h, color, true);
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = doc->Image->Plane(i))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->Row(y)[x] = float(x + 1000 * y + 100000 * i);
  doc->Image->IsFloat = isFloat;
  doc->Image->SetDefaultHeader(-32);
  doc->RecomputeStatistics();
  doc->Image->Modified = false;
  return doc;
}

inline bool SamePixels(const TAImage& a, const TAImage& b) {
  if (!a.SameSize(b, true)) return false;
  for (int i = 0; i < 3; ++i) {
    const TBWImage* p = a.Plane(i);
    const TBWImage* q = b.Plane(i);
    if (!p) continue;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (p->At(x, y) != q->At(x, y) && !(std::isnan(p->At(x, y)) && std::isnan(q->At(x, y))))
          return false;
  }
  return true;
}

inline std::unique_ptr<TAImage> Copy(const TAImage& src) {
  auto im = std::make_unique<TAImage>();
  src.CloneInto(*im);
  return im;
}

// Records every call the document makes on its window.
class TFakeView : public TDocView {
 public:
  std::vector<std::string> Calls;
  std::string Caption;
  int ZoomCode = 0;
  bool PendingHeaderEdits = false;

  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : Calls) n += c == call;
    return n;
  }
  void UpdateViews() override { Calls.push_back("UpdateViews"); }
  void UpdateOverlays() override { Calls.push_back("UpdateOverlays"); }
  void SetCaption(const std::string& caption, bool) override {
    Caption = caption;
    Calls.push_back("SetCaption");
  }
  void ShowStatus(int panel, const std::string& text) override {
    Calls.push_back("Status" + std::to_string(panel) + ":" + text);
  }
  void Show() override { Calls.push_back("Show"); }
  void CloseViews() override { Calls.push_back("CloseViews"); }
  int Zoom() const override { return ZoomCode; }
  void SetZoom(int code, bool) override { ZoomCode = code; }
  void ViewCentre(int& x, int& y) const override { x = y = 7; }
  bool HeaderEditsPending() const override { return PendingHeaderEdits; }
  bool ApplyHeaderEdits() override {
    if (RefuseHeaderEdits) return false;
    PendingHeaderEdits = false;
    return true;
  }
  bool RefuseHeaderEdits = false;
  void ClearHeaderEdits() override { PendingHeaderEdits = false; }
  void ImageShapeChanged() override { Calls.push_back("ImageShapeChanged"); }
};

// A document set that makes a recording view for every document it takes, and owns them.
class TFakeFactory : public TDocViewFactory {
 public:
  std::vector<std::unique_ptr<TFakeView>> Views;
  std::vector<std::unique_ptr<TAstroDocument>> Docs;  // freed before the views
  bool Fail = false;
  TDocView* CreateView(std::unique_ptr<TAstroDocument> doc, int zoom) override {
    if (Fail) return nullptr;
    Docs.push_back(std::move(doc));
    Views.push_back(std::make_unique<TFakeView>());
    Views.back()->ZoomCode = zoom;
    return Views.back().get();
  }
  void CloseDocument(TAstroDocument& doc) override {
    std::erase_if(Docs, [&doc](const std::unique_ptr<TAstroDocument>& d) { return d.get() == &doc; });
  }
};

struct TFactoryScope {
  explicit TFactoryScope(TDocViewFactory* f) { SetDocViewFactory(f); }
  ~TFactoryScope() { SetDocViewFactory(nullptr); }
};

// Answers prompts from a script: each numeric answer is a list of values, or Cancel.
class TScriptPrompts : public TPromptHost {
 public:
  struct TAnswer {
    bool Cancel = false;
    std::vector<double> Values;
  };
  std::deque<TAnswer> Answers;
  std::vector<TPromptSetup> Asked;  // what each prompt showed (with its Start values)
  std::vector<std::string> Invalid;
  TFillAnswer Fill;
  bool CancelFill = false;
  std::vector<TFillPrompt> FillAsked;
  std::string Text;

  void Answer(std::vector<double> v) { Answers.push_back(TAnswer{false, std::move(v)}); }
  void Cancel() { Answers.push_back(TAnswer{true, {}}); }

  bool AskNumbers(const TPromptSetup& setup, double values[3]) override {
    Asked.push_back(setup);
    if (Answers.empty()) return false;
    TAnswer a = Answers.front();
    Answers.pop_front();
    if (a.Cancel) return false;
    for (size_t i = 0; i < a.Values.size() && i < 3; ++i) values[i] = a.Values[i];
    return true;
  }
  bool AskText(const TPromptSetup& setup, std::string& text) override {
    Asked.push_back(setup);
    text = Text;
    return true;
  }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    FillAsked.push_back(p);
    if (CancelFill) return false;
    a = Fill;
    return true;
  }
  void ShowInvalid(const std::string& title, const std::string& text) override {
    Invalid.push_back(title + "|" + text);
  }
};

}  // namespace doctest
