#include "ui/csvexporter.h"

#include <QFile>
#include <QTextStream>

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

template <typename EachFile>
bool writeCsv(const QString& path, EachFile eachFile)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&out);
    stream.setGenerateByteOrderMark(true);
    stream << QLatin1String(csvHeaderLine);
    eachFile([&stream](const MediaFile& file) { stream << csvRow(file); });
    // The stream and the file both buffer; a full disk shows only once they
    // have written out, so the answer waits for that.
    stream.flush();
    const bool written = stream.status() == QTextStream::Ok && out.flush() && out.error() == QFileDevice::NoError;
    out.close();
    return written && out.error() == QFileDevice::NoError;
}

} // namespace

bool exportCsv(const QString& path, const QList<MediaFile>& files)
{
    return writeCsv(path, [&files](const auto& write) {
        for (const MediaFile& file : files)
            write(file);
    });
}

bool exportCsv(const QString& path, const QList<MediaFile>& files, const std::vector<int>& rows)
{
    return writeCsv(path, [&files, &rows](const auto& write) {
        for (const int row : rows) {
            if (row >= 0 && row < files.size())
                write(files.at(row));
        }
    });
}
