// The main window's filters: tabs, projects, search, the bin chain's chips
// and the counts of the status bar.
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>

#include <utility>

#include "core/formatsize.h"
#include "core/numberlocale.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/clearlayout.h"
#include "ui/escapemnemonics.h"
#include "ui/table/filtercategory.h"
#include "ui/table/filtertab.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"

namespace {

// The chip look, a translucent blue pill that darkens on hover. addFilterChip gives it to every
// chip.
const char* const chipStyleSheet = "QPushButton { background-color: rgba(74, 144, 226, 0.28); border: none; "
                                   "border-radius: 11px; padding: 4px 12px 5px 12px; font-size: 12px;}"
                                   "QPushButton:hover { background-color: rgba(74, 144, 226, 0.42);}";

} // namespace

void MainWindow::onFilterChanged(int index)
{
    // The index is a tab position and is turned into a category through filterTabTable, so tab
    // order and category numbers need not match. An index outside the table, such as -1 when no
    // tab is current, changes nothing.
    if (index < 0 || index >= filterCategoryCount)
        return;
    const int category = filterTabTable[index].category;
    // Each filter change here runs the proxy update inside the table's keepSelectionAcross.
    // resetFilters is the one exception.
    table->keepSelectionAcross([this, category] { proxy->setCategory(category); });
    // The counts are not computed here. Each filter change restarts countsTimer instead, and
    // QTimer::start restarts a running timer.
    countsTimer->start();
    // The chips are rebuilt from the widgets' current state, so they match the filter just
    // applied.
    rebuildFilterChips();
}

void MainWindow::applySearchFromField()
{
    // Goes through the same path as a typed change, using the field's current text.
    onSearchChanged(searchField->text());
}

void MainWindow::onSearchChanged(QString text)
{
    table->keepSelectionAcross([this, &text] { proxy->setSearchText(text); });
    countsTimer->start();
    rebuildFilterChips();
}

void MainWindow::onProjectsSelectionChanged()
{
    // Projects are identified by each item's UserRole data, not its shown text. An empty selection
    // gives an empty set, which is passed to the proxy as it is.
    QSet<QString> projects;
    const QList<QListWidgetItem*> selected = projectList->selectedItems();
    for (const QListWidgetItem* item : selected)
        projects.insert(item->data(Qt::UserRole).toString());
    table->keepSelectionAcross([this, &projects] { proxy->setProjectFilter(projects); });
    countsTimer->start();
    rebuildFilterChips();
}

void MainWindow::updateFilterTabCounts()
{
    // The counts come from the model's full file list, not the proxy, so a tab's number ignores
    // the search, project and bin filters.
    const FilterCategoryCounts counts = countFilterCategories(model->files());
    for (int tab = 0; tab < filterCategoryCount; ++tab) {
        const FilterTab& row = filterTabTable[tab];
        // counts.files is indexed by category, not by tab position.
        const int count = counts.files[row.category];
        filterTabs->setTabText(tab,
                               QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("MainWindow", row.label),
                                                             QString::number(count)));
        // The category 0 tab always shows. Any other tab shows only when "Show All Filter Tabs" is
        // on or it has files, so a category with 0 files is hidden by default.
        filterTabs->setTabVisible(tab, row.category == 0 || showAllFilterTabs || count > 0);
    }
}

void MainWindow::rebuildFilterChips()
{
    // Does nothing while the chips row or its layout is absent.
    if (!chipsRow || !chipsRow->layout())
        return;
    QLayout* layout = chipsRow->layout();
    // Every chip is removed and recreated on each call; no chip is updated in place.
    clearLayout(layout);

    const int tab = filterTabs->currentIndex();
    // Tab 0 gets no chip.
    if (tab > 0) {
        QString type = filterTabs->tabText(tab);
        // The tab text carries a count from updateFilterTabCounts, so "Label (12)" is cut to
        // "Label". When " (" is missing, indexOf gives -1 and the text stays whole.
        const qsizetype cut = type.indexOf(QLatin1String(" ("));
        if (cut > 0)
            type.truncate(cut);
        // The chip's removal only switches the tab bar back to tab 0; it does not touch the proxy
        // itself.
        addFilterChip(tr("Type: %1").arg(type), [this] { filterTabs->setCurrentIndex(0); });
    }

    const QString search = searchField->text();
    if (!search.isEmpty()) {
        // Searches of up to 24 characters show whole. A 30-character search shows its first 22
        // characters plus "...", 25 in all.
        const QString shown = search.size() <= 24 ? search : search.left(22) + QStringLiteral("...");
        addFilterChip(tr("Search: \"%1\"").arg(shown), [this] { searchField->clear(); });
    }

    const QList<QListWidgetItem*> projects = projectList->selectedItems();
    for (const QListWidgetItem* item : projects) {
        const QString name = item->data(Qt::UserRole).toString();
        // The name is captured by value, so the removal still works after this rebuild's item
        // pointers are gone.
        addFilterChip(tr("Project: %1").arg(name), [this, name] {
            // Found again by name: the list may have been rebuilt since.
            for (int row = 0; row < projectList->count(); ++row) {
                QListWidgetItem* entry = projectList->item(row);
                if (entry->isSelected() && entry->data(Qt::UserRole).toString() == name)
                    entry->setSelected(false);
            }
        });
    }

    if (binFilterActive) {
        // Each bin name gets its own chip, but any of them clears the whole bin chain through
        // removeBinChips.
        for (const QString& name : std::as_const(binFilterNames))
            addFilterChip(tr("Bin: %1").arg(name), [this] { removeBinChips(); });
    }

    // Counts the chips added above; with none, the row and its scroll area are hidden.
    const bool any = layout->count() > 0;
    chipsRow->setVisible(any);
    chipsScroll->setVisible(any);
    // adjustSize runs first so the row's size hint includes the new chips before fitChipsHeight
    // reads it.
    chipsRow->adjustSize();
    fitChipsHeight();
}

