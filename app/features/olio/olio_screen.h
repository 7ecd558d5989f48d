#pragma once

#include "core/state/state.h"
#include "models/olio.h"
#include "widgets/occupato.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

class QScrollArea;

namespace haccp {

class RegistroOlio;
class StateScope;

// Litres as the screen shows them: "12 L", "12,5 L" (one decimal, comma); empty for none.
[[nodiscard]] QString litri(std::optional<double> value);
// Litres as a field starts with: the shortest text that reads back as the same number, decimal
// comma ("12,04", "12,5", "12"); empty for none.
[[nodiscard]] QString litriNelCampo(std::optional<double> value);
// How long ago `when` was, in calendar days of local time: "oggi", "ieri", "N giorni fa".
[[nodiscard]] QString quantiGiorniFa(const QDateTime &when, const QDateTime &now);
// A decimal number typed with a comma or a point; none when unreadable or not finite.
[[nodiscard]] std::optional<double> numero(const QString &text);
// The link proposed for a new fryer: the first item mentioning "olio" of any cleaning, else the
// first cleaning whose title mentions it (the whole cleaning), else none.
// A link another fryer holds already is passed over: one tick would record two changes.
[[nodiscard]] std::pair<std::optional<qint64>, QString> collegamentoDellOlio(const QList<PuliziaOlio> &pulizie,
                                                                            const QList<Friggitrice> &altre = {});
// The fryers of `altre` whose link shares an item with the cleaning `id` and its item `voce`
// (empty: the whole cleaning).
[[nodiscard]] QStringList friggitriciCollegate(const QList<Friggitrice> &altre, std::optional<qint64> id, const QString &voce);
// The items of the cleaning `id`; none when it is not in the list.
[[nodiscard]] QStringList vociDellaPulizia(const QList<PuliziaOlio> &pulizie, std::optional<qint64> id);
// The first item mentioning "olio" of the cleaning `id`, else empty (the whole cleaning).
[[nodiscard]] QString voceDellOlio(const QList<PuliziaOlio> &pulizie, std::optional<qint64> id);
// The firm of the last valid pick-up: the first entry, in the order received, that is a pick-up,
// not cancelled and names a firm.
[[nodiscard]] QString dittaDellUltimoRitiro(const QList<MovimentoOlio> &movimenti);

// The frying oil: the fryers with their last change and their link to a cleaning, the waste-oil
// drum and the register of changes and pick-ups.
class OlioScreen : public QWidget {
    Q_OBJECT
public:
    explicit OlioScreen(QWidget *parent = nullptr);

    [[nodiscard]] Loader<StatoOlio> &stato() { return m_stato; }
    [[nodiscard]] bool canManage() const;
    [[nodiscard]] RegistroOlio *registro() const { return m_registro; }

    // The sheets, also opened by the screen's buttons.
    void apriFriggitrice(std::optional<Friggitrice> friggitrice);
    void apriCambio(const Friggitrice &friggitrice);
    void apriRitiro();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void bind();
    // A change of data reloads now when the screen is shown, else on its next showing.
    void ricaricaQuandoMostrato();
    void render();
    [[nodiscard]] QString baseFoto() const;
    [[nodiscard]] QDateTime now() const;
    QWidget *schedaFriggitrice(const Friggitrice &f, bool manager, QWidget *parent);
    QWidget *vuoto(bool manager, QWidget *parent);
    QWidget *fusto(const StatoOlio &stato, QWidget *parent);
    void apriFoto(int index);
    QCoro::Task<> annulla(MovimentoOlio movimento);
    QCoro::Task<> foglio(QWidget *body);

    Loader<StatoOlio> m_stato;
    // The cancellations running, by entry: one request per entry at a time.
    ScrittureInCorso *m_annulli = nullptr;
    bool m_daRicaricare = false;
    QPointer<StateScope> m_scope;
    QScrollArea *m_scroll;
    RegistroOlio *m_registro = nullptr;
};

} // namespace haccp
