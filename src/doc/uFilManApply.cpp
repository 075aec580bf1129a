// Applying a prepared operation through its registry row, the command layer's entry, and the
// stored record format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Utf8.h"
#include "doc/Operations.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "files/FileAccess.h"
#include "files/SafeFile.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 as UTF-16 units; a byte that starts no well-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // Second bytes that rule out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (len > 1 && (i + len > s.size() || b(1) < lo || b(1) > hi)) len = 0;
    for (size_t k = 2; k < len; ++k)
      if ((b(k) & 0xC0) != 0x80) len = 0;
    if (len == 0) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

// UTF-16 units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t cp = u[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = kReplacement;
    AppendUtf8(out, static_cast<uint32_t>(cp));
  }
  return out;
}

// Little-endian scalars, whatever the host order.
template <class T>
void PutLE(std::ostream& out, T v) {
  unsigned char b[sizeof(T)];
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
  out.write(reinterpret_cast<const char*>(b), sizeof(T));
}

template <class T>
bool GetLE(std::istream& in, T& v) {
  unsigned char b[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(b), sizeof(T))) return false;
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(b[i]) << (8 * i);
  std::memcpy(&v, &bits, sizeof(T));
  return true;
}

}  // namespace

void SetOutsideFromOptions(TAImage& image, const TDocOptions& o) {
  image.SetOutsideValue(o.OutSideMode == TOutsideMode::omBackground
                            ? image.Background
                            : static_cast<float>(o.OutSideValue));
}

// ---------------------------------------------------------------------------------------------
// Apply

const TAImage& TFilterManager::OtherImage(const TAstroDocument& doc) const {
  // A stored record names the other image; a prepared one was given it when the user chose.
  const TAstroDocument* other = Other ? Other : Prompts ? Prompts->FindDocument(TextParam) : nullptr;
  if (!other || other == &doc) throw EImageError("Two images are required for this operation");
  if (!doc.Image->SameSize(*other->Image, false)) throw EImageError("The images differ in size");
  return *other->Image;
}

void TFilterManager::Apply(TAstroDocument& doc) {
  Failed = 0;
  ErrorMessage.clear();
  const TOperation* op = FindOperation(OpId);
  bool ok = false;
  try {
    TOperationRun run{.Record = *this, .Doc = doc, .Image = *doc.Image};
    if (op && op->Has(kOpTwoImages)) {
      run.Other = &OtherImage(doc);
    } else if (AskOnApply == 1) {
      if (!Ask(doc.Image.get())) {
        Failed = 1;
        return;
      }
      AskOnApply = 0;
    }
    // The operations without an algorithm here keep their numbers and prompts for stored
    // records, and fail here.
    if (!op || !op->Available()) throw EImageError(std::string(OpName(OpId)) + " is not available");
    ok = op->Run(run);
    TAImage& im = *doc.Image;
    const TAImage& backup = BackupImage();
    if (ok && op->Has(kOpMergesWithUndoCopy) && im.Mask.IsActive() && backup.Serial == im.Serial &&
        im.Serial != 0 && im.SameSize(backup, true))
      im.MergeMasked(backup, 20000);
  } catch (const EImageError& e) {
    ErrorMessage = e.what();
    ok = false;
  } catch (const std::bad_alloc&) {
    ErrorMessage = kMsgOutOfMemory;
    ok = false;
  }
  Failed = ok ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The command layer's entry

TOperationOutcome ApplyOperationToDocument(TAstroDocument* doc, int op, TPromptHost* prompts,
                                           const TDocOptions& o, bool previewOpen) {
  TOperationOutcome out;
  const TOperation* entry = FindOperation(op);
  if (entry && entry->Has(kOpNotWithPreview) && previewOpen) return out;
  if (!doc) return out;
  if (!entry || !entry->Available()) {
    out.Failed = true;
    out.Message = entry ? std::string(entry->Name) + " is not available" : "Unknown operation";
    return out;
  }
  SetOutsideFromOptions(*doc->Image, o);
  TFilterManager fm(prompts);
  fm.Prepare(doc->Image.get(), op, doc);
  if (!fm.Failed && entry->Has(kOpTwoImages)) {
    // The other image is chosen before anything changes; choosing none is a cancel (the
    // chooser has told the user when there was nothing to choose).
    fm.Other = prompts ? prompts->ChooseDocument(doc, std::string(OpName(op)) + ":") : nullptr;
    if (fm.Other) fm.TextParam = fm.Other->ShortName();
    if (!fm.Other) fm.Failed = 1;
  }
  if (fm.Failed) {
    out.Cancelled = true;
    return out;
  }
  TAstroDocument* target = doc;
  if (o.DuplicateOneOps) {
    out.NewDocument = doc->Duplicate().Keep();
    if (!out.NewDocument) {
      out.Failed = true;
      out.Message = kMsgOutOfMemory;
      return out;
    }
    target = out.NewDocument;
  }
  out.Target = target;
  try {
    // Without an undo copy a masked operation still needs one to merge its result with.
    target->SnapshotForUndo(target->Image->Mask.IsActive() && entry->Has(kOpMergesWithUndoCopy));
  } catch (const EImageError& e) {
    TAstroDocument::DiscardUndo();
    out.Failed = true;
    out.Message = e.what();
    return out;
  }
  fm.Apply(*target);
  if (fm.Failed) {
    target->SwapWithBackup();
    TAstroDocument::DiscardUndo();
    target->UpdateViews();
    out.Failed = true;
    out.Message = fm.ErrorMessage;
    return out;
  }
  TAImage& im = *target->Image;
  if (entry->Has(kOpResetsView) && !im.Mask.IsActive()) im.ViewLow = 0;
  if (entry->Has(kOpMovesMask)) im.Mask.Changed();
  target->CommitChange();
  out.Ran = true;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Stored records

void TFilterManager::SaveToStream(std::ostream& out) const {
  for (double p : Params) PutLE<double>(out, p);
  PutLE<int32_t>(out, static_cast<int32_t>(OpId));
  PutLE<int32_t>(out, AskOnApply);
  const std::u16string text = Utf8ToUtf16(TextParam);
  // The reader keeps only 12 bits of the length: a longer text would split the stream.
  const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), 4095));
  PutLE<int32_t>(out, n);
  for (int32_t i = 0; i < n; ++i) PutLE<uint16_t>(out, text[static_cast<size_t>(i)]);
}

