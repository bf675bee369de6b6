/*
 * Tests the CSV export from end to end. It checks the field quoting function, the row writer
 * against a row rebuilt from the text functions, and whole files against a QTextStream written
 * over the same rows. It also drives the main window's export flow through its button, menu entry
 * and shortcut. Modal dialogs are answered by callbacks registered with onNextModal before the
 * action that opens them, so a test queues the message box answer and then the save dialog answer.
 * Each test gets a new shown MainWindow from init, dropped in cleanup, and one temporary directory
 * serves as the home folder and holds the out folder for exported files.
 */
#include "tests/support/windowtestsupport.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <limits>

#include "tests/support/mediafilegenerator.h"
#include "ui/csvexporter.h"
#include "ui/table/mediatablemodel.h"

using namespace windowtest;

namespace {

// The three bytes every exported file is expected to start with; the tests strip bom.size() bytes
// before reading the rest as UTF-8.
const QByteArray bom("\xEF\xBB\xBF");

// Chooses `path` in the next save dialog, or cancels it when `path` is empty;
// `proposed` receives the name the dialog offered.
void answerSaveDialog(QObject* context, const QString& path, QString* proposed = nullptr)
{
    // The answer is registered before the click that opens the dialog, because the click does not
    // return until the dialog is closed.
    onNextModal<QFileDialog>(context, [path, proposed](QFileDialog* dialog) {
        // The name field, typed into as a person would: selectFile() races
        // with the dialog's own directory loading.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The proposal is read before the field is overwritten, so it is the dialog's own
        // suggested name joined to its current directory.
        if (proposed)
            *proposed = QDir(dialog->directory()).filePath(name->text());
        // An empty path means cancel: rejecting leaves no file chosen, which
        // cancellingWritesAndLogsNothing expects to write and log nothing.
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Clicks the button labelled `answer` in the next message box ("Cancel" for
// the standard one); `seen` receives the box's title, text and button labels.
void answerQuestion(QObject* context, const QString& answer, QStringList* seen = nullptr)
{
    // Queued like the save dialog answer, so a test that expects both queues this one first, since
    // the question comes before the save dialog.
    onNextModal<QMessageBox>(context, [answer, seen](QMessageBox* box) {
        if (seen) {
            *seen << box->windowTitle() << box->text();
            for (QAbstractButton* button : box->buttons())
                *seen << button->text().remove(QLatin1Char('&'));
            *seen << QStringLiteral("default=") + box->defaultButton()->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == answer) {
                button->click();
                return;
            }
        }
        // If no button has the label, the box is rejected rather than left open.
        box->reject();
    });
}

// The file as stored, its text-mode line ends ("\r\n" on Windows) read back
// as the line feeds the writer emitted; a line feed stored bare there is
// left out of the conversion, so it shows as a difference.
QByteArray readCsv(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which differs from every expected content
    // because each one holds at least the byte-order mark.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    // Only on a Windows kernel are the bytes rewritten; on other kernels the file is returned
    // exactly as stored.
    if (QSysInfo::kernelType() == QLatin1String("winnt")) {
        QByteArray lines;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // A carriage return directly before a line feed is dropped, so the stored bytes
            // "a\r\n" read back as "a\n".
            if (bytes.at(i) == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                continue;
            // A line feed with no carriage return before it gets the marker in front, so bytes a,
            // LF, b read back as a<bare line feed> followed by LF and b.
            if (bytes.at(i) == '\n' && (i == 0 || bytes.at(i - 1) != '\r'))
                lines.append("<bare line feed>");
            lines.append(bytes.at(i));
        }
        bytes = lines;
    }
    return bytes;
}

// A file's line built field by field from the text functions each field is
// defined by.
QString referenceRow(const MediaFile& f)
{
    // An invalid creation time gives an empty, unquoted last field. A valid one is cut to minutes,
    // so 2025-03-04 05:06:07 becomes 2025-03-04 05:06.
    const QString created = f.created.isValid() ? f.created.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
    // Every text field goes through csvQuote; the imported flag, size and date are written bare.
    // Size is bytes divided by one million with one decimal, so 1234567 bytes gives 1.2.
    const QStringList fields = {csvQuote(f.clipName),
                                csvQuote(f.fileName),
                                csvQuote(f.project),
                                csvQuote(f.bin),
                                csvQuote(kindText(f)),
                                csvQuote(f.codec),
                                csvQuote(f.resolution),
                                csvQuote(f.frameRate),
                                csvQuote(f.durationText()),
                                csvQuote(f.sourceFile),
                                csvQuote(f.sourcePath),
                                csvQuote(f.sourceContainer),
                                f.imported ? QStringLiteral("yes") : QStringLiteral("no"),
                                QString::number(double(f.sizeBytes) / 1000000.0, 'f', 1),
                                csvQuote(f.volumeName),
                                csvQuote(f.folder),
                                csvQuote(f.filePath),
                                csvQuote(f.mobId),
                                csvQuote(f.masterMobId),
                                csvQuote(f.umid),
                                csvQuote(typeText(f)),
                                created};
    // Twenty-two fields joined by commas and ended by one line feed; the header's 21 commas are
    // checked against this count in exportsTheVisibleTableInItsOrder.
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

} // namespace

// Test class holding a temporary root folder and a MainWindow that is rebuilt for every test
// function.
class TestCsvExport : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole run; initTestCase passes it to useTemporaryHome and creates its
    // out folder.
    QTemporaryDir root;
    // Owned here so cleanup can destroy the window after each test and init can build a new one,
    // so no rows, filters or selection carry over.
    std::unique_ptr<MainWindow> window;

    // Children are found by object name, so renaming exportCsvButton, table or proxy in the window
    // breaks these lookups.
    QPushButton* exportButton() const { return child<QPushButton>(window.get(), "exportCsvButton"); }
    QTableView* table() const { return child<QTableView>(window.get(), "table"); }
    MediaFilterProxy* proxy() const { return child<MediaFilterProxy>(window.get(), "proxy"); }

    // Paths under root/out. Subfolders are not created, so a name with a folder part, as in
    // aMissingFolderFailsAndReenablesTheButton, points into a folder that does not exist.
    QString outPath(const QString& name) const { return root.filePath(QStringLiteral("out/") + name); }

    // Starts the export through the top bar button; the dialogs must already
    // have their answers queued.
    void clickExport() { QTest::mouseClick(exportButton(), Qt::LeftButton); }

    // Waits up to ten seconds for the button to be enabled again, which marks the end of the
    // export. Then it requires the last console line since `before` to start with `start`,
    // printing all those lines on failure.
    void waitForExportLine(const QString& start, qsizetype before)
    {
        QTRY_VERIFY_WITH_TIMEOUT(exportButton()->isEnabled(), 10000);
        const QStringList lines = consoleLinesSince(window.get(), before);
        QVERIFY2(!lines.isEmpty() && lines.constLast().startsWith(start), qPrintable(lines.join('\n')));
    }

    void selectClips(const QStringList& clips)
    {
        // Clearing first leaves only the named clips selected. Each clip is found by its row in
        // the proxy, which is the view's order, and selected as a whole row.
        QItemSelectionModel* selection = table()->selectionModel();
        selection->clearSelection();
        for (const QString& clip : clips) {
            const int row = proxyRowOf(window.get(), clip);
            // A clip the proxy does not show gives a negative row, and the failure message names
            // it.
            QVERIFY2(row >= 0, qPrintable(clip));
            selection->select(proxy()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Eleven records: nine whose clip names start with a formula or control character or hold a
    // dash, quote or line feed, then one with every field filled and one with most fields empty.
    static QList<MediaFile> namesTable()
    {
        QList<MediaFile> files;
        const QStringList clips = {
            QStringLiteral("=SUM(A1)"), QStringLiteral("+plus"),       QStringLiteral("-minus"),
            QStringLiteral("@at"),      QStringLiteral("\ttab"),       QStringLiteral("\rreturn"),
            QStringLiteral("in-side"),  QStringLiteral("say \"cut\""), QStringLiteral("two\nlines")};
        for (const QString& clip : clips)
            files.append(media(clip));
        // Built so the expected row shows project "Doc, Part 1", whose comma needs the quotes,
        // kind "Audio" and size 1.2.
        MediaFile full = media(QStringLiteral("zz full"), QStringLiteral("Doc, Part 1"), 1, 1234567);
        full.fileName = QStringLiteral("zz full.mxf");
        full.bin = QStringLiteral("Bin A");
        full.codec = QStringLiteral("DNxHD 120");
        // Set so writesTheCodecNameWhileTheTableShowsRawHex can check that this text never reaches
        // the file while the codec name does.
        full.codecLabelHex = QStringLiteral("060e2b34.0401.0101");
        full.resolution = QStringLiteral("1920x1080");
        full.frameRate = QStringLiteral("25");
        full.fpsRounded = 25;
        // 61 seconds and 3 frames at 25 frames per second, 1528 frames in all, written as
        // 00:01:01:03.
        full.durationFrames = 25 * 61 + 3;
        full.sourceFile = QStringLiteral("A001.mov");
        full.sourcePath = QStringLiteral("/cards/A001");
        full.sourceContainer = QStringLiteral("QuickTime");
        full.imported = true;
        full.folder = QStringLiteral("7");
        full.masterMobId = QStringLiteral("master-1");
        full.umid = QStringLiteral("umid-1");
        // Written as "Precompute" in the expected row.
        full.type = 1;
        full.created = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7));
        files.append(full);
        // The sparse record: no project, kind -1 and size 0, which the expected row writes as
        // empty Kind and Type fields and a size of 0.0.
        MediaFile empty = media(QStringLiteral("zzz empty"), QString(), -1, 0);
        empty.fileName.clear();
        // The file path is kept, so apart from the clip name it is the only non-empty text field
        // in the expected row.
        empty.filePath = QStringLiteral("/media/vol/empty");
        empty.volumeName.clear();
        empty.folder.clear();
        empty.mobId.clear();
        files.append(empty);
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        useTemporaryHome(root);
        // Created once for the whole run, before any test writes into it.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("out"))));
    }

    void init()
    {
        // Each test starts from a new window that is shown and exposed, so widget lookups, clicks
        // and key sequences reach a live window.
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Drops the window so the next test's init starts with no delivered rows, filter or selection.
    void cleanup() { window.reset(); }

    void quotesFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        // A leading =, +, -, @, tab or carriage return gets an apostrophe inside the quotes, so
        // =1+2 becomes "'=1+2". The same characters later in the field, or after a leading blank,
        // are left alone.
        QTest::newRow("equals") << "=1+2"
                                << "\"'=1+2\"";
        QTest::newRow("plus") << "+44"
                              << "\"'+44\"";
        QTest::newRow("minus") << "-3"
                               << "\"'-3\"";
        QTest::newRow("at") << "@SUM"
                            << "\"'@SUM\"";
        QTest::newRow("tab") << "\tx"
                             << "\"'\tx\"";
        QTest::newRow("carriage return") << "\rx"
                                         << "\"'\rx\"";
        QTest::newRow("minus inside") << "a-b"
                                      << "\"a-b\"";
        QTest::newRow("equals inside") << "a=b"
                                       << "\"a=b\"";
        // Inner quotes are doubled after the guard is added, so =\"x\" gives "'=""x""".
        QTest::newRow("double quote") << "say \"hi\""
                                      << "\"say \"\"hi\"\"\"";
        QTest::newRow("guard and quote") << "=\"x\""
                                         << "\"'=\"\"x\"\"\"";
        // Line breaks and commas stay unchanged inside the quotes. Every text field is quoted, an
        // empty one as a pair of quotes.
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\nb\"";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("leading blank") << " =x"
                                       << "\" =x\"";
    }

    void quotesFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        // The whole field is compared, surrounding quotes included.
        QCOMPARE(csvQuote(text), quoted);
    }

    // The size, date and duration fields, written without the text
    // functions, are what those functions give: sizes at and beside half a
    // tenth of a megabyte (where the double decides), beyond exact doubles
    // and below zero; dates of every year width and offset; drop-frame and
    // long durations.
    void computedFieldsAreTheTextFunctions_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("dropFrame");
        // An invalid date, which referenceRow writes as an empty field.
        const QDateTime none;
        const QDateTime local(QDate(2025, 3, 4), QTime(5, 6, 7));
        // 49999 is 0.049999 MB and 50001 is 0.050001 MB, on either side of 0.05. Values above
        // 2^53, such as 1 << 62, are not exact as doubles. Both sides divide the same double, so
        // the check is that csvRow uses this exact conversion, not that any value rounds a
        // particular way.
        const qint64 sizes[] = {0,
                                1,
                                49999,
                                50000,
                                50001,
                                99999,
                                149999,
                                150000,
                                250000,
                                350000,
                                750000,
                                1250000,
                                1234567,
                                999950000,
                                4000000000,
                                (qint64(1) << 50) - 50000,
                                (qint64(1) << 50) + 12345,
                                qint64(1) << 62,
                                std::numeric_limits<qint64>::max(),
                                -1,
                                -250000,
                                -1234567};
        // Each size row keeps the local date and the 1528-frame duration fixed, so only the size
        // field varies.
        for (const qint64 size : sizes)
            QTest::addRow("size %lld", size) << size << local << qint64(25 * 61 + 3) << 25 << false;
        // Years of one, three, four and five digits, a negative year, and UTC and minus-five-hour
        // offsets, all formatted as yyyy-MM-dd HH:mm on both sides.
        const QDateTime dates[] = {
            none,
            QDateTime(QDate(1, 1, 1), QTime(0, 0)),
            QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)),
            QDateTime(QDate(9999, 12, 31), QTime(23, 59)),
            QDateTime(QDate(10000, 1, 1), QTime(0, 1)),
            QDateTime(QDate(-44, 3, 15), QTime(12, 0)),
            QDateTime(QDate(2026, 7, 8), QTime(9, 10), QTimeZone::utc()),
            QDateTime(QDate(2026, 7, 8), QTime(9, 10), QTimeZone(-3600 * 5)),
        };
        // Date rows use a size of 1000 and zero frames, so only the date field varies.
        for (const QDateTime& date : dates)
            QTest::addRow("date %s", qPrintable(date.toString(Qt::ISODate)))
                << qint64(1000) << date << qint64(0) << 25 << false;
        QTest::newRow("no duration") << qint64(1000) << local << qint64(0) << 25 << false;
        QTest::newRow("one frame") << qint64(1000) << local << qint64(1) << 25 << false;
        // The only row with dropFrame set: 30 * 3600 + 1799 = 109799 frames at 30 per second.
        QTest::newRow("drop frame") << qint64(1000) << local << qint64(30 * 3600 + 1799) << 30 << true;
        // 25 * 3600 * 250 + 7 = 22500007 frames, 250 hours and 7 frames at 25 per second, which
        // needs three hour digits.
        QTest::newRow("long") << qint64(1000) << local << qint64(25) * 3600 * 250 + 7 << 25 << false;
        // A frame count with fpsRounded 0 and, through the step below, an empty frame-rate field.
        QTest::newRow("no rate") << qint64(1000) << local << qint64(100) << 0 << false;
    }

