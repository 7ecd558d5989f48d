#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Registri e storico"; its content is still to come.
class HistoryScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit HistoryScreen(QWidget *parent = nullptr);
};

} // namespace haccp
