// The header card parser: a FITS header read from the input by the block reader, then every
// reading of cards the loader and the windows do, and the date and position parsers on the
// input's text.
#include <unistd.h>

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "core/ImaHeader.h"
#include "files/ImaFits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  const std::string path = fuzzutil::WriteInput("header.fits", data, size);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  TFitsStrings header;
  ReadHeaderBlocks(header, fd);
  close(fd);

  (void)header.ReadDimensions();
  (void)header.ReadDisplayKeys();
  double values[8];
  (void)header.ReadAstrometry(values);
  (void)header.ReadPhotometry(values);
  std::string date, time, ra, dec;
  header.ReadObsDateTime(date, time);
  double jd = 0;
  (void)header.JulianDate(jd);
  header.ReadPointing(ra, dec);
  double raDeg = 0, decDeg = 0;
  (void)ParseCoordinates(ra + " " + dec, raDeg, decDeg);
  std::vector<std::string> summary;
  header.HeaderSummary(summary);
  (void)header.ExpandKeywords("%OBJECT% %EXPTIME% %DATE-OBS% %%");
  (void)header.AnnotationCards();

  // The raw text as a typed position, a date and time pair and a number list.
  const std::string text(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
  (void)ParseCoordinates(text, raDeg, decDeg);
  const size_t cut = text.find('|');
  (void)ParseJulianDate(text.substr(0, cut), cut == std::string::npos ? "" : text.substr(cut + 1),
                        jd);
  double numbers[8];
  (void)ParseNumberList(text, numbers, 8, true, false);

  // Writing it back must hold too: the normalised list serialises to whole blocks.
  (void)HeaderBlocksText(header);
  return 0;
}
