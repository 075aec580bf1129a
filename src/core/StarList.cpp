/*
 * Implements the star list on a plain vector and numbers each appended item from NextId.
 * SaveShared and LoadShared copy into and out of one process-wide list. Indices are positions in
 * Items and shift after a Delete, while Ids stay with their items.
 */
#include "core/StarList.h"

#include <algorithm>
#include <cstdlib>

#include "core/ImaBW.h"

void TStarList::Clear() {
  Items.clear();
  // Ids restart at 1 after a clear.
  NextId = 1;
}

TStarItem& TStarList::Add(const TStarItem& item) {
  Items.push_back(item);
  // The item's own Id is overwritten. The returned reference lasts only until a later push_back
  // reallocates.
  Items.back().Id = NextId++;
  return Items.back();
}

TStarItem& TStarList::AddAt(int x, int y, float background, int r3, int r2, int r1) {
  TStarItem s;
  s.X = x;
  s.Y = y;
  s.Background = background;
  // Out-of-range settings are clamped, so 300 becomes 255 and -5 becomes 0.
  s.R1 = static_cast<uint8_t>(std::clamp(r1, 0, 255));
  s.R2 = static_cast<uint8_t>(std::clamp(r2, 0, 255));
  s.R3 = static_cast<uint8_t>(std::clamp(r3, 0, 255));
  return Add(s);
}

void TStarList::Delete(int i) {
  if (i >= 0 && i < Count()) Items.erase(Items.begin() + i);
}

void TStarList::Truncate(int n) {
  if (n >= 0 && n < Count()) Items.resize(static_cast<size_t>(n));
}

int TStarList::FindNear(int x, int y, int tolerance) const {
  for (int i = 0; i < Count(); ++i) {
    const TStarItem& s = Items[static_cast<size_t>(i)];
    // The differences are taken in 64 bits so they cannot overflow int. The first match in list
    // order wins, not the closest.
    if (std::abs(static_cast<int64_t>(s.X) - x) <= tolerance &&
        std::abs(static_cast<int64_t>(s.Y) - y) <= tolerance)
      return i;
  }
  return -1;
}

bool TStarList::RemoveNear(int x, int y) {
  const int i = FindNear(x, y, 2);
  if (i < 0) return false;
  Delete(i);
  return true;
}

bool TStarList::Position(int i, int& x, int& y) const {
  if (i < 0 || i >= Count()) return false;
  const TStarItem& s = Items[static_cast<size_t>(i)];
  // A centroid with either coordinate at 0 or below falls back to the pixel the star was taken at.
  if (s.CentroidX > 0 && s.CentroidY > 0) {
    x = static_cast<int>(RoundEven(s.CentroidX));
    y = static_cast<int>(RoundEven(s.CentroidY));
  } else {
    x = s.X;
    y = s.Y;
  }
  return true;
}

void TStarList::SortByFlux() {
  std::stable_sort(Items.begin(), Items.end(),
                   [](const TStarItem& a, const TStarItem& b) { return a.Flux > b.Flux; });
}

void TStarList::CopyTo(TStarList& dst) const {
  // Copying into itself would clear the source first.
  if (&dst == this) return;
  dst.Clear();
  for (const TStarItem& s : Items) dst.Add(s);
}

namespace {
TStarList& SharedList() {
  // The shared list is never deleted, so it lasts until the process ends.
  static TStarList* list = new TStarList();
  return *list;
}
}  // namespace

void TStarList::SaveShared() const { CopyTo(SharedList()); }
void TStarList::LoadShared() { SharedList().CopyTo(*this); }
