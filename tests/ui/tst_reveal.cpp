/*
 * Checks how the main window reveals files in the file manager, using a dbus-daemon started by the
 * test with a config that activates no services. StubFileManager exports the FileManager1
 * interface on its own named connection and thread, records each ShowItems call, and can answer
 * with an error. Folders opened through QDesktopServices as a fallback reach FolderOpenRecorder
 * instead of any real program. Each test delivers MediaFile rows pointing into a temporary media
 * folder, selects them, triggers a reveal by menu, shortcut, double-click or context menu, and
 * compares the recorded URIs, opened folders and new console lines. ownName drops or takes back
 * the bus name to simulate a missing file manager, and cleanup restores it.
 */
#include "tests/support/windowtestsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QItemSelectionModel>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "ui/filereveal.h"

using namespace windowtest;

// A file manager on the private bus: records every ShowItems call, and
// answers with an error while `failWith` is set.
class StubFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One ShowItems request as the stub received it.
    struct Call
    {
        QStringList uris;
        QString startupId;
    };

    // Returns the list under the lock, because ShowItems appends to it on the stub thread while
    // tests read it on the GUI thread.
    QList<Call> calls()
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    // An empty error, the default, makes later calls succeed; any other text makes them fail with
    // that message.
    void reset(const QString& error = QString())
    {
        QMutexLocker lock(&mutex);
        recorded.clear();
        failWith = error;
    }

public slots:
    // The call is recorded even when it is answered with an error, so tests can check that the
    // window tried before it fell back. With no error set, the void slot sends an empty success
    // reply.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        QMutexLocker lock(&mutex);
        recorded.append({uris, startupId});
        if (!failWith.isEmpty())
            sendErrorReply(QDBusError::Failed, failWith);
    }

private:
    // Guards recorded and failWith across the stub thread and the test thread.
    QMutex mutex;
    QList<Call> recorded;
    QString failWith;
};

// Takes the folders the desktop services are asked to open.
class FolderOpenRecorder : public QObject
{
    Q_OBJECT

public:
    // Filled by the slot registered for file URLs in initTestCase.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestReveal : public QObject
{
    Q_OBJECT

private:
    // Holds the temporary home, the bus config and socket, and the media folder.
    QTemporaryDir root;
    QProcess bus;
    QString busAddress;
    QThread stubThread;
    StubFileManager* stub = nullptr;
    FolderOpenRecorder folders;
    std::unique_ptr<MainWindow> window;
    QString mediaFolder;

    // Uses the percent-encoded form, so '#' becomes %23 and a space becomes %20, the way a file
    // URI is sent over the bus.
    static QString fileUri(const QString& path) { return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()); }

    // Looks up the connection named "stub" that initTestCase opened.
    QDBusConnection stubConnection() const { return QDBusConnection(QStringLiteral("stub")); }

    // Changes ownership on the stub's connection, then waits until the session bus sees the
    // change, so the window's next call reaches the expected state.
    void ownName(bool own)
    {
        QDBusConnection connection = stubConnection();
        if (own)
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        else
            QVERIFY(connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
        // The window's connection must see the change before it calls.
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        QTRY_COMPARE(names->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value(), own);
    }

    // Writes three bytes and returns an empty string if opening or writing fails, which callers
    // check.
    QString writeMedia(const QString& name)
    {
        const QString path = mediaFolder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("mxf") != 3)
            return QString();
        return path;
    }

    // Starts from windowtest::media(clip) and points it at the given path, with the file name
    // taken from that path.
    MediaFile mediaAt(const QString& clip, const QString& path)
    {
        MediaFile file = media(clip);
        file.filePath = path;
        file.fileName = QFileInfo(path).fileName();
        return file;
    }

