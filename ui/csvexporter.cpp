#include "ui/csvexporter.h"

#include <QFile>
#include <QFuture>
#include <QStringEncoder>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <deque>
#include <utility>

#include "ui/table/mediatablemodel.h"

const char csvHeaderLine[] =
    "Clip Name,Filename,Project,Bin,Kind,Codec,Resolution,FPS,Duration,Source File,Source Path,"
    "Source Container,Imported,Size (MB),Volume,Folder,Path,MOB ID,Master MOB,UMID,Type,Date Created\n";

namespace {

bool startsLikeFormula(char16_t first)
{
    switch (first) {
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

void appendQuoted(QString& line, QStringView text)
{
    line += QLatin1Char('"');
    if (!text.isEmpty() && startsLikeFormula(text.front().unicode()))
        line += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

// The ASCII texts of a row's plain fields and of its duration, each written
// into a buffer of its own.
constexpr qsizetype plainFieldCapacity = 64;

// "Size (MB)": the bytes divided by 1,000,000 in fixed notation with one
// digit after the full stop, as QString::number(double, 'f', 1) writes it.
// Away from a half tenth the double's rounding is the exact quotient's, so
// whole numbers give it; at a half tenth, which way it goes depends on the
// double, and the double is asked.
qsizetype writeSizeMb(char* out, qint64 bytes)
{
    constexpr qint64 exactBelow = qint64(1) << 50;
    const qint64 rest = bytes % 100000;
    if (bytes < 0 || bytes >= exactBelow || rest == 50000) {
        const QByteArray text = QString::number(double(bytes) / 1000000.0, 'f', 1).toLatin1();
        const qsizetype size = std::min(text.size(), plainFieldCapacity);
        std::copy_n(text.constData(), size, out);
        return size;
    }
    const qint64 tenths = bytes / 100000 + (rest > 50000 ? 1 : 0);
    char digits[24];
    int count = 0;
    digits[count++] = char('0' + tenths % 10);
    digits[count++] = '.';
    qint64 whole = tenths / 10;
    do {
        digits[count++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

char* writeDigits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "Date Created": "yyyy-MM-dd HH:mm" of a valid time, as QDateTime::toString
// writes it; empty for an invalid one.
qsizetype writeCreated(char* out, const QDateTime& created)
{
    if (!created.isValid())
        return 0;
    const QDate date = created.date();
    const QTime time = created.time();
    if (date.year() < 1 || date.year() > 9999) {
        const QByteArray text = created.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toLatin1();
        const qsizetype size = std::min(text.size(), plainFieldCapacity);
        std::copy_n(text.constData(), size, out);
        return size;
    }
    char* end = writeDigits(out, date.year(), 4);
    *end++ = '-';
    end = writeDigits(end, date.month(), 2);
    *end++ = '-';
    end = writeDigits(end, date.day(), 2);
    *end++ = ' ';
    end = writeDigits(end, time.hour(), 2);
    *end++ = ':';
    end = writeDigits(end, time.minute(), 2);
    return qsizetype(end - out);
}

// The one list of a row's 22 fields, in their order and with their quoting,
// handed to `sink`: quoted(text) and plain(text) each write a field and the
// comma after it, last(text) the final plain field and the line feed.
template <typename Sink>
void writeCsvFields(Sink& sink, const MediaFile& file)
{
    char duration[MediaFile::durationTextCapacity];
    const qsizetype durationSize = file.writeDurationText(duration);
    char size[plainFieldCapacity];
    const qsizetype sizeSize = writeSizeMb(size, file.sizeBytes);
    char created[plainFieldCapacity];
    const qsizetype createdSize = writeCreated(created, file.created);

    sink.quoted(file.clipName);
    sink.quoted(file.fileName);
    sink.quoted(file.project);
    sink.quoted(file.bin);
    sink.quoted(kindText(file));
    sink.quoted(file.codec);
    sink.quoted(file.resolution);
    sink.quoted(file.frameRate);
    sink.quoted(QLatin1StringView(duration, durationSize));
    sink.quoted(file.sourceFile);
    sink.quoted(file.sourcePath);
    sink.quoted(file.sourceContainer);
    sink.plain(file.imported ? QLatin1StringView("yes") : QLatin1StringView("no"));
    sink.plain(QLatin1StringView(size, sizeSize));
    sink.quoted(file.volumeName);
    sink.quoted(file.folder);
    sink.quoted(file.filePath);
    sink.quoted(file.mobId);
    sink.quoted(file.masterMobId);
    sink.quoted(file.umid);
    sink.quoted(typeText(file));
    sink.last(QLatin1StringView(created, createdSize));
}

// The fields as csvRow gives them: one QString.
struct TextSink
{
    QString& line;

    void quoted(QStringView text)
    {
        appendQuoted(line, text);
        line += QLatin1Char(',');
    }
    void quoted(QLatin1StringView text) { quoted(QString(text)); }
    void plain(QLatin1StringView text)
    {
        line += text;
        line += QLatin1Char(',');
    }
    void last(QLatin1StringView text)
    {
        line += text;
        line += QLatin1Char('\n');
    }
};

// The fields in UTF-8, appended to a byte array: room for a field is made
// once, then its bytes are stored through a pointer. ASCII text is copied
// unit by unit; a field with anything past ASCII goes through the encoder a
// text stream uses, quoted as csvQuote quotes it and closing quote included,
// so an unpaired surrogate becomes what the stream makes of it.
class Utf8Sink
{
public:
    explicit Utf8Sink(QByteArray& target)
        : bytes(target)
        , used(target.size())
    {
    }
    ~Utf8Sink() { bytes.resize(used); }
    Utf8Sink(const Utf8Sink&) = delete;
    Utf8Sink& operator=(const Utf8Sink&) = delete;

    void quoted(QStringView text)
    {
        if (!quotedAscii(text.utf16(), text.size()))
            quotedEncoded(text.toString());
    }
    void quoted(QLatin1StringView text)
    {
        if (!quotedAscii(reinterpret_cast<const uchar*>(text.data()), text.size()))
            quotedEncoded(QString(text));
    }
    void plain(QLatin1StringView text) { plainThen(text, ','); }
    void last(QLatin1StringView text) { plainThen(text, '\n'); }

private:
    QByteArray& bytes;
    qsizetype used;

    char* room(qsizetype needed)
    {
        if (bytes.size() - used < needed)
            bytes.resize(std::max({bytes.capacity(), bytes.size() * 2, used + needed}));
        return bytes.data() + used;
    }

    // The quoted field and its comma when every unit is ASCII; false, with
    // nothing kept, otherwise.
    template <typename Unit>
    bool quotedAscii(const Unit* units, qsizetype size)
    {
        // The apostrophe, two quotes and the comma, and each unit doubled at most.
        char* const start = room(2 * size + 4);
        char* out = start;
        *out++ = '"';
        if (size > 0 && startsLikeFormula(units[0]))
            *out++ = '\'';
        for (qsizetype i = 0; i < size; ++i) {
            const auto unit = units[i];
            if (unit >= 0x80)
                return false;
            if (unit == '"')
                *out++ = '"';
            *out++ = char(unit);
        }
        *out++ = '"';
        *out++ = ',';
        used += out - start;
        return true;
    }

    void quotedEncoded(const QString& text)
    {
        // A UTF-16 unit is at most three bytes, a doubled quote two; the
        // apostrophe, the quotes around and the comma four more.
        char* const start = room(3 * text.size() + 4);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char* out = encoder.appendToBuffer(start, csvQuote(text));
        *out++ = ',';
        used += out - start;
    }

    void plainThen(QLatin1StringView text, char end)
    {
        char* out = room(text.size() + 1);
        std::copy_n(text.data(), text.size(), out);
        out[text.size()] = end;
        used += text.size() + 1;
    }
};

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
    TextSink sink{line};
    writeCsvFields(sink, file);
    return line;
}

namespace {

// Rows are turned into text in blocks on the pool, several blocks at a time,
// and the blocks written in order; the write of one overlaps the text of the
// next ones. A block's bytes, once written, are the room of a later block.
constexpr qsizetype rowsPerBlock = 4096;

// The UTF-8 of the lines of the files at positions [begin, end) of the
// export, in `bytes` (emptied first, its room kept).
template <typename FileAt>
QByteArray csvBlock(const FileAt& fileAt, qsizetype begin, qsizetype end, QByteArray bytes)
{
    bytes.resize(0);
    if (bytes.capacity() < (end - begin) * 420)
        bytes.reserve((end - begin) * 420);
    {
        Utf8Sink sink(bytes);
        for (qsizetype i = begin; i < end; ++i) {
            if (const MediaFile* file = fileAt(i))
                writeCsvFields(sink, *file);
        }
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
    std::vector<QByteArray> spare;
    qsizetype next = 0;
    const auto queueBlocks = [&] {
        while (next < count && qsizetype(blocks.size()) < inFlight) {
            const qsizetype begin = next;
            const qsizetype end = std::min(count, begin + rowsPerBlock);
            QByteArray spareRoom;
            if (!spare.empty()) {
                spareRoom = std::move(spare.back());
                spare.pop_back();
            }
            blocks.push_back(QtConcurrent::run(pool, [&fileAt, begin, end, room = std::move(spareRoom)]() mutable {
                return csvBlock(fileAt, begin, end, std::move(room));
            }));
            next = end;
        }
    };
    queueBlocks();
    while (!blocks.empty()) {
        // Waiting on a block not yet started runs it on this thread.
        QByteArray bytes = blocks.front().takeResult();
        blocks.pop_front();
        if (written)
            written = out.write(bytes) == bytes.size();
        spare.push_back(std::move(bytes));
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
