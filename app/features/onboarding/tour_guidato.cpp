#include "features/onboarding/tour_guidato.h"

#include "core/router/window_lookup.h"

namespace haccp {

TourState *TourState::of(const QWidget *context)
{
    return findAbove<TourState>(context);
}

void avviaTour(const QWidget *context)
{
    if (TourState *tour = TourState::of(context))
        tour->set(0);
}

TourOverlay::TourOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tourOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

} // namespace haccp
