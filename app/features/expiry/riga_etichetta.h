#pragma once

#include "models/stock.h"
#include "widgets/occupato.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class StateScope;

// What the label rows of one list share across its rebuilds: the writes running on them (a row
// rebuilt during a write keeps its buttons off) and word of a write that failed.
class ScrittureEtichette : public ScrittureInCorso {
    Q_OBJECT
public:
    using ScrittureInCorso::ScrittureInCorso;

signals:
    // A write failed: what it did is unknown.
    void fallita();
};

// A saved process label as a card: its stamp, name, start and expiry, status and, while active,
// "Ristampa", "Consumato" and "Togli". It is painted whole (no child widgets), so a long list
// of labels costs what its painting costs. With `mostraOrigine` the stock product it was taken
// from is named below; a tap on it opens that product's card (`apriOrigine`).
class RigaEtichetta : public QWidget {
    Q_OBJECT
public:
    enum class Azione { Origine, Ristampa, Consumato, Togli };

    // `scritture`, when given, is the list's (it outlives the row); otherwise the row holds its own.
    RigaEtichetta(QuickLabel etichetta, bool mostraOrigine, QWidget *parent = nullptr, ScrittureEtichette *scritture = nullptr);

    [[nodiscard]] const QuickLabel &etichetta() const { return m_etichetta; }
    [[nodiscard]] bool mostraOrigine() const { return m_mostraOrigine; }
    [[nodiscard]] QString testoStato() const;
    [[nodiscard]] QColor coloreStato() const;
    // "dal magazzino", "da Mozzarella · lotto L24"; empty when no link is shown.
    [[nodiscard]] QString testoOrigine() const;
    // The actions the card offers now, in order.
    [[nodiscard]] QList<Azione> azioni() const;
    [[nodiscard]] bool abilitata(Azione azione) const;
    // Where an action's hit area lies in the card; empty when it is not offered.
    [[nodiscard]] QRect rettangolo(Azione azione) const;
    [[nodiscard]] std::optional<Azione> focusAzione() const { return m_focus; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

    // The card's actions, as its buttons run them.
    QCoro::Task<> ristampa();
    QCoro::Task<> consumata();
    QCoro::Task<> togli();

signals:
    void apriOrigine(const QString &qrToken);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Layout {
        QRect card;
        QRect bar;
        QRect timbro;
        QRect nome;
        QRect date;
        QRect badge;
        QRect origine;
        QList<QPair<Azione, QRect>> bottoni;
        int height = 0;
    };
    [[nodiscard]] Layout layoutFor(int width) const;
    [[nodiscard]] std::optional<Azione> sotto(const QPoint &pos) const;
    [[nodiscard]] StateScope *scope() const;
    [[nodiscard]] QDate oggi() const;
    void esegui(Azione azione);
    void muoviFocus(int step);
    [[nodiscard]] QString chiaveScrittura() const;
    // The removal sheet and its request, once the row's write turn is held.
    QCoro::Task<> rimuovi();

    QuickLabel m_etichetta;
    bool m_mostraOrigine;
    bool m_stampando = false;
    QPointer<ScrittureEtichette> m_scritture;
    std::optional<Azione> m_hover;
    std::optional<Azione> m_press;
    std::optional<Azione> m_focus;
};

} // namespace haccp
