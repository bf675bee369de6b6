/*
 * Doubles every ampersand so Qt shows it as text instead of a mnemonic.
 */
#include "ui/escapemnemonics.h"

QString escapeMnemonics(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
