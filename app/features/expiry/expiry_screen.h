#pragma once

#include "features/expiry/item_card.h"
#include "models/stock.h"
#include "core/state/state.h"
#include "widgets/expiry_calendar.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>
#include <variant>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace haccp {

// Day key of a date: "2025-3-7"; compares calendar days only.
[[nodiscard]] QString giornoDi(const QDate &date);

// Portions the calendar cannot show through their parent, grouped by parent (or own id) and day,
// in arrival order. A portion expiring on the day of a parent that is listed hides behind it.
using PorzioniSciolte = QList<QPair<QString, QList<ExpiryItem>>>;
[[nodiscard]] PorzioniSciolte porzioniSciolte(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni);

// Whole items plus the loose portions that stand alone, earliest expiry first.
[[nodiscard]] QList<ExpiryItem> vociCalendario(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni);
// Loose portions that share parent and day, two or more, as groups; earliest first.
[[nodiscard]] QList<GruppoPorzioni> gruppiPorzioni(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni);
// "parentId|day" of every portion with a parent.
[[nodiscard]] QSet<QString> divisiAperti(const QList<ExpiryItem> &porzioni);
// The calendar colour of an item: a split item whose portions still expire with it stays live.
[[nodiscard]] QColor coloreNelCalendario(const ExpiryItem &item, const QSet<QString> &aperti, const QDate &today);

// What a calendar day holds: a product, a group of portions or a process label.
using VoceCalendario = std::variant<ExpiryItem, GruppoPorzioni, QuickLabel>;

// The entries the calendar shows under a filter ("tutto", "prodotti" or a label type).
[[nodiscard]] QList<ExpiryCalendarEntry<VoceCalendario>> vociDelFiltro(const QString &filtro, const QList<ExpiryItem> &voci,
                                                                      const QList<GruppoPorzioni> &gruppi,
                                                                      const QList<QuickLabel> &etichette);

struct ChipFiltro {
    QString chiave;
    QString testo;
    bool operator==(const ChipFiltro &) const = default;
};
// The filter chips in order, each with its count of active entries ("Prodotti 12").
[[nodiscard]] QList<ChipFiltro> chipFiltri(const QList<ExpiryItem> &voci, const QList<QuickLabel> &etichette);
// "3 prodotti · 1 etichetta"; empty for nothing.
[[nodiscard]] QString rigaGiorno(qsizetype prodotti, qsizetype etichette);

class SintesiTracciabilita;
class StateScope;

// "Tracciabilità": blast chilling in progress, the stock summary and the month calendar of what
// expires, with its filters, day sheet and creation chooser.
class ExpiryScreen : public QWidget {
    Q_OBJECT
public:
    // From this width the summary and the calendar stand side by side.
    static constexpr int kAffiancati = 1000;

    explicit ExpiryScreen(QWidget *parent = nullptr);
    ~ExpiryScreen() override;

    [[nodiscard]] QString filtro() const;
    void setFiltro(const QString &filtro);
    // The current lists; missing ones count as empty.
    [[nodiscard]] QList<ExpiryItem> voci() const;
    [[nodiscard]] QList<GruppoPorzioni> gruppi() const;
    [[nodiscard]] QList<QuickLabel> etichette() const;
    [[nodiscard]] const Loader<QList<ExpiryItem>> &interi() const { return m_interi; }
    [[nodiscard]] const Loader<QList<ExpiryItem>> &porzioni() const { return m_porzioni; }
    // The three sources, for a caller that feeds them answers of its own (the benchmark).
    [[nodiscard]] Loader<QList<ExpiryItem>> &interi() { return m_interi; }
    [[nodiscard]] Loader<QList<ExpiryItem>> &porzioni() { return m_porzioni; }
    [[nodiscard]] Loader<QList<QuickLabel>> &fonteEtichette() { return m_etichette; }
    [[nodiscard]] ExpiryCalendar<VoceCalendario> *calendario() const { return m_calendario; }
    [[nodiscard]] QList<QAbstractButton *> chip() const;
    [[nodiscard]] bool affiancati() const { return m_affiancati; }

    // The pull to refresh: reloads the sources and returns at once.
    void ricarica();
    // Whole items and portions again (after the lots screen of a card closes).
    void ricaricaProdotti();
    QCoro::Task<> showDay(QDate giorno);
    QCoro::Task<> scegliCosa();
    QCoro::Task<> addProduct();
    // "Prodotto registrato": offers the lots screen of the new item, to open or to divide.
    QCoro::Task<> afterCreate(ExpiryItem item);

signals:
    // Any list changed: the day sheet follows.
    void datiCambiati();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    // On a new visit: every source whose last load failed loads again.
    void riprovaFalliti();
    void render();
    void renderChip();
    void disponi();

    QPointer<StateScope> m_scope;
    Loader<QList<ExpiryItem>> m_interi;
    Loader<QList<ExpiryItem>> m_porzioni;
    Loader<QList<QuickLabel>> m_etichette;
    QList<ExpiryItem> m_voci;
    QList<GruppoPorzioni> m_gruppi;
    QSet<QString> m_aperti;
    // What the lists and the calendar were last built from.
    QList<ExpiryItem> m_fonteInteri;
    QList<ExpiryItem> m_fontePorzioni;
    QList<QuickLabel> m_fonteEtichette;
    QString m_filtroMostrato;
    // The clock's day and the local day, read once per pass over the calendar's entries.
    QPair<QDate, QDate> m_oggi;
    bool m_affiancati = false;
    QStackedWidget *m_stack;
    QWidget *m_attesa;
    QWidget *m_errore;
    QLabel *m_erroreTesto;
    QWidget *m_lista;
    QVBoxLayout *m_interno;
    QWidget *m_testa;
    QBoxLayout *m_riga;
    QWidget *m_colonna;
    QButtonGroup *m_chipGroup;
    QWidget *m_vuoto;
    ExpiryCalendar<VoceCalendario> *m_calendario = nullptr;
};

} // namespace haccp
