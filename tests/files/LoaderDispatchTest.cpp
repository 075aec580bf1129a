// The loader around the readers: the reader table, the open check, the common steps after a
// read (path comment, import cards, preview), OpenImage's report, star files, the open
// dialog's filter and the save dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "MinorBuilder.h"
#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaMinor.h"
#include "files/SafeFile.h"
#include "files/uAvi.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"
#include "files/uRaw.h"
#include "files/uSer.h"
#include "files/uXisf.h"

using minortest::Bytes;
using minortest::WriteAndLoad;

// Pins the reader order slot by slot: each of the first 22 slots must hold the listed reader, slot
// 7 only has to be filled (the FITS entry), and every slot from 22 up to kReaderSlots must be
// empty, so inserting, moving or dropping a reader shows up here.
TEST(LoaderTable, ReadersInTheirSlots) {
  const TImageReader want[22] = {
      ReadClipboard, ReadRawFirst,  ReadBmp,        ReadAvi,     ReadSer,       ReadJpeg,      ReadPngFits,
      nullptr,       ReadTextImage, ReadCameraText, ReadPic,     ReadXisf,      ReadTiff,      ReadByte192,
      ReadSplit16,   ReadPacked12,  ReadImg,        ReadTarga,   ReadCameraRaw, ReadFreeImage, ReadRawLast,
      ReadDump16};
  // The loop reads kReaderSlots entries from this pointer, so the table must be at least that
  // long.
  const TImageReader* table = ReaderTable();
  for (int i = 0; i < kReaderSlots; ++i) {
    if (i >= 22) {
      EXPECT_EQ(table[i], nullptr) << i;
    } else if (i == 7) {
      EXPECT_NE(table[i], nullptr) << i;  // FITS
    } else {
      EXPECT_EQ(table[i], want[i]) << i;
    }
  }
}

// With the raw reader set to accept any name and a 1x1 8-bit size, a 3-byte file is still refused
// while a 4-byte one loads. Files under four bytes are therefore stopped before the reader sees
// them.
TEST(LoaderOpenCheck, UnreadableOrTinyFilesFailBeforeAnyReader) {
  std::string dir = testutil::ScratchDir();
  TLoadOptions o;
  // Kind 1 with the pattern *.* keeps the file name from deciding anything, so only the size and
  // the open check matter.
  o.Raw.Kind = 1;
  o.Raw.FileExt = "*.*";
  o.Raw.DimX = o.Raw.DimY = 1;
  o.Raw.BitsKind = 0;  // 8-bit: one byte would do
  testutil::WriteFile(dir + "/three.raw", "abc");
  testutil::WriteFile(dir + "/four.raw", "abcd");
  EXPECT_EQ(LoadImage(dir + "/three.raw", o).Flags, 0x100u);
  EXPECT_NE(LoadImage(dir + "/four.raw", o).Image, nullptr);
  // A missing path and a folder fail with the same flags as the short file.
  EXPECT_EQ(LoadImage(dir + "/missing.raw", o).Flags, 0x100u);
  EXPECT_EQ(LoadImage(dir, o).Flags, 0x100u);  // a folder
}

// kClipboardPath opens the bitmap given to SetClipboardBitmap instead of a file on disk.
TEST(LoaderOpenCheck, ClipboardPseudoPathNeedsNoFile) {
  TBitmap32 bitmap(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, Rgb32(10, 20, 30));
  SetClipboardBitmap(&bitmap);
  TLoadResult r = LoadImage(kClipboardPath);
  // Cleared at once, so the last check below and later tests see no clipboard bitmap.
  SetClipboardBitmap(nullptr);
  ASSERT_NE(r.Image, nullptr) << r.Message;
  EXPECT_EQ(r.Image->Width(), 3);
  EXPECT_EQ(r.Image->Height(), 2);
  // No file, so no path card.
  for (const std::string& card : r.Image->Header.Lines)
    EXPECT_EQ(card.find("Clipboard_"), std::string::npos) << card;
  // Without a bitmap the pseudo path is nobody's file.
  EXPECT_EQ(LoadImage(kClipboardPath).Message, "Incompatible file format");
}

