/*
 * Loads, shows and closes the running processes of one tipo for a StateScope, and starts new ones
 * of the kAbbattimento tipo. ProcessiProvider fetches them through HaccpApi::processiInCorso and
 * keeps the answer only while some widget watches it. ProcessiInCorso finds the nearest
 * StateScope, watches that provider, rebuilds one RigaProcesso per entry of "in_corso" on each
 * change, and repaints the rows every second from the scope's clock. A row's button opens the
 * conclusion dialog and avviaAbbattimento opens the start dialog; each dialog shares an Avvio or
 * Conclusione object, held by shared_ptr, with its send coroutine, and its inCorso flag blocks a
 * second send and closing until the answer arrives. After a successful send the provider is
 * invalidated, so the panel reloads.
 */
#include "features/expiry/processi_in_corso.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/expiry/pezzature.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace haccp {

namespace {

// The tipo used both by avviaAbbattimento and after a conclusion, so both reach the same provider
// through ProcessiProvider::of.
const QString kAbbattimento = QStringLiteral("abbattimento");
// Also fixes the button's vertical place in resizeEvent: (84 - 12 - 36) / 2 = 18 px from the top.
constexpr int kRigaAltezza = 84;
// The conclusion button is at least 118 - 8 = 110 px wide, more when its own size hint asks for
// it.
constexpr int kBottoneLarghezza = 118;

// A value that is there: neither missing nor null.
bool presente(const QJsonValue &v)
{
    return !v.isUndefined() && !v.isNull();
}

// A JSON number that is a whole number a qint64 holds; none otherwise (a fraction, 1e300).
std::optional<qint64> interoEsatto(const QJsonValue &v)
{
    // Strings are refused here; callers that accept a numeric string parse it themselves.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The 9e18 bound stays below the qint64 limit, so the cast is defined. NaN fails the floor
    // test and infinity fails the bound; 42.0 gives 42, 3.5 gives none.
    if (d != std::floor(d) || std::abs(d) > 9.0e18)
        return std::nullopt;
    return qint64(d);
}

// Reads an ISO text with milliseconds and turns it into local time; a non-string or unparsable
// value gives none, which statoProcesso and dettagliProcesso treat as missing.
std::optional<QDateTime> istante(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// The text typed as a number: trimmed, decimal comma allowed; none when empty.
struct Letto {
    // Starts as empty; valore is set only when something other than blanks was typed.
    bool vuoto = true;
    std::optional<double> valore;
};
Letto leggiNumero(const QString &text)
{
    Letto l;
    // Separates "nothing typed" (allowed for an optional field) from "typed but not a number" (an
    // error): "" gives vuoto with no value, "abc" gives not vuoto with no value.
    l.vuoto = text.trimmed().isEmpty();
    if (!l.vuoto)
        l.valore = quantitaScritta(text);
    return l;
}

// Ok, and any value not listed, falls out of the switch to the success colour.
QColor coloreDi(StatoProcesso::Colore c, const QWidget *context)
{
    switch (c) {
    case StatoProcesso::Colore::Pericolo:
        return dangerOf(context);
    case StatoProcesso::Colore::Attenzione:
        return warningOf(context);
    case StatoProcesso::Colore::Ok:
        break;
    }
    return successOf(context);
}

// A field of a dialog: its label, the line and the error below it (up to two lines).
struct CampoDialogo {
    // Held as QPointer so a field whose widgets are gone reads as null; mostra checks the label
    // before use.
    QPointer<QLineEdit> edit;
    QPointer<QLabel> errore;
};
CampoDialogo campoDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &name, const QString &label, const QString &hint = {})
{
    auto *l = new QLabel(label, dialog);
    l->setProperty("role", QStringLiteral("titleSmall"));
    layout->addWidget(l);
    auto *edit = new QLineEdit(dialog);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    l->setBuddy(edit);
    layout->addWidget(edit);
    auto *errore = new QLabel(dialog);
    errore->setObjectName(name + QStringLiteral("Errore"));
    errore->setWordWrap(true);
    errore->setVisible(false);
    errore->setStyleSheet(QStringLiteral("color: palette(link-visited); font-size: 12px;"));
    // Caps the label at two text lines plus 4 px, so a long message cannot push the buttons far
    // down.
    errore->setMaximumHeight(QFontMetrics(errore->font()).lineSpacing() * 2 + 4);
    layout->addWidget(errore);
    // Any edit by the user hides the old error; it shows again only on the next send.
    QObject::connect(edit, &QLineEdit::textEdited, errore, [errore] { errore->setVisible(false); });
    return {edit, errore};
}

// No message clears and hides the label; a message sets and shows it.
void mostra(const CampoDialogo &c, const std::optional<QString> &message)
{
    if (!c.errore)
        return;
    c.errore->setText(message.value_or(QString()));
    c.errore->setVisible(message.has_value());
}

// The buttons of a dialog that sends: disabled, with a spinner on the confirming one, meanwhile.
struct AzioniDialogo {
    QPointer<QPushButton> annulla;
    QPointer<QPushButton> conferma;
    QPointer<RotellaAttesa> rotella;
    QPointer<QLabel> generale;
    // The confirm button's text and icon, kept so occupato(false) can put them back after emptying
    // them.
    QString testo;
    QIcon icona;

