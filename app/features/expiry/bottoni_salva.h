#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace haccp {

class RotellaAttesa;

// The two saves at the foot of a label form, at the right: "Salva" (outlined, a spinner in place of
// its icon while saving) and "Salva e stampa etichetta" (filled). Named `prefisso` + "Salva",
// "SalvaRotella" and "SalvaStampa".
struct BottoniSalva {
    QHBoxLayout *riga = nullptr;
    QPushButton *salva = nullptr;
    QPushButton *salvaStampa = nullptr;
    RotellaAttesa *rotella = nullptr;

    // Both off while saving; the icons in the colours of `context`'s theme.
    void mostra(bool salvando, const QWidget *context) const;
};

BottoniSalva bottoniSalva(const QString &prefisso, QWidget *parent);

} // namespace haccp
