#pragma once

#include <QItemSelection>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTableView>

#include <functional>
#include <vector>

#include "core/mediafile.h"

class MediaFilterProxy;
class MediaTableModel;

// The media table as the user sees it: the view's look and column widths, the
// memory of the selected files across filter changes and new rows, the
// selection tools (invert, relatives, copy path) and the context menu.
//
// The owner keeps the wiring: it runs the menu's operations (revealRequested,
// copyToRequested, moveToRequested, deleteRequested) and writes `message` to its
// console.
class MediaTableView : public QTableView
{
    Q_OBJECT

public:
    // Shows `proxy`, which must have `model` as its source.
    MediaTableView(MediaTableModel* model, MediaFilterProxy* proxy, QWidget* parent = nullptr);

    // The file behind a visible row; the shared empty record for a row that
    // maps to none.
    const MediaFile& fileAtProxyRow(int row) const;
    // The selected files, a copy of each, in the order of the selection's ranges.
    QList<MediaFile> selectedFiles() const;
    // Visible rows whose whole row is selected, in the order of the selection's
    // ranges, and the source rows behind them.
    QList<int> selectedProxyRows() const;
    std::vector<int> selectedSourceRows() const;
    // One range of whole rows per run of consecutive row numbers.
    QItemSelection selectionFromRows(const QList<int>& rows) const;
    // Rows in the current selection, counted from its ranges.
    qint64 selectedRowCount() const;

    // Runs `change` (one filter of the proxy) and selects again the remembered
    // files that are visible after it.
    void keepSelectionAcross(const std::function<void()>& change);
    // Files leaving the table (moved or deleted) are forgotten.
    void forgetFiles(const QSet<QString>& paths);
    // A new table: nothing is remembered.
    void forgetSelection();

    void invertSelection();
    void selectRelatives();
    void copySelectedPaths();
    void showContextMenu(QPoint pos);

    // Every column to its contents (measured on `sampleRows` rows a column when
    // above 0), none wider than 300 pixels.
    void fitColumns(int sampleRows = 0);

    void setSelectionModel(QItemSelectionModel* selectionModel) override;

signals:
    void message(QtMsgType level, const QString& category, const QString& text);
    void revealRequested();
    void copyToRequested();
    void moveToRequested();
    void deleteRequested();
    // The rows were replaced (a reset of the proxy) and what was remembered of
    // the selection is selected again; selectionChanged may not have come.
    void selectionRestored();

private:
    // The selection is remembered lazily: a user's change only marks the
    // memory stale, and the next filter change takes it from the view as source
    // rows (cheap to map back after the re-filter). The file paths are derived
    // from those rows only when the model's rows are about to change under them.
    void onUserSelectionChanged();
    void snapshotSelection();
    void keepAsPaths();
    void keepAcrossRemoval(const std::vector<bool>& gone);
    bool hasRememberedSelection() const;
    QList<int> rememberedProxyRows() const;
    void onRowsReplaced();
    void selectRemembered();

    // The horizontal header's own selection, always empty (see setSelectionModel).
    QItemSelectionModel* headerSelection = nullptr;

    MediaTableModel* tableModel = nullptr;
    MediaFilterProxy* filterProxy = nullptr;

    QSet<QString> rememberedSelection;
    bool restoringSelection = false;
    bool rememberedStale = false;
    bool rememberedRowsValid = false;
    std::vector<int> rememberedRows;
};
