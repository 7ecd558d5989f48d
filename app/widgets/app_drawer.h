#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class QToolButton;
class QVBoxLayout;

namespace haccp {

struct Modulo;

// The navigation drawer: identity header, Home, the areas with their show/hide buttons, the
// management entries, printer, tour, video guides, sign-out and the version.
class AppDrawer : public QWidget {
    Q_OBJECT
public:
    explicit AppDrawer(std::function<void()> azioneIntestazione, QWidget *parent = nullptr);

    // "Versione 1.2.3 (build 45)".
    [[nodiscard]] static QString versione();
    // Whether a save of the hidden entries is running (the eye buttons are disabled meanwhile).
    [[nodiscard]] bool salvataggioInCorso() const { return m_saving; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void attach();
    void render();
    void closeDrawer();
    void goTo(const QString &path);
    QCoro::Task<> toggle(QString chiave);
    QCoro::Task<> esci();

    std::function<void()> m_azioneIntestazione;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QList<QPointer<QToolButton>> m_eyes;
    bool m_attached = false;
    bool m_saving = false;
    bool m_rendering = false;
    // The control that gets the focus back once a save ends.
    QString m_fuocoDopo;
};

} // namespace haccp
