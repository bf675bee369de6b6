/*
 * Tests VolumeListWidget and volumeIcon. rebuildVolumes turns VolumeInfo values into items whose
 * Qt::UserRole data is the root path. The tests check the labels for names that collide, tooltips
 * with usage, bold Avid volumes and icons by kind or root. They also check how the selection is
 * kept across rebuilds, folders added with appendFolder, exact matching in selectExisting, and the
 * order of selectedRootPaths. The drag and drop part checks that only local folders are accepted,
 * that a style sheet highlights the list during such a drag, and that pathsDropped reports them.
 * initTestCase creates two folders and one plain file in a temporary directory that all tests
 * share.
 */
#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QUrl>

#include "core/volumeinfo.h"
#include "ui/volumelistwidget.h"

namespace {

// Compared as a whole string with the list's style sheet while a folder drag is over it, so any
// change must match character for character.
const QString highlight =
    QStringLiteral("QListWidget { border: 2px solid #4A90E2; background-color: rgba(74, 144, 226, 0.08); }");

// Defaults to kind "Internal" with zero usage. A zero total gives a tooltip of the root alone, as
// the Nexis entry in volumeEntries shows.
VolumeInfo volume(const QString& name, const QString& root, bool avid = false,
                  const QString& kind = QStringLiteral("Internal"), qint64 used = 0, qint64 total = 0)
{
    VolumeInfo v;
    v.name = name;
    v.rootPath = root;
    v.kind = kind;
    v.hasAvidMediaFiles = avid;
    v.usedBytes = used;
    v.totalBytes = total;
    return v;
}

QStringList labels(const QListWidget& list)
{
    QStringList out;
    for (int row = 0; row < list.count(); ++row)
        out.append(list.item(row)->text());
    return out;
}

// Reports in row order, unlike QListWidget::selectedItems(), whose order follows the selection.
QStringList selectedRoots(const QListWidget& list)
{
    QStringList out;
    for (int row = 0; row < list.count(); ++row) {
        if (list.item(row)->isSelected())
            out.append(list.item(row)->data(Qt::UserRole).toString());
    }
    return out;
}

// QIcon has no equality, so icons are compared as their 16 x 16 renderings.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

QImage standardImage(QStyle::StandardPixmap which)
{
    return iconImage(QApplication::style()->standardIcon(which));
}

// The caller owns the returned object; the tests hold it in a unique_ptr.
QMimeData* urlData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

class TestVolumeList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    QString folderA;
    QString folderB;
    QString plainFile;

    // Multi-selection lets several entries be selected at once, as the selection tests expect. The
    // drag and drop tests keep the widget's default mode.
    static void makeList(VolumeListWidget& list) { list.setSelectionMode(QAbstractItemView::MultiSelection); }

private slots:
    // The file is written once and closed when it goes out of scope. The folders must exist,
    // because hasLocalFolder and drops accept only existing directories.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(temp.isValid());
        folderA = temp.filePath(QStringLiteral("Media A"));
        folderB = temp.filePath(QStringLiteral("Media B"));
        plainFile = temp.filePath(QStringLiteral("clip.mxf"));
        QVERIFY(QDir().mkpath(folderA));
        QVERIFY(QDir().mkpath(folderB));
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // A fresh list accepts drops but never drags, and starts empty.
    void construction()
    {
        VolumeListWidget list;
        QVERIFY(list.acceptDrops());
        QCOMPARE(list.dragDropMode(), QAbstractItemView::DropOnly);
        QCOMPARE(list.count(), 0);
    }

