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

// A ring showing done / total with the count in its centre.
class AnelloProgresso : public QWidget {
    Q_OBJECT
public:
    explicit AnelloProgresso(QWidget *parent = nullptr);
    // `complete`: the ring in the success colour rather than the accent.
    void set(int done, int total, bool complete);
    [[nodiscard]] double value() const { return m_total > 0 ? double(m_done) / m_total : 0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_done = 0;
    int m_total = 0;
    bool m_complete = false;
};

// What the card of one point shows.
struct DatiCard {
    TemperaturePoint point;
    std::optional<TemperatureLog> latest;
    // The week's values oldest first; empty while the week loads or failed.
    QList<double> trend;
    bool allarme = false;
    StatoChip chip = StatoChip::Nessuno;

    [[nodiscard]] QString testoValore() const;
    // Empty without a reading.
    [[nodiscard]] QString testoAlle() const;
    [[nodiscard]] QString testoLimiti() const;
    // Everything the card says, for screen readers.
    [[nodiscard]] QString testoAccessibile() const;
};

// The grid of point cards, painted in one widget: no child widget per card, so a venue of
// hundreds of points costs what a screenful costs. Columns follow the width; a click, Enter or
// Space on a card opens it; Tab and Shift+Tab walk the cards before leaving the grid, the arrows
// move between them; each card is a button for screen readers.
class GrigliaPunti : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpazio = 10;

    explicit GrigliaPunti(QWidget *parent = nullptr);
    void setCards(QList<DatiCard> cards);
    [[nodiscard]] const QList<DatiCard> &cards() const { return m_cards; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] QRect cardRect(qsizetype index) const;
    // The card under a point of the grid, or -1.
    [[nodiscard]] qsizetype cardAt(QPoint pos) const;
    [[nodiscard]] qsizetype current() const { return m_current; }
    [[nodiscard]] qsizetype hovered() const { return m_hovered; }
    // The height of one card (all cards are as tall).
    [[nodiscard]] int cardHeight() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Opens a card as a click would.
    void apri(qsizetype index);
    // The keyboard's card as the cursor: a scroll area brings it into sight, not the grid's middle.
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void aperta(const TemperaturePoint &point);
    // The current card moved by keyboard: the rect to bring into view, in the grid's coordinates.
    void daMostrare(const QRect &rect);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    void setHovered(qsizetype index);
    void moveCurrent(qsizetype index);
    void paintCard(QPainter &p, const DatiCard &card, const QRect &rect, bool hover, bool focus, bool dark) const;

    QList<DatiCard> m_cards;
    int m_columns = 1;
    qsizetype m_current = -1;
    qsizetype m_hovered = -1;
    qsizetype m_pressed = -1;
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
