#pragma once

#include "models/ricette.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace haccp {

class IdeeRicetteProvider;
class RotellaAttesa;

// One idea as a card drawn by itself (category, name, the chips of what expires, what is in stock
// and what is missing); a click, Enter or Space opens it.
class CartaIdea : public QWidget {
    Q_OBJECT
public:
    explicit CartaIdea(IdeaRicetta idea, QWidget *parent = nullptr);
    [[nodiscard]] const IdeaRicetta &idea() const { return m_idea; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void aperta();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int disponi(int width, QPainter *p) const;

    IdeaRicetta m_idea;
    bool m_hover = false;
};

// "/cosa-cucino": recipe ideas that use up what expires within the week.
class CosaCucinoScreen : public QWidget {
    Q_OBJECT
public:
    explicit CosaCucinoScreen(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();

    QPointer<IdeeRicetteProvider> m_provider;
    QVBoxLayout *m_column;
    RotellaAttesa *m_attesa;
    QLabel *m_errore;
    QWidget *m_vuoto;
    QWidget *m_testata;
    QLabel *m_sottotitolo;
    QList<CartaIdea *> m_carte;
};

} // namespace haccp
