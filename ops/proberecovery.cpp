#include "ops/proberecovery.h"

#include "core/hiddennames.h"
#include "platform/renamenoreplace.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& probePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(.*)")
                                            + QRegularExpression::escape(QString(rebalanceProbeMarker))
                                            + QStringLiteral("[0-9a-f-]{36}$"));
    return pattern;
}

} // namespace

ProbeRecoveryResult recoverStrandedProbes(const QString& mxfRoot)
{
    ProbeRecoveryResult result;
    const QDir root(mxfRoot);
    const QDir::Filters hidden = QDir::Hidden | QDir::System;
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | hidden, QDir::Unsorted);
    for (const QString& folderName : folders) {
        const QDir folder(root.filePath(folderName));
        const QStringList files = folder.entryList(QDir::Files | hidden, QDir::Unsorted);
        for (const QString& name : files) {
            if (!name.contains(rebalanceProbeMarker))
                continue;
            const QRegularExpressionMatch match = probePattern().match(name);
            if (!match.hasMatch())
                continue;
            const QString ownName = match.captured(1);
            const QString ownPath = folder.filePath(ownName);
            // The no-replace rename keeps a file that took the name meanwhile.
            if (!ownName.isEmpty() && !QFileInfo::exists(ownPath) && renameNoReplace(folder.filePath(name), ownPath)) {
                result.restored.append(name);
            } else {
                result.stranded.append(name);
            }
        }
    }
    return result;
}
