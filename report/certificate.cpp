/*
 * Draws one calibration record as an A4 PDF and replaces the target file only once the whole
 * document has been written. The writer, a painter and a page cursor are set up first; then the
 * record is walked from heading to verdict, fields, run tables, adjustments and plot. Blocks share
 * that cursor, so the order of calls is the order on paper: a block asks for room, which may start
 * a new page, draws at the cursor and moves it down. Lengths are in the writer's device pixels,
 * except inside the plot, which is laid out at screen scale and enlarged.
 */
#include "certificate.h"

#include "operations.h"
#include "plot.h"
#include "sensors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace report {

using namespace transmitter::calibration;

namespace {

constexpr int kDpi = 300;
const QColor kPass(0, 120, 0);
const QColor kFail(190, 0, 0);

QString unitText(int unit)
{
    // A unit without a name falls back to °C; kelvin is written without the degree sign.
    const QString name = transmitter::unitName(unit);
    if (name.isEmpty())
        return QStringLiteral("°C");
    return name == QLatin1String("K") ? name : QStringLiteral("°") + name;
}

QString fixed(double value, int decimals)
{
    // No "-0.00": a sign the value does not have is read as one.
    const double scale = std::pow(10.0, decimals);
    // The test is on the rounded value: at 2 decimals -0.004 scales to -0.4, rounds to zero and
    // prints "0.00", while -0.006 still prints "-0.01".
    if (std::round(value * scale) == 0.0)
        value = 0.0;
    return QString::number(value, 'f', decimals);
}

QString signedFixed(double value, int decimals)
{
    // The sign is read from the rounded text, so -0.0004 at 3 decimals gives "+0.000".
    const QString text = fixed(value, decimals);
    return text.startsWith(QLatin1Char('-')) ? text : QStringLiteral("+") + text;
}

// The date of an ISO 8601 time as it was written there (the technician's clock).
QString dateOf(const QString &iso)
{
    // A UTC offset in the text stays with the parsed time, so "2024-05-01T14:30:00+02:00" prints
    // 14:30 on any machine. Text that does not parse is printed unchanged.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : iso;
}

enum class Verdict { Pass, Fail, Incomplete, NotRun };

Verdict verdictOf(const std::optional<Run> &run)
{
    if (!run)
        return Verdict::NotRun;
    // Tested before passed(): a run that stopped early must not read PASS on the strength of the
    // points it did take.
    if (!run->complete)
        return Verdict::Incomplete;
    return run->passed() ? Verdict::Pass : Verdict::Fail;
}

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return QStringLiteral("PASS");
    case Verdict::Fail:
        return QStringLiteral("FAIL");
    case Verdict::Incomplete:
        return QStringLiteral("INCOMPLETE");
    case Verdict::NotRun:
        break;
    }
    return QStringLiteral("not run");
}

QColor verdictColor(Verdict v)
{
    // Incomplete shares the red of a failure; only a run that never took place is neutral black.
    return v == Verdict::Pass ? kPass : v == Verdict::NotRun ? QColor(Qt::black) : kFail;
}

// Draws page by page: a cursor down the printable area, a new page where the next block does
// not fit.
class Sheet
{
public:
    // The printable area is read once, here, so resolution and page layout must be set on the
    // writer before a Sheet is built. The painter's origin is the corner inside the margins, hence
    // (0, 0).
    Sheet(QPdfWriter &writer, QPainter &painter) : writer(writer), painter(painter)
    {
        page = QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
        y = page.top();
        body = painter.font();
        body.setPointSizeF(9.5);
        // No ligatures: "fi" drawn as one glyph is not "fi" to a reader searching the text.
        body.setStyleStrategy(QFont::PreferNoShaping);
        painter.setFont(body);
    }

    qreal width() const { return page.width(); }
    qreal left() const { return page.left(); }
    qreal top() const { return y; }
    // Measured against the writer, so that point sizes convert at its resolution and not at the
    // screen's.
    qreal lineHeight(const QFont &font) const { return QFontMetricsF(font, &writer).height(); }

