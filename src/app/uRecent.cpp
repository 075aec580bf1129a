/*
 * Keeps the recent-files list in memory and in its text file. Add puts a name on top, moving it if
 * it is already listed and dropping the oldest entries beyond kMaxEntries, then sets IsChanged and
 * calls OnChange. LoadFromFolder parses the File= lines and feeds them through Add, and
 * SaveToFolder writes the list back only while IsChanged is set. Thumbnails are stored as text
 * with each colour level cut to five bits, and Quantize applies the same cut to live icons, so a
 * saved and reloaded thumbnail matches the one shown.
 */
#include "app/uRecent.h"

#include <sstream>

#include "app/OptionTable.h"
#include "core/Bitmap32.h"
#include "visual/ImaRender.h"

namespace {

// Clears the low three bits of each level, the part the text form drops: 0x00FF8001 becomes
// 0x00F88000.
uint32_t Quantize(uint32_t c) { return c & 0xF8F8F8u; }

}  // namespace

uint32_t RecentTransparent() { return Quantize(kIconTransparent); }

std::string TRecentFilesManager::ThumbText(const TRecentEntry& e) {
  std::string text;
  text.reserve(768);
  for (uint32_t c : e.Thumb) {
    // 256 pixels of three characters each give the 768 of the stored form; a red of 255 becomes 48
    // + 31 = 79, and a blue of 0 becomes 48.
    text += static_cast<char>(48 + ((c >> 16) & 0xFF) / 8);
    text += static_cast<char>(48 + ((c >> 8) & 0xFF) / 8);
    text += static_cast<char>(48 + (c & 0xFF) / 8);
  }
  return text;
}

void TRecentFilesManager::ThumbFromText(const std::string& text, TRecentEntry& e) {
  e.Thumb.fill(0);
  e.HasThumb = !text.empty();
  // A short text leaves the thumbnail black.
  if (text.size() < 768) return;
  auto level = [](char ch) -> uint32_t {
    const int v = static_cast<unsigned char>(ch) - 48;
    // Characters below 48 read as level 0 and those above 79 as 248, so any text decodes; 79 gives
    // 31 * 8 = 248, the quantized form of 255.
    return v < 0 ? 0u : v > 31 ? 248u : static_cast<uint32_t>(v * 8);
  };
  for (size_t i = 0; i < 256; ++i)
    e.Thumb[i] = level(text[3 * i]) << 16 | level(text[3 * i + 1]) << 8 | level(text[3 * i + 2]);
}

void TRecentFilesManager::Add(const std::string& fileName, const std::string& thumbnailText,
                              const TBitmap32* icon) {
  // One line per entry: a name that would break the line cannot be kept.
  if (fileName.empty() || fileName.find_first_of("\r\n") != std::string::npos) return;
  // Names compare exactly: two names that differ in letter case are two files here.
  size_t found = List.size();
  // There is no break, so if a name appeared twice the last match is the one moved.
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i].FileName == fileName) found = i;
  TRecentEntry entry;
  if (found < List.size()) {
    // A listed file keeps its stored thumbnail; thumbnailText is ignored here and only an icon
    // replaces it.
    entry = List[found];
    List.erase(List.begin() + static_cast<ptrdiff_t>(found));
  } else {
    entry.FileName = fileName;
    // Text is decoded only for a new entry without an icon; trimming below kMaxEntries before the
    // insert keeps the list at most kMaxEntries long.
    if (!icon) ThumbFromText(thumbnailText, entry);
    while (List.size() >= kMaxEntries) List.pop_back();
  }
  // An icon of another size is ignored; rows are flipped because the icon is bottom-up and Thumb
  // is top-down, so icon row 15 becomes Thumb row 0.
  if (icon && icon->Width == 16 && icon->Height == 16) {
    // The stored form keeps five bits per level; the thumbnail shows what comes back.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) entry.Thumb[static_cast<size_t>(y * 16 + x)] = Quantize(icon->Pixel(x, 15 - y));
    entry.HasThumb = true;
  }
  List.insert(List.begin(), std::move(entry));
  IsChanged = true;
  if (OnChange) OnChange();
}

bool TRecentFilesManager::LoadFromFolder(const std::string& folder) {
  std::string text;
  if (!ReadTextFile(folder + "KORecentU.ini", text)) return false;
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // The callback is set aside while every line goes through Add, then restored and called once at
  // the end.
  auto notify = std::move(OnChange);
  // Reading from the last line up and inserting each name at the top leaves the file's first line
  // as the most recent.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->compare(0, 5, "File=") != 0 || it->size() <= 5) continue;
    const std::string rest = it->substr(5);
    const size_t star = rest.find('*');
    // A star at position 0 would leave an empty name, so such a line is taken whole as the name;
    // the thumbnail text is cut to 768 characters.
    if (star != std::string::npos && star > 0)
      Add(rest.substr(0, star), rest.substr(star + 1, 768), nullptr);
    else
      Add(rest, std::string(), nullptr);
  }
  OnChange = std::move(notify);
  // The load itself does not count as a change, so a save right after it writes nothing.
  IsChanged = false;
  if (OnChange) OnChange();
  return true;
}

bool TRecentFilesManager::SaveToFolder(const std::string& folder) {
  if (!IsChanged) return true;
  std::string text;
  for (const TRecentEntry& e : List) {
    text += "File=" + e.FileName;
    if (e.HasThumb) text.append("*").append(ThumbText(e));
    text += "\n";
  }
  if (!WriteFileIfChanged(folder + "KORecentU.ini", text)) return false;
  IsChanged = false;
  return true;
}
