// The translation hook: every text the viewer shows passes through Tr, and every window calls
// Translate on itself when it is made. The dictionary is created empty and nothing fills it, so
// Tr returns its text and Translate changes nothing; a translation only has to fill it.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QWidget;

// The process-wide dictionary: "English=Translated" lines.
QStringList& Dictionary();

QString Tr(const char* text);
QString Tr(const QString& text);
// For texts that go back to the engine (captions and messages of the notifier).
std::string TrStd(const std::string& text);

class TUXLang {
 public:
  // Replaces the texts of window and its children; acts only when the dictionary holds more
  // than one line.
  static void Translate(QWidget* window);
};