    void computedFieldsAreTheTextFunctions()
    {
        QFETCH(qint64, size);
        QFETCH(QDateTime, created);
        QFETCH(qint64, frames);
        QFETCH(int, fps);
        QFETCH(bool, dropFrame);
        MediaFile f = media(QStringLiteral("clip"), QStringLiteral("Alpha"), 0, size);
        f.created = created;
        f.durationFrames = frames;
        f.fpsRounded = fps;
        // A rate of 0 gives an empty frame-rate field rather than "0".
        f.frameRate = fps > 0 ? QString::number(fps) : QString();
        f.dropFrame = dropFrame;
        // The row is checked twice: csvRow against the reference, then the file exportCsv writes
        // for this one record, which must be the mark, the header and that row.
        const QString expected = referenceRow(f);
        QCOMPARE(csvRow(f), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("one.csv"));
        QVERIFY(exportCsv(path, {f}));
        QCOMPARE(readCsv(path), bom + QByteArray(csvHeaderLine) + expected.toUtf8());
    }

    // Rows as a scan makes them, with names past ASCII, are the reference
    // line field for field.
    void generatedRowsAreTheReferenceRows()
    {
        // Three thousand records as a scan produces them. They are compared one by one, so a
        // failure shows the first record whose fields differ.
        const QList<MediaFile> files = generateMediaFiles(3000, 11);
        for (const MediaFile& f : files)
            QCOMPARE(csvRow(f), referenceRow(f));
    }

