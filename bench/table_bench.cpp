// Fills the media table with generated records behind a visible table view and
// prints how long the table's heavy steps take.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTextStream>

#include "tests/support/mediafilegenerator.h"
#include "ui/filtercategory.h"
#include "ui/mediafilterproxy.h"
#include "ui/mediatablemodel.h"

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

void report(const QString &what, double ms, double goal = 0)
{
    out << what.leftJustified(34) << QString::number(ms, 'f', 1).rightJustified(9) << " ms";
    if (goal > 0)
        out << (ms < goal ? "   ok" : "   OVER") << " (goal " << goal << ")";
    out << Qt::endl;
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

    out << rows << " rows" << Qt::endl;
    report(QStringLiteral("setFiles"), timed([&] { model.setFiles(files); }));

    for (int column = 0; column < MediaTableModel::ColumnCount; ++column) {
        const QString name = model.headerData(column, Qt::Horizontal).toString();
        report(QStringLiteral("sort by %1").arg(name), timed([&] { view.sortByColumn(column, Qt::AscendingOrder); }),
               300);
    }
    report(QStringLiteral("sort by Clip Name, descending"),
           timed([&] { view.sortByColumn(0, Qt::DescendingOrder); }), 300);
    view.sortByColumn(0, Qt::AscendingOrder);
    QCoreApplication::processEvents();

    // A few selected rows, as the window keeps them across filter changes.
    view.selectRow(10);
    QCoreApplication::processEvents();

    static const int tabCategories[] = {1, 2, 4, 3, 5, 6, 7, 8, 0};
    for (const int category : tabCategories) {
        double ms = timed([&] { proxy.setCategory(category); });
        report(QStringLiteral("tab: category %1 (%2 rows)").arg(category).arg(proxy.rowCount()), ms, 100);
    }
    {
        const double ms = timed([&] { proxy.setSearchText(QStringLiteral("harbour")); });
        report(QStringLiteral("search \"harbour\" (%1 rows)").arg(proxy.rowCount()), ms, 100);
    }
    for (const QString &text : {QStringLiteral("harbour w"), QStringLiteral("caf\u00e9"), QStringLiteral("a123c4"),
                                QStringLiteral("DNXHD")}) {
        const double ms = timed([&] { proxy.setSearchText(text); });
        report(QStringLiteral("search \"%1\" (%2 rows)").arg(text).arg(proxy.rowCount()), ms, 100);
    }
    proxy.setCategory(2);
    proxy.setSearchText(QStringLiteral("a12"));
    QCoreApplication::processEvents();
    report(QStringLiteral("search and Audio tab, back to All"), timed([&] { proxy.setCategory(0); }), 100);
    report(QStringLiteral("search cleared"), timed([&] { proxy.setSearchText(QString()); }), 100);

    FilterCategoryCounts counts;
    report(QStringLiteral("tab-count pass"), timed([&] { counts = countFilterCategories(model.files()); }), 50);
    MediaFilterProxy::VisibleTotals totals;
    report(QStringLiteral("visible totals"), timed([&] { totals = proxy.visibleTotals(); }), 50);
    out << "counts:";
    for (const int c : counts.files)
        out << ' ' << c;
    out << "  visible " << totals.rows << " rows, " << totals.bytes << " bytes" << Qt::endl;
    return 0;
}
