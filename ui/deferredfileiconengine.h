#pragma once

#include <QIconEngine>
#include <QString>

#include <optional>

// The icon of an image file, read when it is first drawn or asked for its
// sizes or pixmaps rather than when it is made. The application icon is set
// before the window is built; reading it then (a 256-pixel PNG, with every
// image plugin loaded to ask what the file is) was the largest single step
// of start-up before the first log line, for an icon first drawn once the
// window shows.
class DeferredFileIconEngine : public QIconEngine
{
public:
    explicit DeferredFileIconEngine(const QString& filePath);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    bool isNull() override;

private:
    // The file's icon, read on the first call.
    const QIcon& icon();

    QString path;
    std::optional<QIcon> loaded;
};
