/*
 * Builds the viewer's command-line answers: the usage text for --help, the version line and a
 * troff manual page. Two local tables, the options and the exit statuses, feed both the usage text
 * and the page, so the two always list the same entries in the same order. The page's command
 * section is generated from the item rows of the menu table. ViewerCommandLineAnswer scans the
 * arguments for the first of these requests and leaves every other argument to its caller.
 */
#include "app/ViewerDocs.h"

#include <cstring>
#include <vector>

#include "app/MenuTable.h"
#include "core/InstallPaths.h"
#include "core/ManPage.h"

namespace {

// One row of the options table: the option as typed on the command line and its help text, both
// static strings.
struct TViewerOption {
  const char* Name;
  const char* Help;
};

// Built once on first call as a function-local static and shared by ViewerUsage and ViewerManPage.
const std::vector<TViewerOption>& ViewerOptions() {
  static const std::vector<TViewerOption> kOptions = {
      {"FILE...", "open each file in its own image window; while a viewer of the same user runs, "
                  "the files are handed to it and this process ends with status 0"},
      {"--help", "print this text and exit"},
      {"--version", "print the version and exit"},
      {"--man", "print the manual page (troff), made from the menu table"},
  };
  return kOptions;
}

struct TExitStatus {
  int Code;
  const char* Meaning;
};

// Same pattern as ViewerOptions; the usage text and the page's EXIT STATUS section both read this
// one table.
const std::vector<TExitStatus>& ViewerExitStatuses() {
  static const std::vector<TExitStatus> kStatuses = {
      {0, "the viewer was closed, or the files were handed to the running viewer"},
      {1, "none of the files named exists (when handing them to a running viewer)"},
  };
  return kStatuses;
}

// "&File " -> "File"; the access-key marks and padding of a caption are not part of its name.
std::string PlainCaption(const char* caption) {
  std::string out;
  for (const char* p = caption; *p; ++p)
    if (*p != '&') out += *p;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string ViewerUsage() {
  std::string u = "Usage: nubila [FILE...]\n       nubila --help | --version | --man\n";
  for (const TViewerOption& o : ViewerOptions()) {
    const std::string name = o.Name;
    // Each name is padded to a 12-column field: "--help" (6 characters) gets 6 spaces, so its help
    // starts 14 columns in after the two-space indent. A name of 12 or more characters still gets
    // one space, so it never runs into its help.
    u += "  " + name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') + o.Help + "\n";
  }
  u += "Exit status:\n";
  // The one-digit codes get 11 spaces, which with the digit fills the same 12 columns as the
  // option names above, so the meanings line up with the option help.
  for (const TExitStatus& e : ViewerExitStatuses())
    u += "  " + std::to_string(e.Code) + std::string(11, ' ') + e.Meaning + "\n";
  // Where this copy finds its help page (beside the build, or in the installation).
  u += "Help page: " + DataFolder() + "/help/index.html\n";
  return u;
}

std::string ViewerManPage() {
  // The page is filled field by field and rendered to troff once, by RenderManPage at the end.
  TManPage page;
  page.Name = "nubila";
  page.Version = NUBILA_VERSION;
  page.Summary = "viewer for astronomical images (FITS and camera formats)";
  page.Synopsis = {"nubila [FILE...]", "nubila --help | --version | --man"};
  page.Description = {
      "Nubila shows astronomical images, above all FITS files from CCD and CMOS cameras, each in "
      "its own window inside one main window, where they can be looked at, measured, lightly "
      "edited and converted. Without files it shows a bundled sample star field.",
      "One viewer runs per user: a second nubila FILE hands FILE to the running viewer, which "
      "opens it and comes to the front; this is what a file manager's Open does.",
      "The help page (F1) lies in the data folder of the installation, "
      "share/nubila/help/index.html; nubila-cli(1) runs the same engine from scripts."};
  TManSection options{"OPTIONS", {}, {}};
  for (const TViewerOption& o : ViewerOptions()) options.Items.push_back({o.Name, o.Help});
  page.Sections.push_back(options);
  TManSection commands{"MENU COMMANDS", {"Every item of the main window's menus, with its keyboard shortcut:"}, {}};
  // Each item row of the menu table becomes one entry, so the page follows the menus without a
  // hand-kept list; rows of any other kind are skipped.
  for (const TMenuRow& row : MenuTable()) {
    if (row.Kind != TRowKind::Item) continue;
    std::string path = row.Menu;
    // Every '/' of the menu path becomes " > "; the search resumes 3 characters on, past the
    // inserted text, so "A/B" becomes "A > B" and the loop ends when no '/' is left.
    for (size_t at = 0; (at = path.find('/', at)) != std::string::npos; at += 3) path.replace(at, 1, " > ");
    std::string tag = path + " > " + PlainCaption(RowCaption(row));
    if (*row.Shortcut) tag += std::string(" (") + row.Shortcut + ")";
    // The hint describes the item when it is not empty; otherwise the plain caption stands in, so
    // no entry is left without text.
    commands.Items.push_back({tag, *row.Hint ? row.Hint : PlainCaption(RowCaption(row))});
  }
  page.Sections.push_back(commands);
  TManSection status{"EXIT STATUS", {}, {}};
  for (const TExitStatus& e : ViewerExitStatuses()) status.Items.push_back({std::to_string(e.Code), e.Meaning});
  page.Sections.push_back(status);
  TManSection files{"FILES", {}, {
      {"~/.config/nubila/NubiCfgU.ini", "preferences ($XDG_CONFIG_HOME/nubila/)"},
      {"~/.config/nubila/NubiUI.ini", "window placement"},
      {"~/.config/nubila/KORecentU.ini", "recent files with their thumbnails"},
      {"~/.config/nubila/KOMacroU.ini", "stored operation lists"},
      {"~/.local/share/Nubila/", "palettes, transfer functions and annotation logos"},
      {"$XDG_RUNTIME_DIR/nubila-UID.socket", "the running viewer's socket, reachable by its user only"}}};
  page.Sections.push_back(files);
  page.Examples = {"nubila m42.fits", "nubila *.fits", "nubila frame.fits.gz"};
  page.SeeAlso = {"nubila-cli(1)"};
  return RenderManPage(page);
}

// The loop returns on the first --help, -h, --version or --man, so "nubila --man --help" prints
// the manual page. When none is found, text and status are left untouched and the caller gets
// false.
bool ViewerCommandLineAnswer(int argc, char** argv, std::string& text, int& status) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      text = ViewerUsage();
      status = 0;
      return true;
    }
    if (std::strcmp(a, "--version") == 0) {
      text = std::string("nubila ") + NUBILA_VERSION + "\n";
      status = 0;
      return true;
    }
    if (std::strcmp(a, "--man") == 0) {
      text = ViewerManPage();
      status = 0;
      return true;
    }
  }
  return false;
}
