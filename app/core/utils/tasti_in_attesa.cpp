#include "core/utils/tasti_in_attesa.h"

#include "core/utils/focus.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QList>
#include <QTimer>
#include <QWidget>

namespace haccp {

namespace detail {

// One opener's part of the hold: the form it names, the busy state of its control, and whether
// Escape gave it up.
struct AperturaInAttesa {
    TastiInAttesa::Escape escape = TastiInAttesa::Escape::Annulla;
    QPointer<QWidget> modulo;
    // Held until the form is named, and until the opener is over.
    std::shared_ptr<void> occupato;
    std::shared_ptr<void> occupatoFinoAllaFine;
    bool annullata = false;
};

} // namespace detail

namespace {

using detail::AperturaInAttesa;

constexpr char kNomePresa[] = "tastiInAttesa";

struct Tasto {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// Text a person types into a field: printable, without Ctrl, Alt or Meta (Shift and AltGr make
// signs and capitals).
bool eTesto(const QKeyEvent *event)
{
    if (event->text().isEmpty() || !event->text().at(0).isPrint())
        return false;
    const Qt::KeyboardModifiers comandi = Qt::ControlModifier | Qt::MetaModifier;
    // AltGr comes as Ctrl+Alt on some systems: what it typed is text.
    const bool altGr = event->modifiers().testFlag(Qt::GroupSwitchModifier)
                       || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == (Qt::ControlModifier | Qt::AltModifier);
    if (altGr)
        return true;
    return !(event->modifiers() & comandi) && !event->modifiers().testFlag(Qt::AltModifier);
}

// One a window: the keys held for the form about to open over it.
class Presa : public QObject {
public:
    explicit Presa(QWidget *window) : QObject(window), m_finestra(window) { setObjectName(QLatin1String(kNomePresa)); }

    static Presa *di(QWidget *window, bool crea)
    {
        if (!window)
            return nullptr;
        auto *presa = static_cast<Presa *>(window->findChild<QObject *>(QLatin1String(kNomePresa), Qt::FindDirectChildrenOnly));
        if (!presa && crea)
            presa = new Presa(window);
        return presa;
    }

    // A new opener: it joins the hold running, or starts one.
    void inizia(AperturaInAttesa *apertura)
    {
        if (!m_attiva) {
            m_attiva = true;
            m_tasti.clear();
            m_modulo.clear();
            ++m_turno;
            qApp->installEventFilter(this);
        }
        m_aperture.append(apertura);
    }

    // An opener is over: with no form shown for the hold, its text goes.
    void finisce(AperturaInAttesa *apertura)
    {
        if (!m_aperture.removeOne(apertura))
            return;
        if (m_aperture.isEmpty() && !m_modulo)
            chiudi();
    }

    [[nodiscard]] bool attiva() const { return m_attiva; }

    // `campo`, focused by a form as it opens, gets the text when the form is one an opener named.
    void consegna(QWidget *campo)
    {
        if (!m_attiva)
            return;
        const QWidget *modulo = m_modulo ? m_modulo.data() : nominatoChe(campo);
        if (!modulo || !(modulo == campo || modulo->isAncestorOf(campo)))
            return;
        const QList<Tasto> tasti = m_tasti;
        // The keys go their way again before the kept ones are typed, so that they reach the field.
        chiudi();
        for (const Tasto &t : tasti) {
            if (!campo)
                return;
            QKeyEvent press(QEvent::KeyPress, t.key, t.modifiers, t.text);
            QCoreApplication::sendEvent(campo, &press);
            QKeyEvent release(QEvent::KeyRelease, t.key, t.modifiers, t.text);
            QCoreApplication::sendEvent(campo, &release);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_attiva || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const bool tasto = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
                           || event->type() == QEvent::ShortcutOverride;
        // A key after the form has shown: the form is settled by now, whether or not the event
        // loop has come round since.
        if (tasto && m_modulo) {
            assesta();
            if (!m_attiva)
                return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            if (!event->spontaneous() && eModulo(widget))
                mostrato(widget);
            return false;
        case QEvent::ShortcutOverride:
            if (widget->window() != m_finestra)
                return false;
            // Taken here, so that no shortcut of the page behind runs: the key press comes next.
            event->accept();
            return true;
        case QEvent::KeyPress: {
            if (widget->window() != m_finestra)
                return false;
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                annulla();
            } else if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
                if (!m_tasti.isEmpty())
                    m_tasti.removeLast();
            } else if (eTesto(key)) {
                m_tasti.append({key->key(), key->modifiers(), key->text()});
            }
            return true;
        }
        case QEvent::KeyRelease:
            return widget->window() == m_finestra;
        default:
            return false;
        }
    }

private:
    // A page put on a navigator, a sheet or overlay over the window, or a dialog.
    [[nodiscard]] bool eModulo(const QWidget *w) const
    {
        if (w->isWindow())
            return qobject_cast<const QDialog *>(w) != nullptr;
        if (w->window() != m_finestra)
            return false;
        if (w->inherits("haccp::ModalOverlay"))
            return true;
        const QWidget *parent = w->parentWidget();
        return parent && parent->inherits("haccp::Navigator");
    }

