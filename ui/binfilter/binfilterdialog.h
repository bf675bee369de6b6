#pragma once

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "readers/avbreader.h"
#include "ui/binfilter/filterstep.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QMimeData;
class QPushButton;

// The modeless tool window of the bin filter: loaded Avid bins with their
// ticks, the three set operations and the chain of applied steps. Every change
// of the chain is announced through filterChainChanged.
class BinFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BinFilterDialog(QWidget* parent = nullptr);
    ~BinFilterDialog() override;

    void addBin(const QString& path);
    void applyOperation(BinFilterOp op);
    void clearSteps();
    void recomputeChain();
    void updateStatus();

    int tickedCount() const;
    QStringList tickedBinNames() const;
    QSet<QString> tickedMobIds() const;
    QSet<QString> loadedMobIds() const;

    const QList<AvbBin>& loadedBins() const { return bins; }
    const QList<FilterStep>& chain() const { return steps; }

    // Item data of a listed bin that could not be read to its end.
    static constexpr int damagedRole = Qt::UserRole + 1;

signals:
    void filterChainChanged(bool isActive, QSet<QString> acceptedMobs, QStringList binNames);
    // A bin file that was not taken whole, for the console.
    void binLog(QtMsgType level, QString message);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onAddBinsClicked();
    void onRemoveSelectedBinsClicked();
    void onIntersectClicked();
    void onSubtractClicked();
    void onAddClicked();
    void onRemoveStep(int index);
    void maybeAutoIntersect();

private:
    void rebuildStepsList();
    int wholeBinCount() const;
    void removeStepAt(int index);
    static bool holdsBinFiles(const QMimeData* data);

    QList<AvbBin> bins;
    QList<FilterStep> steps;
    QListWidget* binList = nullptr;
    QLabel* statusLabel = nullptr;
    QListWidget* stepsList = nullptr;
    QLabel* hintLabel = nullptr;
    QPushButton* intersectButton = nullptr;
    QPushButton* subtractButton = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* doneButton = nullptr;
};
