/*
 * Lists the venue's cleaning checklist templates and edits one at a time in a bottom sheet.
 * TemplatesPanel keeps the list in a Loader whose fetch goes through the StateScope's current API.
 * Each change of the loader redraws the rows. The loader reloads on a config refresh, and is reset
 * when the session's API changes. A row action finds its template by row index in the loaded list
 * and spawns the editor, a delete or a reactivation. TemplateEditor keeps the chosen frequency and
 * due day in m_frequenza and m_giorno, builds one row per checklist item, and validates before
 * handing the save request to admin::salvaFoglio. When the sheet answers true, the panel calls
 * notifyConfigChanged.
 */
#include "features/config/panels/templates_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo_orario.h"
#include "widgets/fuoco.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace haccp {

namespace {

// Monday comes first. The weekday combo stores index d as d + 1, so Monday is 1 and Sunday is 7,
// and that number is what m_giorno holds for a weekly template.
const QStringList kGiorni = {QStringLiteral("Lunedì"),  QStringLiteral("Martedì"), QStringLiteral("Mercoledì"), QStringLiteral("Giovedì"),
                             QStringLiteral("Venerdì"), QStringLiteral("Sabato"),  QStringLiteral("Domenica")};

// Any value it does not know is shown raw. For example, "quarterly" appears as "quarterly" in the
// subtitle.
QString frequenzaLabel(const QString &frequency)
{
    if (frequency == QLatin1String("daily"))
        return QStringLiteral("Giornaliera");
    if (frequency == QLatin1String("weekly"))
        return QStringLiteral("Settimanale");
    if (frequency == QLatin1String("monthly"))
        return QStringLiteral("Mensile");
    return frequency;
}

// The API pointer is held by value, so the object stays alive across the await even if the scope
// swaps its API meanwhile.
QCoro::Task<QList<ChecklistTemplate>> fetchTemplates(std::shared_ptr<HaccpApi> api)
{
    co_return co_await api->listChecklistTemplates(false);
}

} // namespace

// ---- the list ----

TemplatesPanel::TemplatesPanel(QWidget *parent)
    : PannelloConfig(QStringLiteral("pulizie"), QStringLiteral("Nessun template. Premi + per creare il primo."), QStringLiteral("Nuovo template"),
                     parent)
{
    setObjectName(QStringLiteral("TemplatesPanel"));
    lista()->setAccessibleName(QStringLiteral("Pulizie"));
    // The loader is a member; parenting it to the panel ties its QObject lifetime to the panel.
    m_tpls.setParent(this);
    // Every loading, data or error change redraws the list, so render must cope with each of those
    // states.
    connect(&m_tpls, &StateHolder::changed, this, &TemplatesPanel::render);
}

QString TemplatesPanel::sottotitolo(const ChecklistTemplate &tpl)
{
    // For example, a weekly template with no items gives "Settimanale • 0 voci".
    QString text = frequenzaLabel(tpl.frequency) + QStringLiteral(" • ") + QString::number(tpl.items.size()) + QStringLiteral(" voci");
    if (!tpl.isActive)
        text += QStringLiteral(" • Disattivato");
    return text;
}

void TemplatesPanel::collega(StateScope &scope)
{
    // The fetch lambda can outlive the scope, so it holds a QPointer. It fails with AppError
    // instead of touching a deleted scope.
    QPointer<StateScope> s(&scope);
    m_tpls.setFetch([s]() -> QCoro::Task<QList<ChecklistTemplate>> {
        if (!s)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        return fetchTemplates(s->haccpApi());
    });
    connect(&scope.configRefresh(), &StateHolder::changed, this, [this] { m_tpls.reload(); });
    // Another session's list is not this one's; signed out, there is nothing to load.
    connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
        // The reset comes first, so the old session's rows go away even when no user is signed in
        // and no reload follows.
        m_tpls.reset();
        if (s && config::sessioneConUtente(*s))
            m_tpls.reload();
    });
    // This is the first load, which runs as soon as the panel is attached.
    m_tpls.reload();
}

void TemplatesPanel::ricarica()
{
    // Before collega runs there is no scope and no fetch set, so there is nothing to reload.
    if (scope())
        m_tpls.reload();
}

