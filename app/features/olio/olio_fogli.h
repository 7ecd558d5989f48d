#pragma once

#include "models/olio.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class BottoneRotella;
class HaccpApi;
class RigaErrore;
class StateScope;

// What a sheet of the oil screen needs from it: the state scope, the screen to reload after a
// write and to show the snack bars on.
struct ContestoFoglio {
    QPointer<StateScope> scope;
    std::function<void()> invalida;
    QPointer<QWidget> schermo;
};

// The one frame of the oil sheets: title, explanation, fields, error line, the main button across
// the whole width (a spinner in place of its label while busy), an optional extra button.
class FoglioOlio : public QWidget {
    Q_OBJECT
public:
    FoglioOlio(const QString &name, const QString &title, const QString &spiegazione, const QString &principale, ContestoFoglio contesto);

    // A field of the sheet: its label, a help text of at most two lines, a suffix.
    QLineEdit *campo(const QString &name, const QString &label, const QString &aiuto = {}, const QString &suffisso = {});
    // A note of more than one line under its label, two lines tall: Return adds a line.
    QPlainTextEdit *nota(const QString &name, const QString &label);
    // A drop-down under its label; the returned box holds both.
    QComboBox *tendina(const QString &name, const QString &label, QWidget **box = nullptr);
    void aggiungi(QWidget *w);
    QPushButton *extra(const QString &name, const QString &label, const QColor &color);

    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    void setErrore(const QString &text);
    [[nodiscard]] QString errore() const;
    [[nodiscard]] BottoneRotella *principale() const { return m_principale; }
    // Keeps the main button off while something else of the sheet runs.
    void setTrattenuto(bool held);

protected:
    void showEvent(QShowEvent *event) override;
    // After a successful write: the screen reloads, the snack bar shows (when given) and the sheet closes.
    void riuscito(const QString &snack = {});
    // Sends one write with the sheet busy: its failure stays on the sheet, its success closes it.
    QCoro::Task<> scrivi(std::function<QCoro::Task<>(HaccpApi &)> scrittura, QString snack);
    // The litres typed in `field` when more than zero; else none, and `errore` shows on the sheet.
    std::optional<double> litriPositivi(const QLineEdit *field, const QString &errore);
    // What the sheet holds beside its fields (a photo taken): lost too when it is dismissed.
    [[nodiscard]] virtual QString altroDaSalvare() const { return {}; }

    ContestoFoglio m_contesto;

private:
    void aggiornaPrincipale();
    void dopoICampi(QWidget *field);
    void ordinaTab();

    QVBoxLayout *m_campi;
    RigaErrore *m_errore;
    BottoneRotella *m_principale;
    QString m_etichetta;
    bool m_busy = false;
    bool m_trattenuto = false;
    bool m_mostrato = false;
    QVBoxLayout *m_colonna;
    QPointer<QLineEdit> m_primo;
    QPointer<QPushButton> m_extra;
    QList<QPointer<QWidget>> m_ordine;
};

// A new fryer (none given) or the fryer to edit, with its link to a cleaning.
class FoglioFriggitrice : public FoglioOlio {
    Q_OBJECT
public:
    FoglioFriggitrice(StatoOlio stato, std::optional<Friggitrice> friggitrice, ContestoFoglio contesto);
    QCoro::Task<> salva(bool togli = false);
    [[nodiscard]] std::optional<qint64> pulizia() const { return m_pulizia; }
    [[nodiscard]] QString voce() const { return m_voce; }

private:
    void mostraCollegamento();
    // Says which other fryers the chosen link records a change for too.
    void mostraCollegataAnche();

    StatoOlio m_stato;
    std::optional<Friggitrice> m_friggitrice;
    QLineEdit *m_nome;
    QLineEdit *m_olio;
    QLineEdit *m_litri;
    QComboBox *m_tendinaPulizia;
    QComboBox *m_tendinaVoce;
    QWidget *m_boxVoce;
    QLabel *m_collegataAnche;
    std::optional<qint64> m_pulizia;
    QString m_voce;
};

// An oil change of one fryer.
class FoglioCambio : public FoglioOlio {
    Q_OBJECT
public:
    FoglioCambio(Friggitrice friggitrice, ContestoFoglio contesto);
    QCoro::Task<> salva();

private:
    Friggitrice m_friggitrice;
    QLineEdit *m_olio;
    QLineEdit *m_litri;
    QPlainTextEdit *m_note;
};

// The pick-up of the waste oil, with a photo of the firm's document.
class FoglioRitiro : public FoglioOlio {
    Q_OBJECT
public:
    FoglioRitiro(const StatoOlio &stato, ContestoFoglio contesto);
    QCoro::Task<> salva();
    QCoro::Task<> fotografa();
    [[nodiscard]] QString foto() const { return m_foto; }

protected:
    [[nodiscard]] QString altroDaSalvare() const override { return m_foto; }

private:
    void mostraFoto();

    QLineEdit *m_litri;
    QLineEdit *m_ditta;
    QLineEdit *m_documento;
    QPushButton *m_bottoneFoto;
    QWidget *m_rotellaFoto;
    QString m_foto;
    double m_fusto = 0;
    bool m_fotoBusy = false;
};

} // namespace haccp
