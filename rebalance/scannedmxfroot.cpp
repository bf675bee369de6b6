/*
 * Sorts a scan's files into the MXF roots they lie in, in one pass. A file's folder text is cut
 * from its path and mapped once to a root index, or to -1 when the folder's parent is not named
 * MXF; a root gets its unique label when it is first met.
 */
#include "rebalance/scannedmxfroot.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringView>

#include "core/avidnames.h"

QList<ScannedMxfRoot> groupByMxfRoot(const QList<MediaFile>& files)
{
    QList<ScannedMxfRoot> roots;
    QHash<QString, qsizetype> rootIndex;
    QSet<QString> usedLabels;
    QHash<QStringView, qsizetype> folderRoot; // -1: not in an MXF root
    QStringView lastFolder;
    qsizetype lastRoot = -1;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MediaFile& file = files.at(i);
        if (file.filePath.isEmpty())
            continue;
        const QStringView folderText = QStringView(file.filePath).left(file.filePath.lastIndexOf(QLatin1Char('/')));
        // Consecutive files of one folder skip the hash: in a folder of 500 files, only the first
        // pays for a lookup.
        if (!lastFolder.isNull() && folderText == lastFolder) {
            if (lastRoot >= 0)
                roots[lastRoot].rows.append(i);
            continue;
        }
        auto known = folderRoot.constFind(folderText);
        if (known == folderRoot.cend()) {
            const QString folder = QFileInfo(file.filePath).absolutePath();
            const QString root = QFileInfo(folder).absolutePath();
            qsizetype index = -1;
            if (QFileInfo(root).fileName().compare(mxfFolderName, Qt::CaseInsensitive) == 0) {
                index = rootIndex.value(root, -1);
                if (index < 0) {
                    QString base = file.volumeName;
                    if (base.isEmpty())
                        base = QFileInfo(file.volumeRoot).fileName();
                    if (base.isEmpty())
                        base = root;
                    QString label = base;
                    // A label already taken gets a numbered suffix: a second root on volume
                    // "Media" becomes "Media (2)", and a third becomes "Media (3)".
                    for (int n = 2; usedLabels.contains(label); ++n)
                        label = QStringLiteral("%1 (%2)").arg(base).arg(n);
                    usedLabels.insert(label);
                    index = roots.size();
                    rootIndex.insert(root, index);
                    roots.append(ScannedMxfRoot{root, label, file.volumeRoot, {}});
                }
            }
            // Folders outside any MXF root are stored as -1 too, so their later files are skipped
            // without another QFileInfo check.
            known = folderRoot.insert(folderText, index);
        }
        lastFolder = folderText;
        lastRoot = *known;
        if (lastRoot >= 0)
            roots[lastRoot].rows.append(i);
    }
    return roots;
}
