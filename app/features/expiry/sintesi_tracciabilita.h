#pragma once

#include "core/state/state.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>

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

// The stock summary: expired banner, counters, next days' expiries, movements, removal reasons.
// Takes no room while it has no answer or its request failed.
class SintesiTracciabilita : public QWidget {
    Q_OBJECT
public:
    explicit SintesiTracciabilita(std::function<void()> onScaduti = {}, QWidget *parent = nullptr);

    [[nodiscard]] const Loader<QJsonObject> &sintesi() const { return m_sintesi; }
    // Starts watching the session above it; for a panel placed while hidden, which gets no show.
    void collega();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    std::function<void()> m_onScaduti;
    QPointer<StateScope> m_scope;
    Loader<QJsonObject> m_sintesi;
    QVBoxLayout *m_layout;
    QWidget *m_contenuto = nullptr;
    int m_larghezzaMovimenti = -1;
};

} // namespace haccp
