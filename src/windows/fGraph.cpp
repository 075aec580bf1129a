/*
 * Builds the photometry plot window. TFormProfile lays out a chart view, a column of tool buttons
 * and a note line. Plot fills the chart from a TPhotometrySeries and keeps a copy in Data, which
 * SetRanges, saving, Default size and the point box read later. AxisX, AxisY and Points stay null
 * until the first Plot. In UT mode with dated points the x values pass through ToMsecs onto a date
 * axis labelled in QtDateFormat's form; otherwise they go as plain numbers onto a value axis.
 */
#include "windows/fGraph.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPrinter>
#include <QScatterSeries>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "core/Notify.h"
#include "doc/TextEditor.h"
#include "doc/uFilMan.h"
#include "files/SafeFile.h"
#include "windows/fAskPhotGraph.h"
#include "windows/fPrinter.h"
#include "windows/WindowHost.h"
#include "widgets/Theme.h"

namespace {

// Converts a name into the local 8-bit file-name encoding, because the save helpers take
// std::string paths.
std::string Local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The chart zooms with the wheel (a step away from the user enlarges) and a dragged rectangle.
class TChartView : public QChartView {
 public:
  // The rectangle rubber band lets a drag zoom into the dragged area.
  explicit TChartView(QChart* chart) : QChartView(chart) {
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
  }

 protected:
  // Only the vertical wheel delta counts, and Shift is passed on to WheelZoomFactor. The event is
  // accepted even when the delta is zero, so it never reaches the parent.
  void wheelEvent(QWheelEvent* e) override {
    const int delta = e->angleDelta().y();
    if (delta != 0) chart()->zoom(WheelZoomFactor(delta > 0, e->modifiers() & Qt::ShiftModifier));
    e->accept();
  }
};

// Dates of UT mode are Julian dates less 2400000; the date axis counts milliseconds since 1970
// and labels them in local time, so the values carry the zone's offset to show UT.
constexpr double kJdOffset = 2400000, kUnixEpochJd = 2440587.5;
// Example: x = 40587.5 gives (40587.5 + 2400000 - 2440587.5) days = 0 ms, which is 1970-01-01
// 00:00 UTC. Read as local 00:00, in a zone one hour ahead that is -3600000 ms, so the axis label
// shows 00:00. The part below a whole millisecond is added back.
double ToMsecs(double x) {
  const double utc = (x + kJdOffset - kUnixEpochJd) * 86400000.0;
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(utc)), Qt::UTC);
  return double(QDateTime(at.date(), at.time(), Qt::LocalTime).toMSecsSinceEpoch()) + (utc - std::llround(utc));
}
// The inverse of ToMsecs: the local wall-clock reading is taken as UTC, then turned into days less
// 2400000.
double FromMsecs(double ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::LocalTime);
  const double utc = double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
  return utc / 86400000.0 + kUnixEpochJd - kJdOffset;
}

// Whether every point lies at its running number (the table had no dates).
bool RunningNumbers(const TPhotometrySeries& s) {
  for (size_t i = 0; i < s.Points.size(); ++i)
    if (s.Points[i].X != double(i + 1)) return false;
  return true;
}

// Commit is reached only when the file opened and every byte was written.
bool WriteBytes(const std::string& path, const QByteArray& bytes) {
  TSafeFile file(path);
  return file.IsOpen() && file.Write(bytes.constData(), size_t(bytes.size())) && file.Commit();
}

}  // namespace