// The text image is 2 x 1 mono with samples 10 and 30. It goes through a non-FITS reader, so the
// loader writes its own header cards after the read.
TEST(LoaderCommonSteps, PathCommentImportCardsAndViewRange) {
  std::string dir = testutil::ScratchDir();
  const std::string text = "2\r\n1\r\nMONO\r\n10\r\n30\r\n";
  TLoadOptions o;
  TLoadResult plain = WriteAndLoad(dir, "a.txt", text, o);
  ASSERT_NE(plain.Image, nullptr);
  // With both import options off, only the basic cards appear: BITPIX is there, ORIGIN and
  // TELESCOP are not.
  EXPECT_TRUE(plain.Image->Header.HasKey("BITPIX"));
  EXPECT_FALSE(plain.Image->Header.HasKey("ORIGIN"));
  EXPECT_FALSE(plain.Image->Header.HasKey("TELESCOP"));
  // The path, as far as the card has room.
  EXPECT_EQ(plain.Image->Header.Lines[plain.Image->Header.Count() - 2],
            "COMMENT " + (dir + "/a.txt").substr(0, 72));
  // END is the last card, so the path COMMENT checked above sits directly before it. The path is
  // cut to 72 characters because "COMMENT " takes 8 of a FITS card's 80.
  EXPECT_EQ(plain.Image->Header.Lines.back().substr(0, 3), "END");
  // Not 8-bit: the automatic range spans the data.
  EXPECT_LE(plain.Image->ViewLow, 30.0f);
  // With samples 10 and 30, the low end can be no higher than 30 and the range must not be empty.
  EXPECT_GT(plain.Image->ViewHigh, plain.Image->ViewLow);

  // Both import flags on: observer cards come from Origin and Observer, instrument cards from
  // Telescope and Camera.
  o.AddObsKeysOnImport = true;
  o.AddInsKeysOnImport = true;
  o.Origin = "Home";
  o.Observer = "Me";
  o.Telescope = "Newton";
  o.Camera = "ST-7";
  TLoadResult keys = WriteAndLoad(dir, "a.txt", text, o);
  ASSERT_NE(keys.Image, nullptr);
  const TFitsStrings& h = keys.Image->Header;
  EXPECT_EQ(h.ReadString("ORIGIN"), "Home");
  EXPECT_EQ(h.ReadString("OBSERVER"), "Me");
  EXPECT_EQ(h.ReadString("TELESCOP"), "Newton");
  EXPECT_EQ(h.ReadString("INSTRUME"), "ST-7");
  // This test sets no diameter, focal length or site. The expected 300, 1800 and the
  // SITELAT/SITELONG cards come from what TLoadOptions holds beyond the four fields set here.
  EXPECT_EQ(h.ReadNumber("DIAMETER"), 300.0);
  EXPECT_EQ(h.ReadNumber("FOCALLEN"), 1800.0);
  EXPECT_TRUE(h.HasKey("SITELAT"));
  EXPECT_TRUE(h.HasKey("SITELONG"));

  // Existing cards stay while DontOverwriteKeys is on, and are replaced when it is off.
  TAImage image;
  // A bare 1x1 image with a default 16-bit header and an ORIGIN card. The first AddImportKeys
  // keeps "Old", so DontOverwriteKeys is on unless turned off.
  image.Allocate(1, 1, false);
  image.SetDefaultHeader(16);
  image.Header.WriteString("ORIGIN", "Old", true);
  AddImportKeys(image, o);
  EXPECT_EQ(image.Header.ReadString("ORIGIN"), "Old");
  o.DontOverwriteKeys = false;
  AddImportKeys(image, o);
  EXPECT_EQ(image.Header.ReadString("ORIGIN"), "Home");

  // A FITS file keeps its header as it is.
  std::string message;
  // The text image is saved as FITS and reloaded with both import flags still on. TELESCOP stays
  // absent, so no import cards are added to a FITS read.
  ASSERT_TRUE(SaveImageFile(*plain.Image, dir + "/b.fits", message));
  TLoadResult fits = LoadImage(dir + "/b.fits", o);
  ASSERT_NE(fits.Image, nullptr);
  EXPECT_FALSE(fits.Image->Header.HasKey("TELESCOP"));
}

