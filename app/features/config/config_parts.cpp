/*
 * Builds the shared frame of a configuration tab and the helpers its panels use. PannelloConfig
 * stacks a spinner, an error card, an empty card and a painted list in one scrolling column.
 * mostraAttesa, mostraErrore and mostraRighe each leave one of these visible, and a round "+"
 * button floats over the bottom right corner. The panel finds the StateScope above it lazily, on a
 * parent change or a show, and passes it to the subclass's collega. The config namespace adds
 * delete and reactivate flows that hold a per-record write turn across a confirmation and a
 * backend call, plus small form widgets.
 */
#include "features/config/config_parts.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/state/data_refresh.h"
#include "widgets/app_snack.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "widgets/app_icons.h"
#include "widgets/conferma.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/tasto_aggiorna.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace haccp {

namespace {

// How far a wheel pull past the top of the list reloads it, in wheel units (two notches).
constexpr int kFab = 56;

} // namespace

PannelloConfig::PannelloConfig(const QString &prefix, const QString &vuoto, const QString &nuovo, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = admin::scrollLista(prefix + QStringLiteral("Scorri"), this);
    // The pull reaches ricarica through a lambda that runs later, so the subclass's override is
    // called even though the hook is installed inside the base constructor, where a direct virtual
    // call would not dispatch to it.
    tiraPerAggiornare(m_scroll, [this] { ricarica(); });
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // The bottom margin of 88 is the button's 56, plus its 16 offset from the edge, plus 16 more,
    // so the last row can scroll clear of the floating button.
    column->setContentsMargins(16, 12, 16, 88);
    column->setSpacing(8);
    // The spinner with some room above it, gone with it.
    m_attesa = new QWidget(content);
    auto *attesa = new QVBoxLayout(m_attesa);
    attesa->setContentsMargins(0, 40, 0, 0);
    auto *rotella = new RotellaAttesa(32, {}, m_attesa);
    rotella->setObjectName(prefix + QStringLiteral("Attesa"));
    attesa->addWidget(rotella, 0, Qt::AlignHCenter);
    column->addWidget(m_attesa);
    m_errore = admin::schedaErrore(prefix + QStringLiteral("Errore"), {}, content);
    // The card's text label is found by the name prefix plus "ErroreTesto"; mostraErrore writes
    // the message through this pointer.
    m_erroreTesto = m_errore->findChild<QLabel *>(prefix + QStringLiteral("ErroreTesto"));
    column->addWidget(m_errore);
    m_vuoto = new QFrame(content);
    m_vuoto->setObjectName(prefix + QStringLiteral("Vuoto"));
    m_vuoto->setProperty("card", true);
    auto *emptyLayout = new QVBoxLayout(m_vuoto);
    emptyLayout->setContentsMargins(18, 16, 18, 16);
    auto *emptyText = new QLabel(vuoto, m_vuoto);
    emptyText->setObjectName(prefix + QStringLiteral("VuotoTesto"));
    emptyText->setWordWrap(true);
    emptyText->setProperty("role", QStringLiteral("muted"));
    emptyLayout->addWidget(emptyText);
    column->addWidget(m_vuoto);
    m_lista = new ListaDipinta(ListaDipinta::Forma::Schede, content);
    m_lista->setObjectName(prefix + QStringLiteral("Lista"));
    // A row button press is forwarded to the subclass with the row index and the chosen action's
    // name.
    connect(m_lista, &ListaDipinta::azioneScelta, this, [this](int index, const QString &nome) { azione(index, nome); });
    column->addWidget(m_lista);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // The button is a direct child of the panel, not of the scrolled content, so it stays put
    // while the list scrolls; resizeEvent places it.
    m_nuovo = new QPushButton(this);
    m_nuovo->setObjectName(prefix + QStringLiteral("Nuovo"));
    m_nuovo->setToolTip(nuovo);
    m_nuovo->setAccessibleName(nuovo);
    m_nuovo->setFixedSize(kFab, kFab);
    m_nuovo->setIconSize(QSize(26, 26));
    m_nuovo->setCursor(Qt::PointingHandCursor);
    connect(m_nuovo, &QPushButton::clicked, this, [this] { this->nuovo(); });
    // The icon and style are rebuilt on every theme change so the colours follow light and dark;
    // the focusTastiera rule draws a text-coloured border only for keyboard focus.
    onThemeChange(this, [this] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        m_nuovo->setIcon(materialIcon(QStringLiteral("add"), c.onAccent, 26));
        m_nuovo->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: none; }"
                                              "QPushButton[focusTastiera=\"true\"] { border: 3px solid %2; }")
                                   .arg(c.accent.name(), c.text.name()));
    });
    // The panel starts out loading until the subclass calls mostraRighe or mostraErrore.
    mostraAttesa();
}

void PannelloConfig::mostraAttesa()
{
    m_attesa->show();
    m_errore->hide();
    m_vuoto->hide();
    m_lista->hide();
}

void PannelloConfig::mostraErrore(const QString &message)
{
    m_erroreTesto->setText(message);
    m_attesa->hide();
    m_errore->show();
    m_vuoto->hide();
    m_lista->hide();
}

void PannelloConfig::mostraRighe(QList<RigaLista> righe)
{
    m_attesa->hide();
    m_errore->hide();
    // An empty list shows the empty card instead of the list, so exactly one of the two is
    // visible.
    m_vuoto->setVisible(righe.isEmpty());
    m_lista->setVisible(!righe.isEmpty());
    m_lista->setRighe(std::move(righe));
}

