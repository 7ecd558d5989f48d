#pragma once

#include <QString>
#include <QTime>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QAction;
class QLabel;
class QLineEdit;

namespace haccp {

namespace campo_orario {
// A time of day typed as H:MM or HH:MM, with optional seconds that are ignored; none otherwise.
[[nodiscard]] std::optional<QTime> leggi(const QString &text);
} // namespace campo_orario

// The message of an optional time field: none for an empty text or a readable time.
[[nodiscard]] std::optional<QString> erroreOrario(const QString &text);

// The optional due time of a task ("HH:MM", empty for "by the end of the day"). It cannot be
// typed into: the time comes from the picker, the clear button or the value the form puts in.
// Its label, message and what a change does belong to the form.
class CampoOrario : public QWidget {
    Q_OBJECT
public:
    CampoOrario(const QString &name, const QString &label, const QString &hint, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    // Sets the text without a `changed`.
    void setText(const QString &text);
    void setError(const QString &message);
    [[nodiscard]] QString error() const;
    [[nodiscard]] QLineEdit *edit() const { return m_edit; }

    // Opens the time picker at the field's time, or at 10:00.
    QCoro::Task<> scegli();

signals:
    // The user picked or cleared the time.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();

    QLabel *m_label;
    QLineEdit *m_edit;
    QLabel *m_error;
    QAction *m_clear;
    QAction *m_clock;
    bool m_picking = false;
};

} // namespace haccp
