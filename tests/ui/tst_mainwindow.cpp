/*
 * Drives a MainWindow through QtTest: each test function gets a freshly shown and activated
 * window, reaches its widgets by object name through the windowtest support functions, and feeds
 * it files either with deliver, with the scanner's signals, or by scanning fixture volumes written
 * to temporary folders. The checks read back what a user sees: tab texts and visibility, filter
 * chips, the project list, status labels, the console, menus, context menus and the table's
 * selection. Scans that must be held mid-read use a HungFile named pipe as a folder database; the
 * scan's read blocks on it until the test releases it. main also has a second mode: with
 * CLIPHARBOUR_TEST_CLOSE_DURING_HUNG_READ set it runs closeDuringHungRead instead of the tests,
 * and programEndsWhileAReadHangs starts this same executable in that mode.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/debugswitches.h"
#include "core/formatsize.h"
#include "core/logging.h"
#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"
#include "readers/umid.h"
#include "scan/mediascanner.h"
#include "scan/scanpool.h"
#include "scan/volumemanager.h"
#include "tests/support/avbwriter.h"
#include "tests/support/avidvolumefixture.h"
#include "tests/support/hungfile.h"
#include "tests/support/mediafilegenerator.h"
#include "tests/support/windowtestsupport.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/mainwindow.h"
#include "ui/progressdialog.h"
#include "ui/table/filtercategory.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/volumelistwidget.h"

using windowtest::consoleLines;

// Test object whose private slots QtTest runs in declaration order, with init before and cleanup
// after each test function; the private helpers reach the current window's children through the
// windowtest functions.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Temporary folder used as the home for the whole run; it lives as long as the test object, so
    // files that any of the windows write under it remain until the run ends.
    QTemporaryDir home;
    // Window under test, built by init for each test function and destroyed by cleanup;
    // debugSwitchesLog replaces it mid-test, and closingDuringAHungReadStopsTheScan resets it
    // early, so cleanup then resets an empty pointer.
    std::unique_ptr<MainWindow> window;

    template <typename T>
    T* get(const char* name) const
    {
        // Every accessor below goes through this lookup by object name, so a renamed widget breaks
        // each test that reaches it under the old name.
        return windowtest::child<T>(window.get(), name);
    }
    QTableView* table() const { return get<QTableView>("table"); }
    MediaFilterProxy* proxy() const { return get<MediaFilterProxy>("proxy"); }
    MediaTableModel* model() const { return get<MediaTableModel>("model"); }
    QTabBar* tabs() const { return get<QTabBar>("filterTabs"); }
    QLineEdit* search() const { return get<QLineEdit>("searchField"); }
    QListWidget* projects() const { return get<QListWidget>("projectList"); }
    QPlainTextEdit* console() const { return get<QPlainTextEdit>("console"); }
    QLabel* label(const char* name) const { return get<QLabel>(name); }
    // constLast needs a non-empty list; a fresh window already holds at least two console lines,
    // as startsIdleAndFilled checks.
    QString lastConsoleLine() const { return consoleLines(console()).constLast(); }

    // Looks the action up by its text including the "&" marker, in the same form menuEntries lists
    // them.
    QAction* action(const QString& text) const { return windowtest::menuAction(window.get(), text); }

    // A failed delivery fails the test here; a QVERIFY in a helper returns from the helper only,
    // so the calling test function carries on past it.
    void deliver(const QList<MediaFile>& files) { QVERIFY(windowtest::deliver(window.get(), files)); }

    // Row in proxy order, which is the order the view shows; clickRow treats a negative value as a
    // clip that is filtered out or absent.
    int proxyRowOf(const QString& clip) const { return windowtest::proxyRowOf(window.get(), clip); }

    // Clicks the first cell of the clip's row. The default Ctrl modifier adds the row to the
    // selection; callers pass Qt::NoModifier for a first click that replaces whatever was
    // selected.
    void clickRow(const QString& clip, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        const int row = proxyRowOf(clip);
        QVERIFY2(row >= 0, qPrintable(clip));
        // A row outside the viewport has no usable visual rectangle, so the view scrolls to it
        // first; in the 68- and 80-row tests the lower rows start out of sight.
        table()->scrollTo(proxy()->index(row, 0));
        const QRect rect = table()->visualRect(proxy()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Clip names of the selected files, sorted so comparisons do not depend on the view's sort
    // order or on the order of the clicks.
    QStringList selectedClips() const
    {
        QStringList clips;
        const QList<MediaFile> files = windowtest::table(window.get())->selectedFiles();
        for (const MediaFile& file : files)
            clips.append(file.clipName);
        clips.sort();
        return clips;
    }

    // Clicks the tab's centre as a user would, so the tab bar's own change path runs; the first
    // check keeps a hidden tab from being clicked, since the click would land on whichever tab is
    // drawn at that point.
    void clickTab(int index)
    {
        QVERIFY(tabs()->isTabVisible(index));
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(index).center());
        QCOMPARE(tabs()->currentIndex(), index);
    }

    // Texts of the push buttons in the chips row, in layout order; layout items that are not push
    // buttons are skipped.
    QStringList chipTexts() const
    {
        QStringList texts;
        QLayout* layout = get<QWidget>("chipsRow")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* chip = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
                texts.append(chip->text());
        }
        return texts;
    }

    // Indexes layout items, not chipTexts, so an index names the same chip in both only while
    // every item before it is a chip button; qobject_cast yields null for an item that is not one.
    QPushButton* chip(int index) const
    {
        return qobject_cast<QPushButton*>(get<QWidget>("chipsRow")->layout()->itemAt(index)->widget());
    }

    // Runs check on the next popup menu, which the context-menu tests open through
    // customContextMenuRequested.
    void onNextPopup(std::function<void(QMenu*)> check) { windowtest::onNextPopup(this, std::move(check)); }
    // Finds a menu's entry by its text through windowtest::menuEntry.
    static QAction* menuAction(QMenu* menu, const QString& text) { return windowtest::menuEntry(menu, text); }

private slots:
    // Runs once before the first init, so even the first window already writes into the temporary
    // home.
    void initTestCase()
    {
        // The log, journals and trash of the window land in this test's own home.
        QVERIFY(home.isValid());
        windowtest::useTemporaryHome(home);
    }

    // A new window for each test, shown and active: QTest key clicks and menu shortcuts reach the
    // focused widget only in an active window, so one that never activates fails here rather than
    // inside the test.
    void init()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), windowtest::activationTimeoutMs));
    }

    // Deleting the window also deletes its children, the scanner and the model among them, so no
    // scan, filter or selection state carries into the next test.
    void cleanup() { window.reset(); }

    void formatsConsoleLines_data()
    {
        // Each row holds a message level as an int, a category, a text and the expected line under
        // the fixed time "12:00:00"; fatal takes the same "[ERR ]" tag as critical, and every tag
        // is padded to four characters inside its brackets.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("debug") << int(QtDebugMsg) << "scanner"
                               << "x"
                               << "12:00:00 [DBG ] [scanner] x";
        QTest::newRow("info") << int(QtInfoMsg) << "app"
                              << "x"
                              << "12:00:00 [INFO] [app] x";
        QTest::newRow("warning") << int(QtWarningMsg) << "mxf"
                                 << "x"
                                 << "12:00:00 [WARN] [mxf] x";
        QTest::newRow("critical") << int(QtCriticalMsg) << "pmr"
                                  << "x"
                                  << "12:00:00 [ERR ] [pmr] x";
        QTest::newRow("fatal") << int(QtFatalMsg) << "mdb"
                               << "x"
                               << "12:00:00 [ERR ] [mdb] x";
        // Category and text go in as they are: "%1", "%2" and "100%" stay as written, so an arg()
        // applied to user text would change the line and fail this row.
        QTest::newRow("markers stay literal") << int(QtInfoMsg) << "c%1"
                                              << "100% of %1 and %2"
                                              << "12:00:00 [INFO] [c%1] 100% of %1 and %2";
    }

    void formatsConsoleLines()
    {
        QFETCH(int, level);
        QFETCH(QString, category);
        QFETCH(QString, text);
        QFETCH(QString, line);
        // A fixed time makes the whole line comparable; the expected form is the time, a blank,
        // the bracketed level tag, the bracketed category and the text.
        QCOMPARE(formatConsoleLine(QStringLiteral("12:00:00"), QtMsgType(level), category, text), line);
    }

    void startsIdleAndFilled()
    {
        // Checks a fresh window before any scan: title, 1200x750 size, a 260-pixel side panel and
        // the splitter as the central widget.
        QCOMPARE(window->windowTitle(), QStringLiteral("ClipHarbour"));
        QCOMPARE(window->size(), QSize(1200, 750));
        QCOMPARE(get<QWidget>("sidePanel")->width(), 260);
        QCOMPARE(window->centralWidget(), get<QSplitter>("mainSplitter"));

        // Before a scan nothing can be managed or rebalanced, while Scan Selected is enabled and
        // is the default button.
        QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());
        QVERIFY(!get<QPushButton>("rebalanceButton")->isEnabled());
        QVERIFY(get<QPushButton>("scanSelectedButton")->isEnabled());
        QVERIFY(get<QPushButton>("scanSelectedButton")->isDefault());
        QCOMPARE(label("fileCountLabel")->text(), QStringLiteral("0 files"));
        QCOMPARE(label("sizeLabel")->text(), QStringLiteral("0 GB"));
        QVERIFY(label("scanTimeLabel")->text().isEmpty());
        for (const char* hidden :
             {"selectionLabel", "selectionSizeLabel", "selectionSeparator", "selectionSizeSeparator"})
            QVERIFY2(label(hidden)->isHidden(), hidden);
        QVERIFY(get<QWidget>("chipsRow")->isHidden());

        // Nine tabs in fixed order; other tests address them by index, for example 1 Video, 2
        // Audio, 5 No Database and 8 Quarantined.
        const QStringList labels = {"All",         "Video",    "Audio",        "No Project", "No Reference",
                                    "No Database", "Bad UMID", "Non-Portable", "Quarantined"};
        QCOMPARE(tabs()->count(), labels.size());
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(tabs()->tabText(i), labels.at(i));
        // Tab 4 is No Reference, tab 5 No Database, whose tooltip holds exactly one newline and so
        // two lines; the Video tab has none.
        QVERIFY(tabs()->tabToolTip(4).startsWith(QStringLiteral("No reference in the folder's")));
        QCOMPARE(tabs()->tabToolTip(5).count(QLatin1Char('\n')), 1);
        QVERIFY(tabs()->tabToolTip(1).isEmpty());

        // Expected widths of the twelve columns, each raised to the header's minimum section size:
        // with a minimum of 58, a 50-pixel column is compared with 58 and a 150-pixel one with
        // 150.
        const QList<int> widths = {150, 150, 100, 100, 50, 100, 100, 50, 100, 100, 150, 100};
        // A header draws no section narrower than its style's minimum (58 px
        // in the windows style, below 50 in the others).
        const int narrowest = table()->horizontalHeader()->minimumSectionSize();
        for (int column = 0; column < widths.size(); ++column)
            QCOMPARE(table()->columnWidth(column), std::max(widths.at(column), narrowest));
        QVERIFY(table()->verticalHeader()->isHidden());
        // Rows are 24 pixels high; the console keeps at most 2000 blocks, the cap
        // consoleKeepsTheLast2000Lines runs into.
        QCOMPARE(table()->verticalHeader()->defaultSectionSize(), 24);
        QCOMPARE(console()->document()->maximumBlockCount(), 2000);
        QVERIFY(console()->isReadOnly());

        // The volume list is filled before the window shows; its lines follow the start-up line.
        const QStringList lines = consoleLines(console());
        // lines.at(0) and lines.at(1) are read below, so at least two lines must exist.
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("[INFO] [app] ClipHarbour 0.0.2 initialised on ")),
                 qPrintable(lines.at(0)));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("[INFO] [volumes] Found ")));

        // Shut-down deletes children in creation order: the engines go first.
        const QObjectList children = window->children();
        // indexOf yields -1 for an object that is not a direct child of the window, so the first
        // check also requires the volume manager to be one.
        const qsizetype volumes = children.indexOf(get<VolumeManager>("volumeManager"));
        QVERIFY(volumes >= 0);
        QVERIFY(volumes < children.indexOf(get<MediaScanner>("scanner")));
        QVERIFY(children.indexOf(get<MediaScanner>("scanner")) < children.indexOf(model()));
        QVERIFY(children.indexOf(model()) < children.indexOf(proxy()));
        QVERIFY(children.indexOf(proxy()) < children.indexOf(get<QSplitter>("mainSplitter")));

        // Menu titles with their "&" markers, in menu bar order.
        const QStringList menus = {"&File", "&Edit", "&View", "&Special", "&Debug", "&Help"};
        QStringList titles;
        for (QAction* menu : window->menuBar()->actions())
            titles.append(menu->text());
        QCOMPARE(titles, menus);
        // Scan All carries Ctrl+Shift+A, which scanAllCountsEachLocationOnce presses; Scan
        // Selected has no shortcut.
        QCOMPARE(action("Scan &All")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
        QVERIFY(action("Scan &Selected")->shortcut().isEmpty());
        QVERIFY(action("Show &Console")->isChecked());
        QVERIFY(!action("Show &All Filter Tabs")->isChecked());
        QVERIFY(action("&Verification checks")->isChecked());
        QVERIFY(!action("&Slow mode")->isChecked());
    }

    void menuEntries_data()
    {
        // Each row names a menu title and lists its entries in the format menuEntries builds.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        // Entry text, then "=" and its shortcut; "-" is a separator, "[x]" / "[ ]" a check state.
        QTest::newRow("File") << "&File"
                              << QStringList{"Add &Folder or Volume=Ctrl+O",
                                             "-",
                                             "Scan &Selected=",
                                             "Scan &All=Ctrl+Shift+A",
                                             "Refresh &Volumes=Ctrl+R",
                                             "-",
                                             "Reveal in Finder=Ctrl+Shift+R",
                                             "-",
                                             "&Export CSV...=Ctrl+E",
                                             "-",
                                             "&Quit=Ctrl+Q"};
        // Find and Select All use the platform's standard key sequences, so the expected text is
        // built with QKeySequence instead of being written out, and the row holds under any key
        // scheme.
        QTest::newRow("Edit") << "&Edit"
                              << QStringList{"&Find=" + QKeySequence(QKeySequence::Find).toString(),
                                             "Select &All=" + QKeySequence(QKeySequence::SelectAll).toString(),
                                             "Select &Relatives=Ctrl+Shift+L", "Select &Inverse=Ctrl+Shift+I"};
        QTest::newRow("View") << "&View"
                              << QStringList{"[x] Show &Console=", "[ ] Show &All Filter Tabs=", "-",
                                             "&Resize Columns to Fit=Ctrl+T"};
        QTest::newRow("Special") << "&Special"
                                 << QStringList{"&Project Summary=", "-", "Filter by &Bin...=Ctrl+Shift+B", "-",
                                                "&Rebalance...="};
        QTest::newRow("Help") << "&Help" << QStringList{"About ClipHarbour=", "-", "Reveal Logs="};
        QTest::newRow("Debug") << "&Debug"
                               << QStringList{"[ ] &Slow mode=", "[x] &Verification checks=", "[ ] &Raw hex=",
                                              "[ ] &Fusion=",    "Rebalance demos=",          "Vomit="};
    }

    void menuEntries()
    {
        // Builds each entry's text in the data rows' format: a separator as "-", else the text,
        // "=" and the shortcut (empty when there is none), prefixed with "[x] " or "[ ] " when the
        // entry is checkable.
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QMenu* found = nullptr;
        for (QAction* title : window->menuBar()->actions()) {
            // Should two titles match, the last wins; when none matches, found stays null and the
            // QVERIFY below fails the row.
            if (title->text() == menu)
                found = title->menu();
        }
        QVERIFY(found);
        QStringList actual;
        for (QAction* entry : found->actions()) {
            if (entry->isSeparator()) {
                actual.append(QStringLiteral("-"));
                continue;
            }
            QString text = entry->text() + QLatin1Char('=') + entry->shortcut().toString();
            if (entry->isCheckable())
                text.prepend(entry->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "));
            actual.append(text);
        }
        QCOMPARE(actual, entries);
    }

    // The key goes to the focused field first, as a typed one does: the field
    // must not keep a menu shortcut for itself (under the X11 key scheme a line
    // edit reads Ctrl+E as "end of line").
    void menuShortcutsWorkInTheSearchField()
    {
        deliver({media(QStringLiteral("a"))});
        search()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(search()->hasFocus(), windowtest::activationTimeoutMs);
        search()->setText(QStringLiteral("abc"));
        search()->setCursorPosition(0);
        QObject context;
        bool asked = false;
        // Ctrl+E is Export CSV's shortcut, which opens a file dialog; the handler notes that it
        // appeared and rejects it so its modal loop ends and keyClick returns.
        windowtest::onNextModal<QFileDialog>(&context, [&asked](QFileDialog* dialog) {
            asked = true;
            dialog->reject();
        });
        QTest::keyClick(search(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(asked);
        // An unchanged cursor position and text show the line edit did not take the key for
        // itself.
        QCOMPARE(search()->cursorPosition(), 0);
        QCOMPARE(search()->text(), QStringLiteral("abc"));
    }

    // Names show whole up to the column's edge, never wrapped at a blank onto
    // a second line the row height hides; one cut there shows an ellipsis.
    void namesAreNotWrapped()
    {
        // Without word wrap each name stays on one line; ElideMiddle keeps both its ends when it
        // is cut.
        QVERIFY(!table()->wordWrap());
        QCOMPARE(table()->textElideMode(), Qt::ElideMiddle);
    }

    // A file name and a volume path too long for the 300-pixel cap are shown
    // with an ellipsis in the middle, after a scan and after Resize Columns
    // to Fit alike.
    void longNamesAreElided()
    {
        // The file name is a 21-character piece six times plus "V01.mxf", 133 characters; the
        // volume path is a 35-character piece four times plus "1", 141 characters; both are far
        // wider than 300 pixels.
        MediaFile file = media(QStringLiteral("clip"));
        file.fileName = QStringLiteral("A001C003_220304_R1XK_").repeated(6) + QStringLiteral("V01.mxf");
        file.volumePath = QStringLiteral("Media Drive 07/Avid MediaFiles/MXF/").repeated(4) + QStringLiteral("1");
        deliver({file});
        // Pass 0 checks the widths the delivery set, pass 1 those after Resize Columns to Fit,
        // which pass 0 triggers at its end; both passes need the 300-pixel cap.
        for (int pass = 0; pass < 2; ++pass) {
            for (const int column : {int(MediaTableModel::FilenameColumn), int(MediaTableModel::VolumeColumn)}) {
                const QModelIndex cell = proxy()->index(0, column);
                const QString text = cell.data().toString();
                const int width = table()->columnWidth(column);
                QCOMPARE(width, 300);
                const QFontMetrics metrics(table()->font());
                QVERIFY(metrics.horizontalAdvance(text) > width);
                // What the view draws in that width: both ends and the ellipsis.
                const QString shown = metrics.elidedText(text, table()->textElideMode(), width);
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY(shown.startsWith(text.left(1)));
                QVERIFY(shown.endsWith(text.right(1)));
            }
            action("&Resize Columns to Fit")->trigger();
        }
    }

    // The first sort after a scan runs A to Z by clip name.
    void theTableOpensSortedAscending()
    {
        // The scanner's signal is emitted directly, without a scan; the spy waits for the model
        // reset that the result causes on the GUI thread.
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        emit get<MediaScanner>("scanner")->scanFinished(
            {media(QStringLiteral("b")), media(QStringLiteral("c")), media(QStringLiteral("a"))});
        QVERIFY(reset.wait(5000));
        // Section 0 ascending: files delivered as b, c, a read back as a, b, c through the proxy,
        // which is the order the view draws.
        QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(table()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QStringList clips;
        for (int row = 0; row < proxy()->rowCount(); ++row)
            clips.append(windowtest::table(window.get())->fileAtProxyRow(row).clipName);
        QCOMPARE(clips, (QStringList{"a", "b", "c"}));
    }

    // A file whose header was never read (too small to hold one) or held no
    // usable one is no fact: empty Kind and Codec, in neither the Video nor
    // the Audio tab.
    void unreadHeadersShowNoKind()
    {
        // Writes the eight-file fixture volume and adds two files to its folder 1: 100 bytes of
        // 'x' and 8192 zero bytes, for ten files in all.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = writeFixtureVolume(dir.path() + QStringLiteral("/Media05"));
        QVERIFY(!root.isEmpty());
        const QString folder = root + QStringLiteral("/Avid MediaFiles/MXF/1/");
        QFile tiny(folder + QStringLiteral("Tiny.mxf"));
        QVERIFY(tiny.open(QIODevice::WriteOnly));
        tiny.write(QByteArray(100, 'x'));
        tiny.close();
        QFile junk(folder + QStringLiteral("Junk.mxf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, '\0'));
        junk.close();

        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        window->startScan({root});
        // startScan scans off the GUI thread; the first model reset within 30 s marks the result's
        // arrival.
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 30000);
        QCOMPARE(model()->rowCount(), 10);
        // Finds each added file's proxy row by its file name; with no match row stays -1 and the
        // check names the missing file.
        for (const QString& name : {QStringLiteral("Tiny.mxf"), QStringLiteral("Junk.mxf")}) {
            int row = -1;
            for (int i = 0; i < proxy()->rowCount(); ++i) {
                if (windowtest::table(window.get())->fileAtProxyRow(i).fileName == name)
                    row = i;
            }
            QVERIFY2(row >= 0, qPrintable(name));
            // Columns 4 and 5 are Kind and Codec (column 4 reads "Audio" in
            // scansAVolumeThroughTheButtons); both must be empty for the two added files.
            QCOMPARE(proxy()->index(row, 4).data().toString(), QString());
            QCOMPARE(proxy()->index(row, 5).data().toString(), QString());
        }
        // Video 5 and Audio 3 are the fixture's own counts, so neither added file lands in either
        // tab, while All counts all ten.
        QCOMPARE(tabs()->tabText(0), QStringLiteral("All (10)"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Video (5)"));
        QCOMPARE(tabs()->tabText(2), QStringLiteral("Audio (3)"));
    }

    // Select All selects within the text that has the focus (the console,
    // the search field); only elsewhere does it select the table's rows.
    void selectAllStaysInTheFocusedText()
    {
        // Three rows and an empty row selection to start; each Ctrl+A goes to
        // QApplication::focusWidget(), as a typed key would.
        deliver({media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c"))});
        QItemSelectionModel* rows = table()->selectionModel();

        console()->setFocus();
        QTRY_VERIFY(console()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!rows->hasSelection());
        QVERIFY(console()->textCursor().hasSelection());
        // The console's selected text is as long as its whole plain text, so Ctrl+A selected all
        // of it.
        QCOMPARE(console()->textCursor().selectedText().size(), console()->toPlainText().size());

        // "abc" matches none of a, b and c, so the table filters out its rows; after the field is
        // cleared, QTRY waits for the delayed filter to show all three again so the table's Ctrl+A
        // has rows to select.
        search()->setText(QStringLiteral("abc"));
        search()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(search()->hasFocus(), windowtest::activationTimeoutMs);
        // Clearing any selection first means the "abc" selected afterwards comes from Ctrl+A
        // alone.
        search()->deselect();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!rows->hasSelection());
        QCOMPARE(search()->selectedText(), QStringLiteral("abc"));
        search()->clear();
        QTRY_COMPARE(proxy()->rowCount(), 3);

        table()->setFocus();
        QTRY_VERIFY(table()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(rows->selectedRows().size(), 3);
    }

    void findFocusesTheSearchField()
    {
        table()->setFocus();
        // Focus starts in the table; the standard Find sequence sent to the window must move it to
        // the search field, and QTRY allows for a focus change that lands later.
        QVERIFY(!search()->hasFocus());
        QTest::keySequence(window.get(), QKeySequence::Find);
        QTRY_VERIFY_WITH_TIMEOUT(search()->hasFocus(), windowtest::activationTimeoutMs);
    }

    void consoleMirrorsItsOwnLinesOnly()
    {
        // "%1" stays literal in the console line and in the log file line checked below.
        window->logMessage(QtWarningMsg, QStringLiteral("ops"), QStringLiteral("mirrored %1 line"));
        QCOMPARE(lastConsoleLine(), QStringLiteral("[WARN] [ops] mirrored %1 line"));

        QList<LogMsg> batch = {{QtDebugMsg, QStringLiteral("scanner"), QStringLiteral("batch one")},
                               {QtWarningMsg, QStringLiteral("mxf"), QStringLiteral("batch two")},
                               {QtCriticalMsg, QStringLiteral("pmr"), QStringLiteral("batch three")}};
        // Blocks counted before the batch; QTRY waits until exactly three more appear.
        const int before = console()->document()->blockCount();
        emit get<MediaScanner>("scanner")->scanLogBatch(batch);
        QTRY_COMPARE(console()->document()->blockCount(), before + 3);
        // The raw text keeps each line's time stamp: mid(8) drops an eight-character stamp such as
        // "12:00:00", and left(8) requires the first and last lines of the batch to carry the same
        // stamp.
        const QStringList raw = console()->toPlainText().split(QLatin1Char('\n'));
        const QStringList last = raw.mid(raw.size() - 3);
        QCOMPARE(last.at(0).mid(8), QStringLiteral(" [DBG ] [scanner] batch one"));
        QCOMPARE(last.at(1).mid(8), QStringLiteral(" [WARN] [mxf] batch two"));
        QCOMPARE(last.at(2).mid(8), QStringLiteral(" [ERR ] [pmr] batch three"));
        QCOMPARE(last.at(0).left(8), last.at(2).left(8));

        // logMessage lines are written to the log file with a one-letter level and "console/"
        // before the category; the window does not write the batch lines there, so "batch two"
        // must be absent.
        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral(" W [console/ops] mirrored %1 line\n")));
        QVERIFY(!text.contains(QStringLiteral("batch two")));
    }

    void consoleKeepsTheLast2000Lines()
    {
        for (int i = 0; i < 2000; ++i)
            window->logMessage(QtInfoMsg, QStringLiteral("app"), QStringLiteral("line %1").arg(i));
        QCOMPARE(console()->document()->blockCount(), 2000);
        const QStringList lines = consoleLines(console());
        QCOMPARE(lines.first(), QStringLiteral("[INFO] [app] line 0"));
        QCOMPARE(lines.last(), QStringLiteral("[INFO] [app] line 1999"));
    }

    // A volume of two folders: six media of two projects (three of them audio),
    // and two video files in a folder without databases.
    static QString writeFixtureVolume(const QString& root)
    {
        // Folder 1 has four numbered files from number 1 in Documentary plus media 10 in
        // Documentary and 11 in Feature; folder 2 has two files from number 20 and neither
        // database. That gives 8 files: Documentary 5, Feature 1 and No database 2, as the scan
        // tests expect.
        AvidVolumeFixture volume(root);
        AvidVolumeFixture::Folder first =
            AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 4, 1, QStringLiteral("Documentary"));
        first.files.append(AvidVolumeFixture::media(10, QStringLiteral("Documentary"), true));
        first.files.append(AvidVolumeFixture::media(11, QStringLiteral("Feature"), true));
        AvidVolumeFixture::Folder bare = AvidVolumeFixture::numberedFolder(QStringLiteral("2"), 2, 20);
        bare.pmr = AvidVolumeFixture::Database::Missing;
        bare.mdb = AvidVolumeFixture::Database::Missing;
        // An empty path from addFolder means the folder was not written; the empty return lets the
        // caller's QVERIFY fail.
        if (volume.addFolder(first).isEmpty() || volume.addFolder(bare).isEmpty())
            return QString();
        return volume.root();
    }

    // The fixture volume with a third folder whose msmFMID.pmr (hungPipeOf) the
    // caller makes a HungFile: its reader hangs as on a dead network share.
    static QString writeHungVolume(const QString& root)
    {
        // Writes the eight-file fixture first, then a second AvidVolumeFixture on the same root
        // adds folder 3 with two files and no pmr file, leaving that path free for the caller's
        // pipe.
        if (writeFixtureVolume(root).isEmpty())
            return QString();
        AvidVolumeFixture volume(root);
        AvidVolumeFixture::Folder hung = AvidVolumeFixture::numberedFolder(QStringLiteral("3"), 2, 30);
        hung.pmr = AvidVolumeFixture::Database::Missing;
        if (volume.addFolder(hung).isEmpty())
            return QString();
        return root;
    }

    static QString hungPipeOf(const QString& root)
    {
        // The same literal path is built in closeDuringHungRead, and the two must agree for the
        // child process to open the pipe this test created.
        return root + QStringLiteral("/Avid MediaFiles/MXF/3/msmFMID.pmr");
    }

    void scansAVolumeThroughTheButtons()
    {
        // Scans the eight-file fixture through the Scan Selected button and checks the busy state,
        // the finished state and the table, projects and tabs the scan fills.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = writeFixtureVolume(dir.path() + QStringLiteral("/Media01"));
        QVERIFY(!root.isEmpty());

        auto* list = get<VolumeListWidget>("volumeList");
        // The first drop adds the root; after the selection is cleared, a second drop of the same
        // path adds nothing and selects the listed entry, leaving it as the only selected
        // location.
        emit list->pathsDropped({root});
        list->clearSelection();
        emit list->pathsDropped({root}); // selects the listed entry again
        QCOMPARE(list->selectedRootPaths(), QStringList{root});

        auto* scanSelected = get<QPushButton>("scanSelectedButton");
        auto* scanAll = get<QPushButton>("scanAllButton");
        // The scan's end as the window sees it: the result's model reset on the
        // GUI thread. A spy on the scanner's signal records on the worker thread,
        // and its wait() misses a result that came before the wait began.
        QSignalSpy finished(model(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(scanSelected, Qt::LeftButton);

        // Busy: scan buttons off, the progress dialog up, Filter by Bin and Export untouched.
        auto* progress = window->findChild<ProgressDialog*>();
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        QVERIFY(!scanSelected->isEnabled());
        QVERIFY(!scanAll->isEnabled());
        QVERIFY(!get<QPushButton>("rebalanceButton")->isEnabled());
        QVERIFY(get<QPushButton>("exportCsvButton")->isEnabled());
        QVERIFY(get<QPushButton>("filterByBinButton")->isEnabled());

        // Once the result has reset the model, the scan buttons are back, the dialog is hidden and
        // Rebalance is enabled.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(scanSelected->isEnabled());
        QVERIFY(scanAll->isEnabled());
        QVERIFY(!progress->isVisible());
        QVERIFY(get<QPushButton>("rebalanceButton")->isEnabled());

        QCOMPARE(model()->rowCount(), 8);
        QCOMPARE(proxy()->rowCount(), 8);
        QStringList names;
        for (int i = 0; i < projects()->count(); ++i)
            names.append(projects()->item(i)->text());
        // Projects in name order; the "5 files," tooltip of Documentary counts its four numbered
        // files plus media 10.
        QCOMPARE(names, (QStringList{"Documentary", "Feature", "No database"}));
        QCOMPARE(projects()->item(0)->toolTip().left(8), QStringLiteral("5 files,"));

        QCOMPARE(tabs()->tabText(0), QStringLiteral("All (8)"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Video (5)"));
        QCOMPARE(tabs()->tabText(2), QStringLiteral("Audio (3)"));
        QCOMPARE(tabs()->tabText(5), QStringLiteral("No Database (2)"));
        QVERIFY(tabs()->isTabVisible(5));
        QVERIFY(!tabs()->isTabVisible(8));

        // After a finished scan the label reads "Scan: " and a whole number of milliseconds,
        // nothing more.
        QVERIFY(label("scanTimeLabel")->text().contains(QRegularExpression(QStringLiteral("^Scan: \\d+ ms$"))));
        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("8 files"));
        // The size label must equal formatSize of the sizes summed over the model's files.
        qint64 bytes = 0;
        for (const MediaFile& file : model()->files())
            bytes += file.sizeBytes;
        QCOMPARE(label("sizeLabel")->text(), formatSize(bytes));

        const QStringList lines = consoleLines(console());
        QVERIFY(lines.contains(QStringLiteral("[INFO] [scanner] Scanning 1 location(s)...")));
        QVERIFY(lines.contains(QStringLiteral("[INFO] [scanner] Scan complete: 8 files found")));

        // The table shows the scanned records; a project narrows it.
        QCOMPARE(selectedClips(), QStringList{});
        // Selecting Feature narrows the proxy at once to its one file; column 2 shows the project
        // and column 4 its kind.
        projects()->item(1)->setSelected(true);
        QCOMPARE(proxy()->rowCount(), 1);
        QCOMPARE(windowtest::table(window.get())->fileAtProxyRow(0).project, QStringLiteral("Feature"));
        QCOMPARE(proxy()->index(0, 2).data().toString(), QStringLiteral("Feature"));
        QCOMPARE(proxy()->index(0, 4).data().toString(), QStringLiteral("Audio"));
    }

    void scanAllCountsEachLocationOnce()
    {
        // The same root is both a known volume, set directly in the manager's list, and an added
        // folder; Scan All must count it once, logging "1 locations" and giving 8 rows, not 16.
        QTemporaryDir dir;
        const QString root = writeFixtureVolume(dir.path() + QStringLiteral("/Media02"));
        QVERIFY(!root.isEmpty());
        VolumeInfo volume;
        volume.name = QStringLiteral("Media02");
        volume.rootPath = root;
        get<VolumeManager>("volumeManager")->volumes = {volume};
        emit get<VolumeListWidget>("volumeList")->pathsDropped({root});

        QSignalSpy finished(model(), &QAbstractItemModel::modelReset);
        // Ctrl+Shift+A pressed on the table reaches the Scan All shortcut; the log line is checked
        // before the result arrives, so it is written when the scan starts.
        QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(consoleLines(console()).contains(QStringLiteral("[INFO] [scanner] Scan All: 1 locations")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(model()->rowCount(), 8);
    }

    void cancelKeepsWhatWasFound()
    {
        // HungFile::supported() is false where no named pipe can be made, and the test is skipped
        // there.
        if (!HungFile::supported())
            QSKIP("Holding a folder scan needs a named pipe");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = writeFixtureVolume(dir.path() + QStringLiteral("/Media03"));
        QVERIFY(!root.isEmpty());
        // A second location, a lone media folder whose database is a named pipe:
        // its folder task waits in its read until the pipe's writer closes, so
        // the cancel lands while the scan runs and after the first location is
        // done.
        const QString heldRoot = dir.path() + QStringLiteral("/Held03");
        QVERIFY(QDir().mkpath(heldRoot));
        // The pipe stands at the held root's msmFMID.pmr, so the held location's scan blocks
        // reading it.
        HungFile pipe(heldRoot + QStringLiteral("/msmFMID.pmr"));
        QVERIFY(pipe.isValid());

        auto* list = get<VolumeListWidget>("volumeList");
        list->clearSelection();
        emit list->pathsDropped({root, heldRoot});
        // Both locations are selected after the drop, in the order dropped.
        QCOMPARE(list->selectedRootPaths(), (QStringList{root, heldRoot}));

        QSignalSpy finished(model(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(get<QPushButton>("scanSelectedButton"), Qt::LeftButton);
        auto* progress = window->findChild<ProgressDialog*>();
        QVERIFY(progress);
        // The dialog's first push button child is taken as its cancel button.
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);

        // Held once the held folder's scan has the pipe open for reading; the
        // read then waits for the release.
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerHeld(), 30000);
        QVERIFY(progress->isVisible());
        // After the click the button reads "Cancelling..." and is disabled; reject() and close()
        // must not hide the dialog while the scan still runs, the cancel is logged once, no result
        // has arrived and Scan Selected stays off.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(cancel->text(), QStringLiteral("Cancelling..."));
        QVERIFY(!cancel->isEnabled());
        progress->reject();
        progress->close();
        QCOMPARE(consoleLines(console()).count(QStringLiteral("[WARN] [app] Cancel requested")), 1);
        QVERIFY(progress->isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(!get<QPushButton>("scanSelectedButton")->isEnabled());

        // Releasing the pipe lets the held read end, and the scan then finishes as a cancelled
        // one.
        pipe.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(!progress->isVisible());
        QVERIFY(get<QPushButton>("scanSelectedButton")->isEnabled());
        const QStringList lines = consoleLines(console());
        QVERIFY(lines.contains(QStringLiteral("[WARN] [scanner] Scan cancelled by user")));
        QVERIFY(!lines.contains(QStringLiteral("[INFO] [scanner] Scan complete: 8 files found")));
        QCOMPARE(consoleLines(console()).count(QStringLiteral("[WARN] [app] Cancel requested")), 1);

        // The first location was scanned whole before the cancel; the held one found nothing.
        QCOMPARE(model()->rowCount(), 8);
        for (const MediaFile& file : model()->files())
            QVERIFY2(file.filePath.startsWith(root + QLatin1Char('/')), qPrintable(file.filePath));
        QStringList names;
        for (int i = 0; i < projects()->count(); ++i)
            names.append(projects()->item(i)->text());
        QCOMPARE(names, (QStringList{"Documentary", "Feature", "No database"}));
        QCOMPARE(tabs()->tabText(0), QStringLiteral("All (8)"));
        // The status bar says the table is a cancelled scan's.
        QVERIFY2(label("scanTimeLabel")->text().startsWith(QStringLiteral("Scan cancelled: partial table (")),
                 qPrintable(label("scanTimeLabel")->text()));
    }

    // Closing the window while a folder read hangs on a dead share: the scan
    // thread is not terminated, no result reaches the gone window, and the
    // task, once its read ends, touches nothing that went with the window.
    void closingDuringAHungReadStopsTheScan()
    {
        if (!HungFile::supported())
            QSKIP("A hung read needs a named pipe");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = writeHungVolume(dir.path() + QStringLiteral("/Media04"));
        QVERIFY(!root.isEmpty());
        HungFile pipe(hungPipeOf(root));
        QVERIFY(pipe.isValid());
        // Any warning matching "did not quit within" emitted during this test fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("did not quit within")));

        auto* list = get<VolumeListWidget>("volumeList");
        list->clearSelection();
        emit list->pathsDropped({root});
        QTest::mouseClick(get<QPushButton>("scanSelectedButton"), Qt::LeftButton);
        QVERIFY(!get<QPushButton>("scanSelectedButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerHeld(), 30000);

        // QPointer turns null when the model is deleted, so isNull() below proves the model went
        // with the window.
        QPointer<MediaTableModel> table = model();
        QElapsedTimer closing;
        closing.start();
        // The reset must return within 5 s although the read still hangs, so closing does not wait
        // for the read.
        window.reset();
        QCOMPARE_LT(closing.elapsed(), qint64(5000));
        QVERIFY(table.isNull());

        // Releasing the pipe lets the scan task's read return; waitForDone waits for the pool's
        // tasks so none outlives the test, and processEvents delivers whatever they posted.
        pipe.release();
        QVERIFY(scanThreadPool()->waitForDone(30000));
        QCoreApplication::processEvents();
    }

    // The same as the program does it: with the read still hung, closing the
    // window ends the program.
    void programEndsWhileAReadHangs()
    {
        if (!HungFile::supported())
            QSKIP("A hung read needs a named pipe");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = writeHungVolume(dir.path() + QStringLiteral("/Media05"));
        QVERIFY(!root.isEmpty());
        HungFile pipe(hungPipeOf(root));
        QVERIFY(pipe.isValid());
        // Runs this executable again with the variable set to root, so its main runs
        // closeDuringHungRead on this volume instead of the tests; the child opens the pipe this
        // process already made.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CLIPHARBOUR_TEST_CLOSE_DURING_HUNG_READ"), root);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted(10000));
        // Up to 60 s for the child to end; the merged output is read afterwards for the failure
        // messages.
        const bool ended = program.waitForFinished(60000);
        const QByteArray output = program.readAll();
        // A child that did not end is killed before the checks so it does not outlive the run.
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
            // Lets the hung reader of the killed program go.
            pipe.release();
        }
        // The child must end normally with code 0 (closeDuringHungRead returns 3 when its read was
        // never held) and must not print the thread warning.
        QVERIFY2(ended, output.right(2000).constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, output.right(2000).constData());
        QVERIFY(!output.contains("did not quit within"));
    }

    void scanSelectedWithNothingSelectedAsks()
    {
        // With no location selected, Scan Selected must ask instead of starting a scan.
        get<QListWidget>("volumeList")->clearSelection();
        QString title;
        // The zero-delay timer fires inside the message box's own event loop, which the click
        // enters; it records title and text joined by "|" and accepts the box so the click
        // returns. Without a modal box, title stays empty and the comparison fails.
        QTimer::singleShot(0, this, [&title] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle() + QLatin1Char('|') + box->text();
                box->accept();
            }
        });
        QTest::mouseClick(get<QPushButton>("scanSelectedButton"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("No Volumes Selected|Select at least one volume, or use \"Scan All Volumes\"."));
        // The button stays enabled and no progress dialog exists, since no scan started.
        QVERIFY(get<QPushButton>("scanSelectedButton")->isEnabled());
        QVERIFY(!window->findChild<ProgressDialog*>());
    }

    void droppedFoldersAreListedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto* list = get<VolumeListWidget>("volumeList");
        // Entry count before the drop, so the checks hold whatever volumes the machine has.
        const int entries = list->count();
        emit list->pathsDropped({dir.path()});
        QCOMPARE(list->count(), entries + 1);
        // A newly added folder logs one "Added:" line with its path.
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [volumes] Added: %1").arg(dir.path()));

        const int lines = console()->document()->blockCount();
        list->clearSelection();
        // A second drop of the same path adds no entry and no console line; it only selects the
        // listed entry.
        emit list->pathsDropped({dir.path()});
        QCOMPARE(list->count(), entries + 1);
        QCOMPARE(console()->document()->blockCount(), lines);
        QCOMPARE(list->selectedRootPaths(), QStringList{dir.path()});

        // A rebuild lists the added folder again after the volumes and says so.
        action("Refresh &Volumes")->trigger();
        // After the rebuild the count is unchanged, and the two new lines are the "Added:" line
        // first, then the volumes' "Found" line.
        QCOMPARE(list->count(), entries + 1);
        const QStringList tail = consoleLines(console()).mid(lines);
        QCOMPARE(tail.size(), 2);
        QCOMPARE(tail.at(0), QStringLiteral("[INFO] [volumes] Added: %1").arg(dir.path()));
        QVERIFY(tail.at(1).startsWith(QStringLiteral("[INFO] [volumes] Found ")));
    }

    // Files for the filter tabs after All (0 Video, 1 Audio, 2 No Project,
    // 3 No Reference, 4 No Database, 5 Bad UMID, 6 Non-Portable, 7
    // Quarantined), `perTab` of each.
    static QList<MediaFile> filesOfTabs(int perTab, const QList<int>& tabs = {0, 1, 2, 3, 4, 5, 6, 7})
    {
        QList<MediaFile> files;
        for (int tab : tabs) {
            for (int i = 0; i < perTab; ++i) {
                MediaFile f =
                    media(QStringLiteral("t%1 %2").arg(tab).arg(i), QStringLiteral("Alpha"), tab == 1 ? 1 : 0);
                f.filePath += QString::number(tab * perTab + i);
                f.noProject = tab == 2;
                f.noReference = tab == 3;
                f.dbStatus = tab == 4 ? 1 : 0;
                f.badUmid = tab == 5;
                f.nonPortable = tab == 6;
                f.inQuarantine = tab == 7;
                files.append(f);
            }
        }
        return files;
    }

    // At the default width the tabs a volume commonly shows (all but Bad
    // UMID and Quarantined), with five-digit counts, show their whole texts.
    void filterTabsShowWholeAtTheDefaultWidth()
    {
        QCOMPARE(window->width(), 1200);
        // Six groups of 1500 files, 9000 in all; without groups 5 (Bad UMID) and 7 (Quarantined),
        // bar tabs 6 and 8 are empty and stay hidden.
        deliver(filesOfTabs(1500, {0, 1, 2, 3, 4, 6}));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), 1200);
        QTabBar* bar = tabs();
        // A bar at least as wide as its size hint has room for every tab at full size; the message
        // shows both widths.
        QVERIFY2(bar->width() >= bar->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(bar->width()).arg(bar->sizeHint().width())));
        for (int i = 0; i < bar->count(); ++i) {
            QCOMPARE(bar->isTabVisible(i), i != 6 && i != 8);
            if (!bar->isTabVisible(i))
                continue;
            // Each visible tab is wider than its text and lies inside the bar's rectangle.
            QVERIFY2(bar->tabRect(i).width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)),
                     qPrintable(bar->tabText(i)));
            QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
        }
    }

    void everyFilterTabShowsWholeAtTheDefaultWidth_data()
    {
        // Each row names a style to set for the whole application before the checks.
        QTest::addColumn<QString>("style");
        // The program's own style, and the Debug menu's.
        QTest::newRow("windows") << QStringLiteral("windows");
        QTest::newRow("fusion") << QStringLiteral("fusion");
    }

    // All nine tabs, with the counts of a table of 100,000 files, each whole
    // inside the bar at the default width: the bar does not scroll, and each
    // tab is wider than its text.
    void everyFilterTabShowsWholeAtTheDefaultWidth()
    {
        QFETCH(QString, style);
        // The guard restores the previous style when the test function returns, including after a
        // failed check.
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        const auto restore = qScopeGuard([before] { QApplication::setStyle(before); });
        QCOMPARE(window->width(), 1200);
        // A fresh window starts with Show All Filter Tabs off, so one trigger turns it on; 8
        // groups of 12500 give 100000 files.
        action("Show &All Filter Tabs")->trigger();
        deliver(filesOfTabs(12500));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), 1200);

        QTabBar* bar = tabs();
        QCOMPARE(bar->tabText(0), QStringLiteral("All (100000)"));
        QCOMPARE(bar->tabText(3), QStringLiteral("No Project (12500)"));
        // shown is the part of the bar inside the window: the bar's rectangle intersected with the
        // window's, mapped into bar coordinates, so a tab past the window's edge fails.
        const QRect shown = bar->rect() & QRect(bar->mapFrom(window.get(), QPoint(0, 0)), window->size());
        for (int i = 0; i < bar->count(); ++i) {
            QVERIFY(bar->isTabVisible(i));
            const QRect tab = bar->tabRect(i);
            QVERIFY2(shown.contains(tab),
                     qPrintable(QStringLiteral("%1: %2..%3 outside 0..%4")
                                    .arg(bar->tabText(i))
                                    .arg(tab.left())
                                    .arg(tab.right())
                                    .arg(shown.right())));
            QVERIFY2(tab.width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)), qPrintable(bar->tabText(i)));
        }
        // The tab bar's scroll buttons are QToolButton children; none may be visible, so the bar
        // does not scroll.
        const QList<QToolButton*> scrollButtons = bar->findChildren<QToolButton*>();
        for (const QToolButton* button : scrollButtons)
            QVERIFY(!button->isVisible());
    }

    // However many chips the filters make (16 bins in the chain, many
    // projects, a search), the window keeps its width; the chips scroll
    // within the room they have, and the tabs and the search stay whole.
    void filterChipsNeverWidenTheWindow()
    {
        // 18 files from filesOfTabs in project Alpha, plus 16 files each in its own project and
        // each with a bin file under the home folder.
        QList<MediaFile> files = filesOfTabs(3, {0, 1, 2, 3, 4, 6});
        QStringList binPaths;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("chips"))));
        for (int i = 0; i < 16; ++i) {
            MediaFile f =
                media(QStringLiteral("bin clip %1").arg(i), QStringLiteral("A project of some length %1").arg(i));
            f.filePath += QStringLiteral("-bin%1").arg(i);
            AvbWriter bin;
            // Each bin is filler around an id from labelStyleId(100 + i), and the matching file's
            // mobId is that same id as text, so bin i and file i share one id.
            bin.filler(48, 7).contiguousId(AvbWriter::labelStyleId(quint32(100 + i))).filler(40, 3);
            const QString path = home.filePath(QStringLiteral("chips/A bin with a long name %1.avb").arg(i));
            QVERIFY(bin.writeFile(path));
            binPaths.append(path);
            f.mobId = umidToText(AvbWriter::labelStyleId(quint32(100 + i)));
            files.append(f);
        }
        deliver(files);
        const int width = window->width();
        QCOMPARE(width, 1200);

        QTest::mouseClick(get<QPushButton>("filterByBinButton"), Qt::LeftButton);
        auto* dialog = window->findChild<BinFilterDialog*>();
        QVERIFY(dialog);
        // All 16 bins are added to the dialog; QTRY waits until its chain holds one entry.
        for (const QString& path : std::as_const(binPaths))
            dialog->addBin(path);
        QTRY_COMPARE(dialog->chain().size(), 1);
        dialog->hide();
        for (int row = 0; row < projects()->count(); ++row)
            projects()->item(row)->setSelected(true);
        search()->setText(QStringLiteral("a search text that is long"));
        // Selecting every project (Alpha and the 16 bin projects) and typing a search gives the
        // chips row enough chips to pass a threshold that allows 16 for the bins, 16 for projects
        // and one for the search.
        QTRY_VERIFY(chipTexts().size() >= 16 + 16 + 1);
        QCoreApplication::processEvents();

        QCOMPARE(window->width(), width);
        // The window's minimum size hint must fit in the width it has, so the layout does not ask
        // for more.
        QVERIFY(window->minimumSizeHint().width() <= width);
        QVERIFY(tabs()->width() >= tabs()->sizeHint().width());
        QVERIFY(search()->width() >= search()->minimumWidth());
        // The search field's rectangle, mapped into window coordinates, must lie wholly inside the
        // window.
        const QRect searchArea(search()->mapTo(window.get(), QPoint(0, 0)), search()->size());
        QVERIFY(window->rect().contains(searchArea));

        // The chips go; the window stays as it is.
        search()->clear();
        projects()->clearSelection();
        dialog->clearSteps();
        // On failure the message lists the chips still shown, joined by "|".
        QTRY_VERIFY2(chipTexts().isEmpty(), qPrintable(chipTexts().join(QLatin1Char('|'))));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), width);
    }

    // Another mount appearing anywhere on the machine changes the listed
    // volumes: what the user chose stays chosen, for volumes and added
    // folders alike; only the newcomer takes the default selection.
    void mountChangeKeepsTheUsersSelection()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto* list = get<VolumeListWidget>("volumeList");
        auto* volumes = get<VolumeManager>("volumeManager");
        // Builds a volume with media files; only name, root, kind and that flag are set.
        auto avid = [](const QString& name, const QString& root) {
            VolumeInfo v;
            v.name = name;
            v.rootPath = root;
            v.kind = QStringLiteral("Internal");
            v.hasAvidMediaFiles = true;
            return v;
        };
        const QList<VolumeInfo> before{avid(QStringLiteral("A"), QStringLiteral("/mnt/a")),
                                       avid(QStringLiteral("B"), QStringLiteral("/mnt/b"))};
        // Two volumes appear; both are selected by default.
        emit volumes->volumesChanged(before);
        QTRY_COMPARE(list->count(), 2);
        QCOMPARE(list->selectedRootPaths().size(), 2);
        // The dropped folder becomes the third entry, item 2.
        emit list->pathsDropped({dir.path()});
        QCOMPARE(list->count(), 3);

        // The user scans one volume only.
        list->item(0)->setSelected(false);
        list->item(2)->setSelected(false);
        QCOMPARE(list->selectedRootPaths(), QStringList{QStringLiteral("/mnt/b")});

        QList<VolumeInfo> after = before;
        after.append(avid(QStringLiteral("C"), QStringLiteral("/mnt/c")));
        // Volume C appears: B stays selected, C takes the default selection, and A and the folder
        // stay unselected.
        emit volumes->volumesChanged(after);
        QTRY_COMPARE(list->count(), 4);
        QStringList chosen = list->selectedRootPaths();
        chosen.sort();
        QCOMPARE(chosen, (QStringList{QStringLiteral("/mnt/b"), QStringLiteral("/mnt/c")}));
    }

    void resultsFillTableProjectsAndTabs()
    {
        // 500 generated files plus four whose project names differ in case and spelling, 504 files
        // in all.
        QList<MediaFile> files = generateMediaFiles(500, 7);
        files.append(media(QStringLiteral("b"), QStringLiteral("b")));
        files.append(media(QStringLiteral("B"), QStringLiteral("B")));
        files.append(media(QStringLiteral("nr"), QStringLiteral("No reference")));
        files.append(media(QStringLiteral("a"), QStringLiteral("a")));
        deliver(files);

        QCOMPARE(model()->rowCount(), files.size());
        QCOMPARE(proxy()->rowCount(), files.size());
        QVERIFY(get<QPushButton>("rebalanceButton")->isEnabled());
        QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());
        QCOMPARE(label("scanTimeLabel")->text().left(6), QStringLiteral("Scan: "));

        // Projects: one entry per name, case-sensitive order, counts in the tooltip.
        QStringList names;
        QHash<QString, int> expected;
        // Counts per project; std::sort uses QString's operator<, which compares UTF-16 code
        // units, so uppercase sorts first: "B" < "No reference" < "a" < "b".
        for (const MediaFile& file : std::as_const(files))
            ++expected[file.project];
        for (int i = 0; i < projects()->count(); ++i)
            names.append(projects()->item(i)->data(Qt::UserRole).toString());
        QStringList sorted = expected.keys();
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        QVERIFY(names.indexOf(QStringLiteral("B")) < names.indexOf(QStringLiteral("No reference")));
        QVERIFY(names.indexOf(QStringLiteral("No reference")) < names.indexOf(QStringLiteral("a")));
        QVERIFY(names.indexOf(QStringLiteral("a")) < names.indexOf(QStringLiteral("b")));
        const QListWidgetItem* b = projects()->item(names.indexOf(QStringLiteral("b")));
        // Project "b" holds a single file of the default size, shown as "1 KB".
        QCOMPARE(b->toolTip(), QStringLiteral("1 files, 1 KB"));
        QVERIFY(projects()->selectedItems().isEmpty());

        // Tab counts over all files, in tab order: All, Video, Audio, No Project,
        // No Reference, No Database, Bad UMID, Non-Portable, Quarantined.
        const QStringList expectedTabs{"All (504)",       "Video (342)",       "Audio (162)",
                                       "No Project (23)", "No Reference (21)", "No Database (17)",
                                       "Bad UMID (6)",    "Non-Portable (11)", "Quarantined (4)"};
        // flagged recomputes every tab's count from the files, so the literal texts above must
        // agree with what generateMediaFiles produced.
        int flagged[9] = {};
        for (const MediaFile& file : std::as_const(files)) {
            // Video is kind 0, Audio kind 1, No Database any non-zero dbStatus; All counts every
            // file.
            const bool flags[9] = {true,           file.kind == 0,   file.kind == 1,
                                   file.noProject, file.noReference, file.dbStatus != 0,
                                   file.badUmid,   file.nonPortable, file.inQuarantine};
            for (int tab = 0; tab < 9; ++tab)
                flagged[tab] += flags[tab] ? 1 : 0;
        }
        for (int tab = 0; tab < 9; ++tab) {
            QCOMPARE(tabs()->tabText(tab), expectedTabs.at(tab));
            QVERIFY(expectedTabs.at(tab).endsWith(QStringLiteral("(%1)").arg(flagged[tab])));
            QVERIFY(tabs()->isTabVisible(tab));
        }
        QCOMPARE(tabs()->currentIndex(), 0);

        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("504 files"));
        qint64 bytes = 0;
        for (const MediaFile& file : std::as_const(files))
            bytes += file.sizeBytes;
        QCOMPARE(label("sizeLabel")->text(), formatSize(bytes));
    }

    // "No reference" carries the warning icon, "No database" the question
    // icon, every other project a folder.
    void projectIcons()
    {
        deliver({media(QStringLiteral("a"), QStringLiteral("No reference")),
                 media(QStringLiteral("b"), QStringLiteral("No database")),
                 media(QStringLiteral("c"), QStringLiteral("Feature")),
                 media(QStringLiteral("d"), QStringLiteral("No project"))});
        // Icons are compared as 16x16 images; the three standard icons must differ from one
        // another for the comparisons to tell them apart.
        const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
        QStyle* style = QApplication::style();
        const QImage warning = image(style->standardIcon(QStyle::SP_MessageBoxWarning));
        const QImage question = image(style->standardIcon(QStyle::SP_MessageBoxQuestion));
        const QImage folder = image(style->standardIcon(QStyle::SP_DirIcon));
        QVERIFY(!warning.isNull() && !question.isNull() && !folder.isNull());
        QVERIFY(warning != question && warning != folder && question != folder);
        QHash<QString, QImage> shown;
        for (int i = 0; i < projects()->count(); ++i)
            shown.insert(projects()->item(i)->text(), image(projects()->item(i)->icon()));
        // Four projects, one per file; "No project" takes the folder icon like Feature.
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.value(QStringLiteral("No reference")), warning);
        QCOMPARE(shown.value(QStringLiteral("No database")), question);
        QCOMPARE(shown.value(QStringLiteral("Feature")), folder);
        QCOMPARE(shown.value(QStringLiteral("No project")), folder);
    }

    // Runs of one project and projects alternating row by row, over several
    // hundred rows, each text its own copy: every project's tooltip holds its
    // own files and bytes.
    void projectListTotalsOverRunsAndAlternations()
    {
        QList<MediaFile> files;
        QMap<QString, QPair<int, qint64>> expected;
        const QStringList names{QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Beta")};
        for (int i = 0; i < 700; ++i) {
            // A run of Gamma, then the three alternating, then a run of Beta.
            const QString& name = i < 150 ? names[0] : i < 600 ? names[i % 3] : names[2];
            // Built from the raw characters, each row's project is a separate QString with its own
            // buffer rather than a shared copy of the list's string.
            const QString project = QString(name.constData(), name.size());
            // Sizes grow by 37 per row: row 0 has 1000 bytes, row 699 has 26863.
            const qint64 size = 1000 + i * 37;
            files.append(media(QStringLiteral("c%1").arg(i), project, i % 2, size));
            expected[project].first += 1;
            expected[project].second += size;
        }
        deliver(files);
        // QMap iterates its keys sorted, Alpha, Beta, Gamma, which is the order the list must
        // show.
        QCOMPARE(projects()->count(), 3);
        int row = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it, ++row) {
            QCOMPARE(projects()->item(row)->text(), it.key());
            QCOMPARE(projects()->item(row)->toolTip(),
                     QStringLiteral("%1 files, %2").arg(it->first).arg(formatSize(it->second)));
        }
    }

    void emptyTabsHideUnlessShowAll()
    {
        // One video and one audio file: All, Video and Audio show, and tabs 3 to 8, empty, are
        // hidden.
        deliver({media(QStringLiteral("v1")), media(QStringLiteral("a1"), QStringLiteral("Alpha"), 1)});
        QVERIFY(tabs()->isTabVisible(0));
        QVERIFY(tabs()->isTabVisible(1));
        QVERIFY(tabs()->isTabVisible(2));
        for (int tab = 3; tab < 9; ++tab)
            QVERIFY(!tabs()->isTabVisible(tab));
        // Show All reveals every tab, empty ones with "(0)"; triggering it again hides the empty
        // ones.
        action("Show &All Filter Tabs")->trigger();
        for (int tab = 0; tab < 9; ++tab)
            QVERIFY(tabs()->isTabVisible(tab));
        QCOMPARE(tabs()->tabText(8), QStringLiteral("Quarantined (0)"));
        action("Show &All Filter Tabs")->trigger();
        QVERIFY(!tabs()->isTabVisible(8));
    }

    // Records a cancelled scan never matched against their folder's
    // databases are in none of the clean-up tabs; a record whose folder
    // database is unreadable and that was matched is.
    void unmatchedRecordsStayOutOfTheCleanUpTabs()
    {
        // pending is flagged No Reference with unreadable databases, then marked as awaiting its
        // match; unreadable is matched and in project "No database".
        MediaFile pending = media(QStringLiteral("p1"));
        pending.dbStatus = MediaFile::DatabasesUnreadable;
        pending.noReference = true;
        pending.markMatchPending();
        MediaFile unreadable = media(QStringLiteral("u1"));
        unreadable.dbStatus = MediaFile::DatabasesUnreadable;
        unreadable.project = QStringLiteral("No database");
        deliver({pending, unreadable, media(QStringLiteral("v1"))});
        // Empty tabs must show for clickTab's visibility check; the last line turns the option
        // back off.
        action("Show &All Filter Tabs")->trigger();
        // pending's flags count in no tab: No Reference stays 0 although noReference is set, while
        // the matched unreadable record counts in No Database.
        QCOMPARE(tabs()->tabText(3), QStringLiteral("No Project (0)"));
        QCOMPARE(tabs()->tabText(4), QStringLiteral("No Reference (0)"));
        QCOMPARE(tabs()->tabText(5), QStringLiteral("No Database (1)"));
        clickTab(5);
        QCOMPARE(proxy()->rowCount(), 1);
        QCOMPARE(windowtest::table(window.get())->fileAtProxyRow(0).clipName, QStringLiteral("u1"));
        QStringList names;
        for (int i = 0; i < projects()->count(); ++i)
            names.append(projects()->item(i)->text());
        // The pending record is listed under its own project entry.
        QVERIFY2(names.contains(QStringLiteral("Not matched (scan cancelled)")), qPrintable(names.join(',')));
        action("Show &All Filter Tabs")->trigger();
    }

    void tabsSearchProjectsAndEscape()
    {
        QList<MediaFile> files;
        // Clips clip0000 to clip1233: the first 56 are Special, the rest Plain, and odd i are
        // audio, so 617 audio and 617 video.
        for (int i = 0; i < 1234; ++i) {
            const bool special = i < 56;
            files.append(media(QStringLiteral("clip%1").arg(i, 4, 10, QLatin1Char('0')),
                               special ? QStringLiteral("Special") : QStringLiteral("Plain"), i % 2));
        }
        deliver(files);
        // The count label uses a thousands separator.
        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("1,234 files"));

        // Tab: the proxy filters at once, the chip follows, the counts 200 ms later.
        clickTab(2);
        // The proxy filters at once after the click, while the count label needs QTRY.
        QCOMPARE(proxy()->rowCount(), 617);
        QCOMPARE(chipTexts(), QStringList{QStringLiteral("Type: Audio  \u2715")});
        QVERIFY(get<QWidget>("chipsRow")->isVisible());
        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("617 files (filtered from 1,234)"));

        // The Type chip brings back All.
        QTest::mouseClick(chip(0), Qt::LeftButton);
        QCOMPARE(tabs()->currentIndex(), 0);
        QCOMPARE(proxy()->rowCount(), 1234);
        QVERIFY(chipTexts().isEmpty());
        QVERIFY(get<QWidget>("chipsRow")->isHidden());

        // Projects.
        projects()->findItems(QStringLiteral("Special"), Qt::MatchExactly).first()->setSelected(true);
        QCOMPARE(proxy()->rowCount(), 56);
        QCOMPARE(chipTexts(), QStringList{QStringLiteral("Project: Special  \u2715")});
        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("56 files (filtered from 1,234)"));
        QCOMPARE(tabs()->tabText(2), QStringLiteral("Audio (617)")); // counts stay over all files
        // With Plain selected as well, both projects cover all 1234 rows, with two chips.
        projects()->findItems(QStringLiteral("Plain"), Qt::MatchExactly).first()->setSelected(true);
        QCOMPARE(proxy()->rowCount(), 1234);
        QCOMPARE(chipTexts().size(), 2);
        // Removing one project chip deselects that project alone.
        QTest::mouseClick(chip(0), Qt::LeftButton);
        QCOMPARE(projects()->selectedItems().size(), 1);
        QCOMPARE(proxy()->rowCount(), 1234 - 56);

        // Search: the chip follows every key, the filter waits for a pause.
        search()->setFocus();
        // "ip000" matches clip0000 to clip0009, all Special, so with only Plain selected the
        // delayed filter ends at 0 rows; the chip appears at once while the row count still reads
        // 1178. Clearing the projects then shows those 10.
        QTest::keyClicks(search(), QStringLiteral("ip000"));
        QCOMPARE(chipTexts(),
                 (QStringList{QStringLiteral("Search: \"ip000\"  \u2715"), QStringLiteral("Project: Plain  \u2715")}));
        QCOMPARE(proxy()->rowCount(), 1234 - 56);
        QTRY_COMPARE(proxy()->rowCount(), 0); // clip0000..0009 are all Special
        projects()->clearSelection();
        QCOMPARE(proxy()->rowCount(), 10);

        // A 24-character search shows whole in its chip; at 25 characters the chip keeps the first
        // 22 and adds "...".
        search()->setText(QStringLiteral("123456789012345678901234"));
        QCOMPARE(chipTexts().last(), QStringLiteral("Search: \"123456789012345678901234\"  \u2715"));
        search()->setText(QStringLiteral("1234567890123456789012345"));
        QCOMPARE(chipTexts().last(), QStringLiteral("Search: \"1234567890123456789012...\"  \u2715"));
        // The search chip is last; clicking it empties the field.
        QTest::mouseClick(chip(chipTexts().size() - 1), Qt::LeftButton);
        QVERIFY(search()->text().isEmpty());
        QTRY_COMPARE(proxy()->rowCount(), 1234);

        // Escape from anywhere clears search, projects and tab.
        clickTab(1);
        // Tab, project and search are all set, then Escape is pressed once with the table focused
        // and once in the search field; each press must clear all three.
        projects()->item(0)->setSelected(true);
        QTest::keyClicks(search(), QStringLiteral("clip"));
        table()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), windowtest::activationTimeoutMs));
        QTest::keyClick(table(), Qt::Key_Escape);
        QVERIFY(search()->text().isEmpty());
        QVERIFY(projects()->selectedItems().isEmpty());
        QCOMPARE(tabs()->currentIndex(), 0);
        clickTab(1);
        QTest::keyClicks(search(), QStringLiteral("clip"));
        QTest::keyClick(search(), Qt::Key_Escape);
        QVERIFY(search()->text().isEmpty());
        QVERIFY(projects()->selectedItems().isEmpty());
        QCOMPARE(tabs()->currentIndex(), 0);
        QTRY_COMPARE(label("fileCountLabel")->text(), QStringLiteral("1,234 files"));
        QVERIFY(chipTexts().isEmpty());
    }

    void scanResetsFiltersWithoutSignals()
    {
        // A second delivery must reset tab and search without emitting currentChanged or
        // textChanged, which the spies count.
        deliver({media(QStringLiteral("v1")), media(QStringLiteral("a1"), QStringLiteral("Alpha"), 1)});
        clickTab(2);
        search()->setText(QStringLiteral("a1"));
        QSignalSpy tabSpy(tabs(), &QTabBar::currentChanged);
        QSignalSpy searchSpy(search(), &QLineEdit::textChanged);
        deliver({media(QStringLiteral("v1")), media(QStringLiteral("a1"), QStringLiteral("Alpha"), 1),
                 media(QStringLiteral("v2"))});
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(search()->text().isEmpty());
        QVERIFY(chipTexts().isEmpty());
        QCOMPARE(tabSpy.count(), 0);
        QCOMPARE(searchSpy.count(), 0);
        // All three new rows show, so no filter from before the delivery remains.
        QCOMPARE(proxy()->rowCount(), 3);
    }

    void selectionLabelsAndRestore()
    {
        // b and d are audio; sizes: a the default, b 2000, c 4000, d 8000 bytes.
        deliver({media(QStringLiteral("a"), QStringLiteral("P")),
                 media(QStringLiteral("b"), QStringLiteral("P"), 1, 2000),
                 media(QStringLiteral("c"), QStringLiteral("P"), 0, 4000),
                 media(QStringLiteral("d"), QStringLiteral("P"), 1, 8000)});
        auto* manage = get<QPushButton>("manageMediaButton");

        clickRow(QStringLiteral("a"), Qt::NoModifier);
        clickRow(QStringLiteral("b"));
        clickRow(QStringLiteral("c"));
        QCOMPARE(selectedClips(), (QStringList{"a", "b", "c"}));
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("3 selected"));
        QVERIFY(label("selectionLabel")->isVisible());
        QVERIFY(label("selectionSeparator")->isVisible());
        QVERIFY(manage->isEnabled());
        // a at the default size plus b and c at 2000 and 4000 bytes shows as 7 KB.
        QTRY_COMPARE(label("selectionSizeLabel")->text(), QStringLiteral("7 KB selected"));

        // Hidden by a tab and shown again: the selection comes back.
        clickTab(2);
        // The Audio tab shows only b and d, so only b is selected there; back in All, a, b and c
        // are selected again.
        QCOMPARE(selectedClips(), QStringList{"b"});
        clickTab(0);
        QCOMPARE(selectedClips(), (QStringList{"a", "b", "c"}));

        // A click while filtered replaces what is remembered.
        clickTab(2);
        // A plain click on d in the Audio tab replaces the remembered selection with d alone.
        clickRow(QStringLiteral("d"), Qt::NoModifier);
        clickTab(0);
        QCOMPARE(selectedClips(), QStringList{"d"});

        table()->clearSelection();
        QVERIFY(label("selectionLabel")->isHidden());
        QVERIFY(label("selectionSizeLabel")->isHidden());
        QVERIFY(label("selectionSeparator")->isHidden());
        QVERIFY(!manage->isEnabled());

        // Rows removed under a remembered selection (out of view, so the view's
        // selection does not change): it is kept by path.
        clickRow(QStringLiteral("a"), Qt::NoModifier);
        clickRow(QStringLiteral("d"));
        // In the Audio tab only d of the selection is visible; c is removed by path while hidden,
        // and back in All the remembered a and d return.
        clickTab(2);
        QCOMPARE(selectedClips(), QStringList{"d"});
        // The path media() gives c, the same form as the paths Copy Path puts on the clipboard in
        // contextMenuOffersSelectionTools.
        model()->removeFilesByPath({QStringLiteral("/media/vol/Avid MediaFiles/MXF/1/c.mxf")});
        clickTab(0);
        QCOMPARE(proxy()->rowCount(), 3);
        QCOMPARE(selectedClips(), (QStringList{"a", "d"}));
        table()->clearSelection();

        // Edit > Select All selects every visible row.
        clickTab(2);
        // Select All in the Audio tab selects only the visible b and d.
        action("Select &All")->trigger();
        QCOMPARE(selectedClips(), (QStringList{"b", "d"}));
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("2 selected"));
    }

    // A volume that leaves the list takes its rows out of the table; the
    // rows of the volumes that stay, and of one mounted inside the gone
    // one's folder, stay.
    void rowsOfAGoneVolumeLeaveTheTable()
    {
        const auto volume = [](const QString& name, const QString& root) {
            VolumeInfo info;
            info.name = name;
            info.rootPath = root;
            info.kind = QStringLiteral("Internal");
            info.hasAvidMediaFiles = true;
            return info;
        };
        // Inner is mounted inside EditA's folder, and EditAB's root starts with the text
        // "/media/EditA"; f1 lies on a folder that no volume holds.
        const VolumeInfo a = volume(QStringLiteral("EditA"), QStringLiteral("/media/EditA"));
        const VolumeInfo inner = volume(QStringLiteral("Inner"), QStringLiteral("/media/EditA/Inner"));
        const VolumeInfo b = volume(QStringLiteral("EditAB"), QStringLiteral("/media/EditAB"));
        window->refreshVolumeList({a, inner, b});
        const auto on = [](const QString& clip, const QString& root) {
            MediaFile file = media(clip);
            file.filePath = root + QStringLiteral("/Avid MediaFiles/MXF/1/") + clip + QStringLiteral(".mxf");
            file.volumeRoot = root;
            return file;
        };
        deliver({on(QStringLiteral("a1"), a.rootPath), on(QStringLiteral("a2"), a.rootPath),
                 on(QStringLiteral("a3"), a.rootPath), on(QStringLiteral("i1"), inner.rootPath),
                 on(QStringLiteral("b1"), b.rootPath), on(QStringLiteral("f1"), QStringLiteral("/srv/folder"))});
        clickRow(QStringLiteral("a1"), Qt::NoModifier);
        clickRow(QStringLiteral("b1"));
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("2 selected"));

        // With EditA gone its three rows leave; i1 stays though its path lies under EditA's root,
        // b1 stays though its root shares that prefix, and f1 stays. The selected a1 goes and b1
        // stays selected.
        window->refreshVolumeList({inner, b});
        QStringList left;
        for (const MediaFile& file : model()->files())
            left.append(file.clipName);
        QCOMPARE(left, (QStringList{"i1", "b1", "f1"}));
        QCOMPARE(consoleLines(console()).count(
                     QStringLiteral("[WARN] [volumes] /media/EditA is no longer mounted: removed its 3 files from "
                                    "the table")),
                 1);
        QCOMPARE(tabs()->tabText(0), QStringLiteral("All (3)"));
        QCOMPARE(selectedClips(), QStringList{"b1"});
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("1 selected"));

        // The same list again changes nothing.
        const qsizetype lines = consoleLines(console()).size();
        // Listing the same volumes again removes nothing and logs no "no longer mounted" line.
        window->refreshVolumeList({inner, b});
        QCOMPARE(model()->rowCount(), 3);
        for (const QString& line : consoleLines(console()).mid(lines))
            QVERIFY2(!line.contains(QLatin1String("no longer mounted")), qPrintable(line));
    }

    // Tab leaves the table for the next control instead of walking its
    // cells; Shift+Tab leaves it backwards. The arrows still move the row.
    void tabLeavesTheTable()
    {
        deliver({media(QStringLiteral("a")), media(QStringLiteral("b"))});
        table()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), table());
        // The current cell is set to row 0, column 0; Tab must leave it there and move focus away.
        table()->setCurrentIndex(proxy()->index(0, 0));
        QTest::keyClick(table(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table());
        QCOMPARE(table()->currentIndex().row(), 0);
        QCOMPARE(table()->currentIndex().column(), 0);

        table()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), table());
        QTest::keyClick(table(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != table());

        table()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), table());
        // Down moves the current row from 0 to 1.
        QTest::keyClick(table(), Qt::Key_Down);
        QCOMPARE(table()->currentIndex().row(), 1);
    }

    void nextScanHidesTheOldSelection()
    {
        // Three files of the default size are selected, shown as "3 KB".
        deliver({media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")),
                 media(QStringLiteral("d"))});
        clickRow(QStringLiteral("a"), Qt::NoModifier);
        clickRow(QStringLiteral("b"));
        clickRow(QStringLiteral("c"));
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("3 selected"));
        QTRY_COMPARE(label("selectionSizeLabel")->text(), QStringLiteral("3 KB selected"));
        QVERIFY(get<QPushButton>("manageMediaButton")->isEnabled());

        // A new delivery clears the selection, hides every selection label and separator, and
        // disables Manage Media.
        deliver({media(QStringLiteral("e")), media(QStringLiteral("f"))});
        QVERIFY(selectedClips().isEmpty());
        QVERIFY(label("selectionLabel")->isHidden());
        QVERIFY(label("selectionSeparator")->isHidden());
        QVERIFY(label("selectionSizeLabel")->isHidden());
        QVERIFY(label("selectionSizeSeparator")->isHidden());
        QVERIFY(!get<QPushButton>("manageMediaButton")->isEnabled());

        // The labels count the next selection afresh.
        clickRow(QStringLiteral("f"), Qt::NoModifier);
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("1 selected"));
        QTRY_COMPARE(label("selectionSizeLabel")->text(), QStringLiteral("1 KB selected"));
    }

    // Many scattered rows go in one model reset: the selected rows that stay
    // are selected again, and the labels count them.
    void removingManyRowsKeepsTheOthersSelected()
    {
        QList<MediaFile> files;
        // Files f00 to f79; the even indexes, 40 paths, are removed, more than
        // maxRowsRemovedInPlace, so the removal comes as a single model reset.
        for (int i = 0; i < 80; ++i)
            files.append(media(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'))));
        deliver(files);
        clickRow(QStringLiteral("f03"), Qt::NoModifier);
        clickRow(QStringLiteral("f04"));
        clickRow(QStringLiteral("f60"));
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("3 selected"));

        QSet<QString> gone;
        for (int i = 0; i < 80; i += 2)
            gone.insert(files.at(i).filePath);
        // f04 and f60 are among the removed even files; of the selection only f03 stays.
        QVERIFY(gone.size() > MediaTableModel::maxRowsRemovedInPlace);
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        model()->removeFilesByPath(gone);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(proxy()->rowCount(), 40);
        QCOMPARE(selectedClips(), QStringList{"f03"});
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("1 selected"));
        QVERIFY(label("selectionLabel")->isVisible());
        QTRY_COMPARE(label("selectionSizeLabel")->text(), QStringLiteral("1 KB selected"));
    }

    // "&" in a project name or a cell is shown as itself, never as a mnemonic.
    void ampersandsInUserTextStayText()
    {
        // "Tom & Jerry" holds a literal ampersand in its clip name, "R&D" one in its project name.
        deliver({media(QStringLiteral("Tom & Jerry"), QStringLiteral("R&D")), media(QStringLiteral("b"))});
        QListWidgetItem* rd = nullptr;
        for (int i = 0; i < projects()->count(); ++i) {
            if (projects()->item(i)->data(Qt::UserRole).toString() == QStringLiteral("R&D"))
                rd = projects()->item(i);
        }
        QVERIFY(rd);
        rd->setSelected(true);
        search()->setText(QStringLiteral("&"));
        // Chips double each "&", since "&&" shows a literal ampersand in Qt's mnemonic syntax;
        // mnemonic() staying empty confirms no chip gains an accelerator key.
        QCOMPARE(chipTexts(),
                 (QStringList{QStringLiteral("Search: \"&&\"  \u2715"), QStringLiteral("Project: R&&D  \u2715")}));
        for (const QString& text : chipTexts())
            QVERIFY2(QKeySequence::mnemonic(text).isEmpty(), qPrintable(text));

        search()->clear();
        rd->setSelected(false);
        QTRY_COMPARE(proxy()->rowCount(), 2);
        QString entry;
        // The context menu's first entry is the Copy entry; its text doubles the "&", while
        // triggering it copies the name as it is.
        onNextPopup([&entry](QMenu* menu) {
            QAction* copy = menu->actions().first();
            entry = copy->text();
            copy->trigger();
        });
        const QRect rect = table()->visualRect(proxy()->index(proxyRowOf(QStringLiteral("Tom & Jerry")), 0));
        emit table()->customContextMenuRequested(rect.center());
        QCOMPARE(entry, QStringLiteral("Copy \"Tom && Jerry\""));
        QVERIFY(QKeySequence::mnemonic(entry).isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Tom & Jerry"));
    }

    void invertsSelection()
    {
        QList<MediaFile> files;
        for (int i = 0; i < 10; ++i)
            files.append(media(QStringLiteral("f%1").arg(i)));
        deliver(files);
        // f0 to f9 sort in name order; selecting f1, f4 and f5 leaves the inverse f0, f2, f3 and
        // f6 to f9.
        clickRow(QStringLiteral("f1"), Qt::NoModifier);
        clickRow(QStringLiteral("f4"));
        clickRow(QStringLiteral("f5"));
        action("Select &Inverse")->trigger();
        QCOMPARE(selectedClips(), (QStringList{"f0", "f2", "f3", "f6", "f7", "f8", "f9"}));
        QCOMPARE(lastConsoleLine(),
                 QStringLiteral("[INFO] [selection] Inverted selection: 7 of 10 visible rows selected"));
        // The inverse forms three contiguous ranges: f0, f2 to f3, and f6 to f9.
        QCOMPARE(table()->selectionModel()->selection().size(), 3);
        QCOMPARE(label("selectionLabel")->text(), QStringLiteral("7 selected"));

        // Select All then Inverse leaves nothing selected, logged as 0 of 10.
        action("Select &All")->trigger();
        action("Select &Inverse")->trigger();
        QVERIFY(selectedClips().isEmpty());
        QCOMPARE(lastConsoleLine(),
                 QStringLiteral("[INFO] [selection] Inverted selection: 0 of 10 visible rows selected"));

        // With only f7 visible and nothing selected, Inverse selects f7, and the log uses the
        // singular "row".
        search()->setText(QStringLiteral("f7"));
        QTRY_COMPARE(proxy()->rowCount(), 1);
        action("Select &Inverse")->trigger();
        QCOMPARE(lastConsoleLine(),
                 QStringLiteral("[INFO] [selection] Inverted selection: 1 of 1 visible row selected"));
        QCOMPARE(selectedClips(), QStringList{"f7"});

        // Nothing visible: nothing happens, nothing is logged.
        search()->setText(QStringLiteral("nothing like it"));
        QTRY_COMPARE(proxy()->rowCount(), 0);
        // Blocks counted before, so an added log line would show.
        const int lines = console()->document()->blockCount();
        action("Select &Inverse")->trigger();
        QCOMPARE(console()->document()->blockCount(), lines);
    }

    void selectsRelatives()
    {
        // The fifth argument groups files by master clip: M1 has two files, M2 three, M3 holds m3v
        // and zz; lone has none. The 60 fillers sort between them, so zz lies far below m3v.
        QList<MediaFile> files = {media(QStringLiteral("m1v"), QStringLiteral("P"), 0, 1000, QStringLiteral("M1")),
                                  media(QStringLiteral("m1a"), QStringLiteral("P"), 1, 1000, QStringLiteral("M1")),
                                  media(QStringLiteral("m2v"), QStringLiteral("P"), 0, 1000, QStringLiteral("M2")),
                                  media(QStringLiteral("m2a1"), QStringLiteral("P"), 1, 1000, QStringLiteral("M2")),
                                  media(QStringLiteral("m2a2"), QStringLiteral("P"), 1, 1000, QStringLiteral("M2")),
                                  media(QStringLiteral("lone"), QStringLiteral("P")),
                                  media(QStringLiteral("m3v"), QStringLiteral("P"), 0, 1000, QStringLiteral("M3"))};
        for (int i = 0; i < 60; ++i)
            files.append(media(QStringLiteral("filler%1").arg(i, 2, 10, QLatin1Char('0'))));
        files.append(media(QStringLiteral("zz"), QStringLiteral("P"), 1, 1000, QStringLiteral("M3")));
        deliver(files);

        clickRow(QStringLiteral("m1v"), Qt::NoModifier);
        clickRow(QStringLiteral("m2v"));
        // Ctrl+Shift+L on m1v and m2v selects all five files of M1 and M2; the current row moves
        // to m1a, the first of them in name order.
        QTest::keyClick(table(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(selectedClips(), (QStringList{"m1a", "m1v", "m2a1", "m2a2", "m2v"}));
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [relatives] Selected 5 relatives across 2 master clips"));
        QCOMPARE(table()->currentIndex().row(), proxyRowOf(QStringLiteral("m1a")));

        // lone has no master: a warning is logged and the selection stays as it was.
        clickRow(QStringLiteral("lone"), Qt::NoModifier);
        action("Select &Relatives")->trigger();
        QCOMPARE(lastConsoleLine(),
                 QStringLiteral("[WARN] [relatives] No master MOBs in selection \u2014 nothing to follow"));
        QCOMPARE(selectedClips(), QStringList{"lone"});

        // The relative far down the table is selected and scrolled to.
        clickRow(QStringLiteral("m3v"), Qt::NoModifier);
        // Scrolling to the top puts zz out of view; the Audio tab hides the video file m3v, and
        // All brings it back.
        table()->scrollToTop();
        clickTab(2);
        table()->scrollToTop();
        QCOMPARE(selectedClips(), QStringList{});
        clickTab(0);
        QCOMPARE(selectedClips(), QStringList{"m3v"});
        action("Select &Relatives")->trigger();
        QCOMPARE(selectedClips(), (QStringList{"m3v", "zz"}));
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [relatives] Selected 2 relatives across 1 master clip"));

        // Relatives hidden by a filter: the file itself stays.
        clickTab(1);
        // The Video tab hides the audio file zz, so m3v finds only itself as a relative.
        QCOMPARE(selectedClips(), QStringList{"m3v"});
        action("Select &Relatives")->trigger();
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [relatives] Selected 1 relative across 1 master clip"));
        QCOMPARE(selectedClips(), QStringList{"m3v"});
    }

    void contextMenuOffersSelectionTools()
    {
        // A thirty-character name, longer than a Copy entry shows whole.
        const QString longName = QStringLiteral("A clip name of thirty letters!");
        QCOMPARE(longName.size(), 30);
        deliver({media(longName, QStringLiteral("P"), 0, 1000, QStringLiteral("M1")), media(QStringLiteral("b")),
                 media(QStringLiteral("c"))});
        clickRow(QStringLiteral("b"), Qt::NoModifier);
        clickRow(QStringLiteral("c"));

        // Right-click on a selected row keeps the selection; Copy Path copies both paths.
        QStringList entries;
        // Records every entry, with "-" for separators and " (off)" for disabled ones, then
        // triggers Copy Path.
        onNextPopup([&entries](QMenu* menu) {
            for (QAction* entry : menu->actions())
                entries.append(entry->isSeparator() ? QStringLiteral("-")
                                                    : entry->text() + (entry->isEnabled() ? "" : " (off)"));
            menuAction(menu, QStringLiteral("Copy Path"))->trigger();
        });
        const QRect rectB = table()->visualRect(proxy()->index(proxyRowOf(QStringLiteral("b")), 0));
        emit table()->customContextMenuRequested(rectB.center());
        // Copy names the clicked row b; Select Relatives is off, since b and c have no master.
        QCOMPARE(entries,
                 (QStringList{"Copy \"b\"", "-", "Reveal in Finder", "Copy Path", "Select Relatives (off)",
                              "Select Inverse", "-", "Copy To...", "Move To...", "Delete..."}));
        QCOMPARE(selectedClips(), (QStringList{"b", "c"}));
        // Both selected paths, joined by a newline.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("/media/vol/Avid MediaFiles/MXF/1/b.mxf\n/media/vol/Avid MediaFiles/MXF/1/c.mxf"));

        // Right-click on an unselected row selects it alone; a long cell is shortened in the entry only.
        QString copyText;
        // The long-named row is unselected, so the right-click selects it alone; its M1 master
        // enables Select Relatives.
        onNextPopup([&copyText](QMenu* menu) {
            QAction* copy = menu->actions().first();
            copyText = copy->text();
            QVERIFY(menuAction(menu, QStringLiteral("Select Relatives"))->isEnabled());
            copy->trigger();
        });
        const QRect rectLong = table()->visualRect(proxy()->index(proxyRowOf(longName), 0));
        emit table()->customContextMenuRequested(rectLong.center());
        // The entry keeps the first 22 characters and adds "...", while the clipboard gets the
        // whole name.
        QCOMPARE(copyText, QStringLiteral("Copy \"A clip name of thirty ...\""));
        QCOMPARE(QGuiApplication::clipboard()->text(), longName);
        QCOMPARE(selectedClips(), QStringList{longName});

        // Below the last row: no Copy entry.
        onNextPopup([&entries](QMenu* menu) {
            entries.clear();
            for (QAction* entry : menu->actions())
                entries.append(entry->text());
        });
        // A point 2 pixels above the viewport's bottom, below the three rows, so no row is under
        // it.
        emit table()->customContextMenuRequested(QPoint(5, table()->viewport()->height() - 2));
        QCOMPARE(entries.first(), QStringLiteral("Reveal in Finder"));
    }

    void debugSwitchesLog()
    {
        // These switches are read with load() rather than through the window; each is toggled
        // twice so it ends as it started for the later tests.
        action("&Slow mode")->trigger();
        QVERIFY(slowModeEnabled.load());
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Slow Mode enabled (1/50th speed)"));
        action("&Slow mode")->trigger();
        QVERIFY(!slowModeEnabled.load());
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Slow Mode disabled"));

        action("&Verification checks")->trigger();
        QVERIFY(!verificationEnabled.load());
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Verification checks disabled"));
        action("&Verification checks")->trigger();
        QVERIFY(verificationEnabled.load());

        action("&Raw hex")->trigger();
        QVERIFY(model()->codecAsRawHex());
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Codec as Raw Hex enabled"));
        action("&Raw hex")->trigger();
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Codec as Raw Hex disabled"));

        // The program starts in the "windows" style; the offscreen platform
        // starts in Fusion, where switching Fusion off would prove nothing.
        const QString platformStyle = QApplication::style()->name();
        const auto restoreStyle = qScopeGuard([platformStyle] { QApplication::setStyle(platformStyle); });
        QApplication::setStyle(QStringLiteral("windows"));
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));
        // A new window built under the windows style, so the Fusion entry switches from windows
        // and back; the assignment deletes the previous window.
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        action("&Fusion")->trigger();
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Style: fusion"));
        QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
        action("&Fusion")->trigger();
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] Style: windows"));
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));

        // With the console hidden a logged line still goes into it and shows once the console is
        // back.
        action("Show &Console")->trigger();
        QVERIFY(console()->isHidden());
        window->logMessage(QtInfoMsg, QStringLiteral("app"), QStringLiteral("while hidden"));
        action("Show &Console")->trigger();
        QVERIFY(console()->isVisible());
        QCOMPARE(lastConsoleLine(), QStringLiteral("[INFO] [app] while hidden"));
    }

    void autoFitCapsColumnsAt300()
    {
        // A clip name of 120 "x" characters is wider than the cap; column 0 stops at 300 while
        // column 4 stays narrower. After a manual 80 pixels, Ctrl+T fits it to 300 again.
        MediaFile wide = media(QStringLiteral("x").repeated(120));
        deliver({wide, media(QStringLiteral("short"))});
        QCOMPARE(table()->columnWidth(0), 300);
        QVERIFY(table()->columnWidth(4) < 300);
        table()->setColumnWidth(0, 80);
        QTest::keyClick(table(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(table()->columnWidth(0), 300);
    }
};

// The program in small: a window that scans a volume whose folder read hangs,
// closed while the read still hangs. Returns 0 once the window is gone; the
// caller then ends the process as main() does.
static int closeDuringHungRead(const QString& root)
{
    // Registers the media meta types before the window and its scanner are built.
    registerMediaMetaTypes();
    auto window = std::make_unique<MainWindow>();
    window->show();
    auto* list = window->findChild<VolumeListWidget*>(QStringLiteral("volumeList"));
    list->clearSelection();
    emit list->pathsDropped({root});
    // Starts a scan of root alone through the Scan Selected button.
    window->findChild<QPushButton*>(QStringLiteral("scanSelectedButton"))->click();
    // The starting test made the pipe already, so this one makes none. Held
    // once the scan reads it and never released (the object is left to the
    // process's end): the read never ends.
    static HungFile* const pipe = new HungFile(root + QStringLiteral("/Avid MediaFiles/MXF/3/msmFMID.pmr"));
    // Polls every 10 ms for up to 30 s; qWait processes events meanwhile, so the scan can run and
    // reach the pipe.
    QDeadlineTimer deadline(30000);
    bool held = false;
    while (!held && !deadline.hasExpired()) {
        QTest::qWait(10);
        held = pipe->readerHeld();
    }
    // Exit code 3 means the read was never held; programEndsWhileAReadHangs requires 0.
    if (!held)
        return 3;
    // The window is deleted while the read still hangs; the 0 returned here becomes the process's
    // exit code through main.
    window.reset();
    return 0;
}

// A hand-written main, so the same executable can run either the test object or the hung-read
// program.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt takes 96 DPI for every screen, so pixel sizes such as the 1200-pixel width and the
    // 300-pixel cap do not depend on the display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QString hungRoot = qEnvironmentVariable("CLIPHARBOUR_TEST_CLOSE_DURING_HUNG_READ");
    // A non-empty variable selects the hung-read mode, and its value is the volume root to scan.
    if (!hungRoot.isEmpty())
        return closeDuringHungRead(hungRoot);
    TestMainWindow test;
    // Records this file's source folder for QtTest's data lookups before the tests run.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
