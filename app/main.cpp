/*
 * Starts the application: registers metatypes for queued signals, sets names, icon and the windows
 * style, starts logging, then shows the main window and runs the event loop.
 */
#include <QApplication>
#include <QIcon>
#include <QMetaType>
#include <QStyleFactory>

#include "core/logging.h"
#include "core/mediafile.h"
#include "ui/deferredfileiconengine.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    qRegisterMetaType<QtMsgType>("QtMsgType");
    registerMediaMetaTypes();

    QApplication::setApplicationName(QStringLiteral("ClipHarbour"));
    QApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    QApplication::setOrganizationName(QStringLiteral("Quillmoor"));
    QApplication::setOrganizationDomain(QStringLiteral("com.quillmoor.clipharbour"));
    // Read when the window first draws it, after the start-up line.
    QApplication::setWindowIcon(QIcon(new DeferredFileIconEngine(QStringLiteral(":/res/clipharbour.png"))));

    initLogging();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));

    int exitCode = 0;
    {
        // Its block ends before main returns, so the window is destroyed while the QApplication
        // still exists.
        MainWindow window;
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
