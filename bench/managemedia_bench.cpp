// Opens the Manage Media dialog on many selected files and prints how long the
// GUI thread spends building the preview, how long the destination check takes
// to be applied, and the longest pause of the event loop meanwhile.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include "core/mediafile.h"
#include "ui/fileops/managemediadialog.h"

namespace {

// Every case shares this stream. Each case flushes it once its line is written, so lines appear as
// cases finish.
QTextStream out(stdout);

// Times one dialog on count records whose source files are never written. With existingEvery above
// zero, every existingEvery-th name, starting at index 0, already exists in the destination. For
// example, 10,000 records with existingEvery 100 give indices 0, 100, … 9,900, so 100 conflicts.
// Zero gives none.
void runCase(int count, int existingEvery)
{
    QTemporaryDir temp;
    const QString dest = temp.filePath(QStringLiteral("dest"));
    QDir().mkpath(dest);
    QList<MediaFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        MediaFile file;
        file.fileName = QStringLiteral("M%1.mxf").arg(i, 6, 10, QLatin1Char('0'));
        file.filePath = temp.filePath(QStringLiteral("src/") + file.fileName);
        file.folder = QStringLiteral("1");
        file.sizeBytes = 1000;
        files.append(file);
        if (existingEvery > 0 && i % existingEvery == 0) {
            QFile existing(dest + QLatin1Char('/') + file.fileName);
            if (existing.open(QIODevice::WriteOnly))
                existing.write("x");
        }
    }

    QElapsedTimer timer;
    timer.start();
    ManageMediaDialog dialog(files, nullptr, 0);
    dialog.show();
    QCoreApplication::processEvents();
    // Covers construction, show and one pass of queued events, not any work that arrives later.
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    // Both are found by object name, so they rely on the dialog setting those names.
    auto* destEdit = dialog.findChild<QLineEdit*>(QStringLiteral("destEdit"));
    auto* action = dialog.findChild<QPushButton*>(QStringLiteral("actionButton"));

    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    // A zero-interval timer fires on each pass of the event loop. The longest time between two
    // firings is the longest pause the GUI thread made.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });

    timer.restart();
    destEdit->setText(dest);
    // Only the synchronous part of setText. The check finishes later.
    const double rebuildMs = double(timer.nsecsElapsed()) / 1e6;
    gap.start();
    ticker.start(0);
    // The action button becoming enabled is taken as the sign that the check has been applied.
    // Each pass processes events for at most 5 ms.
    while (!action->isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    const double appliedMs = double(timer.nsecsElapsed()) / 1e6;

    // The apply-to-all combo: every row to Replace, then back to Keep Both,
    // which searches the free names again on the GUI thread.
    auto* global = dialog.findChild<QComboBox*>(QStringLiteral("globalPolicyCombo"));
    timer.restart();
    global->setCurrentIndex(2);
    QCoreApplication::processEvents();
    const double replaceMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    global->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const double keepBothMs = double(timer.nsecsElapsed()) / 1e6;

    out << QStringLiteral("%1 files, %2 conflicts: open %3 ms, rebuild %4 ms, check applied after %5 ms, "
                          "longest event-loop pause %6 ms; all to Replace %7 ms, all to Keep Both %8 ms\n")
               .arg(count)
               .arg(existingEvery > 0 ? (count + existingEvery - 1) / existingEvery : 0)
               .arg(openMs, 0, 'f', 1)
               .arg(rebuildMs, 0, 'f', 1)
               .arg(appliedMs, 0, 'f', 1)
               .arg(double(longestGapNs) / 1e6, 0, 'f', 1)
               .arg(replaceMs, 0, 'f', 1)
               .arg(keepBothMs, 0, 'f', 1);
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    registerMediaMetaTypes();
    // Four cases of 10,000 files: no conflicts, then every 100th, every 10th and every file
    // conflicting, which gives 100, 1,000 and 10,000 conflicts.
    runCase(10000, 0);
    runCase(10000, 100);
    runCase(10000, 10);
    runCase(10000, 1);
    return 0;
}
