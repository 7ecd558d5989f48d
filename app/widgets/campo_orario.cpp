/*
 * Reads a time of day from text and drives a time field that cannot be typed into. `leggi` parses
 * the text and checks its range; `erroreOrario` turns a failed parse of a non-empty text into the
 * form's message. In `CampoOrario` the time changes only through the picker (`scegli`), the clear
 * action or `setText`. After each change, `render` shows either the clear action (text present) or
 * the clock action (empty). The event filter maps a left click, Return, Enter and Space to the
 * picker, and Delete or Backspace to the clear action. `m_picking` keeps a second picker from
 * opening while one is awaited.
 */
#include "widgets/campo_orario.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "widgets/app_icons.h"
#include "widgets/date_field_tile.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace haccp {

std::optional<QTime> campo_orario::leggi(const QString &text)
{
    // "7:30" and "07:30:15" match (the seconds are dropped); "730" and "7:3" do not.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::\\d{2})?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    // The pattern allows up to 99:99, so the range is checked here: "24:00" or "10:60" gives none.
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute);
}

std::optional<QString> erroreOrario(const QString &text)
{
    // Empty or blank text is accepted, since the field is optional.
    if (text.trimmed().isEmpty() || campo_orario::leggi(text))
        return std::nullopt;
    return QStringLiteral("Ora non valida: scegline una (es. 10:00) o lasciala vuota");
}

CampoOrario::CampoOrario(const QString &name, const QString &label, const QString &hint, QWidget *parent) : QWidget(parent)
{
    setObjectName(name + QStringLiteral("Box"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_label = new QLabel(label, this);
    m_label->setObjectName(name + QStringLiteral("Etichetta"));
    m_label->setProperty("role", QStringLiteral("muted"));
    m_label->setProperty("fieldLabel", true);
    column->addWidget(m_label);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(name);
    // Read-only, so keys reach the field only as the event filter turns them into actions.
    m_edit->setReadOnly(true);
    m_edit->setPlaceholderText(hint);
    m_edit->setMinimumHeight(44);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setAccessibleName(label);
    m_edit->installEventFilter(this);
    // Both actions share the trailing position; `render` keeps exactly one of them visible.
    m_clear = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setObjectName(name + QStringLiteral("Togli"));
    m_clear->setToolTip(QStringLiteral("Togli l'orario"));
    m_clear->setText(QStringLiteral("Togli l'orario"));
    // Clearing emits `changed`, unlike `setText`.
    connect(m_clear, &QAction::triggered, this, [this] {
        m_edit->clear();
        render();
        emit changed();
    });
    m_clock = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clock->setObjectName(name + QStringLiteral("Orologio"));
    connect(m_clock, &QAction::triggered, this, [this] { spawn(scegli()); });
    column->addWidget(m_edit);
    m_error = new QLabel(this);
    m_error->setObjectName(name + QStringLiteral("Errore"));
    m_error->setProperty("role", QStringLiteral("danger"));
    m_error->setProperty("fieldError", true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    // Run once here so that one of the two actions is visible from the start.
    render();
}

QString CampoOrario::text() const
{
    return m_edit->text();
}

void CampoOrario::setText(const QString &text)
{
    m_edit->setText(text);
    render();
}

// Does the same as `setFieldError`, without a help line to swap.
void CampoOrario::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    m_edit->setProperty("error", !message.isEmpty());
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
}

QString CampoOrario::error() const
{
    return m_error->text();
}

void CampoOrario::render()
{
    const bool filled = !m_edit->text().trimmed().isEmpty();
    const QColor muted = mutedOf(this);
    // The icons are rebuilt from the current palette; `changeEvent` calls `render` again on a
    // palette change.
    m_clear->setIcon(materialIcon(QStringLiteral("close"), muted, 20));
    m_clock->setIcon(materialIcon(QStringLiteral("schedule"), muted, 20));
    m_clear->setVisible(filled);
    m_clock->setVisible(!filled);
}

void CampoOrario::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

bool CampoOrario::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // The release is consumed, so the line edit never handles the click itself.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            spawn(scegli());
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                spawn(scegli());
                return true;
            }
            // Only while there is a time to clear; otherwise the key goes on to the line edit.
            if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && m_clear->isVisible()) {
                m_clear->trigger();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> CampoOrario::scegli()
{
    // A second request while the picker is awaited (a click, then Enter) does nothing.
    if (m_picking)
        co_return;
    // The widget may be destroyed while the picker is open; `self` tells whether it still exists
    // after the await.
    QPointer<CampoOrario> self(this);
    m_picking = true;
    releaseFocus();
    // Unreadable or empty text opens the picker at 10:00.
    const QTime initial = campo_orario::leggi(m_edit->text()).value_or(QTime(10, 0));
    const QString heading = m_label->text();
    const std::optional<QTime> chosen = co_await scegliOra(this, initial, heading);
    if (!self)
        co_return;
    m_picking = false;
    // The keyboard goes on from the field, chosen or cancelled: Escape still reaches the form.
    m_edit->setFocus(Qt::OtherFocusReason);
    if (!chosen)
        co_return;
    // "HH:mm" pads to two digits (9:05 becomes "09:05"), a form `leggi` reads back.
    m_edit->setText(chosen->toString(QStringLiteral("HH:mm")));
    render();
    emit changed();
}

} // namespace haccp
