/*
 * Drives the main window's copy, move and delete runs end to end through its Manage Media dialog,
 * then checks the console log, the table model, the files on disk and the program's own trash
 * folder. Each test builds a fresh window over media records that point at real files written
 * under a per-test temporary folder, selects table rows, queues every modal window it expects with
 * a handler for it, and only then starts the operation. waitForFinish polls the console for the
 * run's closing line. Environment variables set in initTestCase and init send deletes to a trash
 * under the temporary volume, and the journal tests read and write the folder named by
 * CLIPHARBOUR_OPLOG_DIR. cleanup destroys the window and fails the test if a queued modal never
 * appeared or an unqueued one did.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>

#include "core/debugswitches.h"
#include "core/logging.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"
#include "ops/mediamanager.h"
#include "platform/volumekind.h"
#include "scan/mediascanner.h"
#include "tests/support/avidvolumefixture.h"
#include "tests/support/modaldriver.h"
#include "tests/support/privatemounts.h"
#include "tests/support/scopedmount.h"
#include "tests/support/windowtestsupport.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/mainwindow.h"
#include "ui/progressdialog.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/volumelistwidget.h"

using namespace windowtest;

namespace {

// Catches "Take Me There" instead of starting a file browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to openUrl, in order of arrival; the trash test expects exactly one entry,
    // the trash folder's file URL.
    QList<QUrl> urls;

public slots:
    // Qt calls this slot by the name passed to QDesktopServices::setUrlHandler, so the name and
    // the string "openUrl" must stay in step.
    void openUrl(const QUrl& url) { urls.append(url); }
};

} // namespace

// A Qt Test class: every private slot other than initTestCase, init and cleanup is a test, and a
// slot ending in _data feeds rows to the test of the same name. init and cleanup run around each
// test, initTestCase once before all of them.
class TestFileOps : public QObject
{
    Q_OBJECT

private:
    // Created with the test object, so one temporary home serves the whole run; initTestCase fails
    // the run if it could not be made.
    QTemporaryDir home;
    // Recreated in init and reset in cleanup, so every test starts on an empty folder that is
    // deleted afterwards.
    std::unique_ptr<QTemporaryDir> temp;
    // Made by createWindow inside each test and reset in cleanup; recoveryNotice also resets it
    // mid-test to start a second window.
    std::unique_ptr<MainWindow> window;
    QString volume; // temp/vol: the "volume" of the delivered records, and the trash root
    // Mounts made here stay in a mount table of this test's own.
    bool privateMounts = false;
    // The reason text for QSKIP when no private mount table could be entered; read only when
    // privateMounts is false.
    QString noPrivateMounts;

    // Modal windows expected next, by object name, with what to do in them.
    ModalDriver modals;

    // The name is the modal window's object name. A handler has to be queued before the call that
    // opens its window, which is why every test calls this ahead of performFileOperation or the
    // click.
    void expectModal(const QString& name, std::function<void(QWidget*)> act) { modals.expect(name, std::move(act)); }

    // Looks up a child of the window by object name through the support helper; every accessor
    // below goes through it, so renaming an object in the window breaks these lookups.
    template <typename T>
    T* get(const char* name) const
    {
        return child<T>(window.get(), name);
    }
    QTableView* table() const { return get<QTableView>("table"); }
    MediaFilterProxy* proxy() const { return get<MediaFilterProxy>("proxy"); }
    MediaTableModel* model() const { return get<MediaTableModel>("model"); }
    QPlainTextEdit* console() const { return get<QPlainTextEdit>("console"); }
    // The console's lines as the support helper reads them; tests take lines().size() as a mark
    // and compare only later lines.
    QStringList lines() const { return consoleLines(window.get()); }
    // Found by type rather than name, so it is null until the window has made one; the tests that
    // may start nothing check for null before isVisible.
    ProgressDialog* progress() const { return window->findChild<ProgressDialog*>(); }

    // Makes a new window and waits until it is on screen, since clicks and active-window checks
    // need an exposed window.
    void createWindow()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        // Fails the test rather than continuing with a window that mouse and key events cannot
        // reach.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Both start-up tasks have run once the recovery watcher is gone.
        QTRY_VERIFY(!window->findChild<QFutureWatcherBase*>(QStringLiteral("recoveryWatcher")));
    }

    // Lines logged since `from` (an index into lines()).
    QStringList linesSince(qsizetype from) const { return lines().mid(from); }

    // Waits up to 30 s for any run-ending line among the lines logged after `from`, so an earlier
    // run's finish line cannot end the wait; then insists the progress dialog has closed.
    void waitForFinish(qsizetype from)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The list is re-read on each poll, so lines added while waiting are seen.
                for (const QString& line : linesSince(from)) {
                    // A run that ended before its last item says why instead.
                    if (line.contains(QLatin1String("[ops] Complete: "))
                        || line.contains(QLatin1String("[ops] Cancelled: "))
                        || line.contains(QLatin1String("[ops] Stopped: ")))
                        return true;
                }
                // No ending line yet: the macro polls again until the timeout.
                return false;
            }(),
            30000);
        // A finished run whose progress dialog is still showing counts as a failure.
        QVERIFY(!progress()->isVisible());
    }

    // A media record of a real file under temp/vol/Avid MediaFiles/MXF/<folder>.
    MediaFile mediaFile(const QString& name, const QString& folder = QStringLiteral("1"), int kind = 0)
    {
        // The record's folder and path follow the layout volume/Avid
        // MediaFiles/MXF/<folder>/<name>; for "A01.mxf" in folder "1" the clip name is "A01" and
        // the file holds "media of A01.mxf", 16 bytes.
        MediaFile file;
        // completeBaseName drops only the last suffix, so "A01.mxf" gives "A01".
        file.clipName = QFileInfo(name).completeBaseName();
        file.fileName = name;
        file.folder = folder;
        file.filePath = volume + QStringLiteral("/Avid MediaFiles/MXF/") + folder + QLatin1Char('/') + name;
        file.volumeName = QStringLiteral("vol");
        file.volumeRoot = volume;
        file.volumePath = volume;
        file.kind = kind;
        file.project = QStringLiteral("Show");
        // The byte count written is the size recorded, so size checks such as the trash
        // confirmation's can add sizeBytes of records.
        const QByteArray bytes = "media of " + name.toUtf8();
        file.sizeBytes = bytes.size();
        // The write's result is not checked here; a missing file shows up later as a failed item
        // or comparison.
        writeFile(file.filePath, bytes);
        return file;
    }

    // Hands records to the window as a scan's result does.
    void deliver(const QList<MediaFile>& files) { QVERIFY(windowtest::deliver(window.get(), files, 1)); }

    // Ten files "<prefix>00.mxf" to "<prefix>09.mxf" of the volume `name`
    // mounted at `root`, written to disk, and last the file `staying` of the
    // volume that stays: handed to the window and all selected.
    QList<MediaFile> deliverAndSelectVolumeFiles(const QString& root, const QString& name, const QString& prefix,
                                                 const QString& staying)
    {
        // Builds the ten records of the volume under test before any delivery, so a failed write
        // stops before the window sees a partial list.
        QList<MediaFile> files;
        for (int i = 0; i < 10; ++i) {
            // The width 2 with '0' fill gives "<prefix>00.mxf" to "<prefix>09.mxf".
            MediaFile file = mediaFile(prefix + QStringLiteral("%1.mxf").arg(i, 2, 10, QLatin1Char('0')));
            // mediaFile has already written this file under temp/vol; the path is then pointed at
            // the given root and written again there, and no record points at the first copy.
            file.filePath = root + QStringLiteral("/Avid MediaFiles/MXF/1/") + file.fileName;
            file.volumeName = name;
            file.volumeRoot = root;
            // Unlike mediaFile's records, volumePath here is the volume name followed by the
            // folder path.
            file.volumePath = name + QStringLiteral("/Avid MediaFiles/MXF/1");
            // On a failed write the test is marked failed and the partial list returned; callers
            // check QTest::currentTestFailed before going on.
            if (!writeFile(file.filePath, "media of " + file.fileName.toUtf8())) {
                QTest::qFail(qPrintable(QStringLiteral("couldn't write ") + file.filePath), __FILE__, __LINE__);
                return files;
            }
            files.append(file);
        }
        // Appended last, so callers find the file of the staying volume as files.last().
        files.append(mediaFile(staying));
        deliver(files);
        // deliver's QVERIFY only returns from deliver itself, so this check is what stops the
        // selection after a failed delivery.
        if (QTest::currentTestFailed())
            return files;
        QStringList names;
        for (const MediaFile& file : std::as_const(files))
            names.append(file.fileName);
        select(names);
        return files;
    }

    // A linear scan of the proxy, so the row is the visible one under the current filter tab; -1
    // when the file is filtered out or no longer in the table. The first matching name wins.
    int rowOf(const QString& fileName) const
    {
        for (int row = 0; row < proxy()->rowCount(); ++row) {
            if (windowtest::table(window.get())->fileAtProxyRow(row).fileName == fileName)
                return row;
        }
        return -1;
    }

    // Replaces the whole selection: earlier selected rows are cleared, then each named file's row
    // is selected across all columns.
    void select(const QStringList& fileNames)
    {
        QItemSelectionModel* selection = table()->selectionModel();
        selection->clearSelection();
        for (const QString& name : fileNames) {
            const int row = rowOf(name);
            // A name not visible in the proxy fails the test with that name as the message.
            QVERIFY2(row >= 0, qPrintable(name));
            selection->select(proxy()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The table's own count of selected files must match the names given, so the window has
        // seen the selection before an operation starts.
        QCOMPARE(windowtest::table(window.get())->selectedFiles().size(), fileNames.size());
    }

    // Read from the source model, not the proxy, so the result does not depend on the current
    // filter tab; sorted so it can be compared with a sorted literal.
    QStringList tableFileNames() const
    {
        QStringList names;
        for (const MediaFile& file : model()->files())
            names.append(file.fileName);
        names.sort();
        return names;
    }

    // In the Manage Media dialog: optional changes, then the destination
    // through the dialog's own field, then the action once the check is in.
    static std::function<void(QWidget*)> accept(const QString& destination,
                                                std::function<void(ManageMediaDialog*)> tweak = {})
    {
        // The tweak runs first, so a tweak that switches the dialog to delete makes the
        // destination step below skip.
        return [destination, tweak](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            QVERIFY(dialog);
            if (tweak)
                tweak(dialog);
            // Operation 2 is the delete, which takes no destination field here; copy and move get
            // the destination typed into destEdit.
            if (dialog->operation() != 2)
                dialog->findChild<QLineEdit*>(QStringLiteral("destEdit"))->setText(destination);
            auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
            // Waits up to 10 s for the action button to enable before clicking it, as a click on a
            // disabled button would do nothing.
            QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), 10000);
            QTest::mouseClick(action, Qt::LeftButton);
        };
    }

    // Clicks the first button in the window whose text matches exactly; the handler fails the test
    // when none matches.
    static std::function<void(QWidget*)> clickButton(const QString& text)
    {
        return [text](QWidget* widget) {
            for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
                if (button->text() == text) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            // QFAIL returns only from the lambda, but it marks the test failed.
            QFAIL(qPrintable(QStringLiteral("no button ") + text));
        };
    }

    // Assumes the progress dialog exists; returns an empty string when no plain-text label is
    // found.
    QString detailText() const
    {
        // The detail line is the plain-text label of fixed width.
        for (const QLabel* label : progress()->findChildren<QLabel*>()) {
            if (label->textFormat() == Qt::PlainText)
                return label->text();
        }
        return QString();
    }

    // Writes one compact JSON object per line, each line ending in a newline, into the journal
    // folder the program reads at start-up.
    void writeJournal(const QString& name, const QList<QJsonObject>& records)
    {
        QByteArray text;
        for (const QJsonObject& record : records)
            text += QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
        QVERIFY(writeFile(qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR") + QLatin1Char('/') + name, text));
    }

    // The host is this machine's name, so the program treats the journal as this computer's own;
    // anotherComputersJournalNamedInTheConsole overrides it. The meta object is empty here and
    // filled by recoveryNotice.
    static QJsonObject beginRecord(const QString& kind)
    {
        // A run of this computer that held its journal's lock, now gone.
        return QJsonObject{{"app", "0.0.2"},
                           {"host", QSysInfo::machineHostName()},
                           {"kind", kind},
                           {"lock", true},
                           {"meta", QJsonObject()},
                           {"pid", 4242},
                           {"rec", "begin"},
                           {"schema", 1},
                           {"started", "2026-12-14T18:30:00.123Z"}};
    }

private slots:
    void initTestCase()
    {
        // First, before the test starts a thread: those started later share it.
        privateMounts = enterPrivateMountTable(&noPrivateMounts);
        // An invalid home aborts the whole test case, as every test depends on it.
        QVERIFY(home.isValid());
        // Deletes go to the program's own trash under the test's folder, never the system's.
        qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
        useTemporaryHome(home);
    }

    // Runs before each test: a fresh temporary folder, its "vol" subfolder as the volume, and the
    // trash root pointed at that volume.
    void init()
    {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        volume = temp->filePath(QStringLiteral("vol"));
        QDir().mkpath(volume);
        // The trash tests look for _ClipHarbour_Trash under this volume, and the delete tests'
        // trashed files land there.
        qputenv("CLIPHARBOUR_TRASH_ROOT", volume.toUtf8());
        // Expectations left over from an earlier test are dropped before the driver starts
        // watching again.
        modals.clear();
        modals.start();
    }

    void cleanup()
    {
        // slowModeEnabled is a global switch; turned on by cancelledMoveRemovesWhatWasDone, it
        // must not stay on for the tests after it.
        slowModeEnabled.store(false);
        // The window is destroyed while the modal driver still runs, then the driver is stopped
        // and its records checked, and the temporary folder goes last.
        window.reset();
        modals.stop();
        // Names of queued modals that never appeared; a failure here marks the test that just ran.
        const QStringList missing = modals.takePending();
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("modal windows that never came: ") + missing.join(QStringLiteral(", "))));
        QVERIFY2(
            modals.unexpected().isEmpty(),
            qPrintable(QStringLiteral("unexpected modal windows: ") + modals.unexpected().join(QStringLiteral(", "))));
        temp.reset();
    }

    void manageMediaButtonIsShownAndFollowsTheSelection()
    {
        // The manager's place among the window's children follows creation order, which the two
        // checks below compare.
        createWindow();
        // The manager is created between the scanner and the model, so shut-down
        // stops its worker right after the scanner's.
        const QObjectList children = window->children();
        // Both sides are looked up by object name; an object that isn't found gives -1 and fails
        // one of the comparisons.
        const qsizetype manager = children.indexOf(window->findChild<MediaManager*>(QStringLiteral("mediaManager")));
        QVERIFY(manager > children.indexOf(get<MediaScanner>("scanner")));
        QVERIFY(manager < children.indexOf(model()));

        auto* button = get<QPushButton>("manageMediaButton");
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Manage Media..."));
        // With nothing selected the button is disabled; selecting one delivered row enables it.
        QVERIFY(!button->isEnabled());
        deliver({mediaFile(QStringLiteral("A01.mxf"))});
        select({QStringLiteral("A01.mxf")});
        QVERIFY(button->isEnabled());

        // The button opens the dialog on Copy.
        expectModal(QStringLiteral("manageMediaDialog"), [](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            // Operation 0 is the copy.
            QCOMPARE(dialog->operation(), 0);
            dialog->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        // True only once every queued modal has appeared and been handled.
        QVERIFY(modals.allMet());
    }

    void nothingSelectedDoesNothing()
    {
        // performFileOperation with no selection, first as a copy then as a delete, must log
        // nothing and show no progress.
        createWindow();
        deliver({mediaFile(QStringLiteral("A01.mxf"))});
        const qsizetype before = lines().size();
        window->performFileOperation(0);
        window->performFileOperation(2);
        // The short wait lets any queued work run before the line count is compared.
        QTest::qWait(50);
        QCOMPARE(lines().size(), before);
        QVERIFY(!progress() || !progress()->isVisible());
    }

    void cancelledDialogStartsNothing()
    {
        createWindow();
        deliver({mediaFile(QStringLiteral("A01.mxf")), mediaFile(QStringLiteral("A02.mxf"))});
        select({QStringLiteral("A01.mxf")});
        const qsizetype before = lines().size();
        // Operation 1 is the move; the dialog is dismissed with its Cancel button.
        expectModal(QStringLiteral("manageMediaDialog"), clickButton(QStringLiteral("Cancel")));
        window->performFileOperation(1);
        QVERIFY(modals.allMet());
        QTest::qWait(50);
        QCOMPARE(lines().size(), before);
        QVERIFY(!progress() || !progress()->isVisible());
        // The cancelled move left the source file in place.
        QVERIFY(QFile::exists(volume + QStringLiteral("/Avid MediaFiles/MXF/1/A01.mxf")));

        // A copy after it removes no rows: nothing of the cancelled move was left armed.
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        expectModal(QStringLiteral("manageMediaDialog"), accept(dest));
        window->performFileOperation(0);
        // The mark taken before the cancelled move still works, since the cancel logged nothing.
        waitForFinish(before);
        // Both rows remain: the copy removes none, and the cancelled move did not leave its
        // removal armed for this run.
        QCOMPARE(model()->rowCount(), 2);
    }

    void journalProbeFailing_data()
    {
        // answer is how the warning box is left; starts says whether the copy should then run.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("starts");
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("Continue Anyway") << "Continue Anyway" << true;
    }

    void journalProbeFailing()
    {
        QFETCH(QString, answer);
        QFETCH(bool, starts);

        // A journal folder under a plain file cannot be created, not even by root.
        const QString blocker = temp->filePath(QStringLiteral("blocker"));
        // A plain file named blocker, so blocker/oplog can never be made as a folder.
        QVERIFY(writeFile(blocker, "x"));
        const QByteArray journals = qgetenv("CLIPHARBOUR_OPLOG_DIR");
        qputenv("CLIPHARBOUR_OPLOG_DIR", (blocker + QStringLiteral("/oplog")).toUtf8());
        // Restores the journal folder variable when the test returns, including an early return
        // from a failed check.
        auto restore = qScopeGuard([journals] { qputenv("CLIPHARBOUR_OPLOG_DIR", journals); });

        createWindow();
        const MediaFile file = mediaFile(QStringLiteral("A01.mxf"));
        deliver({file});
        select({QStringLiteral("A01.mxf")});
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        // Lines logged from here on belong to this attempt.
        const qsizetype before = lines().size();

        expectModal(QStringLiteral("manageMediaDialog"), accept(dest));
        expectModal(QStringLiteral("noCrashProtectionBox"), [answer](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("No crash protection"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QVERIFY(box->text().startsWith(QStringLiteral("ClipHarbour can't write its safety journal")));
            QVERIFY(box->text().endsWith(QStringLiteral("cannot be put back automatically. Continue anyway?")));
            // Cancel is the default button, so Enter declines rather than proceeding.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            // The order of buttons() is not fixed, so the proceed button is whichever of the first
            // two is not Cancel.
            QAbstractButton* proceed = box->buttons().value(0) == box->button(QMessageBox::Cancel)
                ? box->buttons().value(1)
                : box->buttons().value(0);
            QCOMPARE(proceed->text(), QStringLiteral("Continue Anyway"));
            // The proceed button carries the destructive role.
            QCOMPARE(box->buttonRole(proceed), QMessageBox::DestructiveRole);
            if (answer == QLatin1String("Escape")) {
                // A typed key goes to the active window, which the box becomes
                // once it is in front: under Wine a moment after it is shown, and
                // until then the main window's own Escape shortcut takes the key.
                QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == box, 10000);
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (answer == QLatin1String("Cancel")) {
                QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
            } else {
                QTest::mouseClick(proceed, Qt::LeftButton);
            }
        });
        // A copy: the dialog comes first, then the warning box about the journal.
        window->performFileOperation(0);
        QVERIFY(modals.allMet());

        // Declined: nothing logged, no progress shown, and no file at the destination.
        if (!starts) {
            QTest::qWait(50);
            QCOMPARE(lines().size(), before);
            QVERIFY(!progress() || !progress()->isVisible());
            QVERIFY(!QFile::exists(dest + QStringLiteral("/A01.mxf")));
            return;
        }
        // Accepted: the copy runs without a journal, logs that once, and the copied bytes match
        // the source.
        waitForFinish(before);
        const QStringList log = linesSince(before);
        QVERIFY(log.contains(QStringLiteral("[WARN] [ops] Couldn't open the operations journal \u2014 this copy "
                                            "runs without crash recovery.")));
        QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), readAll(file.filePath));
    }

    void copyRemovesNoRows()
    {
        createWindow();
        const QList<MediaFile> files = {mediaFile(QStringLiteral("A01.mxf")), mediaFile(QStringLiteral("A02.mxf")),
                                        mediaFile(QStringLiteral("A03.mxf"), QStringLiteral("2"))};
        deliver(files);
        select({QStringLiteral("A01.mxf"), QStringLiteral("A03.mxf")});
        const QString dest = temp->filePath(QStringLiteral("copies"));
        QDir().mkpath(dest);
        const qsizetype before = lines().size();

        // With preserveCheck on, copies keep their folders: dest/Avid MediaFiles/MXF/1/A01.mxf and
        // .../2/A03.mxf, checked below.
        expectModal(QStringLiteral("manageMediaDialog"), accept(dest, [](ManageMediaDialog* dialog) {
                        dialog->findChild<QCheckBox*>(QStringLiteral("preserveCheck"))->setChecked(true);
                    }));
        // The run may already be over when control returns, so the labels and the disabled button
        // are checked only while the dialog is showing.
        window->performFileOperation(0);
        // Busy while it runs: the shared progress dialog with the copy's title.
        QVERIFY(progress());
        QStringList labels;
        for (const QLabel* label : progress()->findChildren<QLabel*>())
            labels.append(label->text());
        if (progress()->isVisible()) {
            QVERIFY(labels.contains(QStringLiteral("Copying files...")));
            QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());
        }
        waitForFinish(before);

        const QStringList log = linesSince(before);
        const QString start = QStringLiteral("[INFO] [ops] Copying 2 files to ") + dest;
        // The start line appears exactly once and is the first line of the run.
        QCOMPARE(log.count(start), 1); // the run's own line, once
        QCOMPARE(log.first(), start);
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] A01.mxf done")));
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] A03.mxf done")));
        QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] Complete: 2 ok, 0 failed")), qPrintable(log.join('\n')));
        // No "Removed" line: a copy never takes rows out of the table.
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("Removed")), qPrintable(line));

        QCOMPARE(readAll(dest + QStringLiteral("/Avid MediaFiles/MXF/1/A01.mxf")), readAll(files.at(0).filePath));
        QCOMPARE(readAll(dest + QStringLiteral("/Avid MediaFiles/MXF/2/A03.mxf")), readAll(files.at(2).filePath));
        // All three rows remain and the button is enabled again after the run.
        QCOMPARE(model()->rowCount(), 3);
        QVERIFY(get<QPushButton>("manageMediaButton")->isEnabled());
    }

    void moveOfFourWithOneFailure()
    {
        createWindow();
        QList<MediaFile> files;
        // Files M01.mxf to M05.mxf, all in folder 1 of the volume.
        for (int i = 1; i <= 5; ++i)
            files.append(mediaFile(QStringLiteral("M0%1.mxf").arg(i)));
        deliver(files);
        // The first tab's text carries the count of all rows.
        QCOMPARE(get<QTabBar>("filterTabs")->tabText(0), QStringLiteral("All (5)"));
        select({QStringLiteral("M01.mxf"), QStringLiteral("M02.mxf"), QStringLiteral("M03.mxf"),
                QStringLiteral("M04.mxf")});
        // The third file vanishes after it was selected: its move fails.
        QVERIFY(QFile::remove(files.at(2).filePath));
        // The destination lies on the same volume, under temp/vol.
        const QString dest = temp->filePath(QStringLiteral("vol/elsewhere"));
        QDir().mkpath(dest);
        const qsizetype before = lines().size();

        expectModal(QStringLiteral("manageMediaDialog"), accept(dest));
        window->performFileOperation(1);
        waitForFinish(before);

        const QStringList log = linesSince(before);
        // Four selected files give "Moving 4 files".
        QCOMPARE(log.first(), QStringLiteral("[INFO] [ops] Moving 4 files to ") + dest);
        for (const char* name : {"M01.mxf", "M02.mxf", "M04.mxf"})
            QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] %1 done").arg(QLatin1String(name))), name);
        int failures = 0;
        for (const QString& line : log) {
            if (line.startsWith(QLatin1String("[ERR ] [ops] M03.mxf FAILED: ")))
                ++failures;
        }
        QCOMPARE(failures, 1);
        // With one failure the closing line is a warning, and the table removal line follows it
        // directly: 4 selected minus 1 failed gives 3 removed.
        const qsizetype finish = log.indexOf(QStringLiteral("[WARN] [ops] Complete: 3 ok, 1 failed"));
        QVERIFY(finish >= 0);
        QCOMPARE(log.value(finish + 1), QStringLiteral("[INFO] [ops] Removed 3 files from table"));

        // M03.mxf stays because its move failed, M05.mxf because it was never selected.
        QCOMPARE(tableFileNames(), (QStringList{"M03.mxf", "M05.mxf"}));
        for (const char* name : {"M01.mxf", "M02.mxf", "M04.mxf"}) {
            QVERIFY(QFile::exists(dest + QLatin1Char('/') + QLatin1String(name)));
            QVERIFY(!QFile::exists(volume + QStringLiteral("/Avid MediaFiles/MXF/1/") + QLatin1String(name)));
        }
        // The unselected M05.mxf is untouched on disk.
        QVERIFY(QFile::exists(files.at(4).filePath));
        // Polled, as the tab text and the count label may update after the removal line.
        QTRY_COMPARE(get<QTabBar>("filterTabs")->tabText(0), QStringLiteral("All (2)"));
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("2 files"));

        // The failed file stays selected and remembered across a filter change.
        get<QTabBar>("filterTabs")->setCurrentIndex(1);
        // After switching to tab 1 the proxy still shows both remaining rows.
        QCOMPARE(proxy()->rowCount(), 2);
        QStringList selected;
        for (const MediaFile& file : windowtest::table(window.get())->selectedFiles())
            selected.append(file.fileName);
        // Only the failed file is selected, and the selection survives the filter change.
        QCOMPARE(selected, QStringList{"M03.mxf"});
    }

    void skippedItemKeepsItsRow()
    {
        createWindow();
        const QList<MediaFile> files = {mediaFile(QStringLiteral("S01.mxf")), mediaFile(QStringLiteral("S02.mxf"))};
        deliver(files);
        select({QStringLiteral("S01.mxf"), QStringLiteral("S02.mxf")});
        const QString dest = temp->filePath(QStringLiteral("vol/target"));
        // A file of the same name already waits at the destination, so S02.mxf meets a conflict.
        QVERIFY(writeFile(dest + QStringLiteral("/S02.mxf"), "already here"));
        const qsizetype before = lines().size();

        expectModal(QStringLiteral("manageMediaDialog"), [dest](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            dialog->findChild<QLineEdit*>(QStringLiteral("destEdit"))->setText(dest);
            auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
            QTRY_VERIFY(action->isEnabled());
            // Index 1 of the policy combo is chosen after the action button enables; the log below
            // shows it as a skip of the existing file.
            dialog->findChild<QComboBox*>(QStringLiteral("globalPolicyCombo"))->setCurrentIndex(1);
            QTest::mouseClick(action, Qt::LeftButton);
        });
        window->performFileOperation(1);
        waitForFinish(before);

        const QStringList log = linesSince(before);
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] S01.mxf done")));
        // A skipped item says so, with its reason.
        QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] S02.mxf skipped (already exists)")),
                 qPrintable(log.join('\n')));
        QVERIFY(!log.contains(QStringLiteral("[INFO] [ops] S02.mxf done")));
        // The window's summary keeps the skipped item the run's own counts.
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] Move complete: 1 succeeded, 0 failed, 1 skipped")));
        QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] Complete: 1 ok, 0 failed, 1 skipped")),
                 qPrintable(log.join('\n')));
        QCOMPARE(log.count(QStringLiteral("[INFO] [ops] Moving 2 files to ") + dest), 1);
        // Only the moved file's row leaves the table; the skipped file keeps its row.
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] Removed 1 files from table")));
        QCOMPARE(tableFileNames(), QStringList{"S02.mxf"});
        // The existing destination file was not overwritten, and the skipped source is still in
        // place.
        QCOMPARE(readAll(dest + QStringLiteral("/S02.mxf")), QByteArray("already here"));
        QVERIFY(QFile::exists(files.at(1).filePath));
    }

    void cancelledMoveRemovesWhatWasDone()
    {
        createWindow();
        QList<MediaFile> files;
        // Three files C01.mxf to C03.mxf.
        for (int i = 1; i <= 3; ++i)
            files.append(mediaFile(QStringLiteral("C0%1.mxf").arg(i)));
        deliver(files);
        select({QStringLiteral("C01.mxf"), QStringLiteral("C02.mxf"), QStringLiteral("C03.mxf")});
        const QString dest = temp->filePath(QStringLiteral("vol/later"));
        QDir().mkpath(dest);
        const qsizetype before = lines().size();

        // Slow mode holds every move item for two seconds: time to cancel after the first.
        slowModeEnabled.store(true);
        expectModal(QStringLiteral("manageMediaDialog"), accept(dest));
        window->performFileOperation(1);
        // Waits up to 10 s for the first item to finish; the two-second hold per item leaves time
        // to cancel before the rest.
        QTRY_VERIFY_WITH_TIMEOUT(linesSince(before).contains(QStringLiteral("[INFO] [ops] C01.mxf done")), 10000);
        QVERIFY(progress()->isVisible());
        // The loop keeps the last push button found in the progress dialog, which is taken as its
        // Cancel button.
        QPushButton* cancel = nullptr;
        for (QPushButton* button : progress()->findChildren<QPushButton*>())
            cancel = button;
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Checked without polling: the cancel click logs its line at once.
        QVERIFY(linesSince(before).contains(QStringLiteral("[WARN] [app] Cancel requested")));
        waitForFinish(before);

        // How many items finished depends on timing, so the moved set is read from the "done"
        // lines and each file is checked against it.
        QStringList moved;
        for (const MediaFile& file : files) {
            if (linesSince(before).contains(QStringLiteral("[INFO] [ops] %1 done").arg(file.fileName))) {
                moved.append(file.fileName);
                QVERIFY(QFile::exists(dest + QLatin1Char('/') + file.fileName));
                QVERIFY(!QFile::exists(file.filePath));
            } else {
                QVERIFY(QFile::exists(file.filePath));
            }
        }
        // At least one item was left unstarted.
        QVERIFY(moved.size() < 3);
        // The finish says the run was cancelled and what it left where it was.
        QVERIFY2(linesSince(before).contains(QStringLiteral("[INFO] [ops] Cancelled: %1 ok, 0 failed, %2 not started")
                                                 .arg(moved.size())
                                                 .arg(3 - moved.size())),
                 qPrintable(linesSince(before).join('\n')));
        QVERIFY(linesSince(before).contains(
            QStringLiteral("[INFO] [ops] Move cancelled: %1 succeeded, 0 failed, %2 not started")
                .arg(moved.size())
                .arg(3 - moved.size())));
        // A cancelled run ends with "Cancelled:", never with "Complete:".
        QVERIFY(!linesSince(before).join('\n').contains(QLatin1String("[ops] Complete: ")));
        QVERIFY(
            linesSince(before).contains(QStringLiteral("[INFO] [ops] Removed %1 files from table").arg(moved.size())));
        // Only the moved files leave the table; rows of files never started remain.
        QCOMPARE(model()->rowCount(), 3 - moved.size());
        for (const QString& name : moved)
            QCOMPARE(rowOf(name), -1);
    }

    void deleteSwitchedToCopyIsACopy()
    {
        createWindow();
        const MediaFile file = mediaFile(QStringLiteral("D01.mxf"));
        deliver({file, mediaFile(QStringLiteral("D02.mxf"))});
        select({QStringLiteral("D01.mxf")});
        const QString dest = temp->filePath(QStringLiteral("copies"));
        QDir().mkpath(dest);
        const qsizetype before = lines().size();

        expectModal(QStringLiteral("manageMediaDialog"), accept(dest, [](ManageMediaDialog* dialog) {
                        // Opened from the Delete entry, the dialog starts on the delete operation;
                        // the tweak then switches it to copy before the destination is typed.
                        QCOMPARE(dialog->operation(), 2);
                        dialog->findChild<QRadioButton*>(QStringLiteral("copyRadio"))->click();
                    }));
        // Through the context menu's "Delete..." entry.
        onNextPopup(this, [](QMenu* menu) {
            if (QAction* entry = menuEntry(menu, QStringLiteral("Delete..."))) {
                menu->close();
                entry->trigger();
            }
        });
        const QRect rect = table()->visualRect(proxy()->index(rowOf(QStringLiteral("D01.mxf")), 0));
        // Emitting the signal at the row's centre stands in for a right-click on that row.
        emit table()->customContextMenuRequested(rect.center());
        QVERIFY(modals.allMet());
        waitForFinish(before);

        const QStringList log = linesSince(before);
        // The run is logged as a copy of one file, with no row removed and the source still
        // present.
        QCOMPARE(log.first(), QStringLiteral("[INFO] [ops] Copying 1 files to ") + dest);
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] Complete: 1 ok, 0 failed")));
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("Removed")), qPrintable(line));
        QCOMPARE(model()->rowCount(), 2);
        QVERIFY(QFile::exists(file.filePath));
        QVERIFY(QFile::exists(dest + QStringLiteral("/D01.mxf")));
    }

    void deleteOfManyScatteredRows()
    {
        createWindow();
        QList<MediaFile> files;
        // Files N000.mxf to N119.mxf.
        for (int i = 0; i < 120; ++i)
            files.append(mediaFile(QStringLiteral("N%1.mxf").arg(i, 3, 10, QLatin1Char('0'))));
        deliver(files);
        // Every other row: more than the model removes in place, so one reset.
        QStringList doomed;
        // Even indexes 0, 2, ... 118: sixty scattered rows.
        for (int i = 0; i < 120; i += 2)
            doomed.append(files.at(i).fileName);
        select(doomed);
        const qsizetype before = lines().size();
        // The tweak switches to delete, so no destination is typed and the empty string is never
        // used.
        expectModal(QStringLiteral("manageMediaDialog"), accept(QString(), [](ManageMediaDialog* dialog) {
                        dialog->findChild<QRadioButton*>(QStringLiteral("deleteRadio"))->click();
                    }));
        // After a delete the trash notice appears and is closed with OK.
        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("OK")));
        window->performFileOperation(0);
        waitForFinish(before);
        // Polled, because the notice can appear after the run's closing line.
        QTRY_VERIFY(modals.allMet());

        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Complete: 60 ok, 0 failed")));
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Removed 60 files from table")));
        QCOMPARE(model()->rowCount(), 60);
        QCOMPARE(proxy()->rowCount(), 60);
        for (int i = 0; i < 120; ++i) {
            const bool gone = i % 2 == 0;
            // Even indexes are gone from the table and the disk; odd ones stay in both.
            QCOMPARE(rowOf(files.at(i).fileName) < 0, gone);
            QCOMPARE(QFile::exists(files.at(i).filePath), !gone);
        }
        // The deleted rows take their selection with them, so nothing is selected and the button
        // is disabled.
        QVERIFY(windowtest::table(window.get())->selectedFiles().isEmpty());
        QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());
        QTRY_COMPARE(get<QTabBar>("filterTabs")->tabText(0), QStringLiteral("All (60)"));
    }

    // The rows a delete took leave the selection with them: the labels and
    // Manage Media follow at once, whichever way the rows went.
    void deletedRowsLeaveTheSelection_data()
    {
        // step is the gap between deleted files; tab is the filter tab current while selecting.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("tab");
        QTest::newRow("every other row") << 2 << 0;
        QTest::newRow("a run of rows") << 1 << 0;
        QTest::newRow("all rows of a tab") << 2 << 1;
    }

    void deletedRowsLeaveTheSelection()
    {
        QFETCH(int, step);
        QFETCH(int, tab);
        createWindow();
        QList<MediaFile> files;
        // Sixteen files S00.mxf to S15.mxf; even indexes get kind 0 and odd ones kind 1.
        for (int i = 0; i < 16; ++i)
            files.append(mediaFile(QStringLiteral("S%1.mxf").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("1"),
                                   i % 2 == 0 ? 0 : 1));
        deliver(files);
        auto* tabs = get<QTabBar>("filterTabs");
        tabs->setCurrentIndex(tab);
        QStringList doomed;
        // Collects eight names: with step 2 that is S00, S02, ... S14, all of kind 0; with step 1
        // it is S00 to S07.
        for (int i = 0; doomed.size() < 8; i += step)
            doomed.append(files.at(i).fileName);
        select(doomed);
        QCOMPARE(get<QLabel>("selectionLabel")->text(), QStringLiteral("8 selected"));
        QVERIFY(get<QPushButton>("manageMediaButton")->isEnabled());

        const qsizetype before = lines().size();
        // The window is opened on delete (operation 2), so accept types no destination.
        expectModal(QStringLiteral("manageMediaDialog"), accept(QString()));
        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("OK")));
        window->performFileOperation(2);
        waitForFinish(before);
        QTRY_VERIFY(modals.allMet());
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Removed 8 files from table")));
        // Sixteen files minus eight deleted leave eight rows.
        QCOMPARE(model()->rowCount(), 8);

        QVERIFY(windowtest::table(window.get())->selectedFiles().isEmpty());
        QVERIFY(table()->selectionModel()->selection().isEmpty());
        // Both selection labels hide once the selection is empty.
        QVERIFY(get<QLabel>("selectionLabel")->isHidden());
        QVERIFY(get<QLabel>("selectionSizeLabel")->isHidden());
        QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());
        // A tab left empty hides, and the table shows All again.
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("8 files"));
    }

    // The source volume goes while Manage Media is open: the move says so
    // once and stops, instead of failing once per file.
    void aSourceVolumeThatWentStopsTheMove()
    {
        createWindow();
        const QString source = temp->filePath(QStringLiteral("Gone01"));
        // One file on a volume that stays, listed last.
        const QList<MediaFile> files = deliverAndSelectVolumeFiles(source, QStringLiteral("Gone01"),
                                                                   QStringLiteral("G"), QStringLiteral("H01.mxf"));
        // The helper returns early on failure; stop before using its partial list.
        if (QTest::currentTestFailed())
            return;
        const QString dest = temp->filePath(QStringLiteral("archive"));
        QVERIFY(QDir().mkpath(dest));
        const qsizetype before = lines().size();

        // The tweak runs before the destination is typed and the action clicked, so the source
        // folder is removed while the dialog is open.
        expectModal(QStringLiteral("manageMediaDialog"), accept(dest, [source](ManageMediaDialog*) {
                        // The volume is pulled while the dialog is open.
                        QVERIFY(QDir(source).removeRecursively());
                    }));
        window->performFileOperation(1);
        waitForFinish(before);

        const QStringList log = linesSince(before);
        int failures = 0;
        for (const QString& line : log)
            failures += line.contains(QLatin1String(" FAILED: ")) ? 1 : 0;
        // Eleven items were selected: the first of the removed volume fails, and the other nine
        // plus H01.mxf are the ten not started.
        QCOMPARE(failures, 1);
        QCOMPARE(log.count(QStringLiteral("[ERR ] [ops] The source volume ") + source
                           + QStringLiteral(" is gone (unmounted or disconnected), so the run stopped: 10 item(s) "
                                            "were not started.")),
                 1);
        QVERIFY2(log.contains(QStringLiteral("[WARN] [ops] Stopped: 0 ok, 1 failed, 10 not started")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        // Nothing was moved, nothing lost: the file of the other volume is where it was.
        QVERIFY(QDir(dest).isEmpty());
        QVERIFY(QFile::exists(files.last().filePath));
        QCOMPARE(model()->rowCount(), 11);
    }

    // The source volume is unmounted while Manage Media is open: once the
    // volume list has dropped it, the dialog leaves its files out and says
    // so, and the move runs only for the files still there.
    void aVolumeUnmountedWhileTheDialogIsOpenLeavesIt()
    {
        // This test needs mounts of its own; without them it skips with the recorded reason.
        if (!privateMounts)
            QSKIP(qPrintable(noPrivateMounts));
        createWindow();
        const QString source = temp->filePath(QStringLiteral("Gone02"));
        QVERIFY(QDir().mkpath(source));
        // A 4 MiB tmpfs mounted over the source folder; if mounting fails the test skips with the
        // mount's reason.
        ScopedMount mount = ScopedMount::tmpfs(source, 4 * 1024 * 1024);
        if (!mount.ok)
            QSKIP(qPrintable(mount.why));
        VolumeInfo listed;
        listed.name = QStringLiteral("Gone02");
        listed.rootPath = source;
        listed.kind = QStringLiteral("External");
        listed.hasAvidMediaFiles = true;
        // The volume list is told about the mounted volume, so the dialog knows which volume the
        // files belong to.
        window->refreshVolumeList({listed});
        // One file on a folder that stays.
        const QList<MediaFile> files = deliverAndSelectVolumeFiles(source, QStringLiteral("Gone02"),
                                                                   QStringLiteral("U"), QStringLiteral("H02.mxf"));
        if (QTest::currentTestFailed())
            return;
        const QString dest = temp->filePath(QStringLiteral("archive"));
        QVERIFY(QDir().mkpath(dest));
        const qsizetype before = lines().size();

        // Captures by reference: the handler runs inside performFileOperation below, while mount,
        // dest and files are still alive.
        expectModal(QStringLiteral("manageMediaDialog"), [&](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            QVERIFY(dialog);
            auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
            auto* preview = dialog->findChild<QTreeWidget*>(QStringLiteral("previewTree"));
            auto* gone = dialog->findChild<QLabel*>(QStringLiteral("goneLabel"));
            QVERIFY(gone && gone->isHidden());
            dialog->findChild<QLineEdit*>(QStringLiteral("destEdit"))->setText(dest);
            QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), 10000);
            // Eleven preview rows: the ten files of the mounted volume plus H02.mxf.
            QCOMPARE(preview->topLevelItemCount(), 11);

            // The volume is unmounted, and the volume list finds it gone.
            mount.unmount();
            // An empty volume list drops the volume; the dialog reacts at once, as the checks
            // right after show.
            window->refreshVolumeList({});
            QVERIFY(gone->isVisible());
            QCOMPARE(gone->text(), QStringLiteral("Left out 10 file(s) whose volume is no longer mounted: ") + source);
            // Only H02.mxf remains in the preview and in the media the dialog will act on.
            QCOMPARE(preview->topLevelItemCount(), 1);
            QCOMPARE(preview->topLevelItem(0)->text(0), files.last().filePath);
            QCOMPARE(dialog->selectedMedia().size(), 1);
            QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("summaryLabel"))
                        ->text()
                        .startsWith(QStringLiteral("Move 1 file(s)")));
            // The button is polled again because the dialog's check reruns after its file list
            // changes.
            QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), 10000);
            QTest::mouseClick(action, Qt::LeftButton);
        });
        window->performFileOperation(ManageMediaDialog::Move);
        waitForFinish(before);
        QVERIFY(modals.allMet());

        const QStringList log = linesSince(before);
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String(" FAILED: ")) && !line.contains(QLatin1String("is gone")),
                     qPrintable(line));
        QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] Complete: 1 ok, 0 failed")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(dest + QStringLiteral("/H02.mxf")));
        QVERIFY(!QFile::exists(files.last().filePath));
        // The table ends empty: the moved file's row and the ten left out all leave it.
        QCOMPARE(model()->rowCount(), 0);
    }

    // With every selected file on the volume that went, nothing can start.
    void aDialogLeftWithoutFilesStartsNothing()
    {
        createWindow();
        const QString source = temp->filePath(QStringLiteral("Gone03"));
        VolumeInfo listed;
        listed.name = QStringLiteral("Gone03");
        listed.rootPath = source;
        listed.kind = QStringLiteral("External");
        listed.hasAvidMediaFiles = true;
        window->refreshVolumeList({listed});
        MediaFile file = mediaFile(QStringLiteral("V01.mxf"));
        // The record points into a source folder that is never created; mediaFile's own file stays
        // under temp/vol.
        file.filePath = source + QStringLiteral("/Avid MediaFiles/MXF/1/V01.mxf");
        file.volumeRoot = source;
        deliver({file});
        select({file.fileName});
        const qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), [&](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            QVERIFY(dialog);
            auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
            // The action starts enabled while the volume is listed, even though the file is not on
            // disk.
            QVERIFY(action->isEnabled());
            window->refreshVolumeList({});
            // Dropping the volume leaves the dialog with no files, which disables the action and
            // empties the preview.
            QVERIFY(!action->isEnabled());
            QCOMPARE(dialog->findChild<QTreeWidget*>(QStringLiteral("previewTree"))->topLevelItemCount(), 0);
            // Enter and a scripted accept alike start nothing.
            dialog->accept();
        });
        // The dialog is opened on delete; its accept with no files must start no run.
        window->performFileOperation(ManageMediaDialog::Delete);
        QVERIFY(modals.allMet());
        QTest::qWait(50);
        // No [ops] line at all: no run began.
        for (const QString& line : linesSince(before))
            QVERIFY2(!line.contains(QLatin1String("[ops]")), qPrintable(line));
        QVERIFY(!progress() || !progress()->isVisible());
    }

    void verifyingLineReachesTheDetailOnlyWhileShown()
    {
        createWindow();
        MediaManager* manager = window->findChild<MediaManager*>();
        QVERIFY(manager);
        // Starts a progress display directly, without any run, with A01.mxf as its detail.
        window->progressDialog()->begin(QStringLiteral("Copying files..."));
        window->progressDialog()->setDetail(QStringLiteral("A01.mxf"));
        // A log line beginning with "Verifying" replaces the detail while the dialog is shown.
        emit manager->operationLog(QtInfoMsg, QStringLiteral("Verifying A01.mxf"));
        QTRY_VERIFY(lines().contains(QStringLiteral("[INFO] [ops] Verifying A01.mxf")));
        QCOMPARE(detailText(), QStringLiteral("Verifying A01.mxf"));

        emit manager->operationLog(QtInfoMsg, QStringLiteral("Renaming to A01.Copy.01.mxf"));
        QTRY_VERIFY(lines().contains(QStringLiteral("[INFO] [ops] Renaming to A01.Copy.01.mxf")));
        // Other log lines reach the console but leave the detail as it was.
        QCOMPARE(detailText(), QStringLiteral("Verifying A01.mxf"));

        window->progressDialog()->finish();
        emit manager->operationLog(QtInfoMsg, QStringLiteral("Verifying B02.mxf"));
        QTRY_VERIFY(lines().contains(QStringLiteral("[INFO] [ops] Verifying B02.mxf")));
        // After finish, even a "Verifying" line leaves the last detail untouched.
        QCOMPARE(detailText(), QStringLiteral("Verifying A01.mxf"));
    }

    void trashNoticeTakeMeThereAndEmpty()
    {
        createWindow();
        const QList<MediaFile> files = {mediaFile(QStringLiteral("T01.mxf")), mediaFile(QStringLiteral("T02.mxf")),
                                        mediaFile(QStringLiteral("T03.mxf"), QStringLiteral("2"))};
        deliver(files);
        // The trash folder lies under the volume named by CLIPHARBOUR_TRASH_ROOT in init.
        const QString trash = volume + QStringLiteral("/_ClipHarbour_Trash");
        UrlCatcher catcher;
        // File URLs now reach the catcher instead of a file browser; the guard removes the handler
        // when the test returns, failed or not.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
        auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

        // First delete: the notice, then "Take Me There".
        select({QStringLiteral("T01.mxf")});
        qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), accept(QString()));
        expectModal(QStringLiteral("clipHarbourTrashNotice"), [trash](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("ClipHarbour Trash"));
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->text(), QStringLiteral("<b>1 file(s) moved to the ClipHarbour Trash</b>"));
            // The trash path stands on its own line, with a blank line before and after it.
            QVERIFY(box->informativeText().contains(QStringLiteral("\n\n") + trash + QStringLiteral("\n\n")));
            // The reason given is the one that holds for the trash's volume.
            const QString reason = isRemoteVolume(trash)
                ? QStringLiteral("Network volumes only support permanent delete, so ClipHarbour has moved the "
                                 "file(s) to:")
                : QStringLiteral("The system trash couldn't be used for these files here, so ClipHarbour has "
                                 "moved the file(s) to:");
            QVERIFY2(box->informativeText().startsWith(reason), qPrintable(box->informativeText()));
            const QList<QAbstractButton*> buttons = box->buttons();
            // Three buttons: OK, which is the default, "Take Me There" and "Empty Trash".
            QCOMPARE(buttons.size(), 3);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
            QStringList roles;
            for (QAbstractButton* button : buttons)
                roles.append(button->text() + QLatin1Char('=') + QString::number(box->buttonRole(button)));
            // Each button is recorded as text=role number, so a button with the right text but the
            // wrong role fails.
            QVERIFY(roles.contains(QStringLiteral("Take Me There=%1").arg(int(QMessageBox::ActionRole))));
            QVERIFY(roles.contains(QStringLiteral("Empty Trash=%1").arg(int(QMessageBox::DestructiveRole))));
            // Escape does not close it: only its buttons do.
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(box->isVisible());
            clickButton(QStringLiteral("Take Me There"))(box);
        });
        window->performFileOperation(2);
        waitForFinish(before);
        QTRY_VERIFY(modals.allMet());
        // Exactly one URL was opened: the trash folder.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(trash)});
        // The trashed file keeps its path under the trash, mirroring its place on the volume.
        QVERIFY(QFile::exists(trash + QStringLiteral("/Avid MediaFiles/MXF/1/T01.mxf")));
        QVERIFY(!QFile::exists(files.at(0).filePath));
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Removed 1 files from table")));
        QCOMPARE(model()->rowCount(), 2);

        // Second delete: "Empty Trash", then Cancel in the confirmation: nothing goes.
        QVERIFY(writeFile(trash + QStringLiteral("/.hidden"), "h"));
        select({QStringLiteral("T02.mxf"), QStringLiteral("T03.mxf")});
        before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), accept(QString()));
        expectModal(QStringLiteral("clipHarbourTrashNotice"), [](QWidget* widget) {
            QCOMPARE(qobject_cast<QMessageBox*>(widget)->text(),
                     QStringLiteral("<b>2 file(s) moved to the ClipHarbour Trash</b>"));
            clickButton(QStringLiteral("Empty Trash"))(widget);
        });
        // Each file holds "media of Tnn.mxf", 16 bytes, so the three files in the trash come to 48
        // B.
        const qint64 bytes = files.at(0).sizeBytes + files.at(1).sizeBytes + files.at(2).sizeBytes;
        expectModal(QStringLiteral("emptyTrashConfirmation"), [trash, bytes](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QCOMPARE(box->windowTitle(), QStringLiteral("Empty the ClipHarbour Trash"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            // Every file now in the folder, the earlier run's too; hidden ones not counted.
            QCOMPARE(box->text(),
                     QStringLiteral("Permanently delete 3 file(s) (%1 B) from:\n\n%2\n\nThis cannot be undone.")
                         .arg(bytes)
                         .arg(trash));
            // Cancel is the default, and clicking it keeps everything.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            clickButton(QStringLiteral("Cancel"))(box);
        });
        window->performFileOperation(2);
        waitForFinish(before);
        QTRY_VERIFY(modals.allMet());
        QVERIFY(QFile::exists(trash + QStringLiteral("/Avid MediaFiles/MXF/1/T02.mxf")));
        QVERIFY(QFile::exists(trash + QStringLiteral("/Avid MediaFiles/MXF/2/T03.mxf")));
        for (const QString& line : linesSince(before))
            QVERIFY2(!line.contains(QLatin1String("Trash emptied")), qPrintable(line));
        // The delete itself went through, so both rows left the table although emptying was
        // declined.
        QCOMPARE(model()->rowCount(), 0);

        // The notice once more, this time emptied for good, hidden files and all.
        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("Empty Trash")));
        expectModal(QStringLiteral("emptyTrashConfirmation"), clickButton(QStringLiteral("Empty Trash")));
        before = lines().size();
        // Emitting the manager's signal raises the notice without a run; the count argument only
        // feeds the notice's own text.
        emit window->findChild<MediaManager*>()->clipHarbourTrashUsed(trash, 2);
        QTRY_VERIFY(modals.allMet());
        QTRY_VERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] ClipHarbour Trash emptied: ") + trash));
        // The whole trash folder is gone, the hidden file with it.
        QVERIFY(!QFileInfo::exists(trash));
    }

    void emptyingCountsWhatIsListed_data()
    {
        // hiddenFile true puts only a hidden file in the trash; false leaves the trash folder
        // missing.
        QTest::addColumn<bool>("hiddenFile");
        QTest::newRow("only hidden files") << true;
        QTest::newRow("folder already gone") << false;
    }

    void emptyingCountsWhatIsListed()
    {
        QFETCH(bool, hiddenFile);
        createWindow();
        const QString trash = volume + QStringLiteral("/_ClipHarbour_Trash");
        if (hiddenFile)
            QVERIFY(writeFile(trash + QStringLiteral("/sub/.hidden.mxf"), "hidden bytes"));

        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("Empty Trash")));
        expectModal(QStringLiteral("emptyTrashConfirmation"), [trash](QWidget* widget) {
            // Both cases list nothing: the hidden file is not counted and a missing folder has
            // nothing in it, so 0 files and 0 B.
            QCOMPARE(
                qobject_cast<QMessageBox*>(widget)->text(),
                QStringLiteral("Permanently delete 0 file(s) (0 B) from:\n\n%1\n\nThis cannot be undone.").arg(trash));
            clickButton(QStringLiteral("Empty Trash"))(widget);
        });
        emit window->findChild<MediaManager*>()->clipHarbourTrashUsed(trash, 1);
        QTRY_VERIFY(modals.allMet());
        QTRY_VERIFY(lines().contains(QStringLiteral("[INFO] [ops] ClipHarbour Trash emptied: ") + trash));
        // Emptying is logged, and afterwards no trash folder exists in either case.
        QVERIFY(!QFileInfo::exists(trash));
    }

    void failedEmptyingIsLoggedAndKeepsTheFiles()
    {
        createWindow();
        const QString locked = temp->filePath(QStringLiteral("locked"));
        const QString trash = locked + QStringLiteral("/_ClipHarbour_Trash");
        // One file holding "kept", 4 bytes, in the trash under the folder that is about to be made
        // read-only.
        QVERIFY(writeFile(trash + QStringLiteral("/Avid MediaFiles/MXF/1/L01.mxf"), "kept"));
        // A read-only bind of the folder onto itself; the test skips when that mount cannot be
        // made.
        ScopedMount readOnly = ScopedMount::readOnlyBind(locked, locked);
        if (!readOnly.ok)
            QSKIP(qPrintable(readOnly.why));

        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("Empty Trash")));
        expectModal(QStringLiteral("emptyTrashConfirmation"), [](QWidget* widget) {
            QVERIFY(qobject_cast<QMessageBox*>(widget)->text().startsWith(
                QStringLiteral("Permanently delete 1 file(s) (4 B) from:")));
            clickButton(QStringLiteral("Empty Trash"))(widget);
        });
        emit window->findChild<MediaManager*>()->clipHarbourTrashUsed(trash, 1);
        QTRY_VERIFY(modals.allMet());
        // The failure is logged as an error and the file survives unchanged.
        QTRY_VERIFY(lines().contains(QStringLiteral("[ERR ] [ops] Failed to empty ClipHarbour Trash: ") + trash));
        QCOMPARE(readAll(trash + QStringLiteral("/Avid MediaFiles/MXF/1/L01.mxf")), QByteArray("kept"));
    }

    void recoveryNotice_data()
    {
        // withFailures picks a journal whose operations cannot be undone.
        QTest::addColumn<bool>("withFailures");
        QTest::newRow("put back") << false;
        QTest::newRow("nothing could be undone") << true;
    }

    void recoveryNotice()
    {
        QFETCH(bool, withFailures);
        const QString mxf = volume + QStringLiteral("/Avid MediaFiles/MXF/1");
        const QString src = mxf + QStringLiteral("/R01.mxf");
        // The moved copy sits under temp/vol/moved, as a move left it before the interruption.
        const QString dst = temp->filePath(QStringLiteral("vol/moved/R01.mxf"));
        QVERIFY(writeFile(dst, "moved before the crash"));

        QJsonObject begin = beginRecord(QStringLiteral("move"));
        // The begin record names the move's destination folder and the preserve setting.
        begin.insert(QStringLiteral("meta"), QJsonObject{{"dest", QFileInfo(dst).absolutePath()}, {"preserve", false}});
        QList<QJsonObject> records = {begin};
        if (withFailures) {
            // Two op records without a byte count, pointing at R01.mxf0 and R01.mxf1, names where
            // no file exists.
            for (int id = 0; id < 2; ++id)
                records.append(QJsonObject{
                    {"dst", dst + QString::number(id)}, {"id", id}, {"rec", "op"}, {"src", src + QString::number(id)}});
        } else {
            // One op record whose byte count, 22, is the length of "moved before the crash".
            records.append(QJsonObject{{"bytes", 22}, {"dst", dst}, {"id", 0}, {"rec", "op"}, {"src", src}});
        }
        writeJournal(QStringLiteral("oplog-20261214T183000123-0badc0de.jsonl"), records);

        QString boxText;
        QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
        // The box's text and icon are copied out so they can be checked after it closes.
        expectModal(QStringLiteral("recoveryNotice"), [&boxText, &boxIcon](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Recovered from an interrupted operation"));
            QCOMPARE(box->buttons().size(), 1);
            QVERIFY(box->button(QMessageBox::Ok));
            boxText = box->text();
            boxIcon = box->icon();
            clickButton(QStringLiteral("OK"))(box);
        });
        // Recovery runs at start-up, so the window is made only after the box is queued;
        // createWindow waits for the recovery watcher to end.
        createWindow();
        QTRY_VERIFY(modals.allMet());

        const QStringList log = lines();
        if (withFailures) {
            QVERIFY(log.contains(QStringLiteral("[WARN] [app] Recovered 1 interrupted operation(s); 0 file(s) put "
                                                "back, 2 couldn't be undone.")));
            QCOMPARE(boxIcon, QMessageBox::Warning);
            QVERIFY2(boxText.startsWith(QStringLiteral("Recovered an interrupted move \u2014 0 file(s) put back. "
                                                       "2 couldn't be undone.\n")),
                     qPrintable(boxText));
            // Two line breaks: the summary line and the lines that follow it.
            QCOMPARE(boxText.count(QLatin1Char('\n')), 2);
            QVERIFY(QFile::exists(dst));
        } else {
            QVERIFY(
                log.contains(QStringLiteral("[INFO] [app] Recovered 1 interrupted operation(s); 1 file(s) put back.")));
            QCOMPARE(boxIcon, QMessageBox::Information);
            QCOMPARE(boxText, QStringLiteral("Recovered an interrupted move \u2014 1 file(s) put back."));
            // Put back: the source path holds the moved bytes again and the destination copy is
            // gone.
            QCOMPARE(readAll(src), QByteArray("moved before the crash"));
            QVERIFY(!QFile::exists(dst));
        }
        // No crash reports on this platform: the check stays silent.
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("quit unexpectedly")), qPrintable(line));

        // The next start finds the journal handled: no line, no box.
        window.reset();
        // A second window over the same journal folder.
        createWindow();
        for (const QString& line : lines())
            QVERIFY2(!line.contains(QLatin1String("Recovered")), qPrintable(line));
        // The journal folder holds no files after recovery.
        QVERIFY(QDir(qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR")).entryList(QDir::Files).isEmpty());
    }

    // Another computer's journal is left alone, and the console says which
    // computer and which journal, with no box.
    void anotherComputersJournalNamedInTheConsole()
    {
        const QString src = volume + QStringLiteral("/Avid MediaFiles/MXF/1/R02.mxf");
        const QString dst = temp->filePath(QStringLiteral("vol/moved/R02.mxf"));
        QVERIFY(writeFile(dst, "not this computer's"));
        QJsonObject begin = beginRecord(QStringLiteral("move"));
        // A host name different from this machine's, so the journal belongs to another computer.
        begin.insert(QStringLiteral("host"), QStringLiteral("edit-bay-2"));
        const QString name = QStringLiteral("oplog-20261214T183000123-0badf00d.jsonl");
        writeJournal(name, {begin, QJsonObject{{"bytes", 19}, {"dst", dst}, {"id", 0}, {"rec", "op"}, {"src", src}}});
        const QString path = qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR") + QLatin1Char('/') + name;

        createWindow();
        const QString expected = QStringLiteral("[WARN] [ops] Left the journal %1 alone: its move was started on the "
                                                "computer \"edit-bay-2\", so it must be recovered on that computer.")
                                     .arg(QDir::toNativeSeparators(path));
        QTRY_VERIFY2(lines().contains(expected), qPrintable(lines().join(QLatin1Char('\n'))));
        // The line appears once per start, not once per record.
        QCOMPARE(lines().count(expected), 1);
        QCOMPARE(readAll(dst), QByteArray("not this computer's"));
        QVERIFY(QFile::exists(path));
        // The program left the journal in place; it is removed here because the journal folder
        // stays shared with the tests that follow.
        QVERIFY(QFile::remove(path));
    }

    void cleanStartShowsNoRecovery()
    {
        // A start with no journals reports no recovery and no crash.
        createWindow();
        for (const QString& line : lines()) {
            QVERIFY2(!line.contains(QLatin1String("Recovered")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("quit unexpectedly")), qPrintable(line));
        }
    }

    // A scan of a fixture volume, then copy, move and delete from its table.
    void wholeRoad()
    {
        createWindow();
        AvidVolumeFixture fixture(volume);
        AvidVolumeFixture::Folder folder =
            AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 4, 1, QStringLiteral("Documentary"));
        // Two more media files added to the numbered folder; after the scan the table holds six
        // rows, so the numbered folder contributes four.
        folder.files.append(AvidVolumeFixture::media(10, QStringLiteral("Documentary"), true));
        folder.files.append(AvidVolumeFixture::media(11, QStringLiteral("Feature"), true));
        QVERIFY(!fixture.addFolder(folder).isEmpty());

        auto* list = get<VolumeListWidget>("volumeList");
        // Dropping the volume's path adds it to the volume list and selects it.
        emit list->pathsDropped({volume});
        QCOMPARE(list->selectedRootPaths(), QStringList{volume});
        // The scan's result reaches the model as one reset, which the spy counts.
        QSignalSpy scanned(model(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(get<QPushButton>("scanSelectedButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, 30000);
        QCOMPARE(model()->rowCount(), 6);
        // Sorted by column 1 before any selection is made.
        table()->sortByColumn(1, Qt::AscendingOrder);

        QStringList names;
        QHash<QString, QByteArray> contents;
        // Each file's bytes are read before any operation, to compare with wherever the file ends
        // up.
        for (const MediaFile& file : model()->files()) {
            names.append(file.fileName);
            contents.insert(file.fileName, readAll(file.filePath));
        }
        // Sorted names fix the roles: 0 and 1 are copied, 2 and 3 moved, 4 deleted, 5 left alone.
        names.sort();

        // Copy two, keeping the Avid folder structure.
        const QString backup = temp->filePath(QStringLiteral("backup"));
        QDir().mkpath(backup);
        select({names.at(0), names.at(1)});
        qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), accept(backup, [](ManageMediaDialog* dialog) {
                        dialog->findChild<QCheckBox*>(QStringLiteral("preserveCheck"))->setChecked(true);
                    }));
        // The button opens the dialog on copy, so only the preserve option is set in the tweak.
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        // Copies keep their folder under the backup, and the bytes match.
        for (int i : {0, 1})
            QCOMPARE(readAll(backup + QStringLiteral("/Avid MediaFiles/MXF/1/") + names.at(i)),
                     contents.value(names.at(i)));
        QCOMPARE(model()->rowCount(), 6);
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Complete: 2 ok, 0 failed")));

        // Move two others to a folder on the same volume.
        const QString archive = volume + QStringLiteral("/Archive");
        QDir().mkpath(archive);
        select({names.at(2), names.at(3)});
        before = lines().size();
        // The tweak switches to move before the destination is typed.
        expectModal(QStringLiteral("manageMediaDialog"), accept(archive, [](ManageMediaDialog* dialog) {
                        dialog->findChild<QRadioButton*>(QStringLiteral("moveRadio"))->click();
                    }));
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] Removed 2 files from table")));
        for (int i : {2, 3}) {
            // Moved files sit directly under the archive folder and are gone from the numbered
            // folder.
            QCOMPARE(readAll(archive + QLatin1Char('/') + names.at(i)), contents.value(names.at(i)));
            QVERIFY(!QFile::exists(fixture.folderPath(QStringLiteral("1")) + QLatin1Char('/') + names.at(i)));
        }
        QCOMPARE(model()->rowCount(), 4);
        QTRY_COMPARE(get<QTabBar>("filterTabs")->tabText(0), QStringLiteral("All (4)"));

        // Delete one: it goes to the program's trash, mirrored under the volume.
        select({names.at(4)});
        before = lines().size();
        // The tweak switches to delete, so no destination is typed.
        expectModal(QStringLiteral("manageMediaDialog"), accept(QString(), [](ManageMediaDialog* dialog) {
                        dialog->findChild<QRadioButton*>(QStringLiteral("deleteRadio"))->click();
                    }));
        expectModal(QStringLiteral("clipHarbourTrashNotice"), clickButton(QStringLiteral("OK")));
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        QTRY_VERIFY(modals.allMet());
        // The deleted file lies in the trash under the same folder path it had on the volume.
        QCOMPARE(readAll(volume + QStringLiteral("/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/") + names.at(4)),
                 contents.value(names.at(4)));
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [ops] 1 file(s) moved to ClipHarbour Trash at ")
                                            + volume + QStringLiteral("/_ClipHarbour_Trash")));
        QCOMPARE(model()->rowCount(), 3);
        // The two copied files and the untouched one remain.
        QCOMPARE(tableFileNames(), (QStringList{names.at(0), names.at(1), names.at(5)}));
        QTRY_COMPARE(get<QTabBar>("filterTabs")->tabText(0), QStringLiteral("All (3)"));
        // Every run cleaned up its journal.
        QVERIFY(QDir(qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR")).entryList({"oplog-*"}, QDir::Files).isEmpty());
    }
};

// With the widgets headers included, QTEST_MAIN builds a QApplication, which the window and
// dialogs need.
QTEST_MAIN(TestFileOps)
#include "tst_fileops.moc"
