/*
 * Lists the volumes to scan and accepts local folders dropped onto it. Each item keeps its root
 * path under Qt::UserRole; selection, lookup and rebuild all read that value. rebuildVolumes
 * replaces every item and keeps the user's selection by root path. While a drag carrying a local
 * folder is over the list it is highlighted. A drop emits pathsDropped with the readable folders,
 * and the receiver can add them with appendFolder or selectExisting. volumeIcon picks a network or
 * a disk icon from a volume's kind text.
 */
#include "ui/volumelistwidget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QMimeData>
#include <QStorageInfo>
#include <QStyle>
#include <QUrl>

#include "core/formatsize.h"
#include "scan/volumemanager.h"

namespace {

// Set while an acceptable drag is over the list and cleared by leave and drop.
const char* const dropHighlightStyle =
    "QListWidget { border: 2px solid #4A90E2; background-color: rgba(74, 144, 226, 0.08); }";

// Both separators count: roots may be written Windows-style on any platform.
QString lastComponent(const QString& path)
{
    // With neither separator both searches give -1, so mid(0) returns the whole path; "D:\\Media"
    // gives "Media".
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

VolumeListWidget::VolumeListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

bool VolumeListWidget::hasLocalFolder(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        // One local directory among the URLs is enough; files and remote URLs are ignored here.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            return true;
    }
    return false;
}

QStringList VolumeListWidget::selectedRootPaths() const
{
    QStringList paths;
    const QList<QListWidgetItem*> items = selectedItems();
    for (const QListWidgetItem* item : items)
        paths.append(item->data(Qt::UserRole).toString());
    return paths;
}

QString VolumeListWidget::volumeLabel(const VolumeInfo& volume, int sameNameCount)
{
    // Only names shared by two or more volumes get a suffix; two "Media" volumes at "/mnt/a/" and
    // "/mnt/b" become "Media - a" and "Media - b".
    if (sameNameCount < 2 || volume.rootPath.isEmpty())
        return volume.name;

    QString stripped = volume.rootPath;
    while (stripped.endsWith(QLatin1Char('/')) || stripped.endsWith(QLatin1Char('\\')))
        stripped.chop(1);
    QString suffix = lastComponent(stripped);
    if (suffix.isEmpty())
        suffix = stripped;
    // When the last component only repeats the name, as for "Media" at "/Volumes/Media", the full
    // root path is shown instead.
    if (suffix.compare(volume.name, Qt::CaseInsensitive) == 0)
        suffix = volume.rootPath;
    // A root such as "/" strips to nothing, so the plain name is kept.
    if (suffix.isEmpty())
        return volume.name;
    return QStringLiteral("%1 - %2").arg(volume.name, suffix);
}

void VolumeListWidget::rebuildVolumes(const QList<VolumeInfo>& volumes)
{
    // Both sets are taken before clear() deletes the items they are read from.
    QSet<QString> previous;
    const QList<QListWidgetItem*> selected = selectedItems();
    for (const QListWidgetItem* item : selected)
        previous.insert(item->data(Qt::UserRole).toString());
    QSet<QString> listed;
    for (int row = 0; row < count(); ++row)
        listed.insert(item(row)->data(Qt::UserRole).toString());

    clear();

    QHash<QString, int> nameCounts;
    for (const VolumeInfo& volume : volumes)
        ++nameCounts[volume.name];

    for (const VolumeInfo& volume : volumes) {
        auto* item = new QListWidgetItem(volumeIcon(volume.kind, volume.rootPath),
                                         volumeLabel(volume, nameCounts.value(volume.name)));
        item->setData(Qt::UserRole, volume.rootPath);

        QString tip = volume.rootPath;
        // Usage is shown only when a total size is known.
        if (volume.totalBytes > 0) {
            tip += tr("\n%1 of %2 used (%3)")
                       .arg(formatSize(volume.usedBytes), formatSize(volume.totalBytes), volume.kind);
        }
        item->setToolTip(tip);

        if (volume.hasAvidMediaFiles) {
            QFont font = item->font();
            font.setWeight(QFont::Bold);
            item->setFont(font);
        }

        addItem(item);
        // A volume already listed keeps the user's choice; only a newly listed
        // one takes the default, selected when it holds Avid media.
        const bool wasListed = listed.contains(volume.rootPath);
        item->setSelected(previous.contains(volume.rootPath) || (!wasListed && volume.hasAvidMediaFiles));
    }
}

bool VolumeListWidget::selectExisting(const QString& path)
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* entry = item(row);
        // Only the first item with exactly this path is selected, and other selections stay as
        // they are.
        if (entry->data(Qt::UserRole).toString() == path) {
            entry->setSelected(true);
            return true;
        }
    }
    return false;
}

void VolumeListWidget::appendFolder(const QString& path)
{
    QString label = lastComponent(path);
    // A path without a last component, such as "/", is shown whole.
    if (label.isEmpty())
        label = path;

    auto* entry = new QListWidgetItem(volumeIcon(QString(), path), label);
    entry->setData(Qt::UserRole, path);

    QString tip = path;
    const QStorageInfo storage(path);
    if (storage.isValid() && storage.bytesTotal() > 0) {
        // Used space is counted as total minus the space available to this user.
        tip += tr("\n%1 of %2 used")
                   .arg(formatSize(storage.bytesTotal() - storage.bytesAvailable()), formatSize(storage.bytesTotal()));
    }
    entry->setToolTip(tip);

    addItem(entry);
    // The new folder joins the current selection rather than replacing it.
    entry->setSelected(true);
}

void VolumeListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (hasLocalFolder(event->mimeData())) {
        event->acceptProposedAction();
        setStyleSheet(QString::fromLatin1(dropHighlightStyle));
    } else {
        event->ignore();
    }
}

void VolumeListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // The folder test is repeated on every move, so the drop stays accepted or refused by the same
    // rule while the drag moves over the list.
    if (hasLocalFolder(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VolumeListWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    // A drop ends the drag without a leave event, so dropEvent clears the highlight as well.
    setStyleSheet(QString());
    QListWidget::dragLeaveEvent(event);
}

void VolumeListWidget::dropEvent(QDropEvent* event)
{
    setStyleSheet(QString());

    QStringList paths;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            const QFileInfo info(path);
            // Only folders that exist and can be read are passed on.
            if (info.isDir() && info.exists() && info.isReadable())
                paths.append(path);
        }
    }
    // With no usable folder the drop is left unaccepted and no signal is sent.
    if (paths.isEmpty())
        return;

    emit pathsDropped(paths);
    event->acceptProposedAction();
}

QIcon volumeIcon(const QString& kind, const QString& rootPath)
{
    QString effective = kind;
    // An unknown kind is worked out from the root path; with both empty, the disk icon is used.
    if (effective.isEmpty() && !rootPath.isEmpty())
        effective = volumeKind(lastComponent(rootPath), rootPath, QStorageInfo(rootPath));

    const QString lower = effective.toLower();
    // Any kind text containing "network" or "nexis", in any case, gets the network icon;
    // everything else gets the disk icon.
    const bool network = lower.contains(QLatin1String("network")) || lower.contains(QLatin1String("nexis"));
    return QApplication::style()->standardIcon(network ? QStyle::SP_DriveNetIcon : QStyle::SP_DriveHDIcon);
}
