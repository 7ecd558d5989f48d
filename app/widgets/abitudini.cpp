#include "widgets/abitudini.h"

#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/tasti_in_attesa.h"
#include "widgets/bottom_sheet.h"
#include "widgets/conferma.h"
#include "widgets/modal_overlay.h"
#include "widgets/occupato.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <optional>

namespace haccp {

namespace {

constexpr char kTestoRicco[] = "haccpTestoRicco";
// Read by the application's style sheet and by the widgets that paint their own focus ring.
constexpr char kFocusTastiera[] = "focusTastiera";

// What the person used last. The focus given back by the program (a sheet or dialog closed, a
// page popped) shows its ring after a key (Escape, Return), never after a click; Qt's own moves
// on reactivating a window count as Tab, so the reason alone cannot tell.
enum class Ultimo { Nessuno, Tastiera, Mouse };
Ultimo s_ultimo = Ultimo::Nessuno;

bool tastoDiSpostamento(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Qt brings a control into sight only when Tab moves inside the scroll area already holding the
// focus: reached from outside it (the bar, the rail, Tab going round the window) the control stayed
// where it was, off screen. Every scroll area holding it, innermost first, shows the whole control
// when it fits, else its keyboard point (a painted list's current row).
void mostraNelleAree(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        QRect r = widget->rect();
        if (r.height() > area->viewport()->height() || r.width() > area->viewport()->width())
            r = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint centre = widget->mapTo(area->widget(), r.center());
        area->ensureVisible(centre.x(), centre.y(), r.width() / 2 + 8, r.height() / 2 + 8);
    }
}

void segnaFuoco(QWidget *widget, bool tastiera)
{
    if (widget->property(kFocusTastiera).toBool() == tastiera)
        return;
    widget->setProperty(kFocusTastiera, tastiera);
    if (qobject_cast<QAbstractButton *>(widget) || widget->property("card").toBool()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    widget->update();
}

class Abitudini : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            // Qt's own labels (message boxes and the like) keep their format.
            auto *label = qobject_cast<QLabel *>(watched);
            if (label && label->textFormat() == Qt::AutoText && !label->property(kTestoRicco).toBool()
                && !label->objectName().startsWith(QLatin1String("qt_")) && !label->inherits("QTipLabel"))
                label->setTextFormat(Qt::PlainText);
            // A scroll area holding a page or a form draws no ring: Tab goes on to the controls
            // inside it, which it scrolls into sight.
            auto *area = qobject_cast<QScrollArea *>(watched);
            if (area && area->focusPolicy() == Qt::StrongFocus)
                area->setFocusPolicy(Qt::NoFocus);
        } else if (event->type() == QEvent::ToolTip) {
            // A tooltip repeating a name (a cut title) shows it as text too.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget || widget->property(kTestoRicco).toBool() || !Qt::mightBeRichText(widget->toolTip()))
                return false;
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               Qt::convertFromPlainText(widget->toolTip(), Qt::WhiteSpaceNormal), widget, {},
                               widget->toolTipDuration());
            return true;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
                   || event->type() == QEvent::TouchBegin || event->type() == QEvent::NonClientAreaMouseButtonPress) {
            s_ultimo = Ultimo::Mouse;
            // A click where the focus does not go (the rail, a drawer's entry) leaves the focus
            // where it was, without its ring.
            if (QWidget *focus = QApplication::focusWidget())
                segnaFuoco(focus, false);
            return false;
        } else if (event->type() == QEvent::ShortcutOverride) {
            // A key that a shortcut takes (Escape closing a sheet) never arrives as a key press.
            s_ultimo = Ultimo::Tastiera;
            return false;
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The focus ring shows where the keyboard is, never where the mouse clicked last.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget)
                return false;
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            bool tastiera = false;
            if (event->type() == QEvent::FocusIn && reason != Qt::MouseFocusReason && s_ultimo != Ultimo::Mouse) {
                tastiera = s_ultimo == Ultimo::Tastiera || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                           || reason == Qt::ShortcutFocusReason;
            }
            segnaFuoco(widget, tastiera);
            if (event->type() == QEvent::FocusIn && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
                mostraNelleAree(widget);
            return false;
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            s_ultimo = Ultimo::Tastiera;
            // Arrows moving inside a list clicked before: from now on the keyboard is in use there.
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->hasFocus() && tastoDiSpostamento(key->key()))
                segnaFuoco(widget, true);
            if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()
                || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                return false;
            auto *button = qobject_cast<QAbstractButton *>(watched);
            if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
                return false;
            button->click();
            return true;
        }
        return false;
    }
};

