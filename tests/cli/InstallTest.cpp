// The installation: this build installed into a scratch DESTDIR (and then moved) must run from
// there, finding its helper, text plugin, help page and sample relative to its own folder;
// the desktop files, the manual pages, the completion and the thumbnailer are checked on the
// installed copy.

#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "doc/Commands.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One installation per test run, shared by the tests below: DESTDIR/usr.
const std::string& Installed() {
  static const std::string root = [] {
    const std::string dest = testutil::ScratchDir();
    std::string out;
    const int code = testutil::Run("DESTDIR=" + Quote(dest) + " " + Quote(NUBILA_CMAKE_COMMAND) +
                                       " --install " + Quote(NUBILA_BUILD_DIR) + " --prefix /usr 2>&1",
                                   &out);
    EXPECT_EQ(code, 0) << out;
    return dest + "/usr";
  }();
  return root;
}

QJsonObject Paths(const std::string& cli) {
  std::string out;
  EXPECT_EQ(testutil::Run(Quote(cli) + " paths", &out), 0);
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// A 64 x 48 ramp as a RICE-compressed .fz, written by cfitsio (as fpack would).
void WriteFz(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_create_diskfile(&f, path.c_str(), &status);
  fits_set_compression_type(f, RICE_1, &status);
  long axes[2] = {64, 48};
  fits_create_img(f, SHORT_IMG, 2, axes, &status);
  std::vector<short> data(64 * 48);
  for (size_t i = 0; i < data.size(); ++i) data[i] = short(100 + i % 64 * 10 + i / 64);
  fits_write_img(f, TSHORT, 1, long(data.size()), data.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
}

// Width and height from a PNG's IHDR, 0 x 0 when it is not one.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string b = testutil::ReadFile(path);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return int((uint8_t(b[at]) << 24) | (uint8_t(b[at + 1]) << 16) | (uint8_t(b[at + 2]) << 8) | uint8_t(b[at + 3]));
  };
  return {be(16), be(20)};
}

}  // namespace

TEST(Install, DestdirCopyRunsFromItsPrefixAndWhenMoved) {
  const std::string usr = Installed();
  for (const char* f :
       {"bin/nubila-cli", "libexec/nubila/nubila-decode", "libexec/nubila/nubila-decode-freeimage.so",
        "libexec/nubila/nubila-decode-video.so", "libexec/nubila/nubila-decode-jpeg2000.so",
        "libexec/nubila/nubila-decode-raw.so",
        "libexec/nubila/nubila-text.so", "share/nubila/sample.fits", "share/man/man1/nubila-cli.1",
        "share/bash-completion/completions/nubila-cli", "share/thumbnailers/nubila.thumbnailer",
        "share/mime/packages/nubila.xml"})
    EXPECT_TRUE(fs::is_regular_file(usr + "/" + f)) << f;
#ifdef NUBILA_VIEWER_PATH
  for (const char* f : {"bin/nubila", "share/nubila/help/index.html", "share/man/man1/nubila.1",
                        "share/applications/nubila.desktop", "share/icons/hicolor/scalable/apps/nubila.svg",
                        "share/icons/hicolor/16x16/apps/nubila.png", "share/icons/hicolor/512x512/apps/nubila.png"})
    EXPECT_TRUE(fs::is_regular_file(usr + "/" + f)) << f;
#endif

  // The installed tool finds everything in the installation, not in this build tree; so does a
  // copy moved elsewhere (nothing depends on the prefix it was installed for).
  const std::string moved = fs::path(usr).parent_path().string() + "/opt-moved";
  for (const std::string& root : {usr, moved}) {
    SCOPED_TRACE(root);
    if (root == moved) fs::rename(usr, moved);
    const QJsonObject p = Paths(root + "/bin/nubila-cli");
    EXPECT_EQ(S(p["helper"]), root + "/libexec/nubila/nubila-decode");
    EXPECT_EQ(S(p["text_plugin"]), root + "/libexec/nubila/nubila-text.so");
    EXPECT_EQ(S(p["help_page"]), root + "/share/nubila/help/index.html") << "installed with the viewer";
    EXPECT_EQ(S(p["sample"]), root + "/share/nubila/sample.fits");
    // A GIF goes through the installed helper and its FreeImage module.
    const std::string gif = fs::path(usr).parent_path().string() + "/grey.gif";
    if (testutil::HavePeer("/usr/bin/convert")) {
      ASSERT_EQ(testutil::Run("/usr/bin/convert -size 40x30 xc:gray50 " + Quote(gif)), 0);
      std::string out;
      EXPECT_EQ(testutil::Run(Quote(root + "/bin/nubila-cli") + " info " + Quote(gif), &out, true), 0) << out;
      EXPECT_NE(out.find("\"width\":40"), std::string::npos) << out;
    }
#ifdef NUBILA_VIEWER_PATH
    // The viewer names the help page it found, and paints a picture from there.
    std::string help;
    EXPECT_EQ(testutil::Run(Quote(root + "/bin/nubila") + " --help", &help), 0);
    EXPECT_NE(help.find("Help page: " + root + "/share/nubila/help/index.html"), std::string::npos) << help;
    const std::string home = fs::path(usr).parent_path().string() + "/home";
    fs::create_directories(home + "/run");
    fs::permissions(home + "/run", fs::perms::owner_all);
    std::string out;
    EXPECT_EQ(testutil::Run("QT_QPA_PLATFORM=offscreen NUBILA_QUIT_AFTER_PAINT=picture XDG_CONFIG_HOME=" +
                                Quote(home) + " XDG_RUNTIME_DIR=" + Quote(home + "/run") + " timeout 60 " +
                                Quote(root + "/bin/nubila") + " " + Quote(root + "/share/nubila/sample.fits"),
                            &out),
              0);
    EXPECT_NE(out.find("first_paint_ms"), std::string::npos) << out;
#endif
  }
  fs::rename(moved, usr);
}

