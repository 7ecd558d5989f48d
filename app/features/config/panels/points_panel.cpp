/*
 * Implements the list of temperature points and the form that edits one of them. PointsPanel loads
 * the points through its loader m_points, whose fetch is bound to the StateScope in collega. Every
 * state change of the loader redraws the rows, and the index of a clicked row selects the matching
 * point for edit, delete or reactivate. PointEditor fills a bottom-sheet form from an optional
 * point, where a missing point means a new one. It checks the text with the static valida and
 * sends a copy of the values through admin::salvaFoglio. The table kTipi is shared by typeLabel,
 * iconFor and the editor's type list.
 */
#include "features/config/panels/points_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/config/limiti_temperatura.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo_orario.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

namespace haccp {

namespace {

// One point type: the value the backend stores, the Italian label and the icon name.
struct Tipo {
    const char *value;
    const char *label;
    const char *icon;
};
// The order here is the order of the editor's type list, and a value not listed falls back to
// "Altro" and the thermostat icon.
constexpr Tipo kTipi[] = {
    {"fridge", "Frigo", "kitchen"},
    {"freezer", "Freezer", "severe_cold"},
    {"room", "Ambiente", "house_outlined"},
    {"food", "Alimento", "fastfood_outlined"},
    {"other", "Altro", "thermostat"},
};

// Index d gives weekday d + 1 in the day list, so 1 is lunedì and 7 is domenica, the numbers
// stored as dueDay.
const QStringList kGiorni = {QStringLiteral("lunedì"),  QStringLiteral("martedì"), QStringLiteral("mercoledì"), QStringLiteral("giovedì"),
                             QStringLiteral("venerdì"), QStringLiteral("sabato"),  QStringLiteral("domenica")};

// The api is taken by shared_ptr value, so the client stays alive while the coroutine is
// suspended.
QCoro::Task<QList<TemperaturePoint>> fetchPoints(std::shared_ptr<HaccpApi> api)
{
    co_return co_await api->listTemperaturePoints(false);
}

} // namespace

// ---- the list ----

PointsPanel::PointsPanel(QWidget *parent)
    : PannelloConfig(QStringLiteral("punti"), QStringLiteral("Nessun punto temperatura. Premi + per aggiungerne uno."),
                     QStringLiteral("Nuovo punto"), parent)
{
    setObjectName(QStringLiteral("PointsPanel"));
    lista()->setAccessibleName(QStringLiteral("Punti temperatura"));
    // m_points is a member, so giving it this widget as parent only ties it into the object tree
    // and does not hand over its lifetime.
    m_points.setParent(this);
    // Every loader change (loading, data, error) comes back through render, which is the only
    // place the rows are built.
    connect(&m_points, &StateHolder::changed, this, &PointsPanel::render);
}

// Linear scan of kTipi, for example "freezer" gives "Freezer" and an unlisted "cellar" gives
// "Altro".
QString PointsPanel::typeLabel(const QString &type)
{
    for (const Tipo &t : kTipi) {
        if (type == QLatin1String(t.value))
            return QString::fromUtf8(t.label);
    }
    return QStringLiteral("Altro");
}

// Same scan as typeLabel, with "thermostat" as the fallback icon.
QString PointsPanel::iconFor(const QString &type)
{
    for (const Tipo &t : kTipi) {
        if (type == QLatin1String(t.value))
            return QString::fromUtf8(t.icon);
    }
    return QStringLiteral("thermostat");
}

QString PointsPanel::sottotitolo(const TemperaturePoint &point)
{
    // Both limits go through limiteTemperatura, so the list and the editor share the ±999 "no
    // limit" convention.
    QString text = typeLabel(point.type) + QStringLiteral(" • Range ") + limiteTemperatura(point.minThreshold) + QStringLiteral(" / ")
                   + limiteTemperatura(point.maxThreshold);
    if (!point.isActive)
        text += QStringLiteral(" • Disattivato");
    return text;
}

void PointsPanel::collega(StateScope &scope)
{
    // The fetch keeps a QPointer rather than the api itself, so each reload takes the scope's
    // current haccpApi and throws a readable error if the scope is gone.
    QPointer<StateScope> s(&scope);
    m_points.setFetch([s]() -> QCoro::Task<QList<TemperaturePoint>> {
        if (!s)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        return fetchPoints(s->haccpApi());
    });
    // Any config change, including a save from this panel's own editor, reloads the list.
    connect(&scope.configRefresh(), &StateHolder::changed, this, [this] { m_points.reload(); });
    // Another session's list is not this one's; signed out, there is nothing to load.
    connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
        // The reset drops the old session's points before anything else, so they are never shown
        // under a new session while it loads.
        m_points.reset();
        if (s && config::sessioneConUtente(*s))
            m_points.reload();
    });
    // First load, made only after the fetch is set.
    m_points.reload();
}

