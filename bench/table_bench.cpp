// Fills the media table with generated records behind a visible table view and
// prints how long the table's heavy steps take.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSet>
#include <QTableView>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include "readers/umid.h"
#include "tests/support/avbwriter.h"
#include "tests/support/mediafilegenerator.h"
#include "ui/binfilterdialog.h"
#include "ui/csvexporter.h"
#include "ui/filtercategory.h"
#include "ui/mediafilterproxy.h"
#include "ui/mediatablemodel.h"

#include <algorithm>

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
    for (double &ms : runs) {
        prepare();
        QCoreApplication::processEvents();
        ms = timed(step);
    }
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

void report(const QString &what, double ms, double goal = 0)
{
    out << what.leftJustified(44) << QString::number(ms, 'f', 1).rightJustified(9) << " ms";
    if (goal > 0)
        out << (ms < goal ? "   ok" : "   OVER") << " (goal " << goal << ")";
    out << Qt::endl;
}

// Moves and deletes remove the rows of the files they handled, scattered over
// the table: every other row, half of all rows, behind a sorted view.
void benchScatteredRemoval(MediaTableModel &model, QTableView &view, const QList<MediaFile> &files)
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
            model.setFiles(own);
            QCoreApplication::processEvents();
            view.selectRow(1);
        },
        [&] { model.removeFilesByPath(everyOther); });
    report(QStringLiteral("remove %1 scattered of %2 rows").arg(everyOther.size()).arg(files.size()), ms, 200);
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
void benchBinChain(MediaTableModel &model, MediaFilterProxy &proxy, const QList<MediaFile> &files)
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
    out << "bin chain: " << dialog.loadedMobIds().size() << " ids (both byte orders) in "
        << dialog.loadedBins().size() << " bins" << Qt::endl;

    report(QStringLiteral("bin chain applied (%1 rows)").arg(proxy.rowCount()),
           median3([&] { dialog.clearSteps(); }, [&] { dialog.applyOperation(BinFilterOp::Intersect); }), 100);
    report(QStringLiteral("bin chain cleared"),
           median3([&] { dialog.applyOperation(BinFilterOp::Intersect); }, [&] { dialog.clearSteps(); }), 100);
    model.setFiles(files);
    QCoreApplication::processEvents();
}

void benchCsvExport(const QList<MediaFile> &files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    bool written = false;
    const double ms = median3([] {}, [&] { written = exportCsv(path, files); });
    report(QStringLiteral("CSV export of %1 rows").arg(files.size()), ms, 2000);
    out << "CSV export: " << qint64(double(files.size()) / (ms / 1000.0)) << " rows per second, "
        << QFileInfo(path).size() << " bytes" << (written ? "" : ", FAILED") << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int rows = 200000;
    if (argc > 1)
        rows = QString::fromLocal8Bit(argv[1]).toInt();

    const QList<MediaFile> files = generateMediaFiles(rows, 7);

    MediaTableModel model;
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(Qt::UserRole);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.verticalHeader()->hide();
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();

    out << rows << " rows, median of three runs each" << Qt::endl;
    report(QStringLiteral("setFiles (sorted by Clip Name)"), median3([&] { model.setFiles({}); }, [&] {
               model.setFiles(files);
           }));

    // A first sort by a column ranks its values; sorting by it again reuses them.
    for (int column = 0; column < MediaTableModel::ColumnCount; ++column) {
        const QString name = model.headerData(column, Qt::Horizontal).toString();
        const int other = column == 0 ? 1 : 0;
        const double first = median3(
            [&] {
                view.sortByColumn(other, Qt::AscendingOrder);
                model.setFiles(files);
            },
            [&] { view.sortByColumn(column, Qt::AscendingOrder); });
        report(QStringLiteral("sort by %1").arg(name), first, 300);
    }
    view.sortByColumn(0, Qt::AscendingOrder);
    report(QStringLiteral("sort by Clip Name again, reversed"),
           median3([&] { view.sortByColumn(0, Qt::AscendingOrder); },
                   [&] { view.sortByColumn(0, Qt::DescendingOrder); }),
           300);
    view.sortByColumn(0, Qt::AscendingOrder);
    QCoreApplication::processEvents();

    // A selected row, as the window keeps one across filter changes.
    view.selectRow(10);
    QCoreApplication::processEvents();

    static const int tabCategories[] = {1, 2, 4, 3, 5, 6, 7, 8, 0};
    for (const int category : tabCategories) {
        const double ms = median3([&] { proxy.setCategory(category == 0 ? 2 : 0); },
                                  [&] { proxy.setCategory(category); });
        report(QStringLiteral("tab: category %1 (%2 rows)").arg(category).arg(proxy.rowCount()), ms, 100);
    }
    for (const QString &text : {QStringLiteral("harbour"), QStringLiteral("harbour w"), QStringLiteral("caf\u00e9"),
                                QStringLiteral("a123c4"), QStringLiteral("DNXHD")}) {
        const double ms = median3([&] { proxy.setSearchText(QString()); }, [&] { proxy.setSearchText(text); });
        report(QStringLiteral("search \"%1\" (%2 rows)").arg(text).arg(proxy.rowCount()), ms, 100);
    }
    report(QStringLiteral("search cleared"),
           median3([&] { proxy.setSearchText(QStringLiteral("harbour")); }, [&] { proxy.setSearchText(QString()); }),
           100);
    report(QStringLiteral("search while on the Audio tab"),
           median3(
               [&] {
                   proxy.setCategory(2);
                   proxy.setSearchText(QString());
               },
               [&] { proxy.setSearchText(QStringLiteral("a12")); }),
           100);
    proxy.setSearchText(QString());
    proxy.setCategory(0);
    QCoreApplication::processEvents();

    FilterCategoryCounts counts;
    report(QStringLiteral("tab-count pass"),
           median3([] {}, [&] { counts = countFilterCategories(model.files()); }), 50);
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
    benchCsvExport(files);
    return 0;
}
