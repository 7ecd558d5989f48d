#pragma once

#include "models/stock.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace haccp {

struct ThemeColors;

// The card of one stock item, as a list shows it.
struct ItemCard {
    ExpiryItem item;
    // A portion listed inside a group card: flat and smaller.
    bool compatta = false;
    // Fractions the card reports; 0 for none.
    int frazioni = 0;
    // When given, an expand button beside the badge runs it.
    std::function<void()> onApri;
    // The arrival date takes the place of the production date.
    bool magazzino = false;
};

// The card of an item in the warehouse list.
[[nodiscard]] ItemCard schedaMagazzino(ExpiryItem item);

// Two or more loose portions of one product expiring on the same day, in order of arrival.
struct GruppoPorzioni {
    QString nome;
    QList<ExpiryItem> porzioni;

    [[nodiscard]] QDate scadenza() const { return porzioni.isEmpty() ? QDate() : porzioni.first().expiryDate; }
    [[nodiscard]] bool scaduto(const QDate &today) const { return !porzioni.isEmpty() && porzioni.first().daysToExpiry(today) < 0; }
};

// The four stock colours plus the two between them that the badge uses.
enum class ColoreStato { Accent, Success, Rimosso, Danger, Warning };
[[nodiscard]] QColor coloreStato(ColoreStato colore, const ThemeColors &c);

struct StatoScheda {
    QString testo;
    ColoreStato colore = ColoreStato::Success;
    bool operator==(const StatoScheda &) const = default;
};

// The badge of an item on `today`: "Diviso", "Consumato", "Rimosso", "Scaduto N gg", "Scade oggi",
// "Scade tra N gg" or "N gg".
[[nodiscard]] StatoScheda statoScheda(const ExpiryItem &item, const QDate &today);
// The fractions chip: "2 di 4 in magazzino", "4 porzioni" or "4 frazioni"; empty for no fractions.
[[nodiscard]] QString testoFrazioni(int frazioni, qint64 porzioniAttive);
// "Lavorato • Lotto X • Fornitore".
[[nodiscard]] QString rigaTipo(const ExpiryItem &item);
// What is left of an active item with a residue: "Restano 7,5 di 10 kg" or "10 kg"; none otherwise.
[[nodiscard]] std::optional<QString> rigaQuantita(const ExpiryItem &item);
// "Porzione di X" of a fraction with a named parent; none otherwise.
[[nodiscard]] std::optional<QString> rigaPorzioneDi(const ExpiryItem &item);

// What a card's controls do.
enum class AzioneScheda { Foto, Apri, Usa, Usato, Togli, Stampa, Altro };

// The controls of a card in keyboard order: photo, expand, the buttons of the action row.
[[nodiscard]] QList<AzioneScheda> azioniScheda(const ItemCard &card);

struct VoceMenu {
    QString valore; // empty for a divider
    QString testo;
    QString icona;
};
// The entries of the "Altro" menu of an item.
[[nodiscard]] QList<VoceMenu> vociMenu(const ExpiryItem &item);

} // namespace haccp
