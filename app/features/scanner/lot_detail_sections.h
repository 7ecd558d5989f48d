#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "models/stock.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace haccp {

class ListaDipinta;
class StateScope;

// Where the product came from: its supplier (with "Cambia"/"Indica"), the delivery note, the
// line read on it and the picture of the document. Loaded when first shown and again after a
// change of supplier; it takes no room without an answer.
class SezioneProvenienza : public QWidget {
    Q_OBJECT
public:
    explicit SezioneProvenienza(qint64 productId, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<HaccpApi::Provenienza> &dati() const { return m_dati; }
    [[nodiscard]] bool caricata() const { return m_caricata; }
    QCoro::Task<> cambiaFornitore(QPointer<QWidget> bottone);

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
