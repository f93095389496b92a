/*
 * Draws the monitoring history as a trend, with PV on the left axis and loop current on the right,
 * and exports the shown range as CSV or PNG. TrendKeeper holds the history and signals each
 * addition; the plot and the window only read it, through bare pointers, so the keeper must
 * outlive them. TrendWindow works out a time range from the span choice and the pause button and
 * hands it to TrendPlot. The screen and the PNG share one painting function, so both show the same
 * curves, bands and gaps.
 */
#include "trendwindow.h"

#include "devicestatus.h"
#include "filedialog.h"
#include "operations.h"
#include "plot.h"
#include "readingcsv.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QToolTip>
#include <QVBoxLayout>

using namespace transmitter;

namespace {

const QColor kPvColor(0, 90, 200);
const QColor kCurrentColor(220, 110, 0);
constexpr qint64 kLeastSpanMs = 60 * 1000; // a new trend starts a minute wide
// Spans of the choice after "since the start".
const qint64 kSpans[] = {10 * 60 * 1000, 3600 * 1000, 24 * 3600 * 1000};
// Must keep the order and count of kSpans: the combo box index, less one for "since the start",
// picks the span.
const char *const kSpanNames[] = {"10 min", "1 h", "24 h"};

// Flags that warn of a wrong value; configuration changed and cold start are news, not alarms.
constexpr quint8 kMarked = quint8(~devicestatus::Information);

} // namespace

// Stores first and signals afterwards, so a slot that reads the history already finds the new
// entry.
void TrendKeeper::addReading(qint64 ms, const MonitorReading &reading, quint8 deviceStatus)
{
    kept.addReading(ms, reading, deviceStatus);
    emit changed();
}

void TrendKeeper::addGap(qint64 ms, const QString &reason)
{
    kept.addGap(ms, reason);
    emit changed();
}

