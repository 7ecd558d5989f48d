#pragma once

#include <QDate>
#include <QFrame>
#include <QTime>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLabel;

namespace haccp {

namespace campo_data {
// A day typed as d/M/yyyy or d/M/yy (a two-digit year is 20yy), with "/", "-" or "." between, or
// as the digits alone (ddMMyyyy, ddMMyy); none otherwise, and none for a day that does not exist.
[[nodiscard]] std::optional<QDate> leggi(const QString &text);
} // namespace campo_data

// The date picker over the window of `context`: the chosen date, or none when cancelled. The date
// is typed (see campo_data::leggi) or chosen in the calendar, which follows the text; a day that
// does not exist or lies outside [first, last] is refused with its reason, OK staying off.
QCoro::Task<std::optional<QDate>> scegliData(QWidget *context, QDate initial, QDate first, QDate last,
                                             QString heading = {});
// The time picker (hours and minutes): the chosen time, or none when cancelled.
QCoro::Task<std::optional<QTime>> scegliOra(QWidget *context, QTime initial, QString heading = {});

// A read-only field that opens a picker when tapped; it never changes its own value: the form
// gives it the new one.
class PickerTile : public QFrame {
    Q_OBJECT
public:
    [[nodiscard]] QString label() const;
    [[nodiscard]] QString valueText() const;

signals:
    void tapped();

protected:
    PickerTile(const QString &label, const QString &icon, QWidget *parent);
    void setValueText(const QString &text);
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_label;
    QLabel *m_value;
    QLabel *m_icon;
    QString m_iconName;
    bool m_restyling = false;
};

class DateFieldTile : public PickerTile {
    Q_OBJECT
public:
    using OnChange = std::function<void(QDate)>;
    DateFieldTile(QString label, QDate value, OnChange onChange, QDate first, QDate last, QWidget *parent = nullptr);

    [[nodiscard]] QDate value() const { return m_value; }
    void setValue(QDate value);
    void setRange(QDate first, QDate last);
    [[nodiscard]] QDate first() const { return m_first; }
    [[nodiscard]] QDate last() const { return m_last; }

private:
    QCoro::Task<> pick();
    QDate m_value;
    OnChange m_onChange;
    QDate m_first;
    QDate m_last;
};

class TimeFieldTile : public PickerTile {
    Q_OBJECT
public:
    using OnChange = std::function<void(QTime)>;
    TimeFieldTile(QString label, QTime value, OnChange onChange, QWidget *parent = nullptr);

    [[nodiscard]] QTime value() const { return m_value; }
    void setValue(QTime value);

private:
    QCoro::Task<> pick();
    QTime m_value;
    OnChange m_onChange;
};

} // namespace haccp
