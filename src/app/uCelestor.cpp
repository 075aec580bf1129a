/*
 * Keeps the preferences in TKOOptions, whose constructor registers each option section with a
 * static field table on one of two TOptionFile objects, one for preferences and one for window
 * state. The tables give each field's key, member and, for numbers, bounds or a list of names, and
 * the file objects use them to load, save and reset. ApplyToEngine copies loaded options into the
 * engine's structs and switches, and CollectFromEngine pulls the find history back before saving.
 * It also resolves the configuration, document and palette folders and converts colours to and
 * from "#RRGGBB" text.
 */
#include "app/uCelestor.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <filesystem>

#include "annot/uAnnotate.h"
#include "astro/FindOptions.h"
#include "astro/PlateSolveOptions.h"
#include "astro/StarOptions.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"
#include "doc/DocOptions.h"
#include "visual/ImaRender.h"

namespace {

// Indices match omConstant (0) and omBackground (1); ImageTable uses this list with a count of 2.
const char* const kOutsideModes[] = {"omConstant", "omBackground"};
// Used as bounds for fields that are, in effect, unbounded.
constexpr double kHuge = 1e300;

// The field tables: one row per persistent field, in the order they are written.
const std::vector<TFieldDef<TObservatoryOptions>>& ObservatoryTable() {
  using T = TObservatoryOptions;
  // Each table is a function-local static, built on first use, so Prefs can keep referring to it.
  // Numeric rows give lower and upper bounds after the member.
  static const std::vector<TFieldDef<T>> t = {
      {"Origin", &T::Origin},       {"Observer", &T::Observer},
      {"Telescope", &T::Telescope}, {"Camera", &T::Camera},
      {"Lon", &T::Lon, -360, 360},  {"Lat", &T::Lat, -90, 90},
      {"Diameter", &T::Diameter, 0, 1e6},
      {"Focal", &T::Focal, 0, 1e7},
      {"CCDScaleX", &T::CCDScaleX, -kHuge, kHuge},
      {"CCDScaleY", &T::CCDScaleY, -kHuge, kHuge},
      {"CCDAngle", &T::CCDAngle, -360, 360},
      {"MPCReport", &T::MPCReport, 0, 0, nullptr, 0, true},
      {"UseCoordinatesParallax", &T::UseCoordinatesParallax},
  };
  return t;
}

const std::vector<TFieldDef<TPlateSolveOptions>>& PlateSolveTable() {
  using T = TPlateSolveOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"FieldX", &T::FieldX, 0, 100000},
      {"PixelRatio", &T::PixelRatio, 0.01, 100},
      {"ErrorPercX", &T::ErrorPercX, 1, 90},
      {"ErrorRot", &T::ErrorRot, 0, 180},
      {"Flipped", &T::Flipped},
      {"SearchName", &T::SearchName},
      {"IndexFolder", &T::IndexFolder},
  };
  return t;
}

const std::vector<TFieldDef<TFileOptions>>& FileTable() {
  using T = TFileOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"JpegCompress", &T::JpegCompress, 1, 100},
      {"FITSTimeOffset", &T::FITSTimeOffset, -12, 12},
      {"OpenDir", &T::OpenDir},
      {"SaveDir", &T::SaveDir},
      {"PreprocDir", &T::PreprocDir},
      {"AddObsKeysOnImport", &T::AddObsKeysOnImport},
      {"AddInsKeysOnImport", &T::AddInsKeysOnImport},
      {"AddObsKeysOnSave", &T::AddObsKeysOnSave},
      {"AddInsKeysOnSave", &T::AddInsKeysOnSave},
      {"DontOverwriteKeys", &T::DontOverwriteKeys},
      {"AddVisuKeys", &T::AddVisuKeys},
      {"AddPolyKeys", &T::AddPolyKeys},
      {"AllowUnsignedFITS", &T::AllowUnsignedFITS},
      {"SaveNEMark", &T::SaveNEMark},
  };
  return t;
}

const std::vector<TFieldDef<TRawOptions>>& RawTable() {
  using T = TRawOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"FileExt", &T::FileExt},
      {"Kind", &T::Kind, 0, 7},
      {"BitsKind", &T::BitsKind, -1e9, 1e9},
      {"DimX", &T::DimX, 1, 20000},
      {"DimY", &T::DimY, 1, 20000},
      {"DimHeader", &T::DimHeader, 0, 2e9},
      {"EndianPC", &T::EndianPC},
      {"UnsignedValues", &T::UnsignedValues},
      {"Priority", &T::Priority},
      {"YFlipped", &T::YFlipped},
  };
  return t;
}

