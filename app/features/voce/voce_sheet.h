#pragma once

#include "features/voce/comando_vocale.h"
#include "features/voce/frasi_voce.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class BottoneRotella;
class CampiVoce;
class DiscoMicrofono;
class DueRighe;
class SchedaCliccabile;
class StateScope;
class VoceServizi;
class VoceSheetState;

// Makes the lookups and actions of one sheet; `contesto` is the sheet.
using CreaServiziVoce = std::function<std::unique_ptr<VoceServizi>(StateScope &scope, QWidget *contesto)>;

// Opens the voice-command sheet on the root navigator and completes when it is closed; the
// wake-word listener pauses meanwhile.
QCoro::Task<> apriComandoVocale(QWidget *context);
// The same over other lookups and actions (tests).
QCoro::Task<> apriComandoVocale(QWidget *context, CreaServiziVoce crea);

// The title of a command type; "Cosa vuoi fare?" without one.
[[nodiscard]] QString titoloComando(std::optional<TipoComando> tipo);
// The text of the question asked, for the command in hand.
[[nodiscard]] QString testoDomanda(std::optional<Domanda> domanda, std::optional<TipoComando> tipo);
// The text of the confirm button for the command as it stands.
[[nodiscard]] QString testoBottone(const VoceSheetState &stato);

// The voice sheet: the header with the microphone, the command cards and the written command
// without a command, the editor of the command's type with one, what is still missing, and the
// cancel and confirm buttons. It draws its state and keeps nothing of its own.
class VoceSheet : public QWidget {
    Q_OBJECT
public:
    VoceSheet(StateScope &scope, const CreaServiziVoce &crea, QWidget *parent = nullptr);
    ~VoceSheet() override;

    [[nodiscard]] VoceSheetState &stato() { return *m_stato; }
    [[nodiscard]] VoceServizi &servizi() { return *m_servizi; }

    // What choosing a command card does: the command becomes the one in hand, what it needs is
    // loaded and, when recognition is ready, the conversation asks for what is missing.
    QCoro::Task<> scegliTipo(TipoComando tipo);
    // Reads the written command.
    QCoro::Task<> inviaScritto();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void costruisci();
    QWidget *costruisciTestata();
    QWidget *costruisciComandi();
    void render();
    void renderTestata();
    void aggiornaEditor();
    void applicaColori();

    std::unique_ptr<VoceServizi> m_servizi;
    std::unique_ptr<VoceSheetState> m_stato;
    bool m_avviato = false;

    DiscoMicrofono *m_disco = nullptr;
    QToolButton *m_microfono = nullptr;
    QLabel *m_titolo = nullptr;
    DueRighe *m_sottotitolo = nullptr;
    QLabel *m_avviso = nullptr;
    QWidget *m_comandi = nullptr;
    QList<SchedaCliccabile *> m_schede;
    QLineEdit *m_scritto = nullptr;
    QWidget *m_divisore = nullptr;
    QVBoxLayout *m_postoEditor = nullptr;
    QPointer<CampiVoce> m_editor;
    std::optional<TipoComando> m_tipoEditor;
    QLabel *m_manca = nullptr;
    QPushButton *m_annulla = nullptr;
    BottoneRotella *m_conferma = nullptr;
};

} // namespace haccp