void PointsPanel::ricarica()
{
    // Before collega there is no fetch to run, so nothing is reloaded until a scope is attached.
    if (scope())
        m_points.reload();
}

void PointsPanel::render()
{
    // An error replaces the list only when no reload is running, and during a reload the old rows
    // or the spinner stay up.
    if (!m_points.isLoading() && m_points.hasError()) {
        mostraErrore(ApiClient::errMessage(m_points.error()));
        return;
    }
    if (!m_points.hasData()) {
        mostraAttesa();
        return;
    }
    // Rows are built in the same order as m_points.data(), and azione depends on this to map a row
    // index back to a point.
    QList<RigaLista> righe;
    for (const TemperaturePoint &p : *m_points.data()) {
        RigaLista riga;
        riga.icona = iconFor(p.type);
        riga.iconaAccento = true;
        riga.titolo = p.name;
        riga.sottotitolo = sottotitolo(p);
        // Only inactive points get the reactivate action, placed before edit and delete.
        if (!p.isActive)
            riga.azioni.append(config::azioneRiattiva());
        riga.azioni.append(config::azioneModifica());
        riga.azioni.append(config::azioneElimina());
        righe.append(riga);
    }
    mostraRighe(std::move(righe));
}

void PointsPanel::nuovo()
{
    spawn(edit(std::nullopt));
}

void PointsPanel::azione(int index, const QString &nome)
{
    // Indexes outside the current data are ignored, as are calls made while nothing has loaded
    // yet.
    if (!m_points.data() || index < 0 || index >= m_points.data()->size())
        return;
    // The point is copied, so the coroutines below work on their own value even if the list
    // reloads meanwhile.
    const TemperaturePoint point = m_points.data()->at(index);
    if (nome == QLatin1String("modifica"))
        spawn(edit(point));
    else if (nome == QLatin1String("elimina"))
        spawn(elimina(point));
    else if (nome == QLatin1String("riattiva"))
        spawn(riattiva(point));
}

QCoro::Task<> PointsPanel::edit(std::optional<TemperaturePoint> point)
{
    if (!scope())
        co_return;
    // The QPointer is checked after the sheet closes, because the scope may be destroyed while the
    // user edits.
    QPointer<StateScope> s(scope());
    const QVariant result = co_await BottomSheet::open(this, new PointEditor(*s, std::move(point)));
    // Only a true result, which the editor gives after a save, announces a config change and so
    // reloads the list.
    if (result.toBool() && s)
        notifyConfigChanged(*s);
}

QCoro::Task<> PointsPanel::elimina(TemperaturePoint point)
{
    // The id and name are copied into the lambda and the texts before returning, because the task
    // from config::eliminaVoce outlives this call.
    const qint64 id = point.id;
    return config::eliminaVoce(
        this, id,
        QStringLiteral("Vuoi eliminare \"%1\"?\n\nSe ha già delle rilevazioni non si cancella: viene disattivato, esce dai "
                       "controlli di ogni giorno e le sue rilevazioni restano nel registro, come chiede l'autocontrollo.")
            .arg(point.name),
        [id](HaccpApi &api) { return api.deleteTemperaturePoint(id); },
        QStringLiteral("«") + point.name + QStringLiteral("» eliminato."),
        QStringLiteral("«") + point.name + QStringLiteral("» è stato disattivato."));
}

