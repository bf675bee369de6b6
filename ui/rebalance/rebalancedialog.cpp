/*
 * A window for planning and running a rebalance of one volume's numbered media folders. The
 * scanned files are held once in a single list, with row positions per root. Choosing a volume
 * runs Rebalancer::computePlan on a worker thread, and onPlanReady lays out one FolderCard per
 * folder. Rebalance asks for confirmation, then hands the plan to the Rebalancer, or in demo mode
 * to a timer that fakes five seconds of progress. Each progress report advances per-folder live
 * counts that move the cards. After a run the button closes the window, and the changed volume
 * shows a rescan notice instead of a plan.
 */
#include "ui/rebalance/rebalancedialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "core/numberlocale.h"
#include "ops/oplog.h"
#include "platform/foldercount.h"
#include "platform/memoryadvice.h"
#include "rebalance/rebalancer.h"
#include "scan/medianames.h"
#include "ui/clearlayout.h"
#include "ui/confirmaction.h"
#include "ui/rebalance/foldercard.h"
#include "ui/screenfit.h"

namespace {

QString separated(qlonglong n)
{
    return numberLocale().toString(n);
}

RebalanceDialog::ScannedFiles scannedFrom(const QHash<QString, QList<MediaFile>>& filesByRoot)
{
    // The files of every root are flattened into one list, and each root's positions in it are
    // recorded. Each root's files are appended together, so its rows come out ascending.
    RebalanceDialog::ScannedFiles scanned;
    for (auto it = filesByRoot.cbegin(); it != filesByRoot.cend(); ++it) {
        QList<qsizetype>& rows = scanned.rowsByRoot[it.key()];
        for (const MediaFile& file : it.value()) {
            rows.append(scanned.files.size());
            scanned.files.append(file);
        }
    }
    return scanned;
}

// The files at `rows` (ascending); the whole list, shared, when that is all of them.
QList<MediaFile> filesAt(const QList<MediaFile>& all, const QList<qsizetype>& rows)
{
    // With rows from scannedFrom, equal sizes mean this root owns every file. Returning all then
    // shares the list instead of copying each record.
    if (rows.size() == all.size())
        return all;
    QList<MediaFile> files;
    files.reserve(rows.size());
    for (qsizetype row : rows)
        files.append(all.at(row));
    return files;
}

} // namespace

// The per-root hash is flattened once, and the flattened form is passed on to the constructor
// below.
RebalanceDialog::RebalanceDialog(const QHash<QString, QString>& roots,
                                 const QHash<QString, QList<MediaFile>>& filesByRoot, const QString& initialVolume,
                                 QWidget* parent)
    : RebalanceDialog(roots, scannedFrom(filesByRoot), initialVolume, parent)
{
}

RebalanceDialog::RebalanceDialog(const QHash<QString, QString>& roots, const ScannedFiles& files,
                                 const QString& initialVolume, QWidget* parent)
    : QDialog(parent)
    , volumeRoots(roots)
    , scanned(files)
{
    setUpWindow(tr("Rebalance"));

    rebalancer = new Rebalancer(this);
    connect(rebalancer, &Rebalancer::progress, this, &RebalanceDialog::onProgress);
    connect(rebalancer, &Rebalancer::log, this, &RebalanceDialog::logMessage);
    connect(rebalancer, &Rebalancer::finished, this, &RebalanceDialog::onFinished);
    connect(rebalancer, &Rebalancer::aborted, this, &RebalanceDialog::onAborted);
    // Finished plans and folder recounts both come back through these watchers on the dialog's
    // thread.
    connect(&planWatcher, &QFutureWatcher<RebalancePlan>::finished, this, &RebalanceDialog::onPlanReady);
    connect(&countWatcher, &QFutureWatcher<QHash<MxfFolderId, int>>::finished, this,
            &RebalanceDialog::onFolderCountsReady);

    buildUi();

    QStringList labels = volumeRoots.keys();
    std::sort(labels.begin(), labels.end());
    {
        // Signals stay blocked while the combo fills, so filling it starts no plan;
        // recomputePlan() below runs exactly once, for the chosen volume.
        const QSignalBlocker blocker(volumeCombo);
        volumeCombo->addItems(labels);
        const qsizetype initial = labels.indexOf(initialVolume);
        // An initialVolume that is not among the labels falls back to the first label in sorted
        // order.
        volumeCombo->setCurrentIndex(initial >= 0 ? int(initial) : 0);
    }
    recomputePlan();
}

