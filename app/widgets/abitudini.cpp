#include "widgets/abitudini.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/tasti_in_attesa.h"
#include "widgets/bottom_sheet.h"
#include "widgets/conferma.h"
#include "widgets/modal_overlay.h"
#include "widgets/occupato.h"
#include "widgets/velo_finestra.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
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

// What the window shows while its close waits for the writes on their way: a dimmed cover over
// all it holds, and in the middle the sentence saying why it stays. Nothing typed or clicked
// reaches the window or its dialogs meanwhile (only `ammesso`, the question of the wait), so
// nothing new starts that the close would then cut.
class AvvisoSalvataggio : public VeloFinestra {
public:
    explicit AvvisoSalvataggio(QWidget *window) : VeloFinestra(window), m_window(window)
    {
        setObjectName(QStringLiteral("avvisoSalvataggio"));
        setAccessibleName(kTesto);
        setCursor(Qt::BusyCursor);
        m_testo = new QLabel(kTesto, this);
        m_testo->setObjectName(QStringLiteral("avvisoSalvataggioTesto"));
        m_testo->setTextFormat(Qt::PlainText);
        m_testo->setWordWrap(true);
        m_testo->setAlignment(Qt::AlignCenter);
        // A card of the theme in force, followed when the theme changes meanwhile.
        setThemeStyleSheet(m_testo, [](const ThemeColors &colors) {
            return QStringLiteral("QLabel { font-size: 15px; font-weight: 600; padding: 20px 24px; border-radius: 14px;"
                                  " color: %1; background: %2; border: 1px solid %3; }")
                .arg(colors.text.name(), colors.surface.name(), colors.border.name());
        });
        // The input of the whole application, to the window's dialogs and menus too.
        qApp->installEventFilter(this);
        // The caret leaves the field it was in: what is typed now goes nowhere.
        copri();
    }

    void ammetti(QWidget *domanda) { m_ammesso = domanda; }

protected:
    // Also asked by the application's filter for the window's own events: following its size or
    // raising it twice is the same as once.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A sheet or a panel that a write's end opens comes beneath the notice.
        if (watched == m_window && event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
        if (!eInput(event->type()) || !watched->isWidgetType())
            return VeloFinestra::eventFilter(watched, event);
        auto *widget = static_cast<QWidget *>(watched);
        if (!dellaFinestra(widget) || (m_ammesso && (widget == m_ammesso || m_ammesso->isAncestorOf(widget))))
            return false;
        // Taken: no shortcut of the page runs for it, and the key goes no further.
        event->accept();
        return true;
    }

    // The sentence in the middle, as wide as it reads well and the window allows, as high as its
    // lines need at that width.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int larghezza = qMax(1, qMin(460, width() - 32));
        const int altezza = m_testo->heightForWidth(larghezza);
        m_testo->setGeometry(QRect(QPoint(0, 0), QSize(larghezza, altezza)).translated((width() - larghezza) / 2, (height() - altezza) / 2));
    }

private:
    static inline const QString kTesto = QStringLiteral("Salvataggio in corso: la finestra si chiude appena finito.");

    static bool eInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    // Inside the window, or in a dialog or menu opened over it.
    bool dellaFinestra(const QWidget *widget) const
    {
        for (const QWidget *top = widget->window(); top; top = top->parentWidget() ? top->parentWidget()->window() : nullptr) {
            if (top == m_window)
                return true;
        }
        return false;
    }

    QWidget *m_window;
    QLabel *m_testo;
    QPointer<QWidget> m_ammesso;
};

class ChiusuraFinestra : public QObject {
public:
    ChiusuraFinestra(QWidget *window, const StateValue<int> &scrittureInRete)
        : QObject(window), m_window(window), m_scritture(&scrittureInRete)
    {
        setObjectName(QStringLiteral("chiusuraFinestra"));
        window->installEventFilter(this);
        // Looked at again once the events of the moment have run: the step after a write may
        // start the next one as it resumes.
        connect(&scrittureInRete, &StateHolder::changed, this, [this] {
            if (m_avviso && scrittureFinite())
                QTimer::singleShot(0, this, [this] {
                    if (m_avviso && scrittureFinite())
                        chiudiOra();
                });
        });
    }

