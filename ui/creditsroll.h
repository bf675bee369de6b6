#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// The framed window of the about box's credits: a fixed 340 x 170 viewport
// over a content widget that scrolls up one pixel per tick and re-enters from
// the bottom; the end label shows from the first wrap on.
class CreditsRoll : public QWidget
{
    Q_OBJECT

public:
    // Takes `content` as its child, placed at (0, 0).
    CreditsRoll(QWidget* content, QLabel* end, QWidget* parent = nullptr);

    bool needsScrolling() const;
    int wrapCount() const { return wraps; }
    QWidget* content() const { return contentWidget; }

    // Starts the roll 1500 ms from now on a 30 ms timer owned by `owner`, when
    // the content is taller than the viewport; returns that timer, or null.
    QTimer* start(QObject* owner);

public slots:
    void creditsScrollTick();

private:
    QWidget* contentWidget;
    QLabel* endLabel;
    int wraps = 0;
};
