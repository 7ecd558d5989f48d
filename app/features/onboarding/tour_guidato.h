#pragma once

#include "core/state/state.h"

#include <QWidget>
#include <optional>

namespace haccp {

// The guided tour: the index of the step shown, or none while no tour runs.
class TourState : public StateValue<std::optional<int>> {
    Q_OBJECT
public:
    using StateValue<std::optional<int>>::StateValue;
    [[nodiscard]] static TourState *of(const QWidget *context);
};

// Starts the guided tour from its first step.
void avviaTour(const QWidget *context);

// The layer that draws the guided tour above every page; nothing is drawn yet.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TourOverlay(QWidget *parent = nullptr);
};

} // namespace haccp