QCoro::Task<> PointsPanel::riattiva(TemperaturePoint point)
{
    const qint64 id = point.id;
    // The "Non riattivato: " prefix is the start of the failure message and the last text the
    // success message; the id is captured by value as in elimina.
    return config::riattivaVoce(
        this, id, [id](HaccpApi &api) { return api.riattivaTemperaturePoint(id); }, QStringLiteral("Non riattivato: "),
        QStringLiteral("«") + point.name + QStringLiteral("» è di nuovo fra i punti da controllare."));
}

// ---- the editor ----

QString PointEditor::limite(std::optional<double> limit)
{
    // Examples: no limit gives "", 1000 gives "", -18 gives "-18" and 2.5 gives "2,5", with the
    // shortest form that reads back to the same double.
    if (!limit || !std::isfinite(*limit) || std::abs(*limit) >= 999)
        return {};
    return QString::number(*limit, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

std::optional<double> PointEditor::leggiLimite(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().replace(u',', u'.').toDouble(&ok);
    // toDouble also takes "inf", "nan" and overflowing exponents, which would go out as null.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

PointEditor::Errori PointEditor::valida(const QString &nome, const QString &minima, const QString &massima, const QString &orario)
{
    // Each field is checked on its own and all messages come back together, so the form can mark
    // every wrong field at once.
    Errori e;
    if (nome.trimmed().isEmpty())
        e.nome = QStringLiteral("Scrivi un nome");
    const std::optional<double> min = leggiLimite(minima);
    const std::optional<double> max = leggiLimite(massima);
    // From ±999 a stored limit reads as "no limit", and a limit is shown with one decimal: what
    // would show as ±999,0 (998,96 does) is judged as shown, or the list would show a value the
    // form refuses.
    const auto fuoriScala = [](std::optional<double> v) { return v && std::abs(QString::number(*v, 'f', 1).toDouble()) >= 999; };
    const QString scala = QStringLiteral("Fuori scala: scrivi un valore da -998,9 a 998,9");
    if (!min)
        e.minima = QStringLiteral("Obbligatoria");
    else if (fuoriScala(min))
        e.minima = scala;
    if (!max)
        e.massima = QStringLiteral("Obbligatoria");
    else if (fuoriScala(max))
        e.massima = scala;
    else if (min && *min >= *max)
        e.massima = QStringLiteral("Deve superare la minima");
    // erroreOrario gives none for a valid time, which becomes an empty message here.
    e.orario = erroreOrario(orario).value_or(QString());
    return e;
}

PointEditor::PointEditor(StateScope &scope, std::optional<TemperaturePoint> point, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_point(std::move(point))
{
    // A new point starts from TemperaturePoint{} defaults, with type fridge, daily frequency and
    // no day.
    const TemperaturePoint p = m_point.value_or(TemperaturePoint{});
    m_type = m_point ? p.type : QStringLiteral("fridge");
    m_frequenza = m_point ? p.frequency : QStringLiteral("daily");
    m_giorno = m_point ? p.dueDay : std::nullopt;

    QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("pointEditor"), QStringLiteral("puntoTitolo"),
                                               m_point ? QStringLiteral("Modifica punto") : QStringLiteral("Nuovo punto temperatura"));
    m_nome = campo(QStringLiteral("puntoNome"), QStringLiteral("Nome (es. Frigo cucina)"), {}, this);
    m_nome.edit->setText(m_point ? p.name : QString());
    column->addWidget(m_nome.box);

    QWidget *tipo = config::tendina(QStringLiteral("puntoTipo"), QStringLiteral("Tipo"), m_tipo, this);
    for (const Tipo &t : kTipi)
        m_tipo->addItem(QString::fromUtf8(t.label), QString::fromUtf8(t.value));
    // A type of the backend that this editor does not know is kept as it is unless another is chosen.
    if (m_tipo->findData(m_type) < 0)
        m_tipo->addItem(QStringLiteral("Altro (%1)").arg(m_type), m_type);
    m_tipo->setCurrentIndex(m_tipo->findData(m_type));
    // activated fires only on a user choice, so the setCurrentIndex calls here do not change
    // m_type.
    connect(m_tipo, &QComboBox::activated, this, [this](int index) { m_type = m_tipo->itemData(index).toString(); });
    column->addWidget(tipo);

    auto *limits = new QHBoxLayout;
    limits->setSpacing(10);
    m_min = campo(QStringLiteral("puntoMinima"), QStringLiteral("Minima °C"), {}, this);
    m_min.edit->setPlaceholderText(QStringLiteral("es. 0"));
    // limite leaves the field empty for an absent or ±999 limit, and valida then asks for a value.
    m_min.edit->setText(limite(p.minThreshold));
    m_max = campo(QStringLiteral("puntoMassima"), QStringLiteral("Massima °C"), {}, this);
    m_max.edit->setPlaceholderText(QStringLiteral("es. 4"));
    m_max.edit->setText(limite(p.maxThreshold));
    for (const Campo &c : {m_min, m_max}) {
        c.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        limits->addWidget(c.box, 1, Qt::AlignTop);
    }
    column->addLayout(limits);
    column->addWidget(config::nota(QStringLiteral("puntoNotaLimiti"),
                                   QStringLiteral("Fuori da questi limiti si apre un allarme. Per un congelatore scrivi i valori col meno, "
                                                  "es. -25 e -18."),
                                   this));

    column->addWidget(config::divisore(this));
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto *clock = new QLabel(this);
    setIconPixmap(clock, QStringLiteral("schedule"), accentOf(this), 20);
    heading->addWidget(clock);
    auto *headingText = new QLabel(QStringLiteral("Ogni quanto va rilevata"), this);
    headingText->setStyleSheet(QStringLiteral("font-weight: 700;"));
    heading->addWidget(headingText, 1);
    column->addLayout(heading);

    QWidget *frequenza = config::tendina(QStringLiteral("puntoFrequenza"), QStringLiteral("Frequenza"), m_frequenzaBox, this);
    m_frequenzaBox->addItem(QStringLiteral("Ogni giorno"), QStringLiteral("daily"));
    m_frequenzaBox->addItem(QStringLiteral("Una volta a settimana"), QStringLiteral("weekly"));
    m_frequenzaBox->addItem(QStringLiteral("Una volta al mese"), QStringLiteral("monthly"));
    // A frequency the list does not have leaves the box with no selection, while m_frequenza keeps
    // the stored value for the save.
    m_frequenzaBox->setCurrentIndex(m_frequenzaBox->findData(m_frequenza));
    connect(m_frequenzaBox, &QComboBox::activated, this, [this](int index) {
        m_frequenza = m_frequenzaBox->itemData(index).toString();
        // Choosing any frequency clears the day, so a weekly day is never sent with another
        // frequency and a new weekly choice starts with no day.
        m_giorno.reset();
        renderGiorno();
    });
    column->addWidget(frequenza);

    auto *due = new QHBoxLayout;
    due->setSpacing(10);
    m_orario = new CampoOrario(QStringLiteral("puntoOrario"), QStringLiteral("Entro le (hh:mm)"), QStringLiteral("vuoto = entro la giornata"), this);
    m_orario->setText(p.dueTime.value_or(QString()));
    // Typing clears the time error; it comes back only at the next validation.
    connect(m_orario, &CampoOrario::changed, this, [this] { m_orario->setError({}); });
    due->addWidget(m_orario, 1, Qt::AlignTop);
    m_giornoBox = new QWidget(this);
    auto *giornoColumn = new QVBoxLayout(m_giornoBox);
    giornoColumn->setContentsMargins(0, 0, 0, 0);
    giornoColumn->setSpacing(6);
    giornoColumn->addWidget(config::etichetta(QStringLiteral("Entro il giorno"), m_giornoBox));
    m_giornoCombo = new QComboBox(m_giornoBox);
    rotellaSoloConFuoco(m_giornoCombo);
    m_giornoCombo->setObjectName(QStringLiteral("puntoGiorno"));
    m_giornoCombo->setAccessibleName(QStringLiteral("Entro il giorno"));
    m_giornoCombo->setMinimumHeight(44);
    for (int d = 0; d < kGiorni.size(); ++d)
        m_giornoCombo->addItem(kGiorni.at(d), d + 1);
    // The day is stored as item data 1 to 7 and read back into the qint64 m_giorno.
    connect(m_giornoCombo, &QComboBox::activated, this, [this](int index) { m_giorno = m_giornoCombo->itemData(index).toLongLong(); });
    giornoColumn->addWidget(m_giornoCombo);
    due->addWidget(m_giornoBox, 1, Qt::AlignTop);
    column->addLayout(due);
    column->addWidget(config::nota(QStringLiteral("puntoNotaTermine"),
                                   QStringLiteral("Da qui nasce il controllo che compare in «Da fare oggi»: se la rilevazione non arriva entro "
                                                  "il termine, il punto risulta in ritardo."),
                                   this));

    column->addWidget(config::divisore(this));
    m_ordine = campo(QStringLiteral("puntoOrdine"), QStringLiteral("Ordine"), {}, this);
    m_ordine.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // A new point shows the default sortOrder of TemperaturePoint{}.
    m_ordine.edit->setText(QString::number(p.sortOrder));
    column->addWidget(m_ordine.box);
    m_attivo = new Interruttore(QStringLiteral("Attivo"), this);
    m_attivo->setObjectName(QStringLiteral("puntoAttivo"));
    m_attivo->setChecked(p.isActive);
    column->addWidget(m_attivo);

    m_piede = admin::piedeFoglio(column, QStringLiteral("punto"), this);
    connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    // Called after the day combo exists and is filled, to set its visibility and selection from
    // m_giorno.
    renderGiorno();
    admin::chiediSeModificato(this, m_piede.salva);
}

void PointEditor::renderGiorno()
{
    // The day picker shows only for the weekly frequency.
    m_giornoBox->setVisible(m_frequenza == QLatin1String("weekly"));
    // No day, or a day outside 1 to 7, gives index -1, which leaves the combo empty.
    const int at = m_giorno ? m_giornoCombo->findData(int(*m_giorno)) : -1;
    m_giornoCombo->setCurrentIndex(at);
}

bool PointEditor::valida()
{
    // Every field gets its message, possibly empty, and an empty message clears an old error; the
    // footer error is cleared too.
    const Errori e = valida(m_nome.edit->text(), m_min.edit->text(), m_max.edit->text(), m_orario->text());
    setFieldError(m_nome, e.nome);
    setFieldError(m_min, e.minima);
    setFieldError(m_max, e.massima);
    m_orario->setError(e.orario);
    m_piede.errore->setMessage({});
    return e.ok();
}

QCoro::Task<> PointEditor::save()
{
    // Returns early while a save is running, after the scope is gone, or when any field is wrong.
    if (m_piede.salva->isBusy() || !m_scope || !valida())
        co_return;
    const QString name = m_nome.edit->text().trimmed();
    const QString type = m_type;
    const std::optional<double> min = leggiLimite(m_min.edit->text());
    const std::optional<double> max = leggiLimite(m_max.edit->text());
    bool isInt = false;
    // Order text that is not a whole number, such as "" or "3a", sends no sortOrder at all rather
    // than 0.
    const qint64 order = m_ordine.edit->text().trimmed().toLongLong(&isInt);
    const std::optional<qint64> sortOrder = isInt ? std::optional<qint64>(order) : std::nullopt;
    const QString frequency = m_frequenza;
    HaccpApi::TemperaturePointOptions options;
    if (m_point)
        options.id = m_point->id;
    options.isActive = m_attivo->isChecked();
    // A blank time goes out as an empty string, the "entro la giornata" case of the field's hint.
    options.dueTime = m_orario->text().trimmed();
    options.dueDay = m_giorno;
    const auto api = m_scope->haccpApi();
    // Every value is copied into the lambda, so the request reads no widget once it starts.
    std::function<QCoro::Task<QString>()> richiesta = [api, name, type, min, max, sortOrder, frequency,
                                                       options]() -> QCoro::Task<QString> {
        co_await api->saveTemperaturePoint(name, type, min, max, sortOrder, frequency, options);
        co_return QString();
    };
    co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
}

} // namespace haccp