    // While busy both buttons are disabled and the confirm button is emptied, so the spinner alone
    // shows in it; busy false restores text and icon.
    void occupato(bool busy) const
    {
        if (annulla)
            annulla->setEnabled(!busy);
        if (conferma) {
            conferma->setEnabled(!busy);
            conferma->setText(busy ? QString() : testo);
            conferma->setIcon(busy ? QIcon() : icona);
        }
        if (rotella && conferma) {
            // Centred from the button's size at the time of the call, since the button can be
            // wider than its minimum.
            rotella->move((conferma->width() - rotella->width()) / 2, (conferma->height() - rotella->height()) / 2);
            rotella->setVisible(busy);
        }
    }
    void errore(const QString &message) const
    {
        if (!generale)
            return;
        generale->setText(message);
        // An empty message hides the general error label.
        generale->setVisible(!message.isEmpty());
    }
};

// Adds the general error label and a right-aligned row with cancel and confirm; cancel rejects the
// dialog, while the confirm click is connected by the caller. The icon is drawn only when a name
// is given: the conclusion passes none.
AzioniDialogo azioniDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &prefix, const QString &testo, const QString &icona)
{
    auto *generale = new QLabel(dialog);
    generale->setObjectName(prefix + QStringLiteral("Errore"));
    generale->setWordWrap(true);
    generale->setVisible(false);
    generale->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
    layout->addWidget(generale);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *annulla = new QPushButton(QStringLiteral("Annulla"), dialog);
    annulla->setObjectName(prefix + QStringLiteral("Annulla"));
    auto *conferma = new QPushButton(testo, dialog);
    conferma->setObjectName(prefix + QStringLiteral("Conferma"));
    conferma->setProperty("variant", QStringLiteral("filled"));
    conferma->setMinimumWidth(110);
    // Being the default button, Enter in a field presses confirm, which is why the send coroutines
    // guard against a second run.
    conferma->setDefault(true);
    QIcon icon;
    if (!icona.isEmpty()) {
        icon = materialIcon(icona, themeColors(isDarkContext(dialog)).onAccent, 18);
        conferma->setIcon(icon);
    }
    // A child of the confirm button, so it moves with it; it lets mouse events through to the
    // button.
    auto *rotella = new RotellaAttesa(18, {}, conferma);
    // The spinner's colour is set again on each theme change to match the filled button's text
    // colour.
    onThemeChange(rotella, [rotella] { rotella->setColor(themeColors(isDarkContext(rotella)).onAccent); });
    rotella->setAttribute(Qt::WA_TransparentForMouseEvents);
    rotella->setVisible(false);
    row->addWidget(annulla);
    row->addWidget(conferma);
    layout->addSpacing(6);
    layout->addLayout(row);
    QObject::connect(annulla, &QPushButton::clicked, dialog, &QDialog::reject);
    return {annulla, conferma, rotella, generale, testo, icon};
}

// While its request runs a dialog cannot be closed, like its disabled buttons: Escape and the
// window's close are refused.
class BloccaChiusura : public QObject {
public:
    // Parented to the dialog, so the filter goes away with it.
    BloccaChiusura(QDialog *dialog, std::function<bool()> occupato) : QObject(dialog), m_occupato(std::move(occupato))
    {
        dialog->installEventFilter(this);
    }

protected:
    // When the busy test is false every event passes untouched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!m_occupato())
            return false;
        if (event->type() == QEvent::Close) {
            // The close is ignored and consumed, so the dialog stays open while its request runs.
            event->ignore();
            return true;
        }
        // Only an Escape key press is consumed; other keys still reach the fields.
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    }

private:
    std::function<bool()> m_occupato;
};

