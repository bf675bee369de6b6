#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

#include "rebalance/rebalanceplan.h"

// One subfolder of a rebalance plan: its name with markers, a bar scaled to
// 5,000 files showing the current count solid and the way to the projected
// count hatched, the counts and what the plan changes.
class FolderCard : public QFrame
{
    Q_OBJECT

public:
    explicit FolderCard(QWidget* parent = nullptr);
    ~FolderCard() override;

    void setFromPlan(const RebalanceFolder& folder);
    void setCurrentCount(int count);
    void commit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString titleText() const;
    QString countsText() const;
    QString changeText() const;
    int current() const { return currentCount; }
    int projected() const { return projectedCount; }
    // Where paintEvent draws the bar, from the card's own font; the same
    // rectangle for unnumbered folders, which leave it empty.
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title;
    bool numbered = true;
    bool isNew = false;
    bool committed = false;
    int currentCount = 0;
    int projectedCount = 0;
    int startCount = 0;
};
