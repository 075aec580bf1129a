// The 32-bit drawing surface of annotations, previews and the mask brush. Every primitive
// computes a coverage per pixel and blends it in linear light (gamma 2.2), so thin and
// diagonal strokes keep their apparent brightness.
//
// Pixels are words 0xTTRRGGBB: blue in bits 0-7, green 8-15, red 16-23 and, for pictures only,
// a transparency in bits 24-31 (0 opaque, 255 fully transparent). Row 0 is the bottom row, so
// surface coordinates run like image coordinates (y upwards). A surface either owns its pixels
// (plain memory, or a QImage when made with useBitmap) or borrows the pixels of a view bitmap.
// The engine does not link Qt's GUI library: the QImage parts live in the Qt text library
// (annot/qt/QtText.h), whose InstallQtText makes useBitmap surfaces real QImages; without it
// they keep their pixels in plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QImage;
class TBitmap32;

// Process-wide gamma tables, built on first use and never changed afterwards.
struct TGammaTables {
  uint16_t ToLinear[256];  // Round((i/255)^2.2 * 4095)
  uint8_t ToGamma[4096];   // Round((j/4095)^(1/2.2) * 255)
};
const TGammaTables& GammaTables();
inline int ToLinear(int i) { return GammaTables().ToLinear[i]; }
inline int ToGamma(int j) { return GammaTables().ToGamma[j]; }

// Colour-word helpers of the editor previews (8-bit space, top byte cleared).
uint32_t AddColor(uint32_t a, uint32_t b);       // channel-wise, saturating at 255
uint32_t SubtractColor(uint32_t a, uint32_t b);  // channel-wise, saturating at 0
uint32_t MixColor(uint32_t a, uint32_t b, int w);  // a + (b - a) * w / 256, w in 0..256

// Where the pictures of useBitmap surfaces come from: Create returns the picture and points bits
// at its bottom row with the stride in words (negative for a top-down picture), or null.
struct TPictureStore {
  QImage* (*Create)(int w, int h, uint32_t*& bits, ptrdiff_t& stride);
  void (*Destroy)(QImage* picture);
};

class TImg32 {
 public:
  static void SetPictureStore(const TPictureStore* store);

  explicit TImg32(bool useBitmap = false);
  ~TImg32();
  TImg32(const TImg32&) = delete;
  TImg32& operator=(const TImg32&) = delete;

  int Width = 0, Height = 0, Count = 0;
  uint32_t* Bits = nullptr;  // pixel (0, 0)
  // Words from one row to the row above it. Width for owned memory; a borrowed top-down
  // picture has a negative stride.
  ptrdiff_t Stride = 0;
  bool UseBitmap = false;
  bool Borrowed = false;
  // Only pixels inside [ClipX0, ClipX1) x [ClipY0, ClipY1) are ever read or written. The clip
  // is the whole surface, except for a window surface (AttachWindow), which keeps the
  // coordinates and size of the whole picture but holds the pixels of one tile of it: every
  // figure then computes exactly the coverages it computes on the whole picture.
  int ClipX0 = 0, ClipY0 = 0, ClipX1 = 0, ClipY1 = 0;

  // Nothing when pixels exist and the size is unchanged; otherwise new pixels, contents
  // undefined. Negative sizes count as 0; an allocation failure raises "Out of memory".
  void SetSize(int w, int h);
  void Release();
  // Draws straight into a view bitmap (which must outlive the surface).
  void AttachBitmap(TBitmap32& bitmap);
  // Draws into a top-down QImage; anything but a 32-bit format raises "BMP not 32 bit".
  // Defined in the Qt text library.
  void AttachImage(QImage& image);
  // What AttachImage does once it has the picture's rows.
  void AttachPicture(QImage* picture, uint32_t* bottomRow, ptrdiff_t stride, int w, int h);
  // Draws into one tile of a fullWidth x fullHeight picture: the tile holds columns
  // [x0, x0 + w) and rows [y0, y0 + h) (row 0 at the bottom of the picture), stored top-down
  // from topLeft with stride words from one scan line to the next (the row below it).
  void AttachWindow(uint32_t* topLeft, ptrdiff_t stride, int x0, int y0, int w, int h,
                    int fullWidth, int fullHeight);
  bool HasPixels() const { return Bits != nullptr; }
  bool HasBitmap() const { return Picture != nullptr; }
  // The owned or borrowed QImage, or null.
  QImage* Bitmap() const { return Picture; }
  bool SameSize(const TImg32& o) const { return Width == o.Width && Height == o.Height; }

