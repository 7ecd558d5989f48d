/*
 * Shows the printer settings once a StateScope is found among the ancestors, choosing its content
 * by role. A manager gets the full printer tab; anyone else gets a scrolling column with a note
 * and the NIIMBOT panel. Either body is wrapped in Leggibile and a ContentScaffold, and the whole
 * content is replaced when the user's role flips.
 */
#include "features/printer/impostazioni_stampante_page.h"

#include "core/auth/auth_controller.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/config/niimbot_panel.h"
#include "features/config/printer_tab.h"
#include "widgets/app_scaffold.h"
#include "widgets/leggibile.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace haccp {

ImpostazioniStampantePage::ImpostazioniStampantePage(bool avviaScansione, QWidget *parent)
    : QWidget(parent), m_avviaScansione(avviaScansione)
{
    setObjectName(QStringLiteral("ImpostazioniStampantePage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

bool ImpostazioniStampantePage::event(QEvent *event)
{
    // The scope is looked up on reparenting or on showing, until found; the auth connection and
    // first build happen only once.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope) {
            connect(&m_scope->authController(), &StateHolder::changed, this, &ImpostazioniStampantePage::build);
            build();
        }
    }
    return QWidget::event(event);
}

void ImpostazioniStampantePage::build()
{
    const auto &user = m_scope->authController().state().user;
    // m_manager starts at -1, so the first build always runs; later auth changes rebuild only when
    // the role flips between 0 and 1.
    const int manager = user && user->canManage() ? 1 : 0;
    if (manager == m_manager)
        return;
    m_manager = manager;
    // The old content is deleted later, while the new one is added right away below it.
    if (m_content)
        m_content->deleteLater();
    QWidget *body = nullptr;
    if (manager) {
        body = new PrinterTab(m_avviaScansione);
    } else {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("stampanteBluetoothScorri"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *column = new QWidget;
        auto *l = new QVBoxLayout(column);
        l->setContentsMargins(16, 12, 16, 24);
        l->setSpacing(12);
        auto *note = new QLabel(QStringLiteral("La Niimbot si collega a questo telefono: cercala e sceglila qui. La stampante di rete del locale "
                                               "la imposta il titolare."),
                                column);
        note->setObjectName(QStringLiteral("stampanteBluetoothNota"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("font-size: 13px; color: palette(midlight);"));
        l->addWidget(note);
        // The scan flag given at construction goes to whichever body is built, PrinterTab or
        // NiimbotPanel.
        l->addWidget(new NiimbotPanel(m_avviaScansione, column));
        l->addStretch(1);
        scroll->setWidget(column);
        body = scroll;
    }
    ScaffoldArgs args;
    args.title = manager ? QStringLiteral("Stampante") : QStringLiteral("Stampante Bluetooth");
    args.voceEScansione = false;
    m_content = new ContentScaffold(new Leggibile(body), args, this);
    m_layout->addWidget(m_content);
}

} // namespace haccp
