#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Keeps a top-level window within the available area of the screen it opens
// on (a small screen, or a large scale factor): each time it is shown, a
// size or a minimum larger than that area is brought down to it and the
// window is moved inside it. A dialog whose layout needs more room than the
// area has gets its content put in a scroll area, once, so that every part
// of it, its buttons too, can still be reached.
void fitToScreen(QWidget* window);

// The room a window's own area has on its screen: the screen's available
// area less the window's frame.
QSize screenRoomFor(const QWidget* window);

// The window's frame around its own area: as the window system reports it
// once the window is shown, until then a usual title bar and border.
QMargins frameMarginsOf(const QWidget* window);
