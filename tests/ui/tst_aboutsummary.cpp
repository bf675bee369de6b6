/*
 * Exercises the about box and the project summary dialog against a live main window. initTestCase
 * hands the temporary directory to useTemporaryHome once. init then builds and shows a fresh
 * window for each test, and cleanup destroys it, so every test starts with no files delivered and
 * no dialogs left over. Helpers trigger menu actions, find visible dialogs among the window's
 * children by exact title, and flatten summary tables into pipe-joined rows so they can be
 * compared as strings. One test re-runs this same binary as a child process under a user id with
 * no password entry, to see the about box when no name can be found.
 */
#include "tests/support/windowtestsupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/formatsize.h"
#include "platform/userdisplayname.h"
#include "tests/support/systemuser.h"
#include "ui/aboutdialog.h"
#include "ui/creditsroll.h"
#include "ui/deferredfileiconengine.h"
#include "ui/projectsummarydialog.h"

using namespace windowtest;

namespace {

// Label texts of a widget's direct layout, top to bottom.
QStringList labelTexts(QWidget* widget)
{
    QStringList texts;
    // The widget must already have a layout. Spacers and nested layouts give a null widget, the
    // cast rejects them, and they are skipped.
    QLayout* layout = widget->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
            texts.append(label->text());
    }
    return texts;
}

// Builds an unparented widget that is as tall as the given height, for feeding a CreditsRoll; the
// caller takes the returned widget.
QWidget* contentOfHeight(int height)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // Zero margins keep the content exactly as tall as the block until more widgets are added.
    // Adding the end label later pushes it past the given height.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* block = new QWidget;
    block->setFixedHeight(height);
    layout->addWidget(block);
    return content;
}

} // namespace

// Each test slot runs between init and cleanup, so it gets its own main window, while root and the
// file name counter last for the whole run.
class TestAboutSummary : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the directory handed to useTemporaryHome stays in place
    // for every test.
    QTemporaryDir root;
    // Replaced in init and reset in cleanup. Dialogs parented to it are destroyed with it, even if
    // a failed test left them open.
    std::unique_ptr<MainWindow> window;

    // Only visible dialogs count, so a box that was closed but whose deferred deletion has not yet
    // run is not found again.
    QList<QDialog*> openDialogs(const QString& title) const
    {
        QList<QDialog*> found;
        // findChildren searches recursively, so only dialogs parented somewhere under the window
        // are seen.
        for (QDialog* dialog : window->findChildren<QDialog*>()) {
            if (dialog->windowTitle() == title && dialog->isVisible())
                found.append(dialog);
        }
        return found;
    }

    QDialog* openAbout()
    {
        menuAction(window.get(), QStringLiteral("About ClipHarbour"))->trigger();
        const QList<QDialog*> dialogs = openDialogs(QStringLiteral("About ClipHarbour"));
        // Anything but exactly one visible box gives null, so a leftover box from an earlier
        // opening makes the caller's QVERIFY fail.
        return dialogs.size() == 1 ? dialogs.first() : nullptr;
    }

    QDialog* openSummary()
    {
        // Several summaries may be open at once, so the ones already showing are recorded first.
        // The first dialog not in that list is the new one, and null means the action opened none.
        const QList<QDialog*> before = openDialogs(QStringLiteral("Project Summary"));
        menuAction(window.get(), QStringLiteral("&Project Summary"))->trigger();
        for (QDialog* dialog : openDialogs(QStringLiteral("Project Summary"))) {
            if (!before.contains(dialog))
                return dialog;
        }
        return nullptr;
    }

    // Rows of a summary as "Project|Video|Audio|Bins|Size", in the view's order.
    static QStringList summaryRows(QDialog* dialog)
    {
        // Reads through the view's own model, so header clicks and sortByColumn change the order
        // of the returned rows. Only the first five columns are read, so a sixth column never
        // appears in these strings.
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        QStringList rows;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 5; ++column)
                cells.append(view->model()->index(row, column).data().toString());
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }

    static MediaFile file(const QString& project, int kind, const QString& bin, qint64 bytes)
    {
        // The counter is never reset, so each file made in the whole run gets a distinct name:
        // clip1, clip2 and so on. The tests use kind 0 for video, 1 for audio and -1 for a file
        // with no header.
        static int n = 0;
        MediaFile f = media(QStringLiteral("clip%1").arg(++n), project, kind, bytes);
        f.bin = bin;
        return f;
    }