// Returns the dialog and hands back its layout through the reference, with the title already added
// at the top; the width is fixed at 400 px.
QDialog *dialogoLargo(QWidget *context, const QString &name, const QString &titolo, QVBoxLayout *&layout)
{
    QDialog *dialog = nuovoDialogo(context, name, titolo);
    dialog->setFixedWidth(400);
    layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    auto *title = new QLabel(titolo, dialog);
    title->setObjectName(name + QStringLiteral("Titolo"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    layout->addSpacing(6);
    return dialog;
}

// ---- the start ----

struct Avvio {
    // Shared by shared_ptr between the send coroutine and the connected lambdas, so it outlives
    // the dialog widgets; those are held by QPointer and checked before use.
    QPointer<QDialog> dialog;
    CampoDialogo prodotto;
    CampoDialogo temperatura;
    QPointer<QLineEdit> lotto;
    QPointer<QLineEdit> note;
    AzioniDialogo azioni;
    std::optional<Origine> origine;
    QPointer<StateScope> scope;
    // True from a valid send until its answer; read by inviaAvvio, BloccaChiusura and
    // chiediSeCampiCambiati.
    bool inCorso = false;
    // Set only on success, and read by avviaAbbattimento for its snack.
    QString prodottoInviato;
};

QCoro::Task<> inviaAvvio(std::shared_ptr<Avvio> a)
{
    // Returns at once when a send is already running, for example Enter pressed after a click, or
    // when the dialog or scope is gone.
    if (a->inCorso || !a->dialog || !a->scope)
        co_return;
    const QString prodotto = a->prodotto.edit->text().trimmed();
    const Letto temp = leggiNumero(a->temperatura.edit->text());
    const bool senzaProdotto = prodotto.isEmpty();
    // A temperature is optional here: empty passes, "75,5" is read as 75.5, "abc" is an error.
    // Both field errors are shown together before anything is sent.
    const bool tempErrata = !temp.vuoto && !temp.valore;
    mostra(a->prodotto, senzaProdotto ? std::optional<QString>(QStringLiteral("Scrivi cosa stai abbattendo")) : std::nullopt);
    mostra(a->temperatura, tempErrata ? std::optional<QString>(QStringLiteral("Scrivi un numero, per esempio 75")) : std::nullopt);
    // Clears the general error of a previous failed attempt.
    a->azioni.errore({});
    if (senzaProdotto || tempErrata)
        co_return;
    a->inCorso = true;
    a->azioni.occupato(true);
    // The link to the stock product holds only while its name is kept.
    std::optional<qint64> expiryItemId;
    // Renaming the product in the field drops the link: a prefilled name kept as is sends the
    // origin's id, an edited one sends none.
    if (a->origine && prodotto == a->origine->nome)
        expiryItemId = a->origine->id;
    const QString lottoTesto = a->lotto->text().trimmed();
    const std::optional<QString> lotto = lottoTesto.isEmpty() ? std::nullopt : std::optional<QString>(lottoTesto);
    HaccpApi::ProcessoOptions options;
    options.tempIniziale = temp.valore;
    const QString noteTesto = a->note->text().trimmed();
    if (!noteTesto.isEmpty())
        options.note = noteTesto;
    // The api is taken before the wait, since the scope may go away during it.
    const auto api = a->scope->haccpApi();
    std::exception_ptr failure;
    try {
        const QJsonObject processo = co_await api->avviaProcesso(expiryItemId, lotto, prodotto, options);
        Q_UNUSED(processo);
    } catch (...) {
        // The failure is kept and handled after the dialog check below, so no widget of a closed
        // dialog is touched.
        failure = std::current_exception();
    }
    // The dialog was destroyed during the request: the shared state is still alive but nothing is
    // shown.
    if (!a->dialog)
        co_return;
    a->inCorso = false;
    if (failure) {
        // On failure the buttons come back and the dialog stays open with the message, so the user
        // can retry.
        a->azioni.occupato(false);
        a->azioni.errore(QStringLiteral("Non avviato: ") + ApiClient::errMessage(failure));
        co_return;
    }
    a->prodottoInviato = prodotto;
    // Accepting ends attendiDialogo in avviaAbbattimento with Accepted.
    a->dialog->accept();
}

// ---- the conclusion ----

struct Conclusione {
    QPointer<QDialog> dialog;
    CampoDialogo temperatura;
    CampoDialogo destinazione;
    QPointer<QLineEdit> note;
    AzioniDialogo azioni;
    QPointer<StateScope> scope;
    // The process id sent to concludiProcesso, read by concludi from the process's "id".
    qint64 id = 0;
    bool inCorso = false;
    // Set only on success, before accept, so concludi can read the answer after its wait.
    std::optional<QJsonObject> risposta;
};

QCoro::Task<> inviaConclusione(std::shared_ptr<Conclusione> c)
{
    // Same guard as inviaAvvio: a running send, a closed dialog or a lost scope stops it.
    if (c->inCorso || !c->dialog || !c->scope)
        co_return;
    const Letto temp = leggiNumero(c->temperatura.edit->text());
    const QString destinazione = c->destinazione.edit->text().trimmed();
    std::optional<QString> tempErr;
    // Unlike the start, the temperature is required here: empty and non-numeric give different
    // messages.
    if (temp.vuoto)
        tempErr = QStringLiteral("Serve la temperatura misurata al cuore");
    else if (!temp.valore)
        tempErr = QStringLiteral("Scrivi un numero, per esempio 3");
    const std::optional<QString> destErr =
        destinazione.isEmpty() ? std::optional<QString>(QStringLiteral("Serve dire dove va il prodotto")) : std::nullopt;
    mostra(c->temperatura, tempErr);
    mostra(c->destinazione, destErr);
    c->azioni.errore({});
    if (tempErr || destErr)
        co_return;
    c->inCorso = true;
    c->azioni.occupato(true);
    const QString note = c->note->text().trimmed();
    const auto api = c->scope->haccpApi();
    std::exception_ptr failure;
    QJsonObject risposta;
    try {
        // temp.valore holds a number here, since a missing or bad temperature returned above.
        risposta = co_await api->concludiProcesso(c->id, destinazione, temp.valore, note);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!c->dialog)
        co_return;
    // Reset only when the dialog still exists; otherwise nothing reads the flag again.
    c->inCorso = false;
    if (failure) {
        c->azioni.occupato(false);
        c->azioni.errore(QStringLiteral("Non concluso: ") + ApiClient::errMessage(failure));
        co_return;
    }
    c->risposta = risposta;
    c->dialog->accept();
}

// "Prodotto abbattuto": true when the label is wanted.
QCoro::Task<bool> chiediEtichettaAbbattuto(QWidget *context, QString prodotto)
{
    // Returns true only when the dialog ends with Accepted; any other close gives false.
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("abbattutoDialog"), prodotto + QStringLiteral(" abbattuto"));
    dialog->setMinimumWidth(340);
    dialog->setMaximumWidth(480);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *icon = new QLabel(dialog);
    setIconPixmap(icon, QStringLiteral("check_circle"), successOf(context), 32);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(prodotto + QStringLiteral(" abbattuto"), dialog);
    title->setObjectName(QStringLiteral("abbattutoTitolo"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Stampo l'etichetta con la nuova scadenza?"), dialog);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Non ora"), QStringLiteral("abbattutoNonOra"),
                                            QStringLiteral("Etichetta"), QStringLiteral("abbattutoEtichetta"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setIcon(materialIcon(QStringLiteral("print"), themeColors(isDarkContext(context)).onAccent, 18));
    buttons.ok->setDefault(true);
    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

} // namespace

// ---- texts ----

QString durataProfilo(const QJsonValue &minuti)
{
    // A whole JSON number or a numeric string; anything else, missing included, gives 0. Examples:
    // 45 gives "45 min", 90 gives "1 h 30 min", 120 gives "2 h", "abc" gives "0 min".
    qint64 m = 0;
    if (const std::optional<qint64> n = interoEsatto(minuti))
        m = *n;
    else if (minuti.isString())
        m = minuti.toString().trimmed().toLongLong();
    // Values below 60, negatives included, stay in minutes.
    if (m < 60)
        return QString::number(m) + QStringLiteral(" min");
    const qint64 ore = m / 60;
    const qint64 resto = m % 60;
    if (resto == 0)
        return QString::number(ore) + QStringLiteral(" h");
    return QStringLiteral("%1 h %2 min").arg(ore).arg(resto);
}

QString gradiProfilo(const QJsonValue &value)
{
    // A value not read as a number is shown as its own text, through QVariant for non-strings.
    const std::optional<double> n = quantitaInviata(value);
    if (!n)
        return value.isString() ? value.toString() : value.toVariant().toString();
    // Whole degrees show no decimals (3 gives "3"); others one decimal with a comma (2.5 gives
    // "2,5").
    if (*n == std::floor(*n))
        return QString::number(*n, 'f', 0);
    return QString::number(*n, 'f', 1).replace(u'.', u',');
}

QString testoProfilo(const QJsonObject &profilo)
{
    // Example: durata_minuti 90 and temp_obiettivo 3 give "profilo: 1 h 30 min → 3 °C"; without a
    // temperature the arrow part is left out.
    QString t = QStringLiteral("profilo: ") + durataProfilo(profilo.value(QStringLiteral("durata_minuti")));
    const QJsonValue temp = profilo.value(QStringLiteral("temp_obiettivo"));
    if (presente(temp))
        t += QStringLiteral(" → ") + gradiProfilo(temp) + QStringLiteral(" °C");
    return t;
}

QString contoAllaRovescia(qint64 secondi)
{
    // Negative counts show as zero.
    secondi = std::max<qint64>(0, secondi);
    if (secondi < 3600)
        return QStringLiteral("%1:%2").arg(secondi / 60).arg(secondi % 60, 2, 10, QChar(u'0'));
    // From an hour on, seconds are dropped: 3725 gives "1h 02m".
    return QStringLiteral("%1h %2m").arg(secondi / 3600).arg((secondi % 3600) / 60, 2, 10, QChar(u'0'));
}

StatoProcesso statoProcesso(const QJsonObject &processo, const QDateTime &adesso)
{
    const std::optional<QDateTime> fine = istante(processo.value(QStringLiteral("fine_prevista")));
    const std::optional<QDateTime> inizio = istante(processo.value(QStringLiteral("iniziato_at")));
    // Without an expected end the distance is 0, so the process is never past time and shows
    // "0:00".
    const qint64 ms = fine ? adesso.msecsTo(*fine) : 0;
    StatoProcesso s;
    s.oltre = ms < 0;
    s.secondi = std::abs(ms) / 1000;
    // Without both instants the planned span is 1 s; with a start alone, the elapsed time then
    // makes progress 1.0.
    const qint64 previsti = fine && inizio ? inizio->secsTo(*fine) : 1;
    const qint64 trascorsi = inizio ? inizio->secsTo(adesso) : 0;
    // Example: start 10:00, end 11:30 (5400 s), now 11:15: secondi 900, progress 4500 / 5400 =
    // 0.83, above 0.75 so Attenzione, conto "15:00". At 11:40 it is past: conto "+10:00",
    // Pericolo. An end not after the start gives progress 1.0.
    s.avanzamento = previsti > 0 ? std::clamp(double(trascorsi) / double(previsti), 0.0, 1.0) : 1.0;
    if (s.oltre)
        s.colore = StatoProcesso::Colore::Pericolo;
    else if (s.avanzamento > 0.75)
        s.colore = StatoProcesso::Colore::Attenzione;
    // Otherwise colore keeps the value StatoProcesso starts with.
    s.conto = (s.oltre ? QStringLiteral("+") : QString()) + contoAllaRovescia(s.secondi);
    s.didascalia = s.oltre ? QStringLiteral("oltre il previsto") : QStringLiteral("al termine");
    return s;
}

QString dettagliProcesso(const QJsonObject &processo)
{
    // Only present parts are joined, so a process with none gives an empty string.
    QStringList parts;
    const QJsonValue lotto = processo.value(QStringLiteral("lotto"));
    if (lotto.isString() && !lotto.toString().isEmpty())
        parts.append(QStringLiteral("lotto ") + lotto.toString());
    const QJsonValue temp = processo.value(QStringLiteral("temp_iniziale"));
    if (presente(temp))
        parts.append(QStringLiteral("da ") + Formato::temperatura(temp));
    if (const auto inizio = istante(processo.value(QStringLiteral("iniziato_at"))))
        parts.append(QStringLiteral("iniziato alle ") + inizio->toString(QStringLiteral("HH:mm")));
    return parts.join(QStringLiteral(" • "));
}

// ---- the shared value ----

ProcessiProvider::ProcessiProvider(StateScope &scope, QString tipo) : StateHolder(&scope), m_tipo(std::move(tipo))
{
    // The object name is the key that ProcessiProvider::of looks up, so both build it the same
    // way.
    setObjectName(QStringLiteral("processi:") + m_tipo);
    // The fetch can run after the scope is gone; it then throws instead of using it.
    QPointer<StateScope> s(&scope);
    const QString t = m_tipo;
    m_loader.setFetch([s, t]() -> QCoro::Task<QJsonObject> {
        if (!s)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = s->haccpApi();
        co_return co_await api->processiInCorso(t);
    });
    // The loader's changes are passed on as the provider's own, which is what panels connect to.
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    // A new session of the place makes the held list stale.
    connect(&scope, &StateScope::nuovaSessioneDelLocale, this, [this] { invalida(); });
}

ProcessiProvider &ProcessiProvider::of(StateScope &scope, const QString &tipo)
{
    const QString name = QStringLiteral("processi:") + tipo;
    // Repeated calls for one tipo find the provider already made under the scope and share it.
    if (auto *found = scope.findChild<ProcessiProvider *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    // Otherwise a new one is made, with the scope passed to StateHolder as its owner.
    return *new ProcessiProvider(scope, tipo);
}

void ProcessiProvider::osserva(QObject *watcher)
{
    // The first watcher finds nothing held: what an unwatched read left behind is not kept.
    if (m_osservatori++ == 0 && !m_loader.isLoading())
        m_loader.reload();
    // A watcher stops counting only when it is destroyed; when the last one goes the loader is
    // reset and the data dropped.
    connect(watcher, &QObject::destroyed, this, [this] {
        if (--m_osservatori == 0)
            m_loader.reset();
    });
}

// Watched: fetch again now. Unwatched: drop the data, so the next leggi or first watcher fetches
// it fresh.
void ProcessiProvider::invalida()
{
    if (m_osservatori > 0)
        m_loader.reload();
    else
        m_loader.reset();
}

QCoro::Task<QJsonObject> ProcessiProvider::leggi()
{
    // The provider can be destroyed with its scope during any wait below; self turns null then.
    QPointer<ProcessiProvider> self(this);
    // Held data is returned at once only when no load runs and the last load did not fail.
    if (m_loader.hasData() && !m_loader.isLoading() && !m_loader.hasError())
        co_return *m_loader.data();
    if (m_loader.isLoading()) {
        // The provider goes with its scope: the wait ends then too.
        Waker waker;
        waker.on(&m_loader, &StateHolder::changed);
        // Waits on each change until the running load ends, or the provider is gone.
        while (self && m_loader.isLoading())
            co_await waker.next();
    } else {
        // No usable data and no load running: one is started and awaited, including after an
        // error.
        co_await m_loader.reloadAndWait();
    }
    if (!self)
        throw AppError(QStringLiteral("sessione chiusa"));
    if (m_loader.hasError())
        std::rethrow_exception(m_loader.error());
    // A load that ends with no data and no error gives an empty object.
    co_return m_loader.data().value_or(QJsonObject());
}

// ---- a row ----

RigaProcesso::RigaProcesso(QJsonObject processo, QString tipo, StateScope &scope, QWidget *parent)
    : QWidget(parent), m_processo(std::move(processo)), m_tipo(std::move(tipo)), m_scope(&scope)
{
    setObjectName(QStringLiteral("rigaProcesso"));
    // The row paints only parts of itself, so its background must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(m_processo.value(QStringLiteral("prodotto")).toString());
    m_concludi = new QPushButton(QStringLiteral("Concludi"), this);
    m_concludi->setObjectName(QStringLiteral("processoConcludi"));
    m_concludi->setProperty("variant", QStringLiteral("tonal"));
    m_concludi->setCursor(Qt::PointingHandCursor);
    m_concludi->setAccessibleDescription(m_processo.value(QStringLiteral("prodotto")).toString());
    // The button's icon and style are built from the accent colour, again on each theme change.
    onThemeChange(m_concludi, [this] {
        const QColor accent = accentOf(this);
        m_concludi->setIcon(materialIcon(QStringLiteral("check"), accent, 18));
        m_concludi->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                                                 " padding: 6px 14px; font-weight: 600; }"
                                                 " QPushButton:hover { background: %3; }"
                                                 " QPushButton:focus { border: 2px solid %2; }")
                                      .arg(rgbaCss(accent, 0.14), accent.name(), rgbaCss(accent, 0.22)));
    });
    // The coroutine runs on its own; inviaConclusione keeps a second click from sending twice.
    connect(m_concludi, &QPushButton::clicked, this, [this] { spawn(concludi()); });
    setMinimumHeight(kRigaAltezza);
}

QSize RigaProcesso::sizeHint() const
{
    // The height is fixed at kRigaAltezza; only the width hint varies between the two hints.
    return {480, kRigaAltezza};
}

QSize RigaProcesso::minimumSizeHint() const
{
    return {280, kRigaAltezza};
}

StatoProcesso RigaProcesso::stato() const
{
    // The scope's clock when the scope is alive, the system time otherwise; the panel's timer only
    // calls update, and this call gives the new time.
    const QDateTime adesso = m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
    return statoProcesso(m_processo, adesso);
}

void RigaProcesso::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize hint = m_concludi->sizeHint();
    const int w = std::max(hint.width(), kBottoneLarghezza - 8);
    // The button sits against the right edge, 36 px tall and 18 px from the top.
    m_concludi->setGeometry(width() - w, (kRigaAltezza - 12 - 36) / 2, w, 36);
}

// The countdown column stands 14 px left of the button, name and details to its left, the progress
// bar below both.
void RigaProcesso::paintEvent(QPaintEvent *)
{
    const StatoProcesso s = stato();
    const ThemeColors &c = themeColors(isDarkContext(this));
    const QColor colore = coloreDi(s.colore, this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int right = m_concludi->geometry().left() - 14;
    const QFont base = font();

    // The countdown, right-aligned before the button.
    // The font's figures are of equal width; the column is held at least as wide as "00:00".
    const QFont conto = fontOf(base, 20, QFont::ExtraBold);
    const QFontMetrics contoFm(conto);
    // The column is held at least as wide as "00:00" plus 2 px, so text on its left does not move
    // as the seconds change; "+10:00" makes it wider.
    const int contoW = std::max(contoFm.horizontalAdvance(s.conto), contoFm.horizontalAdvance(QStringLiteral("00:00"))) + 2;
    const QFont didascalia = fontOf(base, 10.5, QFont::Normal);
    // Also wide enough for the caption below the count.
    const int colW = std::max(contoW, QFontMetrics(didascalia).horizontalAdvance(s.didascalia));
    // The count takes y 6 to 34 and the caption y 34 to 50.
    const QRect contoRect(right - colW, 6, colW, 28);
    p.setFont(conto);
    p.setPen(colore);
    p.drawText(contoRect, Qt::AlignRight | Qt::AlignVCenter, s.conto);
    p.setFont(didascalia);
    p.drawText(QRect(right - colW, 34, colW, 16), Qt::AlignRight | Qt::AlignVCenter, s.didascalia);

    // Name and details.
    const int textRight = contoRect.left() - 12;
    const QFont nome = fontOf(base, 14.5, QFont::Bold);
    p.setFont(nome);
    p.setPen(c.text);
    // Widths are clamped to 0, so a very narrow row draws nothing instead of a negative rectangle.
    const QRect nomeRect(0, 8, std::max(0, textRight), 22);
    p.drawText(nomeRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nome).elidedText(m_processo.value(QStringLiteral("prodotto")).toString(), Qt::ElideRight, nomeRect.width()));
    const QFont piccolo = fontOf(base, 11.5, QFont::Normal);
    p.setFont(piccolo);
    p.setPen(c.muted);
    const QRect dettagliRect(0, 32, std::max(0, textRight), 18);
    p.drawText(dettagliRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(piccolo).elidedText(dettagliProcesso(m_processo), Qt::ElideRight, dettagliRect.width()));

    // The progress bar.
    const QRectF bar(0, 58, std::max(0, right), 6);
    QPainterPath track;
    track.addRoundedRect(bar, 3, 3);
    p.fillPath(track, c.hover);
    // Nothing is filled at zero progress; otherwise the fill is the track's width times progress,
    // 150 px of a 300 px track at 0.5.
    if (s.avanzamento > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * s.avanzamento, bar.height()), 3, 3);
        p.fillPath(fill, colore);
    }
}

