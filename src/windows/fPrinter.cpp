/*
 * Keeps one printer for the whole run and builds the Print window that names it. CurrentPrinter
 * makes the printer on its first call and returns that same object afterwards. When no printer is
 * installed, the printer is set to write a PDF file in the home folder. The window's label is
 * filled from PrinterDescription when the window is built and again after Setup. Ask builds a new
 * window on each call and either runs it itself or passes it to the caller's run function.
 */
#include "windows/fPrinter.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/UXLang.h"

QPrinter& CurrentPrinter() {
  // Built once, on the first call, and kept for the run, so a printer or file chosen under Setup
  // still holds for the next print.
  static QPrinter* printer = [] {
    auto* p = new QPrinter(QPrinter::HighResolution);
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(QDir::home().filePath("nubila-print.pdf"));
    }
    return p;
  }();
  return *printer;
}

QString PrinterDescription(const QPrinter& printer) {
  // Any output file name counts as a file, even with the native format, so a print-to-file chosen
  // in the system dialog is shown by its path.
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
    return Tr("PDF file") + ": " + QDir::toNativeSeparators(printer.outputFileName());
  return Tr("Printer") + ": " + printer.printerName();
}

TFormPrinter::TFormPrinter(QWidget* parent) : QDialog(parent) {
  setObjectName("TFormPrinter");
  setWindowTitle(Tr("Print"));
  Target = new QLabel(PrinterDescription(CurrentPrinter()));
  Target->setWordWrap(true);
  Target->setMinimumWidth(320);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* setup = buttons->addButton(Tr("Setup"), QDialogButtonBox::ActionRole);
  connect(setup, &QPushButton::clicked, this, [this] {
    QPrintDialog dialog(&CurrentPrinter(), this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    const bool print = dialog.exec() == QDialog::Accepted;
    // The label is refreshed whether the system dialog was accepted or cancelled.
    Target->setText(PrinterDescription(CurrentPrinter()));
    if (print) accept();  // its button says "Print": it prints
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Target);
  v->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Ok)->setFocus();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  TUXLang::Translate(this);
}

bool TFormPrinter::Ask(QWidget* parent, const std::function<bool(QDialog&)>& run) {
  TFormPrinter dialog(parent);
  // When run is given, its answer replaces exec, so a caller can drive the window without a modal
  // loop.
  return run ? run(dialog) : dialog.exec() == QDialog::Accepted;
}
