#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "models/stock.h"

#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QLabel;
class QNetworkAccessManager;
class QVBoxLayout;

namespace haccp {

class ListaDipinta;
class StateScope;

// Loads a picture from the backend or elsewhere: none when it cannot be read.
QCoro::Task<QImage> scaricaImmagine(QNetworkAccessManager *net, QString address);

// A picture at an address, cropped to fill with rounded corners; the broken-image icon when it
// cannot be loaded. With a fixed size (a thumbnail) the failure shows a box in the border colour.
// A click, Enter or Space runs `onTap`.
class ImmagineRemota : public QWidget {
    Q_OBJECT
public:
    ImmagineRemota(QString address, QSize fixed, std::function<void()> onTap, QWidget *parent = nullptr);

    [[nodiscard]] bool isBroken() const { return m_broken; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> load();

    QString m_address;
    bool m_thumb;
    std::function<void()> m_onTap;
    QNetworkAccessManager *m_net = nullptr;
    QImage m_image;
    bool m_broken = false;
};

// The full-screen viewer of a picture on black, zoomable up to `maxZoom` times.
void mostraVisore(QWidget *context, const QString &address, const QString &title, qreal maxZoom);

// Where the product came from: its supplier (with "Cambia"/"Indica"), the delivery note, the
// line read on it and the picture of the document. Loaded when first shown and again after a
// change of supplier; it takes no room without an answer.
class SezioneProvenienza : public QWidget {
    Q_OBJECT
public:
    explicit SezioneProvenienza(qint64 productId, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<HaccpApi::Provenienza> &dati() const { return m_dati; }
    [[nodiscard]] bool caricata() const { return m_caricata; }
    QCoro::Task<> cambiaFornitore();

    // Starts loading once the page is in the window.
    void avvia();

private:
    QCoro::Task<> carica();
    void render();

    qint64 m_id;
    QPointer<StateScope> m_scope;
    std::optional<HaccpApi::Provenienza> m_dati;
    bool m_caricata = false;
    int m_richiesta = 0;
    QVBoxLayout *m_box;
    QWidget *m_card = nullptr;
};

// The process labels made from the product, as label rows without the origin link.
class SezioneLavorazioni : public QWidget {
    Q_OBJECT
public:
    explicit SezioneLavorazioni(qint64 productId, QWidget *parent = nullptr);
    [[nodiscard]] const Loader<QList<QuickLabel>> &etichette() const { return m_labels; }

    // Starts loading once the page is in the window.
    void avvia();

private:
    void bind();
    void render();

    qint64 m_id;
    QPointer<StateScope> m_scope;
    Loader<QList<QuickLabel>> m_labels;
    QVBoxLayout *m_box;
    QWidget *m_content = nullptr;
};

// What the product was made with and what it went into; a row with a QR token opens that
// product's detail.
class SezioneProduzione : public QWidget {
    Q_OBJECT
public:
    explicit SezioneProduzione(qint64 productId, QWidget *parent = nullptr);
    [[nodiscard]] const Loader<QJsonObject> &produzione() const { return m_data; }

    // The rows' subtitles as shown.
    [[nodiscard]] static QString sottotitoloFattoCon(const QJsonObject &element);
    [[nodiscard]] static QString sottotitoloUsatoIn(const QJsonObject &element);

    // Starts loading once the page is in the window.
    void avvia();

private:
    void bind();
    void render();

    qint64 m_id;
    QPointer<StateScope> m_scope;
    Loader<QJsonObject> m_data;
    QVBoxLayout *m_box;
    QWidget *m_content = nullptr;
};

// The three sections of the product behind a record, in order.
class SezioniDettaglio : public QWidget {
    Q_OBJECT
public:
    explicit SezioniDettaglio(qint64 productId, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    SezioneProvenienza *m_provenienza;
    SezioneLavorazioni *m_lavorazioni;
    SezioneProduzione *m_produzione;
};

} // namespace haccp