    // Clears the selection, then selects each clip's whole proxy row, failing if a clip is not
    // shown.
    void select(const QStringList& clips)
    {
        auto* table = child<QTableView>(window.get(), "table");
        auto* proxy = child<MediaFilterProxy>(window.get(), "proxy");
        table->selectionModel()->clearSelection();
        for (const QString& clip : clips) {
            const int row = proxyRowOf(window.get(), clip);
            QVERIFY2(row >= 0, qPrintable(clip));
            table->selectionModel()->select(proxy->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Flattens every recorded call into one list; a non-empty startup id is added as its own
    // entry, so a list that expects URIs alone also proves that no id was sent.
    QStringList revealedUris()
    {
        QStringList uris;
        for (const StubFileManager::Call& call : stub->calls()) {
            uris += call.uris;
            if (!call.startupId.isEmpty())
                uris += QStringLiteral("startup id ") + call.startupId;
        }
        return uris;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        useTemporaryHome(root);
        // Without dbus-daemon no private bus can be started, so the whole case is skipped.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");

        // A bus of our own that activates nothing: no service files, so a name
        // nobody owns fails at once instead of starting a real file manager.
        const QString config = root.filePath(QStringLiteral("bus.conf"));
        QFile conf(config);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>")
                       .arg(root.path())
                       .toUtf8());
        conf.close();
        // --nofork keeps the daemon as this process's child, and --print-address=1 writes its
        // address to standard output.
        bus.start(daemon,
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted(5000));
        // Waits for the address line or for the daemon to exit; if it exits, the address is empty
        // and its stderr is shown in the failure.
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine() || bus.state() != QProcess::Running, 5000);
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY2(!busAddress.isEmpty(), bus.readAllStandardError().constData());
        // Set before the first sessionBus() call, so the window's session connection goes to the
        // private bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        // The stub answers from a thread of its own, so the window's blocking
        // call on the GUI thread gets its reply.
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("stub"));
        QVERIFY(connection.isConnected());
        // Created without a parent so that it can move to the stub thread; deleteLater on finished
        // deletes it there.
        stub = new StubFileManager;
        stub->moveToThread(&stubThread);
        connect(&stubThread, &QThread::finished, stub, &QObject::deleteLater);
        stubThread.start();
        // ExportAllSlots exposes ShowItems as a bus method at the path the interface uses.
        QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), stub,
                                          QDBusConnection::ExportAllSlots));
        ownName(true);

        // From here on, opening a file URL calls folders.open instead of launching a program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
        mediaFolder = root.filePath(QStringLiteral("Media/Avid MediaFiles/MXF/1"));
        QVERIFY(QDir().mkpath(mediaFolder));
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // stub is set only after the stub connection was made, so a skipped setup has nothing to
        // disconnect.
        if (stub)
            QDBusConnection::disconnectFromBus(QStringLiteral("stub"));
        stubThread.quit();
        stubThread.wait();
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    void init()
    {
        stub->reset();
        folders.opened.clear();
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        // A test that dropped the bus name gets it back before the next test starts.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.FileManager1")))
            ownName(true);
    }

    // The File menu's entry asks the file manager to show the first selected
    // file, by its URI; success leaves no console line.
    void showsTheFirstSelectedFileThroughTheFileManager()
    {
        // A space and a '#' in the names exercise URI encoding.
        const QString a = writeMedia(QStringLiteral("a clip.mxf"));
        const QString b = writeMedia(QStringLiteral("b#clip.mxf"));
        const QString c = writeMedia(QStringLiteral("c.mxf"));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QVERIFY(deliver(window.get(), {mediaAt("a", a), mediaAt("b", b), mediaAt("c", c)}));
        // Selected in the order b, a, c; the expected file is whatever the table reports first,
        // not the first one selected.
        select({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")});
        const QString first = windowtest::table(window.get())->selectedFiles().constFirst().filePath;
        const qsizetype before = consoleLines(window.get()).size();

        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        QCOMPARE(revealedUris(), QStringList{fileUri(first)});
        QVERIFY(folders.opened.isEmpty());
        QCOMPARE(consoleLines(window.get()).size(), before);
        // '#' must be encoded, or the rest of the name would be read as a URI fragment.
        QVERIFY(fileUri(b).contains(QLatin1String("b%23clip.mxf")));

        // Ctrl+Shift+R does the same.
        stub->reset();
        QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        QCOMPARE(revealedUris(), QStringList{fileUri(first)});
    }

    void aDoubleClickRevealsTheRow()
    {
        const QString a = writeMedia(QStringLiteral("a.mxf"));
        const QString b = writeMedia(QStringLiteral("b.mxf"));
        QVERIFY(deliver(window.get(), {mediaAt("a", a), mediaAt("b", b)}));
        auto* table = child<QTableView>(window.get(), "table");
        auto* proxy = child<MediaFilterProxy>(window.get(), "proxy");
        // Column 3 of b's row; a single click comes before the double-click so the gesture matches
        // a real one.
        const QRect cell = table->visualRect(proxy->index(proxyRowOf(window.get(), QStringLiteral("b")), 3));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(revealedUris(), QStringList{fileUri(b)});
    }

    void theContextMenuRevealsTheSelection()
    {
        const QString a = writeMedia(QStringLiteral("a.mxf"));
        QVERIFY(deliver(window.get(), {mediaAt("a", a)}));
        auto* table = child<QTableView>(window.get(), "table");
        auto* proxy = child<MediaFilterProxy>(window.get(), "proxy");
        // The callback triggers the entry when the popup opens; emitting the signal directly
        // avoids needing a real right click.
        onNextPopup(this, [](QMenu* menu) {
            if (QAction* entry = menuEntry(menu, QStringLiteral("Reveal in Finder")))
                entry->trigger();
        });
        emit table->customContextMenuRequested(table->visualRect(proxy->index(0, 0)).center());
        QCOMPARE(revealedUris(), QStringList{fileUri(a)});
    }

    void nothingSelectedDoesNothing()
    {
        const QString a = writeMedia(QStringLiteral("a.mxf"));
        QVERIFY(deliver(window.get(), {mediaAt("a", a)}));
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        QVERIFY(stub->calls().isEmpty());
        QVERIFY(folders.opened.isEmpty());
        QCOMPARE(consoleLines(window.get()).size(), before);
    }

    void aMissingFileOpensItsFolder()
    {
        // The file is never written but its folder exists, so the fallback opens the folder with a
        // warning and the stub is not called.
        const QString gone = mediaFolder + QStringLiteral("/deleted since the scan.mxf");
        QVERIFY(deliver(window.get(), {mediaAt("gone", gone)}));
        select({QStringLiteral("gone")});
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        QCOMPARE(consoleLinesSince(window.get(), before),
                 QStringList{QStringLiteral("[WARN] [reveal] File not found, opening parent folder: ") + mediaFolder});
        QCOMPARE(folders.opened, QList<QUrl>{QUrl::fromLocalFile(mediaFolder)});
        QVERIFY(stub->calls().isEmpty());
    }

    void aMissingFolderOpensNothing()
    {
        // Neither the file nor its folder exists: the warning is followed by an error, and nothing
        // is opened.
        const QString folder = root.filePath(QStringLiteral("unplugged/MXF/1"));
        QVERIFY(deliver(window.get(), {mediaAt("gone", folder + QStringLiteral("/x.mxf"))}));
        select({QStringLiteral("gone")});
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        QCOMPARE(consoleLinesSince(window.get(), before),
                 (QStringList{QStringLiteral("[WARN] [reveal] File not found, opening parent folder: ") + folder,
                              QStringLiteral("[ERR ] [reveal] Cannot reveal: file and parent folder are both "
                                             "unreachable")}));
        QVERIFY(folders.opened.isEmpty());
        QVERIFY(stub->calls().isEmpty());
    }

    void aFileManagerErrorFallsBackToTheFolder()
    {
        const QString a = writeMedia(QStringLiteral("a.mxf"));
        QVERIFY(deliver(window.get(), {mediaAt("a", a)}));
        select({QStringLiteral("a")});
        // The stub fails the call; the attempt is still recorded, and its message appears in the
        // warning before the folder fallback.
        stub->reset(QStringLiteral("no window to show it in"));
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        QCOMPARE(revealedUris(), QStringList{fileUri(a)});
        QCOMPARE(consoleLinesSince(window.get(), before),
                 QStringList{QStringLiteral("[WARN] [reveal] FileManager1.ShowItems failed: no window to show it in")});
        QCOMPARE(folders.opened, QList<QUrl>{QUrl::fromLocalFile(mediaFolder)});
    }

    void noFileManagerFallsBackToTheFolder()
    {
        const QString a = writeMedia(QStringLiteral("a.mxf"));
        QVERIFY(deliver(window.get(), {mediaAt("a", a)}));
        select({QStringLiteral("a")});
        // With no owner and no activation, the call fails at once with an error that names the
        // service.
        ownName(false);
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal in Finder"))->trigger();
        const QStringList lines = consoleLinesSince(window.get(), before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[WARN] [reveal] FileManager1.ShowItems failed: ")),
                 qPrintable(lines.first()));
        QVERIFY(lines.first().contains(QLatin1String("org.freedesktop.FileManager1")));
        QCOMPARE(folders.opened, QList<QUrl>{QUrl::fromLocalFile(mediaFolder)});
        QVERIFY(stub->calls().isEmpty());
    }

    // Help > Reveal Logs shows the log file, and reports under "app".
    void revealsTheLogFile()
    {
        // First the stub shows the log file; then, with the name dropped, the warning is reported
        // under "app" and the log's folder is opened.
        QVERIFY(QFile::exists(logFilePath()));
        menuAction(window.get(), QStringLiteral("Reveal Logs"))->trigger();
        QCOMPARE(revealedUris(), QStringList{fileUri(QFileInfo(logFilePath()).absoluteFilePath())});

        ownName(false);
        const qsizetype before = consoleLines(window.get()).size();
        menuAction(window.get(), QStringLiteral("Reveal Logs"))->trigger();
        const QStringList lines = consoleLinesSince(window.get(), before);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("[WARN] [app] FileManager1.ShowItems failed: ")));
        QCOMPARE(folders.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(logFilePath()).absolutePath())});
    }

    void anEmptyPathIsRefused()
    {
        QStringList lines;
        // Calls the function directly with a logging callback; an empty path is reported at
        // critical level without any bus call.
        revealInFileBrowser(QString(), [&lines](QtMsgType level, const QString& message) {
            lines.append(QString::number(level) + QLatin1Char(' ') + message);
        });
        QCOMPARE(lines, QStringList{QString::number(QtCriticalMsg) + QStringLiteral(" No file path to reveal")});
        QVERIFY(stub->calls().isEmpty());
    }
};

QTEST_MAIN(TestReveal)
#include "tst_reveal.moc"
