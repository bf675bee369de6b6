#include "ui/csvexporter.h"

#include <QFile>
#include <QFuture>
#include <QStringEncoder>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <deque>

#include "ui/table/mediatablemodel.h"

const char csvHeaderLine[] =
    "Clip Name,Filename,Project,Bin,Kind,Codec,Resolution,FPS,Duration,Source File,Source Path,"
    "Source Container,Imported,Size (MB),Volume,Folder,Path,MOB ID,Master MOB,UMID,Type,Date Created\n";

namespace {

bool startsLikeFormula(QChar first)
{
    switch (first.unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

void appendQuoted(QString& line, const QString& text)
{
    line += QLatin1Char('"');
    if (!text.isEmpty() && startsLikeFormula(text.front()))
        line += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

} // namespace

QString csvQuote(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 3);
    appendQuoted(quoted, text);
    return quoted;
}

QString csvRow(const MediaFile& file)
{
    QString line;
    line.reserve(512);
    const auto quoted = [&line](const QString& text) {
        appendQuoted(line, text);
        line += QLatin1Char(',');
    };
    const auto plain = [&line](const QString& text) {
        line += text;
        line += QLatin1Char(',');
    };
    quoted(file.clipName);
    quoted(file.fileName);
    quoted(file.project);
    quoted(file.bin);
    quoted(kindText(file));
    quoted(file.codec);
    quoted(file.resolution);
    quoted(file.frameRate);
    quoted(file.durationText());
    quoted(file.sourceFile);
    quoted(file.sourcePath);
    quoted(file.sourceContainer);
    plain(file.imported ? QStringLiteral("yes") : QStringLiteral("no"));
    plain(QString::number(double(file.sizeBytes) / 1000000.0, 'f', 1));
    quoted(file.volumeName);
    quoted(file.folder);
    quoted(file.filePath);
    quoted(file.mobId);
    quoted(file.masterMobId);
    quoted(file.umid);
    quoted(typeText(file));
    if (file.created.isValid())
        line += file.created.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    line += QLatin1Char('\n');
    return line;
}

namespace {

// Rows are turned into text in blocks on the pool, several blocks at a time,
// and the blocks written in order; the write of one overlaps the text of the
// next ones.
constexpr qsizetype rowsPerBlock = 4096;

// A quoted field as csvQuote gives it, in UTF-8; ASCII text is copied byte by
// byte, other text goes through the encoder a text stream uses, closing quote
// included, so an unpaired surrogate becomes what the stream makes of it.
void appendQuotedUtf8(QByteArray& out, const QString& text)
{
    const QChar* units = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i].unicode() >= 0x80) {
            QStringEncoder encoder(QStringEncoder::Utf8);
            out += encoder.encode(csvQuote(text));
            return;
        }
    }
    out += '"';
    if (size > 0 && startsLikeFormula(text.front()))
        out += '\'';
    for (qsizetype i = 0; i < size; ++i) {
        const char c = char(units[i].unicode());
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendAsciiField(QByteArray& out, const QString& text)
{
    out += text.toLatin1();
}

void appendDigits(QByteArray& out, int value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

// "yyyy-MM-dd HH:mm" of a valid time, as QDateTime::toString writes it.
void appendCreated(QByteArray& out, const QDateTime& created)
{
    const QDate date = created.date();
    const QTime time = created.time();
    if (date.year() < 1 || date.year() > 9999) {
        out += created.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8();
        return;
    }
    appendDigits(out, date.year(), 4);
    out += '-';
    appendDigits(out, date.month(), 2);
    out += '-';
    appendDigits(out, date.day(), 2);
    out += ' ';
    appendDigits(out, time.hour(), 2);
    out += ':';
    appendDigits(out, time.minute(), 2);
}

// csvRow of the file in UTF-8, appended to out.
void appendCsvRowUtf8(QByteArray& out, const MediaFile& file)
{
    const auto quoted = [&out](const QString& text) {
        appendQuotedUtf8(out, text);
        out += ',';
    };
    quoted(file.clipName);
    quoted(file.fileName);
    quoted(file.project);
    quoted(file.bin);
    quoted(kindText(file));
    quoted(file.codec);
    quoted(file.resolution);
    quoted(file.frameRate);
    quoted(file.durationText());
    quoted(file.sourceFile);
    quoted(file.sourcePath);
    quoted(file.sourceContainer);
    out += file.imported ? "yes," : "no,";
    appendAsciiField(out, QString::number(double(file.sizeBytes) / 1000000.0, 'f', 1));
    out += ',';
    quoted(file.volumeName);
    quoted(file.folder);
    quoted(file.filePath);
    quoted(file.mobId);
    quoted(file.masterMobId);
    quoted(file.umid);
    quoted(typeText(file));
    if (file.created.isValid())
        appendCreated(out, file.created);
    out += '\n';
}

// The UTF-8 of the lines of the files at positions [begin, end) of the export.
template <typename FileAt>
QByteArray csvBlock(const FileAt& fileAt, qsizetype begin, qsizetype end)
{
    QByteArray bytes;
    bytes.reserve((end - begin) * 420);
    for (qsizetype i = begin; i < end; ++i) {
        if (const MediaFile* file = fileAt(i))
            appendCsvRowUtf8(bytes, *file);
    }
    return bytes;
}

// fileAt(i) for i in [0, count) gives the i-th file to write, or null for
// none.
template <typename FileAt>
bool writeCsv(const QString& path, qsizetype count, const FileAt& fileAt)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    bool written = out.write("\xEF\xBB\xBF") == 3;
    written = written && out.write(csvHeaderLine) == qint64(sizeof(csvHeaderLine) - 1);

    QThreadPool* pool = QThreadPool::globalInstance();
    const qsizetype inFlight = std::max(2, pool->maxThreadCount()) * 2;
    std::deque<QFuture<QByteArray>> blocks;
    qsizetype next = 0;
    const auto queueBlocks = [&] {
        while (next < count && qsizetype(blocks.size()) < inFlight) {
            const qsizetype begin = next;
            const qsizetype end = std::min(count, begin + rowsPerBlock);
            blocks.push_back(QtConcurrent::run(pool, [&fileAt, begin, end] { return csvBlock(fileAt, begin, end); }));
            next = end;
        }
    };
    queueBlocks();
    while (!blocks.empty()) {
        // Waiting on a block not yet started runs it on this thread.
        const QByteArray bytes = blocks.front().result();
        blocks.pop_front();
        if (written)
            written = out.write(bytes) == bytes.size();
        if (written)
            queueBlocks();
    }
    // A full disk shows only once the file's buffer has been written out, so
    // the answer waits for that.
    written = written && out.flush() && out.error() == QFileDevice::NoError;
    out.close();
    return written && out.error() == QFileDevice::NoError;
}

} // namespace

bool exportCsv(const QString& path, const QList<MediaFile>& files)
{
    return writeCsv(path, files.size(), [&files](qsizetype i) { return &files.at(i); });
}

bool exportCsv(const QString& path, const QList<MediaFile>& files, const std::vector<int>& rows)
{
    return writeCsv(path, qsizetype(rows.size()), [&files, &rows](qsizetype i) -> const MediaFile* {
        const int row = rows[size_t(i)];
        return row >= 0 && row < files.size() ? &files.at(row) : nullptr;
    });
}
