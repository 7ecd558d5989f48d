#pragma once

#include "models/stock.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QDate>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <variant>

class QListView;
class QNetworkAccessManager;

namespace haccp {

class Clock;
class ScrittureInCorso;
class StateScope;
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

// Photos of the cards: loaded once per address, then kept as small thumbnails.
class ImmaginiSchede : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ImmaginiSchede() override;
    enum class Stato { Assente, Carica, Pronta, Rotta };
    [[nodiscard]] Stato stato(const QString &indirizzo) const;
    // Starts loading the address when new; the image when loaded.
    [[nodiscard]] QImage immagine(const QString &indirizzo);
    // The image cropped to a square of `lato` pixels, kept for the next paints.
    [[nodiscard]] QPixmap miniatura(const QString &indirizzo, int lato, qreal dpr);

signals:
    void cambiata();

private:
    QCoro::Task<> carica(QString indirizzo);

    QNetworkAccessManager *m_net = nullptr;
    QHash<QString, Stato> m_stato;
    QHash<QString, QImage> m_immagini;
    QHash<QString, QPixmap> m_miniature;
};

// One row of a list of stock: a product card, the header of a group of portions, a compact
// portion of an open group, or a process label.
struct RigaScheda {
    enum class Tipo { Prodotto, Gruppo, Etichetta };
    Tipo tipo = Tipo::Prodotto;
    ItemCard card;
    GruppoPorzioni gruppo;
    QuickLabel etichetta;
    bool aperto = false; // of a group
};

using VoceStock = std::variant<ItemCard, GruppoPorzioni, QuickLabel>;

class ItemCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; a group open before stays open.
    void setVoci(QList<VoceStock> voci);
    [[nodiscard]] const RigaScheda *riga(int row) const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    // Opens or closes the group whose header is at `row`.
    void apriChiudi(int row);
    // The row of the product card of that item; -1 when not listed.
    [[nodiscard]] int rigaDi(qint64 itemId) const;

    void setOggi(QDate oggi) { m_oggi = oggi; }

private:
    [[nodiscard]] static QString chiave(const GruppoPorzioni &g);
    void stendi();

    QList<VoceStock> m_voci;
    QList<RigaScheda> m_righe;
    QSet<QString> m_aperti;
    QDate m_oggi;
};

// Paints the cards of an ItemCardModel and turns clicks and keys on their controls into actions.
class ItemCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ItemCardDelegate(QListView *view, ItemCardModel *model, ImmaginiSchede *immagini, Clock &clock);

    // Tells whether an item's label is printing: its print button is disabled meanwhile.
    void setInStampa(std::function<bool(qint64)> inStampa) { m_inStampa = std::move(inStampa); }
    // Tells whether a write on an item runs: its use, used and remove buttons are off meanwhile.
    void setInScrittura(std::function<bool(qint64)> inScrittura) { m_inScrittura = std::move(inScrittura); }
    void setServerBase(QString base) { m_base = std::move(base); }
    // Stops watching the view; the owner calls it before the view starts going away.
    void detach();

    [[nodiscard]] bool abilitata(const ItemCard &card, AzioneScheda azione) const;
    // Where a card's control lies in the view's viewport; empty when the card has none.
    [[nodiscard]] QRect rettangolo(int row, AzioneScheda azione) const;
    [[nodiscard]] std::optional<AzioneScheda> controlloAttivo() const { return m_focus; }
    [[nodiscard]] QDate oggi() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

signals:
    // A control of the card at `row` was pressed; `area` is where it lies in the viewport.
    void azione(const ItemCard &card, AzioneScheda azione, QRect area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Testo {
        QRect rect;
        QString testo;
    };
    struct Layout {
        QRect card;
        QRect foto;
        QRect rientro;
        QRect nome;
        QRect chip;
        QString chipTesto;
        QRect badge;
        QRect porzione;
        QRect tipo;
        QRect quantita;
        QRect scadenza;
        QRect seconda;
        QRect note;
        QRect ingredienti;
        QList<QPair<AzioneScheda, QRect>> controlli;
        int height = 0;
    };
    struct Metriche {
        QFont base;
        QFontMetrics piccolo;
        QFontMetrics corsivo;
    };
    [[nodiscard]] const Metriche &metriche() const;
    [[nodiscard]] Layout layoutScheda(const ItemCard &card, const QRect &rect) const;
    [[nodiscard]] int altezzaScheda(const ItemCard &card, int width) const;
    [[nodiscard]] int altezzaGruppo() const;
    [[nodiscard]] int altezzaEtichetta() const;
    [[nodiscard]] int larghezza() const;
    [[nodiscard]] QList<QPair<AzioneScheda, QRect>> controlliDi(int row, const QRect &rect) const;
    void paintScheda(QPainter *p, const ItemCard &card, const QRect &rect, int row, bool corrente) const;
    void paintGruppo(QPainter *p, const RigaScheda &riga, const QRect &rect, bool corrente) const;
    void paintEtichetta(QPainter *p, const QuickLabel &label, const QRect &rect, bool corrente) const;
    void premi(int row, AzioneScheda azione);
    void muoviFocus(int step);

    QPointer<QListView> m_view;
    ItemCardModel *m_model;
    QPointer<ImmaginiSchede> m_immagini;
    Clock &m_clock;
    QString m_base;
    std::function<bool(qint64)> m_inStampa;
    std::function<bool(qint64)> m_inScrittura;
    int m_hoverRow = -1;
    std::optional<AzioneScheda> m_hover;
    int m_pressRow = -1;
    std::optional<AzioneScheda> m_press;
    std::optional<AzioneScheda> m_focus;
    mutable std::optional<Metriche> m_metriche;
};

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

// The full photo of a product, zoomable.
QCoro::Task<> mostraFoto(QWidget *context, QString nome, QString indirizzo);

} // namespace haccp