QCoro::Task<> RigaProcesso::concludi()
{
    // The row can be deleted while a dialog waits, when the panel rebuilds its rows; self and
    // scope then read null.
    QPointer<RigaProcesso> self(this);
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    const QJsonObject processo = m_processo;
    const QString prodotto = processo.value(QStringLiteral("prodotto")).toString();
    auto c = std::make_shared<Conclusione>();
    c->scope = scope;
    const QJsonValue idValue = processo.value(QStringLiteral("id"));
    // The id may come as a string or a whole number; anything else gives 0.
    c->id = idValue.isString() ? idValue.toString().toLongLong() : interoEsatto(idValue).value_or(0);
    QVBoxLayout *layout = nullptr;
    c->dialog = dialogoLargo(this, QStringLiteral("concludiDialog"), QStringLiteral("Concludi: ") + prodotto, layout);
    c->temperatura = campoDialogo(c->dialog, layout, QStringLiteral("concludiTemperatura"), QStringLiteral("Temperatura al cuore (°C)"));
    c->temperatura.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    c->destinazione = campoDialogo(c->dialog, layout, QStringLiteral("concludiDestinazione"), QStringLiteral("Destinazione del prodotto"),
                                   QStringLiteral("es. cella 2, servizio di stasera"));
    auto *obbligo = new QLabel(QStringLiteral("Obbligatoria: un prodotto di cui non si sa dove sia finito è il primo buco che un controllo trova."),
                               c->dialog);
    obbligo->setWordWrap(true);
    obbligo->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(obbligo);
    layout->addSpacing(4);
    // The notes field is optional and its error label is never filled.
    c->note = campoDialogo(c->dialog, layout, QStringLiteral("concludiNote"), QStringLiteral("Note (facoltative)")).edit;
    c->azioni = azioniDialogo(c->dialog, layout, QStringLiteral("concludi"), QStringLiteral("Concludi"), {});
    // The dialog is the context of the connection, so it ends with the dialog.
    QObject::connect(c->azioni.conferma.data(), &QPushButton::clicked, c->dialog.data(), [c] { spawn(inviaConclusione(c)); });
    new BloccaChiusura(c->dialog, [c] { return c->inCorso; });
    chiediSeCampiCambiati(c->dialog, [c] { return c->inCorso; });
    c->temperatura.edit->setFocus();
    const int code = co_await attendiDialogo(c->dialog);
    // Cancelled, or closed without a stored answer: nothing follows.
    if (code != QDialog::Accepted || !c->risposta)
        co_return;
    const QJsonObject risposta = *c->risposta;
    // Our row goes with the reload: what follows runs on the window.
    QPointer<QWidget> finestra(self ? self->window() : nullptr);
    if (scope) {
        // The kAbbattimento provider is invalidated whatever tipo this row was built with.
        ProcessiProvider::of(*scope, kAbbattimento).invalida();
        notifyAttivitaChanged(*scope);
    }
    if (!self || !finestra)
        co_return;
    // Only a literal true counts; missing or other values take the non-conformity branch.
    const bool conforme = risposta.value(QStringLiteral("conforme")) == QJsonValue(true);
    if (conforme) {
        const QJsonValue durata = risposta.value(QStringLiteral("durata"));
        showAppSnack(finestra, QStringLiteral("Concluso in ") + durata.toVariant().toString() + QStringLiteral(" minuti — conforme al profilo"));
    } else {
        // A non-conforming conclusion ends here: no label is offered.
        showAppSnack(finestra, QStringLiteral("Concluso fuori dal profilo: aperta una non conformità"), SnackOptions::errore());
        co_return;
    }
    // The window is used as context, since the row may have been deleted by now.
    const bool etichetta = co_await chiediEtichettaAbbattuto(finestra, prodotto);
    if (!etichetta || !finestra)
        co_return;
    std::optional<Origine> origine;
    const QJsonValue itemId = processo.value(QStringLiteral("expiry_item_id"));
    std::optional<qint64> id = interoEsatto(itemId);
    // A numeric string is accepted too; the ok flag keeps "abc" from becoming id 0.
    if (!id && itemId.isString()) {
        bool ok = false;
        const qint64 v = itemId.toString().trimmed().toLongLong(&ok);
        if (ok)
            id = v;
    }
    // Without an item id the label is made with no origin.
    if (id) {
        Origine o;
        o.id = *id;
        o.nome = prodotto;
        const QString lotto = processo.value(QStringLiteral("lotto")).toString().trimmed();
        if (!lotto.isEmpty())
            o.lotto = lotto;
        origine = o;
    }
    const bool salvata = co_await nuovaEtichetta(finestra, QStringLiteral("abbattitura"), prodotto, origine);
    Q_UNUSED(salvata);
}

