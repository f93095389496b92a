/*
 * Lays out and paints a chart with one or two value axes, a numeric or clock-time x axis, shaded
 * spans and a legend. The frame is fixed first from font metrics and legend rows; the value ranges
 * and ticks follow from its height, and data is then mapped into it. Painting runs from back to
 * front: spans, grid, frame and labels, titles and legend, then the data. The legend is measured
 * in one place and drawn in another, and both must wrap by the same rule or it would run into the
 * frame. Tick steps are 1, 2 or 5 times a power of ten, except for times, which use a table.
 */
#include "plot.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace report {

namespace {

constexpr double kTickLength = 4;

// Smallest 1-2-5 step that fits `most` ticks, which enclose most - 1 intervals: a span of 100 with
// 6 ticks needs at least 20 and gets 20. The span must be above zero for the logarithm.
double tickStep(double span, int most)
{
    const double raw = span / std::max(most - 1, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw)
            return m * magnitude;
    return 10.0 * magnitude;
}

// The 1-2-5 step after `step`.
double nextStep(double step)
{
    // The small addend keeps a step such as 0.001 from dropping a decade when its logarithm comes
    // out a hair too low.
    const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / magnitude;
    // The limits lie between the expected 1, 2 and 5, so rounding errors in m do no harm: 0.2
    // gives m = 2 and returns 0.5.
    return (m < 1.5 ? 2.0 : m < 3.5 ? 5.0 : 10.0) * magnitude;
}

// Digits the ticks need after the point: enough to tell them apart, no more.
int decimalsFor(double step)
{
    // A step of 0.05 has a logarithm of about -1.3, floored to -2, hence 2 digits; steps of 1 and
    // more need none.
    return std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
}

// One value axis as drawn: `lo` lies on the bottom edge of the frame and `hi` on the top edge.
struct Range
{
    double lo = 0, hi = 1;
    QVector<double> ticks;
    int decimals = 0;
};

Range valueRange(const Plot &plot, Side side, const Axis &axis, int most)
{
    Range r;
    double lo = std::numeric_limits<double>::infinity();
    // Starting inverted lets the first value set both ends.
    double hi = -lo;
    // A fixed axis keeps its ends exactly and gets ticks inside them; a free one is widened until
    // both ends fall on a tick.
    if (axis.fixed) {
        r.lo = axis.min;
        r.hi = axis.max;
        r.ticks = niceTicks(r.lo, r.hi, most);
    } else {
        for (const Series &s : plot.series) {
            if (s.side != side)
                continue;
            for (const Envelope &e : s.columns) {
                if (!e.present)
                    continue;
                lo = std::min(lo, e.min);
                hi = std::max(hi, e.max);
            }
            for (const QPointF &p : s.points) {
                if (std::isnan(p.y()))
                    continue;
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
        }
        // No usable value on this side, so the axis falls back to its configured ends.
        if (!std::isfinite(lo)) {
            lo = axis.min;
            hi = axis.max;
        }
        const double step = niceRange(&lo, &hi, most);
        r.lo = lo;
        r.hi = hi;
        r.ticks = ticksEvery(lo, hi, step);
    }
    r.decimals = r.ticks.size() > 1 ? decimalsFor(r.ticks[1] - r.ticks[0]) : 1;
    return r;
}

// Pixels count downwards, so values are measured up from the bottom edge. `hi` and `lo` must
// differ.
double toY(const QRectF &area, const Range &r, double v)
{
    return area.bottom() - (v - r.lo) / (r.hi - r.lo) * area.height();
}

void drawEnvelopes(QPainter &p, const QRectF &area, const Range &r, const Series &s)
{
    QPolygonF line;
    const auto flush = [&] {
        // A polyline of one point draws nothing, so a lone column gets a half-pixel stub.
        if (line.size() == 1)
            line << line.first() + QPointF(0.5, 0);
        if (!line.isEmpty())
            p.drawPolyline(line);
        line.clear();
    };
    line.reserve(4 * s.columns.size());
    for (int i = 0; i < s.columns.size(); ++i) {
        const Envelope &e = s.columns[i];
        // An absent column does not end the line by itself: the next present one is joined across
        // it unless it is marked broken.
        if (!e.present) {
            continue;
        }
        if (e.broken)
            flush();
        // Column i is pixel column i of the frame, drawn through its centre. This relies on area()
        // returning whole pixels.
        const double x = area.left() + i + 0.5;
        line << QPointF(x, toY(area, r, e.first));
        // Entering at the first value, sweeping from min to max and leaving at the last keeps both
        // the spikes and the joins to the neighbours. A flat column has no sweep to draw.
        if (e.min < e.max) {
            line << QPointF(x, toY(area, r, e.min)) << QPointF(x, toY(area, r, e.max));
        }
        line << QPointF(x, toY(area, r, e.last));
    }
    flush();
}

void drawPoints(QPainter &p, const QRectF &area, const Range &r, const Plot &plot, const Series &s)
{
    QPolygonF line;
    const double span = plot.xMax - plot.xMin;
    for (const QPointF &pt : s.points) {
        // A NaN y ends the current stretch, and its x is ignored; one series can thus hold several
        // separate lines.
        if (std::isnan(pt.y())) {
            p.drawPolyline(line);
            line.clear();
            continue;
        }
        const QPointF at(area.left() + (pt.x() - plot.xMin) / span * area.width(), toY(area, r, pt.y()));
        line << at;
        if (s.markers)
            p.drawEllipse(at, 2.5, 2.5);
    }
    p.drawPolyline(line);
}

// The legend's entries in the order drawn.
QStringList legendNames(const Plot &plot)
{
    QStringList names;
    for (const Series &s : plot.series)
        names << s.name;
    // Spans without a name are painted but get no entry. The names and their order must match what
    // Plot::paint passes to its legend.
    if (!plot.bands.isEmpty() && !plot.bandName.isEmpty())
        names << plot.bandName;
    if (!plot.gaps.isEmpty() && !plot.gapName.isEmpty())
        names << plot.gapName;
    return names;
}

double legendEntryWidth(const QFontMetricsF &fm, const QString &name)
{
    // Swatch, gap of 4, name, and one line height of space before the next entry; the legend in
    // Plot::paint moves on by the same sum.
    return fm.height() * 1.5 + 4 + fm.horizontalAdvance(name) + fm.height();
}

// Rows the legend takes from `left` to `right`: an entry that does not fit starts a new row.
int legendRows(const Plot &plot, const QFontMetricsF &fm, double left, double right)
{
    int rows = 1;
    double x = left;
    for (const QString &name : legendNames(plot)) {
        const double w = legendEntryWidth(fm, name);
        // The trailing space may hang over the edge, so it is taken off. The first entry of a row
        // stays there however wide it is, as a new row would not help.
        if (x > left && x + w - fm.height() > right) {
            ++rows;
            x = left;
        }
        x += w;
    }
    return rows;
}

} // namespace

QVector<double> ticksEvery(double lo, double hi, double step)
{
    QVector<double> ticks;
    // Written as negations so that NaN is rejected too.
    if (!(hi > lo) || !(step > 0) || !std::isfinite(lo) || !std::isfinite(hi))
        return ticks;
    // Ticks are the multiples of `step` within the range: -7 to 12 by 5 gives -5, 0, 5, 10. The
    // tolerance keeps a tick that rounding puts just outside an end, and a value next to zero is
    // stored as plain 0, so no label reads "-0".
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step)
        ticks << (std::abs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

// Leaves the ends alone, unlike niceRange, so the first and last tick may lie inside them.
QVector<double> niceTicks(double lo, double hi, int most)
{
    if (!(hi > lo))
        return {};
    return ticksEvery(lo, hi, tickStep(hi - lo, std::max(most, 2)));
}

double niceRange(double *lo, double *hi, int most)
{
    // The margin grows with the value but is at least 0.5: a flat 20 becomes 19.5 to 20.5, a flat
    // 2000 becomes 1998 to 2002.
    if (!(*hi > *lo)) {
        // One value: a small span around it, so a steady PV is a flat line in the middle.
        const double half = std::max(std::abs(*lo) * 0.001, 0.5);
        *lo -= half;
        *hi += half;
    }
    most = std::max(most, 2);
    // Widening to whole steps may add a tick at each end: then the next coarser step.
    for (double step = tickStep(*hi - *lo, most);; step = nextStep(step)) {
        // Both ends move outwards to a multiple of the step. For 19 to 119 with 6 ticks, step 20
        // gives 0 to 120, which is 7 ticks; step 50 gives 0 to 150 with 4 and is taken.
        const double l = std::floor(*lo / step + 1e-9) * step;
        const double h = std::ceil(*hi / step - 1e-9) * step;
        if ((h - l) / step + 1 <= most + 1e-6) {
            *lo = l;
            *hi = h;
            return step;
        }
    }
}

QVector<qint64> timeTicks(qint64 from, qint64 to, int most, qint64 *step)
{
    // In seconds, ascending, from one second to a week; the arguments and results are in
    // milliseconds.
    static const qint64 kSteps[] = {1,    2,    5,     10,    15,    30,    60,   120,
                                    300,  600,  900,   1800,  3600,  7200,  10800, 21600,
                                    43200, 86400, 172800, 604800};
    QVector<qint64> ticks;
    qint64 s = kSteps[std::size(kSteps) - 1] * 1000;
    for (qint64 candidate : kSteps) {
        // The first step that fits is the finest: one hour with 7 ticks takes 600 s (6 + 1). If
        // none fits, the week set above stands.
        if ((to - from) / (candidate * 1000) + 1 <= std::max(most, 2)) {
            s = candidate * 1000;
            break;
        }
    }
    if (step)
        *step = s;
    if (to <= from)
        return ticks;
    // On whole local minutes, hours and days, not UTC ones.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc()) * 1000;
    // Rounds up to a whole step in local time, then shifts back: at UTC+2 a daily tick falls on
    // 22:00 UTC.
    qint64 t = ((from + offset + s - 1) / s) * s - offset;
    // Integer division truncates towards zero, which already rounds a negative time up. With the
    // usual addend, -1500 at step 1000 would give 0 and skip -1000.
    if (from + offset < 0)
        t = ((from + offset) / s) * s - offset;
    for (; t <= to; t += s)
        ticks << t;
    return ticks;
}

QString timeTickLabel(qint64 ms, qint64 step)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (step >= 86400 * 1000)
        return t.toString(QStringLiteral("yyyy-MM-dd"));
    // With steps of an hour or more, the first tick of a day also carries the date.
    if (t.time().msecsSinceStartOfDay() < step && step >= 3600 * 1000)
        return t.toString(QStringLiteral("MM-dd HH:mm")); // midnight: the day changes
    return t.toString(step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QRectF Plot::area(const QRectF &rect) const
{
    const QFontMetricsF fm(font);
    const double line = fm.height();
    // A fixed sample text, not the real labels, so the frame does not shift as the data changes.
    const double digits = fm.horizontalAdvance(QStringLiteral("-00000.0"));
    const double bottom = line * 2.6;                          // tick labels, x title
    const double leftMargin = digits + line * 1.6;             // tick labels, rotated title
    const double rightMargin = hasRight ? digits + line * 1.6 : line;
    const int rows = legendRows(*this, fm, rect.left() + leftMargin, rect.right());
    const double top = line * ((title.isEmpty() ? 0.3 : 1.5) + 1.2 * rows); // title, legend
    const QRectF a = rect.adjusted(leftMargin, top, -rightMargin, -bottom);
    // Whole pixels line up with the envelope columns, and a minimum size of 1 keeps a tiny
    // rectangle from giving an empty frame.
    return QRectF(std::floor(a.left()), std::floor(a.top()), std::max(1.0, std::floor(a.width())),
                  std::max(1.0, std::floor(a.height())));
}

void Plot::paint(QPainter &p, const QRectF &rect) const
{
    p.save();
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QRectF a = area(rect);
    // One tick per 2.5 text lines of height at most, so that labels do not crowd.
    const int most = std::max(2, int(a.height() / (fm.height() * 2.5)));
    const Range leftRange = valueRange(*this, Side::Left, left, most);
    const Range rightRange = valueRange(*this, Side::Right, right, most);
    const double xSpan = xMax > xMin ? xMax - xMin : 1.0;
    const auto toX = [&](double x) { return a.left() + (x - xMin) / xSpan * a.width(); };
    const QColor ink = Qt::black;
    const QColor grid(220, 220, 220);

    p.fillRect(rect, Qt::white);
    p.setClipRect(a);
    // A span narrower than a pixel is widened to one so that it stays visible; gaps get at least
    // two.
    for (const Span &b : bands)
        p.fillRect(QRectF(QPointF(toX(b.from), a.top()), QPointF(std::max(toX(b.to), toX(b.from) + 1), a.bottom())), bandColor);
    for (const Span &g : gaps)
        p.fillRect(QRectF(QPointF(toX(g.from), a.top()), QPointF(std::max(toX(g.to), toX(g.from) + 2), a.bottom())),
                   QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
    // Ticks, labels and titles lie outside the frame and would be cut off by the clip.
    p.setClipping(false);

    // Grid and ticks: the left axis and x.
    p.setPen(grid);
    for (double v : leftRange.ticks)
        p.drawLine(QPointF(a.left(), toY(a, leftRange, v)), QPointF(a.right(), toY(a, leftRange, v)));
    QVector<double> xs;
    QStringList xLabels;
    if (xScale == XScale::ClockTime) {
        qint64 step = 0;
        const int mostX = std::max(2, int(a.width() / (fm.horizontalAdvance(QStringLiteral("00:00:00")) + fm.height() * 1.5)));
        for (qint64 t : timeTicks(qint64(xMin), qint64(xMax), mostX, &step)) {
            xs << double(t);
            xLabels << timeTickLabel(t, step);
        }
    } else {
        const int mostX = std::max(2, int(a.width() / fm.horizontalAdvance(QStringLiteral("-0000.0__"))));
        const QVector<double> ticks = niceTicks(xMin, xMax, mostX);
        const int d = ticks.size() > 1 ? decimalsFor(ticks[1] - ticks[0]) : 1;
        for (double v : ticks) {
            xs << v;
            xLabels << QString::number(v, 'f', d);
        }
    }
    for (double x : xs)
        p.drawLine(QPointF(toX(x), a.top()), QPointF(toX(x), a.bottom()));

    p.setPen(ink);
    p.drawRect(a);
    for (int i = 0; i < xs.size(); ++i) {
        const double x = toX(xs[i]);
        p.drawLine(QPointF(x, a.bottom()), QPointF(x, a.bottom() + kTickLength));
        const double w = fm.horizontalAdvance(xLabels[i]);
        // Centred under its tick, but pushed inwards where it would stick out of the rectangle.
        p.drawText(QPointF(std::clamp(x - w / 2, rect.left(), rect.right() - w), a.bottom() + kTickLength + fm.ascent()), xLabels[i]);
    }
    const auto yLabels = [&](const Range &r, bool onLeft) {
        for (double v : r.ticks) {
            const double y = toY(a, r, v);
            const QString text = QString::number(v, 'f', r.decimals);
            const double w = fm.horizontalAdvance(text);
            if (onLeft) {
                p.drawLine(QPointF(a.left() - kTickLength, y), QPointF(a.left(), y));
                p.drawText(QPointF(a.left() - kTickLength - 2 - w, y + fm.ascent() / 2 - 1), text);
            } else {
                p.drawLine(QPointF(a.right(), y), QPointF(a.right() + kTickLength, y));
                p.drawText(QPointF(a.right() + kTickLength + 2, y + fm.ascent() / 2 - 1), text);
            }
        }
    };
    yLabels(leftRange, true);
    if (hasRight)
        yLabels(rightRange, false);

    // Axis titles.
    const auto rotated = [&](const QString &text, double x) {
        // With the origin at the anchor and a quarter turn, text runs up the page; starting half
        // its width back centres it on the frame.
        p.save();
        p.translate(x, a.center().y());
        p.rotate(-90);
        p.drawText(QPointF(-fm.horizontalAdvance(text) / 2, 0), text);
        p.restore();
    };
    rotated(left.title, rect.left() + fm.ascent());
    if (hasRight)
        rotated(right.title, rect.right() - fm.descent() - 1);
    p.drawText(QPointF(a.center().x() - fm.horizontalAdvance(xTitle) / 2, rect.bottom() - fm.descent() - 1), xTitle);

    // Legend (and title) above the plot.
    double y = rect.top() + fm.ascent() + 2;
    if (!title.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(QPointF(a.left(), y), title);
        p.setFont(font);
        y += fm.height() * 1.2;
    }
    double x = a.left();
    const auto legend = [&](const QString &name, const std::function<void(const QRectF &)> &swatch) {
        // The same wrap test as in legendRows, from which area() sized the top margin.
        if (x > a.left() && x + legendEntryWidth(fm, name) - fm.height() > rect.right()) {
            x = a.left();
            y += fm.height() * 1.2;
        }
        const QRectF box(x, y - fm.ascent() + 2, fm.height() * 1.5, fm.ascent() - 3);
        swatch(box);
        p.setPen(ink);
        p.drawText(QPointF(box.right() + 4, y), name);
        x = box.right() + 4 + fm.horizontalAdvance(name) + fm.height();
    };
    for (const Series &s : series) {
        legend(s.name, [&](const QRectF &box) {
            p.setPen(QPen(s.color, 2));
            p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
        });
    }
    if (!bands.isEmpty() && !bandName.isEmpty())
        legend(bandName, [&](const QRectF &box) { p.fillRect(box, bandColor); });
    if (!gaps.isEmpty() && !gapName.isEmpty())
        legend(gapName, [&](const QRectF &box) {
            p.fillRect(box, QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
            p.setPen(QColor(150, 150, 150));
            p.drawRect(box);
        });

    // The data last, over everything but the frame.
    p.setClipRect(a.adjusted(0, -1, 1, 1));
    for (const Series &s : series) {
        const Range &r = s.side == Side::Left ? leftRange : rightRange;
        // The brush fills the markers that drawPoints draws.
        p.setBrush(s.color);
        if (!s.columns.isEmpty()) {
            // One pixel wide: the envelopes fill their columns already, and a thin pen takes the
            // raster engine's fast line path instead of the stroker.
            p.setPen(QPen(s.color, 0));
            drawEnvelopes(p, a, r, s);
        }
        // A series may hold both kinds of data; its points then lie on top of its envelopes.
        if (!s.points.isEmpty()) {
            p.setPen(QPen(s.color, 1.5));
            drawPoints(p, a, r, *this, s);
        }
    }
    p.restore();
}

} // namespace report