void TemplatesPanel::render()
{
    // An error is shown only once loading has ended. During a retry the panel falls through to the
    // waiting or data view.
    if (!m_tpls.isLoading() && m_tpls.hasError()) {
        mostraErrore(ApiClient::errMessage(m_tpls.error()));
        return;
    }
    // Data already loaded stays on screen during a reload; only a loader with no data shows the
    // spinner.
    if (!m_tpls.hasData()) {
        mostraAttesa();
        return;
    }
    QList<RigaLista> righe;
    for (const ChecklistTemplate &t : *m_tpls.data()) {
        RigaLista riga;
        riga.titolo = t.title;
        riga.sottotitolo = sottotitolo(t);
        // "riattiva" is offered only for an inactive template, ahead of edit and delete. Action
        // names must match the strings checked in azione.
        if (!t.isActive)
            riga.azioni.append(config::azioneRiattiva());
        riga.azioni.append(config::azioneModifica());
        riga.azioni.append(config::azioneElimina());
        righe.append(riga);
    }
    mostraRighe(std::move(righe));
}

void TemplatesPanel::nuovo()
{
    spawn(openEditor(std::nullopt));
}

void TemplatesPanel::azione(int index, const QString &nome)
{
    // The list may have been reloaded between drawing and the click, so a stale index is dropped.
    if (!m_tpls.data() || index < 0 || index >= m_tpls.data()->size())
        return;
    // The template is copied so the spawned task owns it, whatever the loader does next.
    const ChecklistTemplate tpl = m_tpls.data()->at(index);
    if (nome == QLatin1String("modifica"))
        spawn(openEditor(tpl));
    else if (nome == QLatin1String("elimina"))
        spawn(elimina(tpl));
    else if (nome == QLatin1String("riattiva"))
        spawn(riattiva(tpl));
}

QCoro::Task<> TemplatesPanel::openEditor(std::optional<ChecklistTemplate> tpl)
{
    if (!scope())
        co_return;
    // The scope may go away while the sheet is open, so it is rechecked before notifying.
    QPointer<StateScope> s(scope());
    const QVariant result = co_await BottomSheet::open(this, new TemplateEditor(*s, std::move(tpl)));
    // Only an editor that saved closes with true. Cancelling changes nothing.
    if (result.toBool() && s)
        notifyConfigChanged(*s);
}

QCoro::Task<> TemplatesPanel::elimina(ChecklistTemplate tpl)
{
    const qint64 id = tpl.id;
    // The task is returned rather than awaited, so the title and id are read before the caller
    // gets control. eliminaVoce receives both the deletion and the archiving message.
    return config::eliminaVoce(
        this, id,
        QStringLiteral("Vuoi eliminare \"%1\"?\n\nSe è già stata compilata non si cancella: viene archiviata, esce dalle "
                       "pulizie da fare e le sue compilazioni restano nel registro, come chiede l'autocontrollo.")
            .arg(tpl.title),
        [id](HaccpApi &api) { return api.deleteChecklistTemplate(id); },
        QStringLiteral("«") + tpl.title + QStringLiteral("» eliminata."),
        QStringLiteral("«") + tpl.title + QStringLiteral("» è stata archiviata."));
}

QCoro::Task<> TemplatesPanel::riattiva(ChecklistTemplate tpl)
{
    const qint64 id = tpl.id;
    return config::riattivaVoce(
        this, id, [id](HaccpApi &api) { return api.riattivaChecklistTemplate(id); }, QStringLiteral("Non riattivata: "),
        QStringLiteral("«") + tpl.title + QStringLiteral("» è di nuovo fra le pulizie da fare."));
}

// ---- the editor ----

