#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QWidget;

namespace haccp {

class RotellaAttesa;

// The rules of the product picker, apart from its widgets.
namespace selettore {

// A product's key: the text form of its id, so 7 and "7" are the same product.
[[nodiscard]] QString chiave(const QJsonObject &prodotto);
// Whether the product passes the search: name, a blank and lot, in lower case, contain the query.
[[nodiscard]] bool passa(const QJsonObject &prodotto, const QString &query);
// "lotto L1 • scade fra 3 gg"; `avviso` when it expires within a day.
struct Sottotitolo {
    QString testo;
    bool avviso = false;
};
[[nodiscard]] Sottotitolo sottotitolo(const QJsonObject &prodotto, const QDate &oggi);

// The products shown (filtered) with the selection, in the order in which it was made.
class ModelloProdotti : public QAbstractListModel {
    Q_OBJECT
public:
    enum Ruoli { SottotitoloRole = Qt::UserRole + 1, AvvisoRole, ChiaveRole };

    explicit ModelloProdotti(QDate oggi, QObject *parent = nullptr);

    void setProdotti(QList<QJsonObject> prodotti);
    void setQuery(const QString &text);
    void setSelezione(const QList<QJsonObject> &scelti);
    [[nodiscard]] QList<QJsonObject> selezione() const;
    [[nodiscard]] int selezionati() const { return int(m_ordine.size()); }
    // Every product loaded, whatever the search lets through.
    [[nodiscard]] int totali() const { return int(m_prodotti.size()); }
    void alterna(const QModelIndex &index);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    void selezioneCambiata();

private:
    void filtra();

    QDate m_oggi;
    QList<QJsonObject> m_prodotti;
    QList<int> m_visibili;
    QString m_query;
    QStringList m_ordine;
    QHash<QString, QJsonObject> m_scelti;
};

} // namespace selettore

// The content of the picker's sheet: title, note, search, the list and the buttons, which close
// the sheet holding it. The products come from `carica`, asked once.
class SelettoreProdotti : public QWidget {
    Q_OBJECT
public:
    using Carica = std::function<QCoro::Task<QList<QJsonObject>>()>;
    SelettoreProdotti(Carica carica, QDate oggi, QList<QJsonObject> scelti, const QString &titolo, QWidget *parent = nullptr);

    [[nodiscard]] selettore::ModelloProdotti *modello() const { return m_modello; }
    [[nodiscard]] bool caricato() const { return m_caricati || !m_errore.isEmpty(); }

private:
    QCoro::Task<> carica(Carica carica);
    void render();

    QList<QJsonObject> m_iniziali;
    selettore::ModelloProdotti *m_modello;
    QLineEdit *m_cerca;
    QListView *m_lista;
    QLabel *m_stato;
    RotellaAttesa *m_rotella;
    QLabel *m_conteggio;
    bool m_caricati = false;
    QString m_errore;
};

// A sheet to choose, among the products in stock and not expired, those a record concerns.
// Completes with the chosen records in the order of choice (an empty list when all were
// unticked), or none when cancelled or dismissed.
QCoro::Task<std::optional<QList<QJsonObject>>> scegliProdottiCoinvolti(QWidget *context, QList<QJsonObject> scelti,
                                                                      QString titolo = QStringLiteral("Prodotti coinvolti"));

} // namespace haccp