    // A name used by more than one volume, ignoring case, gets " - " and a suffix; a unique name
    // stays bare. The suffix is the root's last component, or the whole root when that component
    // equals the name. Worked cases: "Y:/Store" gives "Store", "X:/Media/" under "Media" gives the
    // full root, "E:\\" gives "E:", and "//srv/n" under "N" gives the full root. An empty or "/"
    // root gives no suffix.
    void labels_data()
    {
        QTest::addColumn<QList<VolumeInfo>>("volumes");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("shared name, root ends in the name")
            << QList<VolumeInfo>{volume("Media", "X:/Media/"), volume("Media", "Y:/Store"), volume("Other", "Z:/")}
            << QStringList{"Media - X:/Media/", "Media - Store", "Other"};
        QTest::newRow("unique names stay bare")
            << QList<VolumeInfo>{volume("Media", "X:/Media/"), volume("Store", "Y:/Store")}
            << QStringList{"Media", "Store"};
        QTest::newRow("backslash roots") << QList<VolumeInfo>{volume("Media", "D:\\Media\\"), volume("Media", "E:\\")}
                                         << QStringList{"Media - D:\\Media\\", "Media - E:"};
        QTest::newRow("name compared ignoring case")
            << QList<VolumeInfo>{volume("MEDIA", "/mnt/media"), volume("MEDIA", "/mnt/other/")}
            << QStringList{"MEDIA - /mnt/media", "MEDIA - other"};
        QTest::newRow("empty or bare root gives no suffix")
            << QList<VolumeInfo>{volume("Disk", ""), volume("Disk", "/"), volume("Disk", "/srv/disk2")}
            << QStringList{"Disk", "Disk", "Disk - disk2"};
        QTest::newRow("three alike") << QList<VolumeInfo>{volume("N", "//srv/a"), volume("N", "//srv/b"),
                                                          volume("N", "//srv/n")}
                                     << QStringList{"N - a", "N - b", "N - //srv/n"};
    }

    // Besides the labels, each item must keep its volume's root unchanged in UserRole, an empty
    // root included.
    void labels()
    {
        QFETCH(QList<VolumeInfo>, volumes);
        QFETCH(QStringList, expected);

        VolumeListWidget list;
        makeList(list);
        list.rebuildVolumes(volumes);
        QCOMPARE(::labels(list), expected);
        for (int row = 0; row < volumes.size(); ++row)
            QCOMPARE(list.item(row)->data(Qt::UserRole).toString(), volumes.at(row).rootPath);
    }

