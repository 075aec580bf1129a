// Operation names, the prompt table and the preparing of a record.
#include "doc/uFilMan.h"

#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

namespace {

const char* const kOpNames[kOperationCount] = {
    "Add offset", "Add pedestal", "Multiply", "Divide", "Linear scaling", "Logaritmic scaling",
    "Exponential scaling", "Median adaptive", "Repair row", "Repair column",
    "Hot pixels, singles", "Hot pixels, groups", "Hot pixels, Bayer", "Deinterlace",
    "Deblooming", "Red channel", "Green channel", "Blue channel", "Low pass Gauss",
    "Median N x N", "Median Circle N x N", "Dilation N x N", "Erosion N x N",
    "Reduce color fringes", "High pass", "High pass adaptive", "Low pass", "Low pass adaptive",
    "Average N x N", "Average Circle N x N", "Ring median", "Flip horizontal", "Flip vertical",
    "Flip rows", "Sobel", "Prewitt", "Freeman", "Kirsch", "Remove gradient adaptive div.",
    "Remove gradient adaptive sub.", "Remove gradient vignetting", "Remove gradient linear",
    "Remove gradient lin. + vig.", "X binning average", "Y binning average", "X binning median",
    "Y binning median", "Shift", "Gradient", "Clamp minimum", "Clamp maximum", "White balance",
    "DDP", "Denoise", "Unsharp mask", "Unsharp mask adaptive", "Rotation", "Isophotes",
    "Formula", "Fill inside", "Fill outside", "Add image", "Subtract", "Multiply", "Divide",
    "Minimum", "Maximum", "Distance", "Average", "Align", "Normalize background", "Defect map",
    "Dark Frame optimization", "Resize", "Binning 2x2", "Remove stars"};

TPromptHost* gHost = nullptr;

TPromptField Field(double min, double max, double def, double inc, bool decimals) {
  TPromptField f;
  f.Min = min, f.Max = max, f.Default = def, f.Increment = inc, f.Decimals = decimals;
  return f;
}

TPromptSetup One(const std::string& caption, const std::string& unit, double min, double max,
                double def, double inc, bool decimals, bool remember = true) {
  TPromptSetup s;
  s.Kind = TPromptKind::Ask1f;
  s.Caption = caption;
  s.Unit = unit;
  s.FieldCount = 1;
  s.Fields[0] = Field(min, max, def, inc, decimals);
  s.Remember = remember;
  return s;
}

TPromptSetup Two(const std::string& caption, TPromptField f1, TPromptField f2, bool remember = true) {
  TPromptSetup s;
  s.Kind = TPromptKind::Ask2f;
  s.Caption = caption;
  s.FieldCount = 2;
  s.Fields[0] = f1;
  s.Fields[1] = f2;
  s.Remember = remember;
  return s;
}

// The three-number dialog's own field set-up: one decimal, up to 20000, and an angle.
TPromptSetup Three(const std::string& caption) {
  TPromptSetup s;
  s.Kind = TPromptKind::Ask3f;
  s.Caption = caption;
  s.FieldCount = 3;
  s.Fields[0] = Field(0, 20000, 0, 1, true);
  s.Fields[1] = Field(0, 20000, 0, 1, true);
  s.Fields[2] = Field(-360, 360, 0, 1, true);
  return s;
}

double ShownValue(const TPromptField& f, double v) {
  if (!std::isfinite(v)) v = f.Default;
  if (f.Min < f.Max) v = std::clamp(v, f.Min, f.Max);
  if (!f.Decimals) v = std::nearbyint(v);
  return v;
}

}  // namespace

const char* OpName(int op) { return op >= 0 && op < kOperationCount ? kOpNames[op] : ""; }

void SetPromptHost(TPromptHost* host) { gHost = host; }
TPromptHost* PromptHost() { return gHost; }

TPromptMemory& PromptMemory() {
  static TPromptMemory memory;
  return memory;
}

void ResetPromptMemory() { PromptMemory() = TPromptMemory(); }

