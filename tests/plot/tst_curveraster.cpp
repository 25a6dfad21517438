// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/curveraster.h"
#include "plot/curvewidget.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using SeriesList = QList<CurveSeries>;
Q_DECLARE_METATYPE(CurveSeries)

// A chart painted 1:1 has its curves rasterised by CurveRaster; painted
// through any other transform (here an offset of a ten-thousandth of a
// pixel) it gets Qt's own strokes of the same polylines. Both must put
// the same ink in the same places.
namespace {

QVector<double> wave(int count, double period, double amplitude = 311.0)
{
    QVector<double> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * i / period);
    return v;
}

QImage render(CurveWidget &w, double offset)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(offset, 0);
    w.render(&painter);
    return image;
}

// Darkness of a pixel on white, 0 … 765.
int ink(QRgb px)
{
    return 765 - qRed(px) - qGreen(px) - qBlue(px);
}

} // namespace

class TestCurveRaster : public QObject
{
    Q_OBJECT

private slots:
    void choosesPath();
    void matchesQtStrokes_data();
    void matchesQtStrokes();
};

void TestCurveRaster::choosesPath()
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QVERIFY(CurveRaster::usable(painter));
    painter.translate(3, -2);
    QVERIFY(CurveRaster::usable(painter));
    painter.translate(1e-4, 0);
    QVERIFY(!CurveRaster::usable(painter));
    painter.resetTransform();
    painter.scale(2, 2);
    QVERIFY(!CurveRaster::usable(painter));
}

void TestCurveRaster::matchesQtStrokes_data()
{
    QTest::addColumn<SeriesList>("series");
    // Separate AA strokes that overlap blend twice in Qt's raster engine,
    // where one stroke of the envelope is inked once: dense envelopes may
    // differ a little in total ink, polylines hardly at all.
    QTest::addColumn<double>("tolerance");
    const QColor red(227, 77, 89);
    const QColor blue(30, 111, 255);
    const QColor green(34, 160, 107);

    SeriesList sines;
    for (int k = 0; k < 3; ++k) {
        QVector<double> v(300);
        for (int i = 0; i < 300; ++i)
            v[i] = 325 * std::sin(2 * M_PI * i / 100 - k * 2 * M_PI / 3);
        sines << CurveSeries{QString("U%1").arg(k + 1), "V", QList<QColor>{red, blue, green}.at(k), v};
    }
    QTest::newRow("line mode, three sines") << sines << 0.03;

    QVector<double> square(60);
    for (int i = 0; i < 60; ++i)
        square[i] = (i / 10) % 2 ? 5 : -5 + i * 0.1;
    QTest::newRow("line mode, steps and a steep ramp")
        << SeriesList{{"square", "", green, square}, {"ramp", "", red, {0, 1, 4, 9, 16, 25}}} << 0.03;
    QTest::newRow("line mode, flat lines")
        << SeriesList{{"a", "", red, QVector<double>(50, 230.0)}, {"b", "", blue, QVector<double>(40, 236.5)}}
        << 0.03;

    QVector<double> spiky = wave(200000, 4000);
    spiky[123456] = 700;
    QTest::newRow("envelope, steep with a spike") << SeriesList{{"U", "V", red, spiky}} << 0.15;
    QTest::newRow("envelope, dense") << SeriesList{{"U", "V", blue, wave(1000000, 400)}} << 0.15;
    QTest::newRow("envelope, gentle")
        << SeriesList{{"U", "V", green, wave(3000, 2500)}, {"I", "A", red, wave(5000, 900, 100)}} << 0.15;
}

void TestCurveRaster::matchesQtStrokes()
{
    QFETCH(SeriesList, series);
    QFETCH(double, tolerance);

    CurveWidget w;
    w.resize(1000, 450);
    w.setSeries(series);
    const QImage fast = render(w, 0.0);
    const QImage reference = render(w, 1e-4);

    const QRect plot = w.plotRect().toRect();
    qint64 fastInk = 0;
    qint64 referenceInk = 0;
    int lonely = 0; // inked in one image, blank in the other
    for (int y = plot.top(); y < plot.bottom(); ++y) {
        for (int x = plot.left(); x < plot.right(); ++x) {
            const int a = ink(fast.pixel(x, y));
            const int b = ink(reference.pixel(x, y));
            fastInk += a;
            referenceInk += b;
            lonely += (a > 120 && b < 20) || (b > 120 && a < 20) ? 1 : 0;
        }
    }
    const double ratio = double(fastInk) / referenceInk;
    QVERIFY2(std::abs(ratio - 1) < tolerance, qPrintable(QString::number(ratio)));
    QVERIFY2(lonely <= plot.width() * plot.height() / 2000, qPrintable(QString::number(lonely)));
}

QTEST_MAIN(TestCurveRaster)
#include "tst_curveraster.moc"