RebalanceDialog::RebalanceDialog(const RebalancePlan& demoPlan, QWidget* parent)
    : QDialog(parent)
    , plan(demoPlan)
    , demo(true)
{
    // Demo mode shows the given plan as it stands and moves no files. No Rebalancer is made here,
    // and the volume cannot be changed.
    setUpWindow(tr("Rebalance (Demo)"));

    demoTimer = new QTimer(this);
    // 33 ms gives about thirty progress ticks a second.
    demoTimer->setInterval(33);
    connect(demoTimer, &QTimer::timeout, this, &RebalanceDialog::onDemoTick);

    buildUi();
    {
        const QSignalBlocker blocker(volumeCombo);
        volumeCombo->addItem(plan.volumeName);
        volumeCombo->setCurrentIndex(0);
        volumeCombo->setEnabled(false);
    }
    renderPlan();
}

RebalanceDialog::~RebalanceDialog() = default;

void RebalanceDialog::setUpWindow(const QString& title)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::Tool);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setMinimumSize(720, 540);
    resize(860, 640);
    fitToScreen(this);
}

void RebalanceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void RebalanceDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* intro = new QLabel(
        tr("<p style='%1'>Avid performance can degrade once a MediaFiles folder holds more than 5,000 files.</p>"
           "<p style='%2'>Rebalance keeps each clip's relatives together — and in a Nexis environment, each "
           "workstation's folders stay separate.</p>")
            .arg(QStringLiteral("margin: 0 0 10px 0; line-height: 140%;"),
                 QStringLiteral("margin: 0; line-height: 140%;")));
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(8);
    volumeRow->addWidget(new QLabel(tr("Volume:")));
    volumeCombo = new QComboBox;
    volumeCombo->setObjectName(QStringLiteral("volumeCombo"));
    volumeCombo->setMinimumWidth(220);
    volumeRow->addWidget(volumeCombo);
    volumeRow->addStretch();
    layout->addLayout(volumeRow);

    summaryLabel = new QLabel;
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    summaryLabel->setTextFormat(Qt::RichText);
    QFont summaryFont = summaryLabel->font();
    summaryFont.setPointSizeF(summaryFont.pointSizeF() + 2);
    summaryLabel->setFont(summaryFont);
    layout->addWidget(summaryLabel);

    cardScroll = new QScrollArea;
    cardScroll->setObjectName(QStringLiteral("cardScroll"));
    cardScroll->setFrameShape(QFrame::NoFrame);
    cardScroll->setWidgetResizable(true);
    cardScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only the card list's scroll bar takes the Fusion style. The dialog owns the style object,
    // because setStyle does not take ownership. If the style cannot be created, the default stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(this);
        cardScroll->verticalScrollBar()->setStyle(fusion);
    }
    cardContainer = new QWidget;
    cardContainer->setObjectName(QStringLiteral("cardContainer"));
    cardGrid = new QGridLayout(cardContainer);
    cardGrid->setContentsMargins(4, 4, 4, 4);
    cardGrid->setSpacing(8);
    cardGrid->setAlignment(Qt::AlignTop);
    // Three equal columns; renderPlan() fills them three cards per row.
    for (int column = 0; column < 3; ++column)
        cardGrid->setColumnStretch(column, 1);
    cardScroll->setWidget(cardContainer);
    layout->addWidget(cardScroll, 1);

    auto* progressRow = new QHBoxLayout;
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressLabel = new QLabel;
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setMinimumWidth(220);
    progressBar->hide();
    progressLabel->hide();
    progressRow->addWidget(progressBar, 1);
    progressRow->addWidget(progressLabel);
    layout->addLayout(progressRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    rebalanceButton = new QPushButton(tr("Rebalance"));
    rebalanceButton->setObjectName(QStringLiteral("rebalanceButton"));
    rebalanceButton->setDefault(true);
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(rebalanceButton);
    layout->addLayout(buttonRow);

    connect(volumeCombo, &QComboBox::currentIndexChanged, this, &RebalanceDialog::onVolumeChanged);
    connect(rebalanceButton, &QPushButton::clicked, this, &RebalanceDialog::onRebalanceClicked);
    connect(cancelButton, &QPushButton::clicked, this, &RebalanceDialog::onCancelClicked);
}