const std::vector<TFieldDef<TDslrOptions>>& DslrTable() {
  using T = TDslrOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"FileExt", &T::FileExt},
      {"DCColorSynthesis", &T::DCColorSynthesis},
      {"Binning2x2", &T::Binning2x2},
      {"HQInterpolation", &T::HQInterpolation},
      {"CameraWB", &T::CameraWB},
      {"SoftwareWB", &T::SoftwareWB},
  };
  return t;
}

const std::vector<TFieldDef<TStarOptions>>& StarTable() {
  using T = TStarOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"R1", &T::R1, 1, 200},
      {"R2", &T::R2, 0, 1000},
      {"R3", &T::R3, 1, 1000},
      {"SNGain", &T::SNGain, 0, 1e6},
      {"SNReadout", &T::SNReadout, 0, 1e9},
      {"SNDarkCurrent", &T::SNDarkCurrent, 0, 1e12},
      {"DetectFWMin", &T::DetectFWMin, 0, 1000},
      {"DetectFWMax", &T::DetectFWMax, 0, 1000},
      {"DetectSNMin", &T::DetectSNMin, 0, 1e6},
      {"IterativeBkg", &T::IterativeBkg},
      {"DrawRingsOnlyZoomed", &T::DrawRingsOnlyZoomed},
      {"DrawR2", &T::DrawR2},
      {"DrawR3", &T::DrawR3},
      {"FindCount", &T::FindCount, 0, 100000},
  };
  return t;
}

const std::vector<TFieldDef<TImageOptions>>& ImageTable() {
  using T = TImageOptions;
  // OutSideMode and Theme pass zero bounds and a name list with its count instead of a range.
  static const std::vector<TFieldDef<T>> t = {
      {"OutSideMode", &T::OutSideMode, 0, 0, kOutsideModes, 2},
      {"OutSideValue", &T::OutSideValue, -kHuge, kHuge},
      {"GridX", &T::GridX, 2, 200},
      {"GridY", &T::GridY, 2, 200},
      {"GridColor", &T::GridColor, 0, 0xFFFFFF},
      {"BlankColor", &T::BlankColor, 0, 0xFFFFFF},
      {"DuplicateOneOps", &T::DuplicateOneOps},
      {"DuplicateTwoOps", &T::DuplicateTwoOps},
      {"DuplicateSizeOps", &T::DuplicateSizeOps},
      {"ZoomAntialias", &T::ZoomAntialias},
      {"ZoomFitToImage", &T::ZoomFitToImage},
      {"FractionalAlign", &T::FractionalAlign},
      {"DebayerOnOpen", &T::DebayerOnOpen},
  };
  return t;
}

const std::vector<TFieldDef<TAtlasOptions>>& AtlasTable() {
  using T = TAtlasOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"LastRA", &T::LastRA, 0, 360},
      {"LastDe", &T::LastDe, -90, 90},
      {"LastFOV", &T::LastFOV, 0, 360},
      {"LastJD", &T::LastJD, -kHuge, kHuge},
      {"MinorPlanetExtraMag", &T::MinorPlanetExtraMag, -100, 100},
      {"LastFind1", &T::LastFind1},
      {"LastFind2", &T::LastFind2},
      {"LastFind3", &T::LastFind3},
      {"LastFind4", &T::LastFind4},
      {"MPCOrbDir", &T::MPCOrbDir},
      {"MinorPlanetName", &T::MinorPlanetName},
      {"FormatHMS", &T::FormatHMS},
      {"MPCPackedFormat", &T::MPCPackedFormat},
  };
  return t;
}

// Order matches TMiscOptions::Theme: 0 System, 1 Light, 2 Dark.
constexpr const char* kThemes[] = {"System", "Light", "Dark"};

const std::vector<TFieldDef<TMiscOptions>>& MiscTable() {
  using T = TMiscOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"Macro1", &T::Macro1},
      {"Macro2", &T::Macro2},
      {"Macro3", &T::Macro3},
      {"Macro4", &T::Macro4},
      {"PermitSSE", &T::PermitSSE},
      {"PermitMT", &T::PermitMT},
      {"BigIcons", &T::BigIcons},
      {"BatchSaveStars", &T::BatchSaveStars},
      {"FillTolerance", &T::FillTolerance, 0, 1e6},
      {"Theme", &T::Theme, 0, 0, kThemes, 3},
  };
  return t;
}