  uint32_t* Row(int y) { return Bits + static_cast<ptrdiff_t>(y) * Stride; }
  const uint32_t* Row(int y) const { return Bits + static_cast<ptrdiff_t>(y) * Stride; }
  bool Inside(int x, int y) const {
    return x >= ClipX0 && y >= ClipY0 && x < ClipX1 && y < ClipY1;
  }
  // The clip as a rectangle in top-down picture coordinates (as text is laid out).
  bool ClipMeetsTopDown(int left, int top, int right, int bottom) const {
    return right >= ClipX0 && left < ClipX1 && Height - 1 - top >= ClipY0 &&
           Height - 1 - bottom < ClipY1;
  }
  uint32_t GetPixel(int x, int y) const { return Inside(x, y) ? Row(y)[x] : 0u; }
  uint32_t GetPixelClamp(int x, int y) const;
  void SetPixel(int x, int y, uint32_t c) {
    if (Inside(x, y)) Row(y)[x] = c;
  }
  void Clamp(int& x, int& y) const;

  void Fill(uint32_t c);
  // Plain writes, clipped; the corners may come in any order.
  void FillRect(int x1, int y1, int x2, int y2, uint32_t c);
  void HLine(int x1, int x2, int y, uint32_t c);
  void VLine(int x, int y1, int y2, uint32_t c);

  // Same size: a plain copy. Otherwise src is cropped or padded with 0 around the centre.
  void CopyFrom(const TImg32& src);
  // Count words / triples from bottom-up rows. invertAlpha turns an alpha byte into a
  // transparency; 24-bit triples are blue, green, red and become opaque.
  void LoadFrom32(const uint32_t* words, bool invertAlpha);
  void LoadFrom24(const uint8_t* bytes, bool rowsPadded);
  // A picture read through FreeImage (in the sandboxed decoder helper), alpha kept as the
  // transparency; false when it cannot be read.
  bool LoadPicture(const std::string& file);
  // dst pixel (x, y) = mean of the 2 x 2 block at (2x, 2y), colours in linear light. Nothing
  // unless this surface holds at least twice dst's width and height.
  void HalveInto(TImg32& dst) const;

  // Blends c over pixel (x, y) with coverage in [0, 1]; the result's top byte is 0.
  void BlendPixel(int x, int y, double coverage, uint32_t c);
  void SplatPoint(uint32_t c, double coverage, double x, double y);
  void SmoothLine(uint32_t c, double coverage, double x1, double y1, double x2, double y2);
  // The box from (x1, y1) to (x2, y2) grown by grow, mixed with c in 8-bit space with weight
  // alpha/256 and rounded corners.
  void FillRoundedBox(int x1, int x2, int grow, int alpha, uint32_t c, int y2, int y1);

  // Draws this picture centred on (cx, cy) of dst, honouring its transparency. vector picks
  // the wide loop; both loops give the same pixels.
  void DrawUnscaled(TImg32& dst, int cx, bool vector, double opacity, int cy) const;
  void DrawScaled(TImg32& dst, int cx, bool vector, double scale, double opacity, int cy) const;

  // ---- figure primitives (Img32Shapes.cpp); opacity multiplies every coverage ----
  // Elliptic ring centred on (cx, cy) with outer semi-axes (a, b) and stroke thickness t.
  void DrawRing(double cx, double cy, double a, double b, double t, uint32_t c, double opacity);
  // Stroke of half-width h from (x1, y1) to (x2, y2); with head, an arrow head at the end.
  void DrawStroke(double x1, double y1, double x2, double y2, double h, bool head, uint32_t c,
                  double opacity);
  // Arm of a cross from the centre outwards along (dx, dy) (a unit axis direction): a bar of
  // thickness t with a V-shaped tip at distance inner, reaching outer.
  void DrawArm(double cx, double cy, int dx, int dy, double inner, double outer, double t,
               uint32_t c, double opacity);
  // Filled disc of radius r: full coverage within r - 1, falling off in the last pixel.
  void DrawDisc(double cx, double cy, double r, uint32_t c, double opacity);
  // Solid bands of thickness t along the inside of the frame; corners > 0 keeps only that
  // length of each side from every corner.
  void DrawFrameBands(int x1, int y1, int x2, int y2, int t, int corners, uint32_t c,
                      double opacity);
  // Dotted corner marks (2 x 2 dots, dark and light) around a selected frame, unblended.
  void DrawSelectionMarks(int x1, int y1, int x2, int y2);

 private:
  QImage* Picture = nullptr;  // backing QImage, owned unless Borrowed
  uint8_t* Memory = nullptr;  // owned pixel block
  void BlendPicturePixel(uint32_t* d, uint32_t p, int opI) const;
};
