#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/mediafile.h"

// Builds an "Avid MediaFiles/MXF" tree of small files for rebalance tests and
// benchmarks, with the scanned records a scan would give for them. Only names,
// folders, clip ids and sizes matter to the planner and the run, so files hold
// a few bytes of their own (or nothing) instead of MXF headers.
//
//   RebalanceTree tree(tmp.path() + "/Vol");
//   tree.addClip("1", "A", 10);            // clip A: 10 files in folder 1
//   tree.addClip("2", "A", 2, ".wav");     // two more of A in folder 2
//   tree.addLone("1", 3);                  // files without a master mob id
//   tree.addUnlisted("2", 5);              // on disk, not in the scan
//   tree.addFile("2", "x.mxf.__movereplace_ab", "A"); // any name
//   Rebalancer::computePlan(tree.mxfRoot(), "Vol", tree.files);
class RebalanceTree
{
public:
    explicit RebalanceTree(const QString& volumeRoot, bool withContent = false);

    QString volumeRoot() const { return root; }
    QString mxfRoot() const { return root + QStringLiteral("/Avid MediaFiles/MXF"); }
    QString folderPath(const QString& folder) const { return mxfRoot() + QLatin1Char('/') + folder; }

    // Clip ids are turned into master mob id texts; an empty clip id gives
    // files without one.
    void addClip(const QString& folder, const QString& clip, int count,
                 const QString& extension = QStringLiteral(".mxf"));
    void addLone(const QString& folder, int count);
    void addUnlisted(const QString& folder, int count);
    void addFile(const QString& folder, const QString& name, const QString& clip, bool listed = true);
    void addFolder(const QString& folder);

    static QString masterMobIdOf(const QString& clip);

    // Every regular file under the MXF root: path relative to it -> content hash.
    static QHash<QString, QByteArray> snapshot(const QString& mxfRoot);

    QList<MediaFile> files;

private:
    QString writeFile(const QString& folder, const QString& name);

    QString root;
    bool withContent = false;
    int serial = 0;
};
