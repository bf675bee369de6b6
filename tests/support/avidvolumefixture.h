#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Builds synthetic Avid volumes on disk: numbered folders under
// "Avid MediaFiles/MXF" holding MXF files with real header metadata, and the
// folder's msmFMID.pmr and msmMMOB.mdb describing them. Each media file is
// described by a Media value; a Folder gathers them with the state of its two
// databases. Everything is written by the fixture writers of the readers.
//
//   AvidVolumeFixture volume(tmp.path() + "/Vol");
//   auto folder = AvidVolumeFixture::numberedFolder("1", 10, 1, "Show");
//   folder.files[0].inPmr = false;                  // "No reference", found again by UMID
//   folder.files[1].inPmr = false;
//   folder.files[1].mdbAlternateOrder = true;       // MDB mob in the other byte order
//   folder.files[2].headerUmid = zeroUmid();        // bad UMID
//   folder.files[3].project.clear();                // "No project" (the MDB has mobs)
//   folder.files[4].fileName = "Café.mxf";          // non-portable
//   folder.files[5].fileName += ".__movereplace_x"; // parked by a copy or move
//   volume.addFolder(folder);
//   volume.addFolder(plainFolder("2", 4501));       // oversized, no databases
//   Folder q = numberedFolder("Quarantined Files", 2, 100);
//   q.files[0].subfolder = "a/b";                   // found by the recursive walk
//   q.pmr = q.mdb = Database::Missing;              // "No database" status 1
//
// Database::Corrupt gives status 2 ("No database") for files no entry places.
class AvidVolumeFixture
{
public:
    enum class Database {
        Written, // a valid database describing the folder's files
        Missing, // no file
        Corrupt, // PMR: header claims more pairs than present; MDB: unrecognisable bytes
        Empty,   // PMR: written without any entry of the folder; MDB: recognisable, no mob
    };

    struct Media
    {
        QString fileName;
        QByteArray fileMobId;   // PMR FILE record; source package UID of the header
        QByteArray masterMobId; // PMR MASTER record; the MDB mob of the clip
        QByteArray headerUmid;  // material package UID in the MXF header; empty: masterMobId
        QString clipName;       // material package name in the header; null leaves it out
        QString mdbName;        // clip name of the MDB mob; null: clipName
        QString project;        // PMR project name (may be empty)
        QString bin;            // "_ORG_BIN" of the MDB mob
        QString sourcePath;     // "_SRCFILE" of the MDB mob
        QString pmrFileName;    // name stored in the PMR; null: fileName
        QString subfolder;      // relative folder inside the folder (quarantine trees)
        bool audio = false;
        bool inPmr = true;
        bool inMdb = true;
        bool mdbAlternateOrder = false; // the MDB mob stored with the other byte order
        bool header = true;             // false: the file holds zero bytes only
        qint64 fileSize = 0;            // sparse size; 0: just the header
    };

    struct Folder
    {
        QString name;
        QList<Media> files;
        Database pmr = Database::Written;
        Database mdb = Database::Written;
        QStringList otherFiles; // further files written empty (non-media names, hidden files)
    };

    // A volume whose root is `root`; the MXF folder is created at once.
    explicit AvidVolumeFixture(const QString& root);

    QString root() const { return rootPath; }
    QString mxfRoot() const; // root + "/Avid MediaFiles/MXF"
    QString folderPath(const QString& folderName) const;

    // Writes the folder under the MXF folder and returns its path (empty on failure).
    QString addFolder(const Folder& folder) const;
    // Writes a folder's files and databases into any existing or new folder.
    static bool writeFolder(const QString& folderPath, const Folder& folder);

    // A media file with consistent ids, names and a project: serial n gives
    // file mob fixtureMobId(2n), master mob fixtureMobId(2n + 1), clip "Clip n"
    // and a file name in Avid's style.
    static Media media(quint32 serial, const QString& project = QStringLiteral("Project"), bool audio = false);
    // A folder of `count` consecutive media files from `firstSerial`.
    static Folder numberedFolder(const QString& name, int count, quint32 firstSerial,
                                 const QString& project = QStringLiteral("Project"));
    // A folder of `count` empty ".mxf" files and no database (cheap large folders).
    static Folder plainFolder(const QString& name, int count);

    // Text form of a 32-byte id as the scanner reports it.
    static QString idText(const QByteArray& id);
    static QByteArray zeroUmid();

    // The header of the media's file; with a file size, followed by the key
    // and length of an essence element that fills the rest of the file.
    static QByteArray mxfBytes(const Media& media, qint64 fileSize = 0);
    static QByteArray pmrBytes(const Folder& folder);
    static QByteArray mdbBytes(const Folder& folder);

private:
    QString rootPath;
};
