#include "widgets/date_field_tile.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "widgets/app_icons.h"
#include "widgets/dialogo.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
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
    // The day the picker's text holds, the only one drawn as chosen: none while the text is not a
    // day that can be taken, whatever the calendar's own selection (it can only hold a day in range).
    void segna(QDate day)
    {
        m_segnata = day;
        updateCells();
    }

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
        const bool selected = selectable && date == m_segnata;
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

    QDate m_segnata;
};

// The picker's body: the date as text, typed or filled from the calendar, the reason it cannot be
// taken under it, and the calendar, which follows the text. The text is what OK takes: a day that
// does not exist or lies outside the range is refused, never moved to the nearest one.
class SceltaData : public QWidget {
public:
    SceltaData(QDate initial, QDate first, QDate last) : m_first(first), m_last(last)
    {
        setObjectName(QStringLiteral("pickerData"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_testo = new QLineEdit(this);
        m_testo->setObjectName(QStringLiteral("pickerTesto"));
        m_testo->setPlaceholderText(QStringLiteral("gg/mm/aaaa"));
        m_testo->setAccessibleName(QStringLiteral("Data"));
        m_testo->setMinimumHeight(40);
        column->addWidget(m_testo);
        m_errore = new QLabel(this);
        m_errore->setObjectName(QStringLiteral("pickerErrore"));
        m_errore->setProperty("role", QStringLiteral("danger"));
        m_errore->setProperty("fieldError", true);
        m_errore->setTextFormat(Qt::PlainText);
        m_errore->setWordWrap(true);
        // The room of one line stays, so the calendar does not jump when a reason comes and goes.
        m_errore->setMinimumHeight(m_errore->fontMetrics().height());
        column->addWidget(m_errore);

        m_calendario = new CalendarioTema;
        m_calendario->setParent(this);
        m_calendario->setObjectName(QStringLiteral("pickerCalendar"));
        m_calendario->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
        m_calendario->setFirstDayOfWeek(Qt::Monday);
        m_calendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendario->setGridVisible(false);
        // Its own typing reads Italian dates wrong: the days are typed in the text above.
        m_calendario->setDateEditEnabled(false);
        // Room for the selected day's circle around two digits.
        m_calendario->setMinimumSize(308, 260);
        if (first.isValid())
            m_calendario->setMinimumDate(first);
        if (last.isValid())
            m_calendario->setMaximumDate(last);
        column->addWidget(m_calendario);
        if (auto *vista = m_calendario->findChild<QWidget *>(QStringLiteral("qt_calendar_calendarview")))
            vista->installEventFilter(this);

        m_testo->setText(Formato::giorno(initial));
        leggiTesto();
        QObject::connect(m_testo, &QLineEdit::textEdited, this, [this] { leggiTesto(); });
        QObject::connect(m_calendario, &QCalendarWidget::selectionChanged, this, [this] {
            if (m_dalTesto)
                return;
            m_testo->setText(Formato::giorno(m_calendario->selectedDate()));
            leggiTesto();
        });
    }

    // The dialog's OK follows whether the text holds a day it can take; a day chosen in the
    // calendar (double click, Return there) is taken as OK takes it.
    void collega(QDialog *dialog)
    {
        // The text is where the keyboard starts, all of it selected: what is typed replaces it.
        m_testo->setFocus(Qt::OtherFocusReason);
        m_testo->selectAll();
        m_ok = dialog->findChild<QPushButton *>(QStringLiteral("pickerOk"));
        if (m_ok)
            m_ok->setEnabled(m_data.isValid());
        QObject::connect(m_calendario, &QCalendarWidget::activated, dialog, [this, dialog] {
            if (m_data.isValid())
                dialog->accept();
        });
    }

    [[nodiscard]] QDate data() const { return m_data; }

protected:
    // Text typed while the calendar has the keyboard goes into the date's text, started afresh.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                m_testo->setFocus(Qt::OtherFocusReason);
                m_testo->clear();
                QCoreApplication::sendEvent(m_testo, event);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void leggiTesto()
    {
        const QString text = m_testo->text().trimmed();
        const std::optional<QDate> day = campo_data::leggi(text);
        QString errore;
        if (!text.isEmpty() && !day)
            errore = QStringLiteral("Data non valida");
        else if (day && !entro(*day))
            errore = fuoriIntervallo();
        m_data = day && errore.isEmpty() ? *day : QDate();
        if (m_data.isValid()) {
            // The calendar follows the text; its own selection change is not written back.
            const QScopedValueRollback guard(m_dalTesto, true);
            m_calendario->setSelectedDate(m_data);
        }
        m_calendario->segna(m_data);
        m_errore->setText(errore);
        if (m_ok)
            m_ok->setEnabled(m_data.isValid());
    }

    [[nodiscard]] bool entro(QDate day) const
    {
        return (!m_first.isValid() || day >= m_first) && (!m_last.isValid() || day <= m_last);
    }

    [[nodiscard]] QString fuoriIntervallo() const
    {
        if (m_first.isValid() && m_last.isValid())
            return QStringLiteral("Scegli una data dal %1 al %2").arg(Formato::giorno(m_first), Formato::giorno(m_last));
        if (m_first.isValid())
            return QStringLiteral("Scegli una data dal %1 in poi").arg(Formato::giorno(m_first));
        return QStringLiteral("Scegli una data fino al %1").arg(Formato::giorno(m_last));
    }

    QDate m_first;
    QDate m_last;
    QDate m_data;
    QLineEdit *m_testo;
    QLabel *m_errore;
    CalendarioTema *m_calendario;
    QPointer<QPushButton> m_ok;
    bool m_dalTesto = false;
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

std::optional<QDate> campo_data::leggi(const QString &text)
{
    // d/M/yyyy or d/M/yy with "/", "-" or "." between; or the digits alone, ddMMyyyy or ddMMyy.
    static const QRegularExpression separata(QStringLiteral("^(\\d{1,2})[/.\\-](\\d{1,2})[/.\\-](\\d{2}|\\d{4})$"));
    static const QRegularExpression cifre(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    const QString t = text.trimmed();
    QRegularExpressionMatch m = separata.match(t);
    if (!m.hasMatch())
        m = cifre.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(3).toInt();
    // A year of two digits is of this century.
    if (m.captured(3).size() == 2)
        year += 2000;
    const QDate day(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QCoro::Task<std::optional<QDate>> scegliData(QWidget *context, QDate initial, QDate first, QDate last, QString heading)
{
    auto *scelta = new SceltaData(initial, first, last);
    QVBoxLayout *layout = nullptr;
    QPointer<QDialog> dialog = pickerDialog(context, QStringLiteral("datePickerDialog"), heading, scelta, layout);
    scelta->collega(dialog);
    QDate chosen;
    QObject::connect(dialog.data(), &QDialog::accepted, dialog.data(), [&chosen, scelta] { chosen = scelta->data(); });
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
    setValueText(Formato::giorno(value));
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
