#pragma once

#include "features/expiry/pezzature.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class FlowLayout;
class PickerTile;
class RigaErrore;
class TastiInAttesa;

// One part of a split, as sent.
struct ParteDivisione {
    double quantity = 0;
    QString unit;
    bool operator==(const ParteDivisione &) const = default;
};

// What the split sheet answers: equal parts, the expiry only when the user changed it, whether
// one whole piece is cut into the parts, and whether the source ends wholly divided.
struct RisultatoDivisione {
    QList<ParteDivisione> parti;
    std::optional<QDate> scadenza;
    bool taglio = false;
    bool tutto = false;
};

// The sheet that asks how to divide a product or one of its lots into parts, each of which gets a
// lot, QR code and label of its own. Without `residuo` the unit is free and the user says whether
// a whole part of the source remains.
class SplitSheet : public QWidget {
    Q_OBJECT
public:
    SplitSheet(QString nome, QDate scadenzaDefault, QDate oggi, std::optional<double> residuo = std::nullopt,
               std::optional<QString> unita = std::nullopt, QWidget *parent = nullptr);

    [[nodiscard]] int parti() const { return m_parti; }
    [[nodiscard]] QString unita() const { return m_unita; }
    [[nodiscard]] bool taglio() const { return m_taglio; }
    [[nodiscard]] bool puoTagliare() const { return m_puoTagliare; }
    [[nodiscard]] const QList<PropostaParti> &proposte() const { return m_proposte; }
    [[nodiscard]] QDate scadenza() const { return m_scadenza; }
    // The quantity of each part as typed; none when it is not a number.
    [[nodiscard]] std::optional<double> qtyValore() const;
    // The parts ask for more than what is left.
    [[nodiscard]] bool troppo() const;
    // The answer for the current choices; none with an error shown when the quantity is not valid.
    std::optional<RisultatoDivisione> conferma();

    // Sets the expiry of the parts as if picked.
    void setScadenza(QDate date);
    void setTaglio(bool taglio);

private:
    void impostaModo();
    void buildUnita();
    void render();
    [[nodiscard]] bool unitaLibera() const;
    [[nodiscard]] int minimoParti() const;
    // Every choice of the sheet, to tell a sheet left as it opened from one worked on.
    [[nodiscard]] QStringList scelte() const;
    QCoro::Task<> scegliScadenza();

    QString m_nome;
    QDate m_default;
    QDate m_oggi;
    std::optional<double> m_residuo;
    QString m_unitaIngresso; // the input unit, "pz" when none
    int m_parti = 2;
    QString m_unita = QStringLiteral("pz");
    QDate m_scadenza;
    bool m_puoTagliare = false;
    bool m_taglio = false;
    QList<PropostaParti> m_proposte;
    QStringList m_scelteIniziali;

    QLabel *m_spiegazione;
    QWidget *m_modi = nullptr;
    QPushButton *m_modoTaglio = nullptr;
    QPushButton *m_modoInteri = nullptr;
    QWidget *m_chipBox = nullptr;
    QList<QPushButton *> m_chips;
    QToolButton *m_meno;
    QToolButton *m_piu;
    QLabel *m_numero;
    QLineEdit *m_qty;
    RigaErrore *m_errore;
    QWidget *m_unitaBox;
    QComboBox *m_unitaCombo = nullptr;
    QLineEdit *m_unitaFissa = nullptr;
    QLabel *m_riepilogo;
    PickerTile *m_scadenzaTile;
    QLabel *m_scadenzaUguale;
    QCheckBox *m_restaIntera = nullptr;
    QLabel *m_restaInteraSotto = nullptr;
    QPushButton *m_crea;
};

// Opens the split sheet over the window of `context`; its answer, or none when dismissed. `tasti`,
// the keys held while its opener waited, are for this sheet.
QCoro::Task<std::optional<RisultatoDivisione>> chiediFrazioni(QWidget *context, QString nome, QDate scadenzaDefault,
                                                              std::optional<double> residuo = std::nullopt,
                                                              std::optional<QString> unita = std::nullopt,
                                                              TastiInAttesa *tasti = nullptr);

} // namespace haccp

Q_DECLARE_METATYPE(haccp::RisultatoDivisione)
