#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QNetworkAccessManager;

namespace haccp {

// Loads an image from the server as a plain image, without the session's token (photo names are
// their own key); a null image when it fails, is cut off at the photo cap or is no image.
QCoro::Task<QImage> caricaImmagine(QNetworkAccessManager *net, QString address);
// Gives up the loads still running on `net`, before it goes: a reply that dies with its manager
// never finishes, and the load waiting on it would never end (nor free itself).
void abbandonaCaricamenti(QNetworkAccessManager *net);

// A photo from the server shown cropped to fill its size with rounded corners; a muted
// broken-image icon (on a box in the border colour when `riquadro`) when it cannot be loaded.
// A click, Enter or Space emits `toccata`.
class FotoRemota : public QWidget {
    Q_OBJECT
public:
    FotoRemota(QString address, QSize size, QWidget *parent = nullptr);
    ~FotoRemota() override;

    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] bool isBroken() const { return m_broken; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    // A fixed height and the full width available (the record sheet's large photo).
    void setLarghezzaPiena(bool piena);
    void setRiquadro(bool riquadro) { m_riquadro = riquadro; }
    void setRaggio(qreal raggio) { m_raggio = raggio; }

signals:
    void toccata();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> load();

    QString m_address;
    QNetworkAccessManager *m_net;
    QImage m_image;
    bool m_chiuso = false;
    bool m_broken = false;
    bool m_riquadro = false;
    qreal m_raggio = 8;
};

} // namespace haccp
