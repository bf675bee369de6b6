/*
 * Drives the rebalance dialog through demo plans, hand-built plans and live plans computed from
 * temporary volume trees, and checks its summary line, folder cards, buttons, message boxes and
 * files on disk. Demo runs are simulated by timers, so tests that need exact progress stop those
 * timers and call the dialog's onProgress and onFinished slots through the meta-object system.
 * Live runs move real files: a rename hook installed once per test run lets a test hold a run in
 * its pre-flight probe, and read-only bind mounts make renames fail. Each message box is answered
 * through answerNextBox, armed before the step that raises it.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstring>

#include "rebalance/demoplans.h"
#include "rebalance/rebalancer.h"
#include "tests/support/answernextbox.h"
#include "tests/support/rebalancetree.h"
#include "tests/support/renamehook.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"
#include "ui/rebalance/foldercard.h"
#include "ui/rebalance/rebalancedialog.h"

namespace {

// While set, a probe's rename back to its own name waits, holding the run in
// its pre-flight test.
std::atomic<bool> holdProbes{false};

// Installed as the rename hook in initTestCase. Only renames whose source path carries the probe
// marker are delayed, polling every millisecond until holdProbes is cleared; every other rename
// passes straight through, and the return is 0 either way, so the hook only adds delay.
int holdProbeRenames(const char* fromPath)
{
    if (std::strstr(fromPath, ".__rebalprobe_")) {
        while (holdProbes.load())
            QThread::msleep(1);
    }
    return 0;
}

// Looks a descendant up by object name; findChild searches recursively and returns null when
// nothing matches, and callers use the result directly without a check.
template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// Lists the cards in layout item order, which is the order they were added to the grid;
// reallyBigDemoPlan shows this runs row by row, three per row. A layout item that is not a
// FolderCard shows up as a null entry.
QList<FolderCard*> cardsInGrid(RebalanceDialog& dialog)
{
    auto* grid = qobject_cast<QGridLayout*>(child<QWidget>(&dialog, "cardContainer")->layout());
    QList<FolderCard*> cards;
    for (int i = 0; i < grid->count(); ++i)
        cards.append(qobject_cast<FolderCard*>(grid->itemAt(i)->widget()));
    return cards;
}

// Matches on the end of the title so prefixed markers such as the new-folder emoji still match;
// the first card in grid order wins, and null comes back when none matches, which the tests check
// with QVERIFY before use.
FolderCard* card(RebalanceDialog& dialog, const QString& name)
{
    for (FolderCard* c : cardsInGrid(dialog))
        if (c->titleText().endsWith(name))
            return c;
    return nullptr;
}

QString summary(RebalanceDialog& dialog)
{
    return child<QLabel>(&dialog, "summaryLabel")->text();
}

// Rebuilds the summary label's rich text: three bold numbers, each followed by its word, joined by
// two non-breaking spaces, a bar and two more. For example ("1", "file moving", ...) starts
// "<b>1</b> file moving&nbsp;&nbsp;|".
QString expectedSummary(const QString& a, const QString& aWord, const QString& b, const QString& bWord,
                        const QString& c, const QString& cWord)
{
    const QString sep = QStringLiteral("&nbsp;&nbsp;|&nbsp;&nbsp;");
    return QStringLiteral("<b>%1</b> %2%3<b>%4</b> %5%6<b>%7</b> %8").arg(a, aWord, sep, b, bWord, sep, c, cWord);
}

// Two numbered folders: folder 1 holds ten files and folder 2 none. Moves one to six take a file
// from folder 1 to folder 2; move seven takes one from Quarantined Files, which is not a folder of
// the plan.
RebalancePlan sevenMovePlan()
{
    RebalancePlan plan;
    plan.mxfRoot = QStringLiteral("/demo/Avid MediaFiles/MXF");
    plan.volumeName = QStringLiteral("Seven");
    for (int n = 1; n <= 2; ++n) {
        RebalanceFolder folder;
        folder.id = MxfFolderId{QString(), n};
        folder.name = MxfFolderId::folderName(folder.id);
        folder.isNumbered = true;
        folder.mxfCount = n == 1 ? 10 : 0;
        plan.folders.append(folder);
    }
    for (int i = 0; i < 6; ++i)
        plan.moves.append(
            {plan.mxfRoot + QStringLiteral("/1/a%1.mxf").arg(i), MxfFolderId{QString(), 2}, QString(), 1});
    plan.moves.append(
        {plan.mxfRoot + QStringLiteral("/Quarantined Files/q.mxf"), MxfFolderId{QString(), 2}, QString(), 1});
    // Only the six moves out of folder 1 count against it, while all seven land in folder 2, so
    // once every move is applied folder 1 holds 4 and folder 2 holds 7, as
    // progressReportsAreAppliedOnce checks.
    plan.folders[0].outCount = 6;
    plan.folders[1].inCount = 7;
    return plan;
}

} // namespace

// Each private slot is a test; dialogs are built on the stack inside each test, while the
// temporary home, the rename hook and holdProbes live across all of them.
class TestRebalanceDialog : public QObject
{
    Q_OBJECT

private:
    // Backs the temporary home for the whole run; it has to outlive every test, since cleanup
    // points the home at it again.
    QTemporaryDir home;
    // Set from installRenameHook; when false, cancellingARealRun skips, because it cannot hold a
    // run in pre-flight.
    bool probesCanBeHeld = false;

    // Clicking starts the demo's simulated run; stopping every QTimer the dialog owns then freezes
    // it, so the only progress the dialog sees is what the test sends to its slots.
    void startDemoRunHeld(RebalanceDialog& dialog)
    {
        QTest::mouseClick(child<QPushButton>(&dialog, "rebalanceButton"), Qt::LeftButton);
        // Hold the simulated run: the test reports progress itself.
        for (QTimer* timer : dialog.findChildren<QTimer*>())
            timer->stop();
    }

private slots:
    // The home has to be valid before it is handed to setTemporaryHome; the rename hook is
    // installed once here and left in place for every test.
    void initTestCase()
    {
        QVERIFY(home.isValid());
        setTemporaryHome(TemporaryHome::under(home.path()));
        registerMediaMetaTypes();
        probesCanBeHeld = installRenameHook(holdProbeRenames);
    }

    // Clears holdProbes so a test that fails while holding probes cannot leave later renames
    // spinning in the hook, and re-applies the temporary home before the next test.
    void cleanup()
    {
        holdProbes.store(false);
        setTemporaryHome(TemporaryHome::under(home.path()));
    }

    // The demo dialog shows one disabled volume entry named after the plan, and its progress
    // widgets stay hidden until a run starts.
    void layoutOfTheDemoDialog()
    {
        RebalanceDialog dialog(makeDemoPlanSmall());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rebalance (Demo)"));
        QVERIFY(dialog.windowFlags() & Qt::Tool);
        QCOMPARE(dialog.minimumSize(), QSize(720, 540));
        QCOMPARE(dialog.size(), QSize(860, 640));
        auto* combo = child<QComboBox>(&dialog, "volumeCombo");
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), QStringLiteral("Demo · Small"));
        QVERIFY(!combo->isEnabled());
        auto* scroll = child<QScrollArea>(&dialog, "cardScroll");
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The vertical scroll bar is checked to use the fusion style, whatever the platform style
        // is.
        QCOMPARE(scroll->verticalScrollBar()->style()->name(), QStringLiteral("fusion"));
        QVERIFY(child<QPushButton>(&dialog, "rebalanceButton")->isDefault());
        QVERIFY(!child<QProgressBar>(&dialog, "progressBar")->isVisibleTo(&dialog));
        QVERIFY(!child<QLabel>(&dialog, "progressLabel")->isVisibleTo(&dialog));
        QVERIFY(child<QLabel>(&dialog, "introLabel")
                    ->text()
                    .contains(QStringLiteral(
                        "<p style='margin: 0 0 10px 0; line-height: 140%;'>Avid performance can degrade")));
    }

    // Counts read before → after with thousands separators: 3,450 + 47 = 3,497 for the receiving
    // folder and 1,932 − 47 = 1,885 for the giving one, matching 47 files over 2 affected folders;
    // the last two cards take part in no move.
    void smallDemoPlan()
    {
        RebalanceDialog dialog(makeDemoPlanSmall());
        QCOMPARE(summary(dialog), expectedSummary("47", "files moving", "2", "folders affected", "0", "new folders"));
        const QList<FolderCard*> cards = cardsInGrid(dialog);
        QCOMPARE(cards.size(), 4);
        QCOMPARE(cards[0]->countsText(), QStringLiteral("3,450 → 3,497"));
        QCOMPARE(cards[1]->countsText(), QStringLiteral("1,932 → 1,885"));
        QCOMPARE(cards[2]->changeText(), QStringLiteral("no change"));
        QCOMPARE(cards[3]->changeText(), QStringLiteral("no change"));
        QVERIFY(child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
    }

    // New folders carry the new-folder emoji prefix in their titles and start from 0, as card 3's
    // 0 → 2,990 shows; card 0 gives up 4,990 − 3,500 = 1,490 files.
    void bigDemoPlan()
    {
        RebalanceDialog dialog(makeDemoPlanBig());
        QCOMPARE(summary(dialog),
                 expectedSummary("7,490", "files moving", "6", "folders affected", "3", "new folders"));
        const QList<FolderCard*> cards = cardsInGrid(dialog);
        QCOMPARE(cards.size(), 6);
        QStringList titles;
        for (FolderCard* c : cards)
            titles.append(c->titleText());
        QCOMPARE(titles,
                 (QStringList{"Edit14.1", "Edit14.2", "Edit14.3", "\U0001F195 Edit14.4", "\U0001F195 Edit14.5",
                              "\U0001F195 Edit14.6"}));
        QCOMPARE(cards[0]->countsText(), QStringLiteral("4,990 → 3,500"));
        QCOMPARE(cards[3]->countsText(), QStringLiteral("0 → 2,990"));
        QCOMPARE(cards[5]->projected(), 1500);
    }

    // The grid lays cards out three per row: 261 cards fill 261 / 3 = 87 rows, and the last, at
    // index 260 = 86 × 3 + 2, sits in row 86, column 2. Quarantined Files is shown last and marked
    // out of scope, and the first card carries a warning-sign prefix.
    void reallyBigDemoPlan()
    {
        RebalanceDialog dialog(makeDemoPlanReallyBig());
        QCOMPARE(summary(dialog),
                 expectedSummary("666,666", "files moving", "260", "folders affected", "60", "new folders"));
        const QList<FolderCard*> cards = cardsInGrid(dialog);
        QCOMPARE(cards.size(), 261);
        auto* grid = qobject_cast<QGridLayout*>(child<QWidget>(&dialog, "cardContainer")->layout());
        QCOMPARE(grid->rowCount(), 87);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(cards.last()->titleText(), QStringLiteral("Quarantined Files"));
        QCOMPARE(cards.last()->changeText(), QStringLiteral("out of scope"));
        QCOMPARE(cards[0]->titleText(), QStringLiteral("\u26A0\uFE0F EditBayMac.1"));
        QCOMPARE(cards[199]->projected(), 1655);
        int row = -1, column = -1, span = 0;
        // The same variable receives both spans; only the row and column are checked.
        grid->getItemPosition(260, &row, &column, &span, &span);
        QCOMPARE(row, 86);
        QCOMPARE(column, 2);
    }

    // The simulated run takes at least five seconds; the 20 s limit leaves room on a slow machine.
    // When it ends the summary switches to past tense, each card shows only its final count with
    // no change text, and the default button turns into Close, which accepts the dialog.
    void simulatedRunEndsAfterFiveSeconds()
    {
        RebalanceDialog dialog(makeDemoPlanSmall());
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "rebalanceButton");
        auto* label = child<QLabel>(&dialog, "progressLabel");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dialog.didRun());
        QCOMPARE(dialog.runVolume(), QStringLiteral("Demo · Small"));
        QCOMPARE(button->text(), QStringLiteral("Rebalancing..."));
        QVERIFY(!button->isEnabled());
        QVERIFY(child<QProgressBar>(&dialog, "progressBar")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Done — 47 moved, 0 failed"), 20000);
        QVERIFY(clock.elapsed() >= 5000);
        QCOMPARE(summary(dialog), expectedSummary("47", "files moved", "2", "folders affected", "0", "new folders"));
        QCOMPARE(cardsInGrid(dialog)[0]->countsText(), QStringLiteral("3,497"));
        QCOMPARE(cardsInGrid(dialog)[0]->changeText(), QString());
        QCOMPARE(button->text(), QStringLiteral("Close"));
        QVERIFY(!child<QPushButton>(&dialog, "cancelButton")->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // While a run is going, Escape and close() cancel it instead of closing; only once the run has
    // finished does Escape close the dialog, and then as rejected.
    void escapeAndCloseOnlyCancelARun()
    {
        RebalanceDialog dialog(makeDemoPlanBig());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* bar = child<QProgressBar>(&dialog, "progressBar");
        QTest::mouseClick(child<QPushButton>(&dialog, "rebalanceButton"), Qt::LeftButton);
        // Waiting for some progress makes the cancel land mid-run, so the moved count is above
        // zero and below the plan's 7,490.
        QTRY_VERIFY(bar->value() > 0);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        const int value = bar->value();
        // The label groups its count the UK English way, so the bar value is formatted the same
        // way before comparing.
        QCOMPARE(child<QLabel>(&dialog, "progressLabel")->text(),
                 QStringLiteral("Cancelled — %1 moved, 0 failed")
                     .arg(QLocale(QLocale::English, QLocale::UnitedKingdom).toString(value)));
        QVERIFY(value < 7490);
        // Finished: Escape closes the dialog as rejected.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        RebalanceDialog again(makeDemoPlanSmall());
        again.show();
        QTest::mouseClick(child<QPushButton>(&again, "rebalanceButton"), Qt::LeftButton);
        // close() during the run cancels it just as Escape does, and the dialog stays open.
        again.close();
        QVERIFY(again.isVisible());
        QVERIFY(child<QLabel>(&again, "progressLabel")->text().startsWith(QStringLiteral("Cancelled — ")));
    }

    // onProgress is a slot reached through the meta-object system, with current as the number of
    // moves done so far. Reports are applied by move index, so each move reaches the cards once
    // however often a report repeats.
    void progressReportsAreAppliedOnce()
    {
        RebalanceDialog dialog(sevenMovePlan());
        FolderCard* one = card(dialog, "1");
        FolderCard* two = card(dialog, "2");
        QVERIFY(one && two);
        startDemoRunHeld(dialog);
        auto* bar = child<QProgressBar>(&dialog, "progressBar");
        auto report = [&](int current, int total) {
            QVERIFY(QMetaObject::invokeMethod(&dialog, "onProgress", Q_ARG(int, current), Q_ARG(int, total),
                                              Q_ARG(QString, QStringLiteral("x.mxf"))));
        };
        // Moves one to three: folder 1 goes 10 → 7 and folder 2 goes 0 → 3.
        report(3, 7);
        QCOMPARE(one->current(), 7);
        QCOMPARE(two->current(), 3);
        QCOMPARE(child<QLabel>(&dialog, "progressLabel")->text(), QStringLiteral("3 / 7  x.mxf"));
        // The same report again changes nothing.
        report(3, 7);
        QCOMPARE(one->current(), 7);
        QCOMPARE(two->current(), 3);
        // A current past the seven moves applies only moves four to seven: folder 1 loses three
        // more (7 → 4) and folder 2 gains four (3 → 7).
        report(10, 7);
        // Move 7 leaves an unnumbered folder: only its target rises.
        QCOMPARE(one->current(), 4);
        QCOMPARE(two->current(), 7);
        // A total of 0 leaves the bar's maximum at 7, and a current lower than before moves the
        // bar back without undoing any card count.
        report(5, 0);
        QCOMPARE(bar->maximum(), 7);
        QCOMPARE(bar->value(), 5);
        QCOMPARE(one->current(), 4);
    }

    // A one-file plan checks the singular words: 1 file moving and 1 new folder, with both folders
    // affected.
    void oneMoveIntoANewFolder()
    {
        RebalancePlan plan;
        plan.mxfRoot = QStringLiteral("/v/MXF");
        plan.volumeName = QStringLiteral("V");
        RebalanceFolder from;
        from.id = MxfFolderId{QString(), 1};
        from.name = QStringLiteral("1");
        from.isNumbered = true;
        from.mxfCount = 1;
        from.outCount = 1;
        // The target starts as a copy of the source, so each field that differs is reset below.
        RebalanceFolder to = from;
        to.id.number = 2;
        to.name = QStringLiteral("2");
        to.isNew = true;
        to.mxfCount = 0;
        to.outCount = 0;
        to.inCount = 1;
        plan.folders = {from, to};
        plan.newFolders = {to.id};
        plan.moves = {RebalanceMove{QStringLiteral("/v/MXF/1/a.mxf"), to.id, QString(), 5}};
        RebalanceDialog dialog(plan);
        QCOMPARE(summary(dialog), expectedSummary("1", "file moving", "2", "folders affected", "1", "new folder"));
    }

    // With no moves the summary shows a fixed message and Rebalance is disabled, but the four
    // folder cards are still laid out.
    void planWithoutMoves()
    {
        RebalancePlan plan = makeDemoPlanSmall();
        plan.moves.clear();
        RebalanceDialog dialog(plan);
        QCOMPARE(summary(dialog), QStringLiteral("The Force is balanced..."));
        QCOMPARE(cardsInGrid(dialog).size(), 4);
        QVERIFY(!child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
    }

    // With no volumes the live dialog has an empty combo and an empty summary, and clicking
    // Rebalance starts nothing.
    void liveDialogWithoutVolumes()
    {
        RebalanceDialog dialog(QHash<QString, QString>(), QHash<QString, QList<MediaFile>>(), QStringLiteral("X"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rebalance"));
        QCOMPARE(child<QComboBox>(&dialog, "volumeCombo")->count(), 0);
        QCOMPARE(summary(dialog), QString());
        QTest::mouseClick(child<QPushButton>(&dialog, "rebalanceButton"), Qt::LeftButton);
        QVERIFY(!dialog.didRun());
    }

    // The combo lists volume names sorted, whatever the hash order, and selects the first when the
    // requested name is absent. The plan is computed in the background: until it arrives the
    // summary reads Computing plan... and both the button and the cards are disabled. Alpha's clip
    // A spreads 3 files over folder 1 and 2 over folder 2, and the plan moves the 2.
    void liveDialogChoosesAndComputes()
    {
        QTemporaryDir tmp;
        RebalanceTree alpha(tmp.filePath("Alpha"));
        alpha.addClip("1", "A", 3);
        alpha.addClip("2", "A", 2);
        RebalanceTree beta(tmp.filePath("Beta"));
        beta.addClip("1", "B", 3);
        const QHash<QString, QString> roots{{"beta", beta.mxfRoot()}, {"Alpha", alpha.mxfRoot()}};
        const QHash<QString, QList<MediaFile>> files{{alpha.mxfRoot(), alpha.files}, {beta.mxfRoot(), beta.files}};
        RebalanceDialog dialog(roots, files, QStringLiteral("none of them"));
        auto* combo = child<QComboBox>(&dialog, "volumeCombo");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("Alpha"));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(summary(dialog), QStringLiteral("Computing plan..."));
        QVERIFY(!child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
        QVERIFY(!child<QScrollArea>(&dialog, "cardScroll")->isEnabled());
        QTRY_COMPARE(summary(dialog),
                     expectedSummary("2", "files moving", "2", "folders affected", "0", "new folders"));
        QVERIFY(child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
        QVERIFY(child<QScrollArea>(&dialog, "cardScroll")->isEnabled());

        // A name that is present is selected; Beta's single folder needs no move.
        RebalanceDialog initial(roots, files, QStringLiteral("beta"));
        QCOMPARE(child<QComboBox>(&initial, "volumeCombo")->currentText(), QStringLiteral("beta"));
        QTRY_COMPARE(summary(initial), QStringLiteral("The Force is balanced..."));
    }

    // Switching volumes quickly starts several plan computations; only the one for the volume
    // selected last may reach the screen, even when an earlier one finishes after it.
    void onlyTheLastVolumeChangeIsShown()
    {
        QTemporaryDir tmp;
        RebalanceTree big(tmp.filePath("Big"));
        big.addClip("1", "A", 100);
        for (int i = 0; i < 30; ++i)
            big.addClip(QString::number(i + 2), "A", 1);
        RebalanceTree small(tmp.filePath("Small"));
        small.addClip("5", "B", 1);
        small.addClip("6", "B", 1);
        RebalanceTree other(tmp.filePath("Other"));
        other.addClip("1", "C", 1);
        const QHash<QString, QString> roots{
            {"A big", big.mxfRoot()}, {"B other", other.mxfRoot()}, {"C small", small.mxfRoot()}};
        const QHash<QString, QList<MediaFile>> files{
            {big.mxfRoot(), big.files}, {small.mxfRoot(), small.files}, {other.mxfRoot(), other.files}};
        RebalanceDialog dialog(roots, files, QStringLiteral("B other"));
        auto* combo = child<QComboBox>(&dialog, "volumeCombo");
        // Sorted names put A big at index 0 and C small at index 2, while the combo starts on B
        // other.
        combo->setCurrentIndex(0);
        combo->setCurrentIndex(2);
        QTRY_VERIFY(summary(dialog) != QStringLiteral("Computing plan..."));
        // Waiting for the pool and then processing events delivers any late result for another
        // volume before the check, so a stale result would show here.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // C small's clip B has one file in each of folders 5 and 6, so one file moves.
        QCOMPARE(summary(dialog), expectedSummary("1", "file moving", "2", "folders affected", "0", "new folders"));
        QStringList titles;
        for (FolderCard* c : cardsInGrid(dialog))
            titles.append(c->titleText());
        QCOMPARE(titles, (QStringList{"5", "6"}));
    }

    // Cancelling the confirmation starts nothing; its text groups the count as 12,345 and names
    // the volume, and all files stay in folder 1.
    void confirmationCountsWithSeparators()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 12345);
        RebalanceDialog dialog({{"Vol", tree.mxfRoot()}}, {{tree.mxfRoot(), tree.files}}, QStringLiteral("Vol"));
        QTRY_VERIFY(child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
        Box box;
        // The box is modal and blocks inside the click, so its answer is armed before clicking.
        answerNextBox(QStringLiteral("Cancel"), &box);
        QTest::mouseClick(child<QPushButton>(&dialog, "rebalanceButton"), Qt::LeftButton);
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Confirm Rebalance"));
        QCOMPARE(box.text,
                 QStringLiteral("This will move 12,345 file(s) and create 3 new folder(s) on 'Vol'.\n\n"
                                "Quit Avid Media Composer first — it must not have these files open. "
                                "Avid will rebuild its media database on next project open."));
        QVERIFY(!dialog.didRun());
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 12345);
    }

    // Pointing the journal directory under a plain file makes it impossible to create, so after
    // the confirmation the dialog warns that no journal can be written; cancelling that warning
    // leaves the run unstarted and the files where they were.
    void noCrashProtectionAsksFirst()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 1);
        tree.addClip("2", "A", 1);
        QFile blocker(tmp.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("CLIPHARBOUR_OPLOG_DIR", tmp.filePath("not-a-folder/oplog").toUtf8());
        RebalanceDialog dialog({{"Vol", tree.mxfRoot()}}, {{tree.mxfRoot(), tree.files}}, QStringLiteral("Vol"));
        QTRY_VERIFY(child<QPushButton>(&dialog, "rebalanceButton")->isEnabled());
        Box confirm;
        Box warning;
        answerNextBox(QStringLiteral("Rebalance"), &confirm, QStringLiteral("Confirm Rebalance"));
        answerNextBox(QStringLiteral("Cancel"), &warning, QStringLiteral("No crash protection"));
        QTest::mouseClick(child<QPushButton>(&dialog, "rebalanceButton"), Qt::LeftButton);
        QVERIFY(confirm.seen);
        QCOMPARE(warning.title, QStringLiteral("No crash protection"));
        QCOMPARE(warning.text,
                 QStringLiteral("ClipHarbour can't write its safety journal (the record used to undo an interrupted "
                                "operation). Check free space and permissions on your system disk.\n\nIf this "
                                "rebalance is interrupted, moves cannot be rolled back automatically. Continue "
                                "anyway?"));
        QVERIFY(!dialog.didRun());
        QVERIFY(QFileInfo::exists(tree.files[1].filePath));
    }

    // A read-only bind mount over folder 2 makes the pre-flight rename test fail, which aborts the
    // run before any move: the dialog names the folder, resets its button, emits no log message,
    // yet records that a run was attempted. Once the mount is gone the same dialog can run again
    // and completes.
    void abortThenRerun()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 2);
        tree.addClip("2", "A", 2);
        RebalanceDialog dialog({{"Vol", tree.mxfRoot()}}, {{tree.mxfRoot(), tree.files}}, QStringLiteral("Vol"));
        QSignalSpy logs(&dialog, &RebalanceDialog::logMessage);
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "rebalanceButton");
        QTRY_VERIFY(button->isEnabled());
        ScopedMount mount = ScopedMount::readOnlyBind(tree.folderPath("2"), tree.folderPath("2"));
        // Bind mounts need platform support and rights; without them the test is skipped.
        if (!mount.ok)
            QSKIP(qPrintable(mount.why));

        Box confirm;
        Box aborted;
        answerNextBox(QStringLiteral("Rebalance"), &confirm);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(confirm.seen);
        // The abort box comes from the run after the click has returned, so it is armed here.
        answerNextBox(QStringLiteral("OK"), &aborted);
        QTRY_VERIFY(aborted.seen);
        // The box has to be fully gone before the dialog's state is checked.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(aborted.title, QStringLiteral("Rebalance Aborted"));
        QVERIFY(aborted.text.startsWith(QStringLiteral("Cannot rename files in folder '2'.")));
        QCOMPARE(button->text(), QStringLiteral("Rebalance"));
        QVERIFY(button->isEnabled());
        QVERIFY(!child<QProgressBar>(&dialog, "progressBar")->isVisible());
        QVERIFY(dialog.didRun());
        QCOMPARE(dialog.runVolume(), QStringLiteral("Vol"));
        QVERIFY(logs.isEmpty());

        mount.unmount();
        Box again;
        answerNextBox(QStringLiteral("Rebalance"), &again);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(again.seen);
        QCOMPARE(again.title, QStringLiteral("Confirm Rebalance"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "progressLabel")->text(),
                                  QStringLiteral("Done — 2 moved, 0 failed"), 30000);
        // Folder 1 now holds all four files of clip A: its own two plus the two moved.
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 4);
        // Index 1 of the signal's arguments is the message text.
        QCOMPARE(logs.last().at(1).toString(),
                 QStringLiteral("Rebalance complete: 2 moved, 0 failed, databases reset in 2 folders"));
        QCOMPARE(button->text(), QStringLiteral("Close"));
    }

    // Holding the probe keeps a live run in pre-flight so close() arrives before any move: Cancel
    // turns into a disabled Cancelling... until the run stops, and it ends with nothing moved.
    void cancellingARealRun()
    {
        if (!probesCanBeHeld)
            QSKIP("this platform lets no test hold a rename");
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addLone("1", 5030);
        RebalanceDialog dialog({{"Vol", tree.mxfRoot()}}, {{tree.mxfRoot(), tree.files}}, QStringLiteral("Vol"));
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "rebalanceButton");
        auto* cancel = child<QPushButton>(&dialog, "cancelButton");
        QTRY_VERIFY(button->isEnabled());
        // Set before the click so the run is held from its first probe rename.
        holdProbes.store(true);
        Box confirm;
        answerNextBox(QStringLiteral("Rebalance"), &confirm);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(confirm.seen);
        dialog.close();
        QVERIFY(dialog.isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("Cancelling..."));
        QVERIFY(!cancel->isEnabled());
        // Released only after the cancel request, so the run sees it before moving anything.
        holdProbes.store(false);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "progressLabel")->text(),
                                  QStringLiteral("Cancelled — 0 moved, 0 failed"), 30000);
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 5030);
        // The cards say what the folders hold, not what the plan would have made.
        QCOMPARE(card(dialog, "1")->current(), 5030);
        QCOMPARE(card(dialog, "2")->countsText(), QStringLiteral("0 → 31"));
    }

    // Cancelled after three of seven moves: each card keeps the count the run
    // reached, including the moves made since the last progress report.
    void cancelledRunKeepsTheLiveCounts()
    {
        RebalanceDialog dialog(sevenMovePlan());
        FolderCard* one = card(dialog, "1");
        FolderCard* two = card(dialog, "2");
        QVERIFY(one && two);
        startDemoRunHeld(dialog);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "onProgress", Q_ARG(int, 2), Q_ARG(int, 7),
                                          Q_ARG(QString, QStringLiteral("x.mxf"))));
        // onFinished reports three moved while the last progress report said two, so the cards
        // have to catch up with the third move: folder 1 at 10 → 7, folder 2 at 0 → 3.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "onFinished", Q_ARG(int, 3), Q_ARG(int, 0), Q_ARG(bool, true)));
        QCOMPARE(one->current(), 7);
        QCOMPARE(two->current(), 3);
        // After a cancel a card still shows its planned target: folder 2 reads 3 → 7.
        QCOMPARE(two->countsText(), QStringLiteral("3 → 7"));
        QCOMPARE(child<QPushButton>(&dialog, "rebalanceButton")->text(), QStringLiteral("Close"));
    }

    // A run in which a move failed: the cards show the files on disk.
    void failedMovesShowTheCountsOnDisk()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 2);
        tree.addClip("2", "A", 3);
        RebalanceDialog dialog({{"Vol", tree.mxfRoot()}}, {{tree.mxfRoot(), tree.files}}, QStringLiteral("Vol"));
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "rebalanceButton");
        QTRY_VERIFY(button->isEnabled());
        FolderCard* one = card(dialog, "1");
        FolderCard* two = card(dialog, "2");
        QVERIFY(one && two);
        // The plan moves clip A's three files from folder 2 into folder 1, giving 2 → 5.
        QCOMPARE(one->countsText(), QStringLiteral("2 → 5"));
        // One of the three planned files is deleted before the run.
        QVERIFY(QFile::remove(tree.files[3].filePath));
        Box confirm;
        answerNextBox(QStringLiteral("Rebalance"), &confirm);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(confirm.seen);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "progressLabel")->text(),
                                  QStringLiteral("Done — 2 moved, 1 failed"), 30000);
        // The card counts may update after the label, so this check retries: folder 1 holds 2 + 2
        // = 4 and folder 2 none, since its third file no longer exists.
        QTRY_COMPARE(one->current(), 4);
        QCOMPARE(two->current(), 0);
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 4);
    }

    // After a run: Close works on every volume, and the volume just changed
    // asks for a re-scan instead of showing the moves already made.
    void afterARunCloseWorksAndTheRunVolumeWantsARescan()
    {
        QTemporaryDir tmp;
        RebalanceTree moving(tmp.filePath("Moving"));
        moving.addClip("1", "A", 1);
        moving.addClip("2", "A", 2);
        RebalanceTree calm(tmp.filePath("Calm"));
        calm.addClip("1", "B", 2);
        const QHash<QString, QString> roots{{"Moving", moving.mxfRoot()}, {"Calm", calm.mxfRoot()}};
        const QHash<QString, QList<MediaFile>> files{{moving.mxfRoot(), moving.files}, {calm.mxfRoot(), calm.files}};
        RebalanceDialog dialog(roots, files, QStringLiteral("Moving"));
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "rebalanceButton");
        auto* combo = child<QComboBox>(&dialog, "volumeCombo");
        QTRY_VERIFY(button->isEnabled());
        Box confirm;
        answerNextBox(QStringLiteral("Rebalance"), &confirm);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(confirm.seen);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "progressLabel")->text(),
                                  QStringLiteral("Done — 2 moved, 0 failed"), 30000);

        // Switching to another volume keeps the button as Close and enabled while that volume's
        // plan is computed.
        combo->setCurrentText(QStringLiteral("Calm"));
        QVERIFY(button->isEnabled());
        QTRY_COMPARE(summary(dialog), QStringLiteral("The Force is balanced..."));
        QCOMPARE(button->text(), QStringLiteral("Close"));
        QVERIFY(button->isEnabled());

        // Returning to the run's volume computes no plan: the summary asks for a re-scan and no
        // card is laid out. Waiting for the pool and events rules out a late plan replacing that
        // message.
        combo->setCurrentText(QStringLiteral("Moving"));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(summary(dialog),
                 QStringLiteral("'Moving' has been rebalanced: close this window to scan it again before a new plan."));
        QVERIFY(cardsInGrid(dialog).isEmpty());
        QVERIFY(button->isEnabled());
        // Close still accepts the dialog.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestRebalanceDialog)
#include "tst_rebalancedialog.moc"
