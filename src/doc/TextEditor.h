// What the text editor window (Edit > "Text Editor") needs beyond its plain-text control: the
// files (saved through the safe-save path, so a failed save keeps the old file), the names,
// the caret readout, the rule that shows "Photometry plot" in its popup, and the printed page
// layout (margins, font height, line positions and page breaks).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Reads a text file into lines (LF, CR LF and CR end a line). False with the reason when it
// cannot be read; lines are then left as they were.
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error);
// Writes the lines, each ending with LF, through a temporary file that replaces the old file
// only when complete. False with the reason; the old file is then as it was.
bool SaveTextLines(const std::string& path, const std::vector<std::string>& lines,
                   std::string& error);
// The save dialog's name with ".txt" appended when it has no extension ("notes" -> "notes.txt",
// "list.sta" stays).
std::string TextSavePath(const std::string& name);

// The status bar: lineWord + ": %2d   " + columnWord + ": %2d" with the caret's row and column
// counted from 1 (row and column given from 0).
std::string CaretText(int row, int column, const std::string& lineWord,
                      const std::string& columnWord);

// "Photometry plot" (and its separator) shows in the popup when the text has at least 3 lines
// and one of the first three, trimmed, starts with a digit or "#".
bool ShowsPhotometryPlot(const std::vector<std::string>& lines);

// Whether closing asks to save: the text has a line and is marked modified.
bool AsksBeforeClosing(const std::vector<std::string>& lines, bool modified);

// Where a new editor window goes: 130 + 6k right of and 90 + 6k below the main window's corner,
// k = 0 ... 9 at random (given).
void TextEditorPlacement(int frameLeft, int frameTop, int k, int& left, int& top);

// The printed page. W and H are the page's size in device pixels; textWidth(height) gives the
// width of the 80-character reference line in a "Courier New" font of that (negative,
// character) height.
struct TPrintLayout {
  int MarginX = 0, MarginY = 0, UsableWidth = 0;
  int FontHeight = 0;  // negative: a character height
  int LineStep = 0;    // (-8 h) div 7
};
// The 80-character reference line: "1234567890" eight times.
std::string PrintReferenceText();
TPrintLayout LayoutPrintPage(int pageWidth, int pageHeight,
                             const std::function<int(int height)>& textWidth, int startHeight);
// The position of each line: page number (0-based) and y. A new page starts when y reaches
// pageHeight - marginY.
struct TPrintedLine {
  int Page = 0, Y = 0;
};
std::vector<TPrintedLine> PaginateLines(int lineCount, int pageHeight, const TPrintLayout& layout);