    // A table of several thousand rows, written in blocks, is byte for byte
    // what one text stream over every row writes: the byte-order mark, the
    // header, each csvRow in UTF-8, also with characters past ASCII and
    // unpaired surrogates at the ends of fields; the rows given by position
    // in their order, positions outside the list left out.
    void aLargeTableIsWrittenAsOneStream()
    {
        QList<MediaFile> files;
        // Six values cycled through clip name, bin and source path at offsets 0, 1 and 2, so each
        // field meets each value: accented and CJK text, a lone high surrogate, x followed by a
        // lone low surrogate, a character outside the BMP, a formula holding quotes, and an empty
        // string.
        const QString odd[] = {
            QStringLiteral("caf\u00e9 \u65e5\u672c"), QString(QChar(0xD800)),   QStringLiteral("x") + QChar(0xDC00),
            QStringLiteral("\U0001F3AC take"),        QStringLiteral("=\"q\""), QString()};
        for (int i = 0; i < 9000; ++i) {
            // Kind cycles through -1, 0 and 1. Size is i * 123457, which reaches 1110989543 bytes
            // at i = 8999.
            MediaFile f = media(QStringLiteral("clip%1").arg(i), odd[i % 6] + QString::number(i % 5), i % 3 - 1,
                                qint64(i) * 123457);
            f.bin = odd[(i + 1) % 6];
            f.sourcePath = odd[(i + 2) % 6];
            f.durationFrames = i;
            f.fpsRounded = 25;
            // Three rows in four get a date; rows where i is a multiple of 4 keep whatever created
            // value media() gave.
            if (i % 4)
                f.created = QDateTime(QDate(2020, 1 + i % 12, 1 + i % 28), QTime(i % 24, i % 60));
            // Every 97th row gets instead the year 999, 1, 10500, -44 or 2026 and an offset of 0
            // to 4 hours; row 0 gets 999 with offset 0.
            if (i % 97 == 0) {
                const int years[] = {999, 1, 10500, -44, 2026};
                f.created = QDateTime(QDate(years[(i / 97) % 5], 3, 4), QTime(5, 6), QTimeZone(3600 * (i % 5)));
            }
            files.append(f);
        }
        // Every odd position from 8999 down to 1, 4500 of them, with -1, 9000 and 123456 inserted
        // at index 10. Those three lie outside the 9000 records and must be skipped.
        std::vector<int> rows;
        for (int i = 8999; i >= 0; i -= 2)
            rows.push_back(i);
        rows.insert(rows.begin() + 10, {-1, 9000, 123456});

        // The reference writer: one QTextStream with the mark turned on, the header and then each
        // row, flushed once at the end.
        const auto streamOf = [](const QList<const MediaFile*>& chosen) {
            QByteArray bytes;
            QTextStream stream(&bytes);
            stream.setGenerateByteOrderMark(true);
            stream << QLatin1String(csvHeaderLine);
            for (const MediaFile* f : chosen)
                stream << csvRow(*f);
            stream.flush();
            return bytes;
        };
        // Pointers into files, which does not change after this point, so they stay valid for both
        // reference streams.
        QList<const MediaFile*> all;
        for (const MediaFile& f : std::as_const(files))
            all.append(&f);
        QList<const MediaFile*> chosen;
        // The filter the export is expected to apply: positions inside the list are kept in the
        // order given, all others are dropped.
        for (const int row : rows) {
            if (row >= 0 && row < files.size())
                chosen.append(&files.at(row));
        }

        QTemporaryDir dir;
        const QString whole = dir.filePath(QStringLiteral("all.csv"));
        const QString some = dir.filePath(QStringLiteral("some.csv"));
        // Called without positions, exportCsv writes every record; called with them, it writes
        // only those positions.
        QVERIFY(exportCsv(whole, files));
        QVERIFY(exportCsv(some, files, rows));
        const QByteArray wholeBytes = readCsv(whole);
        // Spot checks for the mark and for the UTF-8 bytes of the accented and four-byte names,
        // run before the whole-file comparison.
        QVERIFY(wholeBytes.startsWith(bom));
        QVERIFY(wholeBytes.contains("caf\xC3\xA9") && wholeBytes.contains("\xF0\x9F\x8E\xAC take"));
        // Sizes are compared first, so a mismatch is reported as two numbers before the byte
        // comparison.
        QCOMPARE(wholeBytes.size(), streamOf(all).size());
        QVERIFY(wholeBytes == streamOf(all));
        QVERIFY(readCsv(some) == streamOf(chosen));
    }

