// The FITS header as the user edits it: one card per line of plain text. The check says,
// line by line, what would make the edited header unusable (a file no reader takes, or cards a
// save would cut or overwrite); the line colouring shows keyword, string value and comment.
#pragma once

#include <string>
#include <vector>

class TFitsStrings;

struct THeaderProblem {
  int Line = 0;    // 1-based
  int Column = 0;  // 1-based, 0 when the whole line is meant
  std::string Message;
  // "Line 12: ..." or "Line 12, column 5: ...".
  std::string Text() const;
};

// The image a header belongs to (its size cards must keep describing it).
struct THeaderShape {
  int Width = 0, Height = 0;
  bool Color = false;
};

// The editor's text as cards: lines split at LF (a CR before it dropped), trailing blanks cut
// (cards are blank-padded), and the empty lines a text editor leaves at the end dropped.
std::vector<std::string> HeaderTextLines(const std::string& text);
// The header as the editor shows it: one card per line.
std::string HeaderEditorText(const TFitsStrings& header);

// Problems of edited cards, in line order; none means the cards can replace the header.
// Always checked: the mandatory cards SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 (and NAXIS3 for
// NAXIS = 3) in lines 1 ... 6 with sound values and nowhere else, the size cards against shape,
// and one END card with nothing but blank lines after it. Checked for lines that are not cards
// of original (cards the header already held were read from a file and are kept as they are):
// at most 80 characters, printable ASCII only, a valid keyword, "= " in columns 9 and 10 and a
// value that is a string in quotes, T or F, a number or a complex pair.
std::vector<THeaderProblem> CheckHeaderLines(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& original,
                                             const THeaderShape* shape);

// What a header line shows in colour (columns 0-based, End exclusive).
struct THeaderSpan {
  enum TKind { Keyword, String, Comment };
  TKind Kind = Keyword;
  int Start = 0, End = 0;
};
inline constexpr unsigned kHeaderKeywordBack = 0xE0E0FFu;  // background of the keyword
inline constexpr unsigned kHeaderStringText = 0x000080u;   // text of a string value
inline constexpr unsigned kHeaderCommentText = 0x808080u;  // text of the comment
inline constexpr int kHeaderMarginColumn = 30;             // the right-margin line
inline constexpr unsigned kHeaderMarginColour = 0xD8D8D8u;
// Keyword (with "=" in column 9), string value (quote in column 11 and its closing quote),
// comment (a "/" in column 32, or two columns after a string that ends beyond column 30).
std::vector<THeaderSpan> HeaderLineSpans(const std::string& line);

// With "Protect header" the first five rows (0-based 0 ... 4) take no typing.
inline bool HeaderRowProtected(int row, bool protect) { return protect && row <= 4; }
