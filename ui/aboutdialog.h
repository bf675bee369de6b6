#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

// The about box, built afresh on every call; modal and deleted when closed.
QDialog* aboutDialog(QWidget* parent);

// A centred heading over a centred bold name (links open in the browser).
void addCreditRow(QVBoxLayout* layout, const QString& heading, const QString& name);

// The logged-in user's name as the system has it, else USER, else USERNAME,
// else the home folder's name; possibly empty.
QString userDisplayName();

// The same choice after the system's answer `systemName`.
QString userDisplayNameAfter(const QString& systemName);
