#include "doc/DocOpen.h"

#include <atomic>
#include <filesystem>
#include <new>

#include "core/Bitmap32.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/uAstroDoc.h"
#include "ops/IPDebayer.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

std::atomic<bool> gOpened{false};  // set on the loading thread, read on the interface thread

bool Succeeded(uint32_t flags) {
  return (flags & LoadFlag::Loaded) && !(flags & LoadFlag::Failed);
}

}  // namespace

void ApplyViewOnLoad(TAImage& image) {
  if (image.LoadFlags & LoadFlag::FitsHeader) {
    const TDisplayKeys keys = image.Header.ReadDisplayKeys();
    if (keys.Found) {
      if (keys.Code == kCodeCurve) DecodeCurve(keys.Curve, image.Visu.Curve);
      SetViewRange(image, keys.Code, static_cast<float>(keys.High), static_cast<float>(keys.Low));
      return;
    }
  }
  if (image.LoadFlags & LoadFlag::Range8Bit)
    SetViewRange(image, 0, 255.0f, 0.0f);
  else
    AutoViewRange(image);
}

void FinishLoadedImage(TAImage& image) {
  // Integer data is rounded here, whatever the reader delivered; a reader that computed these
  // statistics while converting the pixels has left them (StatisticsValid) and the pass is
  // skipped.
  image.RecomputeLoadStatistics();
  ApplyViewOnLoad(image);
}

void LoadImage(const std::string& path, TBitmap32* preview, TAImage& image,
               const TLoadOptions& options) {
  LoadImageFile(path, preview, image, options);
  if (!Succeeded(image.LoadFlags)) return;
  // A reader that drew the preview itself may have left the image empty.
  if (preview && (image.LoadFlags & LoadFlag::PreviewDrawn)) return;
  try {
    // A one-shot-colour frame opens in colour. The preview and the frames of a video, which
    // the frame selector steps through, are made quickly (bilinear).
    TMosaic mosaic;
    if (options.DebayerOnOpen && !image.IsColor() && !(image.LoadFlags & LoadFlag::KeepMosaic) &&
        MosaicOfHeader(image.Header, image.Height(), mosaic)) {
      const bool quick = preview || image.Source.Video || options.DebayerMethod < 1 || options.DebayerMethod > 2;
      Debayer(image, mosaic, quick ? TDebayerMethod::Bilinear : static_cast<TDebayerMethod>(options.DebayerMethod));
      // The reader's statistics described the mosaic: the colour planes need their own (and
      // integer data its rounding).
      image.StatisticsValid = false;
    }
    FinishLoadedImage(image);
    if (preview) ThumbnailTo(image, *preview, preview->Width);
  } catch (const std::bad_alloc&) {
    image.OutOfMemory = true;
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported | LoadFlag::NoMemory;
  } catch (...) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    if (image.OutOfMemory) image.LoadFlags |= LoadFlag::NoMemory;
  }
}

TLoadResult LoadImage(const std::string& path, const TLoadOptions& options, TBitmap32* preview) {
  TLoadResult result;
  std::unique_ptr<TAImage> image;
  try {
    image = std::make_unique<TAImage>();
  } catch (const std::bad_alloc&) {
    result.Flags = LoadFlag::Failed | LoadFlag::NoMemory;
    result.Message = kMsgOutOfMemory;
    return result;
  }
  LoadImage(path, preview, *image, options);
  result.Flags = image->LoadFlags;
  if (Succeeded(image->LoadFlags)) {
    result.Image = std::move(image);
    return result;
  }
  // A reader's own reason ("The file holds no image, only tables") when it gave one.
  result.Message = LoadFailureMessage(*image);
  return result;
}

TOpenResult OpenDocumentFile(const std::string& path, const TLoadOptions& options) {
  TOpenResult out;
  try {
    TLoadResult loaded = LoadImage(path, options);
    out.Flags = loaded.Flags;
    if (!loaded.Image) {
      out.Message = loaded.Message.empty() ? kMsgIncompatible : loaded.Message;
      return out;
    }
    const bool fitsHeader = (loaded.Flags & LoadFlag::FitsHeader) != 0;
    out.Document = TAstroDocument::FromImage(std::move(loaded.Image));
    if (!out.Document) {
      out.Message = kMsgOutOfMemory;
      return out;
    }
    if (fitsHeader) out.Document->ReadAnnotationsFromHeader();
    // The document keeps where the file is, whatever the working folder does later (a name
    // given relative on the command line would otherwise lose its folder in the statistics and
    // in a later save).
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    out.Document->FileName = ec ? path : full.lexically_normal().string();
    gOpened = true;
  } catch (const EImageError& e) {
    out.Document.reset();
    out.Message = e.what();
  } catch (const std::bad_alloc&) {
    out.Document.reset();
    out.Message = kMsgOutOfMemory;
  }
  return out;
}

std::unique_ptr<TAstroDocument> OpenDocumentReporting(const std::string& path, bool showErrors,
                                                      const TLoadOptions& options) {
  TOpenResult r = OpenDocumentFile(path, options);
  if (!r.Document && showErrors) ShowError("Open", r.Message + "\n" + path);
  return std::move(r.Document);
}

bool DocumentOpenedSinceStart() { return gOpened; }