// The thumbnailer entry as a file manager runs it: %i the file, %o the PNG, %s the size.
TEST(Install, ThumbnailerWritesTheAskedSizeAndNothingForABrokenFile) {
  const std::string usr = Installed();
  std::string entry = testutil::ReadFile(usr + "/share/thumbnailers/nubila.thumbnailer");
  const size_t at = entry.find("\nExec=");
  ASSERT_NE(at, std::string::npos) << entry;
  std::string exec = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
  EXPECT_NE(entry.find("MimeType=application/fits;image/fits;"), std::string::npos);
  const std::string dir = fs::path(usr).parent_path().string() + "/thumbs";
  fs::create_directories(dir);
  ASSERT_EQ(testutil::Run(Quote(usr + "/bin/nubila-cli") + " sample " + Quote(dir + "/field.fits")), 0);
  WriteFz(dir + "/ramp.fz");
  testutil::WriteFile(dir + "/broken.fits", std::string("SIMPLE  =                    T") + std::string(400, 'x'));
  struct TCase {
    const char* File;
    int Size;
    std::pair<int, int> Expected;  // {0, 0}: no PNG at all
  } cases[] = {{"field.fits", 128, {128, 96}}, {"field.fits", 512, {512, 384}},
               {"ramp.fz", 256, {256, 192}}, {"broken.fits", 128, {0, 0}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Size));
    const std::string out = dir + "/out-" + std::to_string(c.Size) + "-" + c.File + ".png";
    std::string command = exec;
    for (auto [key, value] : {std::pair<std::string, std::string>{"%i", Quote(dir + "/" + c.File)},
                              {"%o", Quote(out)}, {"%s", std::to_string(c.Size)}})
      command.replace(command.find(key), 2, value);
    // The entry names the program; the installed one is first on PATH.
    const int code = testutil::Run("PATH=" + Quote(usr + "/bin") + ":/usr/bin:/bin timeout 20 " + command + " 2>/dev/null");
    if (c.Expected.first == 0) {
      EXPECT_EQ(code, 1) << "a failure, not a hang (124) or a crash";
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(PngSize(out), c.Expected);
    }
  }
}

// The manual pages come from the command tables: every command, option and operation is in
// them, and man renders them without a warning.
TEST(Install, ManPagesListEveryCommandAndRenderCleanly) {
  const std::string usr = Installed();
  const std::string page = testutil::ReadFile(usr + "/share/man/man1/nubila-cli.1");
  std::string help;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " --help", &help), 0);
  // "  name  ..." lines of --help: the commands and the options.
  int names = 0;
  for (size_t at = 0; (at = help.find("\n  ", at)) != std::string::npos; ++at) {
    const std::string name = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string escaped;
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << name;
    ++names;
  }
  EXPECT_GE(names, 15) << help;
  for (const TCommand& row : CommandTable()) {
    if (!row.CommandLine) continue;
    std::string escaped;
    for (const char* p = row.Id; *p; ++p) escaped += *p == '-' ? std::string("\\-") : std::string(1, *p);
    EXPECT_NE(page.find("\\fB" + escaped), std::string::npos) << row.Id;
  }
  for (const char* section : {".SH EXIT STATUS", ".SH EXAMPLES", ".SH OPTIONS", ".SH COMMANDS"})
    EXPECT_NE(page.find(section), std::string::npos) << section;

  std::vector<std::string> pages = {usr + "/share/man/man1/nubila-cli.1"};
