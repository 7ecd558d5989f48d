#pragma once

#include "features/expiry/item_card_testi.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <qcorotask.h>

namespace haccp {

class ItemCardDelegate;
class ScrittureInCorso;
class StateScope;

// Runs the actions of the product cards of a list, as a screen that shows them asks: use, mark
// as used with its undo, remove, print, the menu, the note, the full photo, the lots.
class ItemCardActions : public QObject {
    Q_OBJECT
public:
    // `context`: the list's screen; when it is gone the actions stop quietly after their writes.
    // `scope`: the session, handed in by a list built before it has a parent; without it the
    // context's own is looked up.
    explicit ItemCardActions(QWidget *context, StateScope *scope = nullptr);

    // Connects the delegate's controls to this.
    void collega(ItemCardDelegate *delegate);
    void esegui(const ItemCard &card, AzioneScheda azione, QPoint globale);
    [[nodiscard]] bool inStampa(qint64 itemId) const { return m_inStampa.contains(itemId); }
    // A use, a "used", a removal or its undo on that item is running.
    [[nodiscard]] bool inScrittura(qint64 itemId) const;

    QCoro::Task<bool> usabileSeScaduto(ItemCard card);
    QCoro::Task<> usa(ItemCard card);
    QCoro::Task<> markStatus(ItemCard card);
    QCoro::Task<> remove(ItemCard card);
    QCoro::Task<> print(ItemCard card);
    QCoro::Task<> editNote(ItemCard card);
    QCoro::Task<> showFullImage(ItemCard card);
    void openLots(const ItemCard &card, bool dividi = false);
    // The "Altro" menu at a point of the screen; the entry chosen is run.
    void menu(const ItemCard &card, QPoint globale);
    void scelta(const ItemCard &card, const QString &valore);
    // The label sheet of a type, with the product as its origin.
    static QCoro::Task<> etichettaDa(QWidget *context, QString tipo, ExpiryItem item);

signals:
    void inStampaChanged();
    // A write failed: what it reported may not be what the backend holds.
    void scritturaFallita();

private:
    [[nodiscard]] StateScope *scope() const;

    QPointer<QWidget> m_context;
    QPointer<StateScope> m_scope;
    bool m_scopeDato = false;
    QSet<qint64> m_inStampa;
    ScrittureInCorso *m_scritture;
};

} // namespace haccp
