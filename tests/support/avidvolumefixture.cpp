/*
 * Writes synthetic Avid volumes for tests. The constructor creates root/Avid MediaFiles/MXF,
 * addFolder places a Folder under it, and writeFolder does the work for any path. For each Media,
 * writeFolder writes either an MXF header from MxfWriter sized to fileSize or a zero-filled file,
 * then the empty extra files. It then writes msmFMID.pmr and msmMMOB.mdb from pmrBytes and
 * mdbBytes unless their state is Missing. media, numberedFolder and plainFolder build the
 * descriptions with ids from fixtureMobId.
 */
#include "tests/support/avidvolumefixture.h"

#include <QDir>
#include <QFile>

#include "readers/umid.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/mdbwriter.h"
#include "tests/support/mxfwriter.h"
#include "tests/support/pmrwriter.h"

namespace {

// Passed to MxfWriter::label for every video clip's header.
const char* const dnxhdHqLabel = "060E2B34040101010D01030102060201";

bool writeZeroFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A size of zero or less leaves the truncated file empty; otherwise resize extends it with
    // zeros.
    return size <= 0 || file.resize(size);
}

} // namespace

AvidVolumeFixture::AvidVolumeFixture(const QString& root)
    : rootPath(root)
{
    QDir().mkpath(mxfRoot());
}

QString AvidVolumeFixture::mxfRoot() const
{
    return rootPath + QStringLiteral("/Avid MediaFiles/MXF");
}

QString AvidVolumeFixture::folderPath(const QString& folderName) const
{
    return mxfRoot() + QLatin1Char('/') + folderName;
}

QString AvidVolumeFixture::addFolder(const Folder& folder) const
{
    const QString path = folderPath(folder.name);
    return writeFolder(path, folder) ? path : QString();
}

bool AvidVolumeFixture::writeFolder(const QString& folderPath, const Folder& folder)
{
    if (!QDir().mkpath(folderPath))
        return false;
    // A failure is recorded but the writing goes on, so one bad file still leaves the rest
    // written. Putting `&& ok` after each call keeps later writes from being skipped by
    // short-circuiting once ok is false.
    bool ok = true;
    for (const Media& m : folder.files) {
        QString dir = folderPath;
        if (!m.subfolder.isEmpty()) {
            dir += QLatin1Char('/') + m.subfolder;
            QDir().mkpath(dir);
        }
        const QString path = dir + QLatin1Char('/') + m.fileName;
        if (m.header)
            ok = MxfWriter::writeBytes(path, mxfBytes(m, m.fileSize), m.fileSize) && ok;
        else
            ok = writeZeroFile(path, m.fileSize) && ok;
    }
    for (const QString& name : folder.otherFiles)
        ok = writeZeroFile(folderPath + QLatin1Char('/') + name, 0) && ok;

    if (folder.pmr != Database::Missing) {
        QFile pmr(folderPath + QStringLiteral("/msmFMID.pmr"));
        ok = pmr.open(QIODevice::WriteOnly | QIODevice::Truncate) && pmr.write(pmrBytes(folder)) >= 0 && ok;
    }
    if (folder.mdb != Database::Missing) {
        QFile mdb(folderPath + QStringLiteral("/msmMMOB.mdb"));
        ok = mdb.open(QIODevice::WriteOnly | QIODevice::Truncate) && mdb.write(mdbBytes(folder)) >= 0 && ok;
    }
    return ok;
}

AvidVolumeFixture::Media AvidVolumeFixture::media(quint32 serial, const QString& project, bool audio)
{
    Media m;
    // Serial n takes ids 2n and 2n+1, so distinct serials never share an id: serial 3 gets 6 and
    // 7.
    m.fileMobId = fixtureMobId(2 * serial);
    m.masterMobId = fixtureMobId(2 * serial + 1);
    m.clipName = QStringLiteral("Clip %1").arg(serial);
    m.project = project;
    m.bin = QStringLiteral("Bin %1").arg(serial % 7);
    m.sourcePath = QStringLiteral("D:\\Rushes\\Day1\\C%1.mov").arg(serial, 4, 10, QLatin1Char('0'));
    m.audio = audio;
    // For serial 12 as video this gives "C00012V01.6A99B44C.mxf". The hex part is 12 * 2654435761
    // modulo 2^32, the whole name is upper-cased, and the extension is turned back to lower case.
    m.fileName = QStringLiteral("C%1%2.%3.mxf")
                     .arg(serial, 5, 10, QLatin1Char('0'))
                     .arg(audio ? QStringLiteral("A01") : QStringLiteral("V01"))
                     .arg(quint32(serial * 2654435761u), 8, 16, QLatin1Char('0'))
                     .toUpper()
                     .replace(QStringLiteral(".MXF"), QStringLiteral(".mxf"));
    return m;
}

