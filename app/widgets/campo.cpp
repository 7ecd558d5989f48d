/*
 * Builds one labelled text field as a column of widgets (label, line edit with an optional leading
 * icon, an optional help line and an error line hidden at first) and hands back pointers to its
 * parts in a `Campo`. `setFieldError` then works on that result: it swaps the help line for the
 * message and sets an `error` property on the edit. The style sheet from `campoStyleSheet` picks
 * out the labels by the `fieldLabel`, `fieldError` and `fieldHelp` properties that `campo` sets.
 */
#include "widgets/campo.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace haccp {

Campo campo(const QString &name, const QString &label, const QString &icon, QWidget *parent, const QString &help)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name + QStringLiteral("Box"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new QLabel(label, box);
    title->setObjectName(name + QStringLiteral("Etichetta"));
    title->setProperty("role", QStringLiteral("muted"));
    title->setProperty("fieldLabel", true);
    column->addWidget(title);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setMinimumHeight(44);
    // No action is added for an empty icon name; the icon's colour comes from `parent`, not from
    // `box`.
    if (!icon.isEmpty())
        edit->addAction(materialIcon(icon, mutedOf(parent)), QLineEdit::LeadingPosition)->setObjectName(name + QStringLiteral("Icona"));
    column->addWidget(edit);
    // Stays null when there is no help, and `setFieldError` checks it before touching it.
    QLabel *helpLabel = nullptr;
    if (!help.isEmpty()) {
        helpLabel = new QLabel(help, box);
        helpLabel->setObjectName(name + QStringLiteral("Aiuto"));
        helpLabel->setProperty("role", QStringLiteral("muted"));
        helpLabel->setProperty("fieldHelp", true);
        column->addWidget(helpLabel);
    }
    auto *error = new QLabel(box);
    error->setObjectName(name + QStringLiteral("Errore"));
    error->setProperty("role", QStringLiteral("danger"));
    error->setProperty("fieldError", true);
    // Plain text, so a message holding markup characters is shown literally.
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    // Stays hidden until `setFieldError` gives it a non-empty message.
    error->hide();
    column->addWidget(error);
    return {box, edit, error, helpLabel};
}

void campoPassword(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void setFieldError(const Campo &field, const QString &message)
{
    field.error->setText(message);
    field.error->setVisible(!message.isEmpty());
    // The message takes the help line's place while it is shown.
    if (field.help)
        field.help->setVisible(message.isEmpty());
    // Style sheets read dynamic properties only when a widget is polished, so without the
    // unpolish/polish pair a `[error="true"]` rule would not take effect.
    field.edit->setProperty("error", !message.isEmpty());
    field.edit->style()->unpolish(field.edit);
    field.edit->style()->polish(field.edit);
}

QString campoStyleSheet()
{
    return QStringLiteral("QLabel[fieldLabel=\"true\"] { font-size: 13px; font-weight: 600; }"
                          "QLabel[fieldError=\"true\"] { font-size: 12px; padding-left: 2px; }"
                          "QLabel[fieldHelp=\"true\"] { font-size: 12px; padding-left: 2px; }");
}

} // namespace haccp
