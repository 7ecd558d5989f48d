#pragma once

#include <QString>
#include <QWidget>

namespace haccp {

// Guards a page outside the shell: a back never leaves it by itself; it closes an open drawer
// first, otherwise it goes to `target`.
class IndietroVa : public QWidget {
    Q_OBJECT
public:
    IndietroVa(QString target, QWidget *page, QWidget *parent = nullptr);
    [[nodiscard]] QString target() const { return m_target; }
    [[nodiscard]] QWidget *page() const { return m_page; }

private:
    QString m_target;
    QWidget *m_page;
};

// Closes what the page holding `context` keeps open (its drawer); true when it closed something.
bool chiudiIlMenu(const QWidget *context);

} // namespace haccp
