/*
 * Takes the header editor's text back into the document image, and moves header text between the
 * editor and files. ApplyHeaderText compares the edited lines with the current header and has
 * CheckHeaderLines vet them against the image's size and colour. It then swaps in the new header
 * and re-reads only what differs: the solution, the photometry, the view keys and the annotations.
 * The local helpers capture those values from both headers before the swap, because after it the
 * old header is gone.
 */
#include "doc/DocHeaderEdit.h"

#include <algorithm>
#include <cstring>

#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/SkyWcs.h"
#include "doc/uAstroDoc.h"
#include "files/FileAccess.h"
#include "files/SafeFile.h"
#include "visual/Visu.h"

namespace {

// The values the solution cards yield, each with whether its cards were found: A holds the eight
// astrometric numbers and P the two photometric ones.
struct TSolutions {
  bool Astro = false, Photo = false;
  double A[8] = {}, P[2] = {};
  // The numbers count only where the cards were found.
  bool SameAstrometry(const TSolutions& o) const {
    // memcmp compares the arrays byte for byte, so 0.0 and -0.0 count as different values.
    return Astro == o.Astro && (!Astro || std::memcmp(A, o.A, sizeof A) == 0);
  }
  bool SamePhotometry(const TSolutions& o) const {
    return Photo == o.Photo && (!Photo || std::memcmp(P, o.P, sizeof P) == 0);
  }
};

TSolutions SolutionsOf(const TFitsStrings& h) {
  TSolutions s;
  s.Astro = h.ReadAstrometry(s.A);
  s.Photo = h.ReadPhotometry(s.P);
  return s;
}

bool SameDisplayKeys(const TDisplayKeys& a, const TDisplayKeys& b) {
  return a.Found == b.Found && a.Low == b.Low && a.High == b.High && a.Code == b.Code &&
         a.Curve == b.Curve;
}

// Strips trailing spaces from each line and empty lines from the end, so {"A  ", "   ", ""}
// becomes {"A"}. Text that differs from the header only by such padding then counts as unchanged.
std::vector<std::string> Normalized(const std::vector<std::string>& lines) {
  std::vector<std::string> out = lines;
  for (std::string& l : out) {
    const size_t last = l.find_last_not_of(' ');
    l.erase(last == std::string::npos ? 0 : last + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

// The result is empty when nothing was refused, and there is no newline after the last problem.
std::string THeaderApplyResult::Message() const {
  std::string m;
  for (const THeaderProblem& p : Problems) {
    if (!m.empty()) m += '\n';
    m += p.Text();
  }
  return m;
}

THeaderApplyResult ApplyHeaderText(TAstroDocument& doc, const std::string& text) {
  THeaderApplyResult r;
  TAImage& im = *doc.Image;
  std::vector<std::string> lines = HeaderTextLines(text);
  // This comparison runs before the check, so an untouched header is never refused and never marks
  // the document modified.
  if (lines == Normalized(im.Header.Lines)) {
    r.Unchanged = true;
    return r;
  }
  const THeaderShape shape{im.Width(), im.Height(), im.IsColor()};
  r.Problems = CheckHeaderLines(lines, im.Header.Lines, &shape);
  if (!r.Problems.empty()) return r;
  // Blank lines after END are what an editor leaves behind, not cards.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "END") {
      // For example, {"A", "END", "", ""} keeps its first two lines.
      lines.resize(i + 1);
      break;
    }

  TFitsStrings edited;
  edited.Lines = std::move(lines);
  // Both headers are read here, before the move below replaces the old one.
  const TSolutions oldSol = SolutionsOf(im.Header), newSol = SolutionsOf(edited);
  const TDisplayKeys oldKeys = im.Header.ReadDisplayKeys(), newKeys = edited.ReadDisplayKeys();
  const bool annotationsEdited = im.Header.AnnotationCards() != edited.AnnotationCards();

  // This catches solution cards whose text changed while the numbers read back stay the same.
  const bool solutionCardsEdited = SolutionCardsText(im.Header) != SolutionCardsText(edited);
  im.Header = std::move(edited);
  doc.SetModified(true);
  r.Applied = true;

  // Cards the program reads into the image count from the moment they are edited, or the next
  // save would write the image's old values over the edit.
  if (!oldSol.SameAstrometry(newSol) || solutionCardsEdited) {
    // ReadSolution reads from im.Header, so it must come after the assignment above.
    im.ReadSolution();
    r.CalibrationChanged = true;
  }
  if (!oldSol.SamePhotometry(newSol)) {
    im.HasPhotometry = newSol.Photo;
    if (newSol.Photo) std::copy(std::begin(newSol.P), std::end(newSol.P), im.Photometry);
    r.CalibrationChanged = true;
  }
  // Removing the display keywords leaves the current view as it is; the view moves only when found
  // keys differ from the old ones.
  if (newKeys.Found && !SameDisplayKeys(oldKeys, newKeys)) {
    if (newKeys.Code == kCodeCurve) DecodeCurve(newKeys.Curve, im.Visu.Curve);
    SetViewRange(im, newKeys.Code, static_cast<float>(newKeys.High),
                 static_cast<float>(newKeys.Low));
    r.ViewChanged = true;
  }
  if (annotationsEdited) {
    doc.Annotations.Clear();
    // The list is rebuilt from the new header's cards, not merged, so annotation cards the edit
    // deleted disappear.
    ReadAnnotationCards(im.Header, doc.Annotations);
    doc.Annotations.Modified = true;
    r.AnnotationsChanged = true;
  }
  return r;
}

bool ExportHeaderText(const std::string& path, const std::string& text) {
  std::string out = text;
  // Empty text stays empty and writes a file of zero bytes.
  if (!out.empty() && out.back() != '\n') out += '\n';
  TSafeFile file(path);
  // Because of short-circuit evaluation, Commit runs only after a successful Write.
  return file.IsOpen() && file.Write(out.data(), out.size()) && file.Commit();
}

bool ReadHeaderTextFile(const std::string& path, std::vector<std::string>& lines,
                        std::string& message) {
  // The limit is 1048576 bytes.
  constexpr int64_t kMaxBytes = 1 << 20;
  TReadFile f(path);
  if (!f.IsOpen()) {
    message = "Cannot open file: " + path;
    return false;
  }
  if (f.Size() > kMaxBytes) {
    message = "Not a header text (larger than 1 MB): " + path;
    return false;
  }
  std::string text(static_cast<size_t>(f.Size()), '\0');
  // An empty file skips the read and yields no lines.
  if (!text.empty() && !f.ReadExact(0, text.data(), text.size())) {
    message = "Cannot read file: " + path;
    return false;
  }
  // Lines are cleared only after the read has succeeded, so every failure leaves the caller's
  // vector as it was.
  lines.clear();
  for (size_t at = 0; at < text.size();) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // A final "\n" adds no empty line: "a\n" gives {"a"}, while "a\n\n" gives {"a", ""}.
    at = e + 1;
  }
  return true;
}
