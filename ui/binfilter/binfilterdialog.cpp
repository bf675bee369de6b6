/*
 * Runs a non-modal tool window that loads bin files, lets the user tick some of them, and builds
 * an ordered chain of set operations over the media IDs those bins reference. Each bin read by
 * readAvidBin is kept in bins, and its list row stores that bin's index under Qt::UserRole; tick
 * state lives only in the list items. Pressing Intersect, Subtract or Add records a FilterStep
 * with the op, the ticked bins' names and the union of their IDs. recomputeChain then folds the
 * steps in order and emits filterChainChanged. Bins arrive from a file picker or by dropping .avb
 * files, and the first whole bins added to an empty chain start it with an automatic Intersect.
 */
#include "ui/binfilter/binfilterdialog.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/numberlocale.h"
#include "readers/avbextent.h"
#include "ui/screenfit.h"

// Returns the translated display name for each op. The empty string after the switch covers a
// value outside the enum.
QString binFilterOpName(BinFilterOp op)
{
    switch (op) {
    case BinFilterOp::Intersect:
        return QCoreApplication::translate("BinFilterDialog", "Intersect");
    case BinFilterOp::Subtract:
        return QCoreApplication::translate("BinFilterDialog", "Subtract");
    case BinFilterOp::Add:
        return QCoreApplication::translate("BinFilterDialog", "Add");
    }
    return QString();
}

namespace {

// Stylesheet for a bar of flat buttons. %1 is replaced by the bar's object name, so the rules
// reach only that bar and its own tool buttons.
const char* const barStyleTemplate =
    "#%1 {  background: palette(window);  border-top: 1px solid palette(mid);}"
    "#%1 QToolButton {  border: none; padding: 0px 10px 2px 10px;  min-width: 24px; min-height: 20px;  "
    "color: palette(text);  font-weight: bold;  font-size: 18px;}"
    "#%1 QToolButton:hover { background: palette(midlight); }"
    "#%1 QToolButton:pressed { background: palette(mid); }"
    "#%1 QToolButton:disabled { color: palette(mid); }";

// Grey text for the status and hint labels at the right end of each bar.
const char* const placeholderStyle = "QLabel { color: palette(placeholder-text); padding-right: 8px; }";

const char* const dropHighlightStyle =
    "QListWidget { border: 2px solid #4A90E2; background-color: rgba(74, 144, 226, 0.08); }";

QToolButton* barButton(const QString& text, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Space, like the other buttons.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QFrame* barSeparator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("QFrame { color: palette(mid); }"));
    return line;
}

// Returns an empty bar whose layout is always a zero-margin QHBoxLayout. Callers fill it by
// casting layout() back to that type.
QWidget* segmentBar(const QString& name)
{
    auto* bar = new QWidget;
    bar->setObjectName(name);
    bar->setStyleSheet(QString::fromLatin1(barStyleTemplate).arg(name));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return bar;
}

// A framed list with its bar underneath.
QFrame* listWithBar(QListWidget* list, QWidget* bar)
{
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The list drops its own frame so only the outer frame shows, around list and bar together.
    list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list, 1);
    layout->addWidget(bar);
    return frame;
}

// Gives every operation button a minimum of 150x44 so the three share one size. The label takes
// the stretch so long explanations wrap beside the button.
QWidget* operationRow(QPushButton* button, const QString& explanation)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    button->setMinimumWidth(150);
    button->setMinimumHeight(44);
    auto* label = new QLabel(explanation);
    label->setWordWrap(true);
    layout->addWidget(button);
    layout->addWidget(label, 1);
    return row;
}

// Accepts only local files whose name ends in .avb, in any letter case; remote URLs and other
// files are passed over.
bool isBinFileUrl(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".avb"), Qt::CaseInsensitive);
}

} // namespace