    // Call this before reading top(), since it may move the cursor to a new page. At the top of a
    // page it does nothing even if the block is too tall, because another page would offer no more
    // room and would leave a blank one behind.
    void need(qreal height)
    {
        if (y + height <= page.bottom() || y == page.top())
            return;
        writer.newPage();
        y = page.top();
    }
    void advance(qreal by) { y += by; }

    void text(const QString &line, qreal pointSize = 9.5, bool bold = false,
              const QColor &color = Qt::black)
    {
        QFont f = body;
        f.setPointSizeF(pointSize);
        f.setBold(bold);
        const qreal h = lineHeight(f);
        // Only the width matters for wrapping; the height needed may exceed what is left on this
        // page, and need() then breaks the page before anything is drawn.
        const QRectF box(page.left(), y, page.width(), page.bottom() - y);
        QFontMetricsF m(f, &writer);
        const QRectF needed = m.boundingRect(box, Qt::TextWordWrap, line);
        need(needed.height());
        painter.setFont(f);
        painter.setPen(color);
        // The rectangle is built again because need() may have changed y. The extra line of height
        // keeps the last line from being clipped.
        painter.drawText(QRectF(page.left(), y, page.width(), needed.height() + h), Qt::TextWordWrap,
                         line);
        // An empty string still takes up one line.
        y += std::max(needed.height(), h);
        painter.setFont(body);
        painter.setPen(Qt::black);
    }

    // Label and value on one line, the values aligned.
    void field(const QString &label, const QString &value)
    {
        const qreal h = lineHeight(body);
        need(h);
        QFont bold = body;
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRectF(page.left(), y, page.width() * 0.3, h), Qt::AlignLeft, label);
        painter.setFont(body);
        // The value wraps within the right 70 % of the width, and the cursor then moves by the
        // wrapped height, or by one line if that is taller.
        const QRectF box(page.left() + page.width() * 0.3, y, page.width() * 0.7, page.bottom() - y);
        const QRectF used = QFontMetricsF(body, &writer).boundingRect(box, Qt::TextWordWrap, value);
        painter.drawText(QRectF(box.topLeft(), QSizeF(box.width(), used.height() + h)),
                         Qt::TextWordWrap, value);
        y += std::max(h, used.height());
    }

    // The drawing functions below use these three directly. Writer and painter are borrowed and
    // must outlive the sheet; whoever changes the painter's font or pen sets it back afterwards.
    QPdfWriter &writer;
    QPainter &painter;
    QFont body;

private:
    QRectF page;
    qreal y = 0;
};

struct Column
{
    QString title;
    qreal share; // of the width
};

// The shares add up to 1.00, so a row spans the printable width exactly. The order is tied to the
// cells of rowOf and to the header indexes that drawRun extends with the unit; change all three
// together.
const QVector<Column> &columns()
{
    static const QVector<Column> c{
        {QStringLiteral("Point %"), 0.07},     {QStringLiteral("Nominal"), 0.09},
        {QStringLiteral("Reference"), 0.09},   {QStringLiteral("PV"), 0.09},
        {QStringLiteral("PV error"), 0.09},    {QStringLiteral("% of span"), 0.09},
        {QStringLiteral("mA"), 0.09},          {QStringLiteral("Expected mA"), 0.10},
        {QStringLiteral("mA error"), 0.09},    {QStringLiteral("% of 16 mA"), 0.10},
        {QStringLiteral("Result"), 0.10},
    };
    return c;
}

QStringList rowOf(const Point &p)
{
    // The asterisk refers to the footnote that drawRun prints under the table when a point had not
    // settled.
    QString result = p.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    if (!p.settled)
        result += QStringLiteral(" *");
    return {fixed(p.percent, 1),         fixed(p.nominal, 2),          fixed(p.reference, 3),
            fixed(p.pv, 2),              signedFixed(p.pvError, 3),    signedFixed(p.pvErrorPercent, 3),
            fixed(p.current, 3),         fixed(p.expectedCurrent, 3),  signedFixed(p.currentError, 3),
            signedFixed(p.currentErrorPercent, 3), result};
}