    // The tooltip is root, newline, then used "of" total "used", with the kind in parentheses. For
    // example, 1,500,000,000 of 4,000,000,000,000 reads "1.5 GB of 4.0 TB", and 999,600 reads
    // "1000 KB" rather than MB. Only Avid volumes are bold. Internal volumes get the drive icon,
    // while Network and Nexis get the network icon.
    void volumeEntries()
    {
        VolumeListWidget list;
        makeList(list);
        list.rebuildVolumes({
            volume("Avid", "X:/", true, "Internal", 1'500'000'000, 4'000'000'000'000),
            volume("Share", "//server/share", false, "Network", 999, 999'600),
            volume("Nexis", "N:/", false, "Nexis"),
        });
        QCOMPARE(list.count(), 3);

        QCOMPARE(list.item(0)->toolTip(), QStringLiteral("X:/\n1.5 GB of 4.0 TB used (Internal)"));
        QCOMPARE(list.item(1)->toolTip(), QStringLiteral("//server/share\n999 B of 1000 KB used (Network)"));
        QCOMPARE(list.item(2)->toolTip(), QStringLiteral("N:/"));

        QCOMPARE(list.item(0)->font().weight(), QFont::Bold);
        QVERIFY(list.item(1)->font().weight() < QFont::Bold);
        QVERIFY(list.item(2)->font().weight() < QFont::Bold);

        const QImage hd = standardImage(QStyle::SP_DriveHDIcon);
        const QImage net = standardImage(QStyle::SP_DriveNetIcon);
        // Icon checks are skipped where the style's two icons render the same, since they could
        // not be told apart.
        if (hd == net)
            QSKIP("the style draws network and local drives alike");
        QCOMPARE(iconImage(list.item(0)->icon()), hd);
        QCOMPARE(iconImage(list.item(1)->icon()), net);
        QCOMPARE(iconImage(list.item(2)->icon()), net);
    }

    // With a kind given, "Network", "Nexis" and "network share" mean network and "Internal" means
    // local. With no kind, a root containing "Nexis" or starting with "\\\\" means network.
    // Anything else, including nothing at all, means local.
    void volumeIcons_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("network");

        QTest::newRow("internal") << "Internal"
                                  << "/" << false;
        QTest::newRow("network") << "Network"
                                 << "/" << true;
        QTest::newRow("nexis") << "Nexis"
                               << "/" << true;
        QTest::newRow("lower-case kind") << "network share"
                                         << "/" << true;
        QTest::newRow("unclassified local folder") << ""
                                                   << "/tmp" << false;
        QTest::newRow("unclassified NEXIS folder") << ""
                                                   << "/mnt/Projects_Nexis" << true;
        QTest::newRow("unclassified UNC root") << ""
                                               << "\\\\server\\media" << true;
        QTest::newRow("nothing known") << ""
                                       << "" << false;
    }

    void volumeIcons()
    {
        QFETCH(QString, kind);
        QFETCH(QString, root);
        QFETCH(bool, network);

        const QImage hd = standardImage(QStyle::SP_DriveHDIcon);
        const QImage net = standardImage(QStyle::SP_DriveNetIcon);
        if (hd == net)
            QSKIP("the style draws network and local drives alike");
        QCOMPARE(iconImage(volumeIcon(kind, root)), network ? net : hd);
    }

    // The first rebuild selects only the Avid volume, so Avid volumes are selected by default when
    // first listed.
    void rebuildKeepsSelection()
    {
        VolumeListWidget list;
        makeList(list);
        const QList<VolumeInfo> volumes{
            volume("Avid", "A:/", true),
            volume("Chosen", "B:/"),
            volume("Idle", "C:/"),
        };
        list.rebuildVolumes(volumes);
        QCOMPARE(selectedRoots(list), QStringList{"A:/"});

        list.item(0)->setSelected(false);
        list.item(1)->setSelected(true);
        QCOMPARE(selectedRoots(list), QStringList{"B:/"});

        // A volume still listed keeps the user's choice, also an Avid volume
        // the user deselected; a newly listed Avid volume takes the default.
        list.rebuildVolumes(volumes);
        QCOMPARE(::labels(list), (QStringList{"Avid", "Chosen", "Idle"}));
        QCOMPARE(selectedRoots(list), QStringList{"B:/"});
        list.rebuildVolumes({volume("Avid", "A:/", true), volume("Other Avid", "E:/", true), volume("Chosen", "B:/"),
                             volume("Idle", "C:/")});
        // Listed in row order: E:/ comes before B:/ because it is the second row.
        QCOMPARE(selectedRoots(list), (QStringList{"E:/", "B:/"}));

        // A selected root that disappears is simply gone; a new one is not selected.
        list.rebuildVolumes({volume("Idle", "C:/"), volume("New", "D:/")});
        QCOMPARE(list.count(), 2);
        QVERIFY(selectedRoots(list).isEmpty());

        // One that comes back after it was gone is newly listed again.
        list.rebuildVolumes({volume("Avid", "A:/", true), volume("Idle", "C:/")});
        QCOMPARE(selectedRoots(list), QStringList{"A:/"});

        // Added folders do not survive a rebuild on their own: the window re-adds them.
        list.appendFolder(folderA);
        list.rebuildVolumes({volume("Idle", "C:/")});
        QCOMPARE(::labels(list), QStringList{"Idle"});
    }

    // An added folder is labelled with its last path component, selected at once and never bold.
    // Its tooltip gives usage with no kind. A missing path gets the bare path as its tooltip, and
    // "E:/" has no component, so it keeps its whole text.
    void folders()
    {
        VolumeListWidget list;
        makeList(list);
        list.rebuildVolumes({volume("Idle", "C:/")});

        list.appendFolder(folderA);
        QCOMPARE(list.count(), 2);
        QListWidgetItem* entry = list.item(1);
        QCOMPARE(entry->text(), QStringLiteral("Media A"));
        QCOMPARE(entry->data(Qt::UserRole).toString(), folderA);
        QVERIFY(entry->isSelected());
        QVERIFY(entry->font().weight() < QFont::Bold);

        // Usage is only checked where the folder's filesystem reports a size, as that depends on
        // the machine.
        const QStorageInfo storage(folderA);
        if (storage.isValid() && storage.bytesTotal() > 0) {
            QVERIFY2(entry->toolTip().startsWith(folderA + QStringLiteral("\n")), qPrintable(entry->toolTip()));
            QVERIFY(entry->toolTip().endsWith(QStringLiteral(" used")));
            QVERIFY(entry->toolTip().contains(QStringLiteral(" of ")));
            QVERIFY(!entry->toolTip().contains(QLatin1Char('(')));
        }

        const QString missing = temp.filePath(QStringLiteral("gone/away"));
        list.appendFolder(missing);
        QCOMPARE(list.item(2)->text(), QStringLiteral("away"));
        QCOMPARE(list.item(2)->toolTip(), missing);

        list.appendFolder(QStringLiteral("E:/"));
        QCOMPARE(list.item(3)->text(), QStringLiteral("E:/"));
        list.appendFolder(QStringLiteral("F:\\Media\\Avid"));
        QCOMPARE(list.item(4)->text(), QStringLiteral("Avid"));

        QCOMPARE(selectedRoots(list), (QStringList{folderA, missing, "E:/", "F:\\Media\\Avid"}));
    }

    // Matching is exact: a case difference or a trailing slash finds nothing and selects nothing.
    // A match selects the existing entry without adding one.
    void selectExisting()
    {
        VolumeListWidget list;
        makeList(list);
        list.rebuildVolumes({volume("Media", "/mnt/Media")});
        QVERIFY(list.selectedItems().isEmpty());

        QVERIFY(!list.selectExisting(QStringLiteral("/mnt/media")));
        QVERIFY(!list.selectExisting(QStringLiteral("/mnt/Media/")));
        QVERIFY(list.selectedItems().isEmpty());

        QVERIFY(list.selectExisting(QStringLiteral("/mnt/Media")));
        QCOMPARE(selectedRoots(list), QStringList{"/mnt/Media"});
        QCOMPARE(list.count(), 1);
    }

    // Selected in the order C then A, so the selection order can differ from row order; the paths
    // are therefore compared with selectedItems() rather than a fixed list.
    void selectedRootPathsFollowTheSelection()
    {
        VolumeListWidget list;
        makeList(list);
        list.rebuildVolumes({volume("A", "A:/"), volume("B", "B:/"), volume("C", "C:/")});
        list.item(2)->setSelected(true);
        list.item(0)->setSelected(true);
        const auto reported = [&list] {
            QStringList roots;
            for (const QListWidgetItem* item : list.selectedItems())
                roots.append(item->data(Qt::UserRole).toString());
            return roots;
        };
        const QStringList paths = list.selectedRootPaths();
        QCOMPARE(paths.size(), 2);
        QVERIFY(paths.contains("A:/"));
        QVERIFY(paths.contains("C:/"));
        // In the order the list reports its selected entries.
        QCOMPARE(paths, reported());

        list.item(2)->setSelected(false);
        QCOMPARE(list.selectedRootPaths(), QStringList{"A:/"});
        list.item(1)->setSelected(true);
        QCOMPARE(list.selectedRootPaths(), reported());
        // selectedRoots reads row order, so A:/ then B:/ whatever order they were selected in.
        QCOMPARE(selectedRoots(list), (QStringList{"A:/", "B:/"}));
        list.clearSelection();
        QVERIFY(list.selectedRootPaths().isEmpty());
    }

    // True when at least one URL is an existing local directory. Files, missing folders and remote
    // URLs do not count on their own, and "file then folder" is still true.
    void hasLocalFolder_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("expected");

        QTest::newRow("none") << QList<QUrl>{} << false;
        QTest::newRow("folder") << QList<QUrl>{QUrl::fromLocalFile(folderA)} << true;
        QTest::newRow("file") << QList<QUrl>{QUrl::fromLocalFile(plainFile)} << false;
        QTest::newRow("file then folder")
            << QList<QUrl>{QUrl::fromLocalFile(plainFile), QUrl::fromLocalFile(folderB)} << true;
        QTest::newRow("missing folder") << QList<QUrl>{QUrl::fromLocalFile(temp.filePath("nope"))} << false;
        QTest::newRow("remote") << QList<QUrl>{QUrl("https://example.org/media/")} << false;
    }

