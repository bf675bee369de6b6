/*
 * A Qt Test suite that drives ManageMediaDialog against real temporary folders. Each test builds
 * MediaFile records, opens the dialog with an operation number (0 Copy, 1 Move, 2 Delete, as the
 * radio buttons and action text confirm) and finds widgets by object name. A destination is chosen
 * by setting the read-only destination field. The test then waits for the dialog's background
 * destination check, which is done when the summary drops its "checking destination..." suffix or
 * the action button is enabled again. init gives every test a fresh temporary tree with a src
 * folder, and cleanup destroys the dialog before that tree.
 */
#include <QtTest>

#include <QApplication>
#include <QBrush>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "core/formatsize.h"
#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "tests/support/scopedmount.h"
#include "tests/support/windowtestsupport.h"
#include "ui/fileops/managemediadialog.h"

namespace {

// A media record of a real file at folder/name; the size is the record's own.
MediaFile mediaAt(const QString& folder, const QString& name, qint64 size = 1000,
                  const QString& avidFolder = QStringLiteral("1"))
{
    // The folder value is the Avid folder number; with structure preserved it becomes the <N> in
    // Avid MediaFiles/MXF/<N>, so "1" yields .../MXF/1/name.
    MediaFile file;
    file.fileName = name;
    file.filePath = folder + QLatin1Char('/') + name;
    file.folder = avidFolder;
    file.sizeBytes = size;
    // The file is written to disk so the dialog sees a real source at filePath; other helpers also
    // call writeFile on paths whose folders were never made, so the tests rely on it creating
    // missing parents.
    writeFile(file.filePath);
    return file;
}

// Exact colour match against Qt::red; in these tests a red destination cell marks a conflicting
// row set to Skip or Replace, while Keep Both rows and rows with no conflict stay uncoloured.
bool isRed(const QTreeWidgetItem* item, int column)
{
    return item->foreground(column).color() == QColor(Qt::red);
}

} // namespace

// Fixture state is split by lifetime: home lives for the whole run, while temp, sources and dialog
// are rebuilt for each test by init and open.
class TestManageMedia : public QObject
{
    Q_OBJECT

private:
    // Valid for the whole run and handed to windowtest::useTemporaryHome once, before any dialog
    // exists.
    QTemporaryDir home;
    // Held by pointer so init can make a new one per test and cleanup can delete it, which removes
    // every file the test wrote.
    std::unique_ptr<QTemporaryDir> temp;
    // Created by open; one dialog per test, replaced if open is called twice.
    std::unique_ptr<ManageMediaDialog> dialog;
    // The src folder inside temp, created in init; most source records live under it.
    QString sources;

    // Searches all descendants of the dialog by object name; qFatal stops the whole run when a
    // name is missing, so a renamed widget fails at once instead of giving a null pointer to the
    // test.
    template <typename T>
    T* get(const char* name) const
    {
        T* object = dialog->findChild<T*>(QLatin1String(name));
        if (!object)
            qFatal("no child named %s", name);
        return object;
    }
    // Short accessors for the widgets most tests inspect; each one performs a fresh lookup through
    // get.
    QTreeWidget* tree() const { return get<QTreeWidget>("previewTree"); }
    QPushButton* action() const { return get<QPushButton>("actionButton"); }
    QLineEdit* destEdit() const { return get<QLineEdit>("destEdit"); }
    QLabel* summary() const { return get<QLabel>("summaryLabel"); }
    QComboBox* globalCombo() const { return get<QComboBox>("globalPolicyCombo"); }
    QGroupBox* conflictsBox() const { return get<QGroupBox>("conflictsBox"); }

    // The parent is nullptr and the dialog is owned by the fixture; waiting until it is exposed
    // makes key and mouse clicks in the tests reach a visible window.
    void open(const QList<MediaFile>& files, int operation)
    {
        dialog = std::make_unique<ManageMediaDialog>(files, nullptr, operation);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Sets the destination through the dialog's own field and waits for its check.
    void chooseDestination(const QString& folder)
    {
        // The field is read-only to users but setText still starts the dialog's destination check,
        // which is how every test picks a folder.
        destEdit()->setText(folder);
        // Up to 20 s, since the check runs off the GUI thread and large selections take longer.
        QTRY_VERIFY_WITH_TIMEOUT(!summary()->text().endsWith(QStringLiteral("checking destination...")), 20000);
    }

    // Rows are found by the exact source path in column 0 because the tree sorts, so insertion
    // order cannot be relied on.
    QTreeWidgetItem* rowOf(const QString& source) const
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            if (tree()->topLevelItem(i)->text(0) == source)
                return tree()->topLevelItem(i);
        }
        // Aborts the run; the return after it only satisfies the signature.
        qFatal("no row for %s", qPrintable(source));
        return nullptr;
    }

    // The If exists combo is an item widget in column 2 that only conflicting rows carry; for
    // other rows qobject_cast gets no widget and returns null, which tests check with !comboOf.
    QComboBox* comboOf(const QString& source) const
    {
        return qobject_cast<QComboBox*>(tree()->itemWidget(rowOf(source), 2));
    }

    // A01.mxf to A05.mxf in sources, 1000 bytes each in Avid folder "1"; index i in the list is
    // file number i + 1.
    QList<MediaFile> fiveFiles() const
    {
        QList<MediaFile> files;
        for (int i = 1; i <= 5; ++i)
            files.append(mediaAt(sources, QStringLiteral("A0%1.mxf").arg(i)));
        return files;
    }

    // A destination holding the second and fourth of fiveFiles().
    QString destinationWithTwoOfFive() const
    {
        // No mkpath here; the folder comes into being through writeFile.
        const QString dest = temp->filePath(QStringLiteral("dest"));
        // A02 and A04 are list indices 1 and 3, so those two rows conflict and indices 0, 2 and 4
        // do not.
        writeFile(dest + QStringLiteral("/A02.mxf"));
        writeFile(dest + QStringLiteral("/A04.mxf"));
        return dest;
    }

