// Fills the media table with generated records behind a visible table view and
// prints how long the table's heavy steps take.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QDir>
#include <QDirIterator>
#include <QTimer>

#include "bench/benchtiming.h"
#include "readers/umid.h"
#include "tests/support/avbwriter.h"
#include "tests/support/mediafilegenerator.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/csvexporter.h"
#include "ui/projectsummarydialog.h"
#include "ui/table/filtercategory.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/mainwindow.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"
#include "scan/volumemanager.h"

#include <algorithm>
#include <functional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

QTextStream out(stdout);

template <typename Step>
double timed(Step step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    // The view lays itself out on the next pass of the event loop; that is part
    // of what the user waits for.
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Median of three runs; prepare runs untimed before each.
template <typename Prepare, typename Step>
double median3(Prepare prepare, Step step)
{
    double runs[3];
    for (double& ms : runs) {
        prepare();
        QCoreApplication::processEvents();
        ms = timed(step);
    }
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

void report(const QString& what, double ms, double goal = 0)
{
    out << what.leftJustified(44) << QString::number(ms, 'f', 1).rightJustified(9) << " ms";
    if (goal > 0)
        out << (ms < goal ? "   ok" : "   OVER") << " (goal " << goal << ")";
    out << Qt::endl;
}

qint64 heapInUse()
{
#if defined(__GLIBC__)
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// Whether the proxy shows the order it was asked for; a proxy that sorts at once
// has no such question and always does.
bool sortedAsAsked(QObject* proxy)
{
    bool sorted = true;
    if (proxy->metaObject()->indexOfMethod("isSorted()") >= 0)
        QMetaObject::invokeMethod(proxy, "isSorted", Qt::DirectConnection, Q_RETURN_ARG(bool, sorted));
    return sorted;
}

// What the user sees of one action: how long the window was blocked by the call
// itself and by the longest single pass of the event loop afterwards, and when
// the result (the requested order) was on screen.
struct ActionTiming
{
    double callMs = 0;
    double longestBlockMs = 0;
    double doneMs = 0;
};

ActionTiming timedAction(QObject* proxy, const std::function<void()>& action)
{
    ActionTiming timing;
    QElapsedTimer total;
    total.start();
    QElapsedTimer block;
    block.start();
    action();
    QCoreApplication::processEvents();
    timing.callMs = double(block.nsecsElapsed()) / 1e6;
    timing.longestBlockMs = timing.callMs;
    while (!sortedAsAsked(proxy) && total.elapsed() < 120000) {
        QThread::msleep(1);
        block.restart();
        QCoreApplication::processEvents();
        timing.longestBlockMs = std::max(timing.longestBlockMs, double(block.nsecsElapsed()) / 1e6);
    }
    timing.doneMs = double(total.nsecsElapsed()) / 1e6;
    return timing;
}

void reportAction(const QString& what, const ActionTiming& t, double freezeGoal, double doneGoal = 0)
{
    out << what.leftJustified(44) << QString::number(t.longestBlockMs, 'f', 1).rightJustified(9) << " ms blocked"
        << (t.longestBlockMs < freezeGoal ? "   ok" : "   OVER") << " (goal " << freezeGoal << ")";
    out << ", shown after " << QString::number(t.doneMs, 'f', 1) << " ms";
    if (doneGoal > 0)
        out << (t.doneMs < doneGoal ? "   ok" : "   OVER") << " (goal " << doneGoal << ")";
    out << Qt::endl;
}

// The window's own handling at this size: a scan's result, sorts, tabs,
// searches, Select All, the project summary and the CSV export's hand-off.
void benchWindow(const QList<MediaFile>& files, qint64 heapBefore)
{
    QTemporaryDir root;
    VolumeManager::setMachineListerForTesting([] { return QList<VolumeInfo>(); });
    for (const char* name : {"home", "data", "oplog"})
        QDir().mkpath(root.filePath(QLatin1String(name)));
    qputenv("HOME", root.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("CLIPHARBOUR_OPLOG_DIR", root.filePath(QStringLiteral("oplog")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    registerMediaMetaTypes();

    {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QCoreApplication::processEvents();
        auto* proxy = window.findChild<MediaFilterProxy*>(QStringLiteral("proxy"));
        auto* table = window.findChild<MediaTableView*>();
        auto* tabs = window.findChild<QTabBar*>();
        const int rows = int(files.size());
        out << "window, " << rows << " rows" << Qt::endl;

        const auto deliver = [&] {
            QMetaObject::invokeMethod(&window, "onScanFinished", Qt::DirectConnection, Q_ARG(QList<MediaFile>, files));
        };
        const double shownGoal = rows > 500000 ? 2000 : 300;
        reportAction(QStringLiteral("scan result taken in"), timedAction(proxy, deliver), 1000, shownGoal);
        // The search index is built behind the table; let it finish as a user's
        // first look at the table would.
        proxy->setSearchText(QStringLiteral("warm"));
        proxy->setSearchText(QString());
        const qint64 heapHeld = heapInUse() - heapBefore;

        for (const int column : {1, 0, 9, 4, 10}) {
            const QString name = proxy->headerData(column, Qt::Horizontal).toString();
            reportAction(QStringLiteral("first sort by %1").arg(name),
                         timedAction(proxy, [&] { table->sortByColumn(column, Qt::AscendingOrder); }), 1000);
        }
        reportAction(QStringLiteral("sort by Filename again"),
                     timedAction(proxy, [&] { table->sortByColumn(1, Qt::AscendingOrder); }), 200);
        reportAction(QStringLiteral("reverse sort"),
                     timedAction(proxy, [&] { table->sortByColumn(1, Qt::DescendingOrder); }), 200);
        table->selectRow(10);
        for (const int tab : {1, 2, 0}) {
            const ActionTiming t = timedAction(proxy, [&] { tabs->setCurrentIndex(tab); });
            reportAction(QStringLiteral("tab switch to %1 (%2 rows)").arg(tab).arg(proxy->rowCount()), t, 200);
        }
        for (const QString& text : {QStringLiteral("harbour"), QStringLiteral("a123c4"), QString()}) {
            reportAction(QStringLiteral("search \"%1\"").arg(text),
                         timedAction(proxy,
                                     [&] {
                                         QMetaObject::invokeMethod(&window, "onSearchChanged", Qt::DirectConnection,
                                                                   Q_ARG(QString, text));
                                     }),
                         200);
        }
        reportAction(QStringLiteral("Select All"),
                     timedAction(proxy,
                                 [&] {
                                     table->selectAll();
                                     window.updateSelectionSizeLabel();
                                     window.updateCountLabels();
                                 }),
                     1000);
        reportAction(QStringLiteral("tab switch with everything selected"),
                     timedAction(proxy, [&] { tabs->setCurrentIndex(1); }), 1000);
        tabs->setCurrentIndex(0);
        table->clearSelection();
        reportAction(
            QStringLiteral("project summary opened"),
            timedAction(proxy, [&] { QMetaObject::invokeMethod(&window, "onProjectSummary", Qt::DirectConnection); }),
            1000);
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            if (dialog->isVisible())
                dialog->close();
        }
        QCoreApplication::processEvents();

        // The export's hand-off: the dialog answered at once, the write on the pool.
        const QString path = root.filePath(QStringLiteral("export.csv"));
        QTimer::singleShot(0, &window, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    if (auto* name = dialog->findChild<QLineEdit*>())
                        name->setText(path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
            }
        });
        QElapsedTimer exportTimer;
        exportTimer.start();
        QMetaObject::invokeMethod(&window, "onExportCsv", Qt::DirectConnection);
        const double exportCall = double(exportTimer.nsecsElapsed()) / 1e6;
        report(QStringLiteral("CSV export started (dialog included)"), exportCall, 1000);
        while (!QFileInfo(path).exists() && exportTimer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        out << "memory held by the window for the table: " << (heapHeld >= 0 ? heapHeld / std::max(rows, 1) : -1)
            << " bytes per row (records, model, proxy, sort ranks, search index; sizeof(MediaFile) "
            << sizeof(MediaFile) << ")" << Qt::endl;
    }
}

// Moves and deletes remove the rows of the files they handled, scattered over
// the table: every other row, half of all rows, behind a sorted view.
void benchScatteredRemoval(MediaTableModel& model, QTableView& view, const QList<MediaFile>& files)
{
    QSet<QString> everyOther;
    for (qsizetype i = 0; i < files.size(); i += 2)
        everyOther.insert(files.at(i).filePath);
    view.sortByColumn(0, Qt::AscendingOrder);
    const double ms = median3(
        [&] {
            // The table owns its rows alone, as after a scan.
            QList<MediaFile> own = files;
            own.detach();
            // Ranked and indexed, as a table is a moment after a scan.
            timedAction(view.model(), [&] { model.setFiles(own); });
            if (auto* proxy = qobject_cast<MediaFilterProxy*>(view.model())) {
                proxy->setSearchText(QStringLiteral("warm"));
                proxy->setSearchText(QString());
            }
            view.selectRow(1);
        },
        [&] { model.removeFilesByPath(everyOther); });
    report(QStringLiteral("remove %1 scattered of %2 rows").arg(everyOther.size()).arg(files.size()), ms, 1000);
}

// A mob id as a bin stores it: the first binary form, the row number in the
// last bytes.
QByteArray benchMobId(int row)
{
    QByteArray id = QByteArray::fromHex("060e2b34040101010101010101010101a0a1a2a3a4a5a6a7");
    for (int shift = 28; shift >= 0; shift -= 4)
        id += char(0x40 + ((row >> shift) & 0xf));
    return id;
}

// The bin filter on the whole table: two bins of 10,000 ids each loaded, the
// chain applied and cleared with the proxy re-filtering behind the view.
void benchBinChain(MediaTableModel& model, MediaFilterProxy& proxy, const QList<MediaFile>& files)
{
    QList<MediaFile> withIds = files;
    for (qsizetype row = 0; row < withIds.size(); ++row)
        withIds[row].mobId = umidToText(benchMobId(int(row)));
    model.setFiles(withIds);
    QCoreApplication::processEvents();

    QTemporaryDir dir;
    BinFilterDialog dialog;
    QObject::connect(&dialog, &BinFilterDialog::filterChainChanged, &proxy, &MediaFilterProxy::setBinFilterMobs);
    const int perBin = 10000;
    const int step = std::max(1, int(withIds.size()) / (2 * perBin));
    for (int bin = 0; bin < 2; ++bin) {
        AvbWriter writer;
        for (int i = 0; i < perBin; ++i)
            writer.contiguousId(benchMobId((bin * perBin + i) * step)).filler(16, quint32(i));
        const QString path = dir.filePath(QStringLiteral("bin%1.avb").arg(bin));
        writer.writeFile(path);
        dialog.addBin(path);
    }
    QCoreApplication::processEvents();
    out << "bin chain: " << dialog.loadedMobIds().size() << " ids (both byte orders) in " << dialog.loadedBins().size()
        << " bins" << Qt::endl;

    report(QStringLiteral("bin chain applied (%1 rows)").arg(proxy.rowCount()),
           median3([&] { dialog.clearSteps(); }, [&] { dialog.applyOperation(BinFilterOp::Intersect); }), 100);
    report(QStringLiteral("bin chain cleared"),
           median3([&] { dialog.applyOperation(BinFilterOp::Intersect); }, [&] { dialog.clearSteps(); }), 100);
    model.setFiles(files);
    QCoreApplication::processEvents();
}

// The totals of the project summary gathered the plain way: one pass in list
// order, a map lookup and a bin set per file. The summary's answer must be
// this one, cell for cell.
struct PlainTotals
{
    qlonglong video = 0;
    qlonglong audio = 0;
    qlonglong noHeader = 0;
    qlonglong bytes = 0;
    QSet<QString> bins;
};

QMap<QString, PlainTotals> plainSummary(const QList<MediaFile>& files)
{
    QMap<QString, PlainTotals> totals;
    for (const MediaFile& file : files) {
        PlainTotals& t = totals[file.project];
        if (file.kind == MediaFile::Video)
            ++t.video;
        else if (file.kind == MediaFile::Audio)
            ++t.audio;
        else
            ++t.noHeader;
        t.bytes += file.sizeBytes;
        if (!file.bin.isEmpty())
            t.bins.insert(file.bin);
    }
    return totals;
}

// Whether the summary dialog's table holds the plain totals, in map order.
bool summaryMatches(QDialog* dialog, const QMap<QString, PlainTotals>& plain)
{
    const auto* view = dialog->findChild<QTableView*>(QStringLiteral("summaryTable"));
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model || model->rowCount() != plain.size())
        return false;
    int row = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it, ++row) {
        const auto cell = [&](int column) { return model->index(row, column).data(Qt::UserRole); };
        if (cell(0).toString() != it.key() || cell(1).toLongLong() != it->video || cell(2).toLongLong() != it->audio
            || cell(3).toLongLong() != it->bins.size() || cell(4).toLongLong() != it->bytes
            || cell(5).toLongLong() != it->noHeader)
            return false;
    }
    return true;
}

// The project summary of the whole table, five rounds interleaved with its
// anchors: one walk over the records reading the fields it totals (each row's
// project and bin text included), and the plain gathering above.
void benchSummary(const QList<MediaFile>& files)
{
    QList<double> summaryMs;
    QList<double> walkMs;
    QList<double> plainMs;
    QList<double> walkRatios;
    QList<double> plainRatios;
    bool same = true;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        QDialog* dialog = projectSummaryDialog(nullptr, files);
        summaryMs << ms(clock);

        clock.restart();
        qint64 walked = 0;
        for (const MediaFile& file : files)
            walked += file.sizeBytes + file.kind + (file.project.isEmpty() ? 0 : file.project.front().unicode())
                + (file.bin.isEmpty() ? 0 : file.bin.back().unicode());
        walkMs << ms(clock);
        if (walked == 42)
            out << "";

        clock.restart();
        const QMap<QString, PlainTotals> plain = plainSummary(files);
        plainMs << ms(clock);

        same = summaryMatches(dialog, plain) && same;
        delete dialog;
        walkRatios << summaryMs.last() / std::max(walkMs.last(), 0.001);
        plainRatios << summaryMs.last() / std::max(plainMs.last(), 0.001);
    }
    report(QStringLiteral("project summary of %1 rows (median of 5)").arg(files.size()), median(summaryMs), 300);
    out << "project summary: " << QString::number(median(walkRatios), 'f', 1)
        << "x one walk over the records reading its fields (" << QString::number(median(walkMs), 'f', 1) << " ms), "
        << QString::number(median(plainRatios), 'f', 2) << "x the plain one-pass gathering ("
        << QString::number(median(plainMs), 'f', 1) << " ms); "
        << (same ? "same totals as the plain gathering" : "DIFFERENT totals from the plain gathering") << Qt::endl;
}

// The CSV export of the whole table, five rounds interleaved. Its anchor is the
// same number of bytes written from memory to the same folder with one write
// and no text work.
void benchCsvExport(const QList<MediaFile>& files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.bin"));
    QList<double> exportMs;
    QList<double> floorMs;
    QList<double> ratios;
    bool written = true;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        QFile::remove(path);
        clock.start();
        written = exportCsv(path, files) && written;
        exportMs << ms(clock);

        const QByteArray bytes(QFileInfo(path).size(), 'x');
        QFile::remove(floorPath);
        clock.restart();
        QFile floorFile(floorPath);
        if (floorFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            floorFile.write(bytes);
            floorFile.close();
        }
        floorMs << ms(clock);
        ratios << exportMs.last() / std::max(floorMs.last(), 0.001);
    }
    report(QStringLiteral("CSV export of %1 rows (median of 5)").arg(files.size()), median(exportMs), 2000);
    out << "CSV export: " << qint64(double(files.size()) / (median(exportMs) / 1000.0)) << " rows per second, "
        << QFileInfo(path).size() << " bytes" << (written ? "" : ", FAILED") << "; "
        << QString::number(median(ratios), 'f', 1) << "x one write of as many bytes ("
        << QString::number(median(floorMs), 'f', 1) << " ms)" << Qt::endl;
}

// Start-up against a bare Qt Widgets window, rounds interleaved: the program
// from its start to its first console line in the log ("... initialised on
// ..."), the bare window from its start to the line it prints once shown.
// Each program starts with a home, data folder and journal folder of its own.
double untilLine(const QString& program, const QStringList& arguments,
                 const std::function<bool(QProcess&, const QString&)>& seen)
{
    QTemporaryDir root;
    for (const char* name : {"home", "data", "oplog", "config", "cache"})
        QDir().mkpath(root.filePath(QLatin1String(name)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("CLIPHARBOUR_OPLOG_DIR"), root.filePath(QStringLiteral("oplog")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    double ms = -1;
    while (clock.elapsed() < 30000) {
        if (seen(process, root.path())) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(1);
    }
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    return ms;
}

bool logHolds(const QString& root, const QByteArray& text)
{
    QDirIterator it(root + QStringLiteral("/data"), {QStringLiteral("clipharbour.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile log(it.next());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains(text))
            return true;
    }
    return false;
}

void benchStartUp()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString program = QDir(dir).filePath(QStringLiteral("../clipharbour"));
    const QString bare = QDir(dir).filePath(QStringLiteral("barewindow"));
    if (!QFileInfo(program).isExecutable() || !QFileInfo(bare).isExecutable()) {
        out << "start-up: clipharbour or barewindow not built beside the bench" << Qt::endl;
        return;
    }
    QList<double> ours;
    QList<double> anchor;
    QList<double> labelled;
    QList<double> ratios;
    QList<double> labelRatios;
    const int rounds = 7;
    const auto printed = [](QProcess& p, const QString&) { return p.canReadLine(); };
    for (int round = 0; round < rounds; ++round) {
        const double a = untilLine(bare, {}, printed);
        const double o = untilLine(program, {}, [](QProcess&, const QString& root) {
            return logHolds(root, QByteArrayLiteral(" initialised on "));
        });
        const double l = untilLine(bare, {QStringLiteral("label")}, printed);
        if (a <= 0 || o <= 0 || l <= 0) {
            out << "start-up: a round did not reach its line" << Qt::endl;
            return;
        }
        anchor << a;
        ours << o;
        labelled << l;
        ratios << o / a;
        labelRatios << o / l;
    }
    out << "start-up to the first log line" << QString::number(median(ours), 'f', 1).rightJustified(23)
        << " ms; bare Qt Widgets window " << QString::number(median(anchor), 'f', 1) << " ms; ratio "
        << QString::number(median(ratios), 'f', 2) << "x (median of " << rounds << " interleaved rounds"
        << (median(ratios) <= 1.3 ? ", ok" : ", OVER") << " goal 1.3x)" << Qt::endl;
    // A window that shows any text first loads the fonts (fontconfig's set,
    // the font database), which the bare window never does.
    out << "start-up against a bare window showing one label (" << QString::number(median(labelled), 'f', 1)
        << " ms): ratio " << QString::number(median(labelRatios), 'f', 2) << "x" << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int rows = 200000;
    if (argc > 1)
        rows = QString::fromLocal8Bit(argv[1]).toInt();

    // A second argument "window" measures the window alone, "startup" the
    // start-up alone, "summary" the project summary alone, "export" the CSV
    // export alone.
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (only == "startup") {
        benchStartUp();
        return 0;
    }
    const bool windowOnly = only == "window";
    const qint64 heapStart = heapInUse();
    const QList<MediaFile> files = generateMediaFiles(rows, 7);
    if (only == "export") {
        benchCsvExport(files);
        return 0;
    }
    if (only == "summary") {
        benchSummary(files);
        return 0;
    }

    if (!windowOnly) {
        MediaTableModel model;
        MediaFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.setSortRole(Qt::UserRole);
        // The table as the window sets it up: its look, its header, the memory of
        // its selection and the connections that keep it.
        MediaTableView view(&model, &proxy);
        view.resize(1200, 700);
        view.show();
        QCoreApplication::processEvents();

        out << rows << " rows; table steps median of three runs, sorts and the window one run each" << Qt::endl;
        reportAction(QStringLiteral("setFiles (sorted by Clip Name)"),
                     timedAction(&proxy, [&] { model.setFiles(files); }), 1000);

        // A first sort by a column ranks its values; sorting by it again reuses them.
        for (int column = 0; column < MediaTableModel::ColumnCount; ++column) {
            const QString name = model.headerData(column, Qt::Horizontal).toString();
            const int other = column == 0 ? 1 : 0;
            timedAction(&proxy, [&] { view.sortByColumn(other, Qt::AscendingOrder); });
            timedAction(&proxy, [&] { model.setFiles(files); });
            reportAction(QStringLiteral("sort by %1").arg(name),
                         timedAction(&proxy, [&] { view.sortByColumn(column, Qt::AscendingOrder); }), 1000);
        }
        timedAction(&proxy, [&] { view.sortByColumn(0, Qt::AscendingOrder); });
        report(QStringLiteral("sort by Clip Name again, reversed"),
               median3([&] { view.sortByColumn(0, Qt::AscendingOrder); },
                       [&] { view.sortByColumn(0, Qt::DescendingOrder); }),
               200);
        view.sortByColumn(0, Qt::AscendingOrder);
        QCoreApplication::processEvents();

        // A selected row, as the window keeps one across filter changes.
        view.selectRow(10);
        QCoreApplication::processEvents();

        static const int tabCategories[] = {1, 2, 4, 3, 5, 6, 7, 8, 0};
        for (const int category : tabCategories) {
            const double ms =
                median3([&] { proxy.setCategory(category == 0 ? 2 : 0); }, [&] { proxy.setCategory(category); });
            report(QStringLiteral("tab: category %1 (%2 rows)").arg(category).arg(proxy.rowCount()), ms, 200);
        }
        for (const QString& text : {QStringLiteral("harbour"), QStringLiteral("harbour w"), QStringLiteral("caf\u00e9"),
                                    QStringLiteral("a123c4"), QStringLiteral("DNXHD")}) {
            const double ms = median3([&] { proxy.setSearchText(QString()); }, [&] { proxy.setSearchText(text); });
            report(QStringLiteral("search \"%1\" (%2 rows)").arg(text).arg(proxy.rowCount()), ms, 200);
        }
        report(
            QStringLiteral("search cleared"),
            median3([&] { proxy.setSearchText(QStringLiteral("harbour")); }, [&] { proxy.setSearchText(QString()); }),
            200);
        report(QStringLiteral("search while on the Audio tab"),
               median3(
                   [&] {
                       proxy.setCategory(2);
                       proxy.setSearchText(QString());
                   },
                   [&] { proxy.setSearchText(QStringLiteral("a12")); }),
               200);
        proxy.setSearchText(QString());
        proxy.setCategory(0);
        QCoreApplication::processEvents();

        FilterCategoryCounts counts;
        report(QStringLiteral("tab-count pass"), median3([] {}, [&] { counts = countFilterCategories(model.files()); }),
               50);
        MediaFilterProxy::VisibleTotals totals;
        proxy.setCategory(1);
        QCoreApplication::processEvents();
        report(QStringLiteral("status-bar totals (Video tab)"), median3([] {}, [&] { totals = proxy.visibleTotals(); }),
               50);
        out << "counts:";
        for (const int c : counts.files)
            out << ' ' << c;
        out << "  visible " << totals.rows << " rows, " << totals.bytes << " bytes" << Qt::endl;

        proxy.setCategory(0);
        benchScatteredRemoval(model, view, files);

        benchBinChain(model, proxy, files);
    }
    if (!windowOnly) {
        benchSummary(files);
        benchCsvExport(files);
    }
    benchWindow(files, heapStart);
    if (!windowOnly)
        benchStartUp();
    return 0;
}
