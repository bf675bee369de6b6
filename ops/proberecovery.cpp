#include "ops/proberecovery.h"

#include "core/hiddennames.h"
#include "platform/renamenoreplace.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// The file's own name when `name` is a probe's ("<own name>" marker and a
// 36-character id), else none. Read by hand: the rebalance runs this on its
// worker thread (see CONTRIBUTING.md).
std::optional<QString> probeOwnName(const QString& name)
{
    constexpr qsizetype idLength = 36;
    const qsizetype markerAt = name.size() - idLength - rebalanceProbeMarker.size();
    if (markerAt < 0 || QStringView(name).mid(markerAt, rebalanceProbeMarker.size()) != rebalanceProbeMarker)
        return std::nullopt;
    for (const QChar c : QStringView(name).mid(name.size() - idLength)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'-'))
            return std::nullopt;
    }
    return name.left(markerAt);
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
            const std::optional<QString> own = probeOwnName(name);
            if (!own)
                continue;
            const QString& ownName = *own;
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
