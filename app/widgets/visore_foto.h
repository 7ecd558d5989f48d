#pragma once

#include "widgets/modal_overlay.h"

#include <QImage>
#include <QPointF>
#include <QString>

class QLabel;
class QNetworkAccessManager;

namespace haccp {

// A photo full screen over the window: a black page with a bar (back button and title) and the
// photo fitted inside it, which the wheel or the keys + and - zoom up to five times and a drag
// pans; a large broken-image icon when it cannot be loaded. The back button, Escape or the
// system's back close it.
class VisoreFoto : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr double kZoomMassimo = 5.0;

    // Opens it over the window that holds `context`; none without a window.
    static VisoreFoto *apri(QWidget *context, const QString &address, const QString &title);

    VisoreFoto(QWidget *window, QString address, QString title);
    ~VisoreFoto() override;

    Q_INVOKABLE void dismiss() override;
    [[nodiscard]] double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    [[nodiscard]] bool isBroken() const { return m_broken; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] QString title() const { return m_title; }

protected:
    void place() override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> load();
    [[nodiscard]] QRectF pagina() const;
    [[nodiscard]] QRectF disegnata() const;
    void limitaSpostamento();

    QString m_address;
    QString m_title;
    QWidget *m_bar;
    QNetworkAccessManager *m_net;
    QImage m_image;
    bool m_chiuso = false;
    bool m_broken = false;
    double m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_dragFrom;
    bool m_dragging = false;
};

} // namespace haccp
