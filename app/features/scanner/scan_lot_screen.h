#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Cerca lotto dal codice"; its content is still to come.
class ScanLotScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit ScanLotScreen(QWidget *parent = nullptr);
};

} // namespace haccp
