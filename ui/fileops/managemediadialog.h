#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/mediafile.h"
#include "ops/mediamanager.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

// Collects what to do with the selected media: copy, move or delete, where to,
// whether to rebuild the Avid folder tree there, and what to do with files that
// already exist. It previews every destination and checks the destination on
// the thread pool; the caller reads the choices after exec() returns.
class ManageMediaDialog : public QDialog
{
    Q_OBJECT

public:
    // One preview row of a copy or move with a destination, in file order.
    struct PreviewRow
    {
        QTreeWidgetItem* item = nullptr;
        QString src;
        QString dst;
        bool firstOfDuplicates = false;
        bool laterDuplicate = false;
    };

    // The destination check's answer, aligned with the preview rows.
    struct DestCheckResult
    {
        QList<bool> exists;
        QStringList copyNames;
        // The row's destination is its source file itself.
        QList<bool> ownPlace;
        // Why the destination folder takes no new file; empty when it does.
        QString writeError;
    };

    // What the dialog is to do with the files.
    enum Operation : int {
        Copy = 0,
        Move = 1,
        Delete = 2,
    };
    Q_ENUM(Operation)

    // initialOperation: an Operation; any other value opens on Copy.
    ManageMediaDialog(const QList<MediaFile>& files, QWidget* parent, int initialOperation);
    ~ManageMediaDialog() override;

    Operation operation() const;
    QString destination() const;
    bool preserveStructure() const;
    QHash<QString, MediaManager::ConflictPolicy> conflictPolicies() const;
    // The files the run is for: those selected, less any whose volume went
    // while the dialog was open.
    const QList<MediaFile>& selectedMedia() const { return files; }

    // The volumes at `roots` went while the dialog was open: the files at
    // `paths` leave the preview and the run, and the dialog says so.
    void dropGoneFiles(const QSet<QString>& paths, const QStringList& roots);

    // Runs on a pool thread: existence of every destination and, for rows
    // that exist or repeat an earlier row's destination, the first free
    // ".Copy.NN" name; with `srcs`, also which rows would land on their own
    // source; with `destFolder`, whether a file can be written there (a
    // hidden probe file is made and removed). Touches nothing but the disk.
    static DestCheckResult checkDestinations(QStringList dsts, QList<bool> laterFlags, QStringList srcs = {},
                                             QString destFolder = {});

private slots:
    void onChooseDestination();
    void onOperationChanged();
    void onGlobalConflictPolicyChanged(int index);
    void onDestCheckFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    QWidget* makeOperationRow(QRadioButton* button, const QString& explanation);
    void updatePreview();
    void updateSummary();
    void updateRowConflict(QTreeWidgetItem* item, const QString& dst, int policy, const QString* precomputedName);
    void onRowPolicyChanged(QTreeWidgetItem* item, const QString& dst, QComboBox* combo);
    void syncGlobalPolicyCombo();
    QString operationName(Operation op) const;

    QList<MediaFile> files;
    QRadioButton* copyRadio = nullptr;
    QRadioButton* moveRadio = nullptr;
    QRadioButton* deleteRadio = nullptr;
    QButtonGroup* operationGroup = nullptr;
    QLineEdit* destEdit = nullptr;
    QPushButton* chooseButton = nullptr;
    QGroupBox* destinationBox = nullptr;
    QCheckBox* preserveCheck = nullptr;
    QLabel* errorLabel = nullptr;
    QGroupBox* conflictsBox = nullptr;
    QComboBox* globalPolicyCombo = nullptr;
    QTreeWidget* previewTree = nullptr;
    QLabel* summaryLabel = nullptr;
    // Says which files left because their volume went; hidden until then.
    QLabel* goneLabel = nullptr;
    int goneCount = 0;
    QStringList goneRoots;
    QHash<QString, QComboBox*> rowCombos;
    QPushButton* cancelButton = nullptr;
    QPushButton* actionButton = nullptr;
    QFutureWatcher<DestCheckResult>* checkWatcher = nullptr;
    QList<PreviewRow> rows;
    int generation = 0;
    int checkGeneration = -1;
    bool checking = false;
    // The last destination check's finding on the folder; empty when it
    // takes files or no check has answered yet.
    QString destWriteError;
};
