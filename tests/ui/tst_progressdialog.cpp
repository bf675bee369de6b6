/*
 * Checks ProgressDialog through the child widgets it creates, found by type: its layout and fonts
 * at construction, the state begin() resets, the counter text and bar range set by setProgress(),
 * middle elision of the detail text, and cancel handling. The counter rows pin percentage rounding
 * (half up) and comma thousands grouping, and a later test checks that grouping holds even under a
 * German default locale. A total of zero or less returns the bar to a busy indicator with no
 * counter text. Cancel is requested once per run: after the first request, further clicks, Escape,
 * close and reject add nothing until finish() and the next begin().
 */
#include <QtTest>

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include "ui/progressdialog.h"

class TestProgressDialog : public QObject
{
    Q_OBJECT

private:
    struct Parts
    {
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QLabel* counter = nullptr;
        QProgressBar* bar = nullptr;
        QPushButton* cancel = nullptr;
    };

    // Takes the three labels in the order found as title, detail and counter. If the count is not
    // exactly three, the label pointers stay null and construction's first QVERIFY fails.
    static Parts partsOf(ProgressDialog& dialog)
    {
        Parts parts;
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        if (labels.size() == 3) {
            parts.title = labels.at(0);
            parts.detail = labels.at(1);
            parts.counter = labels.at(2);
        }
        parts.bar = dialog.findChild<QProgressBar*>();
        // The first push button found is taken to be the cancel button.
        parts.cancel = dialog.findChild<QPushButton*>();
        return parts;
    }

private slots:
    void construction()
    {
        QWidget window;
        ProgressDialog dialog(&window);
        const Parts parts = partsOf(dialog);
        QVERIFY(parts.title && parts.detail && parts.counter && parts.bar && parts.cancel);

        QVERIFY(dialog.isModal());
        QVERIFY(!dialog.isVisible());
        // Masking with WindowType_Mask drops the hint flags and keeps only the window type.
        QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Sheet);
        QVERIFY(dialog.windowTitle().isEmpty());
        QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(18, 16, 18, 16));
        QCOMPARE(dialog.layout()->spacing(), 10);

        QCOMPARE(parts.title->font().weight(), QFont::Bold);
        // The title is one point larger than a default label's font.
        QCOMPARE(parts.title->font().pointSize(), QLabel().font().pointSize() + 1);
        QCOMPARE(parts.detail->textFormat(), Qt::PlainText);
        // The fixed 600 px width is also the bound that the elided detail text must fit.
        QCOMPARE(parts.detail->width(), 600);
        QVERIFY(!parts.bar->isTextVisible());
        // A 0..0 range makes QProgressBar show a busy indicator instead of a fill.
        QCOMPARE(parts.bar->maximum(), 0);
        QCOMPARE(parts.cancel->text(), QStringLiteral("Cancel"));
    }

    void beginResetsTheRun()
    {
        QWidget window;
        ProgressDialog dialog(&window);
        const Parts parts = partsOf(dialog);

        dialog.begin(QStringLiteral("Copying files..."));
        dialog.setDetail(QStringLiteral("/media/a.mxf"));
        dialog.setProgress(3, 7);
        // Cancel is clicked so that the next begin() has a dirtied button to reset.
        parts.cancel->click();
        dialog.finish();
        QVERIFY(!dialog.isVisible());
        // Hiding does not reset; the next begin does.
        QCOMPARE(parts.cancel->text(), QStringLiteral("Cancelling..."));

        dialog.begin(QStringLiteral("Scanning media..."));
        QVERIFY(dialog.isVisible());
        QCOMPARE(parts.title->text(), QStringLiteral("Scanning media..."));
        QVERIFY(parts.detail->text().isEmpty());
        QVERIFY(parts.counter->text().isEmpty());
        QCOMPARE(parts.bar->minimum(), 0);
        QCOMPARE(parts.bar->maximum(), 0);
        QVERIFY(parts.cancel->isEnabled());
        QCOMPARE(parts.cancel->text(), QStringLiteral("Cancel"));
        dialog.finish();
    }

    void counter_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");

        // Percentages round half up: 2/3 is 66.7% and shows 67%, 1/200 is 0.5% and shows 1%, 7/8
        // is 87.5% and shows 88%.
        QTest::newRow("one third") << 1 << 3 << QStringLiteral("33% — 1 of 3");
        QTest::newRow("two thirds") << 2 << 3 << QStringLiteral("67% — 2 of 3");
        QTest::newRow("thousands") << 1234 << 5678 << QStringLiteral("22% — 1,234 of 5,678");
        QTest::newRow("millions") << 1234567 << 2469134 << QStringLiteral("50% — 1,234,567 of 2,469,134");
        QTest::newRow("half rounds up") << 1 << 200 << QStringLiteral("1% — 1 of 200");
        QTest::newRow("87.5 rounds up") << 7 << 8 << QStringLiteral("88% — 7 of 8");
        QTest::newRow("nothing yet") << 0 << 5 << QStringLiteral("0% — 0 of 5");
        QTest::newRow("done") << 5 << 5 << QStringLiteral("100% — 5 of 5");
    }

    void counter()
    {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, text);

        ProgressDialog dialog;
        const Parts parts = partsOf(dialog);
        dialog.setProgress(current, total);
        QCOMPARE(parts.counter->text(), text);
        QCOMPARE(parts.bar->minimum(), 0);
        QCOMPARE(parts.bar->maximum(), total);
        QCOMPARE(parts.bar->value(), current);
    }

    // A German default locale would group 1234 as "1.234"; the counter must still show "1,234".
    void counterIgnoresSystemLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ProgressDialog dialog;
        dialog.setProgress(1234, 5678);
        // The old locale is restored before the comparison, so a failing QCOMPARE cannot leave
        // later tests under the German locale.
        QLocale::setDefault(saved);
        QCOMPARE(partsOf(dialog).counter->text(), QStringLiteral("22% — 1,234 of 5,678"));
    }

    void progressPhases()
    {
        ProgressDialog dialog;
        const Parts parts = partsOf(dialog);

        dialog.setProgress(1, 10);
        dialog.setProgress(6, 10);
        QCOMPARE(parts.bar->maximum(), 10);
        QCOMPARE(parts.bar->value(), 6);
        QCOMPARE(parts.counter->text(), QStringLiteral("60% — 6 of 10"));

        // A total of 0 switches back to the busy range and clears the counter; a negative total
        // does the same, and a positive one brings the counted bar back.
        dialog.setProgress(0, 0);
        QCOMPARE(parts.bar->minimum(), 0);
        QCOMPARE(parts.bar->maximum(), 0);
        QVERIFY(parts.counter->text().isEmpty());

        dialog.setProgress(4, -1);
        QCOMPARE(parts.bar->maximum(), 0);
        QVERIFY(parts.counter->text().isEmpty());

        dialog.setProgress(2, 4);
        QCOMPARE(parts.bar->maximum(), 4);
        QCOMPARE(parts.bar->value(), 2);
        QCOMPARE(parts.counter->text(), QStringLiteral("50% — 2 of 4"));
    }

    void detailElidesInTheMiddle()
    {
        ProgressDialog dialog;
        const Parts parts = partsOf(dialog);

        const QString shortText = QStringLiteral("/Volumes/Media/Avid MediaFiles/MXF/1/clip.mxf");
        dialog.setDetail(shortText);
        QCOMPARE(parts.detail->text(), shortText);

        // 400 'x' characters are far wider than 600 px, which forces elision; the middle is cut
        // (U+2026) and both ends are kept.
        const QString longText = QStringLiteral("/START") + QString(400, QLatin1Char('x')) + QStringLiteral("END.mxf");
        dialog.setDetail(longText);
        const QString shown = parts.detail->text();
        QVERIFY(shown != longText);
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith(QStringLiteral("/START")));
        QVERIFY(shown.endsWith(QStringLiteral("END.mxf")));
        QVERIFY(QFontMetrics(parts.detail->font()).horizontalAdvance(shown) <= 600);

        // Shown as typed, never as markup.
        dialog.setDetail(QStringLiteral("<b>bold</b>.mxf"));
        QCOMPARE(parts.detail->text(), QStringLiteral("<b>bold</b>.mxf"));
        QCOMPARE(parts.detail->textFormat(), Qt::PlainText);
    }

    void cancelIsRequestedOncePerRun()
    {
        QWidget window;
        // The parent is shown so that the sheet dialog can be exposed and receive real clicks.
        window.show();
        ProgressDialog dialog(&window);
        const Parts parts = partsOf(dialog);
        QSignalSpy spy(&dialog, &ProgressDialog::cancelRequested);

        dialog.begin(QStringLiteral("Scanning media..."));
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // The first click emits cancelRequested once, then disables the button and relabels it.
        QTest::mouseClick(parts.cancel, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!parts.cancel->isEnabled());
        QCOMPARE(parts.cancel->text(), QStringLiteral("Cancelling..."));

        // A click on the now disabled button, Escape, close() and reject() must all be ignored:
        // close() returns false, and the dialog stays up with no second signal.
        QTest::mouseClick(parts.cancel, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.close());
        dialog.reject();
        QCOMPARE(spy.count(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(parts.cancel->text(), QStringLiteral("Cancelling..."));

        // finish() and a new begin() re-arm cancel for the next run.
        dialog.finish();
        dialog.begin(QStringLiteral("Moving files..."));
        QVERIFY(parts.cancel->isEnabled());
        // In a fresh run, closing counts as the run's single cancel request, so the count rises to
        // 2 while the dialog stays visible.
        dialog.close();
        QCOMPARE(spy.count(), 2);
        QVERIFY(dialog.isVisible());
        // After that request the button is disabled, so clicking it adds nothing.
        QTest::mouseClick(parts.cancel, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        dialog.finish();
    }

    // Without a parent, Escape emits cancelRequested but does not reject: the dialog stays visible
    // and result() stays 0.
    void escapeAloneCancels()
    {
        ProgressDialog dialog;
        QSignalSpy spy(&dialog, &ProgressDialog::cancelRequested);
        dialog.begin(QStringLiteral("Deleting files..."));
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(spy.count(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        dialog.finish();
    }
};

QTEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
