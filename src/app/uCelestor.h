// The preferences: one process-wide TKOOptions owning one option object per area, persisted in
// "NubiCfgU.ini" in the configuration folder, plus the run-time state of the viewer that is
// never saved. It is the only writer of the engine's option structs (DocOptions(), the load
// options of the open path, the processing switches): whenever the options change, ApplyToEngine
// copies them there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/OptionTable.h"
#include "astro/PlateSolveOptions.h"
#include "astro/StarOptions.h"
#include "core/ImaBlank.h"
#include "files/ImaFiles.h"

struct TObservatoryOptions {
  std::string Origin, Observer, Telescope, Camera;
  double Lon = -77.5, Lat = 38.5;
  double Diameter = 300, Focal = 1800;
  double CCDScaleX = 2, CCDScaleY = 2, CCDAngle = 0;
  // A report header template for the astronomy tools (several lines).
  std::string MPCReport =
      "COD XXX\nOBS A. Observer\nMEA A. Observer\nTEL 0.30-m f/6 reflector + CCD\nNET UCAC-4";
  bool UseCoordinatesParallax = false;
};

struct TFileOptions {
  int32_t JpegCompress = 10;  // JPEG quality of saved views
  double FITSTimeOffset = 0;  // hours added to the observation time of the header
  std::string OpenDir, SaveDir;  // start folders of the open and save dialogs
  std::string PreprocDir;
  bool AddObsKeysOnImport = false, AddInsKeysOnImport = false;
  bool AddObsKeysOnSave = false, AddInsKeysOnSave = false;
  bool DontOverwriteKeys = true;
  bool AddVisuKeys = true, AddPolyKeys = true;
  bool AllowUnsignedFITS = false;
  bool SaveNEMark = false;
};

// OutSideMode values.
inline constexpr int32_t omConstant = 0, omBackground = 1;

struct TImageOptions {
  int32_t OutSideMode = omConstant;
  double OutSideValue = 0;
  double GridX = 2, GridY = 2;
  int32_t GridColor = 6863464;  // red * 65536 + green * 256 + blue
  // Pixels without data (NaN, BLANK) are painted in this colour, the same encoding.
  int32_t BlankColor = static_cast<int32_t>(kDefaultBlankColour);
  bool DuplicateOneOps = false, DuplicateTwoOps = false, DuplicateSizeOps = false;
  bool ZoomAntialias = false, ZoomFitToImage = false;
  bool FractionalAlign = true;
  // One-shot-colour frames (BAYERPAT) open in colour, by 0 bilinear, 1 AHD or 2 RCD.
  bool DebayerOnOpen = true;
  int32_t DebayerMethod = 2;
};

struct TMiscOptions {
  std::string Macro1 = "Macro 1", Macro2 = "Macro 2", Macro3 = "Macro 3", Macro4 = "Macro 4";
  bool PermitSSE = DefaultPermitSSE();
  bool PermitMT = true;
  bool BigIcons = false;
  bool BatchSaveStars = false;
  float FillTolerance = 20;
  // The windows' look: 0 the desktop's (light or dark as it is set), 1 light, 2 dark
  // ("Theme=System|Light|Dark"; widgets/Theme.h).
  int32_t Theme = 0;
  static bool DefaultPermitSSE();
};

// What the coordinates dialog remembers and where it finds the minor-planet elements.
struct TAtlasOptions {
  double LastRA = 0, LastDe = 0, LastFOV = 2, LastJD = 0;
  double MinorPlanetExtraMag = 0;
  std::string LastFind1 = "18 53.7  +33 06", LastFind2 = "M 51", LastFind3 = "N 4565", LastFind4 = "Vesta";
  std::string MPCOrbDir;
  std::string MinorPlanetName;
  bool FormatHMS = true;
  bool MPCPackedFormat = false;
};

// Window placement and the like ("NubiUI.ini"): not preferences, the state the windows leave.
struct TMainFormState {
  int32_t WindowX = 0, WindowY = 0, WindowW = 0, WindowH = 0;  // 9 x 9: maximized
  std::string Language = "EN";
  std::string LastPath;  // the folder of the last file opened or saved
};

class TKOOptions {
 public:
  TKOOptions();
  TKOOptions(const TKOOptions&) = delete;
  TKOOptions& operator=(const TKOOptions&) = delete;

  TObservatoryOptions Observatory;
  TPlateSolveOptions PlateSolve;
  TFileOptions File;
  TRawOptions Raw;
  TDslrOptions Dslr;
  TStarOptions Star;
  TImageOptions Image;
  TAtlasOptions Atlas;
  TMiscOptions Misc;
  TCameraImageOptions CameraImage;
  TMainFormState MainForm;

  // ---- folders ----
  // <program folder>/Config/ when that folder exists (a portable installation), else the
  // user's configuration folder + "nubila/" (created when missing). Tests set their own.
  std::string ConfigFolder() const;
  void SetConfigFolder(const std::string& folder) { ConfigOverride = folder; }
  // The user data root (palettes, logos, transfer functions): created when missing.
  std::string DocumentsFolder() const;
  std::string PaletteFolder() const;

  // ---- the files ----
  // "NubiCfgU.ini" then passes the switches to the engine. Problems are written to stderr
  // (Notes keeps them).
  void LoadFromFile();
  bool SaveToFile() const;
  void LoadFormState();
  bool SaveFormState() const;
  std::string ConfigPath() const { return ConfigFolder() + "NubiCfgU.ini"; }
  std::string FormStatePath() const { return ConfigFolder() + "NubiUI.ini"; }
  std::vector<std::string> Notes;

  // Every field back to its default.
  void ResetToDefaults();
  // Copies the options into the engine's structs and switches.
  void ApplyToEngine() const;
  // Takes back what the tools changed in their structs (the coordinates dialog's history).
  void CollectFromEngine();
  // The options the open path hands to the loader (a copy is taken for a loading thread).
  const TLoadOptions& LoadOptions() const { return Load; }
  // Further engine structs (star and atlas tools) register their writer here; it runs at
  // every ApplyToEngine.
  void AddEngineWriter(std::function<void(const TKOOptions&)> writer) {
    EngineWriters.push_back(std::move(writer));
  }

  // The file machinery over this object (tests walk it).
  TOptionFile& PreferencesFile() { return Prefs; }

  // ---- run-time state, never saved ----
  int EditMode = 0;  // 2: annotation mode
  bool IsAnnotationMode() const { return EditMode == 2; }
  bool ShowAnnotations = true;
  bool ShowGrid = false;
  bool ShowSkyOverlay = false;
  bool StartupComplete = false;

 private:
  TOptionFile Prefs{"NubiCfgU.ini"};
  TOptionFile FormState{"NubiUI.ini"};
  mutable TLoadOptions Load;
  std::vector<std::function<void(const TKOOptions&)>> EngineWriters;
  std::string ConfigOverride;
};

// The process-wide preferences.
TKOOptions& KOOptions();

// "#68BA68" for 6863464; a text that is not "#" and six hexadecimal digits gives 6863464.
std::string ColorToText(int32_t color);
int32_t TextToColor(const std::string& text);
