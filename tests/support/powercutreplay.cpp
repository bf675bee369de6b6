/*
 * Replays a log of file-system calls over a snapshot of a folder tree to show what a power cut
 * after any step would leave. snapshotInitial() stores the tree as indexed nodes, reachable by
 * file identity where they have one, with all folder names taken as already durable; load() reads
 * the steps and the blob of written bytes. stateAfter() applies steps up to an index, keeping per
 * folder its live names and the names last made durable by a 'D' step. pendingFolders(),
 * signature() and materialise() then list, hash or rebuild the durable tree, optionally with extra
 * folders counted as committed.
 */
#include "tests/support/powercutreplay.h"

#include "platform/fileidentity.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>

#include <functional>

// Volume and file numbers in hex joined by a colon, the same form the log uses for ids. An invalid
// identity gives an empty key, and such nodes are never looked up by identity.
QString PowerCutReplay::identityKey(const FileIdentity& identity)
{
    if (!identity.valid)
        return QString();
    return QString::number(identity.volume, 16) + QLatin1Char(':') + QString::number(identity.file, 16);
}

bool PowerCutReplay::snapshotInitial(const QString& root)
{
    initial = State();
    // Recursive, depth first. A node takes its index before its children are added, so a parent's
    // index is always lower than its children's.
    std::function<int(const QString&)> add = [&](const QString& path) -> int {
        const QFileInfo info(path);
        Node node;
        node.folder = info.isDir();
        node.identity = PowerCutReplay::identityKey(fileIdentityOf(path));
        // Only the index is kept, not a reference, because the recursive add() calls below append
        // to nodes and can move them.
        const int index = int(initial.nodes.size());
        initial.nodes.append(node);
        if (!node.identity.isEmpty())
            initial.byIdentity.insert(node.identity, index);
        if (node.folder) {
            const QStringList names =
                QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : names) {
                const int child = add(path + QLatin1Char('/') + name);
                initial.nodes[index].live.insert(name, child);
            }
            // The snapshot counts as fully synced, so no folder starts out pending.
            initial.nodes[index].durable = initial.nodes[index].live;
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                initial.nodes[index].data = file.readAll();
        }
        return index;
    };
    if (!QFileInfo(root).isDir())
        return false;
    initial.root = add(root);
    return true;
}

// Clears earlier steps first. On failure error is set and must be non-null. Empty lines are
// skipped, so a final newline adds no step.
bool PowerCutReplay::load(const QString& logPath, const QString& blobPath, QString* error)
{
    recorded.clear();
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no log at %1").arg(logPath);
        return false;
    }
    QFile blobFile(blobPath);
    if (!blobFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no committed bytes at %1").arg(blobPath);
        return false;
    }
    blob = blobFile.readAll();
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        if (raw.isEmpty())
            continue;
        const QString text = QFile::decodeName(raw);
        Step step;
        // The kind is the first byte of the line, and field 0 (the kind token) is dropped; names
        // that contain tabs are split here and joined again in apply().
        step.kind = raw.at(0);
        step.fields = text.split(QLatin1Char('\t')).mid(1);
        step.text = text;
        recorded.append(step);
    }
    return true;
}