// Trace of "yy/mm/dd hh:nn:ss": mm before any hour gives MM, hh gives HH and sets afterHour, nn
// gives mm, and ss clears the flag. The result is "yy/MM/dd HH:mm:ss". In "hh:mm" the colon keeps
// the flag, so mm stays minutes.
QString QtDateFormat(const QString& format) {
  QString out;
  bool afterHour = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    // An unclosed quote takes the rest of the format. Single quotes inside are doubled, which Qt
    // reads as a literal quote.
    if (c == '"' || c == '\'') {  // quoted text stays as it is
      const qsizetype end = format.indexOf(c, i + 1);
      const QString text = format.mid(i + 1, end < 0 ? -1 : end - i - 1);
      out += "'" + QString(text).replace("'", "''") + "'";
      i = end < 0 ? format.size() : end + 1;
      continue;
    }
    // n is the length of the run of one letter, ignoring case. The whole run is turned into one
    // field.
    qsizetype n = 1;
    while (i + n < format.size() && format[i + n].toLower() == c.toLower()) ++n;
    const QChar k = c.toLower();
    if (k == 'y') {
      // One or two y give a two-digit year; three or more give four digits.
      out += n <= 2 ? "yy" : "yyyy";
    } else if (k == 'm') {
      // Right after an hour, m means minutes.
      out += afterHour ? QString(std::min<qsizetype>(n, 2), 'm') : QString(std::min<qsizetype>(n, 4), 'M');
      afterHour = false;
    } else if (k == 'n') {
      out += QString(std::min<qsizetype>(n, 2), 'm');
    } else if (k == 'd') {
      out += QString(std::min<qsizetype>(n, 4), 'd');
    } else if (k == 'h') {
      out += QString(std::min<qsizetype>(n, 2), 'H');
      afterHour = true;
    } else if (k == 's') {
      out += QString(std::min<qsizetype>(n, 2), 's');
    } else if (k == 'z') {
      // One or two z give Qt's plain milliseconds; three or more give the zero-padded "zzz".
      out += n >= 3 ? "zzz" : "z";
    } else if (c.isLetter()) {
      // Any other letter is quoted, so Qt cannot read it as a field of its own.
      out += "'" + format.mid(i, n) + "'";
    } else {
      out += format.mid(i, n);
    }
    // Any letter except h and m clears afterHour; separators leave it set.
    if (k != 'h' && c.isLetter() && k != 'm') afterHour = false;
    i += n;
  }
  return out;
}

TFormProfile::TFormProfile(TWindowHost& frame)
    : QWidget(frame.HostWidget(), Qt::Tool | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      Frame(frame) {
  setObjectName("TFormProfile");
  // The window deletes itself on close, so nothing else has to own it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Tr("Photometry plot"));
  resize(640, 420);
  ChartObj = new QChart;
  // The chart's own theme matching the windows' palette (its background, axes and labels).
  ChartObj->setTheme(PaletteIsDark(palette()) ? QChart::ChartThemeDark : QChart::ChartThemeLight);
  ChartObj->legend()->hide();
  ChartObj->setTitle(Tr("Graph"));
  ChartObj->setBackgroundRoundness(0);
  ChartView = new TChartView(ChartObj);
  Note = new QLabel;
  Note->setContentsMargins(6, 2, 6, 2);
  Note->hide();

  auto* side = new QVBoxLayout;
  side->setContentsMargins(2, 4, 2, 4);
  // side is captured by reference, so the lambda is only valid inside the constructor.
  auto button = [&](const QString& text, const QString& hint, auto slot) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(b, &QToolButton::clicked, this, slot);
    side->addWidget(b);
  };
  button(Tr("Save"), Tr("Save the magnitudes as text or the chart as a picture"), [this] { SaveWithDialog(); });
  button(Tr("Copy"), Tr("Copy to clipboard"), [this] { CopyToClipboard(); });
  button(Tr("Print"), Tr("Print"), [this] { PrintWithDialog(); });
  button(Tr("Size"), Tr("Default size"), [this] { DefaultSize(); });
  button(Tr("Help"), Tr("Help"), [this] {
    Frame.ShowHelp("photometry");
  });
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(ChartView, 1);
  body->addLayout(side);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addLayout(body, 1);
  v->addWidget(Note);
  TUXLang::Translate(this);
}

