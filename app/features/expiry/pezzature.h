#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace haccp {

// Quantities closer than this are the same.
inline constexpr double kTolleranzaQuantita = 0.0005;

// `parti` equal parts of `ciascuna` each.
struct PropostaParti {
    double ciascuna = 0;
    int parti = 0;
    bool operator==(const PropostaParti &) const = default;
};

// At most six ways of dividing the quantity into 2 to 50 equal parts of at most three decimals
// (whole parts for a unit counted in pieces, the finest first; otherwise the fewest parts first).
[[nodiscard]] QList<PropostaParti> partiUguali(const std::optional<QString> &unit, double quantity);

// A quantity typed by the user: blanks trimmed, a decimal comma allowed; none when not a number.
[[nodiscard]] std::optional<double> quantitaScritta(const QString &text);
// A quantity as the backend may send it: a number, or its text as `quantitaScritta` reads it.
[[nodiscard]] std::optional<double> quantitaInviata(const QJsonValue &value);

// The sheet that asks how much of a product is used; closes with the quantity as typed.
class UsaSheet : public QWidget {
    Q_OBJECT
public:
    UsaSheet(QString nome, double residuo, QString unita, QWidget *parent = nullptr);

    // The step of the minus and plus buttons for the unit.
    [[nodiscard]] static double passoPer(const QString &unita);
    // The refusal of the typed value, none when it can be used.
    [[nodiscard]] std::optional<QString> errore() const;
    [[nodiscard]] std::optional<double> valore() const;

private:
    void metti(double value);
    void render();

    QString m_unita;
    double m_residuo;
    double m_passo;
    QLineEdit *m_ctrl;
    QToolButton *m_meno;
    QToolButton *m_piu;
    QLabel *m_esito;
    QPushButton *m_usa;
};

// Opens the use sheet over the whole window; the quantity used, or none when closed without one.
QCoro::Task<std::optional<double>> chiediQuantiUsi(QWidget *context, QString nome, QString unita, double residuo);

} // namespace haccp