    void hasLocalFolder()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, expected);
        const std::unique_ptr<QMimeData> data(urlData(urls));
        QCOMPARE(VolumeListWidget::hasLocalFolder(data.get()), expected);
        // A null mime object and text naming a folder, without URLs, are both refused.
        QVERIFY(!VolumeListWidget::hasLocalFolder(nullptr));
        QMimeData text;
        text.setText(folderA);
        QVERIFY(!VolumeListWidget::hasLocalFolder(&text));
    }

    // Each event starts with the opposite of the expected acceptance, so the check sees the
    // widget's own decision. A file drag is refused and never highlights the list. A folder drag
    // sets the highlight, a refused file move leaves it in place, and leaving clears it.
    void dragHighlight()
    {
        VolumeListWidget list;
        const std::unique_ptr<QMimeData> folder(urlData({QUrl::fromLocalFile(folderA)}));
        const std::unique_ptr<QMimeData> file(urlData({QUrl::fromLocalFile(plainFile)}));

        QDragEnterEvent fileEnter(QPoint(5, 5), Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
        fileEnter.setAccepted(true);
        QApplication::sendEvent(list.viewport(), &fileEnter);
        QVERIFY(!fileEnter.isAccepted());
        QVERIFY(list.styleSheet().isEmpty());

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, folder.get(), Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(list.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(list.styleSheet(), highlight);

        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, folder.get(), Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(false);
        QApplication::sendEvent(list.viewport(), &move);
        QVERIFY(move.isAccepted());
        QDragMoveEvent fileMove(QPoint(6, 6), Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
        fileMove.setAccepted(true);
        QApplication::sendEvent(list.viewport(), &fileMove);
        QVERIFY(!fileMove.isAccepted());
        QCOMPARE(list.styleSheet(), highlight);

        QDragLeaveEvent leave;
        QApplication::sendEvent(list.viewport(), &leave);
        QVERIFY(list.styleSheet().isEmpty());
    }

    // pathsDropped carries only existing local folders, in the order they were dropped; files,
    // missing folders and remote URLs are dropped silently.
    void drop_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("dropped");

        QTest::newRow("one folder") << QList<QUrl>{QUrl::fromLocalFile(folderA)} << QStringList{folderA};
        QTest::newRow("folders in drop order")
            << QList<QUrl>{QUrl::fromLocalFile(folderB), QUrl::fromLocalFile(folderA)} << QStringList{folderB, folderA};
        QTest::newRow("folder with a file")
            << QList<QUrl>{QUrl::fromLocalFile(plainFile), QUrl::fromLocalFile(folderA)} << QStringList{folderA};
        QTest::newRow("file only") << QList<QUrl>{QUrl::fromLocalFile(plainFile)} << QStringList{};
        QTest::newRow("missing folder and remote url")
            << QList<QUrl>{QUrl::fromLocalFile(temp.filePath("nope")), QUrl("https://example.org/x/"),
                           QUrl::fromLocalFile(folderB)}
            << QStringList{folderB};
        QTest::newRow("nothing usable") << QList<QUrl>{QUrl("https://example.org/x/")} << QStringList{};
    }

    // The enter event puts the list into a drag first, so the drop can be seen to clear the
    // highlight. The signal fires once, and the drop is accepted, only when at least one folder
    // was usable.
    void drop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, dropped);

        VolumeListWidget list;
        QSignalSpy spy(&list, &VolumeListWidget::pathsDropped);
        const std::unique_ptr<QMimeData> data(urlData(urls));

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);

        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(list.viewport(), &drop);
        QVERIFY(list.styleSheet().isEmpty());
        // The list itself never adds entries: the window does, from the signal.
        QCOMPARE(list.count(), 0);

        if (dropped.isEmpty()) {
            QCOMPARE(spy.count(), 0);
            QVERIFY(!drop.isAccepted());
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toStringList(), dropped);
            QVERIFY(drop.isAccepted());
        }
    }
};

// QTEST_MAIN creates the QApplication that the style, icons and events need.
QTEST_MAIN(TestVolumeList)
#include "tst_volumelist.moc"
