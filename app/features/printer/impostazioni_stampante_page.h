#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The printer settings page; its content is still to come.
class ImpostazioniStampantePage : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit ImpostazioniStampantePage(bool avviaScansione, QWidget *parent = nullptr);
    [[nodiscard]] bool avviaScansione() const { return m_avviaScansione; }

private:
    bool m_avviaScansione;
};

} // namespace haccp
