// The "Print" window shared by the text editor and the photometry plot, and the printer the
// run prints on. "Setup" opens the system's printer dialog, where a printer or a PDF file is
// chosen; without any printer installed the run prints into a PDF file in the home folder.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPrinter;

// The printer of the run (made on first use).
QPrinter& CurrentPrinter();
// "Printer: NAME" or "PDF file: PATH".
QString PrinterDescription(const QPrinter& printer);

class TFormPrinter : public QDialog {
  Q_OBJECT
 public:
  explicit TFormPrinter(QWidget* parent);
  // Runs the window (through run, which tests answer); true on OK.
  static bool Ask(QWidget* parent, const std::function<bool(QDialog&)>& run);

 private:
  QLabel* Target;
};
