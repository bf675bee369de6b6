/*
 * Builds the tool dialog where the user picks Copy, Move or Delete for a list of media files, a
 * destination folder and, where files clash, a conflict policy per file. Any change of operation,
 * destination or the preserve box goes through updatePreview, which rebuilds the preview tree,
 * bumps a generation counter and starts checkDestinations on a worker thread. When that finishes,
 * onDestCheckFinished applies the result only if its generation is still current, marks clashes
 * and adds a policy combo to each clashing row; the global combo and the row combos are kept in
 * step in both directions. updateSummary then decides from file count, free space and the write
 * check whether the action button is enabled. Callers read the choices back through the accessors
 * after the dialog closes.
 */
#include "ui/fileops/managemediadialog.h"

#include <QBrush>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "core/formatsize.h"
#include "core/numberlocale.h"
#include "ops/verifiedcopy.h"
#include "platform/writeprobe.h"
#include "ui/screenfit.h"

namespace {

// Data value of the disabled Mixed entry of the global combo; the three policy entries carry 0, 1
// and 2, so -1 never matches one of them.
constexpr int mixedPolicy = -1;

// The entries' data are read back as MediaManager::ConflictPolicy values, and their order gives
// the index that the global combo copies onto row combos, so every combo filled here must list
// them in this same order.
void addPolicyItems(QComboBox* combo)
{
    combo->addItem(ManageMediaDialog::tr("Keep Both"), 0);
    combo->addItem(ManageMediaDialog::tr("Skip"), 1);
    combo->addItem(ManageMediaDialog::tr("Replace"), 2);
}

} // namespace

// files is the dialog's own list; dropGoneFiles can shrink it later.
ManageMediaDialog::ManageMediaDialog(const QList<MediaFile>& selected, QWidget* parent, int initialOperation)
    : QDialog(parent)
    , files(selected)
{
    // Must exist before onOperationChanged at the end of the constructor starts the first preview,
    // which hands this watcher a future.
    checkWatcher = new QFutureWatcher<DestCheckResult>(this);

    setWindowTitle(tr("Manage Media"));
    setWindowFlags(windowFlags() | Qt::Tool);
    // Together with Qt::Tool, keeps the tool window visible on macOS while the application is not
    // active.
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setMinimumWidth(700);
    resize(780, 620);
    fitToScreen(this);

    buildUi();

    connect(checkWatcher, &QFutureWatcherBase::finished, this, &ManageMediaDialog::onDestCheckFinished);

    {
        // The initial check must not run the switch twice before the frame is set.
        const QSignalBlocker blocker(operationGroup);
        // Any value other than Move or Delete, including out-of-range ones, falls back to Copy.
        switch (initialOperation) {
        case Move:
            moveRadio->setChecked(true);
            break;
        case Delete:
            deleteRadio->setChecked(true);
            break;
        default:
            copyRadio->setChecked(true);
            break;
        }
    }
    // Called by hand because the group's signals were blocked; it sets the frame and starts the
    // first preview.
    onOperationChanged();
}

ManageMediaDialog::~ManageMediaDialog()
{
    // A check still running keeps its own copies; its result is dropped.
    checkWatcher->disconnect(this);
    // Disconnecting and giving the watcher an empty future keep a late finished signal from
    // reaching the dialog while it is destroyed.
    checkWatcher->setFuture(QFuture<DestCheckResult>());
}

QWidget* ManageMediaDialog::makeOperationRow(QRadioButton* button, const QString& explanation)
{
    // The row and its label get no parent here; the caller's layout takes them over.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // A shared minimum width makes the three explanation labels start at the same x.
    button->setMinimumWidth(120);
    auto* label = new QLabel(explanation);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: palette(placeholder-text); }"));
    // Style sheets of older Qt releases do not know that palette role and drop
    // the colour; the palette gives the same grey there.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    layout->addWidget(button);
    // Stretch factor 1 gives the label the rest of the row, so long text wraps instead of widening
    // the dialog.
    layout->addWidget(label, 1);
    return row;
}

void ManageMediaDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Operation
    auto* operationBox = new QGroupBox(tr("Operation"));
    auto* operationLayout = new QVBoxLayout(operationBox);
    operationLayout->setSpacing(8);
    copyRadio = new QRadioButton(tr("Copy"));
    moveRadio = new QRadioButton(tr("Move"));
    deleteRadio = new QRadioButton(tr("Delete"));
    operationLayout->addWidget(
        makeOperationRow(copyRadio, tr("Copy the selected files to a new location. Originals are untouched.")));
    operationLayout->addWidget(
        makeOperationRow(moveRadio, tr("Move the selected files. Originals are removed after a successful copy.")));
    operationLayout->addWidget(
        makeOperationRow(deleteRadio, tr("Delete the selected files. Deleted files can be recovered from the trash.")));
    // Copy is checked before the group exists so there is always one checked button; the
    // constructor may still change it with signals blocked.
    copyRadio->setChecked(true);
    operationGroup = new QButtonGroup(this);
    operationGroup->setExclusive(true);
    // The button ids are the Operation values, so operation() can cast checkedId directly.
    operationGroup->addButton(copyRadio, Copy);
    operationGroup->addButton(moveRadio, Move);
    operationGroup->addButton(deleteRadio, Delete);

    // Destination
    destinationBox = new QGroupBox(tr("Destination"));
    auto* destinationLayout = new QVBoxLayout(destinationBox);
    destinationLayout->setSpacing(4);
    auto* destRow = new QHBoxLayout;
    destEdit = new QLineEdit;
    // Read-only: the folder comes only from the Choose dialog, so textChanged fires once per
    // choice rather than once per keystroke.
    destEdit->setReadOnly(true);
    destEdit->setPlaceholderText(tr("Choose a destination folder..."));
    chooseButton = new QPushButton(tr("Choose..."));
    destRow->addWidget(destEdit, 1);
    destRow->addWidget(chooseButton);
    destinationLayout->addLayout(destRow);
    errorLabel = new QLabel;
    errorLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    errorLabel->hide();
    destinationLayout->addWidget(errorLabel);
    preserveCheck = new QCheckBox(tr("Preserve Avid folder structure (Avid MediaFiles/MXF/<N>/...)"));
    preserveCheck->setChecked(false);
    destinationLayout->addWidget(preserveCheck);

    // Conflicts
    conflictsBox = new QGroupBox(tr("Conflicts"));
    auto* conflictsLayout = new QHBoxLayout(conflictsBox);
    auto* conflictsText = new QLabel(tr("Some files already exist at the destination. Apply to all:"));
    conflictsText->setWordWrap(true);
    globalPolicyCombo = new QComboBox;
    addPolicyItems(globalPolicyCombo);
    // Mixed sits last, at index 3, and is disabled so the user cannot pick it; only
    // syncGlobalPolicyCombo selects it.
    globalPolicyCombo->addItem(tr("\u2014 Mixed \u2014"), mixedPolicy);
    // The flags are reachable only through the default QStandardItemModel; with any other model
    // the entry stays enabled.
    if (auto* items = qobject_cast<QStandardItemModel*>(globalPolicyCombo->model()))
        items->item(3)->setFlags(Qt::NoItemFlags);
    globalPolicyCombo->setCurrentIndex(0);
    globalPolicyCombo->setMinimumWidth(180);
    conflictsLayout->addWidget(conflictsText, 1);
    conflictsLayout->addWidget(globalPolicyCombo);
    conflictsBox->hide();

    // Preview
    auto* previewBox = new QGroupBox(tr("Preview"));
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewTree = new QTreeWidget;
    previewTree->setRootIsDecorated(false);
    previewTree->setAlternatingRowColors(true);
    previewTree->setMinimumHeight(140);
    // Thousands of rows: one row height for all keeps every relayout cheap. The
    // rows are made tall enough for the "If exists" combos.
    previewTree->setUniformRowHeights(true);
    previewTree->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Left elision keeps the file names of long paths in view.
    previewTree->setTextElideMode(Qt::ElideLeft);
    // The indicator is set before sorting is switched on, so the first fill already appears
    // ordered by Source.
    previewTree->header()->setSortIndicator(0, Qt::AscendingOrder);
    previewTree->setSortingEnabled(true);
    summaryLabel = new QLabel;
    goneLabel = new QLabel;
    goneLabel->setWordWrap(true);
    goneLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    goneLabel->hide();
    previewLayout->addWidget(previewTree);
    previewLayout->addWidget(summaryLabel);
    previewLayout->addWidget(goneLabel);

    // Buttons
    auto* buttonRow = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"));
    actionButton = new QPushButton(tr("Copy"));
    actionButton->setDefault(true);
    actionButton->setEnabled(false);
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(actionButton);

    layout->addWidget(operationBox);
    layout->addWidget(destinationBox);
    layout->addWidget(conflictsBox);
    layout->addWidget(previewBox, 1);
    layout->addLayout(buttonRow);

    // Object names let each of these widgets be found with findChild.
    const std::pair<QObject*, const char*> named[] = {
        {copyRadio, "copyRadio"},         {moveRadio, "moveRadio"},
        {deleteRadio, "deleteRadio"},     {destEdit, "destEdit"},
        {chooseButton, "chooseButton"},   {destinationBox, "destinationBox"},
        {preserveCheck, "preserveCheck"}, {errorLabel, "errorLabel"},
        {conflictsBox, "conflictsBox"},   {globalPolicyCombo, "globalPolicyCombo"},
        {previewTree, "previewTree"},     {summaryLabel, "summaryLabel"},
        {goneLabel, "goneLabel"},         {cancelButton, "cancelButton"},
        {actionButton, "actionButton"},
    };
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));

    connect(chooseButton, &QPushButton::clicked, this, &ManageMediaDialog::onChooseDestination);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // accept only closes the dialog; the caller performs the operation from the accessors.
    connect(actionButton, &QPushButton::clicked, this, &QDialog::accept);
    // idToggled is emitted for the button going off as well as the one coming on; the handler
    // ignores the arguments and reads checkedId itself.
    connect(operationGroup, &QButtonGroup::idToggled, this, &ManageMediaDialog::onOperationChanged);
    connect(destEdit, &QLineEdit::textChanged, this, &ManageMediaDialog::updatePreview);
    connect(preserveCheck, &QCheckBox::toggled, this, &ManageMediaDialog::updatePreview);
    // syncGlobalPolicyCombo blocks this signal, so only the user's choices reach the handler.
    connect(globalPolicyCombo, &QComboBox::currentIndexChanged, this,
            &ManageMediaDialog::onGlobalConflictPolicyChanged);
}

