/*
 * Builds a placeholder screen: a centred title and a muted "in preparazione" notice, placed either
 * inside a ContentScaffold titled with the same text or bare, filling the widget with no margins.
 */
#include "widgets/pagina_segnaposto.h"

#include "widgets/app_scaffold.h"

#include <QLabel>
#include <QVBoxLayout>

namespace haccp {

PaginaSegnaposto::PaginaSegnaposto(const QString &nome, const QString &titolo, Cornice cornice, QWidget *parent)
    : QWidget(parent), m_titolo(titolo)
{
    setObjectName(nome);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    // The stretches are 1 above and 2 below, so the text block sits about a third of the way down
    // the free space rather than at its middle.
    column->addStretch(1);
    auto *title = new QLabel(titolo, body);
    title->setObjectName(QStringLiteral("segnapostoTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    auto *notice = new QLabel(QStringLiteral("Questa sezione è in preparazione."), body);
    notice->setProperty("role", QStringLiteral("muted"));
    notice->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(notice);
    column->addStretch(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (cornice == Cornice::Pagina)
    {
        ScaffoldArgs args;
        args.title = titolo;
        layout->addWidget(new ContentScaffold(body, args));
    }
    else
        layout->addWidget(body);
}

} // namespace haccp