bool PannelloConfig::event(QEvent *event)
{
    // A panel built without a parent reaches no scope, so the lookup waits for a reparent or a
    // show. Once a scope is held these events are skipped; if the scope is destroyed, the QPointer
    // becomes null and the next such event looks again.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void PannelloConfig::bind()
{
    // When no StateScope is found, collega is not called and m_scope stays null, so the next
    // parent change or show retries.
    m_scope = findAbove<StateScope>(this);
    if (m_scope)
        collega(*m_scope);
}

void PannelloConfig::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button stays 16 pixels from the bottom right corner; raise keeps it stacked above the
    // scroll area that shares its parent.
    m_nuovo->move(width() - kFab - 16, height() - kFab - 16);
    m_nuovo->raise();
}

namespace config {

bool sessioneConUtente(StateScope &scope)
{
    return scope.leggeLocale();
}

AzioneRiga azioneRiattiva()
{
    return {QStringLiteral("riattiva"), QStringLiteral("restore"), QStringLiteral("Riattiva"), AzioneRiga::Tono::Accento};
}

AzioneRiga azioneModifica()
{
    return {QStringLiteral("modifica"), QStringLiteral("edit"), QStringLiteral("Modifica"), AzioneRiga::Tono::Neutro};
}

AzioneRiga azioneElimina()
{
    return {QStringLiteral("elimina"), QStringLiteral("delete"), QStringLiteral("Elimina"), AzioneRiga::Tono::Pericolo};
}

QCoro::Task<bool> chiediElimina(QWidget *context, QString testo)
{
    ConfermaOptions options;
    options.titolo = QStringLiteral("Eliminare?");
    options.testo = testo;
    options.conferma = QStringLiteral("Elimina");
    options.pericolo = true;
    const bool ok = co_await chiediConferma(context, options);
    co_return ok;
}

QCoro::Task<> eliminaVoce(PannelloConfig *panel, qint64 id, QString testo, std::function<QCoro::Task<QJsonObject>(HaccpApi &)> elimina,
                          QString eliminato, QString archiviato)
{
    // The panel may be deleted while the dialog or the request is pending. After each suspension
    // it is reached only through self; the raw pointer is used only before the first co_await.
    QPointer<QWidget> self(panel);
    // The write turn is keyed by the record id and held in a local until the coroutine ends,
    // covering both the dialog and the request; if that id already has a turn, this press returns
    // at once.
    auto turno = panel->scritture().inizia(QString::number(id));
    if (!turno)
        co_return;
    const bool ok = co_await chiediElimina(panel, testo);
    // The scope is looked up only after the dialog closes, and only while the panel still exists.
    StateScope *found = self ? findAbove<StateScope>(self) : nullptr;
    if (!ok || !self || !found)
        co_return;
    QPointer<StateScope> s(found);
    const auto api = s->haccpApi();
    QJsonObject answer;
    try {
        answer = co_await elimina(*api);
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Non eliminato: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
        co_return;
    }
    // The notice depends only on the scope surviving, so it is sent even if the panel is already
    // gone.
    if (s)
        notifyConfigChanged(*s);
    if (!self)
        co_return;
    QString message = eliminato;
    // With {"archiviato":true,"message":"X"} the snack says X; with archiviato true but no string
    // message it says archiviato; without archiviato or with false it says eliminato.
    if (answer.value(QStringLiteral("archiviato")).toBool()) {
        const QJsonValue text = answer.value(QStringLiteral("message"));
        message = text.isString() ? text.toString() : archiviato;
    }
    showAppSnack(self, message);
}

QCoro::Task<> riattivaVoce(PannelloConfig *panel, qint64 id, std::function<QCoro::Task<>(HaccpApi &)> riattiva, QString fallito,
                           QString fatto)
{
    QPointer<QWidget> self(panel);
    auto turno = panel->scritture().inizia(QString::number(id));
    if (!turno)
        co_return;
    // Unlike eliminaVoce there is no confirmation here, so the scope is looked up right away.
    StateScope *found = self ? findAbove<StateScope>(self) : nullptr;
    if (!found)
        co_return;
    QPointer<StateScope> s(found);
    const auto api = s->haccpApi();
    try {
        co_await riattiva(*api);
    } catch (...) {
        if (self)
            showAppSnack(self, fallito + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
        co_return;
    }
    if (s)
        notifyConfigChanged(*s);
    if (self)
        showAppSnack(self, fatto);
}

QLabel *nota(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Also carries names from outside (a Telegram chat, a bot): never markup.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("muted"));
    label->setStyleSheet(fontSizeCss(12.5));
    return label;
}

QLabel *testoTenue(const QString &name, const QString &text, QWidget *parent, int px)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(fontSizeCss(px) + QStringLiteral("; color: palette(midlight);"));
    return l;
}

QLabel *etichetta(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    label->setProperty("fieldLabel", true);
    return label;
}

QWidget *tendina(const QString &name, const QString &label, QComboBox *&combo, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name + QStringLiteral("Box"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(etichetta(label, box));
    combo = new QComboBox(box);
    rotellaSoloConFuoco(combo);
    combo->setObjectName(name);
    combo->setAccessibleName(label);
    combo->setMinimumHeight(44);
    column->addWidget(combo);
    // The sheet keeps this line's room while it is empty, as it does under a text field.
    auto *message = new QLabel(box);
    message->setObjectName(name + QStringLiteral("Errore"));
    message->setProperty("role", QStringLiteral("danger"));
    message->setProperty("fieldError", true);
    message->setTextFormat(Qt::PlainText);
    message->hide();
    column->addWidget(message);
    return box;
}

QFrame *divisore(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain HLine frame draws in its foreground colour, so the stylesheet's color sets the
    // line's colour.
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

} // namespace config

} // namespace haccp
