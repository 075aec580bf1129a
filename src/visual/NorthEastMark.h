// The north-east orientation mark: two short green lines towards north and east with the
// letters "N" and "E", drawn at the top-left corner of saved and copied pictures of an image
// with an astrometric solution (the image window shows the same compass as an overlay).
#pragma once

#include <cstdint>
#include <vector>

class TAImage;

// Directions of north and east around the image centre as picture angles in radians (x to the
// right, y downwards): of the 48 angles k * 2 pi / 48, north is the first that gives the
// greatest declination one pixel from the centre and east the first that gives the greatest
// right ascension. False (both 0) without a solution.
bool NorthEastAngles(const TAImage& image, double& north, double& east);

class TNorthEastMark {
 public:
  // The mark for a picture of the image's size; empty when the image has no solution. The
  // letters need the font engine of the labels (core/TextRaster.h); without one only the
  // lines are drawn.
  void Build(const TAImage& image);
  bool Empty() const { return Pixels.empty(); }
  // Draws the mark into rows y0 ... y0 + rows - 1 (image numbering, 0 = bottom) of the
  // picture, words holding those rows of width words each (row y0 first). Every pixel of the
  // mark is settled on its own, so bands give the same picture as the whole.
  void Draw(uint32_t* words, int width, int y0, int rows) const;
  // The lowest image row the mark reaches (rows below it are never touched).
  int LowestRow() const { return Lowest; }

 private:
  struct TPixel {
    int X, Y;  // image coordinates
    uint32_t Colour;
    uint8_t Alpha;  // 255 opaque
  };
  std::vector<TPixel> Pixels;
  int Lowest = 0;
};