void RebalanceDialog::recomputePlan()
{
    // Demo mode never recomputes, and an empty combo has no volume to plan.
    if (demo || volumeCombo->count() == 0)
        return;
    const QString label = volumeCombo->currentText();
    // The old scan no longer describes a volume the finished run has changed, so that volume gets
    // no new plan.
    if (finishedRun && label == runVolumeName) {
        showRescanNeeded(label);
        return;
    }
    const QString root = volumeRoots.value(label);
    // Copies of the list and of the row numbers go into the task, so the worker reads its own
    // while the dialog keeps the originals.
    const QList<MediaFile> all = scanned.files;
    const QList<qsizetype> rows = scanned.rowsByRoot.value(root);

    cardScroll->setEnabled(false);
    // After a run the button reads Close, so it stays enabled while a plan for another volume is
    // computed.
    if (!finishedRun)
        rebalanceButton->setEnabled(false);
    summaryLabel->setText(tr("Computing plan..."));
    planWatcher.setFuture(QtConcurrent::run(
        [root, label, all, rows] { return Rebalancer::computePlan(root, label, filesAt(all, rows)); }));
}

// The scan no longer says what lies on a volume the run has changed: no plan
// is made from it until the window has scanned it again.
void RebalanceDialog::showRescanNeeded(const QString& label)
{
    // The emptied plan has no moves and the cards are removed. The root stays set, because
    // onFolderCountsReady compares against it.
    plan = RebalancePlan();
    plan.mxfRoot = volumeRoots.value(label);
    plan.volumeName = label;
    clearCards();
    cardScroll->setEnabled(true);
    summaryLabel->setText(
        tr("'%1' has been rebalanced: close this window to scan it again before a new plan.").arg(label));
}

void RebalanceDialog::onPlanReady()
{
    // A plan that arrives for the run's volume once the run has finished is dropped, and the
    // rescan notice stays.
    if (finishedRun && volumeCombo->currentText() == runVolumeName)
        return;
    plan = planWatcher.result();
    cardScroll->setEnabled(true);
    renderPlan();
}

void RebalanceDialog::renderPlan()
{
    const QSet<MxfFolderId> affected = affectedFolders();
    // A plan with no moves shows only the balanced message and no totals.
    if (!plan.moves.isEmpty())
        updateSummary(int(plan.moves.size()), int(affected.size()), int(plan.newFolders.size()), false);
    else
        summaryLabel->setText(tr("The Force is balanced..."));

    clearCards();

    QList<RebalanceFolder> ordered = plan.folders;
    // Numbered folders come first, ordered by prefix and then by number; the others follow,
    // ordered by name.
    std::sort(ordered.begin(), ordered.end(), [](const RebalanceFolder& a, const RebalanceFolder& b) {
        if (a.isNumbered != b.isNumbered)
            return a.isNumbered;
        if (!a.isNumbered)
            return a.name < b.name;
        if (a.id.prefix != b.id.prefix)
            return a.id.prefix < b.id.prefix;
        return a.id.number < b.id.number;
    });
    int position = 0;
    for (const RebalanceFolder& folder : std::as_const(ordered)) {
        auto* card = new FolderCard(cardContainer);
        card->setFromPlan(folder);
        // The grid fills row by row, three to a row: position 4 lands in row 1, column 1.
        cardGrid->addWidget(card, position / 3, position % 3);
        ++position;
        // Only numbered folders go into cards, because live counts and recounts are keyed on
        // folder ids.
        if (folder.isNumbered)
            cards.insert(folder.id, card);
    }
    // After a run the Close button stays usable. Before a run, only a plan with moves and no run
    // in progress enables it.
    rebalanceButton->setEnabled(finishedRun || (!plan.moves.isEmpty() && !running));
}

void RebalanceDialog::clearCards()
{
    // Items are taken from the front until the grid is empty. Widgets are deleted later and nested
    // layouts are cleared before their item is freed. The card map is cleared at the end, because
    // its pointers go away with the widgets.
    while (QLayoutItem* item = cardGrid->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* nested = item->layout())
            clearLayout(nested);
        delete item;
    }
    cards.clear();
}

