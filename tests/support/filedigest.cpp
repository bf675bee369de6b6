/*
 * Streams the file through an XXH3 64-bit state in chunks of a per-thread 4 MiB buffer and returns
 * the digest, setting ok only after the reads reach end of file.
 */
#include "filedigest.h"

#include <QByteArray>
#include <QFile>
#include <QThreadStorage>

#include <xxhash.h>

#include <memory>

quint64 fileDigest(const QString& path, bool* ok)
{
    if (ok)
        *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // XXH3_freeState releases the state on every return path.
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        return 0;
    // One buffer a thread: a fresh large block per file costs page faults.
    // QThreadStorage, not thread_local: see CONTRIBUTING.md.
    static QThreadStorage<QByteArray> buffers;
    QByteArray& buffer = buffers.localData();
    if (buffer.isEmpty())
        buffer = QByteArray(4 * 1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        // A read error returns 0 with ok still false, never a digest of part of the file.
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        XXH3_64bits_update(state.get(), buffer.constData(), size_t(got));
    }
    if (ok)
        *ok = true;
    return XXH3_64bits_digest(state.get());
}
