/*
 * Opens a FITS file so that its single grey image can be read a band of rows at a time. It turns
 * away compressed files, a primary HDU without an image or a SIMPLE card, colour, and unsupported
 * sample formats, so that the caller loads those whole.
 */
#include "astro/SeriesFiles.h"

#include "core/Errors.h"

bool TFitsRows::Open(const std::string& path, bool allowUnsigned, std::string& why) {
  std::string message;
  if (!Bytes.Open(path, message)) {
    why = message.empty() ? "cannot be opened" : message;
    return false;
  }
  if (Bytes.Compressed()) {
    why = "gzip-compressed";
    return false;
  }
  if (!ReadPrimaryHdu(Bytes, Hdu) || Hdu.Kind != THduKind::Image || Hdu.Header.Count() == 0 ||
      Hdu.Header[0].rfind("SIMPLE", 0) != 0) {
    why = "no plain image in the primary HDU";
    return false;
  }
  ImageHeader = ImageHeaderOf(Hdu, Hdu);
  const TDimensions dim = ImageHeader.ReadDimensions();
  bool found = false;
  const double n3 = ImageHeader.ReadNumber("NAXIS3", found);
  if ((dim.AxisCode != 2 && dim.AxisCode != 3) || (found && n3 == 3 && Hdu.Planes == 3)) {
    why = "colour or not a two-dimensional image";
    return false;
  }
  if (!FitsSampleRule(ImageHeader, dim, allowUnsigned, Rule) || dim.Width < 1 || dim.Height < 1) {
    why = "unsupported sample format";
    return false;
  }
  W = dim.Width;
  H = dim.Height;
  return true;
}

void TFitsRows::ReadRows(int top, TBWImage& band) {
  band.DropBlanks();
  // The offset is computed in 64 bits: 20000 rows of a 20000-pixel width at 8 bytes a sample
  // already exceed the int range.
  const int64_t offset = Hdu.DataOffset + int64_t(top) * W * RawKindBytes(Rule.Kind);
  TPlaneStats stats;
  if (!ReadPlaneStats(Bytes, offset, band, Rule, stats)) throw EImageError("Cannot read the frame's rows");
}
