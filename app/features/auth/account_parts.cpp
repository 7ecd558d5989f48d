/*
 * Builds the small widgets and layouts shared by the account screens: brand heads, muted and error
 * labels, filled and flat buttons, a button spinner and a password eye action. Each helper gives
 * its widget an object name and, where styling differs, a "role" or "variant" property, so screen
 * stylesheets such as CambiaPasswordScreen's "QLabel#cpTitolo" can target them. Layouts are
 * returned unparented for the caller to add. Pairs like rotellaDelBottone with mostraAttesa, and
 * occhioPassword with mostraOcchio, are meant to be used together: the first creates, the second
 * updates state.
 */
#include "features/auth/account_parts.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/brand_wordmark.h"
#include "widgets/rotella.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace haccp::account {

// The stretches above and below the name column centre the wordmark and subtitle vertically
// against the symbol, and the column's stretch factor of 1 gives it all the width the symbol
// leaves free.
QHBoxLayout *testataMarchio(QWidget *symbol, qreal wordmarkSize, const QString &subtitleName, const QString &subtitle, int spacing,
                            QWidget *card)
{
    auto *head = new QHBoxLayout;
    head->setSpacing(spacing);
    head->addWidget(symbol);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    names->addWidget(new BrandWordmark(wordmarkSize, card));
    auto *sottotitolo = new QLabel(subtitle, card);
    sottotitolo->setObjectName(subtitleName);
    sottotitolo->setProperty("role", QStringLiteral("muted"));
    names->addWidget(sottotitolo);
    names->addStretch(1);
    head->addLayout(names, 1);
    return head;
}

// The title is returned empty: the caller sets its text. Plain text format keeps a user's name in
// that text from being read as rich text.
QLabel *testataCentrata(QVBoxLayout *column, const QString &titleName, QWidget *body)
{
    column->addWidget(new BrandSymbol(64, body), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *title = new QLabel(body);
    title->setObjectName(titleName);
    title->setAlignment(Qt::AlignCenter);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    return title;
}

QLabel *rigaMuta(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("muted"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *etichettaErrore(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("danger"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton *bottonePieno(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("filled"));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *bottonePiatto(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

Rotella *rotellaDelBottone(QPushButton *button, const QString &name)
{
    auto *spinner = new Rotella(20, Qt::white, button);
    spinner->setObjectName(name);
    return spinner;
}

// The text is cleared while busy and set back from `text` when not, so the caller must pass the
// label on every call. The spinner is re-centred each time because the button may have resized: a
// 200-wide button and a 20-wide spinner give x = (200 - 20) / 2 = 90.
void mostraAttesa(QPushButton *button, Rotella *spinner, bool busy, const QString &text)
{
    button->setEnabled(!busy);
    button->setText(busy ? QString() : text);
    spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
    spinner->setRunning(busy);
}

// The action starts with an empty icon; mostraOcchio must be called once to give it one, and
// connecting its trigger is left to the caller.
QAction *occhioPassword(QLineEdit *password, const QString &name)
{
    QAction *eye = password->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(name);
    return eye;
}

// `hidden` true masks the text and shows the "visibility" icon, the one offering to reveal it.
void mostraOcchio(QAction *eye, QLineEdit *password, bool hidden, QWidget *context)
{
    password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    eye->setIcon(materialIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), mutedOf(context)));
    eye->setToolTip(hidden ? QStringLiteral("Mostra la password") : QStringLiteral("Nascondi la password"));
}

} // namespace haccp::account
