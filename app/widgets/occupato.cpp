/*
 * Marks a write's control as busy for as long as an Occupato guard lives, counting guards in
 * dynamic properties on the control and on its dialog. Only the first guard on a control disables
 * it and swaps a button's text; only the last one to go restores them. One ChiusuraTrattenuta
 * filter per dialog refuses Close and Escape while that dialog's count is above zero.
 * ScrittureInCorso holds keys in a set, and each Turno gives its key back when destroyed.
 */
#include "widgets/occupato.h"

#include "widgets/fuoco.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QVariant>

namespace haccp {

namespace {

constexpr char kScritture[] = "haccpScrittureInCorso";
constexpr char kScrittureDialogo[] = "haccpScrittureDialogo";

// Keeps a dialog open while a write inside it runs: its title-bar button and Escape do nothing.
class ChiusuraTrattenuta : public QObject {
public:
    explicit ChiusuraTrattenuta(QDialog *dialog) : QObject(dialog)
    {
        setObjectName(QStringLiteral("chiusuraTrattenuta"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // When no write runs in the dialog, every event passes through.
        if (!dialogoOccupato(static_cast<QWidget *>(watched)))
            return false;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // ShortcutOverride is accepted as well, so an Escape shortcut cannot fire either.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape) {
                event->accept();
                return true;
            }
        }
        return false;
    }
};

int conta(const QObject *object, const char *name)
{
    return object ? object->property(name).toInt() : 0;
}

} // namespace

Occupato::Occupato(QWidget *control, const QString &testoOccupato) : m_control(control)
{
    if (!control)
        return;
    // Guards nest: with one guard already held, prima is 1 and the count becomes 2, while text and
    // enabled state stay as the first guard set them.
    const int prima = conta(control, kScritture);
    control->setProperty(kScritture, prima + 1);
    if (auto *dialog = qobject_cast<QDialog *>(control->window())) {
        m_dialog = dialog;
        dialog->setProperty(kScrittureDialogo, conta(dialog, kScrittureDialogo) + 1);
        if (!dialog->findChild<QObject *>(QStringLiteral("chiusuraTrattenuta"), Qt::FindDirectChildrenOnly))
            new ChiusuraTrattenuta(dialog);
    }
    if (prima > 0)
        return;
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (button && !testoOccupato.isEmpty()) {
        m_testoPrima = button->text();
        m_cambiatoTesto = true;
        button->setText(testoOccupato);
    }
    abilitaTenendoIlFuoco(control, false, control->parentWidget());
}

// The source is emptied so that its destructor decrements nothing.
Occupato::Occupato(Occupato &&other) noexcept
    : m_control(std::move(other.m_control)), m_dialog(std::move(other.m_dialog)), m_testoPrima(std::move(other.m_testoPrima)),
      m_cambiatoTesto(other.m_cambiatoTesto)
{
    other.m_control = nullptr;
    other.m_dialog = nullptr;
    other.m_cambiatoTesto = false;
}

Occupato::~Occupato()
{
    // The dialog's count drops even when the control itself has been deleted.
    if (m_dialog)
        m_dialog->setProperty(kScrittureDialogo, std::max(0, conta(m_dialog, kScrittureDialogo) - 1));
    if (!m_control)
        return;
    const int resta = std::max(0, conta(m_control, kScritture) - 1);
    m_control->setProperty(kScritture, resta);
    if (resta > 0)
        return;
    if (m_cambiatoTesto)
        if (auto *button = qobject_cast<QAbstractButton *>(m_control.data()))
            button->setText(m_testoPrima);
    abilitaTenendoIlFuoco(m_control, true, m_control->parentWidget());
}

bool occupato(const QWidget *control)
{
    return conta(control, kScritture) > 0;
}

bool dialogoOccupato(const QWidget *dialog)
{
    return conta(dialog, kScrittureDialogo) > 0;
}

ScrittureInCorso::Turno::~Turno()
{
    // changed is emitted only when a key was really removed; a moved-from Turno has no owner.
    if (m_owner && m_owner->m_keys.remove(m_key))
        emit m_owner->changed();
}

std::optional<ScrittureInCorso::Turno> ScrittureInCorso::inizia(const QString &key)
{
    // A key already held gives nullopt and emits nothing.
    if (m_keys.contains(key))
        return std::nullopt;
    m_keys.insert(key);
    emit changed();
    return Turno(this, key);
}

} // namespace haccp
