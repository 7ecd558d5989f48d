#pragma once

#include "core/api/haccp_api.h"
#include "features/temperature/temperature_logic.h"
#include "models/haccp.h"

#include <QDateTime>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class RiquadroArretrati;
class StateScope;

namespace temperatura {

// The week's trend of one point (64 × 30): the values joined at equal steps, the band between
// the limits, a dot on the last value.
class FiloAndamento : public QWidget {
    Q_OBJECT
public:
    explicit FiloAndamento(QWidget *parent = nullptr);
    void set(QList<double> values, std::optional<double> lower, std::optional<double> upper, bool dark);
    [[nodiscard]] const QList<double> &values() const { return m_values; }
    // The height of a value inside a box of `height`.
    [[nodiscard]] static double yOf(double value, double lo, double span, double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_values;
    std::optional<double> m_lower;
    std::optional<double> m_upper;
    bool m_dark = false;
};

// A ring showing done / total with the count in its centre.
class AnelloProgresso : public QWidget {
    Q_OBJECT
public:
    explicit AnelloProgresso(QWidget *parent = nullptr);
    void set(int done, int total, QColor ring, QColor track);
    [[nodiscard]] double value() const { return m_total > 0 ? double(m_done) / m_total : 0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_done = 0;
    int m_total = 0;
    QColor m_ring;
    QColor m_track;
};

// The card of one point.
class CardPunto : public QFrame {
    Q_OBJECT
public:
    struct Dati {
        TemperaturePoint point;
        std::optional<TemperatureLog> latest;
        // The week's values oldest first; empty while the week loads or failed.
        QList<double> trend;
        bool allarme = false;
        StatoChip chip = StatoChip::Nessuno;
        bool dark = false;
    };

    explicit CardPunto(QWidget *parent = nullptr);
    void set(const Dati &dati);
    // The one style sheet of the cards' container: colours by the "tono" of each part.
    [[nodiscard]] static QString styleSheetFor(bool dark);
    [[nodiscard]] const Dati &dati() const { return m_dati; }

signals:
    void aperta(const TemperaturePoint &point);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Dati m_dati;
    QLabel *m_badge;
    QLabel *m_name;
    QLabel *m_bell;
    QLabel *m_value;
    QLabel *m_alle;
    FiloAndamento *m_filo;
    QLabel *m_chip;
    QLabel *m_sondaIcon;
    QLabel *m_sonda;
    QLabel *m_limiti;
};

// The summary of the day's temperature checks.
class SintesiTemperature : public QFrame {
    Q_OBJECT
public:
    explicit SintesiTemperature(QWidget *parent = nullptr);
    void set(const HaccpApi::AgendaAttivita &agenda, const QList<QJsonObject> &alarms, const QDateTime &now, StateScope *scope);
    [[nodiscard]] bool hasContent() const { return m_sintesi.visibile(); }
    [[nodiscard]] const Sintesi &sintesi() const { return m_sintesi; }

signals:
    void gestisciAllarmi();

private:
    Sintesi m_sintesi;
    QLabel *m_icon;
    QLabel *m_prima;
    QLabel *m_seconda;
    AnelloProgresso *m_anello;
    QPushButton *m_allarmi;
    QFrame *m_divider;
    QVBoxLayout *m_arretratiBox;
    RiquadroArretrati *m_arretrati = nullptr;
};

} // namespace temperatura
} // namespace haccp

namespace haccp::temperatura {

// The question before recording values outside the limits: a warning sign, the title, the text,
// "Correggi" and the red confirming button. True only when confirmed.
QCoro::Task<bool> chiediFuoriLimite(QWidget *context, QString titolo, QString testo, QString conferma);

} // namespace haccp::temperatura
