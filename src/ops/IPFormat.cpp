#include "ops/IPFormat.h"

TDataFormat DataFormatFromCode(int code) {
  switch (code) {
    case 1: return TDataFormat::FloatingPoint;
    case 2: return TDataFormat::Graytones;
    case 3: return TDataFormat::Color;
    default: return TDataFormat::Integer;
  }
}

bool IsDataFormat(const TAImage& image, TDataFormat target) {
  switch (target) {
    case TDataFormat::Integer: return !image.IsFloat;
    case TDataFormat::FloatingPoint: return image.IsFloat;
    case TDataFormat::Graytones: return !image.IsColor();
    case TDataFormat::Color: return image.IsColor();
  }
  return true;
}

bool ConvertDataFormat(TAImage& image, TDataFormat target) {
  if (IsDataFormat(image, target)) return false;
  switch (target) {
    case TDataFormat::Integer: image.IsFloat = false; break;
    case TDataFormat::FloatingPoint: image.IsFloat = true; break;
    case TDataFormat::Graytones: image.SetColor(false); break;
    case TDataFormat::Color: image.SetColor(true); break;
  }
  // The min/max pass of the format does the rounding of integer data and clears NaN.
  image.RecomputeMinMaxForFormat();
  image.RecomputeBackground();
  return true;
}
