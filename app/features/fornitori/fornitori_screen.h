#pragma once

#include "core/state/state.h"
#include "models/fornitore.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace haccp {

class EtichettaTroncata;
class ListaDipinta;
class RotellaAttesa;
class StateScope;

// ---- the suppliers' rules, without a window ----

// The text under the VAT field: the count of digits when a number of digits only is not eleven
// long, the failed check digit; nothing for an empty or foreign (lettered) number.
[[nodiscard]] QString erroreIva(const QString &testo);
// Whether the supplier answers a search: by normalised name, else (three digits or more) by VAT.
[[nodiscard]] bool fornitoreCorrisponde(const Fornitore &fornitore, const QString &ricerca);
// "P.IVA …" · "N prodotti in magazzino" · "ultima bolla dd/MM/yyyy".
[[nodiscard]] QString sottotitoloFornitore(const Fornitore &fornitore);
// The registry's address: street, then postcode, town and "(province)", joined by " - ".
[[nodiscard]] QString indirizzoDalRegistro(const QJsonObject &risposta);
// The picker's "no supplier": id 0, every text empty.
[[nodiscard]] const Fornitore &nessunFornitore();

// The venue's suppliers in the backend's order, shared by every screen that shows them; reloaded
// when data change or a new session starts, once some screen has used it.
[[nodiscard]] Loader<QList<Fornitore>> &fornitoriProvider(StateScope &scope);

// Opens the supplier form over the window of `context`, for a new supplier or to edit `esistente`:
// the saved supplier (the one already present when the backend had it), none when dismissed.
QCoro::Task<std::optional<Fornitore>> modificaFornitore(QWidget *context, std::optional<Fornitore> esistente = std::nullopt);
// The supplier picker: the chosen supplier, `nessunFornitore()` (only with `nessuno`), none when
// dismissed.
QCoro::Task<std::optional<Fornitore>> scegliFornitore(QWidget *context, bool nessuno = false);

// The bar of the goods pages: back (to the page below, else to `indietroVerso`; `indietro` instead
// when given), title, actions.
struct BarraFornitori {
    QFrame *barra;
    EtichettaTroncata *titolo;
};
BarraFornitori barraFornitori(QWidget *page, const QString &titolo, const QString &indietroVerso, const QList<QWidget *> &azioni,
                              std::function<void()> indietro = {});
// Opens a supplier's card over the page of `context`.
void apriSchedaFornitore(QWidget *context, qint64 id);

// "/fornitori": the suppliers, searchable from six on, with the button that adds one.
class FornitoriScreen : public QWidget {
    Q_OBJECT
public:
    explicit FornitoriScreen(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bind();
    void render();
    void aggiorna();
    QCoro::Task<> aggiungi();
    void placeFab();

    QPointer<StateScope> m_scope;
    Loader<QList<Fornitore>> *m_fornitori = nullptr;
    QList<Fornitore> m_mostrati;
    QScrollArea *m_scroll;
    QWidget *m_corpo;
    QWidget *m_attesaBox;
    RotellaAttesa *m_attesa;
    QLabel *m_errore;
    QLineEdit *m_cerca;
    ListaDipinta *m_lista;
    QWidget *m_vuoto;
    QPushButton *m_fab;
};

} // namespace haccp
