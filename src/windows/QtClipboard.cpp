/*
 * Implements TSystemClipboard on Qt's application clipboard. PutPicture hands the bitmap's words
 * to a QImage without copying them, and tags the mime data with a fresh UUID token in kOwnFormat;
 * HoldsOwnPicture compares the board's copy of that token with Token. HasPicture and
 * HoldsOwnPicture cache their answers in HasCache and OwnCache (-1 unknown, 0 no, 1 yes), and
 * Forget resets them whenever dataChanged fires or this object writes to the board. GetPicture
 * flattens any image to 32-bit RGB with the top byte cleared.
 */
#include "windows/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUuid>
#include <new>

#include "core/Bitmap32.h"

namespace {

QClipboard* Board() { return QGuiApplication::clipboard(); }

// The largest picture read from another program (the image readers' limit).
constexpr int kMaxSide = 20000;

// The deleter QImage calls when its last copy is released; it matches the new in PutPicture.
void FreeWords(void* words) { delete static_cast<TBitmapWords*>(words); }

}  // namespace

TQtClipboard::TQtClipboard(QObject* parent) : QObject(parent) {
  // dataChanged also fires for changes made by other programs, so the cached answers are dropped
  // on every change.
  connect(Board(), &QClipboard::dataChanged, this, [this] { Forget(); });
}

TQtClipboard::~TQtClipboard() {
  // Only unregisters itself; a clipboard installed in its place stays.
  if (SystemClipboard() == this) SetSystemClipboard(nullptr);
}

void TQtClipboard::Clear() {
  // With Token empty, HoldsOwnPicture answers false even before the board reports the change.
  Token.clear();
  Board()->clear(QClipboard::Clipboard);
  Forget();
}

void TQtClipboard::PutPicture(TClipPicture&& picture) {
  Forget();
  // A picture with a side below 1, or with fewer words than Width*Height, is dropped (10 x 10
  // needs 100 words); the product is taken in size_t so large sides do not overflow int.
  if (picture.Width < 1 || picture.Height < 1 ||
      picture.Words.size() < size_t(picture.Width) * size_t(picture.Height))
    return;
  // The image takes the words; they are freed when the last copy of the image goes.
  auto* words = new TBitmapWords(std::move(picture.Words));
  // Each line is Width * 4 bytes: one 32-bit word per pixel.
  QImage image(reinterpret_cast<uchar*>(words->data()), picture.Width, picture.Height,
               qsizetype(picture.Width) * 4, QImage::Format_RGB32, FreeWords, words);
  if (image.isNull()) {
    delete words;
    return;
  }
  // The words were moved out, so the caller's picture is reset to an empty one.
  picture = TClipPicture();
  auto* data = new QMimeData;
  data->setImageData(image);
  // A new token for each copy, so only the latest copy counts as this program's.
  Token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  data->setData(kOwnFormat, Token);
  Board()->setMimeData(data, QClipboard::Clipboard);
  // Cleared again after writing, so that the next question reads what the board now holds.
  Forget();
}

bool TQtClipboard::HasPicture() {
  // The board is asked only while the answer is unknown.
  if (HasCache < 0) {
    const QMimeData* m = Board()->mimeData(QClipboard::Clipboard);
    HasCache = m && m->hasImage() ? 1 : 0;
  }
  return HasCache == 1;
}

bool TQtClipboard::HoldsOwnPicture() {
  if (OwnCache < 0) {
    const QMimeData* m = Board()->mimeData(QClipboard::Clipboard);
    // An empty Token gives false even when the board carries kOwnFormat, as after Clear.
    OwnCache = !Token.isEmpty() && m && m->hasFormat(kOwnFormat) && m->data(kOwnFormat) == Token ? 1 : 0;
  }
  return OwnCache == 1;
}

bool TQtClipboard::GetPicture(TBitmap32& bitmap) {
  const QMimeData* m = Board()->mimeData(QClipboard::Clipboard);
  if (!m || !m->hasImage()) return false;
  QImage image = qvariant_cast<QImage>(m->imageData());
  // Pictures wider or taller than kMaxSide are refused: 20001 x 10 is rejected.
  if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide) return false;
  // A transparent picture is taken as it shows over black.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull()) return false;
    // Drawing onto a black-filled opaque image composites the alpha over black.
    flat.fill(Qt::black);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    image = flat;
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return false;
  try {
    // A bitmap too large to allocate makes the read fail instead of throwing.
    bitmap.SetSize(image.width(), image.height());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int r = 0; r < image.height(); ++r) {
    const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(r));
    uint32_t* dst = bitmap.ScanLine(r);
    // The mask keeps the low 24 bits and clears the top byte: 0xFF102030 becomes 0x102030.
    for (int x = 0; x < image.width(); ++x) dst[x] = src[x] & 0xFFFFFFu;
  }
  return true;
}