void RebalanceDialog::updateSummary(int files, int folders, int newFolders, bool moved)
{
    // moved switches the wording to past tense for the summary shown after a run.
    const QString filesWord = moved ? (files == 1 ? tr("file moved") : tr("files moved"))
                                    : (files == 1 ? tr("file moving") : tr("files moving"));
    const QString separator = QStringLiteral("&nbsp;&nbsp;|&nbsp;&nbsp;");
    summaryLabel->setText(QStringLiteral("<b>%1</b> %2%3<b>%4</b> %5%6<b>%7</b> %8")
                              .arg(separated(files), filesWord, separator, separated(folders),
                                   folders == 1 ? tr("folder affected") : tr("folders affected"), separator,
                                   separated(newFolders), newFolders == 1 ? tr("new folder") : tr("new folders")));
}

// Collects every move's target, plus its source folder. The source is parsed only when a move's
// folder differs from the previous move's, so a run of moves out of one folder costs a single
// parse. A source path that yields no folder id adds nothing.
QSet<MxfFolderId> RebalanceDialog::affectedFolders() const
{
    QSet<MxfFolderId> affected;
    QStringView lastFolder;
    for (const RebalanceMove& move : plan.moves) {
        affected.insert(move.target);
        const QStringView folder = QStringView(move.srcPath).left(move.srcPath.lastIndexOf(QLatin1Char('/')));
        if (!lastFolder.isNull() && folder == lastFolder)
            continue;
        lastFolder = folder;
        if (const std::optional<MxfFolderId> source = MxfFolderId::fromFilePath(move.srcPath))
            affected.insert(*source);
    }
    return affected;
}

void RebalanceDialog::onRebalanceClicked()
{
    // After a run the button reads Close and simply accepts the dialog.
    if (finishedRun) {
        accept();
        return;
    }
    // Nothing starts while a run is going or when the plan has no moves.
    if (running || plan.moves.isEmpty())
        return;

    if (!demo) {
        QMessageBox confirm(
            QMessageBox::Question, tr("Confirm Rebalance"),
            tr("This will move %1 file(s) and create %2 new folder(s) on '%3'.")
                    .arg(separated(plan.moves.size()), separated(plan.newFolders.size()), plan.volumeName)
                + QStringLiteral("\n\n")
                + tr("Quit Avid Media Composer first — it must not have these files open. Avid "
                     "will rebuild its media database on next project open."),
            QMessageBox::NoButton, this);
        // Declining the confirmation leaves everything as it was.
        if (!confirmAction(confirm, tr("Rebalance"), QMessageBox::AcceptRole))
            return;

        // Without a writable journal the user has to confirm a second time, through a
        // destructive-role button.
        if (!OpLog::canWrite()) {
            QMessageBox warning(QMessageBox::Warning, tr("No crash protection"),
                                tr("ClipHarbour can't write its safety journal (the record used to undo an "
                                   "interrupted operation). Check free space and permissions on your system disk.")
                                    + QStringLiteral("\n\n")
                                    + tr("If this rebalance is interrupted, moves cannot be rolled back "
                                         "automatically. Continue anyway?"),
                                QMessageBox::NoButton, this);
            if (!confirmAction(warning, tr("Continue Anyway"), QMessageBox::DestructiveRole))
                return;
        }
    }

    running = true;
    didRunFlag = true;
    // The volume is remembered so that it shows the rescan notice once the run has finished.
    runVolumeName = plan.volumeName;

    volumeCombo->setEnabled(false);
    cardScroll->setEnabled(false);
    progressBar->setRange(0, int(plan.moves.size()));
    progressBar->setValue(0);
    progressBar->show();
    progressLabel->setText(tr("Starting..."));
    progressLabel->show();
    rebalanceButton->setText(tr("Rebalancing..."));
    rebalanceButton->setEnabled(false);
    cancelButton->setText(tr("Cancel"));

    // The count tables must be ready before the first progress report arrives.
    beginLiveCounts();

    if (demo) {
        demoClock.start();
        demoTimer->start();
    } else {
        rebalancer->executeAsync(plan);
    }
}

