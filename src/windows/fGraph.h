// The photometry plot: a light curve drawn from a text table of the text editor, one point per
// line, magnitude (brighter up) against the date or the line's running number. The window is
// a snapshot of the text; it saves the magnitudes as text or the chart as a PNG or BMP picture,
// copies the chart to the clipboard, prints it, zooms with the wheel or a dragged rectangle and
// tells the values of a clicked point.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "astro/PhotometryPlot.h"

class QAbstractAxis;
class QChart;
class QChartView;
class QLabel;
class QPrinter;
class QScatterSeries;
class QValueAxis;
class TWindowHost;

class TFormProfile : public QWidget {
  Q_OBJECT
 public:
  explicit TFormProfile(TWindowHost& frame);

  // Draws the series (replacing what was drawn); format is the date-time format of UT dates.
  void Plot(const TPhotometrySeries& series, const std::string& format = TPhotometryOptions().Format);
  const TPhotometrySeries& Series() const { return Data; }
  QChart* Chart() const { return ChartObj; }
  QChartView* View() const { return ChartView; }
  QScatterSeries* Markers() const { return Points; }
  QLabel* Message() const { return Note; }
  // The magnitude axis and the time axis (a value or a date-time axis).
  QValueAxis* MagnitudeAxis() const { return AxisY; }
  QAbstractAxis* TimeAxis() const { return AxisX; }
  // The chart as it shows.
  QImage Picture();

  // The window's commands.
  // kind: 0 text (the magnitudes), 1 PNG, 2 BMP; the name's extension, when it has one of
  // these, decides. False (an error box) when it could not be written; an old file stays.
  bool SaveTo(const QString& name, int kind);
  bool SaveWithDialog();
  void CopyToClipboard();
  void PrintWithDialog();
  bool PrintTo(QPrinter& printer);
  void DefaultSize();
  // The information box of point i.
  void ShowPoint(int i);

 private:
  void SetRanges();

  TWindowHost& Frame;
  TPhotometrySeries Data;
  QChart* ChartObj;
  QChartView* ChartView;
  QScatterSeries* Points = nullptr;
  QAbstractAxis* AxisX = nullptr;
  QValueAxis* AxisY = nullptr;
  QLabel* Note;
};

// The text editor's "Photometry plot": asks for the offset and date scale, then opens the graph
// window next to the editor (parent); null when cancelled.
TFormProfile* OpenPhotometryPlot(TWindowHost& frame, QWidget* editor, const std::vector<std::string>& lines);
// A date format of the options ("yy/mm/dd hh:nn:ss") in the form of Qt's date-time axis
// ("yy/MM/dd HH:mm:ss").
QString QtDateFormat(const QString& format);