void installa()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        qApp->installEventFilter(new Abitudini(qApp));
}

QString testoNonSalvato()
{
    return QStringLiteral("Quello che hai scritto non è ancora salvato: uscendo si perde.");
}

class ControlloModifiche : public QObject {
public:
    ControlloModifiche(QObject *parent, std::function<bool()> modificato, std::optional<ConfermaOptions> propria)
        : QObject(parent), m_modificato(std::move(modificato)), m_propria(propria.has_value()),
          m_domanda(propria ? std::move(*propria) : domandaUscitaSenzaSalvare(testoNonSalvato()))
    {
        setObjectName(QStringLiteral("controlloModifiche"));
        // A sheet asks from its own dismissal; a dialog is closed by Qt itself (Escape, its
        // title-bar button), so the question stands in its way here.
        if (auto *dialog = qobject_cast<QDialog *>(parent))
            dialog->installEventFilter(this);
    }
    [[nodiscard]] bool modificato() const { return m_modificato && m_modificato(); }
    [[nodiscard]] const ConfermaOptions &domanda() const { return m_domanda; }
    // Whether the form asks in its own words, saying what it holds.
    [[nodiscard]] bool domandaPropria() const { return m_propria; }
    [[nodiscard]] QWidget *content() const { return static_cast<QWidget *>(parent()); }

    // How near the front of `window` the form is, when it is open: 0 in a dialog, 1 in a sheet,
    // 2 the page shown, 3 a page beneath another (what it holds is lost with the window too).
    [[nodiscard]] std::optional<int> posto(const QWidget *window) const
    {
        const QWidget *form = content();
        // A closed sheet stays hidden until it is deleted.
        const BottomSheet *sheet = BottomSheet::of(form);
        if (sheet && sheet->isHidden())
            return std::nullopt;
        if (const QWidget *finestra = form->window(); finestra != window)
            return finestra->isVisible() ? std::optional(0) : std::nullopt;
        if (sheet)
            return 1;
        return form->isVisible() ? 2 : 3;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || watched != parent())
            return false;
        const bool tasto = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        const bool escape = tasto && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        const bool chiusura = event->type() == QEvent::Close && dialog->isVisible();
        // A write running inside keeps the dialog open on its own; an answer then closes it.
        if ((!escape && !chiusura) || m_lascia || dialogoOccupato(dialog))
            return false;
        if (!m_chiedendo && !modificato())
            return false;
        if (chiusura)
            event->ignore();
        else
            event->accept();
        if (event->type() != QEvent::ShortcutOverride && !m_chiedendo)
            spawn(chiudiSeConfermato(this, dialog));
        return true;
    }

private:
    static QCoro::Task<> chiudiSeConfermato(QPointer<ControlloModifiche> self, QPointer<QDialog> dialog)
    {
        self->m_chiedendo = true;
        QWidget *sopra = dialog;
        ConfermaOptions domanda = self->m_domanda;
        const bool esci = co_await chiediUscita(sopra, std::move(domanda));
        if (!self || !dialog)
            co_return;
        self->m_chiedendo = false;
        if (esci && dialog->isVisible()) {
            self->m_lascia = true;
            dialog->reject();
        }
    }

    std::function<bool()> m_modificato;
    bool m_propria;
    ConfermaOptions m_domanda;
    bool m_chiedendo = false;
    // The person chose to leave: the close that follows is not asked about again.
    bool m_lascia = false;
};

