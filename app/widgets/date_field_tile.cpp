#include "widgets/date_field_tile.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "widgets/app_icons.h"
#include "widgets/dialogo.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

namespace {

// The stock calendar paints its month bar on the accent and its weekend in pure red, and a day
// it will not take looks like the others: here every cell is painted in the theme's colours.
class CalendarioTema : public QCalendarWidget {
public:
    CalendarioTema()
    {
        if (auto *bar = findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar")))
            bar->setBackgroundRole(QPalette::Base);
        setStyleSheet(QStringLiteral("QToolButton { font-size: 15px; font-weight: 700; padding: 6px 8px; }"
                                     "QToolButton::menu-indicator { image: none; width: 0px; }"));
        onThemeChange(this, [this] { restyle(); });
    }

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillRect(rect, c.surface);
        const bool selectable = date >= minimumDate() && date <= maximumDate();
        const bool selected = selectable && date == selectedDate();
        const int d = std::min({rect.width(), rect.height(), 36}) - 4;
        const QRectF dot(QPointF(rect.center()) - QPointF(d / 2.0 - 0.5, d / 2.0 - 0.5), QSizeF(d, d));
        QColor ink = c.text;
        if (!selectable) {
            ink = disabledInk(c);
        } else if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(c.accent);
            painter->drawEllipse(dot);
            ink = c.onAccent;
        } else if (date.year() != yearShown() || date.month() != monthShown()) {
            ink = c.muted;
        } else if (date.dayOfWeek() >= Qt::Saturday) {
            ink = c.danger;
        }
        QFont f = font();
        f.setPixelSize(14);
        if (selected)
            f.setWeight(QFont::DemiBold);
        painter->setFont(f);
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }

    void changeEvent(QEvent *event) override
    {
        QCalendarWidget::changeEvent(event);
        // The stock arrows come back with every change of style.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange)
            frecce();
    }

private:
    // A day that cannot be chosen: the text at 38 %, as a disabled control shows it.
    static QColor disabledInk(const ThemeColors &c)
    {
        const double a = 0.38;
        return QColor::fromRgbF(float(c.text.redF() * a + c.surface.redF() * (1 - a)), float(c.text.greenF() * a + c.surface.greenF() * (1 - a)),
                                float(c.text.blueF() * a + c.surface.blueF() * (1 - a)));
    }

    void frecce()
    {
        const QColor ink = themeColors(isDarkContext(this)).text;
        if (auto *prev = findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
            prev->setIcon(materialIcon(QStringLiteral("chevron_left"), ink, 24));
        if (auto *next = findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
            next->setIcon(materialIcon(QStringLiteral("chevron_right"), ink, 24));
    }

    void restyle()
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        QTextCharFormat header;
        header.setForeground(c.muted);
        header.setBackground(c.surface);
        header.setFontWeight(QFont::DemiBold);
        setHeaderTextFormat(header);
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            QTextCharFormat f;
            f.setForeground(day >= Qt::Saturday ? c.danger : c.muted);
            setWeekdayTextFormat(Qt::DayOfWeek(day), f);
        }
        frecce();
        update();
    }
};

// A dialog with a body and "Annulla" / "OK"; completes with whether it was accepted.
QDialog *pickerDialog(QWidget *context, const QString &name, const QString &heading, QWidget *body, QVBoxLayout *&layout)
{
    QDialog *dialog = nuovoDialogo(context, name, heading);
    layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    if (!heading.isEmpty()) {
        auto *title = new QLabel(heading, dialog);
        title->setObjectName(QStringLiteral("pickerHeading"));
        title->setProperty("role", QStringLiteral("titleSmall"));
        layout->addWidget(title);
    }
    body->setParent(dialog);
    layout->addWidget(body);
    bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("pickerAnnulla"), QStringLiteral("OK"), QStringLiteral("pickerOk"))
        .ok->setDefault(true);
    return dialog;
}

// Awaits the dialog's end; a dialog destroyed without an answer counts as cancelled.
QCoro::Task<bool> accepted(QDialog *dialog)
{
    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

} // namespace

QCoro::Task<std::optional<QDate>> scegliData(QWidget *context, QDate initial, QDate first, QDate last, QString heading)
{
    auto *calendar = new CalendarioTema;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    // Room for the selected day's circle around two digits.
    calendar->setMinimumSize(308, 260);
    if (first.isValid())
        calendar->setMinimumDate(first);
    if (last.isValid())
        calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    QVBoxLayout *layout = nullptr;
    QPointer<QDialog> dialog = pickerDialog(context, QStringLiteral("datePickerDialog"), heading, calendar, layout);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog.data(), &QDialog::accept);
    QDate chosen;
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&chosen, calendar] { chosen = calendar->selectedDate(); });
    const bool ok = co_await accepted(dialog);
    if (!ok || !chosen.isValid())
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QTime>> scegliOra(QWidget *context, QTime initial, QString heading)
{
    auto *edit = new QTimeEdit;
    edit->setObjectName(QStringLiteral("pickerTime"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(initial.isValid() ? initial : QTime(0, 0));
    edit->setMinimumWidth(140);
    QVBoxLayout *layout = nullptr;
    QPointer<QDialog> dialog = pickerDialog(context, QStringLiteral("timePickerDialog"), heading, edit, layout);
    QTime chosen;
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&chosen, edit] {
        chosen = QTime(edit->time().hour(), edit->time().minute());
    });
    const bool ok = co_await accepted(dialog);
    if (!ok || !chosen.isValid())
        co_return std::nullopt;
    co_return chosen;
}