// ---- the panel ----

ProcessiInCorso::ProcessiInCorso(QString tipo, QWidget *parent) : QWidget(parent), m_tipo(std::move(tipo))
{
    setObjectName(QStringLiteral("ProcessiInCorso"));
    // The panel itself stays shown (so it learns when it is placed and shown); with nothing
    // running its body is hidden and it takes no room.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The body holds the header and rows; only it is hidden and shown.
    m_corpo = new QWidget(this);
    m_corpo->setObjectName(QStringLiteral("processiCorpo"));
    outer->addWidget(m_corpo);
    auto *column = new QVBoxLayout(m_corpo);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(m_corpo);
    header->addWidget(icon);
    m_titolo = new QLabel(m_corpo);
    m_titolo->setObjectName(QStringLiteral("processiTitolo"));
    m_titolo->setProperty("role", QStringLiteral("title"));
    header->addWidget(m_titolo, 1);
    m_profilo = new QLabel(m_corpo);
    m_profilo->setObjectName(QStringLiteral("processiProfilo"));
    m_profilo->setProperty("role", QStringLiteral("muted"));
    m_profilo->setStyleSheet(QStringLiteral("font-size: 11px;"));
    header->addWidget(m_profilo);
    column->addLayout(header);
    m_lista = new QVBoxLayout;
    m_lista->setSpacing(4);
    column->addLayout(m_lista);
    onThemeChange(icon, [icon] { setIconPixmap(icon, QStringLiteral("timer"), accentOf(icon), 20); });
    m_corpo->setVisible(false);
    // Without a parent the scope cannot be found yet; event() tries again once one is set.
    if (parent)
        bind();
}