// Takes at most as many cells as there are columns, since each cell looks up its width by index.
// `resultColor` applies to the last cell of a body row only.
void drawRow(Sheet &sheet, const QStringList &cells, bool header, const QColor &resultColor)
{
    QFont f = sheet.body;
    f.setPointSizeF(8);
    f.setBold(header);
    // Header cells get room for two lines because their titles wrap; body cells hold one line.
    const qreal h = sheet.lineHeight(f) * (header ? 2.1 : 1.25);
    sheet.need(h);
    QPainter &p = sheet.painter;
    p.setFont(f);
    qreal x = sheet.left();
    const qreal pad = sheet.width() * 0.004;
    for (int i = 0; i < cells.size(); ++i) {
        const qreal w = sheet.width() * columns().at(i).share;
        const QRectF cell(x, sheet.top(), w, h);
        // Width 0 is a cosmetic pen: a hairline one device pixel wide at any scale.
        p.setPen(QPen(QColor(160, 160, 160), 0));
        p.drawRect(cell);
        p.setPen(!header && i == cells.size() - 1 ? resultColor : QColor(Qt::black));
        p.drawText(cell.adjusted(pad, 0, -pad, 0),
                   Qt::AlignVCenter | (header ? Qt::AlignHCenter | Qt::TextWordWrap : Qt::AlignRight),
                   cells.at(i));
        x += w;
    }
    p.setPen(Qt::black);
    p.setFont(sheet.body);
    sheet.advance(h);
}

void drawRun(Sheet &sheet, const QString &title, const std::optional<Run> &run, const QString &unit)
{
    sheet.advance(sheet.lineHeight(sheet.body) * 0.6);
    const Verdict v = verdictOf(run);
    // Asks for five lines at once, so that the heading is not left alone at the foot of a page
    // with its table on the next.
    sheet.need(sheet.lineHeight(sheet.body) * 5);
    sheet.text(QStringLiteral("%1: %2").arg(title, verdictText(v)), 11, true, verdictColor(v));
    if (!run)
        return;
    if (!run->started.isEmpty())
        sheet.text(QStringLiteral("Started %1").arg(dateOf(run->started)), 8.5);
    QStringList header;
    for (const Column &c : columns())
        header << c.title;
    // Columns 1 to 4 (nominal, reference, PV and PV error) are in the unit of the range; the
    // others carry their unit in the title.
    header[1] += QStringLiteral(" ") + unit;
    header[2] += QStringLiteral(" ") + unit;
    header[3] += QStringLiteral(" ") + unit;
    header[4] += QStringLiteral(" ") + unit;
    drawRow(sheet, header, true, Qt::black);
    bool unsettled = false;
    for (const Point &p : run->points) {
        drawRow(sheet, rowOf(p), false, p.pass ? kPass : kFail);
        unsettled = unsettled || !p.settled;
    }
    if (run->points.isEmpty())
        sheet.text(QStringLiteral("No point was taken."), 8.5);
    if (unsettled)
        sheet.text(QStringLiteral("* the reading had not settled within the time limit; the last "
                                  "reading stands"),
                   8);
    // The points taken so far stay in the table above; this line says why there are no more.
    if (!run->complete)
        sheet.text(QStringLiteral("Incomplete: %1")
                       .arg(run->stopped.isEmpty() ? QStringLiteral("the run ended early")
                                                   : run->stopped),
                   9, true, kFail);
}

// Both kinds of error are taken as percentages, which lets PV and mA share one axis. Without a run
// the series has no points, and drawPlot leaves it out.
Series errorSeries(const QString &name, const QColor &color, const std::optional<Run> &run,
                   bool current)
{
    Series s;
    s.name = name;
    s.color = color;
    s.markers = true;
    if (run)
        for (const Point &p : run->points)
            s.points << QPointF(p.percent, current ? p.currentErrorPercent : p.pvErrorPercent);
    return s;
}

