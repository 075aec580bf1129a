// The choice of image: a FITS file that holds several images (extensions, cubes beside other
// images) lists them - HDU, name, size, type - and the user picks the one to open. Cancel opens
// nothing. A file with one image (an empty primary and one image extension counts as one)
// never asks.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "files/ImaFiles.h"
#include "files/ImaFits.h"

class QTreeWidget;

// "W x H", with " x N planes" for a cube.
QString FitsImageSizeText(const TFitsImageInfo& image);
// "16-bit integer", with " (RICE_1)" for a tile-compressed image.
QString FitsImageTypeText(const TFitsImageInfo& image);

class TFormImageChoice : public QDialog {
  Q_OBJECT
 public:
  TFormImageChoice(QWidget* parent, const QString& fileName, const std::vector<TFitsImageInfo>& images);
  // The HDU of the selected row (the first image when none is selected).
  int ChosenHdu() const;
  // Selects the row of an HDU; false when the file has no such image.
  bool SelectHdu(int hdu);
  QTreeWidget* List() const { return Rows; }

 private:
  std::vector<TFitsImageInfo> Images;
  QTreeWidget* Rows = nullptr;
};

// Before a file is opened, with its images listed (ListFitsImages; an empty list for a file
// that is not FITS or cannot be listed - the load then says what is wrong): for more than one
// image, runs the choice (through run, which shows the dialog modally and returns true for OK)
// and puts the chosen HDU into options.FitsHdu. False when the user cancelled; true otherwise
// (options untouched when there was nothing to choose).
bool ChooseFitsImage(QWidget* parent, const std::function<bool(QDialog&)>& run, const std::string& path,
                     const std::vector<TFitsImageInfo>& images, TLoadOptions& options);
// Whether a file needs the choice: a FITS name whose list holds more than one image.
bool NeedsImageChoice(const std::string& path);
