#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class BottoneSalva;
class RotellaAttesa;
class StateScope;

// "Posta": the outgoing-mail settings every venue's mails leave with. The stored password never
// comes back into the panel: only whether one is stored.
class PostaPanel : public QWidget {
    Q_OBJECT
public:
    explicit PostaPanel(QWidget *parent = nullptr);

    QCoro::Task<> carica();
    QCoro::Task<> salva();
    QCoro::Task<> prova();

protected:
    bool event(QEvent *event) override;

private:
    void render();
    QLineEdit *campo(const QString &name, const QString &label, const QString &hint, QWidget *parent);

    QPointer<StateScope> m_scope;
    bool m_passwordSalvata = false;
    std::optional<bool> m_pronta;
    QString m_error;
    bool m_saving = false;
    bool m_testing = false;

    RotellaAttesa *m_spinner;
    QWidget *m_card;
    QLabel *m_errore;
    QWidget *m_stato;
    QLabel *m_statoIcona;
    QLabel *m_statoTesto;
    QLineEdit *m_user;
    QLineEdit *m_pass;
    QLabel *m_passNota;
    QLineEdit *m_from;
    QLineEdit *m_replyTo;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QCheckBox *m_secure;
    QPushButton *m_prova;
    BottoneSalva *m_salva;
};

} // namespace haccp