bool TPromptField::Accepts(double v) const {
  if (!std::isfinite(v)) return false;
  return Min == Max || (v >= Min && v <= Max);
}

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
    for (int i = 0; i < setup.FieldCount; ++i) values[i] = setup.Start[i];
    if (!host->AskNumbers(setup, values)) return false;
    bool valid = true;
    for (int i = 0; i < setup.FieldCount; ++i) {
      if (!setup.Fields[i].Decimals && std::isfinite(values[i])) values[i] = std::nearbyint(values[i]);
      valid = valid && setup.Fields[i].Accepts(values[i]);
    }
    if (valid) {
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
    if (setup.Kind == TPromptKind::Ask1f)
      host->ShowInvalid(setup.Caption, "\rIncorrect value");
    else
      host->ShowInvalid("Celestor", "Incorrect value");
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The prompt table

TFilterManager::TFilterManager(TPromptHost* prompts) : Prompts(prompts) {
  std::fill(std::begin(Params), std::end(Params), kParamNotSet);
}

TPromptSetup TFilterManager::PromptFor(const TAImage* image) const {
  const int op = OpId;
  const double w1 = MaxX, h1 = MaxY;  // width - 1, height - 1
  switch (op) {
    case 0: return One("Offset ? ", "", -1e15, 1e15, 0, 1, true);
    case 1: return One("Pedestal ? ", "", -65535, 65535, 0, 1, false);
    case 2: return One("Multiplicative coefficient ? ", "x", 0, 1e9, 1, 0.1, true);
    case 3: return One("Divisor ?", "\\", 0.00001, 100000, 2, 0.1, true);
    case 4: return One("Normalization ? ", "", 1, 1e15, 4095, 1, false);
    case 5: return One("Coefficient ? ", "", 0, 1e9, 1000, 100, false);
    case 6: return One("Coefficient ?  ", "", 0, 0.9, 0.002, 0.0005, true);
    case 7: case 10: case 11: case 12: return One("Strength ? ", "%", 0, 100, 30, 1, false);
    case 8:
    case 9: {
      // With a marked point the field starts at its row (column) and refuses smaller ones.
      const int min = op == 8 ? Point1Y : Point1X;
      return One(op == 8 ? "Row ? " : "Column ? ", "", min, op == 8 ? h1 : w1, 0, 1, false,
                 HasPoint);
    }
    case 14: {
      double def = 60000, max = 1e20;
      if (image) {
        const double dmax = image->DataMax, bg = image->Background;
        def = dmax;
        const double p = dmax + 1;
        const bool powerOfTwo = p >= 1 && std::fabs(std::exp2(std::round(std::log2(p))) - p) < 1e-9;
        if (!powerOfTwo) def -= (dmax - bg) / 10;
        def = std::nearbyint(def);
        if (dmax > 65535) def = 65535;
        max = dmax;
      }
      return One("Saturation ? ", "", 0, max, def, def / 10, false);
    }
    case 18: return One("Sigma ? ", "", 0.2, 100, 0.7, 0.1, true);
    case 19: case 20: case 21: case 22: case 23: case 28: case 29:
      return One("Cell size ? ", "", 3, 99, 3, 2, false);
    case 24: case 26: return One("Strength?", "", 0, 100, 20, 1, false, false);
    case 25: case 27:
      return Two("Strength,Adaptive?", Field(0, 100, 20, 1, false), Field(0, 100, 50, 1, false));
    case 30: return One("Radius ? ", "", 1, 5000, 5, 1, false);
    case 43: case 45:
      return Two(" Min X , Max X ? ", Field(0, w1, RectX1, 1, false), Field(1, w1, RectX2, 1, false),
                 !HasRect);
    case 44: case 46:
      return Two(" Min Y , Max Y ? ", Field(0, h1, RectY1, 1, false), Field(1, h1, RectY2, 1, false),
                 !HasRect);
    case 47:
      return Two(" Delta X , Delta Y ? ", Field(-w1, w1, 0, 1, true), Field(-h1, h1, 0, 1, true));
    case 48:
      return Two(" Delta X , Delta Y ?  ", Field(-100, 100, 1, 0.5, true), Field(-100, 100, 1, 0.5, true));
    case 49:
      return Two("Minimum threshold , new value ?", Field(-1e20, 1e20, 0, 1, false),
                 Field(-1e20, 1e20, 0, 1, false));
    case 50:
      return Two("Maximum threshold , new value ?", Field(-1e20, 1e20, 65535, 1, false),
                 Field(-1e20, 1e20, 65535, 1, false));
    case 52: return Three("Threshold, Sigma, Strength ?");
    case 53: return Three("Sigma, Opacity, Kernel ?");
    case 54: return Two("Sigma , Coefficient ?", Field(0, 1e9, 1, 0.1, true), Field(0, 1e9, 1, 0.1, true));
    case 55: return Two("Sigma , Coefficient ? ", Field(0, 1e9, 1, 0.1, true), Field(0, 1e9, 1, 0.1, true));
    case 56: {
      TPromptSetup s = Three(" X , Y , Angle");
      double cx = Point1X, cy = Point1Y;
      if (cx == 0 && cy == 0 && image) cx = (image->Width() - 1) / 2.0, cy = (image->Height() - 1) / 2.0;
      s.Fields[0].Default = cx, s.Fields[0].Max = w1;
      s.Fields[1].Default = cy, s.Fields[1].Max = h1;
      return s;
    }
    case 57: case 75: {
      TPromptSetup s;
      s.Kind = TPromptKind::Dialog;
      s.Caption = OpName(op);
      return s;
    }
    case 58: {
      TPromptSetup s;
      s.Kind = TPromptKind::AskStr;
      s.Caption = "Formula";
      return s;
    }
    case 59: case 60: {
      TPromptSetup s;
      s.Kind = TPromptKind::Fill;
      s.Caption = op == 59 ? "Fill inside" : "Fill outside";
      return s;
    }
    case 73:
      return Two(" X , Y ? ", Field(1, 20000, 320, 1, false), Field(1, 20000, 240, 1, false));
    default: return TPromptSetup();  // no parameters (and 61-72 choose their image on Apply)
  }
}

bool TFilterManager::Ask(const TAImage* image) {
  TPromptSetup setup = PromptFor(image);
  if (setup.Kind == TPromptKind::Fill) {
    if (!Prompts) return false;
    TPromptMemory& mem = PromptMemory();
    TFillPrompt p;
    p.Caption = setup.Caption;
    p.MaxX = MaxX, p.MaxY = MaxY;
    p.RectEnabled = !(image && image->Mask.IsActive());
    p.Start = mem.Fill;
    p.Start.X1 = RectX1, p.Start.Y1 = RectY1, p.Start.X2 = RectX2, p.Start.Y2 = RectY2;
    TFillAnswer a = p.Start;
    // The rectangle fields are integers within the image; an invalid entry keeps the dialog open.
    for (int attempt = 0;; ++attempt) {
      if (attempt >= 100 || !Prompts->AskFill(p, a)) return false;
      const bool ok = std::isfinite(a.Value) && std::isfinite(a.Noise) && a.Noise >= 0 &&
                      a.Noise <= 999999999 && a.Mode >= 0 && a.Mode <= 2 &&
                      (!p.RectEnabled || (a.X1 >= 0 && a.X1 <= MaxX && a.X2 >= 0 && a.X2 <= MaxX &&
                                          a.Y1 >= 0 && a.Y1 <= MaxY && a.Y2 >= 0 && a.Y2 <= MaxY));
      if (ok) break;
      Prompts->ShowInvalid("Celestor", "Incorrect value");
      a = p.Start;
    }
    mem.Fill.Value = a.Value, mem.Fill.Noise = a.Noise, mem.Fill.Mode = a.Mode;
    Params[0] = a.Value;
    Params[1] = a.Noise;
    Params[2] = a.Mode;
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
  if (OpId >= 43 && OpId <= 46 && Params[0] > Params[1]) std::swap(Params[0], Params[1]);
  return true;
}

void TFilterManager::Prepare(const TAImage* image, int op, const TAstroDocument* doc) {
  Failed = 0;
  AskOnApply = 0;
  ErrorMessage.clear();
  OpId = static_cast<uint8_t>(op);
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
    if (doc->PointAtRounded(0, px, py)) Point1X = px, Point1Y = py, HasPoint = true;
    if (doc->PointAtRounded(1, px, py)) Point2X = px, Point2Y = py;
  }
  if (op < 0 || op >= kOperationCount) return;
  if (!Ask(image)) {
    Failed = 1;
    AskOnApply = 1;
  }
}
