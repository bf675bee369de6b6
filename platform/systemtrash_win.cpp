#include "platform/systemtrash.h"

#include "platform/longpath.h"
#include "platform/volumeroot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>
#include <vector>

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

// The Recycle Bin keeps each file as $R<id><ext> beside a record $I<id><ext>
// that holds its original path, size and deletion time.
QString recordOf(const QFileInfo& trashed)
{
    const QString name = trashed.fileName();
    if (!name.startsWith(QLatin1String("$R"), Qt::CaseInsensitive))
        return {};
    return trashed.absolutePath() + QStringLiteral("/$I") + name.mid(2);
}

QString existingAncestor(const QString& path)
{
    QFileInfo at(QFileInfo(path).absolutePath());
    while (!at.exists() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    return at.absoluteFilePath();
}

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    QString sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(user->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

struct Record
{
    QString originalPath;
    QDateTime deleted;
};

// Version 1 (Vista to 8.1): 8 bytes version, 8 size, 8 FILETIME, then the
// path in 260 UTF-16 units. Version 2 (10 on): the same three fields, a
// 4-byte length in UTF-16 units with the terminating null, then the path.
bool readRecord(const QString& path, Record* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(64 * 1024);
    if (data.size() < 28)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qint64 version = qFromLittleEndian<qint64>(bytes);
    const quint64 fileTime = qFromLittleEndian<quint64>(bytes + 16);
    qsizetype offset = 0;
    qsizetype units = 0;
    if (version == 1) {
        offset = 24;
        units = 260;
    } else if (version == 2) {
        offset = 28;
        units = qsizetype(qFromLittleEndian<quint32>(bytes + 24));
    } else {
        return false;
    }
    units = std::min<qsizetype>(units, (data.size() - offset) / 2);
    QString original;
    original.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes + offset + 2 * i);
        if (unit == 0)
            break;
        original.append(QChar(unit));
    }
    if (original.isEmpty())
        return false;
    // FILETIME counts 100 ns intervals from 1601-01-01 UTC.
    constexpr qint64 epochDifferenceMs = 11644473600000LL;
    out->originalPath = QDir::fromNativeSeparators(original);
    out->deleted = QDateTime::fromMSecsSinceEpoch(qint64(fileTime / 10000) - epochDifferenceMs, QTimeZone::utc());
    return true;
}

} // namespace

QString trashRecordOf(const QString& trashedPath)
{
    return recordOf(QFileInfo(trashedPath));
}

QList<TrashedItem> findTrashedItems(const QString& originalPath, const QDateTime& notBefore)
{
    QList<TrashedItem> out;
    const QString root = volumeRootPath(existingAncestor(originalPath));
    const QString sid = currentUserSid();
    if (root.isEmpty() || sid.isEmpty())
        return out;
    const QString bin = QDir(root).filePath(QStringLiteral("$Recycle.Bin/") + sid);
    const QString wanted = QDir::cleanPath(QFileInfo(originalPath).absoluteFilePath());
    const qint64 notBeforeSecs = notBefore.isValid() ? notBefore.toSecsSinceEpoch() : 0;
    QList<QPair<qint64, TrashedItem>> found;
    // The names are picked by hand: a name filter would match a regular
    // expression on the calling thread, often a worker, which leaves Qt's
    // per-thread match stack behind, and in the MinGW-w64 build that stack's
    // destructor reads freed memory when the thread ends.
    QDirIterator it(bin, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString record = it.next();
        if (!it.fileName().startsWith(QLatin1String("$I"), Qt::CaseInsensitive))
            continue;
        Record read;
        if (!readRecord(record, &read))
            continue;
        if (QDir::cleanPath(read.originalPath).compare(wanted, Qt::CaseInsensitive) != 0
            || read.deleted.toSecsSinceEpoch() < notBeforeSecs)
            continue;
        found.append({read.deleted.toSecsSinceEpoch(), {bin + QStringLiteral("/$R") + it.fileName().mid(2), record}});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : found)
        out.append(entry.second);
    return out;
}

namespace {

// The shell's answers about one recycle: whether it meant to keep the file
// in the bin, and where the bin put it.
class RecycleAnswers final : public IFileOperationProgressSink
{
public:
    bool refusedDestroy = false;
    bool deleted = false;
    QString binLocation;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the caller's stack and outlives the operation that holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return references > 0 ? --references : 0; }

