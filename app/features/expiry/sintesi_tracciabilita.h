#pragma once

#include "core/state/state.h"
#include "core/state/state_scope.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace haccp {

class StateScope;

// Height of a histogram bar: count ÷ max × 62, 3 for none, at least 6 for any.
[[nodiscard]] double altezzaIstogramma(qint64 quanti, qint64 massimo);
// How many of `totale` movement days fit: all at 560 px or more, or when there are 7 or fewer.
[[nodiscard]] qsizetype giorniMostrati(qsizetype totale, int larghezza);
// "lun".."dom" of a date text; empty when unreadable.
[[nodiscard]] QString giornoBreve(const QString &giorno);
// Share of a reason bar, within 0..1 (a count above the total would overflow the bar).
[[nodiscard]] double quotaMotivo(qint64 quanti, qint64 rimossi30gg);

// Fetches again a load that failed; one still running is fetched again if it fails. A newer load
// started meanwhile is left to itself, and nothing is fetched once the session reads no venue
// (signed out, or no venue chosen).
template <typename T>
void riprovaSeFallisce(Loader<T> &loader, QObject *context, const StateScope &scope)
{
    if (!scope.leggeLocale())
        return;
    if (!loader.isLoading()) {
        if (loader.hasError())
            loader.reload();
        return;
    }
    const int generazione = loader.generation();
    auto attesa = std::make_shared<QMetaObject::Connection>();
    const StateScope *sessione = &scope;
    *attesa = QObject::connect(&loader, &StateHolder::changed, context, [&loader, generazione, attesa, sessione] {
        if (loader.generation() == generazione && loader.isLoading())
            return;
        QObject::disconnect(*attesa);
        if (loader.generation() == generazione && loader.hasError() && sessione->leggeLocale())
            loader.reload();
    });
}

// The summary's answer, one per session, shared by every panel that shows it: one request per
// load whatever the number of panels. Held while watched; reloaded on every change of the stock
// data and of the session.
class SintesiProvider : public StateHolder {
    Q_OBJECT
public:
    [[nodiscard]] static SintesiProvider &of(StateScope &scope);

    [[nodiscard]] const Loader<QJsonObject> &valore() const { return m_loader; }
    // Keeps the value while `watcher` lives; loads it when nobody held it, or when the last load failed.
    void osserva(QObject *watcher);
    // Loads again now, when watched; the figures shown give way until the answer.
    void ricarica();
    // Loads again now, when watched, keeping the figures shown until the new ones arrive.
    void invalida();
    // Loads again when the last load failed, or when the one running fails (a retry that leaves
    // good figures alone).
    void riprovaSeFallito();
    // Whether the figures held stay on screen while a load runs.
    [[nodiscard]] bool tieneDatiMentreCarica() const { return m_tieniDati; }

private:
    explicit SintesiProvider(StateScope &scope);

    StateScope &m_scope;
    Loader<QJsonObject> m_loader;
    int m_osservatori = 0;
    bool m_tieniDati = false;
};

// The stock summary: expired banner, counters, next days' expiries, movements, removal reasons.
// Takes no room while it has no answer, while it reloads, or when its request failed.
class SintesiTracciabilita : public QWidget {
    Q_OBJECT
public:
    explicit SintesiTracciabilita(std::function<void()> onScaduti = {}, QWidget *parent = nullptr);
    ~SintesiTracciabilita() override;

    [[nodiscard]] const Loader<QJsonObject> &sintesi() const;
    // Starts watching the session's summary.
    void collega(StateScope &scope);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    std::function<void()> m_onScaduti;
    QPointer<SintesiProvider> m_provider;
    QVBoxLayout *m_layout;
    QWidget *m_contenuto = nullptr;
    int m_larghezzaMovimenti = -1;
};

} // namespace haccp
