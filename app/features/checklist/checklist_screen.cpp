/*
 * Lists the cleaning checklist templates as clickable cards, each showing the state of the log for
 * its current period, above a summary of today's cleaning tasks taken from the activity agenda,
 * and opens the detail screen for a card that is clicked. Three state holders (templates, logs,
 * agenda) get their fetch functions in bind, once a StateScope is found above the widget; bind
 * runs from the constructor when a parent is given, otherwise from the first parent change or
 * show. Each change of any holder rebuilds the whole content through render. The free functions
 * above the screen fix the period a template covers, pick the log for a day or a period, and merge
 * two item lists.
 */
#include "features/checklist/checklist_screen.h"

#include "core/api/api_client.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/current_day.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "features/checklist/checklist_detail_screen.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/arretrati.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/ricostruzione.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

// ---- period rules ----

std::pair<QDate, QDate> periodoPulizia(const ChecklistTemplate &tmpl, const QDateTime &moment)
{
    // The pair is (last day, first day) of the period, in that order, as logDelPeriodo unpacks it;
    // the moment is taken in local time, so the period follows the local calendar day.
    const QDate d = moment.toLocalTime().date();
    if (tmpl.frequency == QLatin1String("weekly")) {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) goes back 2 days to
        // Monday and the period ends 6 days later, on Sunday.
        const QDate monday = d.addDays(-(d.dayOfWeek() - 1));
        return {monday.addDays(6), monday};
    }
    // A monthly period runs from the 1st to the month's last day, e.g. 1 to 28 or 29 in February.
    if (tmpl.frequency == QLatin1String("monthly"))
        return {QDate(d.year(), d.month(), d.daysInMonth()), QDate(d.year(), d.month(), 1)};
    // Daily and any unrecognised frequency cover only the day itself.
    return {d, d};
}

// Only a log dated exactly on the moment's local day counts; when several match, the first one in
// the list is returned.
std::optional<ChecklistLog> logDelGiorno(const QList<ChecklistLog> &logs, qint64 templateId, const QDateTime &moment)
{
    const QDate day = moment.toLocalTime().date();
    for (const ChecklistLog &log : logs) {
        if (log.templateId == templateId && log.logDate == day)
            return log;
    }
    return std::nullopt;
}

std::optional<ChecklistLog> logDelPeriodo(const QList<ChecklistLog> &logs, const ChecklistTemplate &tmpl, const QDateTime &giorno)
{
    // Both ends of the period are inclusive, as the comparisons below show.
    const auto [last, first] = periodoPulizia(tmpl, giorno);
    const auto complete = [](const ChecklistLog &l) { return l.status == QLatin1String("complete"); };
    std::optional<ChecklistLog> chosen;
    for (const ChecklistLog &log : logs) {
        if (log.templateId != tmpl.id || log.logDate < first || log.logDate > last)
            continue;
        // A complete log always beats an incomplete one; between two of the same status the later
        // date wins, and on equal dates the one earlier in the list stays. E.g. an incomplete
        // Thursday log and a complete Monday log in one week give the Monday log.
        if (!chosen) {
            chosen = log;
        } else if (complete(log) != complete(*chosen)) {
            if (complete(log))
                chosen = log;
        } else if (log.logDate > chosen->logDate) {
            chosen = log;
        }
    }
    return chosen;
}

// The result keeps the order, descriptions and required flags of `mine`; items found only in
// `theirs` are dropped. Items are matched by description, and a duplicate description always
// matches the first such item in `theirs`.
QList<ChecklistItem> unisciSpunte(const QList<ChecklistItem> &mine, const QList<ChecklistItem> &theirs)
{
    QList<ChecklistItem> out;
    out.reserve(mine.size());
    for (const ChecklistItem &m : mine) {
        const ChecklistItem *t = nullptr;
        for (const ChecklistItem &candidate : theirs) {
            if (candidate.description == m.description) {
                t = &candidate;
                break;
            }
        }
        ChecklistItem item;
        item.description = m.description;
        item.required = m.required;
        // A tick from either side wins, so merging never clears a tick.
        item.checked = m.checked || (t && t->checked);
        // My photo is kept when present; theirs fills in only where mine has none.
        item.photoUrl = m.photoUrl ? m.photoUrl : (t ? t->photoUrl : std::nullopt);
        out.append(item);
    }
    return out;
}