const std::vector<TFieldDef<TCameraImageOptions>>& CameraImageTable() {
  using T = TCameraImageOptions;
  static const std::vector<TFieldDef<T>> t = {
      {"ShowSaturateV1", &T::ShowSaturateV1, 0, 2e9},
      {"ShowSaturateV2", &T::ShowSaturateV2, 0, 2e9},
  };
  return t;
}

// These rows go to the window-state file, not the preferences.
const std::vector<TFieldDef<TMainFormState>>& MainFormTable() {
  using T = TMainFormState;
  static const std::vector<TFieldDef<T>> t = {
      {"WindowX", &T::WindowX, -100000, 100000},
      {"WindowY", &T::WindowY, -100000, 100000},
      {"WindowW", &T::WindowW, 0, 100000},
      {"WindowH", &T::WindowH, 0, 100000},
      {"Language", &T::Language},
      {"LastPath", &T::LastPath},
  };
  return t;
}

// Empty stays empty; "a/b" becomes "a/b/"; "a/" is unchanged.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// SSE is permitted by default only when the processor has the vector features.
bool TMiscOptions::DefaultPermitSSE() { return HasVectorFeatures(); }

TKOOptions::TKOOptions() {
  // The order of the sections in the file.
  Prefs.Add("ObservatoryOptions", Observatory, ObservatoryTable());
  Prefs.Add("PlateSolveOptions1", PlateSolve, PlateSolveTable());
  Prefs.Add("FileOptions", File, FileTable());
  Prefs.Add("RawOptions", Raw, RawTable());
  Prefs.Add("DslrOptions", Dslr, DslrTable());
  Prefs.Add("StarOptions", Star, StarTable());
  Prefs.Add("ImageOptions", Image, ImageTable());
  Prefs.Add("AtlasOptions", Atlas, AtlasTable());
  Prefs.Add("MiscOptions", Misc, MiscTable());
  Prefs.Add("CameraImageOptions", CameraImage, CameraImageTable());
  // Window placement goes to its own file, so saving preferences and saving window state stay
  // independent.
  FormState.Add("MainForm", MainForm, MainFormTable());
}

TKOOptions& KOOptions() {
  // Created on first call and shared by the whole process.
  static TKOOptions options;
  return options;
}

std::string TKOOptions::ConfigFolder() const {
  // Order: the folder set by SetConfigFolder, then a Config folder beside the program, then the
  // user's configuration location (or ~/.config) plus "nubila/".
  if (!ConfigOverride.empty()) return WithSlash(ConfigOverride);
  if (QCoreApplication::instance()) {
    const QString portable = QCoreApplication::applicationDirPath() + "/Config";
    if (QDir(portable).exists()) return WithSlash(QDir::cleanPath(portable).toStdString());
  }
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.config";
  const std::string folder = WithSlash((base + "/nubila").toStdString());
  std::error_code ec;
  // The error_code overload does not throw; failure is ignored.
  std::filesystem::create_directories(folder, ec);  // a failure shows when a file is written
  return folder;
}