// Reduces the history to one column per pixel, then walks the columns once to build the curves,
// the flag band and the gaps. The painter's font is used for the plot, so callers set it
// beforehand.
void paintTrend(QPainter &painter, const QRectF &rect, const TrendHistory &history, qint64 from,
                qint64 to, int language)
{
    // The same unit goes into the axis title and into reduce(), so the label and the plotted
    // values agree.
    const quint8 unit = history.latestUnit();
    report::Plot plot;
    plot.font = painter.font();
    plot.xScale = report::XScale::ClockTime;
    plot.xMin = double(from);
    plot.xMax = double(to);
    plot.xTitle = trendText(TrendText::Time, language)
                      .arg(QDateTime::fromMSecsSinceEpoch(from).toString(QStringLiteral("yyyy-MM-dd")));
    plot.left.title = trendText(TrendText::Pv, language).arg(unitSign(unit));
    plot.right.title = trendText(TrendText::Current, language);
    plot.right.min = 4.0; // before any reading: the loop's range
    plot.right.max = 20.0;
    plot.hasRight = true;
    plot.bandName = trendText(TrendText::Flags, language);
    plot.gapName = trendText(TrendText::Gap, language);

    const QRectF area = plot.area(rect);
    const int width = int(area.width());
    const QVector<TrendColumn> columns = history.reduce(from, to, width, unit);
    report::Series pv{trendText(TrendText::Pv, language).arg(unitSign(unit)), kPvColor,
                      report::Side::Left, {}, false, {}};
    report::Series current{trendText(TrendText::Current, language), kCurrentColor,
                           report::Side::Right, {}, false, {}};
    pv.columns.resize(width);
    current.columns.resize(width);
    // Milliseconds per column: a 60 s view over 600 pixels gives 100. The lower bound of 1 avoids
    // a division by zero when the widget is too narrow for a plot area.
    const double perColumn = double(to - from) / std::max(width, 1);
    const auto columnStart = [&](int i) { return double(from) + i * perColumn; };
    int bandStart = -1;
    int gapStart = -1;
    // The longest stretch a flag may be carried, in columns; it shrinks as the view widens,
    // because each column then covers more time.
    const int joinColumns = int(double(TrendHistory::kJoinMs) / std::max(perColumn, 1.0));
    int carried = 0; // empty columns a flag still covers
    // Goes one step past the last column on purpose: that step has no readings and is not inside,
    // which closes a band or gap still open at the right edge.
    for (int i = 0; i <= width; ++i) {
        const bool inside = i < width;
        const TrendColumn c = inside ? columns[i] : TrendColumn();
        if (c.readings > 0) {
            pv.columns[i] = {true, c.broken, c.pvMin, c.pvMax, c.pvFirst, c.pvLast};
            current.columns[i] = {true, c.broken, c.currentMin, c.currentMax, c.currentFirst,
                                  c.currentLast};
        }
        // A flag holds from its reading to the next one, as the fields keep showing it; across
        // a gap or a pause of monitoring it does not.
        if (c.readings > 0) {
            // Only the last reading of the column decides what is carried on. A column with a
            // flagged reading followed by a clean one is marked itself but carries nothing.
            carried = (c.lastStatus & kMarked) ? joinColumns : 0;
        } else if (carried > 0 && !c.gap) {
            // Counted down before the test below: with joinColumns at 5, a flag in column 10 marks
            // the empty columns 11 to 14.
            --carried;
        } else {
            carried = 0;
        }
        // A column is marked by any flagged reading in it, or, when empty, by a flag carried from
        // the left.
        const bool marked = inside && ((c.deviceStatus & kMarked) || (c.readings == 0 && carried > 0));
        if (marked && bandStart < 0)
            bandStart = i;
        if (!marked && bandStart >= 0) {
            plot.bands << report::Span{columnStart(bandStart), columnStart(i)};
            bandStart = -1;
        }
        // A gap lasts from the give-up to the next reading.
        if (gapStart >= 0 && (c.readings > 0 || !inside)) {
            plot.gaps << report::Span{columnStart(gapStart), columnStart(std::max(i, gapStart + 1))};
            gapStart = -1;
        }
        // Comes after the closing test, so a column holding both a reading and a gap ends the
        // earlier gap and starts a new one. Further gap entries before the next reading extend the
        // open gap.
        if (c.gap && gapStart < 0)
            gapStart = i;
    }
    plot.series << pv << current;
    plot.paint(painter, rect);
    // Drawn last, over the empty axes; save and restore keep the grey pen from leaking to the
    // caller.
    if (history.isEmpty()) {
        painter.save();
        painter.setPen(Qt::darkGray);
        painter.drawText(area, Qt::AlignCenter, trendText(TrendText::NoReadings, language));
        painter.restore();
    }
}

// Both ends of the range are included. Gaps get rows of their own with their reason, so a break in
// monitoring stays visible in the file.
QString trendCsv(const TrendHistory &history, qint64 from, qint64 to)
{
    QString csv = readingCsvHeader() + QLatin1Char('\n');
    for (int i = history.lowerBound(from); i < history.size() && history.at(i).ms <= to; ++i) {
        const TrendEntry &e = history.at(i);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(e.ms);
        csv += e.isGap() ? gapCsvRow(time, history.reason(e))
                         : readingCsvRow(time, e.reading, e.deviceStatus);
        csv += QLatin1Char('\n');
    }
    return csv;
}

TrendPlot::TrendPlot(const TrendKeeper *keeper, int language, QWidget *parent)
    : QWidget(parent), keeper(keeper), language(language)
{
    setObjectName(QStringLiteral("trendPlot"));
    setMinimumSize(560, 300);
    // Without tracking, Qt reports moves only while a button is held, and the tooltip would not
    // follow the pointer.
    setMouseTracking(true);
    // Qt no longer clears the widget before paintEvent, so the painting has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::setView(qint64 newFrom, qint64 newTo)
{
    if (newFrom == from && newTo == to)
        return;
    from = newFrom;
    to = newTo;
    update();
}

void TrendPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    paintTrend(painter, rect(), keeper->history(), from, to, language);
}

