#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

// Lets the given actions' shortcuts reach the window before the watched
// widget takes the keys for itself: under the X11 key scheme a line edit
// reads Ctrl+E as "end of line" and the shortcut would never fire there.
class MenuShortcutGuard : public QObject
{
public:
    MenuShortcutGuard(QWidget* watched, const QList<QAction*>& guarded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QAction>> actions;
};