BinFilterDialog::BinFilterDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Filter by Bin"));
    // Qt::Tool makes it a tool window, and WA_MacAlwaysShowToolWindow keeps it shown on macOS
    // while the application is inactive.
    setWindowFlags(windowFlags() | Qt::Tool);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setModal(false);
    setAcceptDrops(true);
    resize(720, 640);
    fitToScreen(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* intro = new QLabel(tr("Load your Avid Bin files here and I'll show you only the media they "
                                "reference.\nTick which bins to include, then refine the filter below."));
    intro->setWordWrap(true);
    layout->addWidget(intro, 0);
    layout->addSpacing(8);

    // Loaded bins.
    binList = new QListWidget;
    binList->setObjectName(QStringLiteral("binList"));
    // Extended selection lets several bins be removed in one press.
    binList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    binList->setMinimumHeight(140);
    QWidget* binsBar = segmentBar(QStringLiteral("BinFilterSegBar"));
    QToolButton* addBinsButton = barButton(QStringLiteral("+"), tr("Add..."));
    QToolButton* removeBinsButton = barButton(QStringLiteral("\u2212"), tr("Remove selected"));
    // Disabled until a row is selected; the itemSelectionChanged connection below keeps it in step
    // with the selection.
    removeBinsButton->setEnabled(false);
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(QString::fromLatin1(placeholderStyle));
    // The cast holds because segmentBar always gives its bar a QHBoxLayout.
    auto* binsBarLayout = static_cast<QHBoxLayout*>(binsBar->layout());
    binsBarLayout->addWidget(addBinsButton);
    binsBarLayout->addWidget(barSeparator());
    binsBarLayout->addWidget(removeBinsButton);
    binsBarLayout->addWidget(barSeparator());
    binsBarLayout->addStretch();
    binsBarLayout->addWidget(statusLabel);

    auto* binsBox = new QGroupBox(tr("Loaded Bins"));
    auto* binsBoxLayout = new QVBoxLayout(binsBox);
    binsBoxLayout->addWidget(listWithBar(binList, binsBar));
    layout->addWidget(binsBox, 0);

    // Operations.
    intersectButton = new QPushButton(tr("Intersect"));
    subtractButton = new QPushButton(tr("Subtract"));
    addButton = new QPushButton(tr("Add"));
    intersectButton->setObjectName(QStringLiteral("intersectButton"));
    subtractButton->setObjectName(QStringLiteral("subtractButton"));
    addButton->setObjectName(QStringLiteral("addButton"));
    auto* operationsBox = new QGroupBox(tr("Filter Operations"));
    auto* operationsLayout = new QVBoxLayout(operationsBox);
    operationsLayout->setSpacing(8);
    operationsLayout->addWidget(
        operationRow(intersectButton, tr("Show only the media referenced in the ticked bins.")));
    operationsLayout->addWidget(operationRow(
        subtractButton, tr("Hide media that is referenced in the ticked bins. Useful when archiving or deleting.")));
    operationsLayout->addWidget(
        operationRow(addButton, tr("Bring back media referenced in the ticked bins, even if an earlier step hid it.")));
    layout->addWidget(operationsBox, 0);

    // Steps.
    stepsList = new QListWidget;
    stepsList->setObjectName(QStringLiteral("stepsList"));
    // Single selection matches the remove lambda below, which acts only on the first selected row.
    stepsList->setSelectionMode(QAbstractItemView::SingleSelection);
    stepsList->setMinimumHeight(96);
    QWidget* stepsBar = segmentBar(QStringLiteral("ChainFilterSegBar"));
    QToolButton* removeStepButton = barButton(QStringLiteral("\u2212"), tr("Remove selected operation"));
    removeStepButton->setEnabled(false);
    hintLabel = new QLabel;
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setStyleSheet(QString::fromLatin1(placeholderStyle));
    auto* stepsBarLayout = static_cast<QHBoxLayout*>(stepsBar->layout());
    stepsBarLayout->addWidget(removeStepButton);
    stepsBarLayout->addWidget(barSeparator());
    stepsBarLayout->addStretch();
    stepsBarLayout->addWidget(hintLabel);

    auto* stepsBox = new QGroupBox(tr("Filter Steps"));
    auto* stepsBoxLayout = new QVBoxLayout(stepsBox);
    stepsBoxLayout->addWidget(listWithBar(stepsList, stepsBar));
    layout->addWidget(stepsBox, 0);

    doneButton = new QPushButton(tr("Done"));
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setDefault(true);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch();
    doneRow->addWidget(doneButton);
    layout->addLayout(doneRow);

    connect(addBinsButton, &QToolButton::clicked, this, &BinFilterDialog::onAddBinsClicked);
    connect(removeBinsButton, &QToolButton::clicked, this, &BinFilterDialog::onRemoveSelectedBinsClicked);
    connect(binList, &QListWidget::itemSelectionChanged, this,
            [this, removeBinsButton] { removeBinsButton->setEnabled(!binList->selectedItems().isEmpty()); });
    connect(stepsList, &QListWidget::itemSelectionChanged, this,
            [this, removeStepButton] { removeStepButton->setEnabled(!stepsList->selectedItems().isEmpty()); });
    // The selected row's UserRole holds its step index, set by rebuildStepsList, so removal goes
    // by that index.
    connect(removeStepButton, &QToolButton::clicked, this, [this] {
        const QList<QListWidgetItem*> selected = stepsList->selectedItems();
        if (!selected.isEmpty())
            removeStepAt(selected.first()->data(Qt::UserRole).toInt());
    });
    connect(intersectButton, &QPushButton::clicked, this, &BinFilterDialog::onIntersectClicked);
    connect(subtractButton, &QPushButton::clicked, this, &BinFilterDialog::onSubtractClicked);
    connect(addButton, &QPushButton::clicked, this, &BinFilterDialog::onAddClicked);
    // Closing hides the window's own dialog, and deletes one made to close
    // for good (the showcase's).
    connect(doneButton, &QPushButton::clicked, this, &QWidget::close);
    // itemChanged fires when a tick changes, so counts and button states follow the ticks. It also
    // fires for setText and setData on rows already in the list.
    connect(binList, &QListWidget::itemChanged, this, &BinFilterDialog::updateStatus);

    // Sets the initial state: zero loaded, zero ticked, operation buttons disabled, hint shown.
    updateStatus();
}

