#pragma once

#include "core/theme/app_theme.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace haccp {

class RotellaAttesa;

// A button at the end of a row: a round icon with its tooltip.
struct AzioneRiga {
    // Reported with `azioneScelta`.
    QString nome;
    QString icona;
    QString suggerimento;
    enum class Tono { Neutro, Accento, Pericolo };
    Tono tono = Tono::Neutro;
};

// Scrolls the nearest scroll area holding `widget` so that `rect`, in the widget's coordinates, is
// in sight: the keyboard's row of a painted list.
void mostraNelloScorrimento(QWidget *widget, const QRect &rect);

// One row of a painted list.
struct RigaLista {
    // A letter in a round badge on the accent colour; when empty, `icona` leads the row instead.
    QString iniziale;
    QString icona;
    // The leading icon's colour of the theme (&ThemeColors::success), read when painted so that it
    // follows a change of theme; the muted one when not given.
    QColor ThemeColors::*coloreIcona = nullptr;
    QString titolo;
    // One line, elided; empty for a one-line row.
    QString sottotitolo;
    // Tappable: a chevron, the hand cursor, Enter and a click activate it.
    bool attiva = false;
    // A tappable row shows a chevron unless told not to.
    bool freccia = true;
    // The leading icon in the accent colour rather than the muted one.
    bool iconaAccento = false;
    // Buttons at the end of the row, left to right. Left/Right move the keyboard among them.
    QList<AzioneRiga> azioni;
    // Drawn in place of the chevron when given.
    QString iconaFinale;
};

// A list of rows drawn by one widget: a row costs its paint, never a nest of widgets, so a list of
// hundreds stays light. Rows are cards of their own (Schede) or dense lines inside one card
// (Dense). Up/Down move the keyboard's row, Enter or Space activate it (or the row's button chosen
// with Left/Right).
class ListaDipinta : public QWidget {
    Q_OBJECT
public:
    enum class Forma { Schede, Dense };
    explicit ListaDipinta(Forma forma, QWidget *parent = nullptr);

    void setRighe(QList<RigaLista> righe);
    [[nodiscard]] const QList<RigaLista> &righe() const { return m_righe; }
    [[nodiscard]] int count() const { return int(m_righe.size()); }
    // Where row `index` is drawn, in this widget's coordinates.
    [[nodiscard]] QRect rettangoloRiga(int index) const;
    [[nodiscard]] int rigaIn(const QPoint &pos) const;
    [[nodiscard]] int corrente() const { return m_corrente; }
    // Emits `attivata` for a tappable row, unless a row is opening what it leads to.
    void attiva(int index);
    // Row `index` opens what it leads to (its records fetched first): a turning wait takes the
    // place of its arrow, and no row is activated again meanwhile; -1 for none.
    void setRigaOccupata(int index);
    [[nodiscard]] int rigaOccupata() const { return m_rigaOccupata; }
    // Where the row's button `azione` is drawn; empty when there is none.
    [[nodiscard]] QRect rettangoloAzione(int index, int azione) const;
    // The keyboard's button in the current row, -1 for the row itself.
    [[nodiscard]] int azioneCorrente() const { return m_azione; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The keyboard's row as the cursor: a scroll area brings it into sight, not the list's middle.
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void attivata(int index);
    void azioneScelta(int index, const QString &nome);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] int altezzaRiga() const;
    [[nodiscard]] int passo() const;
    [[nodiscard]] int altezzaTotale() const;
    void setCorrente(int index);
    void mostraCorrente();
    void paintRiga(QPainter &p, int index, const QRect &r);
    // The button under `pos` as (row, button); (-1, -1) when none.
    [[nodiscard]] std::pair<int, int> azioneIn(const QPoint &pos) const;
    void setAzione(int azione);
    void descriviCorrente();
    void posaRotella();

    Forma m_forma;
    QList<RigaLista> m_righe;
    int m_hover = -1;
    int m_premuta = -1;
    int m_corrente = -1;
    int m_azione = -1;
    std::pair<int, int> m_hoverAzione{-1, -1};
    std::pair<int, int> m_premutaAzione{-1, -1};
    int m_rigaOccupata = -1;
    QPointer<RotellaAttesa> m_rotella;
};

} // namespace haccp
