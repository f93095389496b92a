#pragma once

// One plot drawn with QPainter on any paint device (a widget, an image, a PDF page): a value
// axis on the left, an optional second one on the right, an x axis of numbers or of clock time,
// lines or per-pixel envelopes, bands behind the data and hatched stretches without data.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace report {

enum class Side { Left, Right };
enum class XScale {
    Number,
    ClockTime, // x in milliseconds since the epoch, labelled in local time
};

// What one pixel column holds of a series: its extremes, and where the line enters and leaves.
struct Envelope
{
    bool present = false;
    bool broken = false; // no line from the column before
    double min = 0, max = 0, first = 0, last = 0;
};

struct Series
{
    QString name;
    QColor color;
    Side side = Side::Left;
    // Either points joined in order (a NaN y breaks the line) ...
    QVector<QPointF> points;
    bool markers = false; // a dot on each point
    // ... or one envelope per pixel column of the plot area, left to right.
    QVector<Envelope> columns;
};

// A stretch along x, over the whole height.
struct Span
{
    double from = 0, to = 0;
};

struct Axis
{
    QString title;
    bool fixed = false; // false: the range follows the data
    double min = 0, max = 1;
};

class Plot
{
public:
    QString title;
    QString xTitle;
    XScale xScale = XScale::Number;
    double xMin = 0, xMax = 1;
    Axis left;
    Axis right;
    bool hasRight = false;
    QVector<Series> series;
    QVector<Span> bands; // marked stretches (e.g. flags set): tinted behind the data
    QColor bandColor = QColor(255, 215, 215);
    QString bandName;    // in the legend when there are bands
    QVector<Span> gaps;  // stretches without data: hatched
    QString gapName;
    QFont font;

    // Where the data goes inside `rect`: what envelopes are made for (one column per pixel).
    QRectF area(const QRectF &rect) const;
    void paint(QPainter &painter, const QRectF &rect) const;
};

// Ticks 1, 2 or 5 x 10^n apart within [lo, hi], at most `most` of them (at least 2).
QVector<double> niceTicks(double lo, double hi, int most);
// The multiples of `step` within [lo, hi].
QVector<double> ticksEvery(double lo, double hi, double step);
// [lo, hi] widened to whole steps (and to a small span when lo == hi) so that at most `most`
// ticks, ends included, mark it; returns the step.
double niceRange(double *lo, double *hi, int most);
// Clock-time ticks (ms since the epoch) on whole local seconds, minutes, hours or days.
QVector<qint64> timeTicks(qint64 from, qint64 to, int most, qint64 *step);
QString timeTickLabel(qint64 ms, qint64 step);

} // namespace report