private slots:
    // Runs once before every test.
    void initTestCase()
    {
        QVERIFY(home.isValid());
        windowtest::useTemporaryHome(home);
    }

    void init()
    {
        // A new directory per test, so no file left by one test can become a conflict or a missing
        // folder in another.
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        sources = temp->filePath(QStringLiteral("src"));
        QDir().mkpath(sources);
    }

    void cleanup()
    {
        // The dialog goes first, while the folders its rows and destination point into still
        // exist.
        dialog.reset();
        temp.reset();
    }

    // Checks the fixed frame in Copy mode: window flags, geometry, margins, group order, default
    // choices and the properties of the global policy combo.
    void laysOutTheFrame()
    {
        open({mediaAt(sources, QStringLiteral("A01.mxf"))}, 0);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Manage Media"));
        QVERIFY(dialog->windowFlags().testFlag(Qt::Tool));
        QVERIFY(dialog->testAttribute(Qt::WA_MacAlwaysShowToolWindow));
        QCOMPARE(dialog->minimumWidth(), 700);
        QCOMPARE(dialog->size(), QSize(780, 620));
        QCOMPARE(dialog->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
        QCOMPARE(dialog->layout()->spacing(), 12);

        // Only direct children are listed, so the order is the dialog's own top-level group order;
        // Conflicts is present from the start but hidden.
        QStringList titles;
        for (const QGroupBox* box : dialog->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
            titles.append(box->title());
        QCOMPARE(titles, (QStringList{"Operation", "Destination", "Conflicts", "Preview"}));
        QVERIFY(conflictsBox()->isHidden());

        QCOMPARE(get<QRadioButton>("copyRadio")->text(), QStringLiteral("Copy"));
        QVERIFY(get<QRadioButton>("copyRadio")->isChecked());
        QCOMPARE(get<QRadioButton>("moveRadio")->minimumWidth(), 120);
        const QStringList explanations = {"Copy the selected files to a new location. Originals are untouched.",
                                          "Move the selected files. Originals are removed after a successful copy.",
                                          "Delete the selected files. Deleted files can be recovered from the trash."};
        // Each explanation must match some label's text exactly; found is rewritten by every
        // matching label, so the last match must also wrap and carry the placeholder colour style.
        for (const QString& text : explanations) {
            bool found = false;
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->text() == text) {
                    found = label->wordWrap()
                        && label->styleSheet() == QStringLiteral("QLabel { color: palette(placeholder-text); }");
                }
            }
            QVERIFY2(found, qPrintable(text));
        }

        QVERIFY(destEdit()->isReadOnly());
        QCOMPARE(destEdit()->placeholderText(), QStringLiteral("Choose a destination folder..."));
        QCOMPARE(get<QPushButton>("chooseButton")->text(), QStringLiteral("Choose..."));
        QCOMPARE(get<QCheckBox>("preserveCheck")->text(),
                 QStringLiteral("Preserve Avid folder structure (Avid MediaFiles/MXF/<N>/...)"));
        QVERIFY(!get<QCheckBox>("preserveCheck")->isChecked());
        QVERIFY(get<QLabel>("errorLabel")->isHidden());
        QCOMPARE(get<QLabel>("errorLabel")->styleSheet(), QStringLiteral("QLabel { color: red; }"));

        QVERIFY(!tree()->rootIsDecorated());
        QVERIFY(tree()->alternatingRowColors());
        QCOMPARE(tree()->minimumHeight(), 140);
        QVERIFY(tree()->isSortingEnabled());
        QCOMPARE(tree()->textElideMode(), Qt::ElideLeft);
        QCOMPARE(tree()->header()->sectionResizeMode(0), QHeaderView::Stretch);

        // Three real policies plus a fourth Mixed entry with data -1; its empty flags keep users
        // from picking it, so only the dialog can show it, when row choices differ.
        QCOMPARE(globalCombo()->count(), 4);
        QCOMPARE(globalCombo()->itemText(3), QStringLiteral("\u2014 Mixed \u2014"));
        QCOMPARE(globalCombo()->itemData(3).toInt(), -1);
        auto* items = qobject_cast<QStandardItemModel*>(globalCombo()->model());
        QVERIFY(items);
        QCOMPARE(items->item(3)->flags(), Qt::NoItemFlags);
        QCOMPARE(globalCombo()->currentIndex(), 0);
        QCOMPARE(globalCombo()->minimumWidth(), 180);

        QCOMPARE(get<QPushButton>("cancelButton")->text(), QStringLiteral("Cancel"));
    }

    // Opening with operation 2 selects Delete: no destination group, a single Source column, and
    // an action that is enabled at once because nothing needs checking.
    void openedOnDelete()
    {
        open({mediaAt(sources, QStringLiteral("A01.mxf"), 1500), mediaAt(sources, QStringLiteral("A02.mxf"), 1500)}, 2);
        QVERIFY(get<QRadioButton>("deleteRadio")->isChecked());
        QCOMPARE(dialog->operation(), 2);
        QVERIFY(get<QGroupBox>("destinationBox")->isHidden());
        QCOMPARE(action()->text(), QStringLiteral("Delete"));
        QVERIFY(action()->isEnabled());
        QVERIFY(!action()->isDefault());
        QVERIFY(get<QPushButton>("cancelButton")->isDefault());
        QCOMPARE(tree()->columnCount(), 1);
        QCOMPARE(tree()->headerItem()->text(0), QStringLiteral("Source"));
        QCOMPARE(tree()->topLevelItemCount(), 2);
        // 2 × 1500 = 3000 bytes shown as "3 KB", a size scale of 1000.
        QCOMPARE(summary()->text(), QStringLiteral("Delete 2 file(s) (3 KB)"));

        // Enter lands on Cancel: the dialog is rejected, nothing deleted.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
    }

    // Twelve records of 250,000,000 bytes: 12 × 250,000,000 = 3,000,000,000, shown as "3.0 GB".
    void copyWithoutDestination()
    {
        QList<MediaFile> files;
        for (int i = 0; i < 12; ++i)
            files.append(mediaAt(sources, QStringLiteral("C%1.mxf").arg(i), 250'000'000));
        open(files, 0);
        QCOMPARE(action()->text(), QStringLiteral("Copy"));
        QVERIFY(!action()->isEnabled());
        QVERIFY(action()->isDefault());
        // With no destination, the action stays the default button but is disabled, and column 1
        // shows a grey placeholder.
        QCOMPARE(summary()->text(), QStringLiteral("Copy 12 file(s) (3.0 GB)"));
        QCOMPARE(tree()->columnCount(), 2);
        const QTreeWidgetItem* first = tree()->topLevelItem(0);
        QCOMPARE(first->text(1), QStringLiteral("(choose destination)"));
        QCOMPARE(first->foreground(1).color(), QColor(Qt::gray));
    }

    // Follows one check from start to finish: the suffix and disabled action appear right after
    // the change, and both clear once the result is applied.
    void checkingSuffixUntilTheCheckIsApplied()
    {
        open({mediaAt(sources, QStringLiteral("A01.mxf"), 2000)}, 0);
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        destEdit()->setText(dest);
        // The check runs on the pool: right after the change it is still outstanding.
        QCOMPARE(summary()->text(), QStringLiteral("Copy 1 file(s) (2 KB) \u2014 checking destination..."));
        QVERIFY(!action()->isEnabled());
        QTRY_VERIFY(action()->isEnabled());
        QCOMPARE(summary()->text(), QStringLiteral("Copy 1 file(s) (2 KB)"));
        // destination() returns the folder only after the check, and each row keeps its target
        // path both as text and as Qt::UserRole data.
        QCOMPARE(dialog->destination(), dest);
        const QTreeWidgetItem* row = tree()->topLevelItem(0);
        QCOMPARE(row->text(1), dest + QStringLiteral("/A01.mxf"));
        QCOMPARE(row->data(1, Qt::UserRole).toString(), dest + QStringLiteral("/A01.mxf"));
        QVERIFY(!isRed(row, 1));
        QVERIFY(conflictsBox()->isHidden());
        QVERIFY(dialog->conflictPolicies().isEmpty());

        // The folder structure goes into the destination path.
        get<QCheckBox>("preserveCheck")->setChecked(true);
        // Toggling preserveCheck starts a new check, which disables the action again until it
        // finishes.
        QVERIFY(!action()->isEnabled());
        QTRY_VERIFY(action()->isEnabled());
        QCOMPARE(tree()->topLevelItem(0)->text(1), dest + QStringLiteral("/Avid MediaFiles/MXF/1/A01.mxf"));
        QVERIFY(dialog->preserveStructure());
    }

    // Two sources named A01.mxf in different folders, with nothing yet at the destination.
    void twoFilesOfOneName()
    {
        const MediaFile a = mediaAt(sources + QStringLiteral("/x"), QStringLiteral("A01.mxf"));
        const MediaFile b = mediaAt(sources + QStringLiteral("/y"), QStringLiteral("A01.mxf"));
        open({a, b}, 0);
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        chooseDestination(dest);

        const QTreeWidgetItem* first = rowOf(a.filePath);
        const QTreeWidgetItem* second = rowOf(b.filePath);
        // The row under x keeps the plain name and the row under y is renamed to .Copy.01; neither
        // is a conflict with the disk, so the Conflicts group and the third column stay away.
        QCOMPARE(first->text(1), dest + QStringLiteral("/A01.mxf"));
        QCOMPARE(first->toolTip(1),
                 QStringLiteral("Kept \u2014 another selected file has the same name; the later copy is renamed."));
        QCOMPARE(second->text(1), dest + QStringLiteral("/A01.Copy.01.mxf"));
        QCOMPARE(second->toolTip(1),
                 QStringLiteral("Renamed to keep both \u2014 another selected file already targets this name."));
        QVERIFY(!isRed(second, 1));
        QVERIFY(conflictsBox()->isHidden());
        QCOMPARE(tree()->columnCount(), 2);
        QVERIFY(action()->isEnabled());
    }

    // Three sources of one name, opened in Move mode.
    void threeFilesOfOneName()
    {
        QList<MediaFile> files;
        for (const char* sub : {"/x", "/y", "/z"})
            files.append(mediaAt(sources + QLatin1String(sub), QStringLiteral("A01.mxf")));
        open(files, 1);
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        chooseDestination(dest);
        // Each row is looked up on its own: both later rows propose the same name.
        QCOMPARE(rowOf(files.at(1).filePath)->text(1), dest + QStringLiteral("/A01.Copy.01.mxf"));
        QCOMPARE(rowOf(files.at(2).filePath)->text(1), dest + QStringLiteral("/A01.Copy.01.mxf"));
        QCOMPARE(action()->text(), QStringLiteral("Move"));
    }

    // Every rename slot is already on disk, so the later duplicate has no free name.
    void laterDuplicateWithoutAFreeName()
    {
        const MediaFile a = mediaAt(sources + QStringLiteral("/x"), QStringLiteral("B.mxf"));
        const MediaFile b = mediaAt(sources + QStringLiteral("/y"), QStringLiteral("B.mxf"));
        const QString dest = temp->filePath(QStringLiteral("dest"));
        // arg(n, 2, 10, '0') pads to two digits at least: 1 gives B.Copy.01 and 999 gives
        // B.Copy.999, filling .Copy.01 to .Copy.999.
        for (int n = 1; n <= 999; ++n)
            QVERIFY(writeFile(dest + QStringLiteral("/B.Copy.%1.mxf").arg(n, 2, 10, QLatin1Char('0'))));
        open({a, b}, 0);
        chooseDestination(dest);
        // With no free slot the row falls back to the plain B.mxf and explains why in its tooltip.
        QCOMPARE(rowOf(b.filePath)->text(1), dest + QStringLiteral("/B.mxf"));
        QCOMPARE(rowOf(b.filePath)->toolTip(1),
                 QStringLiteral("Another selected file targets this name and all .Copy.NN slots are taken."));
    }

    // Two of five targets exist: the Conflicts title counts them, a third If exists column
    // appears, and only those two rows get a three-choice combo.
    void folderHoldingTwoOfFive()
    {
        const QList<MediaFile> files = fiveFiles();
        open(files, 0);
        const QString dest = destinationWithTwoOfFive();
        chooseDestination(dest);

        QVERIFY(conflictsBox()->isVisible());
        QCOMPARE(conflictsBox()->title(), QStringLiteral("Conflicts (2 of 5 files)"));
        QCOMPARE(tree()->columnCount(), 3);
        QCOMPARE(tree()->headerItem()->text(2), QStringLiteral("If exists"));
        // Under the default Keep Both, a conflicting row is renamed to the first free .Copy.NN, is
        // not red and has no tooltip; for i = 1 the target is A02.Copy.01.mxf.
        for (int i : {1, 3}) {
            QComboBox* combo = comboOf(files.at(i).filePath);
            QVERIFY(combo);
            QCOMPARE(combo->currentText(), QStringLiteral("Keep Both"));
            QCOMPARE(combo->count(), 3);
            const QTreeWidgetItem* row = rowOf(files.at(i).filePath);
            QCOMPARE(row->text(1), dest + QStringLiteral("/A0%1.Copy.01.mxf").arg(i + 1));
            QVERIFY(!isRed(row, 1));
            QVERIFY(row->toolTip(1).isEmpty());
        }
        for (int i : {0, 2, 4})
            QVERIFY(!comboOf(files.at(i).filePath));

        // Index 2 is Replace; setting the global combo sets every row combo to match, so the
        // targets return to plain names, turn red and get the exists tooltip.
        globalCombo()->setCurrentIndex(2);
        for (int i : {1, 3}) {
            const QTreeWidgetItem* row = rowOf(files.at(i).filePath);
            QCOMPARE(comboOf(files.at(i).filePath)->currentText(), QStringLiteral("Replace"));
            QCOMPARE(row->text(1), dest + QStringLiteral("/A0%1.mxf").arg(i + 1));
            QVERIFY(isRed(row, 1));
            QCOMPARE(row->toolTip(1), QStringLiteral("File already exists at destination"));
        }

        // Back to Keep Both through the global combo: names searched again on the GUI thread.
        globalCombo()->setCurrentIndex(0);
        QCOMPARE(rowOf(files.at(1).filePath)->text(1), dest + QStringLiteral("/A02.Copy.01.mxf"));
        QVERIFY(!isRed(rowOf(files.at(1).filePath), 1));
    }

    // The global combo follows the row combos: if they differ it shows Mixed, and if they agree it
    // shows their common policy.
    void rowChoicesMakeTheGlobalComboMixed()
    {
        const QList<MediaFile> files = fiveFiles();
        open(files, 0);
        chooseDestination(destinationWithTwoOfFive());

        // Index 1 is Skip; one row on Skip and the other on Keep Both gives Mixed with data -1,
        // and the skipped row turns red.
        comboOf(files.at(1).filePath)->setCurrentIndex(1);
        QCOMPARE(globalCombo()->currentText(), QStringLiteral("\u2014 Mixed \u2014"));
        QCOMPARE(globalCombo()->currentData().toInt(), -1);
        QVERIFY(isRed(rowOf(files.at(1).filePath), 1));
        QCOMPARE(comboOf(files.at(3).filePath)->currentText(), QStringLiteral("Keep Both"));

        comboOf(files.at(1).filePath)->setCurrentIndex(0);
        QCOMPARE(globalCombo()->currentText(), QStringLiteral("Keep Both"));

        // A rebuild started from Mixed gives the new rows Keep Both.
        comboOf(files.at(1).filePath)->setCurrentIndex(2);
        // Toggling preserveCheck on and off forces two rebuilds, and a rebuild that starts while
        // the global combo is Mixed gives every new conflicting row Keep Both.
        QCOMPARE(globalCombo()->currentData().toInt(), -1);
        get<QCheckBox>("preserveCheck")->setChecked(true);
        get<QCheckBox>("preserveCheck")->setChecked(false);
        QTRY_VERIFY(action()->isEnabled());
        QCOMPARE(comboOf(files.at(1).filePath)->currentText(), QStringLiteral("Keep Both"));
        QCOMPARE(comboOf(files.at(3).filePath)->currentText(), QStringLiteral("Keep Both"));
        QCOMPARE(globalCombo()->currentText(), QStringLiteral("Keep Both"));
    }

    // A real global choice, unlike Mixed, carries through rebuilds, including one in which no
    // conflicts exist.
    void globalChoiceCarriesIntoTheNextCheck()
    {
        const QList<MediaFile> files = fiveFiles();
        open(files, 0);
        const QString dest = destinationWithTwoOfFive();
        chooseDestination(dest);
        // Index 1 is Skip.
        globalCombo()->setCurrentIndex(1);
        get<QCheckBox>("preserveCheck")->setChecked(true);
        QTRY_VERIFY(action()->isEnabled());
        QVERIFY(conflictsBox()->isHidden()); // nothing exists under the Avid tree
        get<QCheckBox>("preserveCheck")->setChecked(false);
        QTRY_VERIFY(action()->isEnabled());
        // Back at the folder with conflicts, the new rows start with the remembered Skip and are
        // red.
        QCOMPARE(comboOf(files.at(1).filePath)->currentText(), QStringLiteral("Skip"));
        QVERIFY(isRed(rowOf(files.at(1).filePath), 1));
    }

    // Two destinations set one right after another; only the later check's result may reach the
    // tree.
    void supersededCheckIsDropped()
    {
        // Many files make the first check slow enough to be overtaken.
        QList<MediaFile> files;
        const QString conflicted = temp->filePath(QStringLiteral("conflicted"));
        const QString clean = temp->filePath(QStringLiteral("clean"));
        QDir().mkpath(clean);
        // The 2000 records have no files in sources; only the conflicted copies are written, every
        // tenth one, so F0, F10 … F1990 make 200 conflicts.
        for (int i = 0; i < 2000; ++i) {
            MediaFile file;
            file.fileName = QStringLiteral("F%1.mxf").arg(i);
            file.filePath = sources + QLatin1Char('/') + file.fileName;
            file.folder = QStringLiteral("1");
            file.sizeBytes = 10;
            files.append(file);
            // writeFile also makes the conflicted folder, which otherwise does not exist.
            if (i % 10 == 0)
                QVERIFY(writeFile(conflicted + QLatin1Char('/') + file.fileName));
        }
        open(files, 0);
        // No wait between the two changes, so the first check is still running when the second
        // starts.
        destEdit()->setText(conflicted);
        destEdit()->setText(clean);
        QVERIFY(!action()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(action()->isEnabled(), 20000);
        QVERIFY(conflictsBox()->isHidden());
        QVERIFY(dialog->conflictPolicies().isEmpty());
        QCOMPARE(tree()->columnCount(), 2);
        QVERIFY(!isRed(tree()->topLevelItem(0), 1));
        QVERIFY(tree()->topLevelItem(0)->text(1).startsWith(clean));

        // And the other way round: the later destination's conflicts are the ones shown.
        destEdit()->setText(clean + QStringLiteral("/nowhere"));
        destEdit()->setText(conflicted);
        QTRY_VERIFY_WITH_TIMEOUT(action()->isEnabled(), 20000);
        // The count is grouped by the locale, giving 2,000, and the policies hold one entry for
        // each of the 200 conflicting rows.
        QCOMPARE(conflictsBox()->title(), QStringLiteral("Conflicts (200 of 2,000 files)"));
        QCOMPARE(dialog->conflictPolicies().size(), 200);
    }

    // After acceptance, conflictPolicies is keyed by source path and holds only rows that had a
    // combo, with the enum value of each row's choice.
    void conflictPoliciesAfterAccepting()
    {
        const QList<MediaFile> files = fiveFiles();
        open(files, 0);
        chooseDestination(destinationWithTwoOfFive());
        // Skip (1) for A02 and Replace (2) for A04; clicking the enabled action accepts the
        // dialog.
        comboOf(files.at(1).filePath)->setCurrentIndex(1);
        comboOf(files.at(3).filePath)->setCurrentIndex(2);
        QTest::mouseClick(action(), Qt::LeftButton);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));

        const QHash<QString, MediaManager::ConflictPolicy> policies = dialog->conflictPolicies();
        QCOMPARE(policies.size(), 2);
        QCOMPARE(int(policies.value(files.at(1).filePath)), 1);
        QCOMPARE(int(policies.value(files.at(3).filePath)), 2);
        QCOMPARE(dialog->operation(), 0);
    }

    // The destination group and its error line are shown only for Copy and Move, and the default
    // button moves between Cancel and the action with the mode.
    void switchingToDeleteHidesTheDestination()
    {
        open({mediaAt(sources, QStringLiteral("A01.mxf"))}, 0);
        QVERIFY(!action()->isEnabled());
        get<QRadioButton>("deleteRadio")->click();
        QVERIFY(get<QGroupBox>("destinationBox")->isHidden());
        QVERIFY(get<QLabel>("errorLabel")->isHidden());
        QVERIFY(action()->isEnabled());
        QCOMPARE(action()->text(), QStringLiteral("Delete"));
        QVERIFY(get<QPushButton>("cancelButton")->isDefault());
        // Move needs a destination again, so the action becomes default but stays disabled until
        // one is checked.
        get<QRadioButton>("moveRadio")->click();
        QCOMPARE(action()->text(), QStringLiteral("Move"));
        QVERIFY(action()->isDefault());
        QVERIFY(!action()->isEnabled());
    }

    // The space check compares the total record size with the free space on the destination
    // volume.
    void insufficientSpace()
    {
        const QString small = temp->filePath(QStringLiteral("small"));
        QDir().mkpath(small);
        // A 1 MiB tmpfs is mounted over small; when the mount cannot be made, the test is skipped
        // with the reason it gives.
        ScopedMount volume = ScopedMount::tmpfs(small, 1024 * 1024);
        if (!volume.ok)
            QSKIP(qPrintable(volume.why));
        // The free figure is read back so the expected message uses the same formatSize text as
        // the dialog.
        const qint64 free = QStorageInfo(small).bytesAvailable();
        QVERIFY(free > 0);

        // Two files on the big disk, 2.0 MB in all, into a 1 MiB volume.
        QList<MediaFile> files = {mediaAt(sources, QStringLiteral("A01.mxf"), 1'000'000),
                                  mediaAt(sources, QStringLiteral("A02.mxf"), 1'000'000)};
        // The sources volume root differs from the tmpfs mount, so a Move cannot be a rename and
        // also needs the room.
        for (MediaFile& file : files)
            file.volumeRoot = QStorageInfo(sources).rootPath();
        open(files, 0);
        // 2 × 1,000,000 = 2,000,000 bytes, shown as "2.0 MB needed", against less than 1 MiB free.
        chooseDestination(small);
        auto* error = get<QLabel>("errorLabel");
        QVERIFY(error->isVisible());
        QCOMPARE(
            error->text(),
            QStringLiteral("Insufficient space: 2.0 MB needed, %1 free on destination volume").arg(formatSize(free)));
        QVERIFY(!action()->isEnabled());

        // A move from another device needs the room as well.
        get<QRadioButton>("moveRadio")->click();
        // Changing the operation starts a new check, so the test waits for the suffix to clear
        // before reading the error.
        QTRY_VERIFY(!summary()->text().endsWith(QStringLiteral("checking destination...")));
        QVERIFY(error->isVisible());
        QVERIFY(!action()->isEnabled());

        // Another folder with room hides the line again.
        const QString roomy = temp->filePath(QStringLiteral("roomy"));
        QDir().mkpath(roomy);
        // roomy lies under temp and not under the tmpfs mount.
        chooseDestination(roomy);
        QVERIFY(error->isHidden());
        QVERIFY(action()->isEnabled());

        chooseDestination(small);
        QVERIFY(error->isVisible());
        // Delete uses no destination, so the space error is hidden and the action is enabled
        // without a new check.
        get<QRadioButton>("deleteRadio")->click();
        QVERIFY(error->isHidden());
        QVERIFY(action()->isEnabled());
    }

    // A destination that takes no file is found by the check, before the run
    // can start, not file by file during it; a missing folder below it too.
    void readOnlyDestinationIsFoundBeforeTheRun()
    {
        // source is bound read-only at locked; the test is skipped when the bind cannot be made.
        const QString source = temp->filePath(QStringLiteral("ro-source"));
        const QString locked = temp->filePath(QStringLiteral("locked"));
        QDir().mkpath(source);
        ScopedMount readOnly = ScopedMount::readOnlyBind(source, locked);
        if (!readOnly.ok)
            QSKIP(qPrintable(readOnly.why));

        open(fiveFiles(), 0);
        auto* error = get<QLabel>("errorLabel");
        // The mount itself and a folder two levels below it that does not exist both give the same
        // read-only error before any run.
        for (const QString& dest : {locked, locked + QStringLiteral("/new/sub")}) {
            chooseDestination(dest);
            QVERIFY2(error->isVisible(), qPrintable(dest));
            QCOMPARE(error->text(), QStringLiteral("Cannot write to the destination folder: Read-only file system"));
            QVERIFY(!action()->isEnabled());
        }

        // A folder that takes files shows no line, and keeps no probe.
        const QString writable = temp->filePath(QStringLiteral("writable"));
        QDir().mkpath(writable);
        chooseDestination(writable);
        QVERIFY(error->isHidden());
        QVERIFY(action()->isEnabled());
        // Hidden and System flags are included so that even a dot-file left behind would make the
        // list non-empty.
        QVERIFY(
            QDir(writable).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    }

    // Records on the destination's own volume are moved by rename, so their claimed size does not
    // count against free space.
    void moveOnTheDestinationsDeviceNeedsNoSpace()
    {
        const QString small = temp->filePath(QStringLiteral("small"));
        QDir().mkpath(small);
        ScopedMount volume = ScopedMount::tmpfs(small, 1024 * 1024);
        if (!volume.ok)
            QSKIP(qPrintable(volume.why));

        // Records claiming 5.0 MB on the small volume itself: a move there is a rename.
        QList<MediaFile> files = {mediaAt(small + QStringLiteral("/media"), QStringLiteral("A01.mxf"), 2'500'000),
                                  mediaAt(small + QStringLiteral("/media"), QStringLiteral("A02.mxf"), 2'500'000)};
        // Only the first record gets a volumeRoot; it is the small mount itself, the same volume
        // as the destination.
        files[0].volumeRoot = small;
        open(files, 1);
        const QString dest = small + QStringLiteral("/moved");
        QDir().mkpath(dest);
        chooseDestination(dest);
        QVERIFY(get<QLabel>("errorLabel")->isHidden());
        QVERIFY(action()->isEnabled());

        // The same files copied need the space.
        get<QRadioButton>("copyRadio")->click();
        // As Copy, the same records need 2 × 2,500,000 = 5,000,000 bytes, "5.0 MB", which a 1 MiB
        // volume cannot hold.
        QTRY_VERIFY(!summary()->text().endsWith(QStringLiteral("checking destination...")));
        QVERIFY(get<QLabel>("errorLabel")->isVisible());
        QVERIFY(get<QLabel>("errorLabel")->text().startsWith(QStringLiteral("Insufficient space: 5.0 MB needed")));
        QVERIFY(!action()->isEnabled());
    }

    // Two tmpfs mounts have the same device name but are separate volumes.
    void moveOntoAnotherVolumeOfTheSameDeviceName()
    {
        // Two tmpfs volumes share the device name "tmpfs"; a move between
        // them copies and needs the room.
        const QString first = temp->filePath(QStringLiteral("first"));
        const QString second = temp->filePath(QStringLiteral("second"));
        ScopedMount from = ScopedMount::tmpfs(first, 1024 * 1024);
        if (!from.ok)
            QSKIP(qPrintable(from.why));
        ScopedMount to = ScopedMount::tmpfs(second, 1024 * 1024);
        if (!to.ok)
            QSKIP(qPrintable(to.why));
        // Confirms the device names really are equal, so the dialog cannot tell the volumes apart
        // by device name alone.
        QCOMPARE(QStorageInfo(first).device(), QStorageInfo(second).device());
        // 600,000,000 bytes, shown as "600.0 MB", far more than the 1 MiB second volume.
        QList<MediaFile> files = {mediaAt(first + QStringLiteral("/media"), QStringLiteral("A01.mxf"), 600'000'000)};
        files[0].volumeRoot = first;
        open(files, 1);
        chooseDestination(second);
        auto* error = get<QLabel>("errorLabel");
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith(QStringLiteral("Insufficient space: 600.0 MB needed")),
                 qPrintable(error->text()));
        QVERIFY(!action()->isEnabled());
    }

    // Moving files into the folder they already sit in skips each one.
    void moveIntoTheFilesOwnFolder()
    {
        const QList<MediaFile> files = {mediaAt(sources, QStringLiteral("A01.mxf")),
                                        mediaAt(sources, QStringLiteral("A02.mxf"))};
        open(files, 1);
        // Each target equals its source, so no row conflicts and the action is enabled.
        chooseDestination(sources);
        // Nothing there to choose about: the files stay where they are.
        QVERIFY(conflictsBox()->isHidden());
        QVERIFY(dialog->conflictPolicies().isEmpty());
        for (const MediaFile& file : files) {
            QCOMPARE(rowOf(file.filePath)->toolTip(1), QStringLiteral("Already in this folder — it will be skipped."));
            QVERIFY(!isRed(rowOf(file.filePath), 1));
        }
        QVERIFY(action()->isEnabled());

        // A copy there can still keep both.
        get<QRadioButton>("copyRadio")->click();
        // As Copy, each target now exists (the source itself), so the Conflicts group shows and
        // Keep Both renames A01 to A01.Copy.01.
        QTRY_VERIFY(!summary()->text().endsWith(QStringLiteral("checking destination...")));
        QVERIFY(conflictsBox()->isVisible());
        QCOMPARE(rowOf(files[0].filePath)->text(1), sources + QStringLiteral("/A01.Copy.01.mxf"));
    }

    // Ten thousand rows: the check must finish within 30 s while the GUI thread keeps running.
    void tenThousandFilesStayResponsive()
    {
        QList<MediaFile> files;
        const QString dest = temp->filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        for (int i = 0; i < 10000; ++i) {
            MediaFile file;
            // Five-digit zero padding gives M00000 to M09999, so file names sort in number order.
            file.fileName = QStringLiteral("M%1.mxf").arg(i, 5, 10, QLatin1Char('0'));
            file.filePath = sources + QLatin1Char('/') + file.fileName;
            file.folder = QStringLiteral("1");
            file.sizeBytes = 1000;
            files.append(file);
            // Every hundredth record exists at the destination, giving 100 conflicts out of
            // 10,000.
            if (i % 100 == 0)
                QVERIFY(writeFile(dest + QLatin1Char('/') + file.fileName));
        }
        open(files, 0);
        QCOMPARE(tree()->topLevelItemCount(), 10000);
        // 10,000 × 1000 = 10,000,000 bytes, shown as "10.0 MB"; the count in the summary is not
        // grouped, but the Conflicts title is.
        QCOMPARE(summary()->text(), QStringLiteral("Copy 10000 file(s) (10.0 MB)"));

        // While the check runs, the GUI thread keeps serving its event loop.
        int ticks = 0;
        // A zero-interval timer fires on each pass of the event loop, so a positive count shows
        // that the loop ran during the check.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(0);
        destEdit()->setText(dest);
        QVERIFY(summary()->text().endsWith(QStringLiteral("checking destination...")));
        QTRY_VERIFY_WITH_TIMEOUT(action()->isEnabled(), 30000);
        ticker.stop();
        // The dialog applies its result on the GUI thread, so passing checks for both ticks and
        // the enabled action means the check did not block that thread.
        QVERIFY(ticks > 0);
        QCOMPARE(conflictsBox()->title(), QStringLiteral("Conflicts (100 of 10,000 files)"));
        QCOMPARE(dialog->conflictPolicies().size(), 100);
    }
};

QTEST_MAIN(TestManageMedia)
#include "tst_managemedia.moc"
