#pragma once

#include <QMessageBox>
#include <QString>

// Shows `box` with one button `action` of `role` beside Cancel, Cancel being
// the default, so that Return and Esc both decline; true only when `action`
// was clicked. The box brings its own icon, title and text (and may hold
// Cancel already).
bool confirmAction(QMessageBox& box, const QString& action, QMessageBox::ButtonRole role);