// Frequencies other than the three known ones are shown as their raw value.
QString etichettaFrequenza(const QString &frequency)
{
    if (frequency == QLatin1String("daily"))
        return QStringLiteral("Giornaliera");
    if (frequency == QLatin1String("weekly"))
        return QStringLiteral("Settimanale");
    if (frequency == QLatin1String("monthly"))
        return QStringLiteral("Mensile");
    return frequency;
}

namespace {

// Logs are fetched for this many days back, enough to cover a whole monthly period.
constexpr qint64 kLogDays = 40;

bool isCleaningTask(const QJsonObject &task)
{
    // Any task whose source_type is not "temperature" counts as cleaning, including one where the
    // field is missing.
    return task.value(QStringLiteral("source_type")).toString() != QLatin1String("temperature");
}

bool isDoneTask(const QJsonObject &task)
{
    return task.value(QStringLiteral("status")).toString() == QLatin1String("completata");
}

QLabel *pillola(const QString &text, const QColor &color, QWidget *parent)
{
    // The pill is tinted with the colour at 12% opacity and written in the full colour.
    auto *pill = new QLabel(text, parent);
    pill->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 3px 10px; font-size: 12px;"
                                       " font-weight: 600;")
                            .arg(rgbaCss(color, 0.12), color.name()));
    return pill;
}

} // namespace

// ---- the screen ----

ChecklistScreen::ChecklistScreen(QWidget *parent) : QWidget(parent), m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("ChecklistScreen"));
    m_scroll->setObjectName(QStringLiteral("checklistLista"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScaffoldArgs args;
    args.title = QStringLiteral("Pulizie");
    args.backgroundIcon = QStringLiteral("checklist");
    ContentScaffold::riempi(this, m_scroll, args);

    // The refresh shortcut reloads through refresh, which waits for templates and logs.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] { spawn(refresh()); });

    // A change of any of the three holders rebuilds the whole content.
    for (StateHolder *loader : {static_cast<StateHolder *>(&m_templates), static_cast<StateHolder *>(&m_logs),
                                static_cast<StateHolder *>(&m_agenda)})
        connect(loader, &StateHolder::changed, this, &ChecklistScreen::render);
    // The cards take their colours when built: built again after a change of theme.
    ricostruisciDopoTema(this, [this] { render(); });
    // Without a parent there is no StateScope above yet; event binds later.
    if (parent)
        bind();
    render();
}

bool ChecklistScreen::event(QEvent *event)
{
    // The state is found once the screen sits in the application's window.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

QDateTime ChecklistScreen::now() const
{
    // Without a scope the system clock is used, so the screen still renders before binding.
    return m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
}

void ChecklistScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // The fetchers hold a guarded pointer, so a fetch that starts after the scope is gone raises
    // an AppError instead of reaching a destroyed object.
    QPointer<StateScope> scope(m_scope);
    m_templates.setFetch([scope]() -> QCoro::Task<QList<ChecklistTemplate>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->listChecklistTemplates();
    });
    m_logs.setFetch([scope]() -> QCoro::Task<QList<ChecklistLog>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        const QDateTime now = scope->clock().now();
        // The range runs from 40 × 86400 seconds before the scope clock's now to today, both as
        // dates.
        co_return co_await api->listChecklistLogs(now.addSecs(-kLogDays * 24 * 3600).date(), now.date());
    });
    m_agenda.setFetch([scope]() -> QCoro::Task<HaccpApi::AgendaAttivita> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->agendaAttivita();
    });
    // A configuration refresh affects only the templates; a new day or an activity refresh reloads
    // logs and agenda; a new session of the venue reloads all three.
    connect(&m_scope->configRefresh(), &StateHolder::changed, this, [this] { m_templates.reload(); });
    for (StateHolder *trigger : {static_cast<StateHolder *>(&m_scope->currentDay()), static_cast<StateHolder *>(&m_scope->attivitaRefresh())}) {
        connect(trigger, &StateHolder::changed, this, [this] {
            m_logs.reload();
            m_agenda.reload();
        });
    }
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] {
        m_templates.reload();
        m_logs.reload();
        m_agenda.reload();
    });
    // The first load starts as soon as the fetchers are set.
    m_templates.reload();
    m_logs.reload();
    m_agenda.reload();
}

