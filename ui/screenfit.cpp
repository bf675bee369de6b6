/*
 * Keeps top-level windows inside the available area of their screen. fitToScreen installs a
 * ScreenFitter event filter, parented to the window and found again by its object name, so repeat
 * calls do nothing. The filter runs fitNow on each Show of the window. fitNow first puts an
 * oversized dialog's layout into a scroll area, then bounds the minimum and size to the room left
 * after the frame, and finally clamps the position so the whole frame lies on the area.
 * frameMarginsOf and screenRoomFor supply the frame and room that every step measures against.
 */
#include "ui/screenfit.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr char scrolledContentName[] = "screenFitContent";
constexpr char fitterName[] = "screenFitter";

QRect availableAreaOf(const QWidget* window)
{
    // Falls back to the primary screen before the window has one; with no screen at all the rect
    // is empty, and fitNow then leaves the window as it is.
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A row of buttons only (and room between them).
bool holdsButtonsOnly(QLayout* row)
{
    // Spacers are skipped and a nested layout or any non-button widget fails the test; a row of
    // spacers only returns false, so it is never taken as closing buttons.
    bool anyButton = false;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        if (item->spacerItem())
            continue;
        if (!qobject_cast<QAbstractButton*>(item->widget()))
            return false;
        anyButton = true;
    }
    return anyButton;
}

// Takes the dialog's closing buttons out of its layout: its last item, when
// that is a button box or a row of buttons only. Null where there is none.
QLayoutItem* takeClosingButtons(QLayout* layout)
{
    auto* box = qobject_cast<QBoxLayout*>(layout);
    // Only a box layout is searched, since only its last item is well defined; other layouts keep
    // their buttons inside the scrolled content.
    if (!box || box->count() == 0)
        return nullptr;
    QLayoutItem* last = box->itemAt(box->count() - 1);
    const bool closing = qobject_cast<QDialogButtonBox*>(last->widget())
                         || (last->layout() && holdsButtonsOnly(last->layout()));
    return closing ? box->takeAt(box->count() - 1) : nullptr;
}

// Puts the dialog's layout, with everything in it, into a scroll area that
// becomes the dialog's content; its closing buttons stay below the area, in
// view however the rest is scrolled.
void scrollContent(QWidget* dialog)
{
    QLayout* layout = dialog->layout();
    if (!layout || dialog->findChild<QWidget*>(QLatin1String(scrolledContentName), Qt::FindDirectChildrenOnly))
        return;
    // Read before the layout moves, so the button row below the scroll area can keep the layout's
    // left, right and bottom margins.
    const QMargins margins = layout->contentsMargins();
    QLayoutItem* closing = takeClosingButtons(layout);
    auto* content = new QWidget;
    content->setObjectName(QLatin1String(scrolledContentName));
    // A layout moves from one widget to another with its widgets.
    content->setLayout(layout);
    auto* area = new QScrollArea(dialog);
    area->setObjectName(QStringLiteral("screenFitScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    // Resizable, so the content stretches to fill the viewport when there is room, and a scroll
    // bar shows only when the area is smaller than the content needs.
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* outer = new QVBoxLayout(dialog);
    // Zero margins let the scroll area reach the dialog's edges, because the moved layout still
    // carries its own margins inside the content.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    if (closing) {
        auto* row = new QVBoxLayout;
        row->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
        // A row layout moves across whole; a lone widget such as a button box is added afresh, so
        // its old layout item is deleted, while the widget itself lives on.
        if (QLayout* buttons = closing->layout()) {
            row->addLayout(buttons);
        } else {
            row->addWidget(closing->widget());
            delete closing;
        }
        outer->addLayout(row);
    }
    // Lays out the new structure now, so the sizes fitNow reads next come from it rather than from
    // the old layout.
    outer->activate();
}

void fitNow(QWidget* window)
{
    // Maximized and full-screen windows are sized by the window system and left alone.
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QRect available = availableAreaOf(window);
    if (available.isEmpty())
        return;
    const QSize room = screenRoomFor(window);
    // For example, with room 1280×680 a dialog whose layout needs 900×800 is too tall and gets its
    // content scrolled.
    if (qobject_cast<QDialog*>(window) && window->layout()) {
        const QSize needed = window->layout()->totalMinimumSize();
        if (needed.width() > room.width() || needed.height() > room.height())
            scrollContent(window);
    }
    const QSize minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window->setMinimumSize(minimum.boundedTo(room));
    const QSize size = window->size();
    if (size.width() > room.width() || size.height() > room.height())
        window->resize(size.boundedTo(room));

    const QMargins frame = frameMarginsOf(window);
    const QSize outer = window->size().grownBy(frame);
    // pos() is the frame's top-left corner.
    QPoint at = window->pos();
    // With an area from x 0 to 1919 and an outer width of 1000, the largest x is 920, so a window
    // at x 1500 moves to 920; std::max keeps the upper bound at least the lower one when the frame
    // is wider than the area, pinning the window to the left edge.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height())));
    if (at != window->pos())
        window->move(at);
}

class ScreenFitter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow())
                fitNow(window);
        }
        // Never consumes the event, so the window still handles its own show.
        return false;
    }
};

} // namespace

QMargins frameMarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins reported(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                            frame.bottom() - inner.bottom());
    if (window->isVisible() && !reported.isNull())
        return reported;
    // The estimate used before showing: a frame width of 1 and a title bar of 20 give a border of
    // 3 and margins of 3, 27, 3, 3.
    const int border = window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window) + 2;
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 24);
    return QMargins(border, title + border, border, border);
}

QSize screenRoomFor(const QWidget* window)
{
    const QRect available = availableAreaOf(window);
    const QMargins frame = frameMarginsOf(window);
    // Never smaller than 1×1, so a frame larger than the area still leaves a positive size for
    // boundedTo.
    return available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

void fitToScreen(QWidget* window)
{
    if (!window || window->findChild<QObject*>(QLatin1String(fitterName), Qt::FindDirectChildrenOnly))
        return;
    auto* fitter = new ScreenFitter(window);
    fitter->setObjectName(QLatin1String(fitterName));
    window->installEventFilter(fitter);
    // Already on the screen: fitted now.
    if (window->isVisible())
        fitNow(window);
}