QImage TrendPlot::image() const
{
    QImage image(size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    paintTrend(painter, QRectF(QPointF(0, 0), QSizeF(size())), keeper->history(), from, to, language);
    return image;
}

// The readings under the pointer, as the fields showed them.
void TrendPlot::mouseMoveEvent(QMouseEvent *event)
{
    // Never painted, only asked for its area; it takes the font and right axis that paintTrend
    // uses, because the pointer is measured against the area on screen.
    report::Plot probe;
    probe.font = font();
    probe.hasRight = true;
    const QRectF area = probe.area(rect());
    const double x = event->pos().x();
    // An empty range, as before the first setView, or a pointer outside the area has no time to
    // look up.
    if (to <= from || !area.contains(event->pos())) {
        QToolTip::hideText();
        return;
    }
    // Maps the pixel to a time: 300 pixels into an area 600 wide, a 60 s view gives from + 30000.
    const qint64 at = from + qint64((x - area.left()) / area.width() * double(to - from));
    // Reach of one pixel's time to each side, but at least 500 ms: the 60 s view has 100 ms per
    // pixel and uses 500, a one-hour view on the same width uses 6000.
    const qint64 half = qMax<qint64>(qint64(double(to - from) / area.width()), 500);
    const TrendHistory &h = keeper->history();
    QStringList lines;
    // Each pass replaces the lines, and the loop stops at the first entry at or after the pointer.
    // The tooltip therefore shows that entry if it is in reach, otherwise the last one before it.
    for (int i = h.lowerBound(at - half); i < h.size() && h.at(i).ms <= at + half; ++i) {
        const TrendEntry &e = h.at(i);
        const QString time = QDateTime::fromMSecsSinceEpoch(e.ms).toString(QStringLiteral("HH:mm:ss"));
        if (e.isGap()) {
            lines = QStringList{time + QStringLiteral("  ") + h.reason(e)};
        } else {
            const ReadingText text = readingText(e.reading);
            QString line = QStringLiteral("%1  PV %2 %3  %4 mA").arg(time, text.pv, unitSign(text.unit), text.current);
            // Every status flag is spelled out here, including those that kMarked keeps out of the
            // band.
            if (e.deviceStatus)
                line += QLatin1Char('\n') + deviceStatusWords(e.deviceStatus, language);
            lines = QStringList{line};
        }
        if (e.ms >= at)
            break;
    }
    if (lines.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(mapToGlobal(event->pos()), lines.join(QLatin1Char('\n')), this);
}

TrendWindow::TrendWindow(const TrendKeeper *keeper, int language, const QString &boxTitle,
                         QWidget *parent)
    : QWidget(parent, Qt::Window), keeper(keeper), language(language), boxTitle(boxTitle)
{
    setObjectName(QStringLiteral("trendWindow"));
    setWindowTitle(trendText(TrendText::WindowTitle, language));
    // Closing only hides the window, so the main window's pointer stays valid and reopening shows
    // the same window with its span and pause state.
    setAttribute(Qt::WA_DeleteOnClose, false);

    pauseButton = new QPushButton(trendText(TrendText::Pause, language), this);
    pauseButton->setObjectName(QStringLiteral("trendPause"));
    pauseButton->setCheckable(true);
    spanChoice = new QComboBox(this);
    spanChoice->setObjectName(QStringLiteral("trendSpan"));
    spanChoice->addItem(trendText(TrendText::SinceStart, language));
    for (const char *name : kSpanNames)
        spanChoice->addItem(QLatin1String(name));
    auto *csvButton = new QPushButton(trendText(TrendText::ExportCsv, language), this);
    csvButton->setObjectName(QStringLiteral("trendExportCsv"));
    auto *pngButton = new QPushButton(trendText(TrendText::ExportPng, language), this);
    pngButton->setObjectName(QStringLiteral("trendExportPng"));
    plot = new TrendPlot(keeper, language, this);

    auto *bar = new QHBoxLayout;
    bar->addWidget(pauseButton);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(trendText(TrendText::Span, language), this));
    bar->addWidget(spanChoice);
    bar->addStretch(1);
    bar->addWidget(csvButton);
    bar->addWidget(pngButton);
    auto *column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(plot, 1);
    resize(900, 480);

    connect(pauseButton, &QPushButton::toggled, this, &TrendWindow::pauseToggled);
    connect(spanChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TrendWindow::updateView);
    connect(csvButton, &QPushButton::clicked, this, &TrendWindow::exportCsv);
    connect(pngButton, &QPushButton::clicked, this, &TrendWindow::exportPng);
    // Additions are ignored while paused or hidden; showEvent and pauseToggled call updateView to
    // catch up.
    connect(keeper, &TrendKeeper::changed, this, [this] {
        if (following() && isVisible())
            updateView();
    });
    updateView();
}

// Hidden, it does not follow: it catches up when shown again.
void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (following())
        updateView();
}