bool TFilterManager::LoadFromStream(std::istream& in) {
  double params[8];
  int32_t op = 0, ask = 0, n = 0;
  for (double& p : params)
    if (!GetLE<double>(in, p)) return false;
  if (!GetLE<int32_t>(in, op) || !GetLE<int32_t>(in, ask) || !GetLE<int32_t>(in, n)) return false;
  n &= 0xFFF;
  std::u16string units(static_cast<size_t>(n), u'\0');
  for (int32_t i = 0; i < n; ++i) {
    uint16_t u;
    if (!GetLE<uint16_t>(in, u)) return false;
    units[static_cast<size_t>(i)] = static_cast<char16_t>(u);
  }
  std::copy(params, params + 8, Params);
  OpId = static_cast<uint8_t>(op & 0xFF);
  AskOnApply = ask;
  TextParam = Utf16ToUtf8(units);
  return true;
}

bool TOperationLists::Load(const std::string& path) {
  for (auto& l : Lists) l.clear();
  // Read whole, and only from a regular file of a sensible size: a FIFO or a device in its
  // place must not hold up the start.
  std::string bytes;
  if (ReadRegularFile(path, bytes, uint64_t(16) << 20) != TReadStatus::Ok) return false;
  std::istringstream in(std::move(bytes), std::ios::binary);
  for (auto& list : Lists) {
    int32_t count = 0;
    if (!GetLE<int32_t>(in, count)) return true;
    // A count the writer never produces means the rest of the file cannot be trusted.
    if (count < 0 || count > 99) return true;
    for (int32_t i = 0; i < count; ++i) {
      auto fm = std::make_unique<TFilterManager>(nullptr);
      if (!fm->LoadFromStream(in)) {
        list.clear();
        return true;
      }
      list.push_back(std::move(fm));
    }
  }
  return true;
}

bool TOperationLists::Save(const std::string& path) const {
  std::ostringstream buffer;
  for (const auto& list : Lists) {
    const int32_t count = static_cast<int32_t>(std::min<size_t>(list.size(), 99));
    PutLE<int32_t>(buffer, count);
    for (int32_t i = 0; i < count; ++i) list[static_cast<size_t>(i)]->SaveToStream(buffer);
  }
  const std::string bytes = buffer.str();
  TSafeFile file(path);
  return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}
