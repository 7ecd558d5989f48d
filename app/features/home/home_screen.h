#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Home"; its content is still to come.
class HomeScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);
};

} // namespace haccp
