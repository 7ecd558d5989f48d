/*
 * Lets the venue pick its weekly closing days as seven toggle chips and stores them through the
 * HACCP API. Once the panel finds its StateScope, it loads the stored days into m_saved and a
 * working copy into m_selected. Chip clicks change only the copy, and Salva is enabled when the
 * two differ. Saving sends the sorted copy, takes the server's answer as the new stored set and
 * notifies the scope that activities changed. render derives every visible state (loading, load
 * error with retry, editing, saving, save error) from these fields.
 */
#include "features/config/panels/chiusura_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/flow_layout.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

namespace {

// Day names from Monday to Sunday. Chip d carries day number d + 1, so lunedì is 1 and domenica is
// 7.
const QStringList kGiorni = {QStringLiteral("lunedì"),  QStringLiteral("martedì"), QStringLiteral("mercoledì"), QStringLiteral("giovedì"),
                             QStringLiteral("venerdì"), QStringLiteral("sabato"),  QStringLiteral("domenica")};

} // namespace

ChiusuraPanel::ChiusuraPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChiusuraPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = admin::scrollLista(QStringLiteral("chiusuraScorri"), this);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(16, 12, 16, 24);
    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("chiusuraScheda"));
    card->setProperty("card", true);
    page->addWidget(card);
    page->addStretch(1);
    scroll->setWidget(content);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto *icon = new QLabel(card);
    setIconPixmap(icon, QStringLiteral("event_busy"), accentOf(this), 22);
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Giorni di chiusura"), card);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addWidget(config::nota(QStringLiteral("chiusuraNota"),
                                   QStringLiteral("Nei giorni in cui il locale è chiuso non ci sono pulizie né controlli di temperatura "
                                                  "giornalieri da fare, quindi nemmeno ritardi. Le pulizie settimanali e mensili restano: si "
                                                  "possono fare in un altro giorno."),
                                   card));
    m_attesa = new RotellaAttesa(28, {}, card);
    m_attesa->setObjectName(QStringLiteral("chiusuraAttesa"));
    column->addWidget(m_attesa, 0, Qt::AlignHCenter);
    m_chips = new QWidget(card);
    m_chips->setObjectName(QStringLiteral("chiusuraGiorni"));
    auto *flow = new FlowLayout(m_chips, 8);
    for (int d = 0; d < kGiorni.size(); ++d) {
        auto *chip = new QPushButton(kGiorni.at(d), m_chips);
        chip->setObjectName(QStringLiteral("chiusuraGiorno%1").arg(d + 1));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, d] { toggle(d + 1); });
        flow->addWidget(chip);
        m_chipButtons.append(chip);
    }
    column->addWidget(m_chips);
    // The chip style sheet is rebuilt whenever the theme changes, so the borders, the checked fill
    // made from the accent and the keyboard-focus border follow dark and light mode.
    onThemeChange(this, [this] {
        const ThemeColors &tc = themeColors(isDarkContext(this));
        m_chips->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 12px; background: transparent; }"
                                              "QPushButton:checked { background: %2; border-color: %3; font-weight: 600; }"
                                              "QPushButton[focusTastiera=\"true\"] { border: 2px solid %3; }"
                                              "QPushButton:disabled { color: %4; }")
                                   .arg(tc.border.name(), rgbaCss(tc.accent, 0.16), tc.accent.name(), tc.muted.name()));
    });
    column->addWidget(config::nota(QStringLiteral("chiusuraNotaStraordinaria"),
                                   QStringLiteral("Per una chiusura straordinaria (ferie, un giorno di festa) non serve cambiare qui: dai ritardi "
                                                  "tocca l'attività e scegli «Locale chiuso»."),
                                   card));
    m_errore = new QLabel(card);
    m_errore->setObjectName(QStringLiteral("chiusuraErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setProperty("role", QStringLiteral("danger"));
    column->addWidget(m_errore);
    m_riprova = new QPushButton(QStringLiteral("Riprova"), card);
    m_riprova->setObjectName(QStringLiteral("chiusuraRiprova"));
    m_riprova->setFlat(true);
    m_riprova->setStyleSheet(QStringLiteral("QPushButton { color: palette(highlight); font-weight: 600; padding: 6px 10px; }"));
    m_riprova->setCursor(Qt::PointingHandCursor);
    connect(m_riprova, &QPushButton::clicked, this, [this] { spawn(carica()); });
    column->addWidget(m_riprova, 0, Qt::AlignLeft);
    m_salva = new BottoneSalva(QStringLiteral("chiusuraSalva"), card);
    m_salva->setMinimumWidth(140);
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(salva()); });
    column->addWidget(m_salva, 0, Qt::AlignRight);
    render();
}

