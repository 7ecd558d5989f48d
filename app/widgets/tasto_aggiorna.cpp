/*
 * Gives a screen two ways to ask for a reload: the platform's Refresh key on the screen and its
 * children, and an event filter on a scroll area's viewport. The filter adds up upward wheel turns
 * while the vertical bar sits at its minimum, and calls the reload callback once they reach the
 * threshold.
 */
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QKeySequence>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace haccp {

namespace {

// About two notches of a common wheel.
constexpr int kTiroPerAggiornare = 240;

class TiroRuota final : public QObject {
public:
    TiroRuota(QAbstractScrollArea *area, std::function<void()> ricarica)
        : QObject(area->viewport()), m_area(area), m_ricarica(std::move(ricarica))
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        const QScrollBar *bar = m_area->verticalScrollBar();
        if (dy > 0 && bar->value() == bar->minimum()) {
            m_tiro += dy;
            // With 120-unit notches at the top, the sum goes 120 then 240, which reloads and
            // starts again from 0; any downward turn, or a turn while scrolled down, resets it.
            if (m_tiro >= kTiroPerAggiornare) {
                m_tiro = 0;
                m_ricarica();
            }
        } else {
            m_tiro = 0;
        }
        // The wheel event is passed on, not consumed, so the area still scrolls as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractScrollArea *m_area;
    std::function<void()> m_ricarica;
    int m_tiro = 0;
};

} // namespace

QShortcut *tastoAggiorna(QWidget *screen)
{
    auto *key = new QShortcut(QKeySequence::Refresh, screen);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    return key;
}

void tiraPerAggiornare(QAbstractScrollArea *area, std::function<void()> ricarica)
{
    // Nothing is returned to own: the filter's parent is the viewport, which deletes it.
    new TiroRuota(area, std::move(ricarica));
}

} // namespace haccp