void TFormProfile::Plot(const TPhotometrySeries& series, const std::string& format) {
  Data = series;
  // removeAllSeries also deletes the old series, including the previous Points and its click
  // connection. The axes are not deleted by it, so they are removed and deleted one by one.
  ChartObj->removeAllSeries();
  for (QAbstractAxis* a : ChartObj->axes()) {
    ChartObj->removeAxis(a);
    delete a;
  }
  ChartObj->setTitle(Tr(QString::fromStdString(series.Title)));

  // UT with dates: a date axis in the options' format; otherwise numbers.
  const bool dates = series.DateMode == TDateMode::UT && !series.Points.empty() &&
                     std::all_of(series.Points.begin(), series.Points.end(),
                                 [](const TPhotometryPoint& p) { return !p.Label.empty(); });
  // Dates need UT mode and a label on every point. A single unlabelled point puts the whole series
  // on a value axis.
  auto xOf = [dates](double x) { return dates ? ToMsecs(x) : x; };
  auto* line = new QLineSeries;
  line->setPen(QPen(QColor(208, 208, 208), 1));
  Points = new QScatterSeries;
  Points->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
  Points->setMarkerSize(7);
  Points->setBrush(QColor(160, 0, 0));
  Points->setPen(QPen(QColor(160, 112, 112), 1));
  // The line and the markers get the same points in the same order. The index of a drawn marker is
  // therefore its index in Data.Points.
  for (const TPhotometryPoint& p : series.Points) {
    line->append(xOf(p.X), p.Y);
    Points->append(xOf(p.X), p.Y);
  }
  ChartObj->addSeries(line);
  ChartObj->addSeries(Points);

  const QColor grid(192, 192, 192);
  if (dates) {
    auto* axis = new QDateTimeAxis;
    axis->setFormat(QtDateFormat(QString::fromStdString(format)));
    axis->setTitleText("UT");
    AxisX = axis;
  } else {
    auto* axis = new QValueAxis;
    axis->setLabelFormat("%.10g");
    // The title becomes "Point" only when the x values are 1, 2, 3…, whatever the date mode.
    axis->setTitleText(RunningNumbers(series) ? Tr("Point")
                       : series.DateMode == TDateMode::MJD ? QString("MJD")
                                                            : QString("JD - 2400000"));
    AxisX = axis;
  }
  AxisX->setGridLineColor(grid);
  AxisY = new QValueAxis;
  AxisY->setLabelFormat("%.6g");
  AxisY->setGridLineColor(grid);
  AxisY->setReverse(TPhotometrySeries::InvertedMagnitudeAxis);  // brighter is higher
  AxisY->setTitleText(Tr("Magnitude"));
  ChartObj->addAxis(AxisX, Qt::AlignBottom);
  ChartObj->addAxis(AxisY, Qt::AlignLeft);
  // Attaching needs the axes already added to the chart, hence after addAxis.
  for (QAbstractSeries* s : ChartObj->series()) {
    s->attachAxis(AxisX);
    s->attachAxis(AxisY);
  }
  SetRanges();
  // Distances are compared in pixels, because the axis units (milliseconds or days against
  // magnitudes) are not comparable.
  connect(Points, &QScatterSeries::clicked, this, [this](const QPointF& at) {
    // The point nearest to the click among those drawn.
    int best = -1;
    double bestD = 0;
    const QList<QPointF> drawn = Points->points();
    for (int i = 0; i < drawn.size(); ++i) {
      const QPointF a = ChartObj->mapToPosition(drawn[i], Points), b = ChartObj->mapToPosition(at, Points);
      const double d = std::hypot(a.x() - b.x(), a.y() - b.y());
      if (best < 0 || d < bestD) best = i, bestD = d;
    }
    if (best >= 0) ShowPoint(best);
  });

  // An empty message keeps the note hidden, so the chart takes the whole height.
  const std::string skipped = SkippedLinesMessage(series);
  Note->setText(Tr(QString::fromStdString(skipped)));
  Note->setVisible(!skipped.empty());
}

// Hidden points only widen the magnitude range. Example: x from 1 to 26 gives a margin of 1, so
// the range is 0 to 27 before the nice numbers. A single x value gets a margin of 0.5, which is
// half a day on a date axis.
void TFormProfile::SetRanges() {
  // The axes span every point (and the hidden ones of a flat curve), with a margin so that
  // the markers at the ends are whole.
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  bool any = false;
  auto take = [&](const TPhotometryPoint& p, bool withX) {
    if (!any) {
      x0 = x1 = p.X, y0 = y1 = p.Y, any = true;
      return;
    }
    if (withX) x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
    y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  };
  for (const TPhotometryPoint& p : Data.Points) take(p, true);
  for (const TPhotometryPoint& p : Data.Hidden) take(p, false);
  const double mx = x1 > x0 ? (x1 - x0) * 0.04 : 0.5, my = y1 > y0 ? (y1 - y0) * 0.06 : 0.5;
  // The margins are in days, so the date-axis ends go through ToMsecs like the points.
  if (auto* dates = qobject_cast<QDateTimeAxis*>(AxisX)) {
    dates->setRange(QDateTime::fromMSecsSinceEpoch(qint64(ToMsecs(x0 - mx))),
                    QDateTime::fromMSecsSinceEpoch(qint64(ToMsecs(x1 + mx))));
  } else if (auto* values = qobject_cast<QValueAxis*>(AxisX)) {
    values->setRange(x0 - mx, x1 + mx);
    values->applyNiceNumbers();  // ticks at round values
  }
  AxisY->setRange(y0 - my, y1 + my);
  AxisY->applyNiceNumbers();
}

QImage TFormProfile::Picture() { return ChartView->grab().toImage(); }

