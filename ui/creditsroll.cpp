/*
 * The constructor fixes the frame's size and lays the content out once. Start only arms a timer
 * when the content overflows, and each tick either moves the content or wraps it.
 */
#include "ui/creditsroll.h"

#include <QLabel>
#include <QTimer>

CreditsRoll::CreditsRoll(QWidget* content, QLabel* end, QWidget* parent)
    : QWidget(parent)
    , contentWidget(content)
    , endLabel(end)
{
    setFixedSize(340, 170);
    contentWidget->setParent(this);
    contentWidget->setFixedWidth(340);
    contentWidget->adjustSize();
    contentWidget->move(0, 0);
}

bool CreditsRoll::needsScrolling() const
{
    return contentWidget->height() > height();
}

QTimer* CreditsRoll::start(QObject* owner)
{
    if (!needsScrolling())
        return nullptr;
    auto* timer = new QTimer(owner);
    timer->setInterval(30);
    connect(timer, &QTimer::timeout, this, &CreditsRoll::creditsScrollTick);
    QTimer::singleShot(1500, timer, qOverload<>(&QTimer::start));
    return timer;
}

void CreditsRoll::creditsScrollTick()
{
    int y = contentWidget->y();
    // The content wraps once its last row has passed the top: with 400-pixel content, at y = -400
    // that row sits at -1, so it restarts at y = 170.
    if (y + contentWidget->height() - 1 < 0) {
        y = height();
        if (wraps == 0) {
            endLabel->show();
            contentWidget->adjustSize();
        }
        ++wraps;
    } else {
        --y;
    }
    contentWidget->move(0, y);
}
