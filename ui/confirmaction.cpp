/*
 * Adds the action button and reports whether it, rather than Cancel or closing, ended exec.
 */
#include "ui/confirmaction.h"

#include <QPushButton>

bool confirmAction(QMessageBox& box, const QString& action, QMessageBox::ButtonRole role)
{
    QPushButton* button = box.addButton(action, role);
    // Checked first so a box that already holds Cancel does not get a second.
    if (!box.button(QMessageBox::Cancel))
        box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == button;
}