AvidVolumeFixture::Folder AvidVolumeFixture::numberedFolder(const QString& name, int count, quint32 firstSerial,
                                                            const QString& project)
{
    Folder f;
    f.name = name;
    f.files.reserve(count);
    for (int i = 0; i < count; ++i)
        f.files.append(media(firstSerial + quint32(i), project, i % 3 == 2));
    return f;
}

AvidVolumeFixture::Folder AvidVolumeFixture::plainFolder(const QString& name, int count)
{
    Folder f;
    f.name = name;
    f.pmr = Database::Missing;
    f.mdb = Database::Missing;
    f.files.reserve(count);
    for (int i = 0; i < count; ++i) {
        Media m;
        m.fileName = QStringLiteral("P%1.mxf").arg(i, 5, 10, QLatin1Char('0'));
        m.header = false;
        f.files.append(m);
    }
    return f;
}

QString AvidVolumeFixture::idText(const QByteArray& id)
{
    return umidToText(id);
}

QByteArray AvidVolumeFixture::zeroUmid()
{
    return QByteArray(32, '\0');
}

QByteArray AvidVolumeFixture::mxfBytes(const Media& m, qint64 fileSize)
{
    MxfWriter::Clip clip = m.audio ? MxfWriter::audioClip(48000, 1, 24, 250)
                                   : MxfWriter::videoClip(1920, 1080, MxfWriter::label(dnxhdHqLabel), 25, 1, 250);
    // An empty headerUmid lets the header carry masterMobId, so the header and the databases
    // agree.
    clip.materialUmid = m.headerUmid.isEmpty() ? m.masterMobId : m.headerUmid;
    clip.sourceUmid = m.fileMobId;
    clip.materialName = m.clipName;
    QByteArray bytes = MxfWriter::header(clip);
    // As in a real clip-wrapped file, one essence element runs to the end of
    // the file, so a parser stops walking at its key.
    constexpr qint64 keyAndLength = 16 + 9;
    // A 16-byte key and a 9-byte BER length follow the header only when the file is larger than
    // both together. For example, a 1000-byte header with fileSize 4096 gives an essence length of
    // 4096 - 1000 - 25 = 3071. Smaller sizes leave just the header.
    if (fileSize > bytes.size() + keyAndLength) {
        const qint64 essence = fileSize - bytes.size() - keyAndLength;
        bytes += MxfWriter::label("060E2B34010201010D01030116010100");
        bytes += MxfWriter::berLength(quint64(essence), 8);
    }
    return bytes;
}

QByteArray AvidVolumeFixture::pmrBytes(const Folder& folder)
{
    PmrWriter w;
    // Empty writes one pair of ids that no generated file uses (0xFFFF00 and 0xFFFF01), so the PMR
    // has an entry but places nothing in this folder.
    if (folder.pmr == Database::Empty) {
        w.addPair(fixtureMobId(0xFFFF00), "elsewhere.mxf", "Elsewhere", fixtureMobId(0xFFFF01));
        return w.data();
    }
    int pairs = 0;
    for (const Media& m : folder.files) {
        if (!m.inPmr)
            continue;
        // A null pmrFileName stores the real name, while an empty non-null one is stored empty.
        const QString stored = m.pmrFileName.isNull() ? m.fileName : m.pmrFileName;
        w.addPair(m.fileMobId, stored.toUtf8(), m.project.toUtf8(), m.masterMobId);
        ++pairs;
    }
    // When every file is left out, the outside pair is still written, so a written PMR never has
    // zero pairs.
    if (pairs == 0)
        w.addPair(fixtureMobId(0xFFFF00), "elsewhere.mxf", "Elsewhere", fixtureMobId(0xFFFF01));
    if (folder.pmr == Database::Corrupt)
        w.setPairCount(quint32(qMax(pairs, 1) + 3));
    return w.data();
}

QByteArray AvidVolumeFixture::mdbBytes(const Folder& folder)
{
    if (folder.mdb == Database::Corrupt)
        return QByteArray(256, '\x5A');
    MdbWriter w;
    w.dictionary();
    // Empty keeps the dictionary and padding but writes no mob.
    if (folder.mdb == Database::Written) {
        for (const Media& m : folder.files) {
            if (!m.inMdb)
                continue;
            MdbWriter::Mob mob;
            mob.mobId = m.mdbAlternateOrder ? fixtureAlternateOrder(m.masterMobId) : m.masterMobId;
            mob.name = (m.mdbName.isNull() ? m.clipName : m.mdbName).toUtf8();
            mob.bin = m.bin.toUtf8();
            mob.sourcePath = m.sourcePath.toUtf8();
            mob.container = "MXF";
            w.mob(mob);
        }
    }
    w.padTo(128);
    return w.data();
}