PickerTile::PickerTile(const QString &label, const QString &icon, QWidget *parent)
    : QFrame(parent), m_label(new QLabel(label, this)), m_value(new QLabel(this)), m_icon(new QLabel(this)), m_iconName(icon)
{
    setProperty("pickerTile", true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 10, 6);
    layout->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_label->setObjectName(QStringLiteral("tileLabel"));
    m_value->setObjectName(QStringLiteral("tileValue"));
    m_value->setTextFormat(Qt::PlainText);
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    layout->addLayout(texts, 1);
    m_icon->setFixedSize(22, 22);
    layout->addWidget(m_icon);
    restyle();
}

QString PickerTile::label() const
{
    return m_label->text();
}

QString PickerTile::valueText() const
{
    return m_value->text();
}

void PickerTile::setValueText(const QString &text)
{
    m_value->setText(text);
}

void PickerTile::restyle()
{
    // Setting the style sheet changes the palette, which lands here again.
    if (m_restyling)
        return;
    const QScopedValueRollback guard(m_restyling, true);
    const QColor border = borderOf(this);
    setStyleSheet(QStringLiteral("[pickerTile=\"true\"] { border: 1px solid %1; border-radius: 10px; }"
                                 "[pickerTile=\"true\"]:focus { border: 2px solid %2; }"
                                 "QLabel#tileLabel { color: %3; font-size: 12px; }"
                                 "QLabel#tileValue { font-size: 14px; font-weight: 600; }")
                      .arg(border.name(), accentOf(this).name(), mutedOf(this).name()));
    setIconPixmap(m_icon, m_iconName, mutedOf(this), 20);
}

void PickerTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QFrame::changeEvent(event);
}

void PickerTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        emit tapped();
    QFrame::mouseReleaseEvent(event);
}

void PickerTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit tapped();
        return;
    }
    QFrame::keyPressEvent(event);
}

DateFieldTile::DateFieldTile(QString label, QDate value, OnChange onChange, QDate first, QDate last, QWidget *parent)
    : PickerTile(label, QStringLiteral("calendar_today"), parent), m_onChange(std::move(onChange)), m_first(first), m_last(last)
{
    setObjectName(QStringLiteral("dateFieldTile"));
    setValue(value);
    connect(this, &PickerTile::tapped, this, [this] { spawn(pick()); });
}

void DateFieldTile::setValue(QDate value)
{
    m_value = value;
    setValueText(value.isValid() ? value.toString(QStringLiteral("dd/MM/yyyy")) : QString());
}

void DateFieldTile::setRange(QDate first, QDate last)
{
    m_first = first;
    m_last = last;
}

QCoro::Task<> DateFieldTile::pick()
{
    QPointer<DateFieldTile> self(this);
    releaseFocus();
    const QString heading = label();
    const std::optional<QDate> chosen = co_await scegliData(this, m_value, m_first, m_last, heading);
    if (!self)
        co_return;
    // The keyboard goes on from the field, chosen or cancelled: Escape still reaches the form.
    setFocus(Qt::OtherFocusReason);
    if (!chosen)
        co_return;
    if (m_onChange)
        m_onChange(*chosen);
}

TimeFieldTile::TimeFieldTile(QString label, QTime value, OnChange onChange, QWidget *parent)
    : PickerTile(label, QStringLiteral("schedule"), parent), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("timeFieldTile"));
    setValue(value);
    connect(this, &PickerTile::tapped, this, [this] { spawn(pick()); });
}

void TimeFieldTile::setValue(QTime value)
{
    m_value = value;
    // Hours and minutes each padded to two digits.
    setValueText(value.isValid() ? QStringLiteral("%1:%2").arg(value.hour(), 2, 10, QChar(u'0')).arg(value.minute(), 2, 10, QChar(u'0'))
                                 : QString());
}

QCoro::Task<> TimeFieldTile::pick()
{
    QPointer<TimeFieldTile> self(this);
    releaseFocus();
    const QString heading = label();
    const std::optional<QTime> chosen = co_await scegliOra(this, m_value, heading);
    if (!self)
        co_return;
    // The keyboard goes on from the field, chosen or cancelled: Escape still reaches the form.
    setFocus(Qt::OtherFocusReason);
    if (!chosen)
        co_return;
    if (m_onChange)
        m_onChange(*chosen);
}

} // namespace haccp