// ---- accessors -------------------------------------------------------------

ManageMediaDialog::Operation ManageMediaDialog::operation() const
{
    return Operation(operationGroup->checkedId());
}

QString ManageMediaDialog::destination() const
{
    return destEdit->text();
}

bool ManageMediaDialog::preserveStructure() const
{
    return preserveCheck->isChecked();
}

// Keyed by source path, with entries only for rows that got a combo, that is rows whose
// destination already existed at the last check; other files have no entry.
QHash<QString, MediaManager::ConflictPolicy> ManageMediaDialog::conflictPolicies() const
{
    QHash<QString, MediaManager::ConflictPolicy> policies;
    for (auto it = rowCombos.cbegin(); it != rowCombos.cend(); ++it)
        policies.insert(it.key(), static_cast<MediaManager::ConflictPolicy>(it.value()->currentData().toInt()));
    return policies;
}

void ManageMediaDialog::dropGoneFiles(const QSet<QString>& paths, const QStringList& roots)
{
    const qsizetype before = files.size();
    // Files are matched by filePath; paths that are not in the list are ignored.
    files.removeIf([&paths](const MediaFile& file) { return paths.contains(file.filePath); });
    const int dropped = int(before - files.size());
    // If none of the given paths was still listed, the label and preview are left as they are.
    if (dropped == 0)
        return;
    // goneCount and goneRoots add up across calls, so the label reports every drop so far and
    // names each root once.
    goneCount += dropped;
    for (const QString& root : roots)
        if (!goneRoots.contains(root))
            goneRoots.append(root);
    goneLabel->setText(tr("Left out %n file(s) whose volume is no longer mounted: %1", nullptr, goneCount)
                           .arg(goneRoots.join(QStringLiteral(", "))));
    goneLabel->show();
    // The preview, the destination check and the summary follow the files
    // that are left; with none left, nothing can start.
    updatePreview();
}

QString ManageMediaDialog::operationName(Operation op) const
{
    switch (op) {
    case Move:
        return tr("Move");
    case Delete:
        return tr("Delete");
    default:
        return tr("Copy");
    }
}

// ---- frame -------------------------------------------------------------------