TemplateEditor::TemplateEditor(StateScope &scope, std::optional<ChecklistTemplate> tpl, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_tpl(std::move(tpl))
{
    // A new template starts from a default-built one, with daily frequency and no due day.
    const ChecklistTemplate t = m_tpl.value_or(ChecklistTemplate{});
    m_frequenza = m_tpl ? t.frequency : QStringLiteral("daily");
    m_giorno = m_tpl ? t.dueDay : std::nullopt;

    QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("templateEditor"), QStringLiteral("templateTitolo"),
                                               m_tpl ? QStringLiteral("Modifica template") : QStringLiteral("Nuovo template"));
    m_titolo = campo(QStringLiteral("templateNome"), QStringLiteral("Titolo"), {}, this);
    m_titolo.edit->setText(t.title);
    column->addWidget(m_titolo.box);

    QWidget *frequenza = config::tendina(QStringLiteral("templateFrequenza"), QStringLiteral("Frequenza"), m_frequenzaBox, this);
    m_frequenzaBox->addItem(QStringLiteral("Giornaliera"), QStringLiteral("daily"));
    m_frequenzaBox->addItem(QStringLiteral("Settimanale"), QStringLiteral("weekly"));
    m_frequenzaBox->addItem(QStringLiteral("Mensile"), QStringLiteral("monthly"));
    // A frequency the combo does not list is added as its own entry, so findData below never
    // returns -1.
    if (m_frequenzaBox->findData(m_frequenza) < 0)
        m_frequenzaBox->addItem(m_frequenza, m_frequenza);
    m_frequenzaBox->setCurrentIndex(m_frequenzaBox->findData(m_frequenza));
    // activated fires only on a user pick. The day is cleared because a weekday and a day of the
    // month cannot stand for each other.
    connect(m_frequenzaBox, &QComboBox::activated, this, [this](int index) {
        m_frequenza = m_frequenzaBox->itemData(index).toString();
        m_giorno.reset();
        // Signals are blocked so that clearing the field does not run its textChanged handler;
        // m_giorno was already reset above.
        m_giornoMese.edit->blockSignals(true);
        m_giornoMese.edit->clear();
        m_giornoMese.edit->blockSignals(false);
        renderFrequenza();
    });
    column->addWidget(frequenza);

    m_settimanaBox = config::tendina(QStringLiteral("templateGiornoSettimana"), QStringLiteral("Giorno della settimana"), m_settimana, this);
    for (int d = 0; d < kGiorni.size(); ++d)
        m_settimana->addItem(kGiorni.at(d), d + 1);
    // Only a user's pick sets the day, to a value from 1 to 7.
    connect(m_settimana, &QComboBox::activated, this, [this](int index) { m_giorno = m_settimana->itemData(index).toLongLong(); });
    column->addWidget(m_settimanaBox);

    m_giornoMese = campo(QStringLiteral("templateGiornoMese"), QStringLiteral("Giorno del mese (1-31)"), {}, this);
    m_giornoMese.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // The month-day field is prefilled only for a monthly template.
    if (m_frequenza == QLatin1String("monthly") && m_giorno)
        m_giornoMese.edit->setText(QString::number(*m_giorno));
    // Sent as typed: the backend judges the range.
    connect(m_giornoMese.edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        // For example, " 7 " gives 7, while "" or "abc" give no day.
        const qint64 day = text.trimmed().toLongLong(&ok);
        m_giorno = ok ? std::optional<qint64>(day) : std::nullopt;
    });
    column->addWidget(m_giornoMese.box);

    m_orario = new CampoOrario(QStringLiteral("templateOrario"), QStringLiteral("Entro le (HH:MM)"), QStringLiteral("vuoto = entro la giornata"), this);
    m_orario->setText(t.dueTime.value_or(QString()));
    // Any edit clears the time error left by an earlier save attempt.
    connect(m_orario, &CampoOrario::changed, this, [this] { m_orario->setError({}); });
    column->addWidget(m_orario);

    auto *voci = new QLabel(QStringLiteral("Voci checklist"), this);
    voci->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(voci);
    m_righe = new QVBoxLayout;
    m_righe->setSpacing(6);
    column->addLayout(m_righe);
    for (const ChecklistItem &item : t.items)
        addRow(item.description, item.required);
    // A template with no items, such as a new one, starts with one empty required row.
    if (m_items.isEmpty())
        addRow({}, true);
    auto *aggiungi = new QPushButton(materialIcon(QStringLiteral("add"), accentOf(this), 20), QStringLiteral("Aggiungi voce"), this);
    aggiungi->setObjectName(QStringLiteral("templateAggiungiVoce"));
    aggiungi->setFlat(true);
    aggiungi->setCursor(Qt::PointingHandCursor);
    aggiungi->setStyleSheet(QStringLiteral("QPushButton { color: palette(highlight); font-weight: 600; padding: 6px 10px; }"));
    connect(aggiungi, &QPushButton::clicked, this, [this] {
        addRow({}, true);
        // The new row is the last entry, so its text gets focus.
        m_items.last().description->setFocus();
    });
    column->addWidget(aggiungi, 0, Qt::AlignLeft);

    m_piede = admin::piedeFoglio(column, QStringLiteral("template"), this);
    connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    // This runs last because it touches the weekday box and the month field, which must already
    // exist.
    renderFrequenza();
    admin::chiediSeModificato(this, m_piede.salva);
}

