// What the running program tells the desktop about itself must match what the
// package installs: its name, its version and the icon drawn in icons/.

#include "app/startup.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

class TestAppIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();
    void windowIcon_data();
    void windowIcon();
};

void TestAppIdentity::initTestCase()
{
    tivra::prepareApplication(*qApp);
}

void TestAppIdentity::names_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("expected");
    QTest::newRow("application name is the product name") << QApplication::applicationName() << "Tivra";
    QTest::newRow("application version is the package version")
        << QApplication::applicationVersion() << QStringLiteral(TIVRA_VERSION);
}

void TestAppIdentity::names()
{
    QFETCH(QString, found);
    QFETCH(QString, expected);
    QCOMPARE(found, expected);
}

void TestAppIdentity::windowIcon_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16 px, title bars and lists") << 16;
    QTest::newRow("32 px, task switchers") << 32;
    QTest::newRow("48 px, off the 16 px grid") << 48;
    QTest::newRow("64 px") << 64;
    QTest::newRow("128 px") << 128;
    QTest::newRow("256 px") << 256;
}

// Each size is a drawing of its own rather than a scaled copy, so it is
// looked at where the three colours of the design must be: the teal frame,
// the yellow sheet between two days and the red badge. The drawing is on a
// 32-unit grid; the points are the centres of unit squares wholly inside
// each area.
void TestAppIdentity::windowIcon()
{
    QFETCH(int, size);
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY2(icon.availableSizes().contains(QSize(size, size)), "no picture of this size in the icon");

    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(image.size(), QSize(size, size));

    const auto at = [&](double ux, double uy) { return image.pixelColor(int(ux * size / 32), int(uy * size / 32)); };
    const struct {
        const char *area;
        QColor colour;
        double ux, uy;
    } samples[] = {
        {"frame", QColor(0x00, 0x40, 0x40), 3, 21},
        {"sheet", QColor(0xff, 0xff, 0x00), 13, 21},
        {"badge", QColor(0xc0, 0x00, 0x00), 21, 25},
        {"outside the page", QColor(0, 0, 0, 0), 0.5, 0.5},
    };
    for (const auto &sample : samples) {
        const QColor found = at(sample.ux, sample.uy);
        const QColor expected = sample.colour;
        const bool close = qAbs(found.alpha() - expected.alpha()) <= 2
            && (expected.alpha() == 0
                || (qAbs(found.red() - expected.red()) <= 2 && qAbs(found.green() - expected.green()) <= 2
                    && qAbs(found.blue() - expected.blue()) <= 2));
        QVERIFY2(close,
                 qPrintable(QStringLiteral("%1 is %2, not %3")
                                .arg(QLatin1String(sample.area), found.name(QColor::HexArgb),
                                     expected.name(QColor::HexArgb))));
    }
}

QTEST_MAIN(TestAppIdentity)
#include "test_app_identity.moc"
