/*
 * Polls every 5 ms for the active modal QMessageBox, ignoring boxes whose title differs from a
 * non-empty `title`. Once one shows, it records the box's title and text in `box` and clicks the
 * matching button. The timer then stops and deletes itself.
 */
#include "answernextbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

void answerNextBox(const QString& button, Box* box, const QString& title)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, button, box, title] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown || (!title.isEmpty() && shown->windowTitle() != title))
            return;
        box->title = shown->windowTitle();
        box->text = shown->text();
        box->seen = true;
        for (QAbstractButton* candidate : shown->buttons()) {
            // Ampersands are removed so "&Yes" matches "Yes". If no button matches, the box is
            // still recorded and polling goes on.
            if (candidate->text().remove(QLatin1Char('&')) == button) {
                timer->stop();
                timer->deleteLater();
                candidate->click();
                return;
            }
        }
    });
    timer->start();
}
