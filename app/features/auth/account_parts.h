#pragma once

#include <QString>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace haccp {

class Rotella;

namespace account {

// The head of the sign-in cards: the brand's mark (`symbol`, already made) beside its name over
// the muted line `subtitle`, named `subtitleName`.
QHBoxLayout *testataMarchio(QWidget *symbol, qreal wordmarkSize, const QString &subtitleName, const QString &subtitle, int spacing,
                            QWidget *card);
// The head of the centred account pages: the brand's mark, then a centred title named `titleName`.
QLabel *testataCentrata(QVBoxLayout *column, const QString &titleName, QWidget *body);
// A centred muted line.
QLabel *rigaMuta(const QString &name, const QString &text, QWidget *parent);
// The page's failure, in the danger colour.
QLabel *etichettaErrore(const QString &name, QWidget *parent);

// The filled button of a form, 48 high.
QPushButton *bottonePieno(const QString &name, const QString &text, QWidget *parent);
// A flat button of a text alone.
QPushButton *bottonePiatto(const QString &name, const QString &text, QWidget *parent);
// The white spinner that stands in the middle of a filled button while it waits.
Rotella *rotellaDelBottone(QPushButton *button, const QString &name);
// While busy the button is disabled and shows the spinner in place of `text`.
void mostraAttesa(QPushButton *button, Rotella *spinner, bool busy, const QString &text);

// The eye at the end of a password field that shows or hides what is typed.
QAction *occhioPassword(QLineEdit *password, const QString &name);
void mostraOcchio(QAction *eye, QLineEdit *password, bool hidden, QWidget *context);

} // namespace account

} // namespace haccp
