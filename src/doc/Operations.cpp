// The operation rows: names, prompts and run functions. The prompts' texts, ranges and defaults
// are those of the viewer's dialogs; stored records depend on the numbers.
#include "doc/Operations.h"

#include <cmath>
#include <iterator>
#include <string>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/DocGeometry.h"
#include "doc/uAstroDoc.h"
#include "ops/IPRepair.h"
#include "ops/IPTransform.h"

namespace {

// ---- prompt builders ----

TPromptField Field(double min, double max, double def, double inc, bool decimals) {
  // One numeric field of a prompt: its range, starting value, step of the spin control and whether
  // decimals are allowed.
  TPromptField f;
  f.Min = min, f.Max = max, f.Default = def, f.Increment = inc, f.Decimals = decimals;
  return f;
}

// A one-number prompt (Ask1f) with its caption and unit. Remember is true unless a caller passes
// false, as PlainStrength and RepairRow/RepairColumn do.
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

// A two-number prompt (Ask2f) built from two ready fields. It has no unit, and callers that must
// order the pair set SortPair afterwards.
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
  // The caption is the only part that changes. Rotation then moves the two coordinate fields'
  // defaults and maxima onto the image.
  TPromptSetup s;
  s.Kind = TPromptKind::Ask3f;
  s.Caption = caption;
  s.FieldCount = 3;
  s.Fields[0] = Field(0, 20000, 0, 1, true);
  s.Fields[1] = Field(0, 20000, 0, 1, true);
  s.Fields[2] = Field(-360, 360, 0, 1, true);
  return s;
}

// A prompt with only a kind and a caption and no fields. It serves the kinds that bring their own
// input: a formula string, the fill form, an operation's own dialog.
TPromptSetup Kind(TPromptKind kind, const std::string& caption) {
  TPromptSetup s;
  s.Kind = kind;
  s.Caption = caption;
  return s;
}

using R = const TFilterManager&;
using I = const TAImage*;

// The shared prompts below serve several rows each, so changing one changes every operation that
// names it.
TPromptSetup Strength(R, I) { return One("Strength ? ", "%", 0, 100, 30, 1, false); }
TPromptSetup CellSize(R, I) { return One("Cell size ? ", "", 3, 99, 3, 2, false); }
TPromptSetup PlainStrength(R, I) { return One("Strength?", "", 0, 100, 20, 1, false, false); }
TPromptSetup AdaptiveStrength(R, I) {
  return Two("Strength,Adaptive?", Field(0, 100, 20, 1, false), Field(0, 100, 50, 1, false));
}
// A marked point starts the field at its row (column) and refuses smaller ones.
TPromptSetup RepairRow(R r, I) { return One("Row ? ", "", r.Point1Y, r.MaxY, 0, 1, false, r.HasPoint); }
// The field's minimum is the marked point's column. Remember follows HasPoint, so without a marked
// point the answer is not remembered.
TPromptSetup RepairColumn(R r, I) {
  return One("Column ? ", "", r.Point1X, r.MaxX, 0, 1, false, r.HasPoint);
}
// A band starts at the selection; the two ends are taken smaller first.
TPromptSetup BandX(R r, I) {
  // Remember is the negation of HasRect: with a selection the fields start at its X ends and the
  // answer is not kept. SortPair lets the two ends be typed in either order.
  TPromptSetup s = Two(" Min X , Max X ? ", Field(0, r.MaxX, r.RectX1, 1, false),
                       Field(1, r.MaxX, r.RectX2, 1, false), !r.HasRect);
  s.SortPair = true;
  return s;
}
// Same as BandX on the Y axis, using the selection's Y ends and MaxY.
TPromptSetup BandY(R r, I) {
  TPromptSetup s = Two(" Min Y , Max Y ? ", Field(0, r.MaxY, r.RectY1, 1, false),
                       Field(1, r.MaxY, r.RectY2, 1, false), !r.HasRect);
  s.SortPair = true;
  return s;
}
// Without an image the default is 60000 with no practical maximum; with one, the maximum is the
// image's DataMax.
TPromptSetup Saturation(R, I image) {
  double def = 60000, max = 1e20;
  if (image) {
    const double dmax = image->DataMax, bg = image->Background;
    def = dmax;
    const double p = dmax + 1;
    // A DataMax one below a power of two (4095, 65535) counts as a full-scale value and is used
    // unchanged. The p >= 1 guard keeps log2 away from zero and negative values.
    const bool powerOfTwo = p >= 1 && std::fabs(std::exp2(std::round(std::log2(p))) - p) < 1e-9;
    // Otherwise a tenth of the span above background is taken off: DataMax 5000 with background
    // 1000 gives 5000 - 400 = 4600.
    if (!powerOfTwo) def -= (dmax - bg) / 10;
    def = std::nearbyint(def);
    // The 65535 cap is applied after rounding, so it wins for any DataMax above it. The increment
    // is then a tenth of the final default.
    if (dmax > 65535) def = 65535;
    max = dmax;
  }
  return One("Saturation ? ", "", 0, max, def, def / 10, false);
}
// X and Y start at the marked point; their maxima are the record's MaxX and MaxY.
TPromptSetup Rotation(R r, I image) {
  TPromptSetup s = Three(" X , Y , Angle");
  double cx = r.Point1X, cy = r.Point1Y;
  // A point at (0, 0) counts as no point, and the image centre is used instead: a 100 x 80 image
  // gives (49.5, 39.5).
  if (cx == 0 && cy == 0 && image) cx = (image->Width() - 1) / 2.0, cy = (image->Height() - 1) / 2.0;
  s.Fields[0].Default = cx, s.Fields[0].Max = r.MaxX;
  s.Fields[1].Default = cy, s.Fields[1].Max = r.MaxY;
  return s;
}
// Isophotes and star removal have dialogs of their own.
TPromptSetup OwnDialog(R r, I) { return Kind(TPromptKind::Dialog, OpName(r.OpId)); }

