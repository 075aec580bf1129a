/*
 * Backs the text editor window with plain functions: reading and writing files as lists of lines,
 * the save name, the caret readout, the popup and close rules, and the printed layout.
 * LayoutPrintPage measures the page once through the caller's textWidth callback. PaginateLines
 * then places every line from the TPrintLayout it returns, so the two are called in that order.
 */
#include "doc/TextEditor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/SafeFile.h"

bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("Cannot open file: ") + std::strerror(errno) + "\n" + path;
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    error = "Cannot read file\n" + path;
    return false;
  }
  const std::string text = all.str();
  std::vector<std::string> out;
  std::string line;
  // Each CR, LF or CR LF pair closes the current line, so "a\r\nb" gives "a", "b", and "a\n\nb"
  // keeps the empty middle line.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Text without a final line end keeps its last piece; a file that ends in a line end adds no
  // empty line after it.
  if (!line.empty()) out.push_back(line);
  // The lines are swapped in only here, so a failed read leaves the caller's lines untouched.
  lines.swap(out);
  return true;
}

bool SaveTextLines(const std::string& path, const std::vector<std::string>& lines,
                   std::string& error) {
  TSafeFile file(path);
  if (!file.IsOpen()) {
    error = "Cannot write file to disk\n" + path;
    return false;
  }
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += '\n';
  }
  if (!file.Write(text.data(), text.size()) || !file.Commit()) {
    error = "Cannot write file to disk\n" + path;
    return false;
  }
  return true;
}

std::string TextSavePath(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.rfind('.');
  // Only a dot after the last '/' counts: "dir.v/notes" gets ".txt", while ".hidden" is kept as it
  // is.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExt ? name : name + ".txt";
}

std::string CaretText(int row, int column, const std::string& lineWord,
                      const std::string& columnWord) {
  char r[16], c[16];
  // Width 2 pads small numbers, so row 4 shows as " 5".
  std::snprintf(r, sizeof r, "%2d", row + 1);
  std::snprintf(c, sizeof c, "%2d", column + 1);
  return lineWord + ": " + r + "   " + columnWord + ": " + c;
}

bool ShowsPhotometryPlot(const std::vector<std::string>& lines) {
  if (lines.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    const std::string& l = lines[i];
    const size_t a = l.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) continue;
    const char c = l[a];
    if ((c >= '0' && c <= '9') || c == '#') return true;
  }
  return false;
}

// An empty text never asks, even when it is marked modified.
bool AsksBeforeClosing(const std::vector<std::string>& lines, bool modified) {
  return !lines.empty() && modified;
}

void TextEditorPlacement(int frameLeft, int frameTop, int k, int& left, int& top) {
  k = std::clamp(k, 0, 9);
  left = frameLeft + 130 + 6 * k;
  top = frameTop + 90 + 6 * k;
}

std::string PrintReferenceText() {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "1234567890";
  return s;
}

TPrintLayout LayoutPrintPage(int pageWidth, int pageHeight,
                             const std::function<int(int height)>& textWidth, int startHeight) {
  TPrintLayout l;
  l.MarginX = pageWidth / 15;
  l.UsableWidth = pageWidth - 2 * l.MarginX;
  l.MarginY = pageHeight / 15;
  // Scale the font so that 80 characters fill the usable width, as a character height, then
  // step towards 0 while the line is still too wide.
  int h = startHeight;
  const int w = std::max(1, textWidth(h));
  // Width scales linearly with height. With a usable width of 1300 and a start height of -20 that
  // measures 800, this gives 1300 * -20 / 800 = -32. A positive start height is negated just
  // below.
  h = static_cast<int>(static_cast<long long>(l.UsableWidth) * h / w);
  if (h > 0) h = -h;
  // Integer rounding can still leave the line too wide, so the height shrinks one step at a time,
  // stopping at -1 or after 100000 tries.
  for (int guard = 0; h < -1 && textWidth(h) > l.UsableWidth && guard < 100000; ++guard) ++h;
  if (h == 0) h = -1;
  l.FontHeight = h;
  // A height of -32 gives a step of 256 / 7 = 36.
  l.LineStep = std::max(1, (-8 * h) / 7);
  return l;
}

std::vector<TPrintedLine> PaginateLines(int lineCount, int pageHeight, const TPrintLayout& layout) {
  std::vector<TPrintedLine> out;
  int page = 0, y = layout.MarginY;
  for (int i = 0; i < lineCount; ++i) {
    // With a page height of 1500, a margin of 100 and a step of 36, lines sit at 100, 136 ...
    // 1396, so 37 lines fit before y reaches 1400.
    if (y >= pageHeight - layout.MarginY) {
      ++page;
      y = layout.MarginY;
    }
    out.push_back({page, y});
    y += layout.LineStep;
  }
  return out;
}