void MainWindow::fitChipsHeight()
{
    // The row's own height, and the scroll bar's below it while it shows.
    const QScrollBar* bar = chipsScroll->horizontalScrollBar();
    // The bar shows when the range is non-empty, that is, when the chips are wider than the
    // viewport. A row hint of 30 with a bar hint of 12 gives a height of 42.
    const int scrollBar = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    chipsScroll->setFixedHeight(chipsRow->sizeHint().height() + scrollBar);
}

void MainWindow::addFilterChip(const QString& text, const std::function<void()>& removal)
{
    // QPushButton reads & as a shortcut marker, so the text goes through escapeMnemonics first.
    // Two spaces and a ✕ mark follow it.
    auto* chip = new QPushButton(escapeMnemonics(text) + QStringLiteral("  \u2715"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFlat(true);
    // With no focus, a click on a chip leaves focus where it was, such as in the search field or
    // the table.
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setAttribute(Qt::WA_MacShowFocusRect, false);
    chip->setStyleSheet(QString::fromLatin1(chipStyleSheet));
    connect(chip, &QPushButton::clicked, this, removal);
    chipsRow->layout()->addWidget(chip);
    // Shown now, not when the layout gets round to it, so the row's size
    // counts it at once.
    chip->show();
}

void MainWindow::removeBinChips()
{
    // The dialog's emptied chain comes back through filterChainChanged.
    if (binFilterDialog) {
        // With a dialog open, only its steps are cleared, and this method's own state changes are
        // skipped.
        binFilterDialog->clearSteps();
        return;
    }
    // With no dialog, the chain is dropped here directly: flag, names, proxy, chips, then counts.
    binFilterActive = false;
    binFilterNames.clear();
    table->keepSelectionAcross([this] { proxy->setBinFilterMobs(false, QSet<QString>()); });
    rebuildFilterChips();
    countsTimer->start();
}

void MainWindow::resetFilters()
{
    {
        // Blocking keeps the tab bar's change signal from reaching its handlers; the proxy is
        // reset directly below instead.
        const QSignalBlocker blocker(filterTabs);
        filterTabs->setCurrentIndex(0);
    }
    {
        // The same applies to the search field's change signal.
        const QSignalBlocker blocker(searchField);
        searchField->clear();
    }
    if (binFilterDialog)
        binFilterDialog->clearSteps();
    binFilterActive = false;
    binFilterNames.clear();
    // The proxy is set directly, not inside keepSelectionAcross, and countsTimer is not started
    // here.
    proxy->setCategory(0);
    proxy->setSearchText(QString());
    proxy->setProjectFilter(QSet<QString>());
    proxy->setBinFilterMobs(false, QSet<QString>());
    rebuildFilterChips();
}

void MainWindow::updateCountLabels()
{
    const MediaFilterProxy::VisibleTotals visible = proxy->visibleTotals();
    const int total = model->rowCount();
    QLocale& locale = numberLocale();
    // With 120 of 500 rows visible, the label reads "120 files (filtered from 500)". When all 500
    // show, it reads "500 files".
    if (visible.rows < total) {
        fileCountLabel->setText(
            tr("%1 files (filtered from %2)").arg(locale.toString(visible.rows), locale.toString(total)));
    } else {
        fileCountLabel->setText(tr("%1 files").arg(locale.toString(visible.rows)));
    }
    sizeLabel->setText(formatSize(visible.bytes));
}

void MainWindow::updateSelectionSizeLabel()
{
    qint64 total = 0;
    const QItemSelection selection = table->selectionModel()->selection();
    // The selection is a set of proxy row ranges, and each range's sizes from top to bottom are
    // summed by the proxy. With no selection the total stays 0.
    for (const QItemSelectionRange& range : selection)
        total += proxy->sumSizeOfRows(range.top(), range.bottom());
    selectionSizeLabel->setText(tr("%1 selected").arg(formatSize(total)));
}
