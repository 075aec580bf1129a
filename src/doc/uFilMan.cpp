// The prompts' shared rules and the preparing of a record.
#include "doc/uFilMan.h"

#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "doc/Operations.h"
#include "doc/uAstroDoc.h"

namespace {

// The prompt host installed through SetPromptHost; it stays null until one is installed.
TPromptHost* gHost = nullptr;

// A non-finite value falls back to the field's default. It is clamped only when Min < Max, since
// Min == Max means the field has no range. Integer fields are then rounded: Min 1, Max 10, no
// decimals, 12.6 gives 10 and 3.4 gives 3.
double ShownValue(const TPromptField& f, double v) {
  if (!std::isfinite(v)) v = f.Default;
  if (f.Min < f.Max) v = std::clamp(v, f.Min, f.Max);
  if (!f.Decimals) v = std::nearbyint(v);
  return v;
}

}  // namespace

void SetPromptHost(TPromptHost* host) { gHost = host; }
TPromptHost* PromptHost() { return gHost; }

TPromptMemory& PromptMemory() {
  // One process-wide memory is shared by every prompt and made on first use.
  static TPromptMemory memory;
  return memory;
}

// A default memory matches no caption, so the next prompts start from their fields' defaults.
void ResetPromptMemory() { PromptMemory() = TPromptMemory(); }

// Non-finite values are always refused; equal bounds accept any finite value.
bool TPromptField::Accepts(double v) const {
  if (!std::isfinite(v)) return false;
  return Min == Max || (v >= Min && v <= Max);
}

// None succeeds without touching values or text, and any prompt except None fails without a host.
// A text prompt starts from the remembered text only when Remember is set and its caption equals
// the last accepted text caption.
bool RunPrompt(TPromptSetup& setup, TPromptHost* host, double values[3], std::string& text) {
  TPromptMemory& mem = PromptMemory();
  if (setup.Kind == TPromptKind::None) return true;
  if (!host) return false;
  if (setup.Kind == TPromptKind::Dialog) return host->AskDialog(setup);
  if (setup.Kind == TPromptKind::AskStr) {
    setup.StartText = setup.Remember && setup.Caption == mem.CaptionStr ? mem.Text : std::string();
    text = setup.StartText;
    if (!host->AskText(setup, text)) return false;
    mem.CaptionStr = setup.Caption;
    mem.Text = text;
    return true;
  }
  // Numbers: remembered values when the prompt text equals the last accepted one.
  const double* remembered = nullptr;
  // Each number kind keeps its own caption and values, so a 1-value prompt never starts from a
  // 2-value prompt's answer.
  if (setup.Remember) {
    if (setup.Kind == TPromptKind::Ask1f && setup.Caption == mem.Caption1f) remembered = &mem.Value1f;
    if (setup.Kind == TPromptKind::Ask2f && setup.Caption == mem.Caption2f) remembered = mem.Values2f;
    if (setup.Kind == TPromptKind::Ask3f && setup.Caption == mem.Caption3f) remembered = mem.Values3f;
  }
  for (int i = 0; i < setup.FieldCount; ++i)
    setup.Start[i] = ShownValue(setup.Fields[i], remembered ? remembered[i] : setup.Fields[i].Default);
  // The dialog stays open while a field is invalid; a host that keeps answering wrongly is
  // taken as cancelling rather than looping for ever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each attempt shows the start values again, not the rejected answer.
    for (int i = 0; i < setup.FieldCount; ++i) values[i] = setup.Start[i];
    if (!host->AskNumbers(setup, values)) return false;
    bool valid = true;
    for (int i = 0; i < setup.FieldCount; ++i) {
      // Integer fields are rounded before the range check, so 4.6 in a 0..5 field is accepted as
      // 5.
      if (!setup.Fields[i].Decimals && std::isfinite(values[i])) values[i] = std::nearbyint(values[i]);
      valid = valid && setup.Fields[i].Accepts(values[i]);
    }
    if (valid) {
      // Only an accepted answer is remembered, under its caption.
      if (setup.Kind == TPromptKind::Ask1f) mem.Caption1f = setup.Caption, mem.Value1f = values[0];
      if (setup.Kind == TPromptKind::Ask2f) {
        mem.Caption2f = setup.Caption;
        std::copy(values, values + 2, mem.Values2f);
      }
      if (setup.Kind == TPromptKind::Ask3f) {
        mem.Caption3f = setup.Caption;
        std::copy(values, values + 3, mem.Values3f);
      }
      return true;
    }
    // The message is built from the ranges of the prompt's fields.
    const std::string text = IncorrectValueText(FieldRanges(setup.Fields, setup.FieldCount).data(),
                                                setup.FieldCount);
    // A single field shows the message under its own caption after a carriage return; several
    // fields use the program title.
    if (setup.Kind == TPromptKind::Ask1f)
      host->ShowInvalid(setup.Caption, std::string("\r").append(text));
    else
      host->ShowInvalid("Celestor", text);
  }
  // A hundred refused answers count as a cancel.
  return false;
}

std::array<TValueRange, 3> FieldRanges(const TPromptField* fields, int count) {
  std::array<TValueRange, 3> ranges{};
  // At most three ranges are filled; later slots stay value-initialised.
  for (int i = 0; i < std::min(count, 3); ++i) ranges[size_t(i)] = {fields[i].Min, fields[i].Max};
  return ranges;
}