void drawPlot(Sheet &sheet, const Record &record)
{
    const qreal height = sheet.width() * 0.55;
    sheet.advance(sheet.lineHeight(sheet.body));
    sheet.need(height);
    // The tolerance becomes a percentage of the span: 0.5 degrees over a span of 200 gives 0.25.
    // The absolute value keeps it positive for a reversed range, and a zero span gives 0 instead
    // of a division by zero.
    const double span = record.range.span();
    const double tolerance = span == 0.0 ? 0.0
                                         : toleranceDegrees(record.tolerance, record.range)
                                               / std::fabs(span) * 100.0;
    Plot plot;
    plot.font = sheet.body;
    plot.title = QStringLiteral("Errors against the tolerance band (%1)").arg(record.tolerance.text());
    plot.xTitle = QStringLiteral("Point (% of range)");
    plot.xMin = 0;
    plot.xMax = 100;
    plot.left.title = QStringLiteral("Error (% of span)");
    plot.left.fixed = true;
    double largest = tolerance;
    for (const auto *run : {&record.asFound, &record.asLeft})
        if (*run)
            for (const Point &p : (*run)->points)
                largest = std::max({largest, std::fabs(p.pvErrorPercent),
                                    std::fabs(p.currentErrorPercent)});
    // An axis needs a finite height above zero, or mapping values to it would divide by zero. The
    // negated comparison also catches NaN.
    if (!(largest > 0) || !std::isfinite(largest))
        largest = 1;
    // Symmetric about zero with a quarter to spare: a tolerance of 0.25 and a worst error of 0.4
    // give an axis from -0.5 to 0.5.
    plot.left.min = -largest * 1.25;
    plot.left.max = largest * 1.25;

    // Both limits are one series, so the legend has one entry for them; the NaN point lifts the
    // pen between the upper and the lower line.
    Series upper;
    upper.name = QStringLiteral("Tolerance ±%1 %").arg(fixed(tolerance, 3));
    upper.color = QColor(120, 120, 120);
    upper.points = {QPointF(0, tolerance), QPointF(100, tolerance),
                    QPointF(100, std::nan("")), QPointF(0, -tolerance), QPointF(100, -tolerance)};
    plot.series << upper;
    for (const Series &s :
         {errorSeries(QStringLiteral("PV as found"), QColor(200, 90, 0), record.asFound, false),
          errorSeries(QStringLiteral("mA as found"), QColor(230, 170, 40), record.asFound, true),
          errorSeries(QStringLiteral("PV as left"), QColor(0, 70, 180), record.asLeft, false),
          errorSeries(QStringLiteral("mA as left"), QColor(60, 160, 220), record.asLeft, true)})
        if (!s.points.isEmpty())
            plot.series << s;
    // The painter's lines and dots are sized for a screen: drawn at 96 dpi, scaled to the page.
    const qreal k = sheet.writer.resolution() / 96.0;
    // A pixel size, because a point size would be converted at the writer's resolution and then
    // enlarged again by k. At 300 dpi k is 3.125, so 11 becomes about 34 device pixels.
    plot.font.setPixelSize(11);
    // The shift and scale must be undone before the sheet draws again, as its cursor counts in
    // unscaled device pixels.
    sheet.painter.save();
    sheet.painter.translate(sheet.left(), sheet.top());
    sheet.painter.scale(k, k);
    plot.paint(sheet.painter, QRectF(0, 0, sheet.width() / k, height / k));
    sheet.painter.restore();
    sheet.advance(height);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void draw(Sheet &sheet, const Record &record)
{
    const QString unit = unitText(record.range.unit);
    sheet.text(QStringLiteral("Calibration certificate"), 16, true);
    sheet.text(QStringLiteral("HART temperature transmitter, as found and as left"), 10);
    sheet.advance(sheet.lineHeight(sheet.body) * 0.8);

    const Verdict found = verdictOf(record.asFound);
    const Verdict left = verdictOf(record.asLeft);
    // The as-left run decides whenever there is one, even if incomplete; a passing as-found run
    // does not override it.
    const Verdict overall = record.asLeft ? left : found;
    sheet.text(QStringLiteral("Result: %1").arg(verdictText(overall)), 13, true,
               verdictColor(overall));
    sheet.advance(sheet.lineHeight(sheet.body) * 0.4);

    const QString none = QStringLiteral("—");
    const auto orNone = [&](const QString &s) { return s.isEmpty() ? none : s; };
    sheet.field(QStringLiteral("Loop tag"), orNone(record.tag));
    const QString sensor = transmitter::sensorName(record.sensor);
    sheet.field(QStringLiteral("Sensor"),
                sensor.isEmpty() ? QStringLiteral("code %1").arg(record.sensor) : sensor);
    sheet.field(QStringLiteral("Range"), QStringLiteral("%1 to %2 %3 (4 to 20 mA)")
                                             .arg(fixed(record.range.lower, 1),
                                                  fixed(record.range.upper, 1), unit));
    sheet.field(QStringLiteral("Damping"), QString::number(record.damping));
    sheet.field(QStringLiteral("PV offset as found"),
                QStringLiteral("zero %1 °C, gain %2")
                    .arg(fixed(record.pvZero, 2), QString::number(record.pvGain, 'f', 4)));
    sheet.field(QStringLiteral("Tolerance"), record.tolerance.text());
    sheet.field(QStringLiteral("Reference instrument"), orNone(record.reference));
    sheet.field(QStringLiteral("Technician"), orNone(record.technician));
    // The as-found run gives the date if it exists, even when its start time is empty; the field
    // then shows a dash.
    const QString date = record.asFound ? record.asFound->started
                                        : record.asLeft ? record.asLeft->started : QString();
    sheet.field(QStringLiteral("Date"), date.isEmpty() ? none : dateOf(date));
    sheet.field(QStringLiteral("Port"), orNone(record.port));
    sheet.field(QStringLiteral("Program"), orNone(record.program));

    // A missing as-found run is still listed, as "not run"; a missing as-left run is left out.
    drawRun(sheet, QStringLiteral("As found"), record.asFound, unit);
    if (record.asLeft)
        drawRun(sheet, QStringLiteral("As left"), record.asLeft, unit);

    if (record.suggestion || !record.adjustments.isEmpty()) {
        sheet.advance(sheet.lineHeight(sheet.body) * 0.6);
        sheet.text(QStringLiteral("Adjustments"), 11, true);
    }
    if (const auto &s = record.suggestion)
        sheet.text(QStringLiteral("Suggested PV offset: zero %1 °C, gain %2 (was zero %3 °C, gain "
                                  "%4); largest residual %5 %6. Rule assumed: PV = raw × gain + "
                                  "zero, in °C.")
                       .arg(fixed(s->zero, 2), QString::number(s->gain, 'f', 4),
                            fixed(s->zeroBefore, 2), QString::number(s->gainBefore, 'f', 4),
                            fixed(s->residual, 3), unit),
                   9);
    // One arg() call with all the values substitutes in a single pass, so a "%2" inside recorded
    // text is not mistaken for a placeholder.
    for (const Adjustment &a : record.adjustments)
        sheet.text(QStringLiteral("%1  %2: %3 → %4; %5")
                       .arg(dateOf(a.time), a.what, compact(a.before), compact(a.after), a.outcome),
                   8.5);

    drawPlot(sheet, record);
}

} // namespace

bool writeCertificate(const QString &path, const Record &record, QString *error)
{
    // Returns false so that callers can write `return failed(...)`; `error` may be null.
    const auto failed = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    };
    // QSaveFile writes to a temporary file and renames it on commit, so an earlier certificate at
    // this path survives a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    {
        // The inner scope destroys the painter and the writer before the file is checked and
        // committed.
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter));
        writer.setTitle(QStringLiteral("Calibration certificate %1").arg(record.tag).trimmed());
        writer.setCreator(record.program);
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return failed(QStringLiteral("the PDF cannot be drawn"));
        }
        Sheet sheet(writer, painter);
        draw(sheet, record);
        // Ending the painter writes the closing parts of the PDF, so it must come before the error
        // check.
        painter.end();
    }
    // Drawing calls do not report a failed write; the file remembers it. The message is copied
    // before the write is cancelled.
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

} // namespace report
