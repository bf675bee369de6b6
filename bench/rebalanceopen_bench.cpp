// How long the window takes from a click on "Rebalance..." until the dialog
// shows, and until it is gone again, with a large table.
//
//   rebalanceopen_bench [--rows N] [--runs R] [--shuffled]
//
// The table holds N generated records (200,000 by default) on a few volumes,
// folder by folder as after a scan, or in random order with --shuffled. The
// plan itself is computed on the pool and is not part of the figure (the
// generated roots do not exist, so it comes back empty).

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "bench/benchtiming.h"
#include "core/mediafile.h"
#include "scan/mediascanner.h"
#include "scan/volumemanager.h"
#include "tests/support/mediafilegenerator.h"
#include "ui/mainwindow.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/table/mediatablemodel.h"

namespace {

// Notes when the dialog shows and closes it on the next turn of its loop.
class DialogWatcher : public QObject
{
public:
    QElapsedTimer* clock = nullptr;
    double shown = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && shown < 0) {
            if (auto* dialog = qobject_cast<RebalanceDialog*>(object)) {
                shown = ms(*clock);
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's journal check and log stay out of the user's home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("CLIPHARBOUR_OPLOG_DIR", home.filePath(QStringLiteral("oplog")).toUtf8());
    QApplication app(argc, argv);
    registerMediaMetaTypes();
    VolumeManager::setMachineListerForTesting([] { return QList<VolumeInfo>(); });

    int rows = 200000;
    int runs = 5;
    bool inScanOrder = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--shuffled"))
            inScanOrder = false;
    }

    MainWindow window;
    window.show();
    QCoreApplication::processEvents();

    QList<MediaFile> files = generateMediaFiles(rows);
    if (inScanOrder) {
        // As a scan gives them: folder by folder.
        std::stable_sort(files.begin(), files.end(), [](const MediaFile& a, const MediaFile& b) {
            return a.volumeRoot != b.volumeRoot ? a.volumeRoot < b.volumeRoot : a.folder < b.folder;
        });
        // Each record's path lies in memory where a scan would have made it.
        for (MediaFile& file : files)
            file.filePath = QString(file.filePath.constData(), file.filePath.size());
    }
    auto* model = window.findChild<MediaTableModel*>(QStringLiteral("model"));
    emit window.findChild<MediaScanner*>(QStringLiteral("scanner"))->scanFinished(files);
    QElapsedTimer waited;
    waited.start();
    while (model->rowCount() != rows) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "the table never took the records\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("rebalanceButton"));

    QList<double> shown;
    QList<double> closed;
    for (int r = 0; r < runs; ++r) {
        // The plan of the previous opening, still copying on the pool, is not
        // part of this one.
        QThreadPool::globalInstance()->waitForDone();
        QElapsedTimer clock;
        DialogWatcher watcher;
        watcher.clock = &clock;
        app.installEventFilter(&watcher);
        clock.start();
        button->click();
        closed.append(ms(clock) - watcher.shown);
        app.removeEventFilter(&watcher);
        shown.append(watcher.shown);
        QCoreApplication::processEvents();
    }
    const double open = median(shown);
    std::printf("Rebalance... with %d rows%s: dialog shown after %.1f ms (median of %d; goal 200 ms: %s), "
                "closed and gone in %.1f ms\n",
                rows, inScanOrder ? "" : " (shuffled)", open, runs, open <= 200 ? "ok" : "OVER", median(closed));
    return 0;
}
