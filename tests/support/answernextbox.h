#pragma once

#include <QString>

// What a message box said, once it has shown.
struct Box
{
    QString title;
    QString text;
    bool seen = false;
};

// Answers the next message box (titled `title`, when given) by clicking the
// button whose text without mnemonic is `button`, and records what it said.
void answerNextBox(const QString& button, Box* box, const QString& title = QString());
