#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <qcorotask.h>

class QLabel;
class QToolButton;

namespace haccp {

class RotellaAttesa;

// A photo over the whole window, on a black ground (a large broken-image icon when it cannot be
// loaded): the wheel (or + and −) zooms around the pointer, dragging (or the arrows) pans, 0 fits
// it back, Esc or the close button leaves.
// The address is loaded as a plain image, without the session's token.
class VisoreFoto : public QDialog {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 8.0;

    VisoreFoto(const QString &address, QWidget *window);
    // Opens the viewer over the window of `context` for the photo at `address`; it deletes itself
    // once closed.
    // once closed. A title, when given, is shown on a bar at the top; `maxZoom` bounds the zoom.
    static VisoreFoto *apri(QWidget *context, const QString &address, const QString &title = {},
                            double maxZoom = kMaxZoom);

    [[nodiscard]] const QString &address() const { return m_address; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] double maxZoom() const { return m_maxZoom; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] bool isBroken() const { return m_broken; }
    // 1 = the photo fits the view.
    [[nodiscard]] double zoom() const { return m_zoom; }
    [[nodiscard]] QPointF pan() const { return m_pan; }
    void setZoom(double zoom, QPointF around);
    // Shows an image without loading one (tests, a photo already at hand).
    void setImage(const QPixmap &image);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    [[nodiscard]] double fitScale() const;
    [[nodiscard]] QRectF imageRect() const;
    void clampPan();
    void place();

    QString m_address;
    QString m_title;
    double m_maxZoom = kMaxZoom;
    QLabel *m_titleBar = nullptr;
    QToolButton *m_close;
    RotellaAttesa *m_spinner;
    QLabel *m_message;
    QPixmap m_image;
    bool m_broken = false;
    double m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_dragFrom;
    bool m_dragging = false;
};

} // namespace haccp