// The form whose question a close of `window` asks, among those open in it that hold what was
// typed: one asking in its own words first (goods receiving's lines weigh more than the note of
// a sheet over them), then the one in front; none when nothing typed would be lost.
const ControlloModifiche *formDaChiedere(const QWidget *window)
{
    const ControlloModifiche *scelto = nullptr;
    int migliore = 0;
    // In the order they were made, sheets in the order they were raised: the last of a kind is
    // the one on top.
    const auto controlli = window->findChildren<QObject *>(QStringLiteral("controlloModifiche"));
    for (const QObject *object : controlli) {
        const auto *controllo = static_cast<const ControlloModifiche *>(object);
        const std::optional<int> posto = controllo->posto(window);
        if (!posto)
            continue;
        const int peso = (controllo->domandaPropria() ? 0 : 10) + *posto;
        if ((scelto && peso > migliore) || !controllo->modificato())
            continue;
        scelto = controllo;
        migliore = peso;
    }
    return scelto;
}

class ChiusuraFinestra : public QObject {
public:
    explicit ChiusuraFinestra(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("chiusuraFinestra"));
        window->installEventFilter(this);
    }

    // See trattieniChiusura.
    bool trattieni(std::function<void()> chiudi)
    {
        // A question already shown (this one, or a form's own) is answered first: a second
        // Alt+F4 asks nothing more.
        if (m_chiedendo || domandaUscitaAperta(m_window))
            return true;
        const ControlloModifiche *form = formDaChiedere(m_window);
        if (!form)
            return false;
        spawn(chiudiSeConfermato(this, form->content(), form->domanda(), std::move(chiudi)));
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::Close || m_lascia)
            return false;
        const bool trattenuta = trattieni([self = QPointer<ChiusuraFinestra>(this)] {
            self->m_lascia = true;
            self->m_window->close();
            if (self)
                self->m_lascia = false;
        });
        if (trattenuta)
            event->ignore();
        return trattenuta;
    }

private:
    static QCoro::Task<> chiudiSeConfermato(QPointer<ChiusuraFinestra> self, QWidget *form, ConfermaOptions domanda,
                                           std::function<void()> chiudi)
    {
        self->m_chiedendo = true;
        // Over the form, so that a form in a dialog has the question above it.
        const bool esci = co_await chiediUscita(form, std::move(domanda));
        if (!self)
            co_return;
        self->m_chiedendo = false;
        if (esci && self->m_window->isVisible())
            chiudi();
    }

    QWidget *m_window;
    bool m_chiedendo = false;
    // The person chose to leave: the close that follows is not asked about again.
    bool m_lascia = false;
};

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installa)

void testoRicco(QLabel *label)
{
    label->setProperty(kTestoRicco, true);
    label->setTextFormat(Qt::RichText);
}

void testoInterlineato(QLabel *label, const QString &text)
{
    testoRicco(label);
    label->setText(QStringLiteral("<div style=\"line-height: 140%\">") + text.toHtmlEscaped() + QStringLiteral("</div>"));
}

bool mostraFuoco(const QWidget *widget)
{
    return widget && widget->hasFocus() && widget->property(kFocusTastiera).toBool();
}

