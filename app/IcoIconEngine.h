#pragma once

#include <QIcon>
#include <QIconEngine>

#include <optional>

// An icon from a Windows .ico file whose images are read only when one is
// first drawn; its sizes come from the file's directory. A plain QIcon
// reads every image of the file as it is made, which a window whose icon
// is never drawn (offscreen, or where the window system takes the icon
// from the desktop entry) would pay for at every start.
class IcoIconEngine : public QIconEngine {
public:
    explicit IcoIconEngine(const QString &fileName);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QString key() const override;
    QIconEngine *clone() const override;

private:
    const QIcon &images();

    QString fileName_;
    QList<QSize> sizes_;
    std::optional<QIcon> images_;
};