// ---- run functions ----

using X = const TOperationRun&;

// Median picks median over average and AlongY picks the axis; both are fixed per row, so rows 43
// to 46 share this one body.
template <bool Median, bool AlongY>
bool Band(X r) {
  // Bounds become integers: values at or below zero, and NaN, give 0; others are capped at 1e8 and
  // rounded, so 12.6 gives 13.
  auto limit = [](double v) { return v > 0 ? static_cast<int>(std::nearbyint(std::min(v, 1e8))) : 0; };
  // Both reads go through Param, so a record missing either bound throws "Missing parameter"
  // before BinFilter runs.
  const double first = r.Param(0), last = r.Param(1);
  return BinFilter(r.Image, limit(first), limit(last), Median, AlongY);
}

// Inside picks FillInside or FillOutside at compile time; rows 59 and 60 share this body.
template <bool Inside>
bool Fill(X r) {
  // The values are discarded: each read only throws "Missing parameter" when that entry is unset,
  // before the fill starts. Index 3 is not checked.
  for (int i : {0, 1, 2, 4, 5, 6, 7}) r.Param(i);
  // Builds the fill parameters from the whole record with a fresh noise seed from NewNoiseSeed.
  const TFillParams p = FillParamsFromRecord(r.Record.Params, NewNoiseSeed());
  if constexpr (Inside)
    FillInside(r.Image, p);
  else
    FillOutside(r.Image, p);
  return true;
}

// Stretches the data from its current minimum and maximum onto 0 to the parameter.
bool Normalize(X r) {
  const double max = r.Param(0);
  TAImage& im = r.Image;
  // The extremes are recomputed first, so the stretch uses the pixels as they are now rather than
  // stale values.
  im.RecomputeMinMax();
  // A flat image (max not above min) or a parameter at or below zero leaves the pixels unchanged,
  // and the row still reports success.
  if (im.DataMax > im.DataMin && max > 0) {
    const double range = double(im.DataMax) - im.DataMin;
    // With min 100, max 1100 and parameter 4095, the two numbers passed are -409.5 and 4.095; v *
    // 4.095 - 409.5 takes 100 to 0 and 1100 to 4095.
    im.Affine(static_cast<float>(-max * im.DataMin / range), static_cast<float>(max / range));
  }
  return true;
}

// Short names for the two flags the table uses most, to keep its rows short.
constexpr uint32_t kMerges = kOpMergesWithUndoCopy, kTwo = kOpTwoImages;

