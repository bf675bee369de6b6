/*
 * Drives the bin filter dialog through a shown main window. Bins are loaded by addBin, by the file
 * chooser or by drops, and ticked bins become a chain of Intersect, Add and Subtract steps. Each
 * case checks the chain, the table's visible clips, the filter chips and the console lines that
 * follow it. initTestCase points the home folders into one temporary root kept for the whole run
 * and makes its bins folder. init builds a fresh window for each case and cleanup destroys it.
 * Bins hold ids made from small seeds, and idsOf gives the expected accepted sets, counting each
 * seed's id in both byte orders.
 */
#include "tests/support/windowtestsupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "readers/umid.h"
#include "tests/support/avbwriter.h"
#include "ui/binfilter/binfilterdialog.h"

using namespace windowtest;

namespace {

// The text of the id that AvbWriter derives from `seed`. Equal seeds give equal texts, so a bin
// and a file built from one seed match.
QString idText(quint32 seed)
{
    return umidToText(AvbWriter::labelStyleId(seed));
}

// Each seed adds its id and the same id in the other byte order. So {1, 2} gives four texts, which
// is why one bin with two ids logs 4 MOBs accepted.
QSet<QString> idsOf(const QList<quint32>& seeds)
{
    QSet<QString> ids;
    for (quint32 seed : seeds) {
        ids.insert(idText(seed));
        ids.insert(umidAlternateByteOrder(idText(seed)));
    }
    return ids;
}

// A file whose own mob id is the bin id of `seed` (in the order the bin stores it).
MediaFile clipOf(const QString& clip, quint32 seed)
{
    // Only the file's own mob id is set; media() supplies everything else, including the clip name
    // that visibleClips reports.
    MediaFile file = media(clip);
    file.mobId = idText(seed);
    return file;
}

} // namespace