std::string TKOOptions::DocumentsFolder() const {
  std::string folder = WithSlash(UserDataFolder());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string TKOOptions::PaletteFolder() const {
  const std::string folder = DocumentsFolder() + "Palette/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void TKOOptions::LoadFromFile() {
  // Notes is replaced with this file's notes, while LoadFormState appends to it.
  Prefs.Load(ConfigPath());
  Notes = Prefs.Notes;
  ApplyToEngine();
}

bool TKOOptions::SaveToFile() const {
  // Pulls the find history from the engine first so the file holds the latest searches.
  const_cast<TKOOptions*>(this)->CollectFromEngine();
  return Prefs.Save(ConfigPath());
}

void TKOOptions::CollectFromEngine() {
  const TFindOptions& f = FindOptions();
  Atlas.LastFind1 = f.LastFind[0], Atlas.LastFind2 = f.LastFind[1];
  Atlas.LastFind3 = f.LastFind[2], Atlas.LastFind4 = f.LastFind[3];
}

void TKOOptions::LoadFormState() {
  FormState.Load(FormStatePath());
  Notes.insert(Notes.end(), FormState.Notes.begin(), FormState.Notes.end());
}

bool TKOOptions::SaveFormState() const { return FormState.Save(FormStatePath()); }

// Resets fields only; the engine keeps the old values until ApplyToEngine runs.
void TKOOptions::ResetToDefaults() {
  Prefs.ResetAll();
  FormState.ResetAll();
}

void TKOOptions::ApplyToEngine() const {
  TDocOptions& d = DocOptions();
  TObservatory obs;
  obs.Origin = Observatory.Origin, obs.Observer = Observatory.Observer;
  obs.Telescope = Observatory.Telescope, obs.Camera = Observatory.Camera;
  obs.Lon = Observatory.Lon, obs.Lat = Observatory.Lat;
  obs.Diameter = Observatory.Diameter, obs.Focal = Observatory.Focal;
  // Assigns only the TObservatory part of DocOptions; its other fields are set below.
  static_cast<TObservatory&>(d) = obs;
  d.DuplicateOneOps = Image.DuplicateOneOps;
  // Any value other than omBackground maps to constant.
  d.OutSideMode = Image.OutSideMode == omBackground ? TOutsideMode::omBackground
                                                    : TOutsideMode::omConstant;
  d.OutSideValue = Image.OutSideValue;
  d.AddObsKeysOnSave = File.AddObsKeysOnSave;
  d.AddInsKeysOnSave = File.AddInsKeysOnSave;
  d.DontOverwriteKeys = File.DontOverwriteKeys;
  d.AddVisuKeys = File.AddVisuKeys;
  d.AddPolyKeys = File.AddPolyKeys;
  d.FITSTimeOffset = File.FITSTimeOffset;
  d.JpegCompress = File.JpegCompress;
  d.SaveNEMark = File.SaveNEMark;
  d.ShowAnnotations = ShowAnnotations;

  // Load is mutable, so this const method can refresh the options the loader takes.
  static_cast<TObservatory&>(Load) = obs;
  Load.AllowUnsignedFITS = File.AllowUnsignedFITS;
  Load.Raw = Raw;
  Load.Dslr = Dslr;
  Load.DebayerOnOpen = Image.DebayerOnOpen;
  Load.DebayerMethod = Image.DebayerMethod;
  Load.AddObsKeysOnImport = File.AddObsKeysOnImport;
  Load.AddInsKeysOnImport = File.AddInsKeysOnImport;
  Load.DontOverwriteKeys = File.DontOverwriteKeys;

  // Keeps the low 24 bits, the colour's red, green and blue.
  RenderOptions().BlankColour = static_cast<uint32_t>(Image.BlankColor) & 0xFFFFFFu;

  StarOptions() = Star;
  PlateSolveOptions() = PlateSolve;
  CameraImageOptions() = CameraImage;
  TFindOptions& find = FindOptions();
  find.LastFind = {Atlas.LastFind1, Atlas.LastFind2, Atlas.LastFind3, Atlas.LastFind4};
  find.MPCOrbDir = Atlas.MPCOrbDir;
  find.MPCPackedFormat = Atlas.MPCPackedFormat;
  find.UseCoordinatesParallax = Observatory.UseCoordinatesParallax;
  find.Lon = Observatory.Lon, find.Lat = Observatory.Lat;
  find.FITSTimeOffset = File.FITSTimeOffset;

  // SSE is enabled only when both the preference and the processor allow it.
  SetPermitSSE(Misc.PermitSSE && HasVectorFeatures());
  SetPermitMT(Misc.PermitMT);
  // Registered writers run last, in order, after the built-in copies.
  for (const auto& writer : EngineWriters) writer(*this);
}

std::string ColorToText(int32_t color) {
  char text[16];
  // Masks to 24 bits and writes six uppercase hexadecimal digits: 255 gives "#0000FF" and -1 gives
  // "#FFFFFF".
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  return text;
}

int32_t TextToColor(const std::string& text) {
  // Wrong length or a missing "#" gives the same fallback as a bad digit below.
  if (text.size() != 7 || text[0] != '#') return 6863464;
  int32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 6863464;
    // Either case is accepted: "#00ff10" gives 0xFF10, which is 65296.
    v = v * 16 + d;
  }
  return v;
}