bool TrendWindow::following() const
{
    return !pauseButton->isChecked();
}

// Freezes the right end at what is shown now. On resuming the stored value goes unused, since
// updateView takes the newest entry instead. The button names what the next click does.
void TrendWindow::pauseToggled(bool paused)
{
    pausedTo = viewTo();
    pauseButton->setText(trendText(paused ? TrendText::Follow : TrendText::Pause, language));
    updateView();
}

// Derives the range from the history, the span choice and the pause state. With an empty history
// the current time stands in for the first entry, so the axis still has a valid range.
void TrendWindow::updateView()
{
    const TrendHistory &h = keeper->history();
    const qint64 first = h.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : h.at(0).ms;
    const qint64 newest = h.isEmpty() ? first : h.last().ms;
    const int choice = spanChoice->currentIndex();
    // While following, the right end lies 1 ms past the newest entry, so that entry is strictly
    // inside the view.
    qint64 to = following() ? newest + 1 : pausedTo;
    qint64 from = first;
    if (choice <= 0) {
        to = qMax(to, from + kLeastSpanMs);
    } else {
        // Choice 1 is the 10 minute span at index 0; the qMin keeps the index within the array.
        const qint64 span = kSpans[qMin(choice - 1, int(std::size(kSpans)) - 1)];
        // A fixed span never starts before the first entry. With 3 minutes recorded, the 10 minute
        // view runs from the first entry to 10 minutes after it; with 30 minutes recorded, it
        // shows the last 10.
        to = qMax(to, first + span);
        from = to - span;
    }
    plot->setView(from, to);
}

// Proposes a file name stamped with the start of the shown range, so exports of different ranges
// get different names. The suffix serves both that name and the dialog.
QString TrendWindow::askFile(const QString &objectName, TrendText filter, const QString &suffix)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(viewFrom()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return ::askFile(this, {objectName, windowTitle(), QStringLiteral("trend-%1.%2").arg(stamp, suffix),
                            trendText(filter, language), suffix});
}

void TrendWindow::showWriteError(const QString &file, const QString &why)
{
    QMessageBox box(QMessageBox::Warning, boxTitle,
                    trendText(TrendText::CannotWrite, language).arg(file, why), QMessageBox::Ok,
                    this);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void TrendWindow::exportCsv()
{
    // Copied before the dialog opens, because monitoring may move the view while the user picks a
    // file.
    const qint64 from = viewFrom(), to = viewTo(); // what was shown when the click came
    const QString file = askFile(QStringLiteral("trendCsvDialog"), TrendText::CsvFiles,
                                 QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was. The tests run left to right and stop at the first
    // failure.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)
        || out.write(trendCsv(keeper->history(), from, to).toUtf8()) < 0 || !out.commit())
        showWriteError(file, out.errorString());
}

void TrendWindow::exportPng()
{
    // Rendered before the dialog for the same reason as the CSV range; a cancelled dialog simply
    // discards the picture.
    const QImage image = plot->image(); // what was shown when the click came
    const QString file = askFile(QStringLiteral("trendPngDialog"), TrendText::PngFiles,
                                 QStringLiteral("png"));
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
        showWriteError(file, out.errorString());
}
