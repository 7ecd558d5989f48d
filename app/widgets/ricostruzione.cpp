/*
 * Helps screens rebuild their content. One function swaps a scroll area's widget while keeping its
 * vertical position. The other attaches a filter object, owned by the screen, that turns theme
 * changes into one deferred call to rebuild.
 */
#include "widgets/ricostruzione.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace haccp {

namespace {

class RicostruzioneDopoTema : public QObject {
public:
    RicostruzioneDopoTema(QWidget *screen, std::function<void()> rebuild) : QObject(screen), m_rebuild(std::move(rebuild))
    {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // m_inArrivo folds a burst of theme events into one queued call. The zero-delay timer runs
        // it after the current delivery ends. The event is still passed on.
        if (isThemeChange(event) && !m_inArrivo) {
            m_inArrivo = true;
            QTimer::singleShot(0, this, [this] {
                m_inArrivo = false;
                m_rebuild();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_rebuild;
    bool m_inArrivo = false;
};

} // namespace

void sostituisciContenuto(QScrollArea *scroll, QWidget *content)
{
    const int scrolled = scroll->verticalScrollBar()->value();
    if (QWidget *old = scroll->takeWidget()) {
        old->hide();
        // The old content is hidden at once but deleted later, because it may hold the sender of
        // the signal being handled.
        old->deleteLater();
    }
    scroll->setWidget(content);
    scroll->verticalScrollBar()->setValue(scrolled);
}

void ricostruisciDopoTema(QWidget *screen, std::function<void()> rebuild)
{
    // The filter is parented to the screen, so it needs no stored pointer and dies with the
    // screen.
    new RicostruzioneDopoTema(screen, std::move(rebuild));
}

} // namespace haccp
