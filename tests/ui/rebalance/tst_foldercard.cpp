/*
 * Tests the FolderCard widget by setting it from a RebalanceFolder plan entry, then checking its
 * title, counts and change texts and the bar it paints. The bar checks render the card into an
 * image and classify pixels by HSV hue. A second helper finds where the solid fill ends, and a
 * third counts hatch pixels of a given hue. initTestCase runs before every other slot and points
 * the temporary home at a fresh directory.
 */
#include <QtTest>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "rebalance/rebalanceplan.h"
#include "tests/support/temporaryhome.h"
#include "ui/rebalance/foldercard.h"

namespace {

// Defaults describe an existing numbered folder with no files moving in or out.
RebalanceFolder folder(const QString& name, int mxfCount, int in = 0, int out = 0, bool isNew = false,
                       bool numbered = true)
{
    RebalanceFolder f;
    f.name = name;
    f.mxfCount = mxfCount;
    f.inCount = in;
    f.outCount = out;
    f.isNew = isNew;
    f.isNumbered = numbered;
    return f;
}

// Pairs the rendered pixels with the bar rectangle that the card itself reports, so the tests read
// positions relative to the real bar.
struct Painted
{
    QImage image;
    QRect bar;
};

Painted paint(FolderCard& card)
{
    // The height of 100 matches the fixed height that sizes() requires.
    card.resize(312, 100);
    Painted result;
    result.image = QImage(card.size(), QImage::Format_ARGB32);
    // The white background has low saturation, so any area the card leaves unpainted reads as
    // "none".
    result.image.fill(Qt::white);
    card.render(&result.image);
    // The card says where it draws the bar; the test's own font metrics
    // would differ from the card's wherever fonts do.
    result.bar = card.barRect();
    return result;
}

// Names the status colour at a point of the bar's lower half.
QString colourAt(const Painted& painted, int x)
{
    const QColor c = painted.image.pixelColor(x, painted.bar.top() + 10);
    // White and grey pixels fall below this saturation, so only status colours get named.
    if (c.hsvSaturation() < 120)
        return QStringLiteral("none");
    const int hue = c.hsvHue();
    // Red hues sit on both sides of 0/360, so both ends of the hue circle count.
    if (hue < 15 || hue > 340)
        return QStringLiteral("red");
    if (hue >= 25 && hue <= 45)
        return QStringLiteral("orange");
    if (hue >= 120 && hue <= 150)
        return QStringLiteral("green");
    // Returning the measured hue makes a failing QCOMPARE show what was actually drawn.
    return QStringLiteral("hue %1").arg(hue);
}

bool sameColour(const QColor& a, const QColor& b)
{
    // A tolerance of 2 per channel absorbs small rounding differences between columns of the same
    // fill.
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// First x from the bar's left where the solid fill stops: the fill's
// gradient runs down, so every column of it matches the column 20 pixels in
// from top to bottom, while a column of the hatch, whose lines repeat every 8
// pixels, shows the track in at least one of the 10 rows compared.
int solidEnd(const Painted& painted, const QString& colour)
{
    const int reference = painted.bar.left() + 20;
    // If the reference column is not the status colour, there is no solid part, and the bar's left
    // edge is returned.
    if (colourAt(painted, reference) != colour)
        return painted.bar.left();
    const auto solidColumn = [&](int x) {
        // This compares ten rows, top+2 through top+11, so at least one row crosses a hatch gap.
        for (int y = painted.bar.top() + 2; y < painted.bar.top() + 12; ++y)
            if (!sameColour(painted.image.pixelColor(x, y), painted.image.pixelColor(reference, y)))
                return false;
        return true;
    };
    int x = reference;
    // The scan stops at the bar's right edge even if the fill runs the full width.
    while (x < painted.bar.right() && solidColumn(x))
        ++x;
    return x;
}

// Pixels of the status hue in a column range of the bar's lower half.
int hatchPixels(const Painted& painted, int from, int to, const QString& colour)
{
    int n = 0;
    // The range is half-open: from is included and to is not.
    for (int x = from; x < to; ++x)
        n += colourAt(painted, x) == colour ? 1 : 0;
    return n;
}

} // namespace

class TestFolderCard : public QObject
{
    Q_OBJECT

private:
    // Held as a member so the directory lives until the whole test object is destroyed.
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        setTemporaryHome(TemporaryHome::under(home.path()));
    }