BinFilterDialog::~BinFilterDialog() = default;

// ---- the chain ------------------------------------------------------------------

void BinFilterDialog::addBin(const QString& path)
{
    // A path already loaded is ignored, so picking or dropping the same file twice still gives one
    // row.
    for (const AvbBin& loaded : std::as_const(bins)) {
        if (loaded.path == path)
            return;
    }
    AvbBin bin = readAvidBin(path);
    // A failed read adds nothing and is only reported through binLog. A file that exists with size
    // zero gets the empty-file message; anything else gets the unreadable one.
    if (!bin.ok) {
        const QFileInfo info(path);
        emit binLog(QtWarningMsg,
                    info.exists() && info.size() == 0 ? tr("Empty bin file, not loaded: %1").arg(path)
                                                      : tr("Unreadable bin file, not loaded: %1").arg(path));
        return;
    }
    // A bin cut short names only some of its clips: as a whole bin it would
    // let a Subtract hide too little. It is listed, marked and kept out.
    const AvbExtent extent = avidBinExtent(path);
    const bool damaged = extent == AvbExtent::Cut || extent == AvbExtent::Unreadable;
    // Clearing the IDs keeps this bin out even where every loaded bin counts, as in loadedMobIds
    // for a leading Subtract.
    if (damaged)
        bin.mobIds.clear();
    bins.append(std::move(bin));
    auto* item = new QListWidgetItem;
    binList->addItem(item);
    // The row stores the index the bin just took in bins. onRemoveSelectedBinsClicked renumbers
    // these after removals so rows and indices stay matched.
    item->setData(Qt::UserRole, int(bins.size() - 1));
    if (damaged) {
        // Signals are blocked so these edits don't each set off updateStatus through itemChanged;
        // updateStatus runs once at the end instead.
        const QSignalBlocker blocker(binList);
        item->setText(tr("%1 (damaged)").arg(bins.constLast().name));
        item->setData(damagedRole, true);
        item->setToolTip(tr("This bin could not be read to its end, so it names only some of its clips. "
                            "It is left out of the filter."));
        // Without the checkable flag the user cannot tick the row, and it stays Unchecked.
        // tickedCount, tickedBinNames and tickedMobIds therefore never count it.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
        emit binLog(QtWarningMsg,
                    tr("Damaged bin, not read to its end; left unticked and out of the filter: %1").arg(path));
        updateStatus();
        return;
    }
    item->setText(bins.constLast().name);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    // Deferred with a zero timer so that when several files arrive in one go, all of them are
    // listed and ticked before the first Intersect step is built from the ticked set.
    if (steps.isEmpty())
        QTimer::singleShot(0, this, &BinFilterDialog::maybeAutoIntersect);
}

// Bins minus rows marked damaged, relying on one row per entry in bins; e.g. three bins with one
// damaged gives 2.
int BinFilterDialog::wholeBinCount() const
{
    int damaged = 0;
    for (int row = 0; row < binList->count(); ++row) {
        if (binList->item(row)->data(damagedRole).toBool())
            ++damaged;
    }
    return int(bins.size()) - damaged;
}

void BinFilterDialog::maybeAutoIntersect()
{
    // Checked again when the timer fires, because an earlier queued call or the user may have
    // started the chain in the meantime.
    if (steps.isEmpty() && tickedCount() > 0)
        applyOperation(BinFilterOp::Intersect);
}

