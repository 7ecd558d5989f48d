#pragma once

#include "widgets/velo_finestra.h"

#include <QColor>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class StateScope;
class TastiInAttesa;

// ---- reading the look-up's answer ----

// The record the page shows: for a product answer a copy of "item" with "expiry_item_id",
// "item_status" and "lot_code" taken from its "id", "status" and "batch_code"; else "lot".
[[nodiscard]] QJsonObject normalizzaRecord(const QJsonObject &answer);
// The parents shown: every element of "chain" for a product, all but the last for a lot (whose
// chain ends with the lot itself).
[[nodiscard]] QJsonArray padriDi(const QJsonObject &answer);
// A text value trimmed; none when missing or blank.
[[nodiscard]] std::optional<QString> testoDi(const QJsonObject &record, const QString &key);
// A date or date-time text as the calendar day of its first ten characters.
[[nodiscard]] std::optional<QDate> dataDi(const QJsonValue &value);
// A number, or a text holding one (decimal comma allowed).
[[nodiscard]] std::optional<double> numeroDi(const QJsonValue &value);
// The product id the actions update.
[[nodiscard]] std::optional<qint64> idProdottoAzioni(const QJsonObject &record);
// The product id of the sections: "expiry_item_id", else "id"; 0 when unreadable, none when both
// keys are missing.
[[nodiscard]] std::optional<qint64> idProdottoSezioni(const QJsonObject &record);
// The ingredient photos as (name, address).
[[nodiscard]] QList<QPair<QString, QString>> fotoIngredienti(const QJsonValue &value);

// ---- the page ----

// "Dettaglio lotto": one product or lot as its QR look-up describes it, with its provenance,
// process labels and production, its parents and sub-lots, and, while active, "Usa…"/"Consumato"
// and "Rimuovi". It never reloads the record: its actions change the status shown in place.
class LotDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit LotDetailScreen(QJsonObject answer, QWidget *parent = nullptr);

    [[nodiscard]] const QJsonObject &record() const { return m_lot; }
    [[nodiscard]] const QJsonArray &padri() const { return m_padri; }
    [[nodiscard]] const QJsonArray &figli() const { return m_children; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // Texts of the header as shown.
    [[nodiscard]] QString testoStato() const;
    [[nodiscard]] QColor coloreStato() const;
    [[nodiscard]] std::optional<qint64> giorniAllaScadenza() const;
    // True when the left button reads "Usa…".
    [[nodiscard]] bool usoAParti() const;

    // The flows of the action buttons.
    QCoro::Task<> markConsumed();
    QCoro::Task<> markRemoved();
    QCoro::Task<> usa();

    // The full-screen picture viewer (zoom up to `maxZoom`).
    static void mostraImmagine(QWidget *context, const QString &address, const QString &title, qreal maxZoom = 5.0);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QWidget *costruisciTesta();
    QWidget *costruisciCorpo();
    QCoro::Task<> segnaConsumato(qint64 id);
    QCoro::Task<bool> usatoPrimaDellaScadenza();
    QCoro::Task<> cambiaStato(qint64 id, QJsonObject change, QString status, QString done);
    void snack(const QString &message, bool error = false);
    [[nodiscard]] QDate oggi() const;
    [[nodiscard]] QString serverBase() const;
    [[nodiscard]] bool scaduto() const;
    // What is left of the lot: "residuo", else the whole "quantity".
    [[nodiscard]] std::optional<double> residuo() const;
    void setBusy(bool busy);

    QPointer<StateScope> m_scope;
    bool m_isItem;
    QJsonObject m_lot;
    QJsonArray m_chain;
    QJsonArray m_children;
    QJsonArray m_padri;
    bool m_busy = false;
    QWidget *m_contenuto;
    QVBoxLayout *m_testaBox;
    QVBoxLayout *m_corpoBox;
    QWidget *m_testa = nullptr;
    QWidget *m_corpo = nullptr;
    QWidget *m_sezioni = nullptr;
    QPushButton *m_sinistro = nullptr;
    QPushButton *m_rimuovi = nullptr;
};

// Opens the detail of the lot or product whose QR token the caller holds, behind a blocking
// spinner; completes when the detail is closed or the look-up gave up.
QCoro::Task<> openLotCard(QWidget *context, std::optional<QString> token);
QCoro::Task<> openProductCard(QWidget *context, std::optional<QString> token);
// Pushes the detail of a look-up's answer over `caller`; completes when the detail is closed.
// `tasti`, the keys held while the look-up ran, are for that detail.
QCoro::Task<> mostraDettaglio(QWidget *caller, QJsonObject answer, TastiInAttesa *tasti = nullptr);

// The spinner over the whole window while a card is fetched: it takes every tap and key, and
// refuses the back action.
class AttesaBloccante : public VeloFinestra {
    Q_OBJECT
public:
    explicit AttesaBloccante(QWidget *window);
    // The back action asks this to close: it stays.
    Q_INVOKABLE void dismiss() {}

protected:
    bool event(QEvent *event) override;
};

} // namespace haccp
