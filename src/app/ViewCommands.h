// The view commands of an image window (View > View range, Transfer function and Palette, and
// the image window's own menu): they change how the document is shown, never its data, and end
// with the document's UpdateViews.
#pragma once

#include <string>

class TAstroDocument;
class TPromptHost;

enum class TViewRange { AutoAuto, MinMax, CcdRange, UserDefined };
enum class TTransfer { Linear, Auto, Logarithmic, Equalized, Exponential };

// False when nothing changed (no document, a cancelled prompt, "User defined" with min >= max).
bool ApplyViewRange(TAstroDocument* doc, TViewRange which, TPromptHost* prompts);
bool ApplyTransfer(TAstroDocument* doc, TTransfer which);
// Palette kinds 0 Gray, 1 Negative, 2 Color, 3 Flame, 4 Rainbow, 5 Jazz; 6 SawTooth asks for
// the number of cycles.
bool ApplyPalette(TAstroDocument* doc, int kind, TPromptHost* prompts);
// A palette file; false (palette unchanged) when it cannot be read.
bool ApplyPaletteFile(TAstroDocument* doc, const std::string& path);
// The transfer code of a menu item.
int TransferCode(TTransfer which, const TAstroDocument& doc);
