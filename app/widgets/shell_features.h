#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// What the shell, its drawer and every page's bar open that belongs to a feature (the voice
// sheet, the lot scanner, the guided tour, the printer page, the video guides). The application
// root places one on the window and fills it in; widgets/ reaches features only through it. A hook
// left empty makes its control do nothing, so tests may build the shell without the features.
class ShellFeatures : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The one placed on the window that holds `context`, or none.
    [[nodiscard]] static ShellFeatures *of(const QWidget *context);

    // The voice sheet, from the bar's microphone or the wake word.
    std::function<QCoro::Task<>(QWidget *context)> apriComandoVocale;
    // A new lot scanner page, pushed by the bar's QR button.
    std::function<QWidget *()> nuovaScansioneLotto;
    // The wake word: whether it is listening (changes come as `ascoltoChanged`); start listening
    // with what to do on waking; stop.
    std::function<bool()> inAscolto;
    std::function<void(std::function<void()> alRisveglio)> avviaAscolto;
    std::function<void()> fermaAscolto;
    // The guided tour: start it from its first step; the step shown, none when it is off
    // (changes come as `tourChanged`).
    std::function<void(const QWidget *context)> avviaTour;
    std::function<std::optional<int>()> tappaTour;
    // The drawer's entries: a new printer settings page; whether video guides are published
    // (changes come as `guideChanged`) and their list.
    std::function<QWidget *()> nuovaPaginaStampante;
    std::function<bool()> ciSonoGuide;
    std::function<QCoro::Task<>(QWidget *context)> apriElencoGuide;

signals:
    void ascoltoChanged();
    void tourChanged();
    void guideChanged();
};

} // namespace haccp
