// JPEG through libjpeg: the reader (with the observation data of its EXIF block) and the
// writer of saved views.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <algorithm>

#include <jpeglib.h>
#include <jerror.h>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "files/PictureRows.h"
#include "files/SafeFile.h"
#include "files/uBmpMng.h"

namespace {

// Manager must stay the first member: libjpeg hands back cinfo->err, a pointer to Manager, and
// JpegErrorExit casts it to the whole struct to reach Jump.
struct TJpegError {
  jpeg_error_mgr Manager;
  jmp_buf Jump;
};

// libjpeg calls this on a fatal error. Instead of ending the process it jumps to the setjmp of the
// Start, Decode or Encode call in progress, which then returns false.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}
// Warnings (corrupt data, a missing end marker) are not printed; the picture still loads.
void JpegSilent(j_common_ptr) {}

// Installs the standard handlers, then replaces the fatal-error and message hooks. It returns the
// struct so the constructors can set Info.err before any other libjpeg call.
TJpegError* InitError(TJpegError& e) {
  jpeg_std_error(&e.Manager);
  e.Manager.error_exit = JpegErrorExit;
  e.Manager.output_message = JpegSilent;
  return &e;
}

// The picture size from the frame header, found by walking the marker segments. 0 x 0 when the
// file does not start like a JPEG or cannot be read that far.
void JpegSize(const TPictureFile& file, int& width, int& height) {
  width = height = 0;
  uint8_t m[2];
  if (!file.ReadAt(0, m, 2) || m[0] != 0xFF || m[1] != 0xD8) return;
  int64_t pos = 2;
  // Each segment is FF, a code, then a big-endian 16-bit length that counts itself but not the
  // marker, so the next marker is at pos + 2 + length.
  while (pos < file.Size()) {
    if (!file.ReadAt(pos, m, 2) || m[0] != 0xFF) return;
    const uint8_t code = m[1];
    uint8_t len[2];
    if (!file.ReadAt(pos + 2, len, 2)) return;
    const int length = (len[0] << 8) | len[1];
    // SOF0, SOF1, SOF2, SOF9 and SOF10 frames. Their payload starts with precision, then height
    // and width, both big-endian. Example: 08 01 E0 02 80 gives height 480 and width 640. Other
    // segments are stepped over.
    if (code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA) {
      uint8_t f[5];  // precision, height, width
      if (!file.ReadAt(pos + 4, f, 5)) return;
      height = (f[1] << 8) | f[2];
      width = (f[3] << 8) | f[4];
      return;
    }
    if (length < 2) return;  // a length that does not move on would loop for ever
    pos += 2 + length;
  }
}

// One decompression per object. Start reads the header and fixes the output size, and Decode then
// fills a bitmap of OutWidth x OutHeight. Created records whether jpeg_create_decompress ran, so
// the destructor only destroys what exists.
class TJpegDecoder {
 public:
  TJpegDecoder() { Info.err = &InitError(Error)->Manager; }
  ~TJpegDecoder() {
    if (Created) jpeg_destroy_decompress(&Info);
  }

  // Header and start of decompression; scaleDenom 1, 2, 4 or 8.
  bool Start(const uint8_t* data, size_t size, int scaleDenom) {
    // A libjpeg error longjmps back here and Start returns false. Decode sets its own jump point
    // because this frame is gone by then.
    if (setjmp(Error.Jump)) return false;
    jpeg_create_decompress(&Info);
    Created = true;
    jpeg_mem_src(&Info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&Info, TRUE);
    // CMYK and YCCK are requested as CMYK and converted by hand in Decode. A single component
    // stays grey; anything else is requested as RGB.
    Cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
    if (Cmyk)
      Info.out_color_space = JCS_CMYK;
    else if (Info.num_components == 1)
      Info.out_color_space = JCS_GRAYSCALE;
    else
      Info.out_color_space = JCS_RGB;
    // For previews, decoding runs at 1/2, 1/4 or 1/8 size with the faster DCT and no smoothing. A
    // 3000-pixel side at 8 comes out as 375.
    if (scaleDenom > 1) {
      Info.scale_num = 1;
      Info.scale_denom = static_cast<unsigned>(scaleDenom);
      Info.dct_method = JDCT_IFAST;
      Info.do_fancy_upsampling = FALSE;
      Info.do_block_smoothing = FALSE;
    }
    // Sets output_width and output_height, so the caller can size the bitmap before Decode.
    jpeg_calc_output_dimensions(&Info);
    return true;
  }

