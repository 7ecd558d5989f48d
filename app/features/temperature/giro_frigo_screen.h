#pragma once

#include "models/haccp.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class CampoSegno;
class Rotella;
class StateScope;


// The fridge tour: one value field per point without a probe, saved all together. Points left
// empty stay to be done; points saved are never sent again from the same visit.
class GiroFrigoScreen : public QWidget {
    Q_OBJECT
public:
    explicit GiroFrigoScreen(QList<TemperaturePoint> points, QWidget *parent = nullptr);
    ~GiroFrigoScreen() override;

    // Completes when the page has closed: true after a complete save (or a confirmed exit with
    // something saved), false after a confirmed exit with nothing saved, none when left without
    // the question.
    QCoro::Task<std::optional<bool>> risultato();

    // The router's back: true when the page keeps it (it asks first).
    Q_INVOKABLE bool trattieniIndietro();

    [[nodiscard]] QList<TemperaturePoint> daSalvare() const;
    [[nodiscard]] const QSet<qint64> &salvati() const { return m_salvati; }
    [[nodiscard]] bool saving() const { return m_saving; }

protected:
    bool event(QEvent *event) override;

private:
    struct Riga {
        QWidget *card = nullptr;
        QLabel *oggi = nullptr;
        CampoSegno *campo = nullptr;
        QToolButton *segno = nullptr;
        QLabel *errore = nullptr;
        QLabel *fuori = nullptr;
        QWidget *inserimento = nullptr;
        QWidget *salvata = nullptr;
    };

    void bind();
    void build();
    void render();
    QCoro::Task<> caricaOggi();
    QCoro::Task<> salva();
    QCoro::Task<> esciSeConfermato();
    void chiudi(std::optional<bool> result);
    [[nodiscard]] std::optional<double> valore(const TemperaturePoint &point) const;
    [[nodiscard]] bool vuoto(const TemperaturePoint &point) const;
    [[nodiscard]] std::optional<TemperatureLog> ultimaDiOggi(const TemperaturePoint &point) const;
    [[nodiscard]] static QString descriviUltima(const TemperatureLog &log);

    QList<TemperaturePoint> m_points;
    QPointer<StateScope> m_scope;
    QHash<qint64, Riga> m_righe;
    QHash<qint64, QString> m_errori;
    QSet<qint64> m_salvati;
    QList<TemperatureLog> m_oggi;
    std::optional<QString> m_generale;
    bool m_saving = false;
    bool m_closed = false;
    bool m_asking = false;
    bool m_fuocoDato = false;
    // Outlives the page, so that its opener gets the result after the page is gone.
    struct Esito;
    std::shared_ptr<Esito> m_esito;

    QLabel *m_data;
    QLabel *m_errore;
    QPushButton *m_salva;
    Rotella *m_rotella;
};

} // namespace haccp
