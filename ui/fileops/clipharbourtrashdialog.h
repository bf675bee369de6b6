#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

// The notice that a delete went to the program's own trash folder, with the
// offer to open that folder or, after a confirmation naming what is in it,
// to empty it for good.
class ClipHarbourTrashDialog
{
    Q_DECLARE_TR_FUNCTIONS(ClipHarbourTrashDialog)

public:
    using Logger = std::function<void(QtMsgType level, const QString& text)>;

    struct Contents
    {
        int files = 0;
        qint64 bytes = 0;
    };

    // Runs the notice modally over parent; console lines go to log.
    static void run(QWidget* parent, const QString& trashFolderPath, int fileCount, const Logger& log);

    // The notice's informative text, with %1 for the trash folder.
    static QString reasonText(bool networkVolume);

    // Files (hidden ones not listed) anywhere below folder, and their bytes.
    static Contents countContents(const QString& folder);

private:
    static void emptyTrash(QWidget* parent, const QString& trashFolderPath, const Logger& log);
};
