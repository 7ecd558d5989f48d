#include "core/utils/tasti_in_attesa.h"

#include "core/utils/focus.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QList>
#include <QTimer>
#include <QWidget>

namespace haccp {

namespace {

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
    quint64 inizia()
    {
        if (!m_attiva) {
            m_attiva = true;
            m_tasti.clear();
            m_modulo.clear();
            ++m_turno;
            m_aperture = 0;
            qApp->installEventFilter(this);
        }
        ++m_aperture;
        return m_turno;
    }

    // An opener of `turno` is over: with no form shown for the hold, its text goes.
    void finisce(quint64 turno)
    {
        if (!m_attiva || turno != m_turno)
            return;
        if (--m_aperture > 0 || m_modulo)
            return;
        chiudi();
    }

    [[nodiscard]] bool attiva() const { return m_attiva; }

    void consegna(QWidget *campo)
    {
        if (!m_attiva)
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
            if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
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

    // The form is on screen: its first field, focused as it opens, gets the text (see consegna).
    // Once what its showing set in motion has run, a form whose focus is in no field of its own
    // (none, or it gives the focus elsewhere) drops it.
    void mostrato(QWidget *form)
    {
        if (m_modulo)
            return;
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

    void chiudi()
    {
        m_attiva = false;
        m_tasti.clear();
        m_modulo.clear();
        m_aperture = 0;
        ++m_turno;
        qApp->removeEventFilter(this);
    }

    QWidget *m_finestra;
    bool m_attiva = false;
    quint64 m_turno = 0;
    int m_aperture = 0;
    QList<Tasto> m_tasti;
    QPointer<QWidget> m_modulo;
};

} // namespace

TastiInAttesa::TastiInAttesa(const QWidget *context)
{
    Presa *presa = Presa::di(context ? context->window() : nullptr, true);
    if (!presa)
        return;
    m_presa = presa;
    m_turno = presa->inizia();
}

TastiInAttesa::~TastiInAttesa()
{
    if (m_presa)
        static_cast<Presa *>(m_presa.data())->finisce(m_turno);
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