bool TFormProfile::SaveTo(const QString& name, int kind) {
  const QString ext = QFileInfo(name).suffix().toLower();
  // A known extension overrides kind; any other extension keeps the caller's kind.
  if (ext == "txt") kind = 0;
  else if (ext == "png") kind = 1;
  else if (ext == "bmp") kind = 2;
  std::string path;
  bool ok;
  if (kind == 0) {
    path = GraphSavePath(Local(name), true);
    std::string error;
    ok = SaveTextLines(path, GraphTextLines(Data), error);
  } else {
    path = kind == 2 ? GraphSavePath(Local(name), false) : Local(name);
    // A PNG name without an extension gets ".png".
    if (kind == 1 && QFileInfo(name).suffix().isEmpty()) path += ".png";
    // The picture is encoded in memory first, so a failed encoding opens no file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ok = Picture().save(&buffer, kind == 1 ? "PNG" : "BMP") && WriteBytes(path, bytes);
  }
  if (!ok) ShowError("ERROR", std::string(TrStd("Cannot write file to disk")) + "\n" + path);
  return ok;
}

bool TFormProfile::SaveWithDialog() {
  const QStringList filters = {"Text file *.txt (*.txt)", "PNG picture *.png (*.png)", "Windows BMP  *.bmp (*.bmp)"};
  QFileDialog dialog(this, Tr("Save"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.setDirectory(QString::fromStdString(Frame.LastFolder()));
  if (!Frame.RunModal(dialog) || dialog.selectedFiles().isEmpty()) return false;
  // An unmatched filter gives index -1, which is clamped to 0 so the table is saved as text.
  return SaveTo(dialog.selectedFiles().first(), std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))));
}

void TFormProfile::CopyToClipboard() { QGuiApplication::clipboard()->setImage(Picture()); }

void TFormProfile::PrintWithDialog() {
  if (TFormPrinter::Ask(this, [this](QDialog& d) { return Frame.RunModal(d); })) PrintTo(CurrentPrinter());
}

bool TFormProfile::PrintTo(QPrinter& printer) {
  QPainter p;
  if (!p.begin(&printer)) {
    ShowError("Print", TrStd("The printer cannot be used") + "\r" + PrinterDescription(printer).toStdString());
    return false;
  }
  // The chart as large as the page allows, its proportions kept.
  const QSizeF page(printer.width(), printer.height());
  // The view's aspect ratio is kept; the drawing starts at the page's top left.
  QSizeF size = QSizeF(ChartView->size()).scaled(page, Qt::KeepAspectRatio);
  ChartView->render(&p, QRectF(QPointF(0, 0), size));
  // A failure while finishing the print job shows in the result.
  return p.end();
}

void TFormProfile::DefaultSize() {
  TPromptSetup setup;
  setup.Kind = TPromptKind::Ask1f;
  setup.Caption = std::string("Zoom ?");  // (assigning the literal trips a false -Wrestrict of GCC 12)
  setup.Unit = "x";
  setup.FieldCount = 1;
  setup.Fields[0] = {1, 4, 2, 1, false};
  setup.Remember = true;
  setup.Start[0] = 2;
  double values[3] = {2, 0, 0};
  std::string text;
  // The value entered is truncated to an integer before use.
  if (!RunPrompt(setup, PromptHost(), values, text)) return;
  double lo = 0, hi = 0;
  // A date axis is read back in days through FromMsecs, so the width comes from the same units on
  // both axis kinds.
  if (auto* dates = qobject_cast<QDateTimeAxis*>(AxisX)) {  // one unit is one day
    lo = FromMsecs(double(dates->min().toMSecsSinceEpoch()));
    hi = FromMsecs(double(dates->max().toMSecsSinceEpoch()));
  } else if (auto* v = qobject_cast<QValueAxis*>(AxisX)) {
    lo = v->min(), hi = v->max();
  }
  const int plot = static_cast<int>(ChartObj->plotArea().width());
  // Only the width changes, to what DefaultSizeClientWidth derives from the span, the zoom and the
  // current plot width.
  resize(DefaultSizeClientWidth(width(), lo, hi, static_cast<int>(values[0]), plot), height());
}

void TFormProfile::ShowPoint(int i) {
  const std::string text = PointInfoText(Data, i);
  // An empty text means no box for this index.
  if (!text.empty()) ShowInformation("Point", text);
}

TFormProfile* OpenPhotometryPlot(TWindowHost& frame, QWidget* editor, const std::vector<std::string>& lines) {
  TAskPhotGraph& ask = TAskPhotGraph::Instance(frame.HostWidget());
  // A cancelled options dialog creates no window.
  if (!frame.RunModal(ask)) return nullptr;
  const TPhotometryOptions o = ask.Options();
  auto* w = new TFormProfile(frame);
  w->Plot(PlotPhotometry(lines, o.DateMode, o.Format, o.MagnitudeOffset), o.Format);
  // Placed 20 by 10 pixels from the editor's position, so it does not hide the editor's corner.
  if (editor) w->move(editor->pos() + QPoint(20, 10));
  w->show();
  w->raise();
  return w;
}
