#pragma once

// The trend of PV and loop current: the readings monitoring brings, kept while the program runs,
// drawn in a window of its own.

#include "trendhistory.h"
#include "trendtexts.h"

#include <QObject>
#include <QString>
#include <QWidget>

class QComboBox;
class QPainter;
class QPushButton;
class QRectF;

// The history the trend draws from; fed by the main window whether the trend is open or not.
class TrendKeeper : public QObject
{
    Q_OBJECT

public:
    explicit TrendKeeper(QObject *parent = nullptr) : QObject(parent) {}

    void addReading(qint64 ms, const transmitter::MonitorReading &reading, quint8 deviceStatus);
    void addGap(qint64 ms, const QString &reason);
    const transmitter::TrendHistory &history() const { return kept; }

signals:
    void changed();

private:
    transmitter::TrendHistory kept;
};

// Draws [from, to) of `history` into `rect`, texts in `language`.
void paintTrend(QPainter &painter, const QRectF &rect, const transmitter::TrendHistory &history,
                qint64 from, qint64 to, int language);

// The rows of the command line's --csv for the entries in [from, to], header first.
QString trendCsv(const transmitter::TrendHistory &history, qint64 from, qint64 to);

class TrendPlot : public QWidget
{
    Q_OBJECT

public:
    TrendPlot(const TrendKeeper *keeper, int language, QWidget *parent = nullptr);
    void setView(qint64 from, qint64 to);
    qint64 viewFrom() const { return from; }
    qint64 viewTo() const { return to; }
    QImage image() const; // what is shown, for a PNG

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    const TrendKeeper *keeper;
    int language;
    qint64 from = 0;
    qint64 to = 0;
};

class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    // `boxTitle`: the title the main window's message boxes carry.
    TrendWindow(const TrendKeeper *keeper, int language, const QString &boxTitle,
                QWidget *parent = nullptr);

    bool following() const;
    qint64 viewFrom() const { return plot->viewFrom(); }
    qint64 viewTo() const { return plot->viewTo(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateView();
    void pauseToggled(bool paused);
    void exportCsv();
    void exportPng();
    // The file the user picks in a save dialog of that object name; empty when cancelled.
    QString askFile(const QString &objectName, TrendText filter, const QString &suffix);
    void showWriteError(const QString &file, const QString &why);

    const TrendKeeper *keeper;
    int language;
    QString boxTitle;
    TrendPlot *plot;
    QPushButton *pauseButton;
    QComboBox *spanChoice;
    qint64 pausedTo = 0; // the end of the view while paused
};
