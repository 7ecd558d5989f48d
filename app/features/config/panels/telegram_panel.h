#pragma once

#include "core/api/haccp_api.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace haccp {

class AppTimer;
class BottoneSalva;
class RotellaAttesa;
class StateScope;

// "Telegram": links the venue to the chat where the backend's bot sends its alarms. The bot's link
// is opened outside; the panel then polls until the backend has learned the chat.
class TelegramPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodoMs = 3000;
    static constexpr int kTickMassimi = 60;

    explicit TelegramPanel(QWidget *parent = nullptr);

    QCoro::Task<> carica(bool silenzioso = false);
    QCoro::Task<> collega(bool gruppo);
    void fermaAttesa();
    QCoro::Task<> prova(QPushButton *button);
    QCoro::Task<> scollega(QPushButton *button);
    QCoro::Task<> salva();
    [[nodiscard]] bool inAttesa() const { return m_attesa != nullptr; }
    [[nodiscard]] const TelegramConfig &config() const { return m_config; }

    // Only these schemes reach the system: a backend link must not open files or run programs.
    [[nodiscard]] static bool linkAmmesso(const QUrl &url);

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void tick();

    QPointer<StateScope> m_scope;
    bool m_loading = true;
    bool m_busy = false;
    QString m_error;
    TelegramConfig m_config;
    QPointer<AppTimer> m_attesa;
    int m_tick = 0;

    RotellaAttesa *m_spinner;
    QWidget *m_card;
    QLabel *m_noBot;
    QWidget *m_daCollegare;
    QLabel *m_hint;
    QProgressBar *m_progress;
    QWidget *m_collegato;
    QLabel *m_chatNome;
    QLabel *m_errore;
    QPushButton *m_manualeToggle;
    QWidget *m_manuale;
    QLineEdit *m_chatId;
    BottoneSalva *m_salva;
};

} // namespace haccp