void TemplateEditor::addRow(const QString &description, bool required)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("templateVoce"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *edit = new QLineEdit(description, row);
    edit->setObjectName(QStringLiteral("templateVoceTesto"));
    edit->setPlaceholderText(QStringLiteral("Descrizione voce"));
    edit->setAccessibleName(QStringLiteral("Descrizione voce"));
    edit->setMinimumHeight(40);
    line->addWidget(edit, 1);
    auto *check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("templateVoceObbligatoria"));
    check->setAccessibleName(QStringLiteral("Obbligatoria"));
    check->setChecked(required);
    line->addWidget(check);
    auto *remove = admin::bottoneIcona(QStringLiteral("templateVoceTogli"), QStringLiteral("delete"), QStringLiteral("Elimina"), row);
    remove->setIcon(materialIcon(QStringLiteral("delete"), dangerOf(this), 22));
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRow(row); });
    line->addWidget(remove);
    m_righe->addWidget(row);
    m_items.append({row, edit, check});
}

void TemplateEditor::removeRow(QWidget *row)
{
    // The row leaves m_items first, so save no longer reads it.
    m_items.removeIf([row](const ItemRow &r) { return r.row == row; });
    row->hide();
    // The row is deleted later, because this runs from its own delete button's clicked signal.
    row->deleteLater();
}

void TemplateEditor::renderFrequenza()
{
    const bool weekly = m_frequenza == QLatin1String("weekly");
    m_settimanaBox->setVisible(weekly);
    m_giornoMese.box->setVisible(m_frequenza == QLatin1String("monthly"));
    // A weekly template with day 3 selects Wednesday (index 2). Any other case leaves the weekday
    // combo blank.
    m_settimana->setCurrentIndex(weekly && m_giorno ? m_settimana->findData(int(*m_giorno)) : -1);
}

QCoro::Task<> TemplateEditor::save()
{
    // A save already running, or a scope that has gone, ends this one at once.
    if (m_piede.salva->isBusy() || !m_scope)
        co_return;
    const QString title = m_titolo.edit->text().trimmed();
    QList<ChecklistItem> items;
    for (const ItemRow &r : std::as_const(m_items)) {
        const QString text = r.description->text().trimmed();
        // Rows left blank are skipped, so they neither count as items nor block the save.
        if (text.isEmpty())
            continue;
        ChecklistItem item;
        item.description = text;
        item.required = r.required->isChecked();
        items.append(item);
    }
    const QString titleError = title.isEmpty() ? QStringLiteral("Serve un titolo") : QString();
    const QString timeError = erroreOrario(m_orario->text()).value_or(QString());
    const QString itemsError = items.isEmpty() ? QStringLiteral("Scrivi almeno una voce della checklist.") : QString();
    setFieldError(m_titolo, titleError);
    m_orario->setError(timeError);
    m_piede.errore->setMessage(itemsError);
    // All three errors are computed and shown before returning, so each field shows or clears its
    // own message in one pass.
    if (!titleError.isEmpty() || !timeError.isEmpty() || !itemsError.isEmpty())
        co_return;

    const QString frequency = m_frequenza;
    const QString dueText = m_orario->text().trimmed();
    const std::optional<QString> dueTime = dueText.isEmpty() ? std::nullopt : std::optional<QString>(dueText);
    HaccpApi::ChecklistTemplateOptions options;
    if (m_tpl)
        options.id = m_tpl->id;
    // The day is sent exactly as held, whatever the frequency.
    options.dueDay = m_giorno;
    const auto api = m_scope->haccpApi();
    // The request captures copies of every value, so it does not read the editor's widgets when it
    // runs.
    std::function<QCoro::Task<QString>()> richiesta = [api, title, frequency, items, dueTime, options]() -> QCoro::Task<QString> {
        co_await api->saveChecklistTemplate(title, frequency, items, dueTime, options);
        co_return QString();
    };
    co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
}

} // namespace haccp