  bool Decode(TBitmap32& out) {
    if (setjmp(Error.Jump)) return false;
    jpeg_start_decompress(&Info);
    const int w = static_cast<int>(Info.output_width), h = static_cast<int>(Info.output_height);
    const int comps = Info.output_components;
    // The bitmap must match the scaled size exactly, and only 1, 3 or 4 output components are
    // accepted.
    if (out.Width != w || out.Height != h || (comps != 1 && comps != 3 && comps != 4)) return false;
    // The row buffer comes from libjpeg's image pool and is released by libjpeg itself, so an
    // error that longjmps out leaves nothing behind.
    JSAMPARRAY rows = (*Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&Info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(w * comps), 1);
    const bool inverted = Info.saw_Adobe_marker;  // Adobe writes CMYK inverted
    while (Info.output_scanline < Info.output_height) {
      // output_scanline, read before the call, is the index of the row about to be returned; it is
      // used directly as the bitmap's scanline number.
      const int r = static_cast<int>(Info.output_scanline);
      if (jpeg_read_scanlines(&Info, rows, 1) != 1) return false;
      const JSAMPLE* s = rows[0];
      uint32_t* dst = out.ScanLine(r);
      for (int x = 0; x < w; ++x) {
        if (comps == 1) {
          dst[x] = Rgb32(s[x], s[x], s[x]);
        } else if (comps == 3) {
          dst[x] = Rgb32(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        } else {
          // Without an Adobe marker each value is inverted first. Each channel then becomes its
          // value times k / 255. Example: c 200 with k 255 gives red 200, while k 0 gives black.
          uint32_t c = s[4 * x], m = s[4 * x + 1], y = s[4 * x + 2], k = s[4 * x + 3];
          if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
          }
          dst[x] = Rgb32(c * k / 255, m * k / 255, y * k / 255);
        }
      }
    }
    // A damaged end of the stream still longjmps to the setjmp above, and Decode returns false.
    jpeg_finish_decompress(&Info);
    return true;
  }

  int OutWidth() const { return static_cast<int>(Info.output_width); }
  int OutHeight() const { return static_cast<int>(Info.output_height); }
  int ImageWidth() const { return static_cast<int>(Info.image_width); }
  int ImageHeight() const { return static_cast<int>(Info.image_height); }

 private:
  jpeg_decompress_struct Info{};
  TJpegError Error;
  bool Created = false;
  bool Cmyk = false;
};

// libjpeg's output straight into a safe file, 64 KB at a time; a failed write ends the
// encoding through the error manager.
struct TJpegFileDest {
  jpeg_destination_mgr Manager;
  TSafeFile* File;
  unsigned char Buffer[65536];
};

// Called by jpeg_start_compress; the whole buffer starts out free.
void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegFileDest*>(cinfo->dest);
  d->Manager.next_output_byte = d->Buffer;
  d->Manager.free_in_buffer = sizeof d->Buffer;
}