// Steps with too few fields or unknown parent ids are ignored, so a truncated log leaves the state
// where it was.
void PowerCutReplay::apply(State& state, const Step& step, const QByteArray& blob)
{
    const QStringList& f = step.fields;
    auto nodeOf = [&state](const QString& identity) { return state.byIdentity.value(identity, -1); };
    switch (step.kind) {
    case 'N': { // call parent id d|f name
        if (f.size() < 5)
            return;
        const int parent = nodeOf(f.at(1));
        if (parent < 0)
            return;
        // A "link" call names an existing node and gives it a second name; any other call, or a
        // link to an unknown id, makes a new node.
        int node = f.at(0) == QLatin1String("link") ? nodeOf(f.at(2)) : -1;
        if (node < 0) {
            // A new file, even where the system reuses a number it gave a
            // removed one.
            Node fresh;
            fresh.folder = f.at(3) == QLatin1String("d");
            fresh.identity = f.at(2);
            node = int(state.nodes.size());
            state.nodes.append(fresh);
            // Overwrites the identity's mapping, so later steps with this id reach the new node
            // and not the removed one.
            state.byIdentity.insert(fresh.identity, node);
        }
        // Only live names change; the folder's durable names stay until a 'D' step for it.
        state.nodes[parent].live.insert(f.mid(4).join(QLatin1Char('\t')), node);
        return;
    }
    case 'U': { // call parent name
        if (f.size() < 3)
            return;
        const int parent = nodeOf(f.at(1));
        if (parent >= 0)
            state.nodes[parent].live.remove(f.mid(2).join(QLatin1Char('\t')));
        return;
    }
    case 'R': { // call oldparent newparent id oldname / newname
        if (f.size() < 7)
            return;
        const int from = nodeOf(f.at(1));
        const int to = nodeOf(f.at(2));
        // The old name is the fields from index 4 up to the "/" field, the new name everything
        // after it. For example [rename, A, B, X, old, /, new] moves "old" in A to "new" in B.
        const qsizetype slash = f.indexOf(QStringLiteral("/"), 4);
        if (slash < 0)
            return;
        const QString oldName = f.mid(4, slash - 4).join(QLatin1Char('\t'));
        const QString newName = f.mid(slash + 1).join(QLatin1Char('\t'));
        // The node is looked up by its old name first and by id only if that fails, so a rename
        // still lands when the source folder is unknown.
        int node = from >= 0 ? state.nodes[from].live.value(oldName, -1) : -1;
        if (from >= 0)
            state.nodes[from].live.remove(oldName);
        if (node < 0)
            node = nodeOf(f.at(3));
        if (node < 0 || to < 0)
            return;
        state.nodes[to].live.insert(newName, node);
        return;
    }
    case 'S': { // call id offset length
        if (f.size() < 4)
            return;
        const int node = nodeOf(f.at(1));
        // File contents are taken to be written as soon as the step is applied; only names wait
        // for a sync.
        if (node >= 0)
            state.nodes[node].data = blob.mid(f.at(2).toLongLong(), f.at(3).toLongLong());
        return;
    }
    case 'D': { // call id
        if (f.size() < 2)
            return;
        const int node = nodeOf(f.at(1));
        // A sync of a folder makes its current names the durable ones; on a file node it has no
        // effect on what gets written.
        if (node >= 0)
            state.nodes[node].durable = state.nodes[node].live;
        return;
    }
    default:
        return;
    }
}

// last -1 gives the snapshot itself; a last beyond the log applies every step.
PowerCutReplay::State PowerCutReplay::stateAfter(int last) const
{
    State state = initial;
    for (int i = 0; i <= last && i < recorded.size(); ++i)
        apply(state, recorded.at(i), blob);
    return state;
}

// Follows live names, so folders reached only through names not yet synced are checked too. seen
// keeps a node reached by two names, or a folder inside itself, from being visited twice.
void PowerCutReplay::pendingBelow(const State& state, int node, const QString& relative, QStringList& out,
                                  QSet<int>& seen) const
{
    if (seen.contains(node))
        return;
    seen.insert(node);
    const Node& here = state.nodes.at(node);
    if (!here.folder)
        return;
    // The root lists as the empty path.
    if (here.live != here.durable)
        out.append(relative);
    for (auto it = here.live.cbegin(); it != here.live.cend(); ++it)
        pendingBelow(state, it.value(), relative.isEmpty() ? it.key() : relative + QLatin1Char('/') + it.key(), out,
                     seen);
}

QStringList PowerCutReplay::pendingFolders(int last) const
{
    const State state = stateAfter(last);
    QStringList out;
    QSet<int> seen;
    if (state.root >= 0)
        pendingBelow(state, state.root, QString(), out, seen);
    return out;
}

// Writes only durable names, so a name created but never synced is absent. Files get their
// contents as of the last applied step. On the first failure error is set and the walk stops.
bool PowerCutReplay::writeTree(const State& state, int node, const QString& path, const QString& relative,
                               QHash<QString, QString>* identities, QSet<int>& onPath, QString* error) const
{
    const Node& here = state.nodes.at(node);
    if (!here.folder) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(here.data) != here.data.size()) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        // A file reached under several names keeps the first path written.
        if (identities && !here.identity.isEmpty() && !identities->contains(here.identity))
            identities->insert(here.identity, relative);
        return true;
    }
    // onPath holds the folders on the current path, so a cycle of renamed folders ends here
    // instead of recursing forever.
    if (onPath.contains(node))
        return true; // a folder inside itself: its names never reached the disk in that order
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot make %1").arg(path);
        return false;
    }
    onPath.insert(node);
    for (auto it = here.durable.cbegin(); it != here.durable.cend(); ++it) {
        const QString childRelative = relative.isEmpty() ? it.key() : relative + QLatin1Char('/') + it.key();
        if (!writeTree(state, it.value(), path + QLatin1Char('/') + it.key(), childRelative, identities, onPath, error))
            return false;
    }
    onPath.remove(node);
    return true;
}