void RebalanceDialog::beginLiveCounts()
{
    // Seeds liveCounts with each numbered folder's planned count. It also fills moveSources with
    // one source id per move, in the same order as the moves, so advanceLiveCounts only has to
    // index them.
    progressSeen = 0;
    liveCounts.clear();
    for (const RebalanceFolder& folder : std::as_const(plan.folders)) {
        if (folder.isNumbered)
            liveCounts.insert(folder.id, folder.mxfCount);
    }
    moveSources.clear();
    moveSources.reserve(plan.moves.size());
    adviseLargeBuffer(moveSources.data(), std::size_t(plan.moves.size()) * sizeof(MxfFolderId));
    QString lastPath;
    MxfFolderId lastSource;
    for (const RebalanceMove& move : std::as_const(plan.moves)) {
        // Moves out of one folder mostly come in runs; parse each path once.
        if (lastPath.isNull() || move.srcPath != lastPath) {
            lastPath = move.srcPath;
            // A path that does not parse stores a default id; advanceLiveCounts counts a file as
            // leaving only when its id has a positive number.
            lastSource = MxfFolderId::fromFilePath(move.srcPath).value_or(MxfFolderId());
        }
        moveSources.append(lastSource);
    }
}

void RebalanceDialog::onProgress(int current, int total, QString detail)
{
    // A report with no total keeps the bar's current range.
    if (total > 0)
        progressBar->setRange(0, total);
    progressBar->setValue(current);
    // For example "1,200 / 5,000  " followed by the detail, with counts grouped by the number
    // locale.
    progressLabel->setText(QStringLiteral("%1 / %2  %3").arg(separated(current), separated(total), detail));
    advanceLiveCounts(current);
}

namespace {

// Consecutive moves mostly share their folders: a run of equal ids touches
// the count table once.
struct CountRun
{
    // Folder of the pending run; it is meaningful only while delta is nonzero.
    MxfFolderId id;
    int delta = 0;

    // A different id flushes the pending delta first, and a zero delta then takes the new id.
    // Example: sources A, A, B add -2 to A once and leave -1 pending for B until the next flush.
    void add(const MxfFolderId& next, int step, QHash<MxfFolderId, int>& counts, QSet<MxfFolderId>& noted)
    {
        if (delta != 0 && !(next == id))
            flush(counts, noted);
        if (delta == 0)
            id = next;
        delta += step;
    }

    void flush(QHash<MxfFolderId, int>& counts, QSet<MxfFolderId>& noted)
    {
        if (delta == 0)
            return;
        counts[id] += delta;
        noted.insert(id);
        delta = 0;
    }
};

} // namespace

void RebalanceDialog::advanceLiveCounts(int current)
{
    // Reports at or below what has already been applied are ignored, so a repeated or late report
    // never counts twice.
    if (current <= progressSeen)
        return;
    // A current beyond the plan's moves is clamped to their count.
    const int end = int(std::min<qsizetype>(current, plan.moves.size()));
    QSet<MxfFolderId> noted;
    CountRun leaving;
    CountRun arriving;
    // Read-only access: the plan may share its moves with the caller's copy.
    const QList<RebalanceMove>& moves = plan.moves;
    for (int i = progressSeen; i < end; ++i) {
        const MxfFolderId& source = moveSources.at(i);
        // Only sources with a positive number lose a file; arrivals are always counted on the
        // target.
        if (source.number > 0)
            leaving.add(source, -1, liveCounts, noted);
        arriving.add(moves.at(i).target, +1, liveCounts, noted);
    }
    // The runs still pending at the end of the range are applied here.
    leaving.flush(liveCounts, noted);
    arriving.flush(liveCounts, noted);
    progressSeen = end;
    // Only cards whose counts changed are updated.
    for (const MxfFolderId& id : std::as_const(noted)) {
        if (FolderCard* card = cards.value(id))
            card->setCurrentCount(liveCounts.value(id, 0));
    }
}

