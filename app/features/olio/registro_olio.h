#pragma once

#include "models/olio.h"

#include <QList>
#include <QWidget>
#include <vector>

namespace haccp {

// The oil register drawn by one widget: each entry costs its paint, so thousands stay light.
// A row carries its photo button when it has a photo. Up/Down move the keyboard's row,
// Left/Right move between the row and its photo, Enter or Space press what has the focus.
class RegistroOlio : public QWidget {
    Q_OBJECT
public:
    explicit RegistroOlio(QWidget *parent = nullptr);

    // `manager`: rows not cancelled can be tapped.
    void setVoci(QList<MovimentoOlio> voci, bool manager);
    [[nodiscard]] const QList<MovimentoOlio> &voci() const { return m_voci; }
    [[nodiscard]] int count() const { return int(m_voci.size()); }
    [[nodiscard]] bool tappable(int index) const;

    // The texts of a row as drawn.
    [[nodiscard]] static QString titolo(const MovimentoOlio &m);
    [[nodiscard]] static QString sottotitolo(const MovimentoOlio &m);
    [[nodiscard]] static QString rigaAnnullo(const MovimentoOlio &m);

    // Where row `index` and its photo button are drawn, in this widget's coordinates.
    [[nodiscard]] QRect rettangoloRiga(int index) const;
    [[nodiscard]] QRect rettangoloFoto(int index) const;
    [[nodiscard]] int rigaIn(const QPoint &pos) const;
    [[nodiscard]] int corrente() const { return m_corrente; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The keyboard's row as the cursor: a scroll area brings it into sight, not the register's middle.
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // A tappable row was tapped.
    void toccata(int index);
    // The photo button of a row was pressed.
    void foto(int index);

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
    enum class Parte { Riga, Foto };
    [[nodiscard]] int altezzaTotale() const;
    [[nodiscard]] Parte parteIn(int index, const QPoint &pos) const;
    void setCorrente(int index, Parte parte);
    void mostraCorrente();
    void paintRiga(QPainter &p, int index);

    QList<MovimentoOlio> m_voci;
    // Top of each row, and one past the last: rows of cancelled entries are taller.
    std::vector<int> m_top;
    bool m_manager = false;
    int m_hover = -1;
    Parte m_hoverParte = Parte::Riga;
    int m_premuta = -1;
    Parte m_premutaParte = Parte::Riga;
    int m_corrente = -1;
    Parte m_parte = Parte::Riga;
};

} // namespace haccp
