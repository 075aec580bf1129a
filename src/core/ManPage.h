// Manual pages in troff (the man macros), written from the same tables the programs print
// their --help from, so the two never drift apart. Plain text in, escaped here.
#pragma once

#include <string>
#include <vector>

struct TManItem {
  std::string Tag;   // set in bold: a command's synopsis, an option, an exit status
  std::string Text;  // the paragraph under it; line breaks inside are joined
};

struct TManSection {
  std::string Heading;             // "COMMANDS", "OPTIONS", ...
  std::vector<std::string> Intro;  // paragraphs before the items
  std::vector<TManItem> Items;
};

struct TManPage {
  std::string Name;     // "nubila-cli"
  std::string Version;  // "2.0"
  std::string Summary;  // the one line after the name in NAME
  std::vector<std::string> Synopsis;     // one line each, the program name first
  std::vector<std::string> Description;  // paragraphs
  std::vector<TManSection> Sections;     // in order, after DESCRIPTION
  std::vector<std::string> Examples;     // one command line each, shown as typed
  std::vector<std::string> SeeAlso;      // "nubila(1)"
};

// The page in troff, section 1.
std::string RenderManPage(const TManPage& page);
// Text with the help texts' line breaks joined into one paragraph, runs of spaces kept single.
std::string JoinLines(const std::string& text);
