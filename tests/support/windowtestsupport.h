#pragma once

// Shared by the window tests: a private environment that lists none of the
// machine's volumes, the window's named children and console lines, scan
// results handed over as the scanner does, files written and read back, and a
// hand for the modal boxes and dialogs the window opens.

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/logging.h"
#include "core/mediafile.h"
#include "scan/mediascanner.h"
#include "scan/volumemanager.h"
#include "tests/support/filebytes.h"
#include "tests/support/mediarecords.h"
#include "tests/support/temporaryhome.h"
#include "ui/mainwindow.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"

namespace windowtest {

// How long a shown window may take to become the active one: under Wine on a
// busy machine, seconds.
constexpr int activationTimeoutMs = 20000;

// HOME, XDG_DATA_HOME and the journal folder inside `root`, before anything
// reads them; then the application's names and the log, as main sets them.
// The window lists no volume of the machine, neither at start nor in its
// polls, so what is mounted, or mounted and unmounted while a test runs,
// changes nothing: a test's volumes are the folders it adds itself.
inline void useTemporaryHome(const QTemporaryDir& root)
{
    VolumeManager::setMachineListerForTesting([] { return QList<VolumeInfo>(); });
    const TemporaryHome home = TemporaryHome::under(root.path());
    for (const QString& folder : {home.home, home.dataHome, home.journalDir})
        QDir().mkpath(folder);
    setTemporaryHome(home);
    // The tests answer Qt's own file dialogs; Windows' native one is a window
    // of the shell's that they cannot reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setApplicationName(QStringLiteral("ClipHarbour"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
    qRegisterMetaType<QtMsgType>("QtMsgType");
    registerMediaMetaTypes();
    initLogging();
}

template <typename T>
T* child(QObject* window, const char* name)
{
    T* object = window->findChild<T*>(QLatin1String(name));
    if (!object)
        qFatal("no child named %s", name);
    return object;
}

inline QAction* menuAction(QMainWindow* window, const QString& text)
{
    const QList<QAction*> actions = window->menuBar()->findChildren<QAction*>();
    for (QAction* candidate : actions) {
        if (candidate->text() == text)
            return candidate;
    }
    qFatal("no action %s", qPrintable(text));
    return nullptr;
}

// The console's lines with the time stripped ("HH:mm:ss " is nine characters).
inline QStringList consoleLines(const QPlainTextEdit* console)
{
    QStringList lines = console->toPlainText().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.mid(9);
    return lines;
}

inline QStringList consoleLines(QMainWindow* window)
{
    return consoleLines(child<QPlainTextEdit>(window, "console"));
}

// The console lines written after `before` lines were there.
inline QStringList consoleLinesSince(QMainWindow* window, qsizetype before)
{
    return consoleLines(window).mid(before);
}

// Hands a result list to the window as the scanner does: a queued
// scanFinished; then sorts the table ascending by `sortColumn`.
inline bool deliver(QMainWindow* window, const QList<MediaFile>& files, int sortColumn = 0)
{
    auto* model = child<MediaTableModel>(window, "model");
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    emit child<MediaScanner>(window, "scanner")->scanFinished(files);
    if (!reset.wait(5000))
        return false;
    child<QTableView>(window, "table")->sortByColumn(sortColumn, Qt::AscendingOrder);
    return true;
}

// The window's media table: its rows, selection and selection tools.
inline MediaTableView* table(QObject* window)
{
    return child<MediaTableView>(window, "table");
}

inline int proxyRowOf(MainWindow* window, const QString& clip)
{
    auto* proxy = child<MediaFilterProxy>(window, "proxy");
    for (int row = 0; row < proxy->rowCount(); ++row) {
        if (table(window)->fileAtProxyRow(row).clipName == clip)
            return row;
    }
    return -1;
}

inline QStringList visibleClips(MainWindow* window)
{
    QStringList clips;
    auto* proxy = child<MediaFilterProxy>(window, "proxy");
    for (int row = 0; row < proxy->rowCount(); ++row)
        clips.append(table(window)->fileAtProxyRow(row).clipName);
    return clips;
}

// Runs `handle` once on the next modal widget of type T that shows (a message
// box, a file dialog); until then the running exec() waits for it.
template <typename T>
void onNextModal(QObject* context, std::function<void(T*)> handle)
{
    auto* timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, handle] {
        T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        handle(widget);
    });
    timer->start();
}

// Runs `act` once on the popup menu that the next exec() opens (a context
// menu), then closes the menu if `act` left it open.
inline void onNextPopup(QObject* context, std::function<void(QMenu*)> act)
{
    auto* timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        const QPointer<QMenu> open = menu;
        act(menu);
        if (open)
            open->close();
    });
    timer->start();
}

// The entry of `menu` with the text `text`, or null.
inline QAction* menuEntry(const QMenu* menu, const QString& text)
{
    const QList<QAction*> actions = menu->actions();
    for (QAction* candidate : actions) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace windowtest