// Qt Test calls initTestCase once, then init, one case and cleanup for each private slot in turn.
class TestBinFilter : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so bins written by earlier cases stay in its bins folder.
    QTemporaryDir root;
    // Rebuilt by init for every case.
    std::unique_ptr<MainWindow> window;

    // Writes 48 filler bytes, then each seed's id followed by 40 filler bytes, and returns the
    // path, or an empty text if writing fails. An empty seed list gives a bin that names no id.
    QString writeBin(const QString& name, const QList<quint32>& seeds)
    {
        AvbWriter bin;
        bin.filler(48, 7);
        for (quint32 seed : seeds)
            bin.contiguousId(AvbWriter::labelStyleId(seed)).filler(40, seed);
        const QString path = root.filePath(QStringLiteral("bins/") + name);
        return bin.writeFile(path) ? path : QString();
    }

    BinFilterDialog* openDialog()
    {
        QTest::mouseClick(child<QPushButton>(window.get(), "filterByBinButton"), Qt::LeftButton);
        // Looked up as a child of the window, so this is null if the click made no dialog.
        return window->findChild<BinFilterDialog*>();
    }

    template <typename T>
    T* part(BinFilterDialog* dialog, const char* name)
    {
        return child<T>(dialog, name);
    }

    static QStringList texts(const QListWidget* list)
    {
        QStringList out;
        for (int row = 0; row < list->count(); ++row)
            out.append(list->item(row)->text());
        return out;
    }

    // Only push buttons in the chips row count, so spacers and other items of its layout are
    // passed over.
    QStringList chipTexts()
    {
        QStringList out;
        QLayout* layout = child<QWidget>(window.get(), "chipsRow")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* chip = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
                out.append(chip->text());
        }
        return out;
    }

    // The minus button of a list's bar ("BinFilterSegBar" or "ChainFilterSegBar").
    QToolButton* minusOf(BinFilterDialog* dialog, const char* bar)
    {
        for (QToolButton* button : child<QWidget>(dialog, bar)->findChildren<QToolButton*>()) {
            // Matches U+2212, the minus sign, not an ASCII hyphen; with no such button qFatal ends
            // the run.
            if (button->text() == QStringLiteral("\u2212"))
                return button;
        }
        qFatal("no minus button in %s", bar);
        return nullptr;
    }

    // clip1 to clip6, each with the id of its own number, so a bin of seeds {1, 2} should leave
    // clip1 and clip2 visible.
    QList<MediaFile> sixClips()
    {
        QList<MediaFile> files;
        for (quint32 seed = 1; seed <= 6; ++seed)
            files.append(clipOf(QStringLiteral("clip%1").arg(seed), seed));
        return files;
    }

    // Argument 1 of the latest emission is the accepted id set; reading it needs the registration
    // made in initTestCase.
    static QSet<QString> lastAccepted(const QSignalSpy& spy) { return spy.constLast().at(1).value<QSet<QString>>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        // Called before any window exists, so every window reads the temporary home and lists no
        // volume of the machine.
        useTemporaryHome(root);
        // QSignalSpy can store a QSet<QString> argument only once the type is registered.
        qRegisterMetaType<QSet<QString>>();
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bins"))));
    }

    void init()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Destroying the window also destroys the dialog it parents, so each case starts with no
    // dialog.
    void cleanup() { window.reset(); }

    void aNewDialogWaitsForBins()
    {
        // No dialog exists until the button is first clicked.
        QVERIFY(!window->findChild<BinFilterDialog*>());
        QVERIFY(child<QPushButton>(window.get(), "filterByBinButton")->isVisible());
        BinFilterDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Filter by Bin"));
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->windowFlags().testFlag(Qt::Tool));
        QVERIFY(dialog->acceptDrops());
        // 720 by 640, unless the contents need more height in this style.
        QCOMPARE(dialog->width(), 720);
        QCOMPARE(dialog->height(), qMax(640, dialog->minimumSizeHint().height()));
        // An empty dialog has nothing loaded or ticked, and its hint points at the next action.
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("0 loaded, 0 ticked"));
        QCOMPARE(part<QLabel>(dialog, "hintLabel")->text(),
                 QStringLiteral("Tick a bin, then choose an operation above."));
        // With nothing ticked, every operation button is off.
        for (const char* name : {"intersectButton", "subtractButton", "addButton"})
            QVERIFY2(!part<QPushButton>(dialog, name)->isEnabled(), name);
        QVERIFY(part<QPushButton>(dialog, "doneButton")->isDefault());
        // Both minus buttons stay off until a row is selected.
        QVERIFY(!minusOf(dialog, "BinFilterSegBar")->isEnabled());
        QVERIFY(!minusOf(dialog, "ChainFilterSegBar")->isEnabled());
        QVERIFY(child<QWidget>(dialog, "BinFilterSegBar")
                    ->styleSheet()
                    .startsWith(QStringLiteral("#BinFilterSegBar {  background: palette(window);")));
        QVERIFY(child<QWidget>(dialog, "ChainFilterSegBar")
                    ->styleSheet()
                    .contains(QStringLiteral("#ChainFilterSegBar QToolButton:disabled { color: palette(mid); }")));
    }

    // The first bin into an empty chain makes an Intersect step by itself;
    // the table, the chip and the console follow.
    void theFirstBinIntersects()
    {
        QVERIFY(deliver(window.get(), sixClips()));
        const QString a = writeBin(QStringLiteral("A.avb"), {1, 2});
        BinFilterDialog* dialog = openDialog();
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        const qsizetype before = consoleLines(window.get()).size();

        dialog->addBin(a);
        QCOMPARE(chain.count(), 0); // the step comes from the event loop
        // Waits up to two seconds for that queued step.
        QVERIFY(chain.wait(2000));
        QCOMPARE(chain.count(), 1);
        QCOMPARE(chain.constLast().at(0).toBool(), true);
        // Seeds 1 and 2 in both byte orders give four ids.
        QCOMPARE(lastAccepted(chain), idsOf({1, 2}));
        // Argument 2 lists the names of the bins used in the chain.
        QCOMPARE(chain.constLast().at(2).toStringList(), QStringList{QStringLiteral("A")});
        QCOMPARE(dialog->chain().size(), 1);
        QCOMPARE(texts(part<QListWidget>(dialog, "stepsList")), QStringList{QStringLiteral("1.  Intersect:  A")});
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("1 loaded, 1 ticked"));
        QVERIFY(part<QLabel>(dialog, "hintLabel")->text().isEmpty());
        QVERIFY(part<QPushButton>(dialog, "subtractButton")->isEnabled());

        // deliver sorted the table by its first column, so the two clips appear in this order.
        QCOMPARE(visibleClips(window.get()), (QStringList{"clip1", "clip2"}));
        QCOMPARE(chipTexts(), QStringList{QStringLiteral("Bin: A  \u2715")});
        const QStringList lines = consoleLinesSince(window.get(), before);
        // One info line with the count, then three debug samples: the bin id, the file id and the
        // file master mob id.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("[INFO] [binfilter] Bin filter active \u2014 4 MOBs accepted"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("[DBG ] [binfilter] Bin MOB sample   : 060e2b340401")));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("[DBG ] [binfilter] File mobId sample: 060e2b340401")));
        QCOMPARE(lines.at(3), QStringLiteral("[DBG ] [binfilter] File masterMobId   : "));
    }

    void aPathLoadsOnce()
    {
        const QString a = writeBin(QStringLiteral("A.avb"), {1});
        BinFilterDialog* dialog = openDialog();
        dialog->addBin(a);
        // The same path given twice loads only once.
        dialog->addBin(a);
        QCOMPARE(dialog->loadedBins().size(), 1);
        // The same file spelled another way is another bin.
        dialog->addBin(root.filePath(QStringLiteral("bins//A.avb")));
        QCOMPARE(dialog->loadedBins().size(), 2);
        // Both spellings are ticked as they load.
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("2 loaded, 2 ticked"));
        // An unreadable file is passed over without a word.
        const QString broken = root.filePath(QStringLiteral("bins/broken.avb"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Domain, but not a bin header");
        file.close();
        // QTest fails the case unless this warning is printed while the broken file is added.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^not an Avid bin")));
        dialog->addBin(broken);
        // The broken file does not join the list.
        QCOMPARE(dialog->loadedBins().size(), 2);
    }

    // The sample names a file that has a mob id: files without one (media
    // no database placed) come first in the table and are passed over.
    void theMobIdSampleSkipsFilesWithout()
    {
        QList<MediaFile> files{media(QStringLiteral("unplaced")), media(QStringLiteral("unplaced too"))};
        for (MediaFile& file : files)
            file.mobId.clear();
        // Six clips with ids follow the two files without one.
        files.append(sixClips());
        QVERIFY(deliver(window.get(), files));
        BinFilterDialog* dialog = openDialog();
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        const qsizetype before = consoleLines(window.get()).size();
        dialog->addBin(writeBin(QStringLiteral("S.avb"), {3}));
        QVERIFY(chain.wait(2000));
        const QStringList lines = consoleLinesSince(window.get(), before);
        // clip1 is the first file that has an id, so its id is the sample.
        QVERIFY2(lines.contains(QStringLiteral("[DBG ] [binfilter] File mobId sample: ") + idText(1)),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // No sample line may end with an empty id.
        for (const QString& line : lines)
            QVERIFY2(!line.endsWith(QLatin1String("mobId sample: ")), qPrintable(line));

        // No file with a mob id: no file sample at all.
        QVERIFY(deliver(window.get(), {files.first()}));
        // The console size before T is added, so only the lines this bin causes are checked.
        const qsizetype again = consoleLines(window.get()).size();
        dialog->addBin(writeBin(QStringLiteral("T.avb"), {4}));
        // True once an activation line appears after `from`. It is polled because the step, and so
        // its lines, come from the event loop.
        const auto activeSince = [this](qsizetype from) {
            for (const QString& line : consoleLinesSince(window.get(), from)) {
                if (line.startsWith(QLatin1String("[INFO] [binfilter] Bin filter active")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(activeSince(again));
        // The only file left has no id, so neither file sample line is written.
        for (const QString& line : consoleLinesSince(window.get(), again))
            QVERIFY2(!line.contains(QLatin1String("File mobId sample"))
                         && !line.contains(QLatin1String("File masterMobId")),
                     qPrintable(line));
    }

    // Keyboard only: Tab reaches the bars' buttons, Space on "+" opens the
    // file chooser whose Enter adds the bin, and Space on "−" removes it.
    void barsWorkFromTheKeyboard()
    {
        const QString a = writeBin(QStringLiteral("K.avb"), {1});
        BinFilterDialog* dialog = openDialog();
        // Keys reach the dialog only while it is the active window, and activation can take
        // seconds, hence the long timeout.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog, activationTimeoutMs));
        auto* list = part<QListWidget>(dialog, "binList");
        QToolButton* plus = nullptr;
        // The plus button of the bins bar, found by its text.
        for (QToolButton* button : child<QWidget>(dialog, "BinFilterSegBar")->findChildren<QToolButton*>()) {
            if (button->text() == QStringLiteral("+"))
                plus = button;
        }
        QVERIFY(plus);
        list->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Tab from the bin list lands on the plus button first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), plus);

        // The chooser is a modal dialog of its own: the file named, Enter.
        bool chose = false;
        // Queued before the key press because Space opens the chooser with its own exec(). That
        // exec() returns only after this lambda runs inside its event loop and presses Enter.
        QTimer::singleShot(0, dialog, [&chose, a] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            chooser->setDirectory(QFileInfo(a).absolutePath());
            chooser->selectFile(QFileInfo(a).fileName());
            QTest::keyClick(chooser, Qt::Key_Return);
            chose = true;
        });
        QTest::keyClick(plus, Qt::Key_Space);
        // True only if the chooser appeared and was answered before keyClick returned.
        QVERIFY(chose);
        QCOMPARE(dialog->loadedBins().size(), 1);
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("1 loaded, 1 ticked"));

        // The bin selected, Tab walks on to the enabled minus beside "+".
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog, activationTimeoutMs));
        list->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Selecting the loaded bin enables its minus button, which then follows plus in the Tab
        // order.
        list->setCurrentRow(0);
        QVERIFY(minusOf(dialog, "BinFilterSegBar")->isEnabled());
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), plus);
        QTest::keyClick(plus, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), minusOf(dialog, "BinFilterSegBar"));
        // Space on the minus removes the selected bin.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(dialog->loadedBins().isEmpty());

        // The steps list's minus is reached the same way.
        auto* steps = part<QListWidget>(dialog, "stepsList");
        QToolButton* stepMinus = minusOf(dialog, "ChainFilterSegBar");
        // Forced on, since there is no step to select; only the Tab order is checked here.
        stepMinus->setEnabled(true);
        steps->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(steps, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stepMinus);
    }

    void threeBinsAtOnceMakeOneStep()
    {
        const QStringList paths = {writeBin(QStringLiteral("A.avb"), {1}), writeBin(QStringLiteral("B.avb"), {2}),
                                   writeBin(QStringLiteral("C.avb"), {3})};
        BinFilterDialog* dialog = openDialog();
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        // All three adds run before the event loop does, so the queued step takes all three bins.
        for (const QString& path : paths)
            dialog->addBin(path);
        QVERIFY(chain.wait(2000));
        // A further 50 ms gives a second emission time to show; there must be none.
        QTest::qWait(50);
        QCOMPARE(chain.count(), 1);
        QCOMPARE(dialog->chain().size(), 1);
        QCOMPARE(dialog->chain().first().binNames, (QStringList{"A", "B", "C"}));
        QCOMPARE(lastAccepted(chain), idsOf({1, 2, 3}));
    }

    // Intersect P, Add Q, Subtract R: (P + Q) - R, through the buttons and
    // the ticks as a person sets them.
    void stepsApplyInOrder()
    {
        QVERIFY(deliver(window.get(), sixClips()));
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        // P = {1, 2, 3} makes the first Intersect step once the event loop runs.
        dialog->addBin(writeBin(QStringLiteral("P.avb"), {1, 2, 3}));
        QVERIFY(chain.wait(2000));
        // Q = {4, 5} and R = {2, 5, 6} load ticked but join no step.
        dialog->addBin(writeBin(QStringLiteral("Q.avb"), {4, 5}));
        dialog->addBin(writeBin(QStringLiteral("R.avb"), {2, 5, 6}));
        // Gives the event loop time to make any step it would make.
        QTest::qWait(20);
        QCOMPARE(dialog->chain().size(), 1); // later bins join no step by themselves

        // Ticks one row by its index and clears the rest; the rows are in load order: P, Q, R.
        auto tickOnly = [list](int row) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(i == row ? Qt::Checked : Qt::Unchecked);
        };
        const int emitted = int(chain.count());
        // Row 1 is Q.
        tickOnly(1);
        QCOMPARE(chain.count(), emitted); // ticks change only what the next step takes
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("3 loaded, 1 ticked"));
        // Add: {1, 2, 3} with {4, 5} gives {1, 2, 3, 4, 5}.
        QTest::mouseClick(part<QPushButton>(dialog, "addButton"), Qt::LeftButton);
        tickOnly(2);
        // Row 2 is R. Subtract leaves {1, 3, 4}, because {1, 2, 3, 4, 5} without {2, 5, 6} is {1,
        // 3, 4}.
        QTest::mouseClick(part<QPushButton>(dialog, "subtractButton"), Qt::LeftButton);

        QCOMPARE(lastAccepted(chain), idsOf({1, 3, 4}));
        QCOMPARE(chain.constLast().at(2).toStringList(), (QStringList{"P", "Q", "R"}));
        QCOMPARE(texts(part<QListWidget>(dialog, "stepsList")),
                 (QStringList{"1.  Intersect:  P", "2.  Add:  Q", "3.  Subtract:  R"}));
        // Seeds 1, 3 and 4 match clip1, clip3 and clip4.
        QCOMPARE(visibleClips(window.get()), (QStringList{"clip1", "clip3", "clip4"}));
        QCOMPARE(chipTexts(), (QStringList{"Bin: P  \u2715", "Bin: Q  \u2715", "Bin: R  \u2715"}));

        // Nothing ticked: no operation is offered, and a forced one adds nothing.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        for (const char* name : {"intersectButton", "subtractButton", "addButton"})
            QVERIFY2(!part<QPushButton>(dialog, name)->isEnabled(), name);
        // Called directly to get past the disabled buttons; with nothing ticked the chain keeps
        // its three steps.
        dialog->applyOperation(BinFilterOp::Intersect);
        QCOMPARE(dialog->chain().size(), 3);
    }

    // A chain that starts with Subtract starts from every loaded bin's ids;
    // removing a loaded bin then changes that start, and no step.
    void aLeadingSubtractStartsFromEveryLoadedBin()
    {
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        auto* steps = part<QListWidget>(dialog, "stepsList");
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        // A = {1, 2} becomes the first Intersect step.
        dialog->addBin(writeBin(QStringLiteral("A.avb"), {1, 2}));
        QVERIFY(chain.wait(2000));
        dialog->addBin(writeBin(QStringLiteral("B.avb"), {2, 3}));
        dialog->addBin(writeBin(QStringLiteral("C.avb"), {4}));
        // Only B = {2, 3} is left ticked.
        list->item(0)->setCheckState(Qt::Unchecked);
        list->item(2)->setCheckState(Qt::Unchecked);
        // After Intersect A, Subtract B leaves {1}, because {1, 2} without {2, 3} is {1}.
        dialog->applyOperation(BinFilterOp::Subtract);
        QCOMPARE(lastAccepted(chain), idsOf({1}));

        // Remove the first step through the steps bar.
        QToolButton* removeStep = minusOf(dialog, "ChainFilterSegBar");
        // The steps minus is off until a step row is selected.
        QVERIFY(!removeStep->isEnabled());
        steps->setCurrentRow(0);
        QVERIFY(removeStep->isEnabled());
        // Without the Intersect, the chain starts with Subtract B. Its start is A, B and C
        // together, so {1, 2, 3, 4} without {2, 3} gives {1, 4}.
        removeStep->click();
        QCOMPARE(texts(steps), QStringList{QStringLiteral("1.  Subtract:  B")});
        QCOMPARE(lastAccepted(chain), idsOf({1, 4}));

        // Remove bin C (the third of three): the start loses its ids.
        QToolButton* removeBins = minusOf(dialog, "BinFilterSegBar");
        QVERIFY(!removeBins->isEnabled());
        list->clearSelection();
        list->item(2)->setSelected(true);
        QVERIFY(removeBins->isEnabled());
        // The start is now A and B, so {1, 2, 3} without {2, 3} gives {1}. The step itself keeps
        // B's ids and name.
        removeBins->click();
        QCOMPARE(lastAccepted(chain), idsOf({1}));
        QCOMPARE(dialog->chain().first().mobIds, idsOf({2, 3}));
        QCOMPARE(dialog->chain().first().binNames, QStringList{QStringLiteral("B")});
        // The selected bin is gone, so the bins minus is off again.
        QVERIFY(!removeBins->isEnabled());
        // A and B stay loaded, and only B is ticked.
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("2 loaded, 1 ticked"));
    }

    void removingTheMiddleBinRenumbersTheRest()
    {
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        // Each bin's seed is the character code of its name's first letter, so the three ids
        // differ.
        for (const char* name : {"A.avb", "B.avb", "C.avb"})
            dialog->addBin(writeBin(QLatin1String(name), {quint32(name[0])}));
        // C is unticked and B is selected for removal.
        list->item(2)->setCheckState(Qt::Unchecked);
        list->item(1)->setSelected(true);
        minusOf(dialog, "BinFilterSegBar")->click();
        QCOMPARE(texts(list), (QStringList{"A", "C"}));
        // The user role holds the row's index into loadedBins, and the indexes are renumbered
        // after the removal.
        QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 0);
        QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 1);
        // Each tick stays with its bin: A is ticked and C is not.
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(dialog->loadedBins().at(1).name, QStringLiteral("C"));
        QCOMPARE(dialog->tickedBinNames(), QStringList{QStringLiteral("A")});
    }

    void subtractWaitsForAStep()
    {
        BinFilterDialog* dialog = openDialog();
        auto* subtract = part<QPushButton>(dialog, "subtractButton");
        dialog->addBin(writeBin(QStringLiteral("A.avb"), {1}));
        // Intersect is offered as soon as a ticked bin is loaded; Subtract needs a step to act on.
        QVERIFY(part<QPushButton>(dialog, "intersectButton")->isEnabled());
        QVERIFY(!subtract->isEnabled());
        // Polled because the first step comes from the event loop.
        QTRY_COMPARE(dialog->chain().size(), 1);
        QVERIFY(subtract->isEnabled());
        // With no steps left, Subtract is off again.
        dialog->clearSteps();
        QVERIFY(!subtract->isEnabled());
    }

    void clearingAnEmptyChainSaysNothing()
    {
        BinFilterDialog* dialog = openDialog();
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        dialog->clearSteps();
        // There are no steps to clear, so nothing is emitted.
        QCOMPARE(chain.count(), 0);
    }

    void aBinInTwoStepsIsNamedOnce()
    {
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        // B = {1, 2} becomes step 1, Intersect B.
        dialog->addBin(writeBin(QStringLiteral("B.avb"), {1, 2}));
        QVERIFY(chain.wait(2000));
        dialog->addBin(writeBin(QStringLiteral("A.avb"), {2}));
        list->item(0)->setCheckState(Qt::Unchecked);
        // Row 0, which is B, is unticked, so step 2 adds A alone.
        dialog->applyOperation(BinFilterOp::Add);
        list->item(0)->setCheckState(Qt::Checked);
        // With both ticked, step 3 intersects B and A.
        dialog->applyOperation(BinFilterOp::Intersect);
        // B is used in steps 1 and 3, yet the names list each bin once, in the order of first use.
        QCOMPARE(chain.constLast().at(2).toStringList(), (QStringList{"B", "A"}));
        QCOMPARE(texts(part<QListWidget>(dialog, "stepsList")).last(), QStringLiteral("3.  Intersect:  B, A"));
    }

    // A bin that references nothing makes no step.
    void anEmptyBinMakesNoStep()
    {
        BinFilterDialog* dialog = openDialog();
        QSignalSpy chain(dialog, &BinFilterDialog::filterChainChanged);
        // The bin is loaded and listed, but it has no id, so it makes no step.
        dialog->addBin(writeBin(QStringLiteral("Empty.avb"), {}));
        // Gives a queued step time enough to appear.
        QTest::qWait(50);
        QCOMPARE(dialog->loadedBins().size(), 1);
        QVERIFY(dialog->chain().isEmpty());
        QCOMPARE(chain.count(), 0);
    }

    void countsAreGroupedInTheStatusLine()
    {
        BinFilterDialog* dialog = openDialog();
        // All 1200 adds run before the event loop does, so one step takes them all.
        for (int i = 0; i < 1200; ++i)
            dialog->addBin(writeBin(QStringLiteral("many%1.avb").arg(i), {quint32(1000 + i)}));
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("1,200 loaded, 1,200 ticked"));
        QTRY_COMPARE(dialog->chain().size(), 1);
        QCOMPARE(dialog->chain().first().binNames.size(), 1200);
    }

    // Drops of local files: .avb in any letter case load, in order; others
    // are passed over, and a drag of only others is refused.
    void dropsLoadBinFiles()
    {
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        const QString a = writeBin(QStringLiteral("A.avb"), {1});
        const QString b = writeBin(QStringLiteral("B.AVB"), {2});
        const QString text = root.filePath(QStringLiteral("bins/notes.txt"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        QMimeData others;
        // A text file and a URL that is not local: nothing in this drag can be loaded.
        others.setUrls({QUrl::fromLocalFile(text), QUrl(QStringLiteral("https://example.org/x.avb"))});
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &others, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &refused);
        // The drag is refused, and the list is not highlighted.
        QVERIFY(!refused.isAccepted());
        QVERIFY(list->styleSheet().isEmpty());

        QMimeData mixed;
        // A mixed drag: the text file is skipped, and the bins load in the drag's order, B before
        // A.
        mixed.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        // The list is highlighted while a loadable drag hovers over it.
        QVERIFY(list->styleSheet().contains(QStringLiteral("border: 2px solid #4A90E2")));

        QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &move);
        QVERIFY(move.isAccepted());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(dialog, &leave);
        // Leaving removes the highlight.
        QVERIFY(list->styleSheet().isEmpty());

        // The drag enters again, as a real drag does before it drops, and the drop must then clear
        // the highlight.
        QCoreApplication::sendEvent(dialog, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(list->styleSheet().isEmpty());
        QCOMPARE(texts(list), (QStringList{"B", "A"}));
        // The two dropped bins start an empty chain, so one queued step takes both.
        QTRY_COMPARE(dialog->chain().size(), 1);
        QCOMPARE(dialog->chain().first().mobIds, idsOf({1, 2}));
    }

    // The dialog is made once: opened again (by the menu's shortcut) it shows
    // what it held; Done only hides it, and the chain stays applied.
    void theDialogIsKeptAndDoneHidesIt()
    {
        QVERIFY(deliver(window.get(), sixClips()));
        BinFilterDialog* dialog = openDialog();
        // Seed 3 leaves only clip3 in the table.
        dialog->addBin(writeBin(QStringLiteral("A.avb"), {3}));
        QTRY_COMPARE(dialog->chain().size(), 1);
        // Done hides the dialog and leaves the chain as it was.
        QTest::mouseClick(part<QPushButton>(dialog, "doneButton"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(visibleClips(window.get()), QStringList{QStringLiteral("clip3")});

        // The main window must be active for its shortcut to reach it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), windowtest::activationTimeoutMs));
        // The shortcut shows the same dialog, still holding its bin and its step.
        QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
        QVERIFY(dialog->isVisible());
        QCOMPARE(window->findChildren<BinFilterDialog*>().size(), 1);
        QCOMPARE(dialog->loadedBins().size(), 1);
        QCOMPARE(dialog->chain().size(), 1);

        // Escape hides it too, the chain stays applied, and the main window's
        // own Escape (which empties the search) is not run.
        auto* search = child<QLineEdit>(window.get(), "searchField");
        // This text would be cleared by the main window's Escape if the key reached it.
        search->setText(QStringLiteral("clip"));
        dialog->activateWindow();
        // Active in its own right, not only through its parent.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialog));
        // Escape on the dialog only hides it.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(search->text(), QStringLiteral("clip"));
        QCOMPARE(visibleClips(window.get()), QStringList{QStringLiteral("clip3")});
        QCOMPARE(window->findChildren<BinFilterDialog*>().size(), 1);
    }

    // A scan's reset and the bin chip's removal clear the steps, not the bins.
    void scansAndTheChipClearTheSteps()
    {
        QVERIFY(deliver(window.get(), sixClips()));
        BinFilterDialog* dialog = openDialog();
        dialog->addBin(writeBin(QStringLiteral("A.avb"), {1, 2}));
        QTRY_COMPARE(dialog->chain().size(), 1);
        QCOMPARE(chipTexts().size(), 1);

        qsizetype before = consoleLines(window.get()).size();
        // A new scan resets the model, which clears the chain and its chip but keeps bin A loaded
        // and ticked.
        QVERIFY(deliver(window.get(), sixClips()));
        QVERIFY(dialog->chain().isEmpty());
        QCOMPARE(dialog->loadedBins().size(), 1);
        QVERIFY(chipTexts().isEmpty());
        QCOMPARE(visibleClips(window.get()).size(), 6);
        QVERIFY(
            consoleLinesSince(window.get(), before).contains(QStringLiteral("[INFO] [binfilter] Bin filter cleared")));

        // A is still ticked, so Intersect brings back clip1 and clip2.
        dialog->applyOperation(BinFilterOp::Intersect);
        QCOMPARE(visibleClips(window.get()).size(), 2);
        QLayout* chips = child<QWidget>(window.get(), "chipsRow")->layout();
        before = consoleLines(window.get()).size();
        // Clicking the chip clears the chain and logs exactly one line.
        qobject_cast<QPushButton*>(chips->itemAt(0)->widget())->click();
        QVERIFY(dialog->chain().isEmpty());
        QCOMPARE(visibleClips(window.get()).size(), 6);
        QVERIFY(chipTexts().isEmpty());
        QCOMPARE(consoleLinesSince(window.get(), before),
                 QStringList{QStringLiteral("[INFO] [binfilter] Bin filter cleared")});
    }

    // A bin in Avid's own layout: the document header counting `objects`
    // objects, each a class tag, a size and that many bytes; one of them
    // holds the id of `seed`.
    static QByteArray structuredBin(int objects, quint32 seed)
    {
        // A 16-bit value, low byte first; u32 below does the same with four bytes.
        auto u16 = [](quint16 v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8)); };
        auto u32 = [](quint32 v) {
            QByteArray b;
            for (int i = 0; i < 4; ++i)
                b.append(char((v >> (8 * i)) & 0xff));
            return b;
        };
        // A text is written as its 16-bit length followed by its bytes.
        auto text = [&](const QByteArray& t) { return u16(quint16(t.size())) + t; };
        QByteArray bytes = AvbWriter::header(AvbWriter::LittleEndian);
        bytes += text("AObjDoc") + QByteArray(1, 4) + text("2026/12/17 04:00:00");
        bytes += u32(quint32(objects)) + u32(quint32(objects)) + QByteArray("IIII") + QByteArray(16, '\0');
        bytes += text("Media Composer") + QByteArray(16, '\0');
        for (int i = 0; i < objects; ++i) {
            // The middle object, index 10 of 20, holds the id and 500 filler bytes; every other
            // object holds only filler.
            const QByteArray body = i == objects / 2 ? AvbWriter::labelStyleId(seed) + AvbWriter::fillerBytes(500, 3)
                                                     : AvbWriter::fillerBytes(540, quint32(i + 10));
            // Each object is a class tag, its 32-bit length, then the body.
            bytes += QByteArray("BOMC") + u32(quint32(body.size())) + body;
        }
        return bytes;
    }

    // A bin cut short is listed as damaged, unticked and out of the filter,
    // and the console says so; an empty or unreadable .avb is named there.
    void aDamagedBinIsNotTakenWhole()
    {
        QVERIFY(deliver(window.get(), sixClips()));
        const QString whole = root.filePath(QStringLiteral("bins/Whole.avb"));
        const QString cut = root.filePath(QStringLiteral("bins/Cut.avb"));
        // Twenty objects, with the id of seed 2 in the middle one.
        const QByteArray bytes = structuredBin(20, 2);
        QVERIFY(writeFile(whole, bytes));
        // The id lies in the part that is left.
        QVERIFY(writeFile(cut, bytes.left(bytes.size() * 3 / 4)));

        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        const qsizetype before = consoleLines(window.get()).size();
        dialog->addBin(whole);
        // The whole bin makes the first step, so only clip2 shows.
        QTRY_COMPARE(dialog->chain().size(), 1);
        QCOMPARE(visibleClips(window.get()), QStringList{QStringLiteral("clip2")});

        // The cut copy is listed but marked damaged.
        dialog->addBin(cut);
        QCOMPARE(list->count(), 2);
        QListWidgetItem* damaged = list->item(1);
        QCOMPARE(damaged->text(), QStringLiteral("Cut (damaged)"));
        QCOMPARE(damaged->checkState(), Qt::Unchecked);
        // The item is not checkable, so the user cannot tick it into the filter.
        QVERIFY(!(damaged->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!damaged->toolTip().isEmpty());
        // The damaged bin counts neither as loaded nor as ticked.
        QCOMPARE(part<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("1 loaded, 1 ticked"));
        QVERIFY(dialog->loadedMobIds() == idsOf({2}));
        QVERIFY(consoleLinesSince(window.get(), before)
                    .contains(QStringLiteral("[WARN] [binfilter] Damaged bin, not read to its end; left unticked "
                                             "and out of the filter: %1")
                                  .arg(cut)));

        // A Subtract that starts the chain takes only whole bins as its start.
        dialog->clearSteps();
        // With the whole bin unticked, nothing is ticked.
        list->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(dialog->tickedCount(), 0);

        const QString empty = root.filePath(QStringLiteral("bins/Empty file.avb"));
        const QString junk = root.filePath(QStringLiteral("bins/Junk.avb"));
        // An empty file and a file that is not a bin.
        QVERIFY(writeFile(empty, QByteArray()));
        QVERIFY(writeFile(junk, QByteArray("not a bin at all")));
        dialog->addBin(empty);
        dialog->addBin(junk);
        // Neither joins the list, and the console names each with its own reason.
        QCOMPARE(list->count(), 2);
        const QStringList lines = consoleLinesSince(window.get(), before);
        QVERIFY(lines.contains(QStringLiteral("[WARN] [binfilter] Empty bin file, not loaded: %1").arg(empty)));
        QVERIFY(lines.contains(QStringLiteral("[WARN] [binfilter] Unreadable bin file, not loaded: %1").arg(junk)));
    }

    // The real bins cut short: each is marked damaged, none is taken whole.
    void realSampleBinsCutShort()
    {
        // The sample folder comes from CLIPHARBOUR_SAMPLES_DIR; with no .avb there the case skips.
        const QDir samples(QStringLiteral(CLIPHARBOUR_SAMPLES_DIR "/avb"));
        const QStringList names = samples.entryList({QStringLiteral("*.avb")}, QDir::Files, QDir::Name);
        if (names.isEmpty())
            QSKIP("no sample bins in " CLIPHARBOUR_SAMPLES_DIR "/avb");
        BinFilterDialog* dialog = openDialog();
        auto* list = part<QListWidget>(dialog, "binList");
        for (const QString& name : names) {
            const QByteArray bytes = readAll(samples.filePath(name));
            // Each sample must be longer than 3000 bytes, so that its first 3000 bytes are a real
            // cut.
            QVERIFY(bytes.size() > 3000);
            const QString cut = root.filePath(QStringLiteral("bins/cut-") + name);
            QVERIFY(writeFile(cut, bytes.left(3000)));
            dialog->addBin(samples.filePath(name));
            // Each sample and its cut copy are added, giving two rows per sample.
            dialog->addBin(cut);
        }
        QCOMPARE(list->count(), 2 * names.size());
        for (int row = 0; row < list->count(); ++row) {
            // Only the copies named with the cut- prefix are expected to be damaged and unticked.
            const bool isCut = list->item(row)->text().startsWith(QStringLiteral("cut-"));
            QCOMPARE(list->item(row)->data(BinFilterDialog::damagedRole).toBool(), isCut);
            QCOMPARE(list->item(row)->checkState(), isCut ? Qt::Unchecked : Qt::Checked);
        }
    }

    // The real bins written by the editing application: every id another
    // reader lists is accepted, and the files that carry them show.
    void realSampleBins()
    {
        const QDir samples(QStringLiteral(CLIPHARBOUR_SAMPLES_DIR "/avb"));
        // mob-ids.json lists each sample bin's file, with its ids as stored and in the other byte
        // order.
        QFile listFile(samples.filePath(QStringLiteral("mob-ids.json")));
        if (!listFile.open(QIODevice::ReadOnly))
            QSKIP("no sample bins in " CLIPHARBOUR_SAMPLES_DIR "/avb");
        const QJsonArray entries =
            QJsonDocument::fromJson(listFile.readAll()).object().value(QStringLiteral("bins")).toArray();
        QVERIFY(entries.size() >= 2);

        // One file per listed id of the first two bins, under its stored id.
        QSet<QString> firstBinIds;
        // The first bin's ids in both orders, so a file matches whichever order it carries.
        for (const char* key : {"ids_as_stored", "ids_other_order"}) {
            for (const QJsonValue& id : entries.at(0).toObject().value(QLatin1String(key)).toArray())
                firstBinIds.insert(id.toString());
        }
        QList<MediaFile> files;
        QStringList firstBinClips;
        for (int e = 0; e < 2; ++e) {
            const QJsonArray ids = entries.at(e).toObject().value(QStringLiteral("ids_as_stored")).toArray();
            for (int i = 0; i < ids.size(); ++i) {
                // Names such as bin0 id007 are padded to three digits. While a bin has fewer than
                // a thousand ids, append order is also sorted order, so firstBinClips needs no
                // sort.
                MediaFile file = media(QStringLiteral("bin%1 id%2").arg(e).arg(i, 3, 10, QLatin1Char('0')));
                file.mobId = ids.at(i).toString();
                files.append(file);
                if (firstBinIds.contains(file.mobId))
                    firstBinClips.append(file.clipName);
            }
        }
        // A file that no bin matches.
        files.append(media(QStringLiteral("unrelated")));
        QVERIFY(deliver(window.get(), files));

        BinFilterDialog* dialog = openDialog();
        const QString first = samples.filePath(entries.at(0).toObject().value(QStringLiteral("file")).toString());
        dialog->addBin(first);
        QTRY_COMPARE(dialog->chain().size(), 1);
        // A step's bin name is the file name without its extension.
        QCOMPARE(dialog->chain().first().binNames, QStringList{QFileInfo(first).completeBaseName()});
        QStringList shown = visibleClips(window.get());
        // Sorted to compare with firstBinClips, which was appended in name order.
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, firstBinClips);

        // Every sample bin loaded through a drop; the filter ends as one Add.
        QMimeData all;
        QList<QUrl> urls;
        for (const QJsonValue& entry : entries)
            urls.append(
                QUrl::fromLocalFile(samples.filePath(entry.toObject().value(QStringLiteral("file")).toString())));
        all.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &all, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &all, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &drop);
        // The first bin, dropped again by the same path, does not load twice, so the count equals
        // the number of entries.
        QCOMPARE(dialog->loadedBins().size(), entries.size());
        // Add of every ticked bin shows each file carrying a listed id, which is every file but
        // the unrelated one.
        dialog->applyOperation(BinFilterOp::Add);
        QCOMPARE(visibleClips(window.get()).size(), files.size() - 1);
    }
};

// Makes the application object and runs every private slot of TestBinFilter.
QTEST_MAIN(TestBinFilter)
#include "tst_binfilter.moc"
