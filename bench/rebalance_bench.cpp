// The rebalance planner on a generated root, the making of the largest demo
// plan, and the demo dialog's live-count path for it.
//
//   rebalance_bench [--folders N] [--files M] [--runs R] [--dir PATH] [--keep]
//
// The root (N numbered folders of M empty media files; clips of 1 to 60
// files, one in eight with files in a second folder, a few folders filled
// past 5,000) is generated under PATH, by default a new folder in the current
// directory, and deleted afterwards unless --keep is given. The plan is timed
// once cold and then R times with the listing in memory.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "bench/benchtiming.h"
#include "rebalance/demoplans.h"
#include "rebalance/rebalancer.h"
#include "tests/support/rebalancetree.h"
#include "ui/rebalance/rebalancedialog.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerMediaMetaTypes();

    int folders = 100;
    int filesPerFolder = 3000;
    int runs = 5;
    QString dir = QDir::currentPath();
    bool keep = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--folders") && i + 1 < args.size())
            folders = args[++i].toInt();
        else if (args[i] == QLatin1String("--files") && i + 1 < args.size())
            filesPerFolder = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
    }

    const QString volume = dir + QStringLiteral("/rebalance-bench-%1").arg(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    RebalanceTree tree(volume);
    QRandomGenerator random(300000);
    int clip = 0;
    for (int f = 1; f <= folders; ++f) {
        const QString folder = QString::number(f);
        // One folder in ten overflows; the others share the rest evenly.
        const int overflowing = folders / 10;
        const int others = std::max(1, folders - overflowing);
        const int big = std::max(filesPerFolder, 5400);
        const int rest = int((qint64(folders) * filesPerFolder - qint64(overflowing) * big) / others);
        const int remainder = int(qint64(folders) * filesPerFolder - qint64(overflowing) * big - qint64(rest) * others);
        const int target = f % 10 == 0 ? big : std::max(0, rest + (f == 1 ? remainder : 0));
        int filled = 0;
        while (filled < target) {
            const int size = std::min(1 + int(random.bounded(60)), target - filled);
            const QString id = QStringLiteral("c%1").arg(++clip);
            const int elsewhere = random.bounded(8) == 0 ? 1 + int(random.bounded(size)) : 0;
            tree.addClip(folder, id, size - elsewhere);
            if (elsewhere > 0)
                tree.addClip(QString::number(1 + int(random.bounded(folders))), id, elsewhere);
            filled += size;
        }
    }
    std::printf("generated %lld files in %d folders in %.0f ms\n", qlonglong(tree.files.size()), folders, ms(clock));

    clock.restart();
    RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Bench"), tree.files);
    const double cold = ms(clock);
    QList<double> warm;
    for (int r = 0; r < runs; ++r) {
        clock.restart();
        plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Bench"), tree.files);
        warm.append(ms(clock));
    }
    std::printf("computePlan, %lld files: first %.1f ms, median of %d %.1f ms (%lld moves, %lld new folders)\n",
                qlonglong(tree.files.size()), cold, runs, median(warm), qlonglong(plan.moves.size()),
                qlonglong(plan.newFolders.size()));
    if (!keep)
        QDir(volume).removeRecursively();

    QList<double> demo;
    RebalancePlan reallyBig;
    for (int r = 0; r < runs; ++r) {
        clock.restart();
        reallyBig = makeDemoPlanReallyBig();
        demo.append(ms(clock));
    }
    std::printf("makeDemoPlanReallyBig: median of %d %.1f ms (%lld moves, %lld folders)\n", runs, median(demo),
                qlonglong(reallyBig.moves.size()), qlonglong(reallyBig.folders.size()));

    // The simulated run, tick by tick as its 33 ms timer would drive it, with
    // the painting of the cards that each tick changes.
    RebalanceDialog dialog(reallyBig);
    dialog.show();
    QCoreApplication::processEvents();
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("rebalanceButton"));
    clock.restart();
    button->click();
    const double start = ms(clock);
    for (QTimer* timer : dialog.findChildren<QTimer*>())
        timer->stop();
    const int moves = int(reallyBig.moves.size());
    double slowest = 0;
    double slowestPaint = 0;
    int ticks = 0;
    for (int elapsed = 33;; elapsed += 33) {
        const double fraction = std::min(1.0, elapsed / 5000.0);
        clock.restart();
        QMetaObject::invokeMethod(&dialog, "onProgress", Q_ARG(int, int(moves * fraction)), Q_ARG(int, moves),
                                  Q_ARG(QString, QStringLiteral("(simulated)")));
        slowest = std::max(slowest, ms(clock));
        clock.restart();
        QCoreApplication::processEvents();
        slowestPaint = std::max(slowestPaint, ms(clock));
        ++ticks;
        if (fraction >= 1.0)
            break;
    }
    std::printf("live counts, %d moves over %d ticks: start %.1f ms, slowest onProgress %.2f ms, slowest repaint "
                "%.2f ms\n",
                moves, ticks, start, slowest, slowestPaint);
    return 0;
}