void ManageMediaDialog::onOperationChanged()
{
    const Operation op = operation();
    // Delete needs no destination, so the whole destination box is hidden.
    destinationBox->setVisible(op != Delete);
    actionButton->setText(operationName(op));
    // Enter must never delete: for Delete, Cancel takes the default.
    actionButton->setDefault(op != Delete);
    cancelButton->setDefault(op == Delete);
    updatePreview();
}

void ManageMediaDialog::onChooseDestination()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Choose destination folder"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled folder dialog returns an empty string and keeps the previous destination.
    if (!folder.isEmpty())
        destEdit->setText(folder);
}

// Recomputes the summary line and the action button's state from files, the destination,
// destWriteError and the checking flag.
void ManageMediaDialog::updateSummary()
{
    const Operation op = operation();
    const int n = int(files.size());
    qint64 total = 0;
    for (const MediaFile& file : std::as_const(files))
        total += file.sizeBytes;

    QString text = tr("%1 %n file(s) (%2)", nullptr, n).arg(operationName(op), formatSize(total));
    if (checking)
        text += tr(" \u2014 checking destination...");
    summaryLabel->setText(text);

    const QString dest = destEdit->text();
    // The button stays disabled with no files left and while a destination check is running.
    bool enabled = n > 0 && !checking;
    if (op != Delete && dest.isEmpty())
        enabled = false;

    bool showError = false;
    // A write error from the check takes priority; the space test is not run then.
    if (op != Delete && !dest.isEmpty() && !destWriteError.isEmpty()) {
        errorLabel->setText(tr("Cannot write to the destination folder: %1").arg(destWriteError));
        showError = true;
        enabled = false;
    } else if (op != Delete && !dest.isEmpty()) {
        // If the storage info is not valid, the space test is skipped and the button can still be
        // enabled.
        const QStorageInfo info(dest);
        // Copy, and a move whose storage info is not valid, count the full total.
        qint64 needed = total;
        if (op == Move && info.isValid()) {
            // A move within the destination's own volume is a rename and needs
            // no room. Volumes are told apart by where they are mounted, as the
            // rename tells them apart: many share one device name.
            const QString destRoot = info.rootPath();
            QHash<QString, QString> rootOf;
            needed = 0;
            for (const MediaFile& file : std::as_const(files)) {
                // Files without a volumeRoot are looked up by their own path, and rootOf caches
                // each key so QStorageInfo runs once per key. Example: moving three 2 GB files,
                // two already on the destination's volume, needs 2 GB.
                const QString key = file.volumeRoot.isEmpty() ? file.filePath : file.volumeRoot;
                auto it = rootOf.find(key);
                if (it == rootOf.end())
                    it = rootOf.insert(key, QStorageInfo(key).rootPath());
                if (it.value() != destRoot)
                    needed += file.sizeBytes;
            }
        }
        // bytesAvailable is the space free to this user; an exact fit passes.
        if (info.isValid() && info.bytesAvailable() < needed) {
            errorLabel->setText(tr("Insufficient space: %1 needed, %2 free on destination volume")
                                    .arg(formatSize(needed), formatSize(info.bytesAvailable())));
            showError = true;
            enabled = false;
        }
    }
    errorLabel->setVisible(showError);
    actionButton->setEnabled(enabled);
}

void ManageMediaDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Raising and activating bring the tool window to the front each time it is shown.
    raise();
    activateWindow();
}

// ---- preview -------------------------------------------------------------------

