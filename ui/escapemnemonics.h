#pragma once

#include <QString>

// User text on a button or an action: a single "&" would become a mnemonic,
// vanish from the text and take an Alt shortcut.
QString escapeMnemonics(QString text);