    // No selection: no question, the proposed name in the home folder, every
    // visible row in the table's order, and the two console lines.
    void exportsTheVisibleTableInItsOrder()
    {
        // Loads the eleven records; sorting clip names in descending order puts "zzz empty" and
        // then "zz full" first.
        QVERIFY(deliver(window.get(), namesTable()));
        table()->sortByColumn(0, Qt::DescendingOrder);
        const QString path = outPath(QStringLiteral("all.csv"));
        // The number of console lines so far, so the checks below see only lines from this export.
        const qsizetype before = consoleLines(window.get()).size();

        QVERIFY(exportButton()->isVisible());
        QString proposed;
        answerSaveDialog(this, path, &proposed);
        clickExport();
        // The dialog proposes clipharbour_export.csv in QDir::homePath, the home folder set in
        // initTestCase.
        QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/clipharbour_export.csv"));
        // Checked as soon as the click returns: the button stays disabled while the export runs.
        QVERIFY(!exportButton()->isEnabled());
        // A successful export adds two lines: "Exporting N records to path" when it starts and
        // "Exported N records to path" when it ends.
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 11 records to ") + path, before);
        QCOMPARE(consoleLinesSince(window.get(), before).first(),
                 QStringLiteral("[INFO] [export] Exporting 11 records to ") + path);

        const QByteArray content = readCsv(path);
        QVERIFY(content.startsWith(bom));
        // The file holds plain line feeds only; on Windows every line feed must have been stored
        // with its carriage return.
        QVERIFY(!content.contains("\r\n") && !content.contains("<bare line feed>"));
        const QString text = QString::fromUtf8(content.mid(bom.size()));
        QVERIFY(text.startsWith(QLatin1String(csvHeaderLine)));
        // 21 commas in the header means 22 columns, one for each field of referenceRow.
        QCOMPARE(QString::fromLatin1(csvHeaderLine).count(QLatin1Char(',')), 21);

        // Descending clip names: the two z rows first. The empty record's header
        // was never read: neither Kind nor Type says anything.
        const QString body = text.mid(qstrlen(csvHeaderLine));
        const QStringList expectedStarts = {
            QStringLiteral("\"zzz empty\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",no,0.0,\"\",\"\","
                           "\"/media/vol/empty\",\"\",\"\",\"\",\"\",\n"),
            QStringLiteral(
                "\"zz full\",\"zz full.mxf\",\"Doc, Part 1\",\"Bin A\",\"Audio\",\"DNxHD 120\",\"1920x1080\","
                "\"25\",\"00:01:01:03\",\"A001.mov\",\"/cards/A001\",\"QuickTime\",yes,1.2,\"vol\",\"7\","
                "\"/media/vol/Avid MediaFiles/MXF/1/zz full.mxf\",\"mob-zz full\",\"master-1\",\"umid-1\","
                "\"Precompute\",2025-03-04 05:06\n"),
        };
        // Checked as a prefix, with up to 600 characters printed on failure.
        QVERIFY2(body.startsWith(expectedStarts.join(QString())), qPrintable(body.left(600)));
        // Names in the table's order, each guarded or quoted as it needs.
        QStringList clipFields;
        // The quoted clip names in the proxy's order. Each must be found after the previous one,
        // followed by the comma and quote that open the file name field.
        for (int row = 0; row < proxy()->rowCount(); ++row)
            clipFields.append(csvQuote(windowtest::table(window.get())->fileAtProxyRow(row).clipName));
        qsizetype at = 0;
        for (const QString& field : std::as_const(clipFields)) {
            const qsizetype found = body.indexOf(field + QStringLiteral(",\""), at);
            // found >= at also catches -1, a name that does not appear after the previous one.
            QVERIFY2(found >= at, qPrintable(field));
            at = found + field.size();
        }
        QVERIFY(body.contains(QStringLiteral("\"'=SUM(A1)\",")));
        // The guard also applies to the file name field: "\ttab.mxf" starts with the tab as well.
        QVERIFY(body.contains(QStringLiteral("\"'\ttab\",\"'\ttab.mxf\"")));
        QVERIFY(body.contains(QStringLiteral("\"in-side\",")));
        QVERIFY(body.contains(QStringLiteral("\"say \"\"cut\"\"\",\"say \"\"cut\"\".mxf\"")));
        QVERIFY(body.contains(QStringLiteral("\"two\nlines\",")));
    }