void ManageMediaDialog::updatePreview()
{
    // Sorting is off during the rebuild so rows are not re-sorted as they are inserted.
    previewTree->setSortingEnabled(false);
    previewTree->clear();
    // rowCombos and rows point at the items just cleared, so both are emptied with them.
    rowCombos.clear();
    rows.clear();
    // A result still on its way now belongs to an older generation and onDestCheckFinished drops
    // it.
    ++generation;
    // Both states are reset; only a new check sets them again.
    checking = false;
    destWriteError.clear();

    const Operation op = operation();
    const QString dest = destEdit->text();
    const bool preserve = preserveCheck->isChecked();

    QList<QTreeWidgetItem*> items;
    items.reserve(files.size());
    // Every row gets the combo's height so per-row combos added later fit, as uniform row heights
    // require.
    const QSize rowSize(0, globalPolicyCombo->sizeHint().height());
    if (op == Delete) {
        previewTree->setColumnCount(1);
        previewTree->setHeaderLabels({tr("Source")});
        for (const MediaFile& file : std::as_const(files)) {
            auto* item = new QTreeWidgetItem(QStringList{file.filePath});
            item->setSizeHint(0, rowSize);
            items.append(item);
        }
        previewTree->addTopLevelItems(items);
    } else {
        previewTree->setColumnCount(2);
        previewTree->setHeaderLabels({tr("Source"), tr("Destination")});
        if (dest.isEmpty()) {
            const QString placeholder = tr("(choose destination)");
            for (const MediaFile& file : std::as_const(files)) {
                auto* item = new QTreeWidgetItem(QStringList{file.filePath, placeholder});
                item->setForeground(1, QBrush(Qt::gray));
                item->setSizeHint(0, rowSize);
                items.append(item);
            }
            previewTree->addTopLevelItems(items);
        } else {
            // Two passes: the first counts how many files share each destination, the second marks
            // the first of each shared destination and every later one. Example: destinations A,
            // B, A give counts A=2, B=1; row 0 is firstOfDuplicates, row 2 laterDuplicate, row 1
            // neither.
            QStringList dsts;
            dsts.reserve(files.size());
            QHash<QString, int> counts;
            for (const MediaFile& file : std::as_const(files)) {
                const QString dst = MediaManager::destinationPathFor(file, dest, preserve);
                dsts.append(dst);
                ++counts[dst];
            }
            QSet<QString> seen;
            QStringList srcs;
            srcs.reserve(files.size());
            QList<bool> laterFlags;
            laterFlags.reserve(files.size());
            rows.reserve(files.size());
            for (qsizetype i = 0; i < files.size(); ++i) {
                const QString& dst = dsts.at(i);
                auto* item = new QTreeWidgetItem(QStringList{files.at(i).filePath, dst});
                // The unrenamed destination is kept in UserRole, because the visible text may
                // later become a .Copy name; onGlobalConflictPolicyChanged reads the path back
                // from here.
                item->setData(1, Qt::UserRole, dst);
                item->setSizeHint(0, rowSize);
                items.append(item);
                const bool shared = counts.value(dst) > 1;
                const bool earlier = seen.contains(dst);
                seen.insert(dst);
                PreviewRow row;
                row.item = item;
                row.src = files.at(i).filePath;
                row.dst = dst;
                row.firstOfDuplicates = shared && !earlier;
                row.laterDuplicate = shared && earlier;
                rows.append(row);
                // srcs and laterFlags repeat the row data in row order as plain values for the
                // worker, which is given no items.
                srcs.append(row.src);
                laterFlags.append(row.laterDuplicate);
            }
            previewTree->addTopLevelItems(items);

            checking = true;
            // checkGeneration records which rebuild this check belongs to.
            checkGeneration = generation;
            checkWatcher->setFuture(
                QtConcurrent::run(&ManageMediaDialog::checkDestinations, dsts, laterFlags, srcs, dest));
        }
    }

    // The conflict box returns only when a check reports existing files.
    conflictsBox->hide();
    syncGlobalPolicyCombo();
    previewTree->setSortingEnabled(true);
    updateSummary();
}

// Runs on a worker thread: for each destination it finds whether it is taken, whether it is the
// source file itself, and a free .Copy name where one may be needed.
ManageMediaDialog::DestCheckResult ManageMediaDialog::checkDestinations(QStringList dsts, QList<bool> laterFlags,
                                                                        QStringList srcs, QString destFolder)
{
    DestCheckResult result;
    if (!destFolder.isEmpty()) {
        // The run makes the folders that are missing; the nearest one that
        // exists is where the first of them would be written.
        QString folder = QDir::cleanPath(QDir(destFolder).absolutePath());
        while (!QFileInfo::exists(folder)) {
            const QString parent = QFileInfo(folder).absolutePath();
            // At the filesystem root the parent equals the folder, which ends the climb even if
            // nothing on the path exists.
            if (parent == folder)
                break;
            folder = parent;
        }
        // A non-empty text becomes destWriteError and keeps the action button disabled.
        result.writeError = folderWriteError(folder);
    }
    result.exists.reserve(dsts.size());
    result.copyNames.reserve(dsts.size());
    result.ownPlace.reserve(dsts.size());
    for (qsizetype i = 0; i < dsts.size(); ++i) {
        const bool exists = CopyCore::occupied(dsts.at(i));
        result.exists.append(exists);
        bool own = false;
        // canonicalFilePath is empty for a missing file, so a vanished source never counts as
        // sitting at its destination.
        if (exists && i < srcs.size()) {
            const QString here = QFileInfo(srcs.at(i)).canonicalFilePath();
            own = !here.isEmpty() && here == QFileInfo(dsts.at(i)).canonicalFilePath();
        }
        result.ownPlace.append(own);
        QString name;
        // Names are sought for taken destinations and later duplicates; the first of a set of
        // duplicates keeps its own name. With no free slot the name stays null.
        if (exists || laterFlags.value(i)) {
            if (const auto free = MediaManager::findFreeCopyName(dsts.at(i)))
                name = *free;
        }
        result.copyNames.append(name);
    }
    return result;
}