private slots:
    void initTestCase()
    {
        // Runs once before any test. A temporary directory that could not be made stops the run
        // before it is passed to useTemporaryHome.
        QVERIFY(root.isValid());
        useTemporaryHome(root);
    }

    void init()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        // Menu actions are triggered right after this, so the window must be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Destroying the window also deletes any dialog parented to it that is still open.
    void cleanup() { window.reset(); }

    // ---- about ---------------------------------------------------------------

    void displayNameFallbacks_data()
    {
        // Each row gives the system's full name, USER, USERNAME and HOME, and the name expected
        // from them. An empty value means that source gives nothing.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        // Precedence across the rows: the system name wins, then USER, then USERNAME, then the
        // last part of the home path. For example "/h/ada-home/" gives "ada-home" with the
        // trailing slash dropped, and "/" gives an empty name.
        QTest::newRow("the system's name first") << "Ada Quill"
                                                 << "ada"
                                                 << "aquill"
                                                 << "/h/ada"
                                                 << "Ada Quill";
        QTest::newRow("USER") << ""
                              << "ada"
                              << "aquill"
                              << "/h/ada-home"
                              << "ada";
        QTest::newRow("USERNAME") << ""
                                  << ""
                                  << "aquill"
                                  << "/h/ada-home"
                                  << "aquill";
        QTest::newRow("home folder") << ""
                                     << ""
                                     << ""
                                     << "/h/ada-home"
                                     << "ada-home";
        QTest::newRow("home folder with a slash") << ""
                                                  << ""
                                                  << ""
                                                  << "/h/ada-home/"
                                                  << "ada-home";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "/"
                                 << "";
    }

    void displayNameFallbacks()
    {
        QFETCH(QString, system);
        QFETCH(QString, user);
        QFETCH(QString, username);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        // The old values are saved so the scope guard can put them back even when QCOMPARE or
        // QSKIP returns early.
        const QByteArray oldUser = qgetenv("USER");
        const QByteArray oldUsername = qgetenv("USERNAME");
        const QByteArray oldHome = qgetenv("HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("USER", oldUser);
            qputenv("USERNAME", oldUsername);
            qputenv("HOME", oldHome);
        });
        // An empty column unsets the variable instead of setting it to an empty string, so the
        // fallback sees the variable as absent.
        user.isEmpty() ? qunsetenv("USER") : qputenv("USER", user.toUtf8());
        username.isEmpty() ? qunsetenv("USERNAME") : qputenv("USERNAME", username.toUtf8());
        qputenv("HOME", home.toUtf8());
        // Windows takes the home folder from the user's profile, never from HOME.
        if (system.isEmpty() && user.isEmpty() && username.isEmpty()
            && QDir::cleanPath(QDir::homePath()) != QDir::cleanPath(home))
            QSKIP("HOME does not set the home folder on this system (Windows takes the user's profile folder)");
        // The system name comes from the row, not from the machine, so rows with an empty one test
        // the environment fallbacks alone.
        QCOMPARE(userDisplayNameAfter(system), expected);
    }

    void theSystemNameIsThePasswordEntrysFullName()
    {
        // On systems with a password database, the name must be the first comma-separated field of
        // the user's comment, trimmed. For example "Ada Quill,Room 1,," gives "Ada Quill".
        if (!hasPasswordDatabase())
            QSKIP("this system keeps no password database");
        const std::optional<QString> gecos = effectiveUserComment();
        // A database with no comment for the effective user fails here instead of skipping.
        QVERIFY(gecos);
        QCOMPARE(systemUserDisplayName(), gecos->section(QLatin1Char(','), 0, 0).trimmed());
    }

    // A user the system has no entry for, with neither variable set and the
    // root as home: no name at all, so the Editor row is left out. Run as a
    // child of this test under an unknown user id.
    void withoutANameTheEditorRowIsLeftOut()
    {
        // The marker variable is set only by the parent branch below. In the child, this branch
        // checks the about box and returns.
        if (qEnvironmentVariableIsSet("CLIPHARBOUR_ABOUT_CHILD")) {
            // Set up by initTestCase; the child's own start had "/" as home.
            qputenv("HOME", "/");
            // Under a uid with no entry, with USER, USERNAME and HOME all giving nothing, every
            // fallback is empty.
            QVERIFY(userDisplayName().isEmpty());
            QDialog* dialog = aboutDialog(window.get());
            const QStringList credits = labelTexts(dialog->findChild<CreditsRoll*>()->content());
            QVERIFY(!credits.contains(QStringLiteral("Editor")));
            // The credits alternate between a heading and its value. Two places after "Continuity"
            // comes the next heading, which with Editor left out is "Assistant Editor".
            QCOMPARE(credits.at(credits.indexOf(QStringLiteral("Continuity")) + 2), QStringLiteral("Assistant Editor"));
            delete dialog;
            return;
        }
        // Switching to another uid needs setpriv and root.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty() || !runsAsRoot())
            QSKIP("needs root and setpriv to run as a user without a password entry");
        // The uid is checked first, since the test only means anything when the uid has no
        // password entry.
        constexpr unsigned int nobodyKnown = 54321;
        if (userIdHasEntry(nobodyKnown))
            QSKIP("user id 54321 has a password entry here");

        // The child runs as another uid and gets this directory as TMPDIR. It is opened to
        // everyone so the child can create its temporary files there.
        QTemporaryDir childRoot;
        QVERIFY(childRoot.isValid());
        QVERIFY(QFile::setPermissions(childRoot.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther));
        // USER and USERNAME are removed and HOME is set to "/" so no name can come from the
        // environment. The parent's runtime directory is dropped, and the offscreen platform lets
        // the child draw its widgets without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("USER"));
        env.remove(QStringLiteral("USERNAME"));
        env.insert(QStringLiteral("HOME"), QStringLiteral("/"));
        env.insert(QStringLiteral("TMPDIR"), childRoot.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CLIPHARBOUR_ABOUT_CHILD"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this binary with the slot name as its argument, so the child runs only this test,
        // under the new uid and gid with no supplementary groups.
        child.start(setpriv,
                    {QStringLiteral("--reuid=%1").arg(nobodyKnown), QStringLiteral("--regid=%1").arg(nobodyKnown),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("withoutANameTheEditorRowIsLeftOut")});
        // Output is merged so a failure can report everything the child printed.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // A skipped test also exits with 0, so the child's PASS line is required as well.
        QVERIFY2(output.contains("PASS   : TestAboutSummary::withoutANameTheEditorRowIsLeftOut()"), output.constData());
    }

    // The icon main gives the application, read from its file when first
    // drawn, is the file's own icon and reaches the window and the box.
    void theApplicationIconShows()
    {
        const QString path = QStringLiteral(":/res/clipharbour.png");
        const QIcon direct(path);
        // The deferred engine must match a plain icon from the same file: the same available
        // sizes, and the same actual sizes and pixels at each side tried, at scale 1 and 2.
        const QIcon deferred(new DeferredFileIconEngine(path));
        QVERIFY(!deferred.isNull());
        QCOMPARE(deferred.availableSizes(), direct.availableSizes());
        for (const int side : {16, 32, 90, 256, 300}) {
            QCOMPARE(deferred.actualSize(QSize(side, side)), direct.actualSize(QSize(side, side)));
            QCOMPARE(deferred.pixmap(QSize(side, side)).toImage(), direct.pixmap(QSize(side, side)).toImage());
            QCOMPARE(deferred.pixmap(QSize(side, side), 2.0).toImage(),
                     direct.pixmap(QSize(side, side), 2.0).toImage());
        }
        // Copying the icon, and then copying the copy, must still draw the same 48-pixel image.
        const QIcon copy = deferred;
        QCOMPARE(QIcon(copy).pixmap(QSize(48, 48)).toImage(), direct.pixmap(QSize(48, 48)).toImage());
        const QString missing = QStringLiteral(":/res/no such icon.png");
        // For a missing file, whether the icon counts as null must agree with a plain QIcon, and
        // the pixmap must be empty.
        QCOMPARE(QIcon(new DeferredFileIconEngine(missing)).isNull(), QIcon(missing).isNull());
        QVERIFY(QIcon(new DeferredFileIconEngine(missing)).pixmap(QSize(32, 32)).isNull());

        // The guard clears the application icon again so later tests start without one.
        QApplication::setWindowIcon(QIcon(new DeferredFileIconEngine(path)));
        const auto unset = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
        // The window sets no icon of its own here, so it shows the application icon.
        QVERIFY(!window->windowIcon().pixmap(QSize(32, 32)).isNull());
        QPointer<QDialog> dialog = openAbout();
        QVERIFY(dialog);
        bool shown = false;
        QLayout* layout = dialog->layout();
        // Passes if any label in the box's top layout carries a pixmap.
        for (int i = 0; i < layout->count(); ++i) {
            auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
            if (label && !label->pixmap().isNull())
                shown = true;
        }
        QVERIFY(shown);
        dialog->reject();
        // The box is deleted on close through a deferred delete, so the guarded pointer becomes
        // null only after the event loop runs.
        QTRY_VERIFY(dialog.isNull());
    }

    void theAboutBoxShowsItsRows()
    {
        QPointer<QDialog> dialog = openAbout();
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        // The box is modal and is the active modal widget, yet the test keeps running, so opening
        // it does not block.
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(dialog->width(), 420);
        // Equal minimum and maximum sizes mean the box cannot be resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        const QStringList top = labelTexts(dialog);
        QVERIFY(top.contains(QStringLiteral("ClipHarbour")));
        QVERIFY(top.contains(QStringLiteral("Version 0.0.2")));

        auto* roll = dialog->findChild<CreditsRoll*>();
        QVERIFY(roll);
        QCOMPARE(roll->size(), QSize(340, 170));
        const QStringList credits = labelTexts(roll->content());
        QStringList headings;
        // Even indexes are headings. The i + 1 bound drops a last label that has no partner, such
        // as a nineteenth label after nine heading and value pairs.
        for (qsizetype i = 0; i + 1 < credits.size(); i += 2)
            headings.append(credits.at(i));
        const QString editor = userDisplayName();
        QStringList expected = {"Executive Producer",  "Assistant Producer", "Icon Designer",
                                "Production Designer", "Continuity",         "Editor",
                                "Assistant Editor",    "Test Audience",      "Crafty"};
        if (editor.isEmpty())
            expected.removeOne(QStringLiteral("Editor"));
        // Only the leading headings are compared, so labels after "Crafty" do not matter.
        QCOMPARE(headings.mid(0, expected.size()), expected);
        QVERIFY(credits.contains(editor));
        // The Production Designer value names the running Qt version through qVersion.
        const QString qt = credits.at(credits.indexOf(QStringLiteral("Production Designer")) + 1);
        QCOMPARE(qt, QStringLiteral("<a href=\"https://www.qt.io\">Qt %1</a>, GNU LGPL v3").arg(qVersion()));
        const QString audience = credits.at(credits.indexOf(QStringLiteral("Test Audience")) + 1);
        // Seven line breaks means eight lines of names.
        QCOMPARE(audience.count(QLatin1Char('\n')), 7);
        QVERIFY(credits.contains(QStringLiteral("You're still watching!? There's no post-credits scene...")));
        // The end label starts hidden; it appears only after the roll wraps.
        QVERIFY(roll->content()->findChild<QLabel*>(QStringLiteral("endLabel"))->isHidden());

        // Found by its text; if several buttons share the text, the last one found wins.
        QPushButton* sweet = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Sweet as!"))
                sweet = button;
        }
        QVERIFY(sweet);
        // Being the default button, it also answers the Enter key.
        QVERIFY(sweet->isDefault());
        QTest::mouseClick(sweet, Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());

        // Each opening builds the box afresh.
        QPointer<QDialog> again = openAbout();
        QVERIFY(again);
        again->reject();
        QTRY_VERIFY(again.isNull());
    }

    // The credits are taller than the roll: it waits 1.5 s, then climbs; closing
    // the box takes the timer with it.
    void closingWhileTheRollScrolls()
    {
        QPointer<QDialog> dialog = openAbout();
        QVERIFY(dialog);
        auto* roll = dialog->findChild<CreditsRoll*>();
        // The dialog's credits must be too tall for the roll, or no timer would run.
        QVERIFY(roll->needsScrolling());
        QPointer<QTimer> timer = dialog->findChild<QTimer*>(QStringLiteral("creditsTimer"));
        QVERIFY(timer);
        // Parented to the dialog, so it dies with it, as checked at the end.
        QCOMPARE(timer->parent(), dialog.data());
        QCOMPARE(timer->interval(), 30);
        // Right after opening the timer is idle, and it starts after the delay. The test allows up
        // to 10 s for the timer to start and for the roll to climb past y = -3, at least four
        // ticks.
        QVERIFY(!timer->isActive());
        QCOMPARE(roll->content()->pos(), QPoint(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(roll->content()->y() < -3, 10000);

        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(timer.isNull());
    }

    void aRollThatFitsStandsStill()
    {
        auto* end = new QLabel(QStringLiteral("the end"));
        QWidget* content = contentOfHeight(100);
        content->layout()->addWidget(end);
        end->hide();
        // start parents any timer it makes to owner, so an empty child list shows that none was
        // made.
        QObject owner;
        CreditsRoll roll(content, end);
        QVERIFY(!roll.needsScrolling());
        // Content of about 100 pixels plus the label fits the roll, so start declines and nothing
        // moves.
        QVERIFY(!roll.start(&owner));
        QVERIFY(owner.findChildren<QTimer*>().isEmpty());
        QCOMPARE(content->pos(), QPoint(0, 0));
        QVERIFY(end->isHidden());
    }

    // A roll taller than its window climbs a pixel a tick, re-enters at the
    // bottom once wholly gone, and shows its end label from the first wrap.
    void aRollThatScrollsWrapsAndShowsItsEnd()
    {
        auto* end = new QLabel(QStringLiteral("the end"));
        QWidget* content = contentOfHeight(300);
        content->layout()->addWidget(end);
        end->hide();
        CreditsRoll roll(content, end);
        // The end label is added to the layout, so the content is at least 300 pixels tall.
        const int height = content->height();
        QVERIFY(height >= 300);
        QVERIFY(roll.needsScrolling());

        // Each tick moves the content up one pixel: one tick gives y = -1, and height ticks give y
        // = -height with no wrap yet.
        roll.creditsScrollTick();
        QCOMPARE(content->y(), -1);
        for (int i = 1; i < height; ++i)
            roll.creditsScrollTick();
        QCOMPARE(content->y(), -height);
        QCOMPARE(roll.wrapCount(), 0);
        QVERIFY(end->isHidden());
        // The next tick finds the content wholly above the window. It moves the content back to y
        // = 170, counts a wrap, and shows the end label, which makes the content taller.
        roll.creditsScrollTick();
        QCOMPARE(content->y(), 170);
        QCOMPARE(roll.wrapCount(), 1);
        QVERIFY(!end->isHidden());
        QVERIFY(content->height() > height);

        const int grown = content->height();
        // With the grown height, for example 330, it takes 170 + 330 = 500 ticks to climb from 170
        // to -330. Only the 501st tick wraps again.
        for (int i = 0; i < 170 + grown; ++i)
            roll.creditsScrollTick();
        QCOMPARE(roll.wrapCount(), 1);
        roll.creditsScrollTick();
        QCOMPARE(roll.wrapCount(), 2);
        QVERIFY(!end->isHidden());
    }

    // ---- summary ---------------------------------------------------------------

    void holdsItsHorsesBeforeAScan()
    {
        QStringList seen;
        // The handler is set up before the trigger, because the message box is modal and opens
        // inside it.
        onNextModal<QMessageBox>(this, [&seen](QMessageBox* box) {
            seen << box->windowTitle() << box->text();
            box->accept();
        });
        menuAction(window.get(), QStringLiteral("&Project Summary"))->trigger();
        QCOMPARE(
            seen,
            (QStringList{"Project Summary", "Hold your horses! Scan some media first to see the project summary."}));
        // With no files, the message box is shown and no summary opens.
        QVERIFY(openDialogs(QStringLiteral("Project Summary")).isEmpty());
    }

    void totalsEveryProjectInNameOrder()
    {
        // Alpha has two video files, two audio files and two distinct named bins; the file with an
        // empty bin adds no bin. Its 2000+3000+4000+5000 bytes give 14 KB. Zed's two audio files
        // share one bin, for 15 KB.
        const QList<MediaFile> files = {
            file(QStringLiteral("beta"), 0, QStringLiteral("Reel 1"), 1000),
            file(QStringLiteral("Alpha"), 0, QStringLiteral("Reel 1"), 2000),
            file(QStringLiteral("Alpha"), 1, QStringLiteral("Reel 1"), 3000),
            file(QStringLiteral("Alpha"), 1, QStringLiteral("Reel 2"), 4000),
            file(QStringLiteral("Alpha"), 0, QString(), 5000),
            file(QStringLiteral("No reference"), 1, QString(), 6000),
            file(QStringLiteral("Zed"), 1, QStringLiteral("Sound"), 7000),
            file(QStringLiteral("Zed"), 1, QStringLiteral("Sound"), 8000),
        };
        QVERIFY(deliver(window.get(), files));
        // Filters do not narrow the summary.
        child<MediaFilterProxy>(window.get(), "proxy")->setSearchText(QStringLiteral("nothing matches"));

        QDialog* dialog = openSummary();
        QVERIFY(dialog);
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        // Rows sort by exact characters, not ignoring case, so lowercase "beta" comes after "Zed".
        QCOMPARE(summaryRows(dialog),
                 (QStringList{"Alpha|2|2|2|14 KB", "No reference|0|1|0|6 KB", "Zed|0|2|1|15 KB", "beta|1|0|1|1 KB"}));
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        const QAbstractItemModel* model = view->model();
        QStringList headers;
        for (int column = 0; column < 5; ++column)
            headers.append(model->headerData(column, Qt::Horizontal).toString());
        QCOMPARE(headers, (QStringList{"Project", "Video", "Audio", "Bins", "Size"}));
        // The raw byte total and the name are kept under UserRole, next to the formatted text.
        QCOMPARE(model->index(0, 4).data(Qt::UserRole).toLongLong(), 14000);
        QCOMPARE(model->index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("Alpha"));
        // Count cells are right-aligned, and the project cell carries an icon.
        QCOMPARE(int(model->index(0, 1).data(Qt::TextAlignmentRole).toInt()), int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(view->verticalHeader()->isHidden());
        QCOMPARE(view->columnWidth(0), 180);
        QVERIFY(view->isSortingEnabled());
    }

    // A table large enough to be totalled in slices gives what one walk over
    // the files gives: a bin met again far down the list counts once, a
    // project first met near the end has its row.
    void aLargeTableTotalsAsOneWalkWould()
    {
        QList<MediaFile> files;
        const int count = 60000;
        for (int i = 0; i < count; ++i) {
            // The last five files start project "Late". The rest cycle through P0 to P6.
            const QString project = i >= count - 5 ? QStringLiteral("Late") : QStringLiteral("P%1").arg(i % 7);
            // Every eleventh file has no bin. The others spread over at most 300 bins, so the same
            // bin comes up again far apart in the list.
            const QString bin = i % 11 == 0 ? QString() : QStringLiteral("Bin %1").arg((i * 7919) % 300);
            // kind is 1 when i is divisible by 3, -1 when it is divisible by 17 but not 3, and 0
            // otherwise.
            files.append(file(project, i % 3 == 0 ? 1 : (i % 17 == 0 ? -1 : 0), bin, 1000 + i));
        }
        struct Expected
        {
            qlonglong video = 0, audio = 0, none = 0, bytes = 0;
            QSet<QString> bins;
        };
        // One plain walk gives the reference totals. QMap keeps the keys in order, so "Late" comes
        // before "P0" as in the table.
        QMap<QString, Expected> expected;
        for (const MediaFile& f : std::as_const(files)) {
            Expected& e = expected[f.project];
            (f.kind == 0 ? e.video : f.kind == 1 ? e.audio : e.none) += 1;
            e.bytes += f.sizeBytes;
            if (!f.bin.isEmpty())
                e.bins.insert(f.bin);
        }

        // Built straight from the list with no parent, and deleted by the unique_ptr.
        std::unique_ptr<QDialog> dialog(projectSummaryDialog(nullptr, files));
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        const QAbstractItemModel* model = view->model();
        QCOMPARE(model->rowCount(), int(expected.size()));
        int row = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it, ++row) {
            QCOMPARE(model->index(row, 0).data(Qt::UserRole).toString(), it.key());
            QCOMPARE(model->index(row, 1).data(Qt::UserRole).toLongLong(), it->video);
            QCOMPARE(model->index(row, 2).data(Qt::UserRole).toLongLong(), it->audio);
            QCOMPARE(model->index(row, 3).data(Qt::UserRole).toLongLong(), qlonglong(it->bins.size()));
            QCOMPARE(model->index(row, 4).data(Qt::UserRole).toLongLong(), it->bytes);
            // The sixth column holds, under UserRole, the count of files with no header.
            QCOMPARE(model->index(row, 5).data(Qt::UserRole).toLongLong(), it->none);
        }
    }

    // Files no readable header placed are counted with their bytes, so a
    // project's counts add up to its files in the table.
    void filesWithoutAHeaderAreCounted()
    {
        QList<MediaFile> files = {file(QStringLiteral("No database"), 0, QString(), 1000),
                                  file(QStringLiteral("No database"), 1, QString(), 1000),
                                  file(QStringLiteral("Alpha"), 0, QString(), 1000)};
        for (int i = 0; i < 3; ++i)
            files.append(file(QStringLiteral("No database"), -1, QString(), 1'000'000'000));
        QVERIFY(deliver(window.get(), files));
        QDialog* dialog = openSummary();
        QVERIFY(dialog);
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        const QAbstractItemModel* model = view->model();
        QCOMPARE(model->columnCount(), 6);
        QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("No Header"));
        QCOMPARE(summaryRows(dialog), (QStringList{"Alpha|1|0|0|1 KB", "No database|1|1|0|3.0 GB"}));
        QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("0"));
        QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("3 (3.0 GB)"));
        QCOMPARE(model->index(1, 5).data(Qt::UserRole).toLongLong(), 3);
        // For each row, video plus audio plus no-header counts must equal the project's files. For
        // "No database" that is 1 + 1 + 3 = 5.
        for (int row = 0; row < model->rowCount(); ++row) {
            qlonglong counted = 0;
            for (int column : {1, 2, 5})
                counted += model->index(row, column).data(Qt::UserRole).toLongLong();
            const QString project = model->index(row, 0).data().toString();
            const auto inProject =
                std::count_if(files.cbegin(), files.cend(), [&](const MediaFile& f) { return f.project == project; });
            QCOMPARE(counted, qlonglong(inProject));
        }
    }

    // At its opening size the summary shows every value whole, however
    // long the names, counts and sizes.
    void everyValueShowsWholeAtTheOpeningSize()
    {
        QList<MediaFile> files;
        // A long name, 1200 distinct bins and about 999.9 GB per file push every column toward its
        // widest text.
        for (int i = 0; i < 1200; ++i)
            files.append(file(QStringLiteral("A project whose name runs on for quite a while"), i % 2,
                              QStringLiteral("bin %1").arg(i), 999'900'000'000LL));
        for (int i = 0; i < 5; ++i)
            files.append(file(QStringLiteral("No database"), -1, QString(), 888'800'000'000LL));
        QVERIFY(deliver(window.get(), files));
        QDialog* dialog = openSummary();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        QHeaderView* header = view->horizontalHeader();
        const int viewportWidth = view->viewport()->width();
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            // sizeHintForColumn is called through the QAbstractItemView base, where it is public.
            // The virtual call still reaches the table's own version.
            const QAbstractItemView* cells = view;
            // Each column must be as wide as both its cells and its header need, and must end
            // inside the viewport, so nothing is cut off at the opening size.
            const int needed = std::max(cells->sizeHintForColumn(column), header->sectionSizeHint(column));
            QVERIFY2(view->columnWidth(column) >= needed,
                     qPrintable(
                         QStringLiteral("column %1: %2 < %3").arg(column).arg(view->columnWidth(column)).arg(needed)));
            QVERIFY2(header->sectionViewportPosition(column) + needed <= viewportWidth,
                     qPrintable(QStringLiteral("column %1 ends past %2").arg(column).arg(viewportWidth)));
        }
    }

    void sortsSizesAndCountsByTheirNumbers()
    {
        // Sorted by text, "950.0 MB" and "1.2 GB" would come out in the wrong order. By bytes the
        // order is Few (9), Many (1200), Small, then Large.
        QList<MediaFile> files = {file(QStringLiteral("Small"), 0, QString(), 950000000),
                                  file(QStringLiteral("Large"), 0, QString(), 1200000000)};
        for (int i = 0; i < 1200; ++i)
            files.append(file(QStringLiteral("Many"), 1, QStringLiteral("bin %1").arg(i % 9), 1));
        for (int i = 0; i < 9; ++i)
            files.append(file(QStringLiteral("Few"), 1, QString(), 1));
        QVERIFY(deliver(window.get(), files));
        QDialog* dialog = openSummary();
        QVERIFY(dialog);
        auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
        QCOMPARE(formatSize(950000000), QStringLiteral("950.0 MB"));

        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(view->horizontalHeader()->sectionViewportPosition(4) + 5, 5));
        const Qt::SortOrder order = view->horizontalHeader()->sortIndicatorOrder();
        QStringList bySize;
        for (const QString& row : summaryRows(dialog))
            bySize.append(row.section(QLatin1Char('|'), 0, 0));
        // A descending sort is reversed so a single ascending list can be compared.
        if (order == Qt::DescendingOrder)
            std::reverse(bySize.begin(), bySize.end());
        QCOMPARE(bySize, (QStringList{"Few", "Many", "Small", "Large"}));

        view->sortByColumn(2, Qt::AscendingOrder);
        QStringList byAudio;
        for (const QString& row : summaryRows(dialog))
            byAudio.append(row.section(QLatin1Char('|'), 2, 2));
        // "1,200" carries a group separator and would sort before "9" as text, so the ascending
        // order shows the numeric sort.
        QCOMPARE(byAudio, (QStringList{"0", "0", "9", "1,200"}));
    }

    void severalSummariesAtOnce()
    {
        // One file is enough to get past the hold-your-horses message.
        QVERIFY(deliver(window.get(), {file(QStringLiteral("Alpha"), 0, QString(), 1)}));
        QPointer<QDialog> first = openSummary();
        QPointer<QDialog> second = openSummary();
        QVERIFY(first && second && first != second);
        QCOMPARE(openDialogs(QStringLiteral("Project Summary")).size(), 2);
        // Closing one summary with its Close button deletes only that dialog; the other stays
        // visible.
        first->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(first.isNull());
        QVERIFY(second);
        QVERIFY(second->isVisible());
    }
};

// Runs every slot in order; a slot name given on the command line, as the child process uses, runs
// only that slot.
QTEST_MAIN(TestAboutSummary)
#include "tst_aboutsummary.moc"