    void sizes()
    {
        FolderCard card;
        QCOMPARE(card.sizeHint(), QSize(200, 100));
        QCOMPARE(card.minimumSizeHint(), QSize(200, 100));
        QCOMPARE(card.objectName(), QStringLiteral("folderCard"));
        QCOMPARE(card.minimumHeight(), 100);
        QCOMPARE(card.maximumHeight(), 100);
        QCOMPARE(card.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }

    void thresholds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("warning");
        // The rows sit on each side of every threshold: below 4,500 is green, 4,500 to 4,799 is
        // orange, 4,800 and above is red, and the warning appears only from 5,000.
        QTest::newRow("4,499") << 4499 << "green" << false;
        QTest::newRow("4,500") << 4500 << "orange" << false;
        QTest::newRow("4,799") << 4799 << "orange" << false;
        QTest::newRow("4,800") << 4800 << "red" << false;
        QTest::newRow("4,999") << 4999 << "red" << false;
        QTest::newRow("5,000") << 5000 << "red" << true;
    }

    void thresholds()
    {
        QFETCH(int, count);
        QFETCH(QString, colour);
        QFETCH(bool, warning);
        FolderCard card;
        card.setFromPlan(folder(QStringLiteral("7"), count));
        const Painted painted = paint(card);
        QCOMPARE(colourAt(painted, painted.bar.left() + 20), colour);
        // This samples 4 px inside the fill's end. For example, with a 280 px bar and a count of
        // 4,500, 280*4500/5000 = 252, so it samples at left+248.
        QCOMPARE(colourAt(painted, painted.bar.left() + painted.bar.width() * count / 5000 - 4), colour);
        QCOMPARE(card.titleText().startsWith(QStringLiteral("\u26A0\uFE0F ")), warning);
        // Counts use UK English digit grouping, for example 4499 becomes "4,499".
        QCOMPARE(card.countsText(), QLocale(QLocale::English, QLocale::UnitedKingdom).toString(count));
        QCOMPARE(card.changeText(), QStringLiteral("no change"));
    }

    void shrinkingFolder()
    {
        FolderCard card;
        card.setFromPlan(folder(QStringLiteral("EditBayMac.1"), 5380, 0, 1180));
        const Painted painted = paint(card);
        QCOMPARE(card.titleText(), QStringLiteral("\u26A0\uFE0F EditBayMac.1"));
        QCOMPARE(card.countsText(), QStringLiteral("5,380 → 4,200"));
        QCOMPARE(card.changeText(), QStringLiteral("−1,180 file(s)"));
        // 5,380 minus 1,180 leaves 4,200, so the solid fill should end at 4200/5000 of the width.
        const int solid = painted.bar.width() * 4200 / 5000;
        const int end = solidEnd(painted, QStringLiteral("red"));
        // A tolerance of 3 px allows for edge antialiasing, and the message reports the measured
        // end.
        QVERIFY2(qAbs(end - (painted.bar.left() + solid)) <= 3, qPrintable(QString::number(end)));
        // Hatched red lines run on to the bar's end (clamped at 5,000).
        const int tail = painted.bar.right() - 12;
        // Some red but not every column shows that the tail is hatched rather than solid.
        QVERIFY(hatchPixels(painted, tail, painted.bar.right() - 4, QStringLiteral("red")) > 0);
        QVERIFY(hatchPixels(painted, tail, painted.bar.right() - 4, QStringLiteral("red"))
                < painted.bar.right() - 4 - tail);
    }

    void newFolderFilling()
    {
        FolderCard card;
        // A new folder with 0 existing files and 2,990 coming in.
        card.setFromPlan(folder(QStringLiteral("Edit14.4"), 0, 2990, 0, true));
        const Painted painted = paint(card);
        QCOMPARE(card.titleText(), QStringLiteral("\U0001F195 Edit14.4"));
        QCOMPARE(card.countsText(), QStringLiteral("0 → 2,990"));
        QCOMPARE(card.changeText(), QStringLiteral("+2,990 file(s)"));
        // No solid part: hatch lines only, up to 2,990 / 5,000 of the width.
        const int hatchEnd = painted.bar.left() + painted.bar.width() * 2990 / 5000;
        const int inHatch = hatchPixels(painted, painted.bar.left() + 4, hatchEnd - 2, QStringLiteral("green"));
        QVERIFY(inHatch > 0);
        QVERIFY(inHatch < hatchEnd - 2 - painted.bar.left() - 4);
        // Past the target there must be no green at all.
        QCOMPARE(hatchPixels(painted, hatchEnd + 3, painted.bar.right() - 2, QStringLiteral("green")), 0);

        // A full new folder reads NEW, warning, name.
        card.setFromPlan(folder(QStringLiteral("Edit14.5"), 0, 5100, 0, true));
        QCOMPARE(card.titleText(), QStringLiteral("\U0001F195 \u26A0\uFE0F Edit14.5"));
    }