// The 32 x 16 source has each row's left half at 0 and right half at 100.
TEST(LoaderPreview, ThumbnailAtTheBitmapWidthAndNoImportCards) {
  std::string dir = testutil::ScratchDir();
  Bytes t;
  t.Text("32\r\n16\r\nMONO\r\n");
  for (int i = 0; i < 32 * 16; ++i) t.Text(std::to_string(i % 32 < 16 ? 0 : 100) + "\r\n");
  testutil::WriteFile(dir + "/p.txt", t.Str());
  TLoadOptions o;
  o.AddObsKeysOnImport = true;
  // The bitmap's width of 16 sets the preview size. The 32 x 16 image is halved to 16 x 8, keeping
  // its aspect ratio.
  TBitmap32 preview(16, 16);
  TAImage image;
  // This overload fills the preview and the image in one call; the image's LoadFlags carry the
  // load's flags.
  LoadImage(dir + "/p.txt", &preview, image, o);
  EXPECT_EQ(image.LoadFlags, 0x80u);
  EXPECT_EQ(preview.Width, 16);
  EXPECT_EQ(preview.Height, 8);
  // Column 0 comes from the zero half and column 15 from the bright half, so green must not fall
  // from left to right.
  EXPECT_LE(GreenOf(preview.Pixel(0, 0)), GreenOf(preview.Pixel(15, 7)));
  // AddObsKeysOnImport is on, yet a load with a preview writes no import cards.
  EXPECT_FALSE(image.Header.HasKey("ORIGIN"));
}

// Only .sta or .txt names in any case qualify, and the content is checked too: "star file" must
// start at byte 8 or later and end within the first 30 bytes. So 8 + 9 = 17 bytes passes, 21 + 9 =
// 30 passes, and 22 + 9 = 31 fails. A .fit holding the phrase, or a .sta without it, is refused.
TEST(StarFile, RecognisedByExtensionAndItsFirstBytes) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Star;
  } cases[] = {
      {"s.sta", "Nubila - star file v1\r\n1 2 3\r\n", true},
      {"s.TXT", "12345678star file", true},
      {"s.txt", "1234567star file", false},  // starts at the eighth character
      {"s.txt", std::string(22, ' ') + "star file", false},  // ends past byte 30
      {"s.txt", std::string(21, ' ') + "star file", true},
      {"s.fit", "Nubila star file", false},
      {"s.sta", "2\r\n1\r\nMONO\r\n", false},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    testutil::WriteFile(dir + "/" + c.Name, c.Text);
    EXPECT_EQ(IsStarFile(dir + "/" + c.Name), c.Star) << c.Name << " " << c.Text;
  }
  // A missing file reads as not a star file rather than raising an error.
  EXPECT_FALSE(IsStarFile(dir + "/none.sta"));
}

// Fifteen entries. Caption shows the main patterns, while Patterns may hold more, as FITS adds
// gzip and .fz. QtFilterEntry turns an entry into "label (p1 p2 ...)", replacing ';' with spaces
// and *.* with *.
TEST(OpenFilter, EntriesAndTheirDialogForm) {
  const auto& list = OpenFilter();
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list[0].Caption, "FITS  *.fit;*.fts;*.fits");
  // The FITS entry also shows gzip-compressed files and fpack's .fz files.
  EXPECT_EQ(list[0].Patterns, "*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz");
  EXPECT_EQ(list[2].Patterns, "*.jpg;*.jpeg");
  EXPECT_EQ(QtFilterEntry(list[10]), "JPEG 2000 (*.jp2 *.j2k *.j2c *.jpc)");
  EXPECT_EQ(QtFilterEntry(list[11]), "XISF (*.xisf)");
  EXPECT_EQ(QtFilterEntry(list[12]), "SER video (*.ser)");
  EXPECT_EQ(list[13].Caption, "Camera raw  *.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;*.rw2;*.raf");
  EXPECT_EQ(list[14].Patterns, "*.*");
  EXPECT_EQ(QtFilterEntry(list[0]), "FITS (*.fit *.fts *.fits *.fit.gz *.fts.gz *.fits.gz *.fz)");
  EXPECT_EQ(QtFilterEntry(list[4]), "HDR, EXR (*.hdr *.exr)");
  EXPECT_EQ(QtFilterEntry(list[8]), "SBIG (*.st* *.sb* *.r *.g *.b *.0* *.1*)");
  EXPECT_EQ(QtFilterEntry(list[14]), "All files (*)");
  // QtOpenFilter joins every entry with ";;", FITS first and All files last.
  const std::string all = QtOpenFilter();
  EXPECT_EQ(all.substr(0, 60), "FITS (*.fit *.fts *.fits *.fit.gz *.fts.gz *.fits.gz *.fz);;");
  EXPECT_EQ(all.substr(all.size() - 15), ";;All files (*)");
}

