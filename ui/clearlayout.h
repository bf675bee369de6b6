#pragma once

class QLayout;

// Empties a layout: widgets are scheduled for deletion, nested layouts emptied too.
void clearLayout(QLayout* layout);