    void liveCountsAndCommit_data()
    {
        // Fonts move the bar up and down, and with it where the hatch's
        // diagonal lines cross the row looked at.
        QTest::addColumn<qreal>("pointSize");
        // Fifteen rows, from 7 to 14 pt in half-point steps.
        for (qreal size = 7; size <= 14; size += 0.5)
            QTest::addRow("%.1f pt", size) << size;
    }

    void liveCountsAndCommit()
    {
        QFETCH(qreal, pointSize);
        FolderCard card;
        QFont font = card.font();
        font.setPointSizeF(pointSize);
        card.setFont(font);
        card.setFromPlan(folder(QStringLiteral("3"), 1000, 500, 0));
        // The live count replaces 1,000 as the current value, while the target stays 1,000 + 500 =
        // 1,500.
        card.setCurrentCount(1200);
        QCOMPARE(card.countsText(), QStringLiteral("1,200 → 1,500"));
        QCOMPARE(card.changeText(), QStringLiteral("+500 file(s)"));
        Painted painted = paint(card);
        const int solid = painted.bar.width() * 1200 / 5000;
        QVERIFY(qAbs(solidEnd(painted, QStringLiteral("green")) - (painted.bar.left() + solid)) <= 3);

        // Commit moves current to the target, so the counts show a single number and the change
        // text is empty.
        card.commit();
        QCOMPARE(card.current(), 1500);
        QCOMPARE(card.countsText(), QStringLiteral("1,500"));
        QCOMPARE(card.changeText(), QString());
        painted = paint(card);
        const int end = painted.bar.left() + painted.bar.width() * 1500 / 5000;
        QVERIFY(qAbs(solidEnd(painted, QStringLiteral("green")) - end) <= 3);
        // After commit, nothing green lies beyond the solid end, meaning no hatch remains.
        QCOMPARE(hatchPixels(painted, end + 3, painted.bar.right() - 2, QStringLiteral("green")), 0);
    }

    void unnumberedFolder()
    {
        FolderCard card;
        // Unnumbered folders show no warning even at 6,000 and are marked out of scope.
        card.setFromPlan(folder(QStringLiteral("Quarantined Files"), 6000, 0, 0, false, false));
        const Painted painted = paint(card);
        QCOMPARE(card.titleText(), QStringLiteral("Quarantined Files"));
        QCOMPARE(card.countsText(), QStringLiteral("6,000"));
        QCOMPARE(card.changeText(), QStringLiteral("out of scope"));
        // No bar: no status colour anywhere on its row.
        for (int x = painted.bar.left(); x < painted.bar.right(); ++x)
            QCOMPARE(colourAt(painted, x), QStringLiteral("none"));
        // The new marker still applies to an unnumbered folder, but the warning does not.
        card.setFromPlan(folder(QStringLiteral("Other"), 1, 0, 0, true, false));
        QCOMPARE(card.titleText(), QStringLiteral("\U0001F195 Other"));
    }

    void longTitlesAreElided()
    {
        FolderCard card;
        // Sixty wide characters are far more than 312 px can hold.
        card.setFromPlan(folder(QString(60, QLatin1Char('W')) + QStringLiteral(".1"), 10));
        const Painted painted = paint(card);
        // The title stops inside the content rectangle.
        for (int y = 10; y < painted.bar.top() - 6; ++y)
            for (int x = card.width() - 11; x < card.width() - 2; ++x)
                QVERIFY(painted.image.pixelColor(x, y).lightness() > 200);
    }
};

QTEST_MAIN(TestFolderCard)
#include "tst_foldercard.moc"
