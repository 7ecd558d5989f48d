#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Documenti HACCP"; its content is still to come.
class DocumentsScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit DocumentsScreen(QWidget *parent = nullptr);
};

} // namespace haccp