// libjpeg calls this when the buffer is full, so all 65536 bytes are written. A write error leaves
// through ERREXIT, which reaches JpegErrorExit and its longjmp.
boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegFileDest*>(cinfo->dest);
  if (!d->File->Write(d->Buffer, sizeof d->Buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->Manager.next_output_byte = d->Buffer;
  d->Manager.free_in_buffer = sizeof d->Buffer;
  return TRUE;
}

// Called by jpeg_finish_compress. Only the used part is flushed: with 1000 bytes still free, 64536
// are written.
void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegFileDest*>(cinfo->dest);
  const size_t n = sizeof d->Buffer - d->Manager.free_in_buffer;
  if (n > 0 && !d->File->Write(d->Buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Same lifetime rule as the decoder: Created guards jpeg_destroy_compress, and Dest lives inside
// the object for as long as libjpeg uses it.
class TJpegEncoder {
 public:
  TJpegEncoder() { Info.err = &InitError(Error)->Manager; }
  ~TJpegEncoder() {
    if (Created) jpeg_destroy_compress(&Info);
  }

  // Encodes the picture from the top row down, a band at a time, into file. Nothing here may
  // own memory across the libjpeg calls: an error leaves through longjmp.
  bool Encode(TPictureRows& rows, int quality, TSafeFile& file, std::vector<uint8_t>& samples) {
    const int width = rows.Width(), height = rows.Height();
    const int bandRows = BandRowsFor(width, rows.BandRows());
    // Every libjpeg error from here on returns to this point, and Encode returns false.
    if (setjmp(Error.Jump)) return false;
    jpeg_create_compress(&Info);
    Created = true;
    Dest.File = &file;
    Dest.Manager.init_destination = DestInit;
    Dest.Manager.empty_output_buffer = DestEmpty;
    Dest.Manager.term_destination = DestTerm;
    Info.dest = &Dest.Manager;
    Info.image_width = static_cast<JDIMENSION>(width);
    Info.image_height = static_cast<JDIMENSION>(height);
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    // The final TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&Info, quality, TRUE);
    // At high qualities the colour is kept at full resolution, as other programs do: thin
    // coloured lines and labels of annotations would bleed otherwise.
    if (quality >= 90)
      for (int c = 0; c < Info.num_components; ++c)
        Info.comp_info[c].h_samp_factor = Info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&Info, TRUE);
    JSAMPROW line[1];
    // Bands are taken from the top down. For height 100 and bands of 16 the first band is rows
    // 84..99 and the last is rows 0..3. Within a band, rows run from the highest index down,
    // because row 0 is the bottom and JPEG stores the top row first.
    for (int top = height; top > 0; top -= bandRows) {
      const int y0 = std::max(0, top - bandRows), count = top - y0;
      const uint32_t* band = rows.Band(y0, count);
      if (!band) return false;
      for (int r = count - 1; r >= 0; --r) {
        const uint32_t* src = band + static_cast<size_t>(r) * width;
        // samples holds width * 3 bytes, sized by WriteJpegPicture, and is reused for every row.
        JSAMPLE* d = samples.data();
        for (int x = 0; x < width; ++x, d += 3) {
          d[0] = static_cast<JSAMPLE>(RedOf(src[x]));
          d[1] = static_cast<JSAMPLE>(GreenOf(src[x]));
          d[2] = static_cast<JSAMPLE>(BlueOf(src[x]));
        }
        line[0] = samples.data();
        jpeg_write_scanlines(&Info, line, 1);
      }
    }
    jpeg_finish_compress(&Info);
    return true;
  }

 private:
  jpeg_compress_struct Info{};
  TJpegError Error;
  TJpegFileDest Dest{};
  bool Created = false;
};

}  // namespace

void ReadJpeg(const std::string& path, TBitmap32* preview, TAImage& image, const TLoadOptions&) {
  const std::string ext = LowerCaseExtension(path);
  // Other extensions are left for later readers, with the image untouched.
  if (ext != ".jpg" && ext != ".jpeg") return;
  std::vector<uint8_t> data;
  int width, height;
  {
    // The file closes at the end of this block, before decoding starts.
    TPictureFile file(path);
    if (!file.IsOpen()) return;
    JpegSize(file, width, height);
    // When no frame header is found the file is not claimed and the flags stay as they were.
    if (width <= 0 || height <= 0) return;
    if (width > kMaxDimension || height > kMaxDimension) {
      image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
      return;
    }
    // The whole file is read into memory because the decoder reads from data through jpeg_mem_src.
    data.resize(static_cast<size_t>(file.Size()));
    if (!file.ReadAt(0, data.data(), data.size())) {
      image.LoadFlags |= LoadFlag::Failed;
      return;
    }
  }
  // ParseTiffTags also finds the EXIF block inside a JPEG, which supplies the observation cards.
  const std::string cards = ParseTiffTags(path).Cards;

  // Only previews decode smaller. Example: 1200 x 900 is above 800 but not 1600, so the scale is
  // 4.
  int scale = 1;
  if (preview) {
    if (width > 1600 || height > 1600)
      scale = 8;
    else if (width > 800 || height > 800)
      scale = 4;
    else if (width > 400 || height > 400)
      scale = 2;
  }
  TJpegDecoder decoder;
  // The codec must see the frame our scan found; anything else is a damaged or crafted file.
  if (!decoder.Start(data.data(), data.size(), scale) || decoder.ImageWidth() != width ||
      decoder.ImageHeight() != height) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  TBitmap32 picture(decoder.OutWidth(), decoder.OutHeight());
  if (!decoder.Decode(picture)) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  // The file's full width and height are passed, not the decoded size, so the header keeps the
  // true size of the picture.
  FinishBitmapRead(picture, width, height, preview, image, cards);
}

bool WriteJpegPicture(TPictureRows& rows, const std::string& path, int quality) {
  const int width = rows.Width(), height = rows.Height();
  // 65500 is libjpeg's largest allowed side.
  if (width < 1 || height < 1 || width > 65500 || height > 65500) return false;
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  try {
    std::vector<uint8_t> samples(static_cast<size_t>(width) * 3);
    // The encoder carries a 64 KB buffer, so it is placed on the heap instead of the stack.
    auto encoder = std::make_unique<TJpegEncoder>();
    TSafeFile file(path);
    if (!file.IsOpen() || !encoder->Encode(rows, quality, file, samples)) return false;
    // Commit replaces the target only after a complete encode; any earlier return leaves the old
    // file in place.
    return file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality) {
  if (bitmap.Empty()) return false;
  TBitmapRows rows(bitmap);
  return WriteJpegPicture(rows, path, quality);
}