// ---------------------------------------------------------------------------------------------
// Preparing a record

TFilterManager::TFilterManager(TPromptHost* prompts) : Prompts(prompts) {
  // Every slot reads kParamNotSet until a prompt fills it.
  std::fill(std::begin(Params), std::end(Params), kParamNotSet);
}

bool TFilterManager::Ask(const TAImage* image) {
  const TOperation* op = FindOperation(OpId);
  // An operation without a prompt needs nothing asked, so Ask succeeds.
  if (!op || !op->Prompt) return true;  // no parameters (two-image operations choose on Apply)
  TPromptSetup setup = op->Prompt(*this, image);
  if (setup.Kind == TPromptKind::Fill) {
    if (!Prompts) return false;
    TPromptMemory& mem = PromptMemory();
    TFillPrompt p;
    p.Caption = setup.Caption;
    p.MaxX = MaxX, p.MaxY = MaxY;
    // With an active mask the rectangle fields are disabled and not checked.
    p.RectEnabled = !(image && image->Mask.IsActive());
    // Value, noise and mode start from the last accepted fill; the rectangle always starts from
    // the current selection.
    p.Start = mem.Fill;
    p.Start.X1 = RectX1, p.Start.Y1 = RectY1, p.Start.X2 = RectX2, p.Start.Y2 = RectY2;
    TFillAnswer a = p.Start;
    // The rectangle fields are integers within the image; an invalid entry keeps the dialog open.
    for (int attempt = 0;; ++attempt) {
      // Cancelling or 100 refused entries abandon the prompt.
      if (attempt >= 100 || !Prompts->AskFill(p, a)) return false;
      const bool ok = std::isfinite(a.Value) && std::isfinite(a.Noise) && a.Noise >= 0 &&
                      a.Noise <= 999999999 && a.Mode >= 0 && a.Mode <= 2 &&
                      (!p.RectEnabled || (a.X1 >= 0 && a.X1 <= MaxX && a.X2 >= 0 && a.X2 <= MaxX &&
                                          a.Y1 >= 0 && a.Y1 <= MaxY && a.Y2 >= 0 && a.Y2 <= MaxY));
      if (ok) break;
      Prompts->ShowInvalid("Celestor", "Incorrect value");
      // After a refusal the dialog reopens with the start values.
      a = p.Start;
    }
    mem.Fill.Value = a.Value, mem.Fill.Noise = a.Noise, mem.Fill.Mode = a.Mode;
    Params[0] = a.Value;
    Params[1] = a.Noise;
    Params[2] = a.Mode;
    // Params holds the rectangle as 4 X1, 5 Y1, 6 X2, 7 Y2.
    Params[4] = a.X1, Params[6] = a.X2, Params[5] = a.Y1, Params[7] = a.Y2;
    return true;
  }
  double values[3] = {0, 0, 0};
  std::string text;
  if (!RunPrompt(setup, Prompts, values, text)) return false;
  if (setup.Kind == TPromptKind::AskStr) {
    if (text.empty()) return false;  // an empty formula counts as cancelled
    TextParam = text;
    return true;
  }
  for (int i = 0; i < setup.FieldCount; ++i) Params[i] = values[i];
  // With SortPair the first two values come out ascending: 5 and 2 become 2 and 5.
  if (setup.SortPair && Params[0] > Params[1]) std::swap(Params[0], Params[1]);
  return true;
}

void TFilterManager::Prepare(const TAImage* image, int op, const TAstroDocument* doc) {
  // Every field is reset here, so nothing carries over from a previous operation.
  Failed = 0;
  AskOnApply = 0;
  ErrorMessage.clear();
  OpId = static_cast<uint8_t>(op);
  // Without an image the bounds stay at 19999.
  MaxX = MaxY = 19999;
  Point1X = Point1Y = Point2X = Point2Y = 0;
  HasRect = HasPoint = false;
  std::fill(std::begin(Params), std::end(Params), kParamNotSet);
  TextParam = "void";
  RectX1 = RectY1 = 0;
  RectX2 = MaxX, RectY2 = MaxY;
  if (image) {
    MaxX = image->Width() - 1;
    MaxY = image->Height() - 1;
    RectX2 = MaxX, RectY2 = MaxY;
  }
  if (doc) {
    int x1, x2, y1, y2;
    HasRect = doc->GetSelectionRect(x1, x2, y1, y2);
    RectX1 = x1, RectX2 = x2, RectY1 = y1, RectY2 = y2;
    int px, py;
    // Only the first point sets HasPoint; the second point's coordinates are stored without a
    // flag.
    if (doc->PointAtRounded(0, px, py)) Point1X = px, Point1Y = py, HasPoint = true;
    if (doc->PointAtRounded(1, px, py)) Point2X = px, Point2Y = py;
  }
  // An unknown operation leaves the record prepared, unprompted, with Failed still 0.
  if (!FindOperation(op)) return;
  // A cancelled or refused prompt marks the record failed and asks again on apply.
  if (!Ask(image)) {
    Failed = 1;
    AskOnApply = 1;
  }
}