void focusPrimoCampo(QWidget *inside)
{
    if (!inside)
        return;
    QWidget *focus = inside->window()->focusWidget();
    if (focus && inside->isAncestorOf(focus) && eCampo(focus)) {
        consegnaTastiInAttesa(focus);
        return;
    }
    QWidget *campo = primoCampo(inside);
    if (!campo)
        return;
    // A form that opens beneath a sheet or drawer shown meanwhile (its records came while the
    // person typed in the sheet) leaves the focus there, so that the keys typed in the sheet stay
    // in it: its field gets the focus as the sheet closes.
    if (focus && !inside->isAncestorOf(focus)) {
        for (QWidget *w = focus; w && w != inside->window(); w = w->parentWidget()) {
            auto *sopra = qobject_cast<ModalOverlay *>(w);
            if (sopra && sopra->isVisible() && !sopra->isAncestorOf(inside)) {
                sopra->fuocoAllaChiusura(campo);
                return;
            }
        }
    }
    campo->setFocus(Qt::TabFocusReason);
    // What was typed while the form opened goes to its first field.
    consegnaTastiInAttesa(campo);
}

namespace {

void registraControllo(QWidget *content, std::function<bool()> modificato, std::optional<ConfermaOptions> domanda)
{
    delete content->findChild<QObject *>(QStringLiteral("controlloModifiche"), Qt::FindDirectChildrenOnly);
    new ControlloModifiche(content, std::move(modificato), std::move(domanda));
}

} // namespace

void chiediPrimaDiChiudere(QWidget *content, std::function<bool()> modificato)
{
    registraControllo(content, std::move(modificato), std::nullopt);
}

void chiediPrimaDiChiudere(QWidget *content, std::function<bool()> modificato, ConfermaOptions domanda)
{
    registraControllo(content, std::move(modificato), std::move(domanda));
}

namespace {

const ControlloModifiche *controlloDi(const QWidget *content)
{
    return content ? static_cast<const ControlloModifiche *>(
                         content->findChild<QObject *>(QStringLiteral("controlloModifiche"), Qt::FindDirectChildrenOnly))
                   : nullptr;
}

} // namespace

bool vaChiestoPrimaDiChiudere(const QWidget *content)
{
    const ControlloModifiche *controllo = controlloDi(content);
    return controllo && controllo->modificato();
}

QCoro::Task<bool> chiediUscitaDi(QWidget *content)
{
    const ControlloModifiche *controllo = controlloDi(content);
    ConfermaOptions domanda = controllo ? controllo->domanda() : domandaUscitaSenzaSalvare(testoNonSalvato());
    const bool esci = co_await chiediUscita(content, std::move(domanda));
    co_return esci;
}

QObject *chiediPrimaDiChiudereFinestra(QWidget *window)
{
    delete window->findChild<QObject *>(QStringLiteral("chiusuraFinestra"), Qt::FindDirectChildrenOnly);
    return new ChiusuraFinestra(window);
}

bool trattieniChiusura(QWidget *window, std::function<void()> chiudi)
{
    QObject *guardia = window ? window->findChild<QObject *>(QStringLiteral("chiusuraFinestra"), Qt::FindDirectChildrenOnly)
                              : nullptr;
    return guardia && static_cast<ChiusuraFinestra *>(guardia)->trattieni(std::move(chiudi));
}

void chiudiTuttoSopra(QWidget *window)
{
    if (!window)
        return;
    while (QWidget *popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    // Innermost first: a dialog opened from a sheet goes before the sheet.
    const auto dialogs = window->findChildren<QDialog *>();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        QDialog *dialog = *it;
        if (!dialog->isVisible())
            continue;
        dialog->done(QDialog::Rejected);
    }
    const auto overlays = window->findChildren<ModalOverlay *>();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        ModalOverlay *overlay = *it;
        if (!overlay->isVisible())
            continue;
        if (auto *sheet = qobject_cast<BottomSheet *>(overlay))
            sheet->close();
        else
            overlay->dismiss();
    }
}

void lasciaPostoAllaPagina(const QWidget *context)
{
    if (context)
        chiudiTuttoSopra(context->window());
}

QWidget *paginaSotto(const QWidget *inside)
{
    if (!inside)
        return nullptr;
    if (BottomSheet *sheet = BottomSheet::of(inside))
        return sheet->parentWidget();
    return inside->window();
}

} // namespace haccp
