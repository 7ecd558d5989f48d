#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace haccp {

// A heading of the editors' sheets.
QLabel *titoloFoglio(const QString &name, const QString &text, QWidget *parent);
// An editor sheet named `name`, styled for its fields: its column, which starts with the heading.
QVBoxLayout *colonnaFoglio(QWidget *sheet, const QString &name, const QString &titleName, const QString &title);

} // namespace haccp