// Numbers 0 ... 75; row i is number i.
constexpr TOperation kOperations[] = {
    {.Number = 0, .Name = "Add offset", .Prompt = [](R, I) { return One("Offset ? ", "", -1e15, 1e15, 0, 1, true); },
     .Run = [](X r) { r.Image.AddConst(r.ParamF(0)); return true; }, .Flags = kMerges},
    {.Number = 1, .Name = "Add pedestal",
     .Prompt = [](R, I) { return One("Pedestal ? ", "", -65535, 65535, 0, 1, false); },
     .Run = [](X r) { r.Image.AddConstWrap(r.ParamF(0)); return true; }, .Flags = kMerges},
    {.Number = 2, .Name = "Multiply",
     .Prompt = [](R, I) { return One("Multiplicative coefficient ? ", "x", 0, 1e9, 1, 0.1, true); },
     .Run = [](X r) { r.Image.MulConst(r.ParamF(0)); return true; }, .Flags = kMerges},
    {.Number = 3, .Name = "Divide", .Prompt = [](R, I) { return One("Divisor ?", "\\", 0.00001, 100000, 2, 0.1, true); },
     .Run = [](X r) {
       // A zero divisor leaves the image unchanged and still reports success. Any other value
       // multiplies by its reciprocal.
       if (const double d = r.Param(0); d != 0) r.Image.MulConst(static_cast<float>(1 / d));
       return true;
     },
     .Flags = kMerges},
    {.Number = 4, .Name = "Linear scaling",
     .Prompt = [](R, I) { return One("Normalization ? ", "", 1, 1e15, 4095, 1, false); }, .Run = Normalize},
    {.Number = 5, .Name = "Logaritmic scaling",
     .Prompt = [](R, I) { return One("Coefficient ? ", "", 0, 1e9, 1000, 100, false); },
     .Run = [](X r) { r.Image.LogScale(r.ParamF(0)); return true; }},
    {.Number = 6, .Name = "Exponential scaling",
     .Prompt = [](R, I) { return One("Coefficient ?  ", "", 0, 0.9, 0.002, 0.0005, true); },
     .Run = [](X r) { r.Image.ExpScale(r.ParamF(0)); return true; }},
    {.Number = 7, .Name = "Median adaptive", .Prompt = Strength},
    {.Number = 8, .Name = "Repair row", .Prompt = RepairRow,
     .Run = [](X r) { RepairRowImage(r.Image, RepairIndexParam(r.Param(0))); return true; }},
    {.Number = 9, .Name = "Repair column", .Prompt = RepairColumn,
     .Run = [](X r) { RepairColumnImage(r.Image, RepairIndexParam(r.Param(0))); return true; }},
    {.Number = 10, .Name = "Hot pixels, singles", .Prompt = Strength},
    {.Number = 11, .Name = "Hot pixels, groups", .Prompt = Strength},
    {.Number = 12, .Name = "Hot pixels, Bayer", .Prompt = Strength},
    {.Number = 13, .Name = "Deinterlace", .Flags = kMerges},
    {.Number = 14, .Name = "Deblooming", .Prompt = Saturation},
    {.Number = 15, .Name = "Red channel", .Run = [](X r) { r.Image.KeepChannel(2); return true; }},
    {.Number = 16, .Name = "Green channel", .Run = [](X r) { r.Image.KeepChannel(1); return true; }},
    {.Number = 17, .Name = "Blue channel", .Run = [](X r) { r.Image.KeepChannel(3); return true; }},
    {.Number = 18, .Name = "Low pass Gauss", .Prompt = [](R, I) { return One("Sigma ? ", "", 0.2, 100, 0.7, 0.1, true); }},
    {.Number = 19, .Name = "Median N x N", .Prompt = CellSize},
    {.Number = 20, .Name = "Median Circle N x N", .Prompt = CellSize},
    {.Number = 21, .Name = "Dilation N x N", .Prompt = CellSize, .Flags = kOpNotWithPreview},
    {.Number = 22, .Name = "Erosion N x N", .Prompt = CellSize, .Flags = kOpNotWithPreview},
    {.Number = 23, .Name = "Reduce color fringes", .Prompt = CellSize},
    {.Number = 24, .Name = "High pass", .Prompt = PlainStrength},
    {.Number = 25, .Name = "High pass adaptive", .Prompt = AdaptiveStrength},
    {.Number = 26, .Name = "Low pass", .Prompt = PlainStrength},
    {.Number = 27, .Name = "Low pass adaptive", .Prompt = AdaptiveStrength},
    {.Number = 28, .Name = "Average N x N", .Prompt = CellSize},
    {.Number = 29, .Name = "Average Circle N x N", .Prompt = CellSize},
    {.Number = 30, .Name = "Ring median", .Prompt = [](R, I) { return One("Radius ? ", "", 1, 5000, 5, 1, false); }},
    {.Number = 31, .Name = "Flip horizontal", .Run = [](X r) { FlipDocument(r.Doc, true); return true; },
     .Flags = kOpMovesMask},
    {.Number = 32, .Name = "Flip vertical", .Run = [](X r) { FlipDocument(r.Doc, false); return true; },
     .Flags = kOpMovesMask},
    {.Number = 33, .Name = "Flip rows", .Run = [](X r) { r.Image.SwapRowPairs(); return true; }},
    {.Number = 34, .Name = "Sobel", .Flags = kOpResetsView},
    {.Number = 35, .Name = "Prewitt", .Flags = kOpResetsView},
    {.Number = 36, .Name = "Freeman", .Flags = kOpResetsView},
    {.Number = 37, .Name = "Kirsch", .Flags = kOpResetsView},
    {.Number = 38, .Name = "Remove gradient adaptive div."},
    {.Number = 39, .Name = "Remove gradient adaptive sub."},
    {.Number = 40, .Name = "Remove gradient vignetting"},
    {.Number = 41, .Name = "Remove gradient linear"},
    {.Number = 42, .Name = "Remove gradient lin. + vig."},
    {.Number = 43, .Name = "X binning average", .Prompt = BandX, .Run = Band<false, false>},
    {.Number = 44, .Name = "Y binning average", .Prompt = BandY, .Run = Band<false, true>},
    {.Number = 45, .Name = "X binning median", .Prompt = BandX, .Run = Band<true, false>},
    {.Number = 46, .Name = "Y binning median", .Prompt = BandY, .Run = Band<true, true>},
    {.Number = 47, .Name = "Shift",
     .Prompt = [](R r, I) {
       // Each shift may run from minus to plus the record's largest coordinate on its axis, with
       // decimals allowed.
       return Two(" Delta X , Delta Y ? ", Field(-r.MaxX, r.MaxX, 0, 1, true), Field(-r.MaxY, r.MaxY, 0, 1, true));
     },
     .Run = [](X r) { ShiftDocument(r.Doc, r.Param(0), r.Param(1)); return true; }},
    {.Number = 48, .Name = "Gradient",
     .Prompt = [](R, I) {
       // Row 48 has a prompt but no run function, so it fails as unavailable. Its prompt still
       // describes the stored parameters.
       return Two(" Delta X , Delta Y ?  ", Field(-100, 100, 1, 0.5, true), Field(-100, 100, 1, 0.5, true));
     }},
    {.Number = 49, .Name = "Clamp minimum",
     .Prompt = [](R, I) {
       // Field 0 is the threshold and field 1 the new value. ReplaceBelow receives them the other
       // way round: new value first, then threshold.
       return Two("Minimum threshold , new value ?", Field(-1e20, 1e20, 0, 1, false), Field(-1e20, 1e20, 0, 1, false));
     },
     .Run = [](X r) { r.Image.ReplaceBelow(r.ParamF(1), r.ParamF(0)); return true; }, .Flags = kMerges},
    {.Number = 50, .Name = "Clamp maximum",
     .Prompt = [](R, I) {
       // Both fields start at 65535. As with the minimum, ReplaceAbove receives the new value
       // first and the threshold second.
       return Two("Maximum threshold , new value ?", Field(-1e20, 1e20, 65535, 1, false),
                  Field(-1e20, 1e20, 65535, 1, false));
     },
     .Run = [](X r) { r.Image.ReplaceAbove(r.ParamF(1), r.ParamF(0)); return true; }, .Flags = kMerges},
    {.Number = 51, .Name = "White balance"},
    {.Number = 52, .Name = "DDP", .Prompt = [](R, I) { return Three("Threshold, Sigma, Strength ?"); }},
    {.Number = 53, .Name = "Denoise", .Prompt = [](R, I) { return Three("Sigma, Opacity, Kernel ?"); }},
    {.Number = 54, .Name = "Unsharp mask",
     .Prompt = [](R, I) { return Two("Sigma , Coefficient ?", Field(0, 1e9, 1, 0.1, true), Field(0, 1e9, 1, 0.1, true)); }},
    {.Number = 55, .Name = "Unsharp mask adaptive",
     .Prompt = [](R, I) { return Two("Sigma , Coefficient ? ", Field(0, 1e9, 1, 0.1, true), Field(0, 1e9, 1, 0.1, true)); }},
    {.Number = 56, .Name = "Rotation", .Prompt = Rotation, .Flags = kOpMovesMask},
    {.Number = 57, .Name = "Isophotes", .Prompt = OwnDialog},
    {.Number = 58, .Name = "Formula", .Prompt = [](R, I) { return Kind(TPromptKind::AskStr, "Formula"); }},
    {.Number = 59, .Name = "Fill inside", .Prompt = [](R, I) { return Kind(TPromptKind::Fill, "Fill inside"); },
     .Run = Fill<true>},
    {.Number = 60, .Name = "Fill outside", .Prompt = [](R, I) { return Kind(TPromptKind::Fill, "Fill outside"); },
     .Run = Fill<false>},
    // The second image is chosen when the operation runs, after its prompt.
    {.Number = 61, .Name = "Add image", .Run = [](X r) { r.Image.Add(*r.Other); return true; }, .Flags = kTwo},
    {.Number = 62, .Name = "Subtract", .Run = [](X r) { r.Image.Subtract(*r.Other); return true; }, .Flags = kTwo},
    {.Number = 63, .Name = "Multiply", .Flags = kTwo},
    {.Number = 64, .Name = "Divide", .Flags = kTwo},
    {.Number = 65, .Name = "Minimum", .Run = [](X r) { r.Image.Min(*r.Other); return true; }, .Flags = kTwo},
    {.Number = 66, .Name = "Maximum", .Run = [](X r) { r.Image.Max(*r.Other); return true; }, .Flags = kTwo},
    {.Number = 67, .Name = "Distance", .Run = [](X r) { r.Image.AbsDiff(*r.Other); return true; }, .Flags = kTwo},
    {.Number = 68, .Name = "Average", .Run = [](X r) { r.Image.Blend(*r.Other, 0.5f, 0.5f); return true; },
     .Flags = kTwo},
    {.Number = 69, .Name = "Align", .Flags = kTwo},
    {.Number = 70, .Name = "Normalize background", .Flags = kTwo},
    {.Number = 71, .Name = "Defect map", .Flags = kTwo},
    {.Number = 72, .Name = "Dark Frame optimization", .Flags = kTwo},
    {.Number = 73, .Name = "Resize",
     .Prompt = [](R, I) { return Two(" X , Y ? ", Field(1, 20000, 320, 1, false), Field(1, 20000, 240, 1, false)); }},
    {.Number = 74, .Name = "Binning 2x2"},
    {.Number = 75, .Name = "Remove stars", .Prompt = OwnDialog},
};