    // See trattieniChiusura.
    bool trattieni(std::function<void()> chiudi)
    {
        if (m_avviso) {
            // The latest way to close is the one taken once the writes end.
            m_chiudi = std::move(chiudi);
            if (!m_domanda || !m_domanda->isVisible())
                spawn(chiudiComunque(this));
            return true;
        }
        // A question already shown (this one, or a form's own) is answered first: a second
        // Alt+F4 asks nothing more.
        if (m_chiedendo || domandaUscitaAperta(m_window))
            return true;
        if (const ControlloModifiche *form = formDaChiedere(m_window)) {
            spawn(chiudiSeConfermato(this, form->content(), form->domanda(), std::move(chiudi)));
            return true;
        }
        if (scrittureFinite())
            return false;
        attendiScritture(std::move(chiudi));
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
    [[nodiscard]] bool scrittureFinite() const { return !m_scritture || m_scritture->value() <= 0; }

    void attendiScritture(std::function<void()> chiudi)
    {
        m_chiudi = std::move(chiudi);
        m_avviso = new AvvisoSalvataggio(m_window);
    }

    // The writes are over, or the person chose not to wait for them.
    void chiudiOra()
    {
        std::function<void()> chiudi = std::move(m_chiudi);
        m_chiudi = nullptr;
        // A question left open would answer nothing: the window goes.
        if (m_domanda && m_domanda->isVisible())
            m_domanda->reject();
        delete m_avviso.data();
        if (chiudi && m_window->isVisible())
            chiudi();
    }

    static QCoro::Task<> chiudiSeConfermato(QPointer<ChiusuraFinestra> self, QWidget *form, ConfermaOptions domanda,
                                           std::function<void()> chiudi)
    {
        self->m_chiedendo = true;
        // Over the form, so that a form in a dialog has the question above it.
        const bool esci = co_await chiediUscita(form, std::move(domanda));
        if (!self)
            co_return;
        self->m_chiedendo = false;
        if (!esci || !self->m_window->isVisible())
            co_return;
        // Leaving drops what was typed, never what is already being saved.
        if (self->scrittureFinite())
            chiudi();
        else
            self->attendiScritture(std::move(chiudi));
    }

    static QCoro::Task<> chiudiComunque(QPointer<ChiusuraFinestra> self)
    {
        ConfermaOptions domanda;
        domanda.titolo = QStringLiteral("Chiudere comunque?");
        domanda.testo = QStringLiteral("Il salvataggio non è ancora finito: chiudendo ora quello che si sta salvando può andare perso.");
        domanda.annulla = QStringLiteral("Aspetta");
        domanda.conferma = QStringLiteral("Chiudi comunque");
        // Waiting is what Return and Escape choose.
        domanda.pericolo = true;
        QCoro::Task<bool> risposta = chiediConferma(self->m_window, std::move(domanda));
        // The question, shown by now: the one thing over the window that takes input.
        const auto domande = self->m_window->findChildren<QDialog *>(QStringLiteral("confermaDialog"), Qt::FindDirectChildrenOnly);
        if (!domande.isEmpty() && self->m_avviso) {
            self->m_domanda = domande.last();
            self->m_avviso->ammetti(domande.last());
        }
        const bool chiudi = co_await std::move(risposta);
        if (self && chiudi && self->m_avviso)
            self->chiudiOra();
    }

    QWidget *m_window;
    QPointer<const StateValue<int>> m_scritture;
    bool m_chiedendo = false;
    // The person chose to leave: the close that follows is not asked about again.
    bool m_lascia = false;
    // Shown while the close waits for the writes; with it, how the window closes once they end.
    QPointer<AvvisoSalvataggio> m_avviso;
    std::function<void()> m_chiudi;
    // "Chiudere comunque?", the last one asked (answered once hidden).
    QPointer<QDialog> m_domanda;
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

QStringList statoCampi(const QWidget *form)
{
    QStringList state;
    const auto widgets = form->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (w->property("soloVista").toBool())
            continue;
        if (const auto *line = qobject_cast<const QLineEdit *>(w)) {
            // A drop-down's own line is read through the drop-down.
            if (!qobject_cast<const QComboBox *>(line->parentWidget()))
                state << line->objectName() + u'=' + line->text();
        } else if (const auto *text = qobject_cast<const QPlainTextEdit *>(w)) {
            state << text->objectName() + u'=' + text->toPlainText();
        } else if (const auto *box = qobject_cast<const QComboBox *>(w)) {
            state << box->objectName() + u'=' + box->currentText();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (button->isCheckable())
                state << button->objectName() + (button->isChecked() ? QStringLiteral("=1") : QStringLiteral("=0"));
        }
    }
    return state;
}

void chiediSeCampiCambiati(QWidget *form, std::function<bool()> occupato, std::function<QString()> altro)
{
    const auto stato = [form, altro] { return statoCampi(form) << (altro ? altro() : QString()); };
    chiediPrimaDiChiudere(form, [stato, prima = stato(), occupato] { return !(occupato && occupato()) && stato() != prima; });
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

QObject *chiediPrimaDiChiudereFinestra(QWidget *window, const StateValue<int> &scrittureInRete)
{
    delete window->findChild<QObject *>(QStringLiteral("chiusuraFinestra"), Qt::FindDirectChildrenOnly);
    return new ChiusuraFinestra(window, scrittureInRete);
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
