#pragma once

#include "core/state/state.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class KeywordSpotter;
class MicrophonePermission;
class ModelDownloader;

// The hands-free wake-word listener: while it is enabled, nothing else holds the microphone and
// the application is in the foreground, a native keyword spotter listens for "ehi ulma" and its
// wake callback opens the voice sheet. No platform we build for has a native spotter (on Windows
// the listener is inert by design), so the program never enables it; it stays idle, and pausing
// and resuming change nothing visible.
class EhiUlma : public StateHolder {
    Q_OBJECT
public:
    static constexpr auto kCartellaModello = "vosk-model-small-it-0.22";
    static constexpr double kSoglia = 0.5;
    static constexpr auto kVocabolario = ":/voce/vocabolario.txt";

    struct Servizi {
        KeywordSpotter *spotter = nullptr;
        MicrophonePermission *microfono = nullptr;
        ModelDownloader *downloader = nullptr;
        // The application-support folder; the model goes under its "vosk".
        QString cartellaSupporto;
        // Where the model archive is fetched (https only) and its pinned SHA-256 in hex.
        QString indirizzoModello;
        QString sha256Modello;
    };

    // The process has one, `istanza()`; tests make their own over fakes.
    explicit EhiUlma(Servizi servizi, QObject *parent = nullptr);

    [[nodiscard]] static EhiUlma &istanza();

    [[nodiscard]] bool abilitato() const { return m_abilitato; }
    void setAbilitato(bool abilitato);
    // The spotter runs.
    [[nodiscard]] bool inAscolto() const { return m_inAscolto; }
    // 0..1 while the model downloads, none otherwise.
    [[nodiscard]] std::optional<double> progressoModello() const { return m_progressoModello; }
    [[nodiscard]] int pause() const { return m_pausa; }

    // Opens the voice sheet when a wake phrase is heard; set by the app shell.
    void setAlRisveglio(std::function<void()> callback) { m_alRisveglio = std::move(callback); }
    // Called once by the app shell after setting the callback. Nothing to start here: no native
    // spotter is registered on these platforms, so nothing enables the listener.
    QCoro::Task<> inizia() { co_return; }

    // Every pausa (the voice sheet, a recipe read aloud) is paired with one riprendi; the
    // spotter restarts only when the last one resumes.
    void pausa();
    void riprendi();

    // The phrases to spot, as a JSON array, from a vocabulary with one phrase per line.
    [[nodiscard]] static QString grammaticaDa(const QString &vocabolario);
    // The model folder, downloading and unpacking the model first when it is not ready.
    QCoro::Task<QString> modello();

private:
    void alCambioStato(Qt::ApplicationState stato);
    void aggiorna();
    QCoro::Task<> avvia();
    QCoro::Task<> ferma();
    QString grammatica();
    void setInAscolto(bool inAscolto);
    void setProgresso(std::optional<double> progresso);

    Servizi m_servizi;
    std::function<void()> m_alRisveglio;
    bool m_abilitato = false;
    bool m_inAscolto = false;
    std::optional<double> m_progressoModello;
    int m_pausa = 0;
    bool m_appAttiva = true;
    // A start is on its way: the update waits for its end instead of starting a second one.
    bool m_avvio = false;
    std::optional<QString> m_grammatica;
};

} // namespace haccp
