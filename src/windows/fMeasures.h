// The measurement list: the positions of a moving object measured frame by frame (a click in
// the blink window, or in an image window while "Measure" is on), with their times, pixel
// positions and, through the frames' solutions, sky positions and magnitudes (V, against the
// catalogue stars in the frame). The designation
// can be edited (one for all rows or per row), rows deleted, and the list written as a Minor
// Planet Center report: 80-column records after the report header lines, and beside them the
// same observations as ADES PSV.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "astro/MovingMeasure.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class TAstroDocument;

struct TMeasureRow {
  std::string Designation;
  std::string Image;  // the frame's name
  TMovingMeasurement M;
};

class TFormMeasures : public QWidget {
  Q_OBJECT
 public:
  explicit TFormMeasures(QWidget* parent = nullptr);
  ~TFormMeasures() override;

  // The one list (made on first use, shown by Add).
  static TFormMeasures& Instance(QWidget* parent = nullptr);
  static TFormMeasures* Existing();

  // Measures the object near (x, y) of doc's image and adds a row; false (said in the note
  // line) when nothing is found there.
  bool Add(TAstroDocument& doc, double x, double y);
  const std::vector<TMeasureRow>& Rows() const { return List; }
  void SetDesignation(int row, const std::string& designation);
  void DeleteRow(int row);
  // Measuring by clicks in the image windows.
  void SetMeasuring(bool on);
  bool Measuring() const;

  // The report texts of the rows (false with why, naming the first row that cannot be
  // written); header holds the report's header lines.
  bool ReportTexts(const std::string& header, std::string& mpc, std::string& ades, std::string& why) const;
  // Writes path (80-column) and path with ".psv" for ".txt" (or added) through safe saves; an
  // error is shown and neither file is touched when the list cannot be written.
  bool SaveReport(const std::string& header, const std::string& path);

  QTableWidget* Table() const { return Grid; }
  QString NoteText() const;

 private:
  void Refill();
  std::vector<TMeasureRow> List;
  QTableWidget* Grid = nullptr;
  QLineEdit* Name = nullptr;
  QPushButton* MeasureButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  class QLabel* Note = nullptr;
  bool Filling = false;
};

// File > "MPC report": asks for a file name (parent's dialog) and writes the list; without
// measurements it says so.
void SaveMpcReportFromMenu(QWidget* parent, const std::string& header, const std::string& folder);
// The blink window's and the image windows' clicks reach the list (installed at start-up).
void RegisterMeasurementList();
