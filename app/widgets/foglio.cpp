/*
 * Builds the shared start of an editor sheet: it names the sheet, applies the field style sheet,
 * sets a column layout with 20 px side margins, and puts a 19 px bold heading first. Callers add
 * their own widgets to the returned column.
 */
#include "widgets/foglio.h"

#include "widgets/campo.h"

#include <QLabel>
#include <QVBoxLayout>

namespace haccp {

QLabel *titoloFoglio(const QString &name, const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(name);
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700;"));
    return title;
}

QVBoxLayout *colonnaFoglio(QWidget *sheet, const QString &name, const QString &titleName, const QString &title)
{
    sheet->setObjectName(name);
    sheet->setStyleSheet(campoStyleSheet());
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);
    column->addWidget(titoloFoglio(titleName, title, sheet));
    return column;
}

} // namespace haccp
