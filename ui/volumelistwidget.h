#pragma once

#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/volumeinfo.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// The "Volumes" list of the side panel. Each entry carries its root path as
// Qt::UserRole data; that string is the entry's identity and what a scan is
// given. The list keeps no state of its own: the window owns the added folders
// (userPaths) and the console lines, and drives the list through the entry
// builders below.
class VolumeListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit VolumeListWidget(QWidget* parent = nullptr);

    // True when the data has URLs and at least one is a local folder.
    static bool hasLocalFolder(const QMimeData* data);

    // Root paths of the selected entries, in the order the list reports its
    // selected items (what "Scan Selected" scans).
    QStringList selectedRootPaths() const;

    // Removes every entry and lists the volumes in the order given: labels made
    // unique for volumes sharing a name, size tooltips, bold when the volume
    // holds "Avid MediaFiles". A root that was listed before keeps its
    // selection; a newly listed one is selected when it holds "Avid
    // MediaFiles". Added folders are not re-added here.
    void rebuildVolumes(const QList<VolumeInfo>& volumes);

    // Selects the entry whose root path equals path exactly; false when there is none.
    bool selectExisting(const QString& path);

    // Appends an entry for a user folder (label, icon, tooltip) and selects it.
    void appendFolder(const QString& path);

    // Label of a volume, given how many volumes of the list share its name.
    static QString volumeLabel(const VolumeInfo& volume, int sameNameCount);

signals:
    void pathsDropped(QStringList paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// Network icon for "Network" and "Nexis" kinds, hard-disk icon otherwise; an
// empty kind is classified from the root path first.
QIcon volumeIcon(const QString& kind, const QString& rootPath);