bool ChiusuraPanel::event(QEvent *event)
{
    // Loading starts the first time a scope is found, on reparenting or on show; later events do
    // not reload.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope)
            spawn(carica());
    }
    return QWidget::event(event);
}

void ChiusuraPanel::toggle(int day)
{
    // Toggling a day is a set insert or remove; nothing is stored until Salva.
    if (m_selected.contains(day))
        m_selected.remove(day);
    else
        m_selected.insert(day);
    render();
}

void ChiusuraPanel::render()
{
    const bool loaded = m_saved.has_value();
    // While loading, only the spinner shows. After a failed first load, the chips appear disabled
    // next to the error and Riprova, and Riprova stays hidden once data is loaded.
    m_attesa->setVisible(!loaded && m_error.isEmpty());
    m_chips->setVisible(loaded || !m_error.isEmpty());
    for (int d = 0; d < m_chipButtons.size(); ++d) {
        QPushButton *chip = m_chipButtons.at(d);
        chip->setChecked(m_selected.contains(d + 1));
        // Chips accept clicks only with data loaded and no save running.
        chip->setEnabled(loaded && !m_saving);
    }
    m_errore->setText(m_error);
    m_errore->setVisible(!m_error.isEmpty());
    m_riprova->setVisible(!m_error.isEmpty() && !loaded);
    m_salva->setBusy(m_saving);
    // Turned off with the focus, "Salva" would hand it to the next control of the window, the
    // page's back arrow among them: the card keeps it.
    abilitaTenendoIlFuoco(m_salva, loaded && !m_saving && m_selected != *m_saved, m_salva->parentWidget());
}

QCoro::Task<> ChiusuraPanel::carica()
{
    if (!m_scope)
        co_return;
    QPointer<ChiusuraPanel> self(this);
    // The error is cleared and the panel redrawn first, so a retry shows the spinner again instead
    // of the old error.
    m_error.clear();
    render();
    const auto api = m_scope->haccpApi();
    try {
        // The panel may be gone after the await, so members are touched only while the guard is
        // set. On success the working copy is reset to the stored days.
        const QList<int> days = co_await api->giorniChiusura();
        if (!self)
            co_return;
        m_saved = QSet<int>(days.cbegin(), days.cend());
        m_selected = *m_saved;
    } catch (...) {
        if (!self)
            co_return;
        // A failed load leaves m_saved as it was, which render turns into the error and retry
        // state when nothing was loaded.
        m_error = ApiClient::errMessage(std::current_exception());
    }
    render();
}

QCoro::Task<> ChiusuraPanel::salva()
{
    if (!m_scope || m_saving || !m_saved)
        co_return;
    // Seven selected days is refused before any request, as the venue must stay open at least one
    // day. The check uses the set size, so it counts distinct days.
    if (m_selected.size() >= 7) {
        m_error = QStringLiteral("Il locale non può essere chiuso tutti i giorni.");
        render();
        co_return;
    }
    QPointer<ChiusuraPanel> self(this);
    QPointer<StateScope> scope(m_scope);
    m_saving = true;
    m_error.clear();
    render();
    // The set has no order, so the days are sorted before sending: a selection of {7, 1} goes out
    // as [1, 7].
    QList<int> days(m_selected.cbegin(), m_selected.cend());
    std::sort(days.begin(), days.end());
    const auto api = m_scope->haccpApi();
    try {
        const QList<int> stored = co_await api->salvaGiorniChiusura(days);
        if (!self)
            co_return;
        // The server's returned list becomes the stored set. m_selected stays as chosen, so Salva
        // is enabled again only if the two differ.
        m_saved = QSet<int>(stored.cbegin(), stored.cend());
        // Other views are notified only if the scope still exists after the await.
        if (scope)
            notifyAttivitaChanged(*scope);
        showAppSnack(self, QStringLiteral("Giorni di chiusura salvati"));
    } catch (...) {
        if (!self)
            co_return;
        // A save error keeps the selection and is prefixed so it reads apart from a load error.
        // With data loaded, Riprova stays hidden.
        m_error = QStringLiteral("Non salvato: ") + ApiClient::errMessage(std::current_exception());
    }
    m_saving = false;
    render();
}

} // namespace haccp