ProcessiInCorso::~ProcessiInCorso()
{
    // Letting go of the value notifies its watchers: not this panel, already half gone by then.
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
}

bool ProcessiInCorso::event(QEvent *event)
{
    // Binding is tried only while unbound, on a parent change or show; once bound the panel keeps
    // its scope.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void ProcessiInCorso::bind()
{
    // No scope above yet: the panel stays unbound and tries again on the next parent change or
    // show.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    m_provider = &ProcessiProvider::of(*m_scope, m_tipo);
    connect(m_provider, &StateHolder::changed, this, &ProcessiInCorso::render);
    // The panel counts as a watcher until it is destroyed, which keeps the provider's data loaded
    // meanwhile.
    m_provider->osserva(this);
    // Every second the rows are repainted from the clock; nothing is rebuilt or reloaded.
    m_timer = m_scope->clock().createTimer(this);
    connect(m_timer, &AppTimer::timeout, this, [this] {
        for (RigaProcesso *r : std::as_const(m_righe))
            r->update();
    });
    m_timer->start(1000);
    // Draws at once from what the provider already holds, before any change arrives.
    render();
}

bool ProcessiInCorso::mostrato() const
{
    // Asks whether the body would be visible within the panel, even when the panel itself is not
    // on screen.
    return m_corpo->isVisibleTo(this);
}

QString ProcessiInCorso::titolo() const
{
    return m_titolo->text();
}

QString ProcessiInCorso::profilo() const
{
    return m_profilo->text();
}

void ProcessiInCorso::render()
{
    // No provider yet counts as no data.
    const Loader<QJsonObject> *v = m_provider ? &m_provider->valore() : nullptr;
    const bool dati = v && v->hasData() && !v->hasError();
    const QJsonObject risposta = dati ? *v->data() : QJsonObject();
    const QJsonArray inCorso = risposta.value(QStringLiteral("in_corso")).toArray();
    // A reload keeps the rows shown until its answer.
    if (v && v->isLoading() && !m_righe.isEmpty())
        return;
    // Every row is replaced on each render; rows are deleted through the event loop, not at once.
    for (RigaProcesso *r : std::as_const(m_righe))
        r->deleteLater();
    m_righe.clear();
    // No data, a failed load, an empty list or a lost scope all hide the body and leave no rows.
    if (!dati || inCorso.isEmpty() || !m_scope) {
        m_corpo->setVisible(false);
        return;
    }
    const int n = int(inCorso.size());
    // One process gives the singular title, more give the plural with the count.
    m_titolo->setText((n == 1 ? QStringLiteral("Abbattimento") : QStringLiteral("Abbattimenti")) + QStringLiteral(" in corso: ")
                      + QString::number(n));
    m_profilo->setText(testoProfilo(risposta.value(QStringLiteral("profilo")).toObject()));
    for (const QJsonValue &p : inCorso) {
        auto *riga = new RigaProcesso(p.toObject(), m_tipo, *m_scope, m_corpo);
        m_lista->addWidget(riga);
        m_righe.append(riga);
    }
    m_corpo->setVisible(true);
}

// ---- the start ----

QCoro::Task<> avviaAbbattimento(QWidget *context, std::optional<Origine> origine)
{
    // The context can be destroyed while the profile loads; ctx turns null then.
    QPointer<QWidget> ctx(context);
    StateScope *s = findAbove<StateScope>(context);
    // Without a scope above the context nothing opens.
    if (!s)
        co_return;
    QPointer<StateScope> scope(s);
    QPointer<ProcessiProvider> provider(&ProcessiProvider::of(*s, kAbbattimento));
    // The product's name typed while the profile loads goes to the dialog's first field; Escape
    // gives the start up.
    TastiInAttesa tasti(context);
    QString profilo;
    try {
        // May reuse held data, wait for a running load or fetch anew.
        const QJsonObject valore = co_await provider->leggi();
        const QJsonObject p = valore.value(QStringLiteral("profilo")).toObject();
        profilo = durataProfilo(p.value(QStringLiteral("durata_minuti")));
        const QJsonValue temp = p.value(QStringLiteral("temp_obiettivo"));
        if (presente(temp))
            profilo += QStringLiteral(", fino a ") + Formato::temperatura(temp) + QStringLiteral(" al cuore");
    } catch (...) {
        // A failed read opens the dialog without the profile text.
        profilo.clear();
    }
    // Gives up when the context is gone or hidden, the scope is gone, or the start was cancelled
    // while waiting.
    if (!ctx || !ctx->isVisible() || !scope || tasti.annullata())
        co_return;

    auto a = std::make_shared<Avvio>();
    a->origine = origine;
    a->scope = scope;
    QVBoxLayout *layout = nullptr;
    a->dialog = dialogoLargo(ctx, QStringLiteral("avviaAbbattimentoDialog"), QStringLiteral("Avvia abbattimento"), layout);
    a->prodotto = campoDialogo(a->dialog, layout, QStringLiteral("avvioProdotto"), QStringLiteral("Prodotto"), QStringLiteral("es. ragù, lasagne"));
    a->temperatura = campoDialogo(a->dialog, layout, QStringLiteral("avvioTemperatura"), QStringLiteral("Temperatura di partenza °C (facoltativa)"),
                                  QStringLiteral("es. 75"));
    a->temperatura.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    a->lotto = campoDialogo(a->dialog, layout, QStringLiteral("avvioLotto"), QStringLiteral("Lotto (facoltativo)")).edit;
    a->note = campoDialogo(a->dialog, layout, QStringLiteral("avvioNote"), QStringLiteral("Note (facoltative)")).edit;
    auto *spiega = new QLabel(profilo.isEmpty() ? QStringLiteral("Il tempo parte adesso.")
                                                : QStringLiteral("Il tempo parte adesso. Profilo: ") + profilo + u'.',
                              a->dialog);
    spiega->setObjectName(QStringLiteral("avvioProfilo"));
    spiega->setWordWrap(true);
    spiega->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(spiega);
    a->azioni = azioniDialogo(a->dialog, layout, QStringLiteral("avvio"), QStringLiteral("Avvia"), QStringLiteral("play_arrow"));
    // From a stock product, name and lot are prefilled and focus goes to the temperature.
    if (origine) {
        a->prodotto.edit->setText(origine->nome);
        a->lotto->setText(origine->lotto.value_or(QString()));
    }
    // Sending is connected with the dialog as context, so clicks after it is gone do nothing.
    QObject::connect(a->azioni.conferma.data(), &QPushButton::clicked, a->dialog.data(), [a] { spawn(inviaAvvio(a)); });
    new BloccaChiusura(a->dialog, [a] { return a->inCorso; });
    // Filled from the product it starts from, when it has one: only what is typed after counts.
    chiediSeCampiCambiati(a->dialog, [a] { return a->inCorso; });
    (origine ? a->temperatura.edit : a->prodotto.edit)->setFocus();
    tasti.apre(a->dialog);
    const int code = co_await attendiDialogo(a->dialog);
    if (code != QDialog::Accepted)
        co_return;
    // The provider may be gone with its scope; the panel reloads only when it is still there.
    if (provider)
        provider->invalida();
    // The snack is shown only while the context is still visible.
    if (ctx && ctx->isVisible())
        showAppSnack(ctx, QStringLiteral("Abbattimento avviato: ") + a->prodottoInviato);
}

} // namespace haccp