QCoro::Task<> ChecklistScreen::refresh()
{
    // Before binding there are no fetchers to run, so there is nothing to wait for.
    if (!m_scope)
        co_return;
    QPointer<ChecklistScreen> self(this);
    m_agenda.reload();
    m_templates.reload();
    m_logs.reload();
    // Either load may settle first, and the screen may go meanwhile (sign-out, a change of venue).
    Waker waker;
    // The agenda is reloaded but not waited for; the task ends once both templates and logs have
    // finished.
    waker.on(&m_templates, &StateHolder::changed);
    waker.on(&m_logs, &StateHolder::changed);
    // The condition is checked again after each change, since one holder may settle while the
    // other is still loading, and the screen may be deleted while the task is suspended.
    while (self && (m_templates.isLoading() || m_logs.isLoading()))
        co_await waker.next();
}

void ChecklistScreen::render()
{
    // Built anew at every reload: the card that held the keyboard focus gets it back (the one now
    // in its place when it went), or a keyboard user would start again from the top.
    const FuocoPrima prima = ricordaFuocoIn(m_content);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("checklistContenuto"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(10);

    const auto centred = [&](QWidget *w) {
        column->addStretch(1);
        column->addWidget(w, 0, Qt::AlignHCenter);
        column->addStretch(2);
    };
    const auto spinner = [&] {
        auto *r = new RotellaAttesa(32, {}, content);
        r->setObjectName(QStringLiteral("checklistCaricamento"));
        centred(r);
    };

    // The last data stays shown while a load runs again.
    if (m_templates.hasError() && !m_templates.isLoading()) {
        column->addWidget(erroreCard(m_templates.error()));
        column->addStretch(1);
    } else if (!m_templates.hasData()) {
        spinner();
    } else if (m_logs.hasError() && !m_logs.isLoading()) {
        column->addWidget(erroreCard(m_logs.error()));
        column->addStretch(1);
    } else if (!m_logs.hasData()) {
        spinner();
    } else if (m_templates.data()->isEmpty()) {
        auto *card = new QFrame(content);
        card->setProperty("card", true);
        card->setObjectName(QStringLiteral("checklistNessunTemplate"));
        auto *l = new QVBoxLayout(card);
        l->setContentsMargins(16, 16, 16, 16);
        auto *text = new QLabel(QStringLiteral("Nessun template di pulizia configurato. Vai in Configurazione per crearne uno."), card);
        text->setWordWrap(true);
        l->addWidget(text);
        column->addWidget(card);
        column->addStretch(1);
    } else {
        column->addWidget(sintesi());
        // hasData was checked above, so the empty fallback is not reached here.
        const QList<ChecklistLog> logs = m_logs.data().value_or(QList<ChecklistLog>());
        for (const ChecklistTemplate &tmpl : *m_templates.data())
            column->addWidget(schedaTemplate(tmpl, logs));
        column->addStretch(1);
    }

    // m_content is updated only after the swap, so the next render remembers focus inside the
    // content now shown.
    sostituisciContenuto(m_scroll, content);
    m_content = content;
    restituisciFuoco(prima);
}

QWidget *ChecklistScreen::erroreCard(std::exception_ptr error)
{
    const QColor danger = dangerOf(this);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("checklistErrore"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QFrame#checklistErrore { background: %1; border-radius: 14px; }").arg(rgbaCss(danger, 0.08)));
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    auto *text = new QLabel(ApiClient::errMessage(error), card);
    text->setObjectName(QStringLiteral("checklistErroreTesto"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(danger.name()));
    l->addWidget(text);
    // The desktop has no pull to refresh and F5 is not seen: the card says how to try again.
    auto *riprova = new QPushButton(QStringLiteral("Riprova"), card);
    riprova->setObjectName(QStringLiteral("checklistRiprova"));
    riprova->setProperty("variant", QStringLiteral("outlined"));
    riprova->setIcon(materialIcon(QStringLiteral("refresh"), accentOf(this), 18));
    riprova->setCursor(Qt::PointingHandCursor);
    connect(riprova, &QPushButton::clicked, this, [this] {
        m_templates.reload();
        m_logs.reload();
        m_agenda.reload();
    });
    l->addWidget(riprova, 0, Qt::AlignLeft);
    return card;
}

bool ChecklistScreen::inRitardo(const ChecklistTemplate &tmpl) const
{
    // Without agenda data, or with an agenda error, no card is ever shown as late.
    if (!m_agenda.hasData() || m_agenda.hasError())
        return false;
    const QString id = QString::number(tmpl.id);
    const QDateTime at = now();
    for (const QJsonObject &task : m_agenda.data()->oggi) {
        // Ids are compared in text form, so a template_id sent as number or string matches the
        // same template; completed tasks never make a card late.
        if (!isCleaningTask(task) || json::textFormOf(task.value(QStringLiteral("template_id"))) != id || isDoneTask(task))
            continue;
        const QJsonValue due = task.value(QStringLiteral("due_time"));
        // A due_time that is not a string is passed on as an empty string.
        if (oraPassata(due.isString() ? due.toString() : QString(), at))
            return true;
    }
    return false;
}

QWidget *ChecklistScreen::schedaTemplate(const ChecklistTemplate &tmpl, const QList<ChecklistLog> &logs)
{
    // The card state comes from the period's log: complete when its status is "complete"; the
    // ticked count is taken only from an existing incomplete log, so parziale is empty for a done
    // card or one with no log.
    const std::optional<ChecklistLog> periodLog = logDelPeriodo(logs, tmpl, now());
    const bool complete = periodLog && periodLog->status == QLatin1String("complete");
    const Formato::Spuntate parziale = !complete && periodLog ? Formato::vociSpuntate(periodLog->items) : std::nullopt;

    // The template is captured by value, so a click opens it as it was when this card was built.
    auto *card = new SchedaCliccabile([this, tmpl] { apri(tmpl); }, nullptr);
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("checklistScheda_%1").arg(tmpl.id));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);

    const QColor stateColor = complete ? successOf(this) : warningOf(this);
    const QString stateIcon = complete ? QStringLiteral("check_circle") : parziale ? QStringLiteral("timelapse") : QStringLiteral("pending");
    auto *badge = new QLabel(card);
    badge->setObjectName(QStringLiteral("checklistBadge"));
    badge->setProperty("icona", stateIcon);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    setIconPixmap(badge, stateIcon, stateColor, 22);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(rgbaCss(stateColor, 0.12)));
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new EtichettaTroncata(tmpl.title, 2, card);
    title->setObjectName(QStringLiteral("checklistSchedaTitolo"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    column->addWidget(title);
    // E.g. a weekly template with 5 items and due time 10:00 gives "Settimanale • 5 voci • entro
    // 10:00".
    QString meta = etichettaFrequenza(tmpl.frequency) + QStringLiteral(" • ") + QString::number(tmpl.items.size()) + QStringLiteral(" voci");
    if (tmpl.dueTime && !tmpl.dueTime->isEmpty())
        meta += QStringLiteral(" • entro ") + *tmpl.dueTime;
    auto *metaLabel = new QLabel(meta, card);
    metaLabel->setObjectName(QStringLiteral("checklistSchedaDettagli"));
    metaLabel->setProperty("role", QStringLiteral("muted"));
    column->addWidget(metaLabel);
    // The operator line appears only for a log with a non-empty operator name, as who completed or
    // who started it.
    if (periodLog && periodLog->operatorName && !periodLog->operatorName->isEmpty()) {
        auto *who = new QHBoxLayout;
        who->setSpacing(4);
        auto *icon = new QLabel(card);
        setIconPixmap(icon, QStringLiteral("person"), mutedOf(this), 14);
        who->addWidget(icon);
        auto *name = new EtichettaTroncata((complete ? QStringLiteral("completata da ") : QStringLiteral("iniziata da ")) + *periodLog->operatorName,
                                           1, card);
        name->setObjectName(QStringLiteral("checklistSchedaOperatore"));
        name->setProperty("role", QStringLiteral("muted"));
        who->addWidget(name, 1);
        column->addLayout(who);
    }
    row->addLayout(column, 1);

    // The state chip.
    const bool late = inRitardo(tmpl);
    QString chipText;
    QColor chipColor;
    // Lateness never colours a done card; otherwise a late card turns to the danger colour, shown
    // as "In ritardo" with no log ticks or as e.g. "Parziale 2/5" with some.
    if (complete) {
        chipText = QStringLiteral("Fatta");
        chipColor = successOf(this);
    } else if (!parziale) {
        chipText = late ? QStringLiteral("In ritardo") : QStringLiteral("Da fare");
        chipColor = late ? dangerOf(this) : warningOf(this);
    } else {
        chipText = QStringLiteral("Parziale %1/%2").arg(parziale->first).arg(parziale->second);
        chipColor = late ? dangerOf(this) : warningOf(this);
    }
    auto *chip = pillola(chipText, chipColor, card);
    chip->setObjectName(QStringLiteral("checklistStato"));
    row->addWidget(chip, 0, Qt::AlignVCenter);
    auto *chevron = new QLabel(card);
    setIconPixmap(chevron, QStringLiteral("chevron_right"), mutedOf(this), 22);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    return card;
}

QWidget *ChecklistScreen::sintesi()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("sintesiPulizie"));
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    // An empty hidden box is returned rather than null, so render can always add the result.
    if (!m_agenda.hasData() || m_agenda.hasError()) {
        box->hide();
        return box;
    }
    QList<QJsonObject> oggi;
    QList<QJsonObject> ritardi;
    for (const QJsonObject &t : m_agenda.data()->oggi) {
        if (isCleaningTask(t))
            oggi.append(t);
    }
    for (const QJsonObject &t : m_agenda.data()->ritardi) {
        if (isCleaningTask(t))
            ritardi.append(t);
    }
    // The summary is hidden when the agenda has no cleaning task, today or overdue.
    if (oggi.isEmpty() && ritardi.isEmpty()) {
        box->hide();
        return box;
    }
    // The total counts only today's tasks; overdue ones are listed apart and also block the
    // all-done state. E.g. 3 done of 4 with nothing overdue reads "3 di 4 pulizie fatte oggi".
    const qsizetype total = oggi.size();
    const qsizetype done = std::count_if(oggi.begin(), oggi.end(), isDoneTask);
    const bool allDone = done == total && ritardi.isEmpty();
    const QColor color = allDone ? successOf(this) : accentOf(this);

    auto *card = new QFrame(box);
    card->setProperty("card", true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto *icon = new QLabel(card);
    setIconPixmap(icon, allDone ? QStringLiteral("verified") : QStringLiteral("cleaning_services"), color, 22);
    heading->addWidget(icon);
    auto *text = new QLabel(total > 0 ? QStringLiteral("%1 di %2 pulizie fatte oggi").arg(done).arg(total)
                                      : QStringLiteral("Nessuna pulizia prevista oggi"),
                            card);
    text->setObjectName(QStringLiteral("sintesiTitolo"));
    text->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    heading->addWidget(text, 1);
    // Percentage and bar need a non-zero total; with only overdue tasks the heading says none are
    // due today. E.g. 2 of 3 gives lround(66.67) = 67%.
    if (total > 0) {
        const long percent = std::lround(double(done) / double(total) * 100.0);
        auto *pct = new QLabel(QStringLiteral("%1%").arg(percent), card);
        pct->setObjectName(QStringLiteral("sintesiPercentuale"));
        pct->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(color.name()));
        heading->addWidget(pct);
    }
    column->addLayout(heading);
    if (total > 0) {
        auto *bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("sintesiBarra"));
        bar->setRange(0, int(total));
        bar->setValue(int(done));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                               .arg(bgHoverOf(this).name(), color.name()));
        column->addWidget(bar);
    }
    if (!ritardi.isEmpty()) {
        auto *overdue = new RiquadroArretrati(card);
        overdue->setItems(ritardi);
        column->addWidget(overdue);
    }
    outer->addWidget(card);
    return box;
}

void ChecklistScreen::apri(const ChecklistTemplate &tmpl)
{
    const QList<ChecklistLog> logs = m_logs.data().value_or(QList<ChecklistLog>());
    // A log dated exactly today is preferred; otherwise the log chosen for the period is opened,
    // and with none the detail screen starts a new fill.
    std::optional<ChecklistLog> log = logDelGiorno(logs, tmpl.id, now());
    if (!log)
        log = logDelPeriodo(logs, tmpl, now());
    // The detail screen receives this screen's now, so both use the same clock; without a router
    // above, nothing opens.
    if (AppRouter *router = AppRouter::of(this))
        router->push(new ChecklistDetailScreen(tmpl, log, now()), this);
}

} // namespace haccp