// Empties a folder; a folder that cannot go (a mount point) stays, emptied.
bool PowerCutReplay::clearFolder(const QString& folder, QString* error)
{
    QDir top(folder);
    const QStringList names = top.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = top.filePath(name);
        const QFileInfo info(path);
        // Symbolic links are removed as files and never followed, so nothing outside the folder is
        // emptied.
        if (info.isDir() && !info.isSymLink()) {
            if (!clearFolder(path, error))
                return false;
            // A failed rmdir is ignored on purpose: a mount point or busy folder stays behind,
            // emptied.
            QDir().rmdir(path);
        } else if (!QFile::remove(path)) {
            *error = QStringLiteral("cannot clear %1").arg(path);
            return false;
        }
    }
    return true;
}

// Each extra path is walked from the root through live names, split on '/' with empty parts
// skipped, so "" stands for the root. A path that does not resolve is ignored; one that does has
// its live names made durable.
PowerCutReplay::State PowerCutReplay::durableState(int last, const QStringList& alsoCommitted) const
{
    State state = stateAfter(last);
    if (state.root < 0)
        return state;
    for (const QString& relative : alsoCommitted) {
        int node = state.root;
        const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            node = state.nodes.at(node).live.value(part, -1);
            if (node < 0)
                break;
        }
        if (node >= 0)
            state.nodes[node].durable = state.nodes[node].live;
    }
    return state;
}

// A SHA-1 over the durable tree: for each file its path, a marker, a SHA-1 of its data and its
// identity; for each folder its path and a marker, then its children. Two replays with equal
// signatures would materialise the same tree.
QByteArray PowerCutReplay::signature(int last, const QStringList& alsoCommitted) const
{
    const State state = durableState(last, alsoCommitted);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QSet<int> onPath;
    std::function<void(int, const QString&)> walk = [&](int node, const QString& relative) {
        const Node& here = state.nodes.at(node);
        if (!here.folder) {
            hash.addData(relative.toUtf8());
            // The markers keep a file and a folder with the same path from hashing alike.
            hash.addData(QByteArrayView("\0f", 2));
            hash.addData(QCryptographicHash::hash(here.data, QCryptographicHash::Sha1));
            hash.addData(here.identity.toUtf8());
            return;
        }
        // The same cycle guard as writeTree().
        if (onPath.contains(node))
            return;
        onPath.insert(node);
        hash.addData(relative.toUtf8());
        hash.addData(QByteArrayView("\0d", 2));
        for (auto it = here.durable.cbegin(); it != here.durable.cend(); ++it)
            walk(it.value(), relative + QLatin1Char('/') + it.key());
        onPath.remove(node);
    };
    if (state.root >= 0)
        walk(state.root, QString());
    return hash.result();
}

// Empties root first, so the folder ends up holding only the rebuilt tree. identities, when given,
// maps each file identity to the relative path it was written at.
bool PowerCutReplay::materialise(int last, const QStringList& alsoCommitted, const QString& root,
                                 QHash<QString, QString>* identities, QString* error) const
{
    const State state = durableState(last, alsoCommitted);
    if (state.root < 0) {
        *error = QStringLiteral("no initial tree");
        return false;
    }
    if (!clearFolder(root, error))
        return false;
    if (identities)
        identities->clear();
    QSet<int> onPath;
    return writeTree(state, state.root, root, QString(), identities, onPath, error);
}

// The bytes of every 'S' step, in log order, whether or not those steps came before a given cut.
QList<QByteArray> PowerCutReplay::committedContents() const
{
    QList<QByteArray> out;
    for (const Step& step : recorded) {
        if (step.kind == 'S' && step.fields.size() >= 4)
            out.append(blob.mid(step.fields.at(2).toLongLong(), step.fields.at(3).toLongLong()));
    }
    return out;
}

// Empty for an index outside the log or a step that is not a well-formed 'S'.
QByteArray PowerCutReplay::committedAt(int index) const
{
    if (index < 0 || index >= recorded.size())
        return QByteArray();
    const Step& step = recorded.at(index);
    if (step.kind != 'S' || step.fields.size() < 4)
        return QByteArray();
    return blob.mid(step.fields.at(2).toLongLong(), step.fields.at(3).toLongLong());
}
