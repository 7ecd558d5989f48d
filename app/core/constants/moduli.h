#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace haccp {

// One area of the application, as the drawer lists it; its key also names the area in the venue's
// list of entries hidden from the navigation bar.
struct Modulo {
    QString chiave;
    QString titolo;
    QString route;
    QString icona;

    bool operator==(const Modulo &) const = default;
};

// The eight areas, in the drawer's order.
[[nodiscard]] const QList<Modulo> &moduli();
[[nodiscard]] std::optional<Modulo> moduloDaChiave(const QString &chiave);

} // namespace haccp
