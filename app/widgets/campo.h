#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace haccp {

// A text field of the account forms: its label above, the validator's message (or a fixed help
// line) below. The field is named `name`; its label, icon and message add "Etichetta", "Icona"
// and "Errore" to it.
struct Campo {
    QWidget *box;
    QLineEdit *edit;
    QLabel *error;
    QLabel *help = nullptr;
};

[[nodiscard]] Campo campo(const QString &name, const QString &label, const QString &icon, QWidget *parent,
                          const QString &help = {});
// Hides what is typed in a password field and keeps it from the input method's memory.
void campoPassword(QLineEdit *edit);
// Shows the message under the field (none hides it) and marks the field.
void setFieldError(const Campo &field, const QString &message);
// The style of the labels and messages made by `campo`, for the screen that holds them.
[[nodiscard]] QString campoStyleSheet();

} // namespace haccp