void ManageMediaDialog::onDestCheckFinished()
{
    // A result from an older rebuild is dropped; the newer rebuild has started its own check or
    // needs none.
    if (generation != checkGeneration)
        return;
    // A finished signal can outlive the future it was for; only a settled
    // future of this generation is read, so the GUI thread never waits here.
    const QFuture<DestCheckResult> future = checkWatcher->future();
    if (!future.isFinished() || future.resultCount() < 1)
        return;
    const DestCheckResult result = future.result();
    // A length that differs from rows means the result is not for these rows, so it is not
    // indexed.
    if (result.exists.size() != rows.size())
        return;
    destWriteError = result.writeError;

    const bool moving = operation() == Move;
    // New row combos start at the global choice, or at Keep Both, index 0, while the global combo
    // shows Mixed.
    const int startIndex =
        globalPolicyCombo->currentData().toInt() == mixedPolicy ? 0 : globalPolicyCombo->currentIndex();

    previewTree->setSortingEnabled(false);
    // Only texts, colours and tooltips change in the loop: the view learns of
    // them through one repaint instead of one change signal per cell.
    previewTree->model()->blockSignals(true);
    // Indices of rows whose destination exists; only these get a combo.
    QList<int> conflicts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PreviewRow& row = rows.at(i);
        const QString copyName = result.copyNames.value(i);
        // For a move, a file already at its destination is no conflict and gets no combo.
        if (moving && result.ownPlace.value(i)) {
            // Nothing to move: the run skips it.
            row.item->setForeground(1, QBrush(Qt::gray));
            row.item->setToolTip(1, tr("Already in this folder \u2014 it will be skipped."));
        } else if (result.exists.at(i)) {
            row.item->setForeground(1, QBrush(Qt::red));
            row.item->setToolTip(1, tr("File already exists at destination"));
            conflicts.append(int(i));
        } else if (row.laterDuplicate) {
            row.item->setText(1, copyName.isNull() ? row.dst : copyName);
            row.item->setToolTip(
                1,
                copyName.isNull() ? tr("Another selected file targets this name and all .Copy.NN slots are taken.")
                                  : tr("Renamed to keep both \u2014 another selected file already targets this name."));
        } else if (row.firstOfDuplicates) {
            row.item->setToolTip(1,
                                 tr("Kept \u2014 another selected file has the same name; the later copy is renamed."));
        }
    }

    previewTree->model()->blockSignals(false);
    if (!conflicts.isEmpty()) {
        // The third column is added only when there is something to choose.
        previewTree->setColumnCount(3);
        previewTree->setHeaderLabels({tr("Source"), tr("Destination"), tr("If exists")});
        previewTree->model()->blockSignals(true);
        for (int i : std::as_const(conflicts)) {
            const PreviewRow& row = rows.at(i);
            auto* combo = new QComboBox;
            addPolicyItems(combo);
            combo->setCurrentIndex(startIndex);
            previewTree->setItemWidget(row.item, 2, combo);
            rowCombos.insert(row.src, combo);
            const QString precomputed = result.copyNames.value(i);
            // The name found on the worker is passed in so the GUI thread need not search for a
            // free name for each row.
            updateRowConflict(row.item, row.dst, combo->currentData().toInt(), &precomputed);
            QTreeWidgetItem* item = row.item;
            const QString dst = row.dst;
            // The connection lasts as long as the combo, which goes with the tree's items on the
            // next rebuild.
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this, item, dst, combo] { onRowPolicyChanged(item, dst, combo); });
        }
        conflictsBox->setTitle(
            tr("Conflicts (%1 of %2 files)")
                .arg(numberLocale().toString(conflicts.size()), numberLocale().toString(files.size())));
        previewTree->model()->blockSignals(false);
    }
    // One repaint makes up for the model signals blocked above.
    previewTree->viewport()->update();
    previewTree->setSortingEnabled(true);

    conflictsBox->setVisible(!conflicts.isEmpty());
    // checking is cleared only now, so updateSummary can enable the button.
    checking = false;
    syncGlobalPolicyCombo();
    updateSummary();
}

