#pragma once

#include <QString>
#include <QWidget>

namespace haccp {

// A screen whose content comes later: its page frame and title, with a short notice.
class PaginaSegnaposto : public QWidget {
    Q_OBJECT
public:
    enum class Cornice { Pagina, Nessuna };
    PaginaSegnaposto(const QString &nome, const QString &titolo, Cornice cornice = Cornice::Pagina,
                     QWidget *parent = nullptr);
    [[nodiscard]] QString titolo() const { return m_titolo; }

private:
    QString m_titolo;
};

} // namespace haccp
