#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The identity of one numbered MXF subfolder: "7", or "Edit14.7" on systems
// that put a prefix in front of the number.
struct MxfFolderId
{
    QString prefix;
    int number = 0;

    static QString folderName(const MxfFolderId& id);
    // Only names that format back to themselves are ids, so "01" or "+5"
    // never stand for folder 1 or 5.
    static std::optional<MxfFolderId> parse(const QString& name);
    static std::optional<MxfFolderId> fromFilePath(const QString& filePath);

    friend bool operator==(const MxfFolderId& a, const MxfFolderId& b)
    {
        return a.number == b.number && a.prefix == b.prefix;
    }
};

inline size_t qHash(const MxfFolderId& id, size_t seed = 0)
{
    return qHashMulti(seed, id.prefix, id.number);
}
