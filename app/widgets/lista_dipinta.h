#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace haccp {

// One row of a painted list.
struct RigaLista {
    // A letter in a round badge on the accent colour; when empty, `icona` leads the row instead.
    QString iniziale;
    QString icona;
    // The leading icon in the accent colour instead of the muted one.
    bool iconaAccento = false;
    QString titolo;
    // One line, elided; empty for a one-line row.
    QString sottotitolo;
    // Tappable: a chevron, the hand cursor, Enter and a click activate it.
    bool attiva = false;
    // A tappable row shows a chevron unless told not to.
    bool freccia = true;
};

// A list of rows drawn by one widget: a row costs its paint, never a nest of widgets, so a list of
// hundreds stays light. Rows are cards of their own (Schede) or dense lines inside one card
// (Dense). Up/Down move the keyboard's row, Enter or Space activate it.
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
    // Emits `attivata` for a tappable row.
    void attiva(int index);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void attivata(int index);

protected:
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

    Forma m_forma;
    QList<RigaLista> m_righe;
    int m_hover = -1;
    int m_premuta = -1;
    int m_corrente = -1;
};

} // namespace haccp
