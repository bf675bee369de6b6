#include "ui/deferredfileiconengine.h"

#include <QPainter>

DeferredFileIconEngine::DeferredFileIconEngine(const QString& filePath)
    : path(filePath)
{
}

void DeferredFileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize DeferredFileIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

// `size` in device pixels, as an engine is asked; the icon's own pixmap at
// that size, a device pixel ratio of 1 leaving it unscaled.
QPixmap DeferredFileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, 1.0, mode, state);
}

QList<QSize> DeferredFileIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

QString DeferredFileIconEngine::key() const
{
    return QStringLiteral("DeferredFileIconEngine");
}

QIconEngine* DeferredFileIconEngine::clone() const
{
    auto* copy = new DeferredFileIconEngine(path);
    copy->loaded = loaded;
    return copy;
}

bool DeferredFileIconEngine::isNull()
{
    return icon().isNull();
}

const QIcon& DeferredFileIconEngine::icon()
{
    if (!loaded)
        loaded = QIcon(path);
    return *loaded;
}
