// What the window tests share: a frame wired like the viewer's (document set, view factory,
// prompt host) but whose dialogs, message boxes and browser calls are answered by the test,
// a prompt host that answers from a script, and image files to open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/fChild.h"
#include "app/fMain.h"
#include "app/uCelestor.h"
#include "core/ImaColor.h"
#include "doc/KOMaster.h"
#include "doc/uFilMan.h"
#include "files/ImaFiles.h"
#include "windows/QtClipboard.h"
#include "windows/ToolWindows.h"

namespace guitest {

// Answers every prompt from a script; an empty script cancels.
class TScriptedPrompts : public TPromptHost {
 public:
  std::deque<std::vector<double>> Numbers;
  std::vector<std::string> Asked;  // captions of the prompts shown, in order
  std::string Text;
  TFillAnswer Fill;
  bool FillGiven = false;
  TRectAnswer Rect;
  bool RectGiven = false;
  TResizeAnswer Resize;
  bool ResizeGiven = false;
  TNewImageAnswer NewImage;
  bool NewGiven = false;
  TAstroDocument* Choice = nullptr;
  int Chosen = 0;

  bool AskNumbers(const TPromptSetup& setup, double values[3]) override {
    Asked.push_back(setup.Caption);
    if (Numbers.empty()) return false;
    for (size_t i = 0; i < Numbers.front().size() && i < 3; ++i) values[i] = Numbers.front()[i];
    Numbers.pop_front();
    return true;
  }
  bool AskText(const TPromptSetup& setup, std::string& text) override {
    Asked.push_back(setup.Caption);
    text = Text;
    return !Text.empty();
  }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    Asked.push_back(p.Caption);
    a = Fill;
    return FillGiven;
  }
  void ShowInvalid(const std::string& title, const std::string&) override { Asked.push_back("invalid:" + title); }
  bool AskRect(int, int, TRectAnswer& a) override {
    Asked.push_back("Rectangle ?");
    a = Rect;
    return RectGiven;
  }
  bool AskResize(int, int, TResizeAnswer& a) override {
    Asked.push_back("Resize");
    a = Resize;
    return ResizeGiven;
  }
  bool AskNewImage(TNewImageAnswer& a) override {
    Asked.push_back("Image size ?");
    a = NewImage;
    return NewGiven;
  }
  TAstroDocument* ChooseDocument(TAstroDocument*, const std::string& title) override {
    Asked.push_back("choose:" + title);
    ++Chosen;
    return Choice;
  }
};

// A frame as the viewer sets it up; dialogs are answered by DialogAnswer (cancelled unless a
// test says otherwise), boxes go to Notes, web addresses to Urls.
struct TFrame {
  // First, so that it goes last: what the test registers for this frame goes with it.
  TToolRegistryScope Registry;
  // The windows' services of a test: nothing shown, nothing opened.
  struct TServices : TWindowServices {
    explicit TServices(TFrame& f) : F(f) {}
    bool RunDialog(QDialog& d) override {
      F.DialogTypes.push_back(d.metaObject()->className());
      return F.DialogAnswer ? F.DialogAnswer(d) : false;
    }
    void OpenUrl(const QString& u) override { F.Urls.push_back(u); }
    TFrame& F;
  };

  testutil::TRecordingNotifier Notes;
  TScriptedPrompts Prompts;
  std::vector<QString> Urls;
  std::vector<QDialog*> Dialogs;  // the dialogs run (valid only inside RunDialog)
  std::vector<QString> DialogTypes;
  std::function<bool(QDialog&)> DialogAnswer;
  std::unique_ptr<TMainForm> Form;
  TQtClipboard Clipboard;  // the system clipboard, as the viewer installs it
  TServices Services{*this};

  TFrame() {
    ResetRunTimeOptions();
    SetSystemClipboard(&Clipboard);
    Form = std::make_unique<TMainForm>();
    SetDocumentSet(Form.get());
    SetDocViewFactory(Form.get());
    SetPromptHost(&Prompts);
    SetWindowServices(&Services);
    Form->resize(1000, 760);
    Form->show();
    QApplication::processEvents();
  }
  ~TFrame() {
    for (TMainChild* c : Form->Children()) c->CloseDiscarding();
    QApplication::processEvents();
    SetPromptHost(nullptr);
    SetWindowServices(nullptr);
    SetDocViewFactory(nullptr);
    SetDocumentSet(nullptr);
    Form.reset();
    EmptyClipboard();  // no copy is left for the next test
    SetSystemClipboard(nullptr);
    ResetRunTimeOptions();
  }
  TMainForm& operator*() { return *Form; }
  TMainForm* operator->() { return Form.get(); }

  static void ResetRunTimeOptions() {
    TKOOptions& o = KOOptions();
    o.ShowGrid = false;
    o.ShowSkyOverlay = false;
    o.ShowAnnotations = true;
    o.EditMode = 0;
    o.ResetToDefaults();
    o.ApplyToEngine();
    ResetPromptMemory();
  }
  // The notices shown, "caption|text".
  const std::vector<std::string>& Shown() const { return Notes.Shown; }
};

// A w x h 16-bit FITS file whose pixels all differ.
inline std::string WriteRamp(const std::string& dir, const std::string& name, int w, int h) {
  TAImage img;
  img.Allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.MainPlane.SetPixel(x, y, float(500 + 13 * x + 97 * y));
  img.Header.SetDefaultHeader(w, h, false, 16);
  std::string path = dir + "/" + name, message;
  EXPECT_TRUE(SaveImageFile(img, path, message)) << message;
  return path;
}

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace guitest
