// The annotation record, its logo picture and the list with selection and editing operations.
#include "annot/uAnnotate.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "annot/AnnotUtil.h"
#include "core/UserFolders.h"

namespace {
// The name of each kind value, in the same order as the kinds; AnnotationKindName guards the
// index.
const char* const kKindNames[kAnnotationKinds] = {
    "Ellipse",    "Circle",     "Arrow",      "Ruler",      "Text box",  "Logo",
    "Rectangle",  "Square",     "Corners",    "Cross",      "Cross - V", "Cross - H",
    "Cross - NE", "Cross - SE", "Cross - SW", "Cross - NW", "Point",     "None"};
// Names of the TextPosition values; 5, "None", is the value AddStarMarker uses.
const char* const kPositionNames[6] = {"Top", "Down", "Left", "Right", "Center", "None"};

// An empty override makes UserDataFolder fall back to UserDataRoot.
std::string& UserDataOverride() {
  static std::string folder;
  return folder;
}

// The file name part of a path, with either separator.
std::string BaseName(const std::string& path) {
  // Either separator ends the folder part, so "a\\b/c.png" gives "c.png"; a path without
  // separators is returned whole.
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// dst = src at half size; a picture too small to halve is copied.
void Reduce(const TImg32& src, TImg32& dst) {
  // HalveInto averages 2 x 2 blocks, so an odd last row or column is dropped: 5 x 3 becomes 2 x 1.
  if (src.Width >= 2 && src.Height >= 2) {
    dst.SetSize(src.Width / 2, src.Height / 2);
    src.HalveInto(dst);
  } else {
    dst.SetSize(src.Width, src.Height);
    dst.CopyFrom(src);
  }
}

void CopyPicture(const TImg32& src, TImg32& dst) {
  dst.SetSize(src.Width, src.Height);
  // A zero-sized source leaves dst without pixels, so there is nothing to copy; otherwise the
  // sizes match and CopyFrom makes a plain copy.
  if (dst.HasPixels()) dst.CopyFrom(src);
}
}  // namespace

const char* AnnotationKindName(int kind) {
  return kind >= 0 && kind < kAnnotationKinds ? kKindNames[kind] : "";
}

const char* TextPositionName(int position) {
  return position >= 0 && position < 6 ? kPositionNames[position] : "";
}

// ---- folders ----

std::string UserDataFolder() {
  if (!UserDataOverride().empty()) return UserDataOverride();
  return UserDataRoot();
}

void SetUserDataFolder(const std::string& folder) { UserDataOverride() = folder; }

// An empty data folder yields the relative "Logo/". Creation errors are held in ec and ignored, so
// the path is returned even when the folder could not be made.
std::string LogoFolder() {
  std::string folder = UserDataFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += "Logo/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

bool IsSafeLogoName(const std::string& name) {
  // With no separators, colon, "..", control characters or DEL in it, LogoFolder() + name names an
  // entry directly inside the Logo folder.
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (unsigned char ch : name)
    if (ch < 32 || ch == 127 || ch == '/' || ch == '\\' || ch == ':') return false;
  return true;
}

// ---- logo ----

TAnnotationLogo::TAnnotationLogo() {
  // The blank logo: every word 0, which the surface reads as opaque black.
  LogoFull.SetSize(16, 16);
  LogoHalf.SetSize(8, 8);
  LogoQuarter.SetSize(8, 8);
  LogoFull.Fill(0);
  LogoHalf.Fill(0);
  LogoQuarter.Fill(0);
}

std::string TAnnotationLogo::StoredName() const {
  // A logo that failed to load still reports the name it was asked for, so saving keeps the
  // reference.
  return LogoLoaded && !LogoFileName.empty() ? BaseName(LogoFileName) : RequestedName;
}

void TAnnotationLogo::LoadLogo(const std::string& path) {
  // LogoFileName is set only after a successful load, so only a repeat of the loaded path is
  // skipped.
  if (!path.empty() && path == LogoFileName) return;
  RequestedName = BaseName(path);
  // Cleared first, so every failure below leaves the logo unloaded but with RequestedName kept.
  LogoFileName.clear();
  LogoLoaded = false;
  // Only the full picture is blanked here; the half and quarter pictures keep their contents.
  if (RequestedName.empty()) {
    LogoFull.SetSize(16, 16);
    LogoFull.Fill(0);
    return;
  }
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  if (!LogoFull.LoadPicture(path)) return;
  // Reduce can throw through SetSize ("Out of memory"); a failure then leaves the logo unloaded.
  // For example, 100 x 60 gives 50 x 30 and 25 x 15.
  try {
    Reduce(LogoFull, LogoHalf);
    Reduce(LogoHalf, LogoQuarter);
  } catch (const std::exception&) {
    return;
  }
  LogoFileName = path;
  LogoLoaded = true;
}

void TAnnotationLogo::Assign(TAnnotationLogo& dst) const {
  // Assigning a logo to itself is skipped; otherwise the pictures are resized and copied, and the
  // names go with them.
  if (&dst == this) return;
  CopyPicture(LogoFull, dst.LogoFull);
  CopyPicture(LogoHalf, dst.LogoHalf);
  CopyPicture(LogoQuarter, dst.LogoQuarter);
  dst.LogoFileName = LogoFileName;
  dst.LogoLoaded = LogoLoaded;
  dst.RequestedName = RequestedName;
}

// ---- annotation ----

TAnnotation::TAnnotation() = default;
TAnnotation::~TAnnotation() = default;

std::unique_ptr<TAnnotation> TAnnotation::Clone() const {
  auto a = std::make_unique<TAnnotation>();
  Assign(*a);
  return a;
}

// Selected and the logo pictures are copied too, so a clone matches its source in selection state.
void TAnnotation::Assign(TAnnotation& dst) const {
  if (&dst == this) return;
  dst.Kind = Kind;
  dst.X1 = X1;
  dst.Y1 = Y1;
  dst.X2 = X2;
  dst.Y2 = Y2;
  dst.Text = Text;
  dst.TextColor = TextColor;
  dst.ShapeColor = ShapeColor;
  dst.LineWidth = LineWidth;
  dst.Sections = Sections;
  dst.Transparency = Transparency;
  dst.FontName = FontName;
  dst.FontSize = FontSize;
  dst.FontStyle = FontStyle;
  dst.TextPosition = TextPosition;
  dst.Selected = Selected;
  Logo.Assign(dst.Logo);
}

void TAnnotation::LoadLogo(const std::string& name) {
  // Other kinds ignore logo names.
  if (Kind != akLogo) return;
  if (!IsSafeLogoName(name)) {
    // Refused: nothing is read, but the reference is kept as it was for the next save.
    Logo.LoadLogo(std::string());
    Logo.RequestedName = name;
    return;
  }
  Logo.LoadLogo(LogoFolder() + name);
}

// The sum is taken in 64 bits so X1 + X2 cannot overflow; the division truncates toward zero, so
// X1 -3 and X2 0 give -1.
int TAnnotation::CentreX() const { return static_cast<int>((int64_t(X1) + X2) / 2); }
int TAnnotation::CentreY() const { return static_cast<int>((int64_t(Y1) + Y2) / 2); }
int TAnnotation::FrameWidth() const {
  // The width counts both edge columns: X1 5 and X2 2 give 4.
  return SaturateCoord(std::llabs(int64_t(X1) - X2) + 1);
}
int TAnnotation::FrameHeight() const {
  return SaturateCoord(std::llabs(int64_t(Y1) - Y2) + 1);
}

// Both corners sit w / 2 from the centre, so w 7 spans cx - 3 .. cx + 3 (width 7) and w 8 spans cx
// - 4 .. cx + 4 (width 9). Note that h comes before w.
void TAnnotation::SetCentreSize(int cx, int cy, int h, int w) {
  X1 = SaturateCoord(int64_t(cx) - w / 2);
  X2 = SaturateCoord(int64_t(cx) + w / 2);
  Y1 = SaturateCoord(int64_t(cy) - h / 2);
  Y2 = SaturateCoord(int64_t(cy) + h / 2);
}

// ---- list ----

TAnnotation* TAnnotationList::First() {
  // First and Next share one cursor, so a nested walk over the same list disturbs the outer one.
  Cursor = 0;
  return Next();
}

TAnnotation* TAnnotationList::Next() {
  if (Cursor < 0 || Cursor >= Count()) return nullptr;
  return Item(Cursor++);
}

// The list takes ownership; a null pointer is ignored and leaves Modified as it was.
TAnnotation* TAnnotationList::Add(std::unique_ptr<TAnnotation> a) {
  if (!a) return nullptr;
  Items.push_back(std::move(a));
  Modified = true;
  return Items.back().get();
}

void TAnnotationList::Clear() {
  // Modified is set only when something is removed; Current is dropped because it pointed into
  // Items.
  if (!Items.empty()) Modified = true;
  Items.clear();
  Current = nullptr;
}

void TAnnotationList::DeleteLast() {
  if (Items.empty()) return;
  if (Current == Items.back().get()) Current = nullptr;
  Items.pop_back();
  Modified = true;
}

template <class Pred>
static void RemoveIf(TAnnotationList& list, Pred pred) {
  const size_t before = list.Items.size();
  list.Items.erase(std::remove_if(list.Items.begin(), list.Items.end(),
                                  [&](const std::unique_ptr<TAnnotation>& a) { return pred(*a); }),
                   list.Items.end());
  if (list.Items.size() != before) list.Modified = true;
  list.Current = nullptr;
}

void TAnnotationList::DeleteSelected() {
  RemoveIf(*this, [](const TAnnotation& a) { return a.Selected; });
}

void TAnnotationList::DeleteKind(int kind) {
  RemoveIf(*this, [kind](const TAnnotation& a) { return a.Kind == kind; });
}

void TAnnotationList::DeleteOutside(int width, int height) {
  RemoveIf(*this, [=](const TAnnotation& a) {
    const int64_t x1 = std::min(a.X1, a.X2), x2 = std::max(a.X1, a.X2);
    const int64_t y1 = std::min(a.Y1, a.Y2), y2 = std::max(a.Y1, a.Y2);
    // A frame is kept only when it reaches strictly inside 0 .. size - 1 on both axes. With width
    // 100, x spans 99..120 and -10..0 are both removed.
    return !(x2 > 0 && x1 < int64_t(width) - 1 && y2 > 0 && y1 < int64_t(height) - 1);
  });
}

void TAnnotationList::CopyTo(TAnnotationList& dst) const {
  if (&dst == this) return;
  // Clear and Add mark dst as modified.
  dst.Clear();
  for (const auto& a : Items) dst.Add(a->Clone());
}

void TAnnotationList::MergeInto(TAnnotationList& dst) const {
  if (&dst != this) {
    for (const auto& a : Items) {
      TAnnotation* match = nullptr;
      // The first frame in dst with the same four corners takes a's fields and then loses its
      // selection; a frame with no match is appended as a clone.
      for (const auto& d : dst.Items)
        if (d->X1 == a->X1 && d->X2 == a->X2 && d->Y1 == a->Y1 && d->Y2 == a->Y2) {
          match = d.get();
          break;
        }
      if (match) {
        a->Assign(*match);
        match->Selected = false;
      } else {
        dst.Add(a->Clone());
      }
    }
  }
  // dst is marked modified even when merging into itself or when nothing changed.
  dst.Modified = true;
}

void TAnnotationList::SaveToStrings(std::vector<std::string>& lines) const {
  lines.clear();
  // One line per annotation, in list order.
  for (const auto& a : Items) lines.push_back(a->FormatAnnotation());
}

void TAnnotationList::LoadFromStrings(const std::vector<std::string>& lines) {
  Clear();
  // A line that does not parse is skipped: a half-read record would draw a figure the file
  // never described, and its failure says nothing about the lines after it.
  for (const std::string& line : lines) {
    auto a = std::make_unique<TAnnotation>();
    // Items are added directly rather than through Add, and Modified is reset afterwards, so a
    // freshly loaded list counts as unmodified.
    if (a->ParseAnnotation(line)) Items.push_back(std::move(a));
  }
  Modified = false;
}

void TAnnotationList::NudgeDuplicate(TAnnotation* a) {
  if (!a) return;
  for (const auto& o : Items) {
    if (o.get() == a) continue;
    const int64_t diff = std::llabs(int64_t(o->X1) - a->X1) + std::llabs(int64_t(o->Y1) - a->Y1) +
                         std::llabs(int64_t(o->X2) - a->X2) + std::llabs(int64_t(o->Y2) - a->Y2);
    // A near-duplicate lies within Manhattan distance 5 over the four corners. The move is +6 in x
    // and -6 in y, so an exact copy ends 24 away. The scan goes on with the moved corners, so a
    // later item can nudge a again.
    if (diff < 5) {
      a->X1 = SaturateCoord(int64_t(a->X1) + 6);
      a->X2 = SaturateCoord(int64_t(a->X2) + 6);
      a->Y1 = SaturateCoord(int64_t(a->Y1) - 6);
      a->Y2 = SaturateCoord(int64_t(a->Y2) - 6);
      Modified = true;
    }
  }
}

TAnnotation* TAnnotationList::SelectedItem() const {
  // Returns the first selected item in list order, whereas SelectedIndex searches from the end.
  for (const auto& a : Items)
    if (a->Selected) return a.get();
  return nullptr;
}

void TAnnotationList::Select(TAnnotation* a) {
  // Afterwards only a is selected, or nothing when a is null or not in the list.
  for (const auto& o : Items) o->Selected = o.get() == a;
  Current = a;
}

int TAnnotationList::SelectedIndex() const {
  for (int i = Count() - 1; i >= 0; --i)
    if (Item(i)->Selected) return i;
  return -1;
}

int TAnnotationList::IndexOf(const TAnnotation* a) const {
  for (int i = 0; i < Count(); ++i)
    if (Item(i) == a) return i;
  return -1;
}

TAnnotation* TAnnotationList::HitTest(int x, int y) {
  double bestDistance = 1e9;
  TAnnotation* best = nullptr;
  for (const auto& a : Items) {
    const int64_t x1 = std::min(a->X1, a->X2) - 4, x2 = int64_t(std::max(a->X1, a->X2)) + 4;
    const int64_t y1 = std::min(a->Y1, a->Y2) - 4, y2 = int64_t(std::max(a->Y1, a->Y2)) + 4;
    // Items whose frame, grown by 4 pixels, misses the point are deselected. Only the best hit
    // ends up selected, so at most one item stays selected.
    if (x < x1 || x > x2 || y < y1 || y > y2) {
      a->Selected = false;
      continue;
    }
    double d = std::hypot(double(x) - a->CentreX(), double(y) - a->CentreY());
    if (a->Selected) {
      a->Selected = false;
      // A corner of the selected annotation is grabbed when it is the first nearest of the
      // centre and the four corners, and within 8 pixels.
      const double corners[4][2] = {
          {double(a->X1), double(a->Y1)}, {double(a->X2), double(a->Y2)},
          {double(a->X1), double(a->Y2)}, {double(a->X2), double(a->Y1)}};
      double nearest = d;
      bool corner = false;
      for (const auto& c : corners) {
        const double cd = std::max(std::fabs(x - c[0]), std::fabs(y - c[1]));
        if (cd < nearest) {
          nearest = cd;
          corner = true;
        }
      }
      // For example, with a selected frame 0..100 by 0..100 and a click at (98, 2), the centre is
      // about 68.6 away but corner (100, 0) is 2 away, so d becomes 3 and the item wins over hits
      // farther than 3 from their centres.
      if (corner && nearest <= 8) d = 3;
    }
    // A strict comparison means that on a tie the earlier item in the list wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = a.get();
    }
  }
  // When nothing is hit, every item ends deselected but Current is left unchanged.
  if (best) {
    best->Selected = true;
    Current = best;
  }
  return best;
}

void TAnnotationList::SelectLast() {
  if (!Items.empty()) Select(Last());
}

void TAnnotationList::SelectPrevious() {
  const int s = SelectedIndex();
  if (s < 0) return SelectLast();
  // Without a selection the last item is chosen; moving back from the first item wraps to the
  // last.
  Select(s == 0 ? Last() : Item(s - 1));
}

void TAnnotationList::SelectNext() {
  const int s = SelectedIndex();
  if (s < 0) return SelectLast();
  // Moving on from the last item wraps to the first.
  Select(Item(s + 1 < Count() ? s + 1 : 0));
}

void TAnnotationList::Reselect() {
  // Current is reused only while it is still in the list.
  if (Current && IndexOf(Current) >= 0) Select(Current);
  else SelectLast();
}

void TAnnotationList::BringToFront(TAnnotation* a) {
  const int i = IndexOf(a);
  if (i < 0) return;
  auto owned = std::move(Items[static_cast<size_t>(i)]);
  Items.erase(Items.begin() + i);
  Items.push_back(std::move(owned));
  Modified = true;
}

void TAnnotationList::SendToBack(TAnnotation* a) {
  const int i = IndexOf(a);
  if (i < 0) return;
  auto owned = std::move(Items[static_cast<size_t>(i)]);
  Items.erase(Items.begin() + i);
  Items.insert(Items.begin(), std::move(owned));
  Modified = true;
}

void TAnnotationList::MirrorX(int width) {
  for (const auto& a : Items) {
    // x becomes width - 1 - x, so with width 100, 10 becomes 89 and the columns 0 and 99 swap.
    a->X1 = SaturateCoord(int64_t(width) - a->X1 - 1);
    a->X2 = SaturateCoord(int64_t(width) - a->X2 - 1);
  }
}

void TAnnotationList::MirrorY(int height) {
  for (const auto& a : Items) {
    a->Y1 = SaturateCoord(int64_t(height) - a->Y1 - 1);
    a->Y2 = SaturateCoord(int64_t(height) - a->Y2 - 1);
  }
}

void TAnnotationList::MoveAll(int dx, int dy) {
  for (const auto& a : Items) {
    a->X1 = SaturateCoord(int64_t(a->X1) + dx);
    a->X2 = SaturateCoord(int64_t(a->X2) + dx);
    a->Y1 = SaturateCoord(int64_t(a->Y1) + dy);
    a->Y2 = SaturateCoord(int64_t(a->Y2) + dy);
  }
}

void TAnnotationList::MoveAndClip(int width, int height, int dx, int dy) {
  // Moving comes first, so the clip judges the new positions.
  MoveAll(dx, dy);
  DeleteOutside(width, height);
}

void TAnnotationList::ScaleAll(double sy, double sx) {
  for (const auto& a : Items) {
    a->X1 = RoundCoord(a->X1 * sx);
    a->X2 = RoundCoord(a->X2 * sx);
    a->Y1 = RoundCoord(a->Y1 * sy);
    a->Y2 = RoundCoord(a->Y2 * sy);
    // The font size scales by the mean of the two factors: sx 2 and sy 1 turn 10 into 15. Note
    // that sy comes before sx.
    a->FontSize = RoundCoord(a->FontSize * (sx + sy) / 2);
  }
}

TAnnotation* TAnnotationList::AddStarMarker(int x, int y, int size, int32_t colour, int width) {
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akCircle;
  a->TextPosition = 5;
  // A circle without text, 2 * size + 1 high and 2 * size + 7 wide: size 5 gives y - 5 .. y + 5
  // and x - 8 .. x + 8.
  a->SetCentreSize(x, y, 2 * size + 1, 2 * size + 7);
  a->ShapeColor = colour;
  a->LineWidth = width;
  return Add(std::move(a));
}