    // A delete the shell will not send to the bin is a file destroyed:
    // stopped here, before it happens.
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override
    {
        if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) == 0) {
            refusedDestroy = true;
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result, IShellItem* created) override
    {
        deleted = SUCCEEDED(result);
        if (deleted && created) {
            PWSTR name = nullptr;
            if (SUCCEEDED(created->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
                binLocation = QDir::fromNativeSeparators(withoutExtendedPrefix(QString::fromWCharArray(name)));
                CoTaskMemFree(name);
            }
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    ULONG references = 0;
};

// COM for the calling thread, for as long as one recycle takes, balanced; a
// thread already in a single-threaded apartment stays in it.
class ThreadCom
{
public:
    ThreadCom()
        : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {
    }
    ~ThreadCom()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;

    // The shell's file operations run only in a single-threaded apartment.
    bool usable() const { return SUCCEEDED(result); }

private:
    const HRESULT result;
};

template <typename T>
struct ComRelease
{
    T* p = nullptr;
    ComRelease() = default;
    ComRelease(const ComRelease&) = delete;
    ComRelease& operator=(const ComRelease&) = delete;
    ~ComRelease()
    {
        if (p)
            p->Release();
    }
};

DWORD binSetting(const QString& volumeGuid, const wchar_t* name, bool* found)
{
    const QString key =
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\") + volumeGuid;
    DWORD value = 0;
    DWORD size = sizeof(value);
    *found = RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.utf16()), name, RRF_RT_REG_DWORD, nullptr,
                          &value, &size)
        == ERROR_SUCCESS;
    return value;
}

// Whether the bin of `root` (a drive's root, "C:/") keeps a file of `bytes`
// rather than destroying it: the drive has a bin, the bin is not set to
// delete at once, and the file is no larger than the bin may grow. What
// cannot be read leaves the shell's own answer to decide.
bool binKeeps(const QString& root, qint64 bytes)
{
    const QString nativeRoot = QDir::toNativeSeparators(root);
    SHQUERYRBINFO info = {};
    info.cbSize = sizeof(info);
    if (FAILED(SHQueryRecycleBinW(reinterpret_cast<LPCWSTR>(nativeRoot.utf16()), &info)))
        return false;
    wchar_t volumeName[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(reinterpret_cast<LPCWSTR>(nativeRoot.utf16()), volumeName, MAX_PATH))
        return true;
    // "\\?\Volume{guid}\": the bin's settings are kept under the guid.
    const QString volume = QString::fromWCharArray(volumeName);
    const qsizetype open = volume.indexOf(QLatin1Char('{'));
    const qsizetype close = volume.indexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        return true;
    const QString guid = volume.mid(open, close - open + 1);
    bool found = false;
    if (binSetting(guid, L"NukeOnDelete", &found) != 0 && found)
        return false;
    const DWORD maxMegabytes = binSetting(guid, L"MaxCapacity", &found);
    return !found || bytes <= qint64(maxMegabytes) * 1024 * 1024;
}

} // namespace

bool sendToSystemTrash(const QString& path, QString* location)
{
    if (location)
        location->clear();
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString longNative = win32LongPath(full);
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExW(reinterpret_cast<LPCWSTR>(longNative.utf16()), GetFileExInfoStandard, &attributes)
        || (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    const qint64 bytes = (qint64(attributes.nFileSizeHigh) << 32) | qint64(attributes.nFileSizeLow);
    const QString root = volumeRootPath(full);
    if (root.isEmpty() || !binKeeps(root, bytes))
        return false;

    const ThreadCom com;
    if (!com.usable())
        return false;
    ComRelease<IFileOperation> operation;
    if (FAILED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation.p))))
        return false;
    // Never a question on the screen, and no permanent delete standing in
    // for a recycle: the warning the shell gives then is the sink's refusal.
    const DWORD flags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE
        | FOFX_EARLYFAILURE;
    if (FAILED(operation.p->SetOperationFlags(flags)))
        return false;
    const QString native = QDir::toNativeSeparators(full);
    ComRelease<IShellItem> item;
    if (FAILED(SHCreateItemFromParsingName(reinterpret_cast<PCWSTR>(native.utf16()), nullptr, IID_PPV_ARGS(&item.p))))
        return false;
    RecycleAnswers answers;
    DWORD cookie = 0;
    if (FAILED(operation.p->Advise(&answers, &cookie)))
        return false;
    if (SUCCEEDED(operation.p->DeleteItem(item.p, nullptr)))
        operation.p->PerformOperations();
    operation.p->Unadvise(cookie);

    // The file itself decides: still at its place, it was not moved, whatever
    // the shell answered (Wine's shell answers without doing anything).
    if (GetFileAttributesW(reinterpret_cast<LPCWSTR>(longNative.utf16())) != INVALID_FILE_ATTRIBUTES)
        return false;
    if (location && !answers.binLocation.isEmpty() && QFileInfo::exists(answers.binLocation))
        *location = answers.binLocation;
    return true;
}

bool systemTrashCanTake(const QString&)
{
    // The recycle bin is the shell's: no retrying loop of Qt's stands in the way.
    return true;
}
