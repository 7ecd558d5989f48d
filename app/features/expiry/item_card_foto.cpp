#include "features/expiry/item_card_foto.h"

#include "core/utils/async.h"
#include "widgets/foto_remota.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <cmath>

namespace haccp {

namespace {

constexpr int kLatoMassimo = 128; // of a kept photo: a 40-pixel thumbnail at up to three times

} // namespace

ImmaginiSchede::Stato ImmaginiSchede::stato(const QString &indirizzo) const
{
    return m_stato.value(indirizzo, Stato::Assente);
}

QImage ImmaginiSchede::immagine(const QString &indirizzo)
{
    if (!m_stato.contains(indirizzo)) {
        m_stato.insert(indirizzo, Stato::Carica);
        spawn(carica(indirizzo));
    }
    return m_immagini.value(indirizzo);
}

QPixmap ImmaginiSchede::miniatura(const QString &indirizzo, int lato, qreal dpr)
{
    const QString chiave = indirizzo + u'#' + QString::number(lato) + u'@' + QString::number(dpr);
    const auto found = m_miniature.constFind(chiave);
    if (found != m_miniature.constEnd())
        return *found;
    const QImage image = immagine(indirizzo);
    if (image.isNull())
        return {};
    const int px = int(std::lround(lato * dpr));
    QImage scaled = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled = scaled.copy((scaled.width() - px) / 2, (scaled.height() - px) / 2, px, px);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(dpr);
    m_miniature.insert(chiave, pixmap);
    return pixmap;
}

ImmaginiSchede::~ImmaginiSchede()
{
    // The loads still waiting end now instead of waiting on replies that die with the manager.
    abbandonaCaricamenti(m_net);
}

QCoro::Task<> ImmaginiSchede::carica(QString indirizzo)
{
    QPointer<ImmaginiSchede> self(this);
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    // The shared photo loader: its size and time caps, and only http(s) addresses.
    QImage image = co_await caricaImmagine(m_net, indirizzo);
    if (!self)
        co_return;
    if (image.isNull()) {
        m_stato.insert(indirizzo, Stato::Rotta);
    } else {
        // Only thumbnails are kept, so a long list of photos stays small; the full view loads its own.
        if (image.width() > kLatoMassimo || image.height() > kLatoMassimo)
            image = image.scaled(kLatoMassimo, kLatoMassimo, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_immagini.insert(indirizzo, image);
        m_stato.insert(indirizzo, Stato::Pronta);
    }
    emit cambiata();
}

} // namespace haccp