    void writesTheCodecNameWhileTheTableShowsRawHex()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        // Switches the table to show raw hex codec labels; the file must still carry the codec
        // name rather than codecLabelHex.
        menuAction(window.get(), QStringLiteral("&Raw hex"))->trigger();
        const QString path = outPath(QStringLiteral("rawhex.csv"));
        const qsizetype before = consoleLines(window.get()).size();
        answerSaveDialog(this, path);
        // Ctrl+E starts the same export as the button, with the same save dialog.
        QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+E")));
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 11 records"), before);
        const QByteArray content = readCsv(path);
        QVERIFY(content.contains("\"DNxHD 120\""));
        QVERIFY(!content.contains("060e2b34.0401.0101"));
    }

    // While an export runs no other can start, by the button, the menu entry
    // or its shortcut: two writers on one file corrupt it.
    void oneExportAtATime()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        const QString path = outPath(QStringLiteral("once.csv"));
        const qsizetype before = consoleLines(window.get()).size();
        // The menu entry that starts an export; it is disabled together with the button for the
        // whole run.
        QAction* action = menuAction(window.get(), QStringLiteral("&Export CSV..."));
        answerSaveDialog(this, path);
        clickExport();
        // The result comes back through the event loop, not yet run.
        QVERIFY(!exportButton()->isEnabled());
        QVERIFY(!action->isEnabled());

        QObject second;
        bool asked = false;
        // If the shortcut or the menu entry opened a second save dialog, this answer would set
        // asked and reject it.
        onNextModal<QFileDialog>(&second, [&asked](QFileDialog* dialog) {
            asked = true;
            dialog->reject();
        });
        // Sent at once: an event loop run here would let the result in.
        QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+E")));
        // The menu entry is tried only when the shortcut opened nothing, so at most one extra
        // dialog could appear.
        if (!asked)
            action->trigger();
        QVERIFY(!asked);

        waitForExportLine(QStringLiteral("[INFO] [export] Exported 11 records to ") + path, before);
        QVERIFY(action->isEnabled());
        // Exactly two console lines: the blocked attempts added nothing.
        QCOMPARE(consoleLinesSince(window.get(), before).size(), 2);
    }

    void aTableHiddenByAFilterGivesTheHeaderOnly()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        // A search text that matches no clip leaves zero visible rows, and the export still runs
        // with 0 records.
        proxy()->setSearchText(QStringLiteral("no clip is called this"));
        QCOMPARE(proxy()->rowCount(), 0);
        const QString path = outPath(QStringLiteral("none.csv"));
        const qsizetype before = consoleLines(window.get()).size();
        answerSaveDialog(this, path);
        clickExport();
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 0 records to ") + path, before);
        QCOMPARE(consoleLinesSince(window.get(), before).first(),
                 QStringLiteral("[INFO] [export] Exporting 0 records to ") + path);
        // The file is only the mark and the header.
        QCOMPARE(readCsv(path), bom + QByteArray(csvHeaderLine));
    }

    // With rows selected the box asks first; "Selected" writes those rows in
    // the order the selection gives them.
    void exportsOnlyTheSelectedRows()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        selectClips({QStringLiteral("zz full"), QStringLiteral("@at"), QStringLiteral("in-side")});
        // The expected content is built from selectedFiles taken before the export, not from the
        // list passed to selectClips.
        const QList<MediaFile> selected = windowtest::table(window.get())->selectedFiles();
        QCOMPARE(selected.size(), 3);
        const QString path = outPath(QStringLiteral("selected.csv"));
        const qsizetype before = consoleLines(window.get()).size();

        QStringList seen;
        // Queued in the order they appear: the question box first, then the save dialog.
        answerQuestion(this, QStringLiteral("Selected"), &seen);
        answerSaveDialog(this, path);
        clickExport();
        // The title, the text, the three labels in the box's order, and Selected as the default
        // button.
        QCOMPARE(seen,
                 (QStringList{"Export CSV", "Export all rows, or only the selected rows?", "Selected", "All", "Cancel",
                              "default=Selected"}));
        // With a selection answered "Selected", the log line says "selected records".
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 3 selected records to ") + path, before);

        QString expected = QString::fromLatin1(csvHeaderLine);
        for (const MediaFile& file : selected)
            expected += csvRow(file);
        QCOMPARE(QString::fromUtf8(readCsv(path).mid(bom.size())), expected);

        // "All" with the same selection writes every visible row.
        const QString allPath = outPath(QStringLiteral("all-of-selected.csv"));
        // before is not reset; the last line since then is the one from the new export.
        answerQuestion(this, QStringLiteral("All"));
        answerSaveDialog(this, allPath);
        clickExport();
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 11 records to ") + allPath, before);
        QString all = QString::fromLatin1(csvHeaderLine);
        for (int row = 0; row < proxy()->rowCount(); ++row)
            all += csvRow(windowtest::table(window.get())->fileAtProxyRow(row));
        QCOMPARE(QString::fromUtf8(readCsv(allPath).mid(bom.size())), all);
    }

    // The rows are the ones selected when the export was asked for, even when the
    // view is sorted again while the save dialog is open.
    void selectedRowsSurviveAResortDuringTheDialog()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        table()->sortByColumn(0, Qt::AscendingOrder);
        selectClips({QStringLiteral("+plus"), QStringLiteral("in-side")});
        const QList<MediaFile> selected = windowtest::table(window.get())->selectedFiles();
        QCOMPARE(selected.size(), 2);
        const QString path = outPath(QStringLiteral("resorted.csv"));
        const qsizetype before = consoleLines(window.get()).size();

        answerQuestion(this, QStringLiteral("Selected"));
        // The view is resorted inside the dialog answer, after the question and before the file is
        // chosen, so the export must use the rows captured when it was requested.
        onNextModal<QFileDialog>(this, [this, path](QFileDialog* dialog) {
            table()->sortByColumn(0, Qt::DescendingOrder);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        });
        clickExport();
        waitForExportLine(QStringLiteral("[INFO] [export] Exported 2 selected records to ") + path, before);
        QString expected = QString::fromLatin1(csvHeaderLine);
        for (const MediaFile& file : selected)
            expected += csvRow(file);
        QCOMPARE(QString::fromUtf8(readCsv(path).mid(bom.size())), expected);
    }

    void cancellingWritesAndLogsNothing()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        selectClips({QStringLiteral("@at")});
        const qsizetype before = consoleLines(window.get()).size();
        const QString path = outPath(QStringLiteral("cancelled.csv"));

        // Three ways to cancel: Cancel in the question box; All and then cancelling the save
        // dialog; and, with no selection, no question and a cancelled save dialog.
        answerQuestion(this, QStringLiteral("Cancel"));
        clickExport();
        // The button is enabled again right after the click, since no export began.
        QVERIFY(exportButton()->isEnabled());

        answerQuestion(this, QStringLiteral("All"));
        answerSaveDialog(this, QString());
        clickExport();
        QVERIFY(exportButton()->isEnabled());

        table()->clearSelection();
        answerSaveDialog(this, QString());
        clickExport();
        // No console lines and no file from any of the three attempts.
        QCOMPARE(consoleLines(window.get()).size(), before);
        QVERIFY(!QFile::exists(path));
    }

    void aMissingFolderFailsAndReenablesTheButton()
    {
        QVERIFY(deliver(window.get(), namesTable()));
        // The folder "no such folder" is never created, so the file cannot be opened for writing.
        const QString path = outPath(QStringLiteral("no such folder/x.csv"));
        const qsizetype before = consoleLines(window.get()).size();
        answerSaveDialog(this, path);
        clickExport();
        waitForExportLine(QStringLiteral("[ERR ] [export] Failed to write ") + path, before);
        // The starting line and then the error line, and no file is left behind.
        QCOMPARE(consoleLinesSince(window.get(), before).size(), 2);
        QVERIFY(!QFile::exists(path));
    }

    // Rows the file system could not take are a failure, even when the stream
    // had accepted them into its buffer.
    void aFullDiskIsAFailure()
    {
        const QString mountPoint = root.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        // Mounting needs permissions the runner may lack; without them the test is skipped instead
        // of failing.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=32k"), QStringLiteral("tmpfs"), mountPoint})
            != 0)
            QSKIP("cannot mount a small tmpfs here");
        // The scope guard unmounts on every exit, including the early return of a failed QVERIFY.
        const auto unmount = qScopeGuard([&mountPoint] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

        QList<MediaFile> files;
        for (int i = 0; i < 400; ++i)
            files.append(media(QStringLiteral("clip %1").arg(i)));
        // Two short rows fit, which shows the mount works; 400 rows are expected to exceed 32 KB,
        // so that export must return false.
        QVERIFY(exportCsv(mountPoint + QStringLiteral("/fits.csv"), files.mid(0, 2)));
        QVERIFY(!exportCsv(mountPoint + QStringLiteral("/full.csv"), files));
    }
};

// QTEST_MAIN creates the application object that the window and its dialogs need, then runs every
// private slot in order.
QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