#ifdef NUBILA_VIEWER_PATH
  pages.push_back(usr + "/share/man/man1/nubila.1");
#endif
  if (!testutil::HavePeer("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  for (const std::string& p : pages) {
    std::string warnings;
    EXPECT_EQ(testutil::Run("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quote(p) + " 2>&1 >/dev/null", &warnings), 0);
    EXPECT_EQ(warnings, "") << p;
  }
}

// The completion offers the commands, a command's options and the values an option takes.
TEST(Install, BashCompletionOffersCommandsOptionsAndValues) {
  const std::string script = Installed() + "/share/bash-completion/completions/nubila-cli";
  struct TCase {
    const char* Words;  // the line typed so far, the last word being completed
    const char* Expected;
  } cases[] = {{"nubila-cli ren", "render"},
               {"nubila-cli thu", "thumbnail"},
               {"nubila-cli --ver", "--version"},
               {"nubila-cli render a.fits b.png --pal", "--palette"},
               {"nubila-cli render a.fits b.png --palette fl", "flame"},
               {"nubila-cli apply a.fits b.fits flip", "flip-h"},
               {"nubila-cli thumbnail a.fits b.png --s", "--size"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Words);
    std::string out;
    const std::string words = c.Words;
    const std::string command = "bash -c " + Quote("source " + Quote(script) + "; COMP_WORDS=(" + words +
                                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _nubila_cli; "
                                                   "printf '%s\\n' \"${COMPREPLY[@]}\"");
    ASSERT_EQ(testutil::Run(command, &out), 0);
    EXPECT_NE(("\n" + out).find(std::string("\n") + c.Expected + "\n"), std::string::npos) << out;
  }
}

// The desktop entry validates, and the MIME package recognises FITS by name, by the compressed
// names and by content alone.
TEST(Install, DesktopEntryAndFitsTypes) {
  const std::string usr = Installed();
#ifdef NUBILA_VIEWER_PATH
  if (testutil::HavePeer("/usr/bin/desktop-file-validate")) {
    std::string out;
    EXPECT_EQ(testutil::Run("desktop-file-validate " + Quote(usr + "/share/applications/nubila.desktop") + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
  }
#endif
  if (!testutil::HavePeer("/usr/bin/update-mime-database") || !testutil::HavePeer("/usr/bin/gio"))
    GTEST_SKIP() << "shared-mime-info or gio missing";
  // A MIME database of the shared definitions and ours alone.
  const std::string data = fs::path(usr).parent_path().string() + "/xdg-data";
  fs::create_directories(data + "/mime/packages");
  fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml", data + "/mime/packages/freedesktop.org.xml");
  fs::copy_file(usr + "/share/mime/packages/nubila.xml", data + "/mime/packages/nubila.xml");
  ASSERT_EQ(testutil::Run("update-mime-database " + Quote(data + "/mime") + " 2>&1"), 0);
  const std::string dir = fs::path(usr).parent_path().string() + "/typed";
  fs::create_directories(dir);
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sample " + Quote(dir + "/a.fits")), 0);
  fs::copy_file(dir + "/a.fits", dir + "/a.fit");
  fs::copy_file(dir + "/a.fits", dir + "/a.fts");
  fs::copy_file(dir + "/a.fits", dir + "/no-name-hint.dat");
  WriteFz(dir + "/b.fz");
  ASSERT_EQ(testutil::Run("gzip -k " + Quote(dir + "/a.fits")), 0);
  for (const char* f : {"a.fits", "a.fit", "a.fts", "b.fz", "a.fits.gz", "no-name-hint.dat"}) {
    std::string out;
    EXPECT_EQ(testutil::Run("XDG_DATA_DIRS=" + Quote(data) + " XDG_DATA_HOME=" + Quote(data) +
                                " gio info -a standard::content-type " + Quote(dir + "/" + f),
                            &out),
              0);
    EXPECT_NE(out.find("standard::content-type: application/fits"), std::string::npos) << f << "\n" << out;
  }
}
