/*
 * Strips a layout down to nothing, recursing into nested layouts before each taken item itself is
 * deleted.
 */
#include "ui/clearlayout.h"

#include <QLayout>
#include <QLayoutItem>
#include <QWidget>

void clearLayout(QLayout* layout)
{
    if (!layout)
        return;
    // takeAt(0) gives null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* nested = item->layout())
            clearLayout(nested);
        delete item;
    }
}
