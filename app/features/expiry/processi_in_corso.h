#pragma once

#include "core/state/state.h"
#include "features/expiry/etichette_processo.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class AppTimer;
class StateScope;

// The running processes of one type and the venue's profile ("in_corso", "profilo"), shared by
// the panel, the start and the conclusion. Held only while something watches it: once the last
// watcher is gone, the next read asks the backend again.
class ProcessiProvider : public StateHolder {
    Q_OBJECT
public:
    [[nodiscard]] static ProcessiProvider &of(StateScope &scope, const QString &tipo);

    [[nodiscard]] const Loader<QJsonObject> &valore() const { return m_loader; }
    // Keeps the value while `watcher` lives, loading it when nobody held it.
    void osserva(QObject *watcher);
    // Stale: reloaded at once when watched, otherwise dropped.
    void invalida();
    // The value held, or a fresh one; a failure reaches the caller.
    QCoro::Task<QJsonObject> leggi();

private:
    ProcessiProvider(StateScope &scope, QString tipo);

    QString m_tipo;
    Loader<QJsonObject> m_loader;
    int m_osservatori = 0;
};

// "45 min", "2 h", "1 h 30 min"; a value that is not a whole number counts as 0.
[[nodiscard]] QString durataProfilo(const QJsonValue &minuti);
// The target temperature without unit: "3", "-18", "2,5"; a non-number as its text.
[[nodiscard]] QString gradiProfilo(const QJsonValue &value);
// "profilo: 1 h 30 min → 3 °C"
[[nodiscard]] QString testoProfilo(const QJsonObject &profilo);
// "7:05" under an hour, "1h 05m" from one hour.
[[nodiscard]] QString contoAllaRovescia(qint64 secondi);

// What a running process's row shows at a moment.
struct StatoProcesso {
    enum class Colore { Ok, Attenzione, Pericolo };
    bool oltre = false;       // past its planned end
    qint64 secondi = 0;       // left, or past the end when `oltre`
    double avanzamento = 0;   // 0 to 1
    Colore colore = Colore::Ok;
    QString conto;            // "50:00", "+5:00"
    QString didascalia;       // "al termine", "oltre il previsto"
};
[[nodiscard]] StatoProcesso statoProcesso(const QJsonObject &processo, const QDateTime &adesso);
// "lotto L4 • da 75,0 °C • iniziato alle 09:00", the parts that apply.
[[nodiscard]] QString dettagliProcesso(const QJsonObject &processo);

// One running process: name, details, live countdown, progress bar and "Concludi". It is painted
// from the process and the clock, so the panel's tick only repaints it.
class RigaProcesso : public QWidget {
    Q_OBJECT
public:
    RigaProcesso(QJsonObject processo, QString tipo, StateScope &scope, QWidget *parent = nullptr);

    [[nodiscard]] const QJsonObject &processo() const { return m_processo; }
    [[nodiscard]] StatoProcesso stato() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Asks the core temperature, the destination and notes, and closes the cycle.
    QCoro::Task<> concludi();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QJsonObject m_processo;
    QString m_tipo;
    QPointer<StateScope> m_scope;
    QPushButton *m_concludi;
};

// The panel of the running blast-chilling cycles; nothing while loading, after a failure or when
// none runs.
class ProcessiInCorso : public QWidget {
    Q_OBJECT
public:
    explicit ProcessiInCorso(QString tipo = QStringLiteral("abbattimento"), QWidget *parent = nullptr);
    ~ProcessiInCorso() override;

    [[nodiscard]] QList<RigaProcesso *> righe() const { return m_righe; }
    // Something runs: the header and the rows are drawn.
    [[nodiscard]] bool mostrato() const;
    [[nodiscard]] QString titolo() const;
    [[nodiscard]] QString profilo() const;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();

    QString m_tipo;
    QPointer<StateScope> m_scope;
    QPointer<ProcessiProvider> m_provider;
    AppTimer *m_timer = nullptr;
    QWidget *m_corpo;
    QLabel *m_titolo;
    QLabel *m_profilo;
    QVBoxLayout *m_lista;
    QList<RigaProcesso *> m_righe;
};

// Asks what goes into the blast chiller and starts the cycle; with an origin the cycle stays
// linked to that stock product while its name is kept.
QCoro::Task<> avviaAbbattimento(QWidget *context, std::optional<Origine> origine = std::nullopt);

} // namespace haccp