// The row count is taken from the array, so adding a row extends every lookup with no second
// number to update.
constexpr int kOperationCount = static_cast<int>(std::size(kOperations));

// Runs at compile time and checks that each row's Number equals its index.
constexpr bool NumbersInOrder() {
  for (int i = 0; i < kOperationCount; ++i)
    if (kOperations[i].Number != i) return false;
  return true;
}
// FindOperation indexes the array directly by number, which is correct only while this assertion
// holds.
static_assert(NumbersInOrder(), "row i of the registry has number i");

}  // namespace

// Throws for NaN, infinities and the kParamNotSet marker, so run functions never see a placeholder
// as a real value.
double TOperationRun::Param(int i) const {
  const double v = Record.Params[i];
  if (!std::isfinite(v) || v == kParamNotSet) throw EImageError("Missing parameter");
  return v;
}

// The span covers the whole static array, so it stays valid for the life of the program.
std::span<const TOperation> OperationTable() { return kOperations; }

// Negative numbers and numbers at or beyond the row count give null rather than indexing outside
// the array.
const TOperation* FindOperation(int op) {
  return op >= 0 && op < kOperationCount ? &kOperations[op] : nullptr;
}

// An unknown number gives an empty name rather than null, so callers can concatenate it without a
// check.
const char* OpName(int op) {
  const TOperation* o = FindOperation(op);
  return o ? o->Name : "";
}
