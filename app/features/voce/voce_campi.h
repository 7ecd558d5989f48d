#pragma once

#include "features/voce/comando_vocale.h"
#include "widgets/date_field_tile.h"
#include "widgets/scheda_cliccabile.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace haccp {

class VoceServizi;
class VoceSheetState;

// One choice among the rows of a list (a stock item, a cycle, a recipe idea), drawn in one piece:
// an optional radio mark or position badge, a title, a line under it and an optional chevron;
// tinted with the accent colour while chosen.
class SchedaScelta : public SchedaCliccabile {
    Q_OBJECT
public:
    enum class Segno { Radio, Numero, Nessuno };

    SchedaScelta(const QString &name, std::function<void()> onTap, QWidget *parent = nullptr);

    void setTesti(const QString &titolo, const QString &riga);
    void setScelta(bool scelta);
    void setSegno(Segno segno, int numero = 0);
    void setChevron(bool chevron);
    void setTitoloGrassetto(bool grassetto);

    [[nodiscard]] QString titolo() const { return m_titolo; }
    [[nodiscard]] QString riga() const { return m_riga; }
    [[nodiscard]] bool scelta() const { return m_scelta; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_titolo;
    QString m_riga;
    bool m_scelta = false;
    Segno m_segno = Segno::Radio;
    int m_numero = 0;
    bool m_chevron = false;
    bool m_grassetto = false;
};

// The editor of a command type: every field the conversation fills, shown and editable. It draws
// the sheet's state and keeps nothing of its own; `aggiorna` redraws it from the state.
class CampiVoce : public QWidget {
    Q_OBJECT
public:
    CampiVoce(VoceSheetState &stato, VoceServizi &servizi, QWidget *parent);

    void aggiorna();

    [[nodiscard]] VoceSheetState &stato() { return m_stato; }
    [[nodiscard]] VoceServizi &servizi() { return m_servizi; }
    [[nodiscard]] QVBoxLayout *colonna() { return m_colonna; }

    // A labelled text field bound to a text of the state: typing writes it and redraws the sheet,
    // a change of the state shows in it, a tap stops the conversation.
    QLineEdit *campoTesto(const QString &name, const QString &etichetta, QString VoceSheetState::*valore,
                          QWidget *parent, QVBoxLayout *dove, const QString &suffisso = {});
    // Stops the conversation when the user reaches for `control` (a tap or the keyboard focus).
    void fermaAlTocco(QWidget *control);
    // Runs at every redraw.
    void allAggiorna(std::function<void()> passo) { m_passi.append(std::move(passo)); }

private:
    VoceSheetState &m_stato;
    VoceServizi &m_servizi;
    QVBoxLayout *m_colonna;
    QList<std::function<void()>> m_passi;
};

// The editor of a command type (Nuovo for labels and loads, Usa, Pulizia, EtichettaRapida for
// opening and thawing labels, Abbattimento, FineAbbattimento, Ricette).
[[nodiscard]] CampiVoce *creaCampi(TipoComando tipo, VoceSheetState &stato, VoceServizi &servizi, QWidget *parent);

// The expiry field: opens a date picker from today to 1,500 days on, shows the date written out
// or "da dire o scegliere".
class CampoScadenza : public PickerTile {
    Q_OBJECT
public:
    CampoScadenza(CampiVoce &campi, const QString &etichetta, QWidget *parent);
    void mostra();

private:
    QCoro::Task<> scegli();
    CampiVoce &m_campi;
};

} // namespace haccp