void RebalanceDialog::onFinished(int succeeded, int failed, bool cancelled)
{
    running = false;
    volumeCombo->setEnabled(true);
    cardScroll->setEnabled(true);
    // The label keeps the final moved and failed totals, and the bar stays visible.
    progressLabel->setText((cancelled ? tr("Cancelled — %1 moved, %2 failed") : tr("Done — %1 moved, %2 failed"))
                               .arg(separated(succeeded), separated(failed)));
    // The summary now counts only the moves that succeeded.
    updateSummary(succeeded, int(affectedFolders().size()), int(plan.newFolders.size()), true);
    // The moves dealt with since the last progress report.
    advanceLiveCounts(succeeded + failed);
    // Only a run that made every move leaves the planned counts on disk.
    if (!cancelled && failed == 0) {
        // Each card takes its projected count and loses its change line.
        for (FolderCard* card : std::as_const(cards))
            card->commit();
    } else if (failed > 0 && !demo) {
        // A cancelled run with no failures keeps its live counts, which already match the moves
        // that were made. A demo run touches no files, so it has nothing to recount.
        recountFolders();
    }
    // From here on the button closes the window, and this volume gets no new plan.
    finishedRun = true;
    rebalanceButton->setText(tr("Close"));
    rebalanceButton->setEnabled(true);
    // Cancel is hidden once the run is over.
    cancelButton->hide();
}

// A failed move left its file where it was, which the live counts cannot
// tell: the cards show what the folders hold.
void RebalanceDialog::recountFolders()
{
    // The root and the ids are captured by value, because the task runs on a worker thread.
    const QString root = plan.mxfRoot;
    const QList<MxfFolderId> ids = cards.keys();
    countWatcher.setFuture(QtConcurrent::run([root, ids] {
        QHash<MxfFolderId, int> counts;
        // On the worker, each numbered folder's files that pass isListedMediaFileName are counted
        // under the plan's root.
        for (const MxfFolderId& id : ids)
            counts.insert(
                id, countFolderFiles(root + QLatin1Char('/') + MxfFolderId::folderName(id), isListedMediaFileName));
        return counts;
    }));
}

void RebalanceDialog::onFolderCountsReady()
{
    // Counts for a root other than the run volume's are dropped; choosing another volume replaces
    // plan.mxfRoot.
    if (plan.mxfRoot != volumeRoots.value(runVolumeName))
        return;
    const QHash<MxfFolderId, int> counts = countWatcher.result();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        liveCounts.insert(it.key(), it.value());
        if (FolderCard* card = cards.value(it.key()))
            card->setCurrentCount(it.value());
    }
}

void RebalanceDialog::onAborted(QString reason)
{
    // Puts the window back to its state before the run: the buttons are restored, progress is
    // hidden and the same plan can be started again; finishedRun is not set here.
    running = false;
    volumeCombo->setEnabled(true);
    cardScroll->setEnabled(true);
    progressBar->hide();
    progressLabel->hide();
    rebalanceButton->setText(tr("Rebalance"));
    rebalanceButton->setEnabled(!plan.moves.isEmpty());
    cancelButton->setEnabled(true);
    cancelButton->setText(tr("Cancel"));
    QMessageBox::warning(this, tr("Rebalance Aborted"), reason, QMessageBox::Ok);
}

void RebalanceDialog::onCancelClicked()
{
    // With no run in progress, Cancel simply closes the window.
    if (!running) {
        QDialog::reject();
        return;
    }
    if (demo) {
        // A demo stops at once and reports the bar's value as the number of files moved.
        demoTimer->stop();
        onFinished(progressBar->value(), 0, true);
        return;
    }
    // A real run is only asked to stop. The button stays disabled until onFinished hides it or
    // onAborted enables it again.
    rebalancer->worker.stopRequested.store(true);
    cancelButton->setEnabled(false);
    cancelButton->setText(tr("Cancelling..."));
}

void RebalanceDialog::reject()
{
    // During a run, Escape and closing the window become a cancel request and the window stays
    // open.
    if (running) {
        onCancelClicked();
        return;
    }
    QDialog::reject();
}

void RebalanceDialog::onVolumeChanged(int)
{
    // Volume changes during a run are ignored, and the combo is disabled then anyway.
    if (!running)
        recomputePlan();
}

void RebalanceDialog::onDemoTick()
{
    const int moves = int(plan.moves.size());
    // Progress is elapsed time over five seconds: at 2,500 ms into a 400-move plan the fraction is
    // 0.5, so 200 moves are reported.
    const double fraction = std::min(1.0, demoClock.elapsed() / 5000.0);
    onProgress(int(moves * fraction), moves, QStringLiteral("(simulated)"));
    // The last tick reports every move as made, with no failures.
    if (fraction >= 1.0) {
        demoTimer->stop();
        onFinished(moves, 0, false);
    }
}