void BinFilterDialog::applyOperation(BinFilterOp op)
{
    // A step needs at least one ID. If the ticked bins reference nothing, no step is recorded and
    // the chain is unchanged. The names and IDs are taken now, not when the chain is recomputed.
    QSet<QString> mobs = tickedMobIds();
    if (mobs.isEmpty())
        return;
    steps.append(FilterStep{op, tickedBinNames(), std::move(mobs)});
    rebuildStepsList();
    recomputeChain();
    updateStatus();
}

void BinFilterDialog::clearSteps()
{
    // Clearing an already empty chain returns early, so no filterChainChanged is emitted for it.
    if (steps.isEmpty())
        return;
    steps.clear();
    rebuildStepsList();
    recomputeChain();
    updateStatus();
}

void BinFilterDialog::recomputeChain()
{
    // An empty chain emits false with empty sets, meaning no filter applies, and restores the
    // hint.
    if (steps.isEmpty()) {
        hintLabel->setText(tr("Tick a bin, then choose an operation above."));
        emit filterChainChanged(false, QSet<QString>(), QStringList());
        return;
    }

    const FilterStep& first = steps.constFirst();
    QSet<QString> result;
    // A leading Subtract starts from the IDs of all bins loaded now, so removing a bin later
    // changes its start. A leading Intersect or Add starts from its own IDs. E.g. loaded {a,b,c}
    // with Subtract {b} gives {a,c}; Add {b} then gives {a,b,c}, and Intersect {a,b} gives {a,b}.
    if (first.op == BinFilterOp::Subtract)
        result = loadedMobIds().subtract(first.mobIds);
    else
        result = first.mobIds;
    // The remaining steps fold in list order, so the same steps in another order can give another
    // result.
    for (qsizetype i = 1; i < steps.size(); ++i) {
        const FilterStep& step = steps.at(i);
        switch (step.op) {
        case BinFilterOp::Intersect:
            result.intersect(step.mobIds);
            break;
        case BinFilterOp::Subtract:
            result.subtract(step.mobIds);
            break;
        case BinFilterOp::Add:
            result.unite(step.mobIds);
            break;
        }
    }
    hintLabel->clear();

    // Collects bin names across all steps in step order, keeping first occurrences only: steps
    // naming [A,B] then [B,C] give A, B, C.
    QStringList names;
    QSet<QString> seen;
    for (const FilterStep& step : std::as_const(steps)) {
        for (const QString& name : step.binNames) {
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    emit filterChainChanged(true, result, names);
}

void BinFilterDialog::updateStatus()
{
    const int ticked = tickedCount();
    QLocale& locale = numberLocale();
    // A damaged bin is listed but not loaded as a bin.
    statusLabel->setText(tr("%1 loaded, %2 ticked").arg(locale.toString(wholeBinCount()), locale.toString(ticked)));
    // Intersect and Add need at least one ticked bin; Subtract also needs a step already in the
    // chain.
    intersectButton->setEnabled(ticked > 0);
    addButton->setEnabled(ticked > 0);
    subtractButton->setEnabled(ticked > 0 && !steps.isEmpty());
    // The hint is reset only for an empty chain; recomputeChain clears it once there are steps.
    if (steps.isEmpty())
        hintLabel->setText(tr("Tick a bin, then choose an operation above."));
}

int BinFilterDialog::tickedCount() const
{
    int count = 0;
    for (int row = 0; row < binList->count(); ++row) {
        // Damaged rows are never Checked, so they never count here.
        if (binList->item(row)->checkState() == Qt::Checked)
            ++count;
    }
    return count;
}

QStringList BinFilterDialog::tickedBinNames() const
{
    QStringList names;
    for (int row = 0; row < binList->count(); ++row) {
        const QListWidgetItem* item = binList->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        // The range check skips rows whose stored index lies outside bins.
        if (item->checkState() == Qt::Checked && index >= 0 && index < bins.size())
            names.append(bins.at(index).name);
    }
    return names;
}

QSet<QString> BinFilterDialog::tickedMobIds() const
{
    QSet<QString> ids;
    for (int row = 0; row < binList->count(); ++row) {
        const QListWidgetItem* item = binList->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        if (item->checkState() == Qt::Checked && index >= 0 && index < bins.size())
            ids.unite(bins.at(index).mobIds);
    }
    return ids;
}

QSet<QString> BinFilterDialog::loadedMobIds() const
{
    QSet<QString> ids;
    // Covers every bin, ticked or not. Damaged bins add nothing, since their IDs were cleared in
    // addBin.
    for (const AvbBin& bin : bins)
        ids.unite(bin.mobIds);
    return ids;
}

// ---- slots --------------------------------------------------------------------

void BinFilterDialog::onAddBinsClicked()
{
    // A cancelled picker returns an empty list, which adds nothing.
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Add Avid Bin files"), QString(), tr("Avid Bin files (*.avb)"));
    for (const QString& path : paths)
        addBin(path);
}

void BinFilterDialog::onRemoveSelectedBinsClicked()
{
    const QList<QListWidgetItem*> selected = binList->selectedItems();
    if (selected.isEmpty())
        return;
    QList<int> indices;
    for (const QListWidgetItem* item : selected) {
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0)
            indices.append(index);
    }
    // Indices are removed highest first so earlier removals don't shift those still to go;
    // removing 1 and 3 from five bins removes 3, then 1.
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    for (int index : std::as_const(indices)) {
        if (index < bins.size())
            bins.removeAt(index);
    }
    // Rows are deleted only after bins is trimmed, because the indices were read from them.
    // Deleting a QListWidgetItem also takes it out of the list.
    qDeleteAll(selected);
    {
        // The remaining rows are renumbered 0, 1, 2 in row order, e.g. stored 0, 2, 4 become 0, 1,
        // 2. This matches bins because addBin appends rows and bins in the same order. Signals are
        // blocked so each setData doesn't fire itemChanged.
        const QSignalBlocker blocker(binList);
        int next = 0;
        for (int row = 0; row < binList->count(); ++row) {
            QListWidgetItem* item = binList->item(row);
            if (item->data(Qt::UserRole).toInt() < 0)
                continue;
            item->setData(Qt::UserRole, next++);
        }
    }
    // Steps are kept, but the chain is recomputed because a leading Subtract starts from all
    // loaded IDs, which the removal changed.
    updateStatus();
    recomputeChain();
}

void BinFilterDialog::onIntersectClicked()
{
    applyOperation(BinFilterOp::Intersect);
}

void BinFilterDialog::onSubtractClicked()
{
    applyOperation(BinFilterOp::Subtract);
}

void BinFilterDialog::onAddClicked()
{
    applyOperation(BinFilterOp::Add);
}

void BinFilterDialog::onRemoveStep(int index)
{
    removeStepAt(index);
}

void BinFilterDialog::removeStepAt(int index)
{
    // Indices outside the chain are ignored.
    if (index < 0 || index >= steps.size())
        return;
    steps.removeAt(index);
    rebuildStepsList();
    recomputeChain();
    updateStatus();
}

void BinFilterDialog::rebuildStepsList()
{
    // Rebuilt from scratch after every change so the shown numbers and each row's step index
    // follow steps; removing step 2 of 3 makes the old step 3 show as 2 with index 1.
    stepsList->clear();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const FilterStep& step = steps.at(i);
        const QString names = step.binNames.isEmpty() ? tr("(no bins)") : step.binNames.join(QStringLiteral(", "));
        auto* item = new QListWidgetItem(
            QStringLiteral("%1.  %2:  %3").arg(QString::number(i + 1), binFilterOpName(step.op), names));
        item->setData(Qt::UserRole, int(i));
        stepsList->addItem(item);
    }
}

// ---- drag and drop ------------------------------------------------------------

bool BinFilterDialog::holdsBinFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // A drag counts if at least one URL is a local .avb file; the other URLs are skipped at drop
    // time.
    return std::any_of(urls.begin(), urls.end(), isBinFileUrl);
}

void BinFilterDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (!holdsBinFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The list is highlighted while a usable drag is over the dialog; dragLeaveEvent and dropEvent
    // reset its stylesheet.
    binList->setStyleSheet(QString::fromLatin1(dropHighlightStyle));
}

void BinFilterDialog::dragMoveEvent(QDragMoveEvent* event)
{
    // Accepts or refuses the drag on every move by the same test as on enter.
    if (holdsBinFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BinFilterDialog::dragLeaveEvent(QDragLeaveEvent* event)
{
    binList->setStyleSheet(QString());
    QDialog::dragLeaveEvent(event);
}

void BinFilterDialog::dropEvent(QDropEvent* event)
{
    // The highlight is cleared first so it goes away even when the drop carries no URLs.
    binList->setStyleSheet(QString());
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        // Each local .avb path goes through addBin, which skips duplicates and reports unreadable
        // files.
        if (isBinFileUrl(url))
            addBin(url.toLocalFile());
    }
    event->acceptProposedAction();
}
