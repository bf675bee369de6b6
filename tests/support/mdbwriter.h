#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds an msmMMOB.mdb byte by byte: NUL-terminated property strings (value
// before key), record headers (name, 00, one pair, the pair count, the pairs)
// and the 32-byte mob ids that follow them.
class MdbWriter
{
public:
    // One mob record: its properties, ids referenced inside the record, then
    // the header and the mob's own id.
    struct Mob
    {
        // Each field has its initializer, so that a test names only the
        // fields it sets ({.mobId = …, .name = …}).
        QByteArray mobId{};
        QByteArray name{};
        QByteArray bin{};
        QByteArray sourcePath{};
        QByteArray container{};
        bool imported = false;
        QList<QByteArray> innerIds{};
        int pairs = 1;
    };

    MdbWriter& dictionary();                                             // the "_VERSION" and "_USER" strings
    MdbWriter& token(const QByteArray& text);                            // text and a 00 byte
    MdbWriter& property(const QByteArray& key, const QByteArray& value); // value 00 key 00
    // Name, 00, one pair, the count (countField, or pairs when negative), the pairs.
    MdbWriter& recordHeader(const QByteArray& name, int pairs, int countField = -1);
    MdbWriter& umid(const QByteArray& id);
    MdbWriter& mob(const Mob& mob);
    MdbWriter& append(const QByteArray& raw);
    MdbWriter& padTo(qint64 size); // zero bytes up to size

    const QByteArray& data() const { return bytes; }
    bool writeFile(const QString& path) const;

    static QByteArray pair(quint8 value);
    static QByteArray placeholderUmid();

private:
    QByteArray bytes;
};
