// Labels need a font engine, which the engine does not link: Qt's (annot/qt) is built into the
// viewer, and nubila-cli loads it as the plugin nubila-text.so only when it draws labels, so
// that no other command pays for Qt's GUI library. The engine places the text and blends the
// coverage the font engine returns; without one, figures are drawn and labels left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TTextFont {
  std::string Name;
  int PixelSize = 13;
  bool Bold = false, Italic = false;
};

// Which point of the text lies at the given position.
enum class TTextAnchor : int { BottomCentre, TopCentre, BaselineLeft, BaselineRight, BaselineCentre };
enum class TTextAlign : int { Start, Centre, End };

// The canvas text is laid out on (rows from the top) and the part of it that is drawn
// (inclusive bounds): text outside that part need not be rasterised.
struct TTextCanvas {
  int Width = 0, Height = 0;
  int ClipLeft = 0, ClipTop = 0, ClipRight = -1, ClipBottom = -1;
};

// Coverage of laid-out text on a canvas whose rows count from the top.
struct TTextCoverage {
  int X = 0, Y = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Alpha;  // Width x Height, rows from the top; 255 fully covered
};

// Whole-pixel measures of one line of text.
struct TTextMetrics {
  int Advance = 0, Ascent = 0, Height = 0;
};

class TTextRasterizer {
 public:
  virtual ~TTextRasterizer() = default;
  // False when the font engine cannot work in this process.
  virtual bool Measure(const TTextFont& font, const std::string& text, TTextMetrics& out) = 0;
  // One line of UTF-8 text (line breaks become blanks) placed at (x, y) by anchor on the
  // canvas; the coverage is clipped to the canvas, and empty when the text misses the drawn
  // part or the font engine cannot work in this process.
  virtual void Line(const TTextFont& font, const std::string& text, double x, double y,
                    TTextAnchor anchor, const TTextCanvas& canvas, TTextCoverage& out) = 0;
  // Text wrapped at word boundaries inside the frame (left, top, width, height), aligned in it,
  // cut with an ellipsis where it does not fit; clipped to the frame and the canvas.
  virtual void Box(const TTextFont& font, const std::string& text, double left, double top,
                   double width, double height, TTextAlign horizontal, TTextAlign vertical,
                   const TTextCanvas& canvas, TTextCoverage& out) = 0;
};

// The font engine labels are drawn with; null: labels are left out.
void SetTextRasterizer(TTextRasterizer* rasterizer);
TTextRasterizer* GetTextRasterizer();

// Loads nubila-text.so (beside the running program, else where the build put it) and installs
// its font engine, unless one is installed already. False with the reason when it cannot.
bool LoadTextPlugin(std::string& why);
// Where LoadTextPlugin looks for nubila-text.so (beside the program, then the private folder).
std::string TextPluginPath();
// Uninstalls the plugin's font engine and ends what it started (its GUI application object);
// the library itself stays loaded.
void ReleaseTextPlugin();

// The plugin's entry points (C names).
extern "C" {
using TTextPluginOpen = TTextRasterizer* (*)();
using TTextPluginClose = void (*)();
}
inline constexpr const char* kTextPluginOpen = "NubilaTextOpen";
inline constexpr const char* kTextPluginClose = "NubilaTextClose";
