#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace haccp {

class StateScope;

// The printer settings page: the whole printer tab for a manager, the NIIMBOT panel alone for
// anyone else. Rebuilt when the signed-in user changes.
class ImpostazioniStampantePage : public QWidget {
    Q_OBJECT
public:
    explicit ImpostazioniStampantePage(bool avviaScansione, QWidget *parent = nullptr);
    [[nodiscard]] bool avviaScansione() const { return m_avviaScansione; }
    [[nodiscard]] bool perGestore() const { return m_manager == 1; }

protected:
    bool event(QEvent *event) override;

private:
    void build();

    bool m_avviaScansione;
    QPointer<StateScope> m_scope;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    int m_manager = -1;
};

} // namespace haccp