TEST(SaveDispatch, WritersByExtensionAndFailures) {
  std::string dir = testutil::ScratchDir();
  TAImage image;
  image.Allocate(2, 2, false);
  image.Fill(4.0f);
  std::string message;
  // Both the text writer and the raw writer report the same message when the folder is missing.
  for (const char* name : {"/no/such/folder/a.txt", "/no/such/folder/a.raw"}) {
    message.clear();
    EXPECT_FALSE(SaveImageFile(image, dir + name, message)) << name;
    EXPECT_EQ(message, "Cannot write file to disk");
  }
  // A folder in the way: nothing is written, the folder stays.
  ASSERT_EQ(mkdir((dir + "/d.txt").c_str(), 0755), 0);
  EXPECT_FALSE(SaveImageFile(image, dir + "/d.txt", message));
  EXPECT_EQ(message, "Cannot write file to disk");
  struct stat st;
  EXPECT_TRUE(stat((dir + "/d.txt").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  ASSERT_TRUE(SaveImageFile(image, dir + "/a.txt", message));
  // The text writer puts width, height and MONO on CRLF lines, the layout the text reader takes
  // back.
  EXPECT_EQ(testutil::ReadFile(dir + "/a.txt").substr(0, 12), "2\r\n2\r\nMONO\r\n");
  // A write that fails half-way leaves the old text and raw files as they were.
  for (const char* name : {"/a.txt", "/old.raw"}) {
    testutil::WriteFile(dir + name, "old contents");
    TSafeFileFaults faults;
    // The first write call fails with ENOSPC. The faults are cleared right after the save so the
    // PNG and TIFF saves below write normally.
    faults.FailWriteCall = 1;
    faults.Error = ENOSPC;
    SetSafeFileFaults(faults);
    message.clear();
    EXPECT_FALSE(SaveImageFile(image, dir + name, message)) << name;
    ClearSafeFileFaults();
    EXPECT_EQ(message, "Cannot write file to disk");
    // The old bytes surviving shows these writers leave the target untouched when a write fails.
    EXPECT_EQ(testutil::ReadFile(dir + name), "old contents") << name;
  }
  // PNG keeps the data and the header, TIFF the data.
  image.MainPlane.Row(1)[1] = 300.0f;
  image.Header.WriteString("OBJECT", "M42", true);
  ASSERT_TRUE(SaveImageFile(image, dir + "/a.PNG", message)) << message;
  TLoadResult png = LoadImage(dir + "/a.PNG");
  ASSERT_NE(png.Image, nullptr) << png.Message;
  EXPECT_EQ(png.Image->MainPlane.At(1, 1), 300.0f);
  EXPECT_EQ(png.Image->MainPlane.At(0, 0), 4.0f);
  EXPECT_EQ(png.Image->Header.ReadString("OBJECT"), "M42");
  ASSERT_TRUE(SaveImageFile(image, dir + "/a.tiff", message)) << message;
  // "II*\0" is the little-endian TIFF signature.
  EXPECT_EQ(testutil::ReadFile(dir + "/a.tiff").substr(0, 4), std::string("II*\0", 4));
  // JPEG is listed in the open filter but has no writer here. A name with no extension gets the
  // same refusal.
  EXPECT_FALSE(SaveImageFile(image, dir + "/a.jpg", message));
  EXPECT_EQ(message, "Unsupported file type");
  EXPECT_FALSE(SaveImageFile(image, dir + "/noext", message));
  EXPECT_EQ(message, "Unsupported file type");
}
