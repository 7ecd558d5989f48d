/*
 * Builds the pair of save buttons at the foot of a label form and switches them between idle and
 * saving. bottoniSalva creates a right-aligned row with an outlined and a filled button, plus a
 * hidden spinner parented to the first. mostra is then called on each redraw: it enables or
 * disables both buttons, repaints their icons in the context's theme colours and centres the
 * spinner over the first button while saving.
 */
#include "features/expiry/bottoni_salva.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace haccp {

namespace {

// The buttons get no text: the label goes only into the tooltip and accessible name, so the icon
// set later by mostra is all they show, inside a 58×52 minimum area.
QPushButton *bottone(const QString &name, const QString &variant, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("variant", variant);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setMinimumSize(58, 52);
    b->setIconSize(QSize(24, 24));
    return b;
}

} // namespace

BottoniSalva bottoniSalva(const QString &prefisso, QWidget *parent)
{
    BottoniSalva b;
    b.riga = new QHBoxLayout;
    b.riga->setSpacing(10);
    b.riga->addStretch(1);
    b.salva = bottone(prefisso + QStringLiteral("Salva"), QStringLiteral("outlined"), QStringLiteral("Salva"), parent);
    // The spinner is a child of the Salva button, so it moves in that button's coordinates; it
    // ignores the mouse, so clicks still reach the button.
    b.rotella = new RotellaAttesa(20, {}, b.salva);
    b.rotella->setObjectName(prefisso + QStringLiteral("SalvaRotella"));
    b.rotella->setAttribute(Qt::WA_TransparentForMouseEvents);
    b.rotella->hide();
    b.salvaStampa = bottone(prefisso + QStringLiteral("SalvaStampa"), QStringLiteral("filled"), QStringLiteral("Salva e stampa etichetta"),
                            parent);
    b.riga->addWidget(b.salva);
    b.riga->addWidget(b.salvaStampa);
    return b;
}

void BottoniSalva::mostra(bool salvando, const QWidget *context) const
{
    const ThemeColors &c = themeColors(isDarkContext(context));
    // While saving, the focus waits on the sheet rather than on the page behind it.
    QWidget *sheet = BottomSheet::of(salva);
    QWidget *holder = sheet ? sheet : salva->window();
    abilitaTenendoIlFuoco(salva, !salvando, holder);
    abilitaTenendoIlFuoco(salvaStampa, !salvando, holder);
    // Salva's icon is dropped while saving so the spinner shows alone in its place; the print icon
    // always stays.
    salva->setIcon(salvando ? QIcon() : materialIcon(QStringLiteral("save"), c.accent, 24));
    salvaStampa->setIcon(materialIcon(QStringLiteral("print"), c.onAccent, 24));
    // Recentred on every call because the button may have been resized since the spinner was made;
    // a 58×52 button with a 20×20 spinner puts it at (19, 16).
    rotella->move((salva->width() - rotella->width()) / 2, (salva->height() - rotella->height()) / 2);
    rotella->setVisible(salvando);
}

} // namespace haccp
