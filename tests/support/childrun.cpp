/*
 * Reads the manifest named by argv[2] into a MediaFile list and per-file conflict policies, then
 * runs one MediaManager operation inside the application's event loop. Check ok() before calling
 * exec(); exec() ties the manager's finish signal to quitting the loop, so the process ends once
 * the operation reports done.
 */
#include "childrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

QJsonObject ChildRun::manifestOf(const QString& op, const QString& dest, const QJsonArray& files)
{
    return QJsonObject{{"op", op}, {"dest", dest}, {"files", files}};
}

QJsonObject ChildRun::fileEntry(const QString& path, int policy)
{
    return QJsonObject{{"path", path}, {"policy", policy}};
}

ChildRun::ChildRun(int& argc, char** argv, const char* deleteBatchVar)
    : app(argc, argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    // Too few arguments or an unreadable manifest leave loaded false and the lists empty.
    if (argc < 3)
        return;
    QFile manifestFile(QString::fromLocal8Bit(argv[2]));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return;
    manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    for (const QJsonValue& value : manifest.value("files").toArray()) {
        const QJsonObject entry = value.toObject();
        MediaFile file;
        file.filePath = entry.value("path").toString();
        const QFileInfo info(file.filePath);
        file.fileName = info.fileName();
        file.extension = info.suffix();
        file.folder = info.dir().dirName();
        file.sizeBytes = info.size();
        files.append(file);
        // A missing policy reads as -1, so that file is left out of policies.
        const int policy = entry.value("policy").toInt(-1);
        if (policy >= 0)
            policies.insert(file.filePath, MediaManager::ConflictPolicy(policy));
    }
    // Unset or non-numeric gives 0, which keeps the manager's own batch size.
    if (const int batch = qEnvironmentVariableIntValue(deleteBatchVar); batch > 0)
        manager.deleteBatchItems = batch;
    loaded = true;
}

int ChildRun::exec()
{
    QObject::connect(
        &manager, &MediaManager::operationFinished, &app, [this] { app.quit(); }, Qt::QueuedConnection);
    const QString op = manifest.value("op").toString();
    const QString dest = manifest.value("dest").toString();
    // Anything but copy or move, a missing op included, runs a delete.
    if (op == QLatin1String("copy"))
        manager.executeCopy(files, dest, false, policies);
    else if (op == QLatin1String("move"))
        manager.executeMove(files, dest, false, policies);
    else
        manager.executeDelete(files);
    return app.exec();
}