    // The form an opener of the hold named that is `w` or lies inside it (a sheet's content), or
    // holds it (a field); none.
    [[nodiscard]] QWidget *nominatoChe(const QWidget *w) const
    {
        for (const AperturaInAttesa *a : m_aperture) {
            QWidget *modulo = a->modulo;
            if (modulo && (modulo == w || w->isAncestorOf(modulo) || modulo->isAncestorOf(w)))
                return modulo;
        }
        return nullptr;
    }

    // A form is on screen. The one its opener named: its first field, focused as it opens, gets
    // the text (see consegna); once what its showing set in motion has run, a form whose focus is
    // in no field of its own (none, or it gives the focus elsewhere) drops it. Any other form (a
    // page reached another way, a sheet or a dialog someone else opened) ends the hold at once:
    // its text is not for it, and the opener's form, shown later, gets none of it rather than
    // the part typed after this one.
    void mostrato(QWidget *form)
    {
        if (m_modulo)
            return;
        if (!nominatoChe(form)) {
            chiudi();
            return;
        }
        m_modulo = form;
        const quint64 turno = m_turno;
        QTimer::singleShot(0, this, [this, turno] {
            if (m_attiva && turno == m_turno)
                assesta();
        });
    }

    void assesta()
    {
        QWidget *modulo = m_modulo;
        QWidget *focus = modulo ? modulo->window()->focusWidget() : nullptr;
        if (focus && eCampo(focus) && (modulo == focus || modulo->isAncestorOf(focus)))
            consegna(focus);
        else
            chiudi();
    }

    // Escape: every opener of the hold gives its form up, its control is free, and the keys go
    // their way again. An opener whose wait cannot be given up keeps the hold: Escape acts on nothing.
    void annulla()
    {
        for (const AperturaInAttesa *a : std::as_const(m_aperture)) {
            if (a->escape != TastiInAttesa::Escape::Annulla)
                return;
        }
        const QList<AperturaInAttesa *> aperture = m_aperture;
        chiudi();
        for (AperturaInAttesa *a : aperture) {
            a->annullata = true;
            a->occupato.reset();
            a->occupatoFinoAllaFine.reset();
        }
    }

    void chiudi()
    {
        m_attiva = false;
        m_tasti.clear();
        m_modulo.clear();
        m_aperture.clear();
        ++m_turno;
        qApp->removeEventFilter(this);
    }

    QWidget *m_finestra;
    bool m_attiva = false;
    quint64 m_turno = 0;
    QList<AperturaInAttesa *> m_aperture;
    QList<Tasto> m_tasti;
    QPointer<QWidget> m_modulo;
};

} // namespace

TastiInAttesa::TastiInAttesa(const QWidget *context, Escape escape) : m_apertura(std::make_unique<detail::AperturaInAttesa>())
{
    m_apertura->escape = escape;
    Presa *presa = Presa::di(context ? context->window() : nullptr, true);
    if (!presa)
        return;
    m_presa = presa;
    presa->inizia(m_apertura.get());
}

TastiInAttesa::~TastiInAttesa()
{
    if (m_presa)
        static_cast<Presa *>(m_presa.data())->finisce(m_apertura.get());
}

void TastiInAttesa::mostraOccupato(std::shared_ptr<void> occupato, Fino fino)
{
    if (m_apertura->annullata)
        return;
    (fino == Fino::AlModulo ? m_apertura->occupato : m_apertura->occupatoFinoAllaFine) = std::move(occupato);
}

void TastiInAttesa::mostraOccupato(std::function<void()> libera, Fino fino)
{
    mostraOccupato(std::shared_ptr<void>(nullptr, [libera = std::move(libera)](void *) { libera(); }), fino);
}

void TastiInAttesa::apre(QWidget *form)
{
    m_apertura->modulo = form;
    m_apertura->occupato.reset();
}

bool TastiInAttesa::annullata() const
{
    return m_apertura->annullata;
}

void consegnaTastiInAttesa(QWidget *campo)
{
    if (!campo)
        return;
    // A dialog is a window of its own: the text was held for the window beneath it.
    for (QWidget *w = campo->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        Presa *presa = Presa::di(w, false);
        if (presa && presa->attiva()) {
            presa->consegna(campo);
            return;
        }
    }
}

} // namespace haccp
