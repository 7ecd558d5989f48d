#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <qcorotask.h>

class QNetworkAccessManager;

namespace haccp {

// Photos of the cards: loaded once per address, then kept as small thumbnails.
class ImmaginiSchede : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ImmaginiSchede() override;
    enum class Stato { Assente, Carica, Pronta, Rotta };
    [[nodiscard]] Stato stato(const QString &indirizzo) const;
    // Starts loading the address when new; the image when loaded.
    [[nodiscard]] QImage immagine(const QString &indirizzo);
    // The image cropped to a square of `lato` pixels, kept for the next paints.
    [[nodiscard]] QPixmap miniatura(const QString &indirizzo, int lato, qreal dpr);

signals:
    void cambiata();

private:
    QCoro::Task<> carica(QString indirizzo);

    QNetworkAccessManager *m_net = nullptr;
    QHash<QString, Stato> m_stato;
    QHash<QString, QImage> m_immagini;
    QHash<QString, QPixmap> m_miniature;
};

} // namespace haccp
