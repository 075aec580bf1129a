// The recent-files list of File > Reopen: at most 16 files, most recent first, each with a
// 16 x 16 thumbnail, kept between runs in "KORecentU.ini" ("File=" + name + "*" + 768
// characters of thumbnail, three per pixel: 48 + level div 8 for red, green and blue).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TBitmap32;

struct TRecentEntry {
  std::string FileName;
  // Top-down, 0x00RRGGBB; pixels equal to kRecentTransparent are see-through.
  std::array<uint32_t, 256> Thumb{};
  bool HasThumb = false;
};

// The icon background, as it comes back from the 5-bit text form.
uint32_t RecentTransparent();

class TRecentFilesManager {
 public:
  static constexpr size_t kMaxEntries = 16;

  // thumbnailText: the stored form (may be empty); icon: a 16 x 16 bottom-up bitmap (IconTo),
  // or null. A file already listed moves to the top (a given icon replaces its thumbnail).
  void Add(const std::string& fileName, const std::string& thumbnailText, const TBitmap32* icon);
  bool LoadFromFolder(const std::string& folder);
  // Writes only when the list changed since it was loaded or saved; false when the write failed.
  bool SaveToFolder(const std::string& folder);

  const std::vector<TRecentEntry>& Entries() const { return List; }
  bool Changed() const { return IsChanged; }
  // Called after every change of the list (the menu rebuilds itself).
  std::function<void()> OnChange;

  static std::string ThumbText(const TRecentEntry& e);
  static void ThumbFromText(const std::string& text, TRecentEntry& e);

 private:
  std::vector<TRecentEntry> List;
  bool IsChanged = false;
};
