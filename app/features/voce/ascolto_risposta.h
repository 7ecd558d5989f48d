#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class Clock;
class SpeechRecognizer;

// What hearing an answer reads from the voice sheet and shows on it.
class OrecchioVoce {
public:
    virtual ~OrecchioVoce() = default;
    // The sheet is open.
    [[nodiscard]] virtual bool aperto() const = 0;
    // The conversation runs.
    [[nodiscard]] virtual bool attivo() const = 0;
    // The recognition locale; none for the platform's default.
    [[nodiscard]] virtual std::optional<QString> lingua() const = 0;
    virtual void setAscoltando(bool ascoltando) = 0;
    virtual void setSentito(const QString &parole) = 0;
    virtual void setLivello(double livello) = 0;
};

// Hears one spoken answer: an 8-second window of listening passes of the recogniser, each ended
// by a final result, silence, a status, an error, the 25-second limit, or early, a short delay
// after a partial result that already answers the question.
class AscoltoRisposta : public QObject {
    Q_OBJECT
public:
    static constexpr int kFinestraMs = 8000;
    static constexpr int kTraPassateMs = 300;
    static constexpr int kRestanteMinimoMs = 1000;
    static constexpr int kLimiteAscoltoMs = 20000;
    static constexpr int kPausaMinimaMs = 3000;
    static constexpr int kLimitePassataMs = 25000;
    static constexpr int kDopoStatoMs = 400;

    // Given the words heard so far, the delay after which they are taken as the answer; none
    // while they do not answer yet.
    using Pronta = std::function<std::optional<int>(const QString &parole)>;

    struct Passata {
        std::optional<QString> parole;
        // Another pass may follow (no words, and no error or a harmless one).
        bool ancora = false;
    };

    AscoltoRisposta(Clock &clock, SpeechRecognizer &dettatura, OrecchioVoce &orecchio, QObject *parent = nullptr);

    // The words of one answer, or none. `ancora`, when given, must also hold for another pass to
    // follow (the caller is still the one the answer is for).
    QCoro::Task<std::optional<QString>> ascolta(Pronta pronta, std::function<bool()> ancora = {});
    QCoro::Task<Passata> ascoltaUnaVolta(Pronta pronta, int restanteMs);

    // The phrases the recogniser is told to expect.
    [[nodiscard]] static const QStringList &frasiContesto();
    // Errors after which another pass may follow within the window.
    [[nodiscard]] static bool erroreRipetibile(const QString &errore);

private:
    Clock &m_clock;
    SpeechRecognizer &m_dettatura;
    OrecchioVoce &m_orecchio;
    // Passes started so far: only the latest may stop the recogniser when it ends.
    int m_passate = 0;
};

} // namespace haccp