// Shows a row under a policy: for Keep Both, the free .Copy name in the normal colour; otherwise,
// or when no name is free, the plain destination in red. A null precomputed name falls to the red
// case; with no pointer the name is searched here on the GUI thread.
void ManageMediaDialog::updateRowConflict(QTreeWidgetItem* item, const QString& dst, int policy,
                                          const QString* precomputedName)
{
    if (policy == MediaManager::KeepBoth) {
        QString name;
        if (precomputedName) {
            name = *precomputedName;
        } else if (const auto free = MediaManager::findFreeCopyName(dst)) {
            name = *free;
        }
        if (!name.isNull()) {
            item->setText(1, name);
            // Clearing the role brings back the palette colour rather than painting a fixed one.
            item->setData(1, Qt::ForegroundRole, QVariant());
            item->setToolTip(1, QString());
            return;
        }
    }
    item->setText(1, dst);
    item->setForeground(1, QBrush(Qt::red));
    item->setToolTip(1,
                     policy == MediaManager::KeepBoth ? tr("No unique name available (999 .Copy.NN slots already used)")
                                                      : tr("File already exists at destination"));
}

void ManageMediaDialog::onRowPolicyChanged(QTreeWidgetItem* item, const QString& dst, QComboBox* combo)
{
    // Only this row is redrawn; the global combo then follows to the shared choice or to Mixed.
    updateRowConflict(item, dst, combo->currentData().toInt(), nullptr);
    syncGlobalPolicyCombo();
}

void ManageMediaDialog::onGlobalConflictPolicyChanged(int index)
{
    const int value = globalPolicyCombo->itemData(index).toInt();
    // Mixed is only a display state and changes no row.
    if (value == mixedPolicy)
        return;
    // The sorting state is saved and restored, since this runs both during and outside a rebuild.
    const bool sorting = previewTree->isSortingEnabled();
    previewTree->setSortingEnabled(false);
    previewTree->model()->blockSignals(true);
    const int count = previewTree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = previewTree->topLevelItem(i);
        auto* combo = qobject_cast<QComboBox*>(previewTree->itemWidget(item, 2));
        // Rows without a combo, which have no conflict, are left alone.
        if (!combo)
            continue;
        // Blocking the row combo keeps onRowPolicyChanged from searching for a name again and
        // resyncing the global combo for every row.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
        // The unrenamed destination comes from UserRole, because column 1 may already show a .Copy
        // name.
        updateRowConflict(item, item->data(1, Qt::UserRole).toString(), value, nullptr);
    }
    previewTree->model()->blockSignals(false);
    previewTree->viewport()->update();
    previewTree->setSortingEnabled(sorting);
}

// Sets the global combo to the index all row combos share, or to Mixed when they differ; with no
// row combos it is left as it is.
void ManageMediaDialog::syncGlobalPolicyCombo()
{
    if (rowCombos.isEmpty())
        return;
    // Blocked so that setting the global combo here does not push its index back onto every row.
    const QSignalBlocker blocker(globalPolicyCombo);
    // -2 means no combo seen yet and -1 means they disagree. Example: rows at 1, 1, 2 keep 1 after
    // two rows, then give -1 and select Mixed.
    int common = -2;
    for (const QComboBox* combo : std::as_const(rowCombos)) {
        const int index = combo->currentIndex();
        if (common == -2)
            common = index;
        else if (common != index) {
            common = -1;
            break;
        }
    }
    if (common >= 0)
        globalPolicyCombo->setCurrentIndex(common);
    else
        globalPolicyCombo->setCurrentIndex(globalPolicyCombo->findData(mixedPolicy));
}
