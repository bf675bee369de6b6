/*
 * Drives modal windows from a 10 ms timer. Each tick looks at the active modal widget: it runs the
 * first expected step if that window matches, and otherwise records it as a stray and closes it.
 * Steps are met strictly in order, so a later step never runs before an earlier one has matched.
 * The driver does nothing until start() is called.
 */
#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

namespace {

// A match on object name, class name or window title, so one string can find a window whichever of
// the three a test knows.
bool matches(const QWidget* widget, const QString& match)
{
    return widget->objectName() == match || QLatin1String(widget->metaObject()->className()) == match
        || widget->windowTitle() == match;
}

} // namespace

ModalDriver::ModalDriver(Handled handled)
    : handled(handled)
{
    timer.setInterval(10);
    // The timer keeps firing inside nested event loops that modal exec() calls run, which is how a
    // window opened inside a step is still reached.
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { drive(); });
}

void ModalDriver::expect(const QString& match, std::function<void(QWidget*)> act, std::function<bool(QWidget*)> ready)
{
    steps.append({match, std::move(act), std::move(ready)});
}

void ModalDriver::start()
{
    timer.start();
}

void ModalDriver::stop()
{
    timer.stop();
}

void ModalDriver::clear()
{
    steps.clear();
    strays.clear();
}

void ModalDriver::clearUnexpected()
{
    strays.clear();
}

QStringList ModalDriver::takePending()
{
    QStringList pending;
    for (const Step& step : std::as_const(steps))
        pending.append(step.match);
    steps.clear();
    return pending;
}

void ModalDriver::drive()
{
    // A step's act can open its own modal loop, and the timer fires inside it; without this guard
    // the nested tick would act on windows while the outer step is still running.
    if (driving)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // The progress dialog is never touched, so long work behind it is neither cancelled nor
    // recorded as a stray.
    if (!modal || !modal->isVisible() || modal->objectName() == QLatin1String("progress"))
        return;
    driving = true;
    // Resets the flag on every return below, including the early ones.
    auto done = qScopeGuard([this] { driving = false; });
    if (!steps.isEmpty() && matches(modal, steps.first().match)) {
        // A step whose window is not ready yet stays first in the list and is tried again on a
        // later tick.
        if (steps.first().ready && !steps.first().ready(modal))
            return;
        const Step step = steps.takeFirst();
        // Remembered so that, in WaitedOn mode, this window is not closed as a stray while it
        // stays the active modal one behind a nested box.
        met.append(modal);
        // A QPointer because act may close or delete the window; the check below then sees null
        // instead of a dangling pointer.
        QPointer<QWidget> acted = modal;
        step.act(modal);
        // A failed check inside the step must not leave its window waiting.
        if (QTest::currentTestFailed() && acted && acted->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(acted.data()))
                dialog->reject();
        }
        return;
    }
    // In Flagged mode a window already handled that is still modal falls through and is recorded
    // and closed like any other.
    if (handled == Handled::WaitedOn) {
        for (const QPointer<QWidget>& seen : std::as_const(met)) {
            if (seen == modal)
                return;
        }
    }
    strays.append(modal->objectName() + QLatin1Char('/') + QLatin1String(modal->metaObject()->className())
                  + QLatin1Char('/') + modal->windowTitle());
    // A message box is closed through its default button or, without one, its first button; a
    // plain dialog is rejected. Other modal widgets are only recorded.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        if (button)
            button->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}
