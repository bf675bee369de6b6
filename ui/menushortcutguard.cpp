/*
 * Filters the ShortcutOverride events of the watched widget. When the pressed keys match a
 * shortcut of an enabled guarded action, the event is consumed here while left unaccepted, so the
 * widget never claims the keys for itself.
 */
#include "ui/menushortcutguard.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

// The guard is parented to the watched widget, so it is deleted along with it.
MenuShortcutGuard::MenuShortcutGuard(QWidget* watched, const QList<QAction*>& guarded)
    : QObject(watched)
{
    for (QAction* action : guarded)
        actions.append(action);
    watched->installEventFilter(this);
}

bool MenuShortcutGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    // A deleted action leaves a null QPointer behind, and the null check skips it.
    for (const QPointer<QAction>& action : std::as_const(actions)) {
        if (action && action->isEnabled() && action->shortcuts().contains(pressed)) {
            // Left unaccepted, the key goes to the shortcut map next.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
