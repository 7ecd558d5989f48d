/*
 * Builds the bottom sheets of the oil screen on one shared frame, FoglioOlio, which lays out a
 * title, an explanation, a column of fields, an error line and a main button, and chains a Tab
 * order once the sheet is first shown. Each subclass adds its fields in its constructor through
 * campo, nota, tendina and aggiungi, then wires the main button to a salva coroutine. salva checks
 * the input on the sheet and hands one HaccpApi call to scrivi. scrivi keeps the sheet busy while
 * the call runs; a failure stays on the sheet as an error, and a success goes through riuscito,
 * which reloads the screen, shows a snack and closes the sheet. FoglioFriggitrice edits a fryer
 * and its link to a cleaning, FoglioCambio records an oil change, and FoglioRitiro records a
 * pick-up capped by the drum's litres, with a photo upload that holds the main button off while it
 * runs.
 */
#include "features/olio/olio_fogli.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/platform/platform.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/photo_service.h"
#include "features/olio/olio_screen.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/foglio.h"
#include "widgets/rotella_attesa.h"
#include "widgets/fuoco.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Always the last entry of the item drop-down; its item data is an empty string, which becomes
// m_voce and means the change follows the whole cleaning rather than one ticked item.
const QString kTuttaLaPulizia = QStringLiteral("è completata tutta la pulizia");

// Shared by campo, nota and tendina, so the three kinds of field carry the same bold 12.5 label.
QLabel *etichettaCampo(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("%1; font-weight: 600;").arg(fontSizeCss(12.5)));
    return label;
}

} // namespace

// ---- the frame ----

FoglioOlio::FoglioOlio(const QString &name, const QString &title, const QString &spiegazione, const QString &principale,
                       ContestoFoglio contesto)
    : m_contesto(std::move(contesto)), m_etichetta(principale)
{
    // Every later widget goes into this column; the title's object name is derived from `name`, so
    // "foglioCambio" gives "foglioCambioTitolo".
    m_colonna = colonnaFoglio(this, name, name + QStringLiteral("Titolo"), title);
    auto *spiega = new QLabel(spiegazione, this);
    spiega->setObjectName(name + QStringLiteral("Spiegazione"));
    spiega->setWordWrap(true);
    spiega->setProperty("role", QStringLiteral("muted"));
    spiega->setStyleSheet(fontSizeCss(12.5));
    m_colonna->addWidget(spiega);
    // Fields get their own inner layout, which sits above the error line and the button even
    // though subclasses add their fields only after those are built.
    m_campi = new QVBoxLayout;
    m_campi->setSpacing(10);
    m_colonna->addLayout(m_campi);
    // Starts empty; setErrore fills it or, given an empty text, clears it.
    m_errore = new RigaErrore({}, this);
    m_errore->setObjectName(QStringLiteral("foglioErrore"));
    m_colonna->addWidget(m_errore);
    m_principale = new BottoneRotella(QStringLiteral("foglioPrincipale"), this);
    m_principale->setText(principale);
    m_colonna->addWidget(m_principale);
    // Room the sheet has to spare goes below the buttons, never between the fields.
    m_colonna->addStretch(1);
}

// The setup below runs on the first show only, guarded by m_mostrato, so a sheet shown again keeps
// the Tab order and the dismissal check it got the first time.
void FoglioOlio::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_mostrato)
        return;
    m_mostrato = true;
    ordinaTab();
    // What the sheet opened with, its fields filled: a dismissal once something else is typed
    // asks first. Not while its write runs: what it sends is on its way.
    chiediSeCampiCambiati(this, [this] { return m_busy; }, [this] { return altroDaSalvare(); });
    // The keyboard starts in the first field.
    if (m_primo) {
        // Deferred by one turn of the event loop so the focus lands after the sheet is on screen;
        // the captured QPointer turns the call into nothing if the field is gone by then.
        QTimer::singleShot(0, m_primo.data(), [field = m_primo] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Builds label, line edit, optional suffix and optional help inside one box; the first line edit
// made here becomes m_primo, the field that gets the keyboard on show.
QLineEdit *FoglioOlio::campo(const QString &name, const QString &label, const QString &aiuto, const QString &suffisso)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = etichettaCampo(label, box);
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    if (!m_primo)
        m_primo = edit;
    // The label's buddy is the edit, so a mnemonic in the label moves the focus to it.
    title->setBuddy(edit);
    row->addWidget(edit, 1);
    if (!suffisso.isEmpty()) {
        auto *suffix = new QLabel(suffisso, box);
        suffix->setProperty("role", QStringLiteral("muted"));
        row->addWidget(suffix);
    }
    column->addLayout(row);
    if (!aiuto.isEmpty()) {
        auto *help = new QLabel(aiuto, box);
        help->setWordWrap(true);
        help->setProperty("role", QStringLiteral("muted"));
        help->setStyleSheet(QStringLiteral("font-size: 12px;"));
        // Two lines of the help's font plus 2 pixels: any longer help text is cut, not wrapped
        // onto a third line.
        help->setMaximumHeight(2 * help->fontMetrics().lineSpacing() + 2);
        column->addWidget(help);
    }
    m_campi->addWidget(box);
    dopoICampi(edit);
    return edit;
}

// Tab leaves the note instead of typing a tab, so the note takes part in the chain built by
// ordinaTab; its height is two text lines plus 26 pixels.
QPlainTextEdit *FoglioOlio::nota(const QString &name, const QString &label)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = etichettaCampo(label, box);
    column->addWidget(title);
    auto *edit = new QPlainTextEdit(box);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(2 * edit->fontMetrics().lineSpacing() + 26);
    title->setBuddy(edit);
    column->addWidget(edit);
    m_campi->addWidget(box);
    dopoICampi(edit);
    return edit;
}

// `boxOut` receives the box holding label and combo, so a caller can hide both together, as
// FoglioFriggitrice does with the item drop-down when no cleaning is chosen.
QComboBox *FoglioOlio::tendina(const QString &name, const QString &label, QWidget **boxOut)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = etichettaCampo(label, box);
    column->addWidget(title);
    auto *combo = new QComboBox(box);
    rotellaSoloConFuoco(combo);
    combo->setObjectName(name);
    combo->setAccessibleName(label);
    // The combo asks for room for at least 16 characters instead of its longest item, so a long
    // cleaning title does not widen the whole sheet.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
    title->setBuddy(combo);
    column->addWidget(combo);
    m_campi->addWidget(box);
    dopoICampi(combo);
    if (boxOut)
        *boxOut = box;
    return combo;
}

// Adopts a widget built elsewhere into the fields column; only a widget that takes Tab focus joins
// the Tab chain, so a plain label such as the fryer warning is laid out but skipped.
void FoglioOlio::aggiungi(QWidget *w)
{
    w->setParent(this);
    m_campi->addWidget(w);
    if (w->focusPolicy() & Qt::TabFocus)
        dopoICampi(w);
}

void FoglioOlio::dopoICampi(QWidget *field)
{
    // The order of these calls is the Tab order ordinaTab chains.
    m_ordine.append(field);
}

void FoglioOlio::ordinaTab()
{
    // The buttons are made before the fields: Tab from the last field goes to them, not past them.
    // Set once the sheet sits in its frame, which reparents it.
    QList<QWidget *> ordine;
    // An entry is null when its widget has been deleted since it was added; dropping it keeps
    // setTabOrder from being handed a null widget.
    for (const QPointer<QWidget> &w : std::as_const(m_ordine)) {
        if (w)
            ordine.append(w);
    }
    ordine.append(m_principale);
    if (m_extra)
        ordine.append(m_extra);
    // Links each widget to the next: the fields in the order they were made, then the main button,
    // then the extra button when there is one.
    for (qsizetype i = 1; i < ordine.size(); ++i)
        QWidget::setTabOrder(ordine.at(i - 1), ordine.at(i));
}

// Only one extra button is tracked: a second call replaces m_extra. Its colour comes from the
// theme lambda, and a disabled button takes the muted colour.
QPushButton *FoglioOlio::extra(const QString &name, const QString &label, const QColor &color)
{
    auto *button = new QPushButton(label, this);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    setThemeStyleSheet(button, [tint = ThemeTint(color)](const ThemeColors &c) {
        return QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }").arg(tint.in(c).name(), c.muted.name());
    });
    // Inserted before the column's last item, the stretch added by the constructor, so the button
    // sits under the main button and above the spare room.
    m_colonna->insertWidget(m_colonna->count() - 1, button);
    m_extra = button;
    return button;
}

// Both setBusy and setTrattenuto only store their flag and let aggiornaPrincipale work out the
// buttons from the two flags together.
void FoglioOlio::setBusy(bool busy)
{
    m_busy = busy;
    aggiornaPrincipale();
}

void FoglioOlio::setTrattenuto(bool held)
{
    m_trattenuto = held;
    aggiornaPrincipale();
}

// While busy the label is blanked and the spinner shows, and the accessible name keeps the label.
// The button is on only when neither busy nor held: busy=false with held=true, as during a photo
// upload, shows the label but stays disabled. The extra button follows busy alone.
void FoglioOlio::aggiornaPrincipale()
{
    m_principale->setText(m_busy ? QString() : m_etichetta);
    m_principale->rotella()->setVisible(m_busy);
    m_principale->setEnabled(!m_busy && !m_trattenuto);
    m_principale->setAccessibleName(m_etichetta);
    if (m_extra)
        m_extra->setEnabled(!m_busy);
}

void FoglioOlio::setErrore(const QString &text)
{
    m_errore->setMessage(text);
}

// numero takes a comma or a point, so "2,5" gives 2.5; an empty or non-numeric text, zero or a
// negative amount all give nullopt and show `errore`.
std::optional<double> FoglioOlio::litriPositivi(const QLineEdit *field, const QString &errore)
{
    const std::optional<double> quanti = numero(field->text());
    if (!quanti || !(*quanti > 0)) {
        setErrore(errore);
        return std::nullopt;
    }
    return quanti;
}

QString FoglioOlio::errore() const
{
    return m_errore->message();
}

// Reloads the screen first, then shows the snack on the screen rather than on the sheet, which is
// about to go; closeWith ends the sheet with a true result.
void FoglioOlio::riuscito(const QString &snack)
{
    if (m_contesto.invalida)
        m_contesto.invalida();
    if (!snack.isEmpty() && m_contesto.schermo)
        showAppSnack(m_contesto.schermo, snack);
    BottomSheet::closeWith(this, true);
}

// Without a scope nothing is sent and the sheet is left as it was, not busy.
QCoro::Task<> FoglioOlio::scrivi(std::function<QCoro::Task<>(HaccpApi &)> scrittura, QString snack)
{
    if (!m_contesto.scope)
        co_return;
    // Tells after the await whether the sheet was deleted meanwhile, for example by a dismissal.
    QPointer<FoglioOlio> self(this);
    // Kept here: a sheet dismissed while its write runs still leaves the screen up to date.
    const std::function<void()> invalida = m_contesto.invalida;
    setBusy(true);
    setErrore({});
    // The API is held in a local shared_ptr for the length of the call.
    const std::shared_ptr<HaccpApi> api = m_contesto.scope->haccpApi();
    std::exception_ptr failure;
    // The try covers building the task as well as awaiting it, so an exception from either takes
    // the same path.
    try {
        auto task = scrittura(*api);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the sheet gone there is nowhere to show an error: only a success still reloads, through
    // the callback copied before the await.
    if (!self) {
        if (!failure && invalida)
            invalida();
        co_return;
    }
    // Busy is cleared so the user can correct the fields and send again, with the server's message
    // on the error line.
    if (failure) {
        setBusy(false);
        setErrore(ApiClient::errMessage(failure));
        co_return;
    }
    riuscito(snack);
}

// ---- the fryer ----

FoglioFriggitrice::FoglioFriggitrice(StatoOlio stato, std::optional<Friggitrice> friggitrice, ContestoFoglio contesto)
    : FoglioOlio(QStringLiteral("foglioFriggitrice"), friggitrice ? QStringLiteral("Modifica friggitrice") : QStringLiteral("Nuova friggitrice"),
                 QStringLiteral("Olio e litri li propongo già compilati a ogni cambio. Collegala alla voce «cambio olio» di una pulizia: "
                                "quando la spunti, il cambio si registra da solo."),
                 QStringLiteral("Salva"), std::move(contesto)),
      m_stato(std::move(stato)), m_friggitrice(std::move(friggitrice))
{
    // Made in this order, which is also the Tab order: name, oil, litres, cleaning, item.
    m_nome = campo(QStringLiteral("friggitriceNome"), QStringLiteral("Nome"));
    m_olio = campo(QStringLiteral("friggitriceOlio"), QStringLiteral("Tipo di olio"), QStringLiteral("Per esempio: girasole alto oleico, arachidi"));
    m_litri = campo(QStringLiteral("friggitriceLitri"), QStringLiteral("Litri a ogni cambio"), {}, QStringLiteral("L"));
    // Asks a touch keyboard for a numeric layout; what is typed is still checked by salva.
    m_litri->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_tendinaPulizia = tendina(QStringLiteral("friggitricePulizia"), QStringLiteral("La pulizia collegata"));
    m_tendinaVoce = tendina(QStringLiteral("friggitriceVoce"), QStringLiteral("Il cambio si registra quando…"), &m_boxVoce);
    // Shown in the warning colour and only when mostraCollegataAnche finds other fryers on the
    // same link.
    m_collegataAnche = new QLabel(this);
    m_collegataAnche->setObjectName(QStringLiteral("friggitriceCollegataAnche"));
    m_collegataAnche->setWordWrap(true);
    setThemeStyleSheet(m_collegataAnche, [](const ThemeColors &c) { return QStringLiteral("color: %1; %2;").arg(c.warning.name(), fontSizeCss(12.5)); });
    aggiungi(m_collegataAnche);

    // An existing fryer fills the fields and its saved link; a new one gets the proposal instead.
    if (m_friggitrice) {
        m_nome->setText(m_friggitrice->nome);
        m_olio->setText(m_friggitrice->tipoOlio);
        m_litri->setText(litriNelCampo(m_friggitrice->litri));
        m_pulizia = m_friggitrice->templateId;
        m_voce = m_friggitrice->voce;
    } else {
        // Only the venue's first fryer is given a default name.
        if (m_stato.friggitrici.isEmpty())
            m_nome->setText(QStringLiteral("Friggitrice"));
        // Proposes a cleaning item naming oil that no other fryer already uses; with none free the
        // fryer starts unlinked.
        const auto proposta = collegamentoDellOlio(m_stato.pulizie, m_stato.friggitrici);
        m_pulizia = proposta.first;
        m_voce = proposta.second;
    }

    // Titles are cut at 360 pixels in the combo's own font; "Nessuna" carries no item data, which
    // the activated handler reads as no cleaning.
    const QFontMetrics fm(m_tendinaPulizia->font());
    m_tendinaPulizia->addItem(QStringLiteral("Nessuna"));
    for (const PuliziaOlio &p : m_stato.pulizie) {
        m_tendinaPulizia->addItem(fm.elidedText(p.titolo, Qt::ElideRight, 360), p.id);
        // A tooltip reads a title with tags as markup: it goes escaped, shown as typed.
        m_tendinaPulizia->setItemData(m_tendinaPulizia->count() - 1, Qt::convertFromPlainText(p.titolo, Qt::WhiteSpaceNormal), Qt::ToolTipRole);
    }
    mostraCollegamento();
    // Choosing a cleaning resets the item to that cleaning's first item naming oil, or to the
    // whole cleaning when none does, then rebuilds the item list.
    connect(m_tendinaPulizia, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_tendinaPulizia->itemData(index);
        m_pulizia = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
        m_voce = voceDellOlio(m_stato.pulizie, m_pulizia);
        mostraCollegamento();
    });
    // The data is the bare item text, not the "si spunta «…»" label shown, and it is empty for the
    // whole-cleaning entry.
    connect(m_tendinaVoce, &QComboBox::activated, this, [this](int index) {
        m_voce = m_tendinaVoce->itemData(index).toString();
        mostraCollegataAnche();
    });

    // The main button sends the fryer as it is; togli is false here.
    connect(principale(), &QPushButton::clicked, this, [this] { spawn(salva(false)); });
    connect(m_nome, &QLineEdit::returnPressed, principale(), &QPushButton::click);
    // Only a fryer being edited can be taken off: salva(true) sends the edit with the second
    // argument false.
    if (m_friggitrice) {
        QPushButton *togli = extra(QStringLiteral("friggitriceTogli"), QStringLiteral("Togli questa friggitrice (il registro resta)"), dangerOf(this));
        connect(togli, &QPushButton::clicked, this, [this] { spawn(salva(true)); });
    }
}

// Index 0 ("Nessuna") stays selected when no entry matches, for example a linked cleaning that is
// no longer in the state.
void FoglioFriggitrice::mostraCollegamento()
{
    int at = 0;
    // Starts at 1 because "Nessuna" has no data, and an invalid QVariant reads as 0, which would
    // match a cleaning with id 0.
    for (int i = 1; i < m_tendinaPulizia->count(); ++i) {
        if (m_pulizia && m_tendinaPulizia->itemData(i).toLongLong() == *m_pulizia)
            at = i;
    }
    m_tendinaPulizia->setCurrentIndex(at);
    // The item list is rebuilt from scratch on every call, for the cleaning in m_pulizia.
    m_tendinaVoce->clear();
    const QStringList voci = vociDellaPulizia(m_stato.pulizie, m_pulizia);
    int voceAt = -1;
    for (const QString &v : voci) {
        // Only the first matching text is taken when a cleaning has two items with the same text.
        if (v == m_voce && voceAt < 0)
            voceAt = m_tendinaVoce->count();
        m_tendinaVoce->addItem(QStringLiteral("si spunta «") + v + QStringLiteral("»"), v);
    }
    m_tendinaVoce->addItem(kTuttaLaPulizia, QString());
    // With m_voce empty or not among the items, the whole-cleaning entry, which is always last, is
    // selected.
    m_tendinaVoce->setCurrentIndex(voceAt >= 0 ? voceAt : m_tendinaVoce->count() - 1);
    // The item choice is hidden while no cleaning is chosen.
    m_boxVoce->setVisible(m_pulizia.has_value());
    mostraCollegataAnche();
}

// The fryer being edited is left out, so only other fryers are named. friggitriciCollegate counts
// a fryer on the same cleaning when the items are equal or either side is the whole cleaning.
void FoglioFriggitrice::mostraCollegataAnche()
{
    QList<Friggitrice> altre;
    for (const Friggitrice &f : std::as_const(m_stato.friggitrici)) {
        if (!m_friggitrice || f.id != m_friggitrice->id)
            altre.append(f);
    }
    const QStringList nomi = friggitriciCollegate(altre, m_pulizia, m_voce);
    QString testo;
    if (!nomi.isEmpty()) {
        // True only when this link names an item and every fryer named shares exactly that item.
        // With this fryer on "cambio olio" and another on the whole cleaning, it turns false and
        // the text says completing the cleaning.
        bool stessaVoce = !m_voce.isEmpty();
        for (const Friggitrice &f : std::as_const(altre)) {
            if (nomi.contains(f.nome) && f.voce != m_voce)
                stessaVoce = false;
        }
        const QString quando = stessaVoce ? QStringLiteral("la stessa spunta") : QStringLiteral("completare la pulizia");
        QStringList citati;
        for (const QString &n : nomi)
            citati.append(QStringLiteral("«") + n + QStringLiteral("»"));
        // One name gets the singular sentence; two or more are joined with commas in the plural
        // one.
        testo = nomi.size() == 1 ? QStringLiteral("Anche %1 è collegata qui: %2 registra il cambio di tutte e due.").arg(citati.first(), quando)
                                 : QStringLiteral("Anche %1 sono collegate qui: %2 registra il cambio di tutte.").arg(citati.join(QStringLiteral(", ")), quando);
    }
    m_collegataAnche->setText(testo);
    m_collegataAnche->setVisible(!testo.isEmpty());
}

// Checks in this order: a name is required; litres may be left empty, giving none, while a typed
// "0" or "abc" is an error.
QCoro::Task<> FoglioFriggitrice::salva(bool togli)
{
    if (isBusy())
        co_return;
    const QString testoLitri = m_litri->text().trimmed();
    // Empty litres are sent as none rather than rejected.
    const std::optional<double> quanti = testoLitri.isEmpty() ? std::nullopt : numero(testoLitri);
    const QString nome = m_nome->text().trimmed();
    if (nome.isEmpty()) {
        setErrore(QStringLiteral("Serve il nome"));
        co_return;
    }
    if (!testoLitri.isEmpty() && (!quanti || !(*quanti > 0))) {
        setErrore(QStringLiteral("I litri sono un numero"));
        co_return;
    }
    const QString olio = m_olio->text().trimmed();
    // The item is sent even when empty, which stands for the whole cleaning.
    const std::optional<QString> voce(m_voce);
    const std::optional<qint64> id = m_friggitrice ? std::optional<qint64>(m_friggitrice->id) : std::nullopt;
    const std::optional<qint64> pulizia = m_pulizia;
    // Everything is copied into the lambda, so the write reads no widget of the sheet once it
    // starts; no snack is given, so a saved fryer closes the sheet silently.
    auto task = scrivi(
        [=](HaccpApi &api) -> QCoro::Task<> {
            if (id)
                co_await api.modificaFriggitrice(*id, !togli, quanti, nome, pulizia, olio, voce);
            else
                co_await api.nuovaFriggitrice(quanti, nome, pulizia, olio, voce);
        },
        {});
    co_await std::move(task);
}

// ---- the oil change ----

FoglioCambio::FoglioCambio(Friggitrice friggitrice, ContestoFoglio contesto)
    : FoglioOlio(QStringLiteral("foglioCambio"), QStringLiteral("Cambio olio · ") + friggitrice.nome,
                 QStringLiteral("L'olio vecchio va nel fusto dell'esausto. Se è tutto come l'ultima volta, basta confermare."),
                 QStringLiteral("Registra il cambio"), std::move(contesto)),
      m_friggitrice(std::move(friggitrice))
{
    // Oil and litres start as the fryer's own, so confirming unchanged records the same oil and
    // amount as configured.
    m_olio = campo(QStringLiteral("cambioOlio"), QStringLiteral("Olio nuovo"));
    m_olio->setText(m_friggitrice.tipoOlio);
    m_litri = campo(QStringLiteral("cambioLitri"), QStringLiteral("Litri"), {}, QStringLiteral("L"));
    m_litri->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_litri->setText(litriNelCampo(m_friggitrice.litri));
    m_note = nota(QStringLiteral("cambioNote"), QStringLiteral("Note (se servono)"));
    connect(principale(), &QPushButton::clicked, this, [this] { spawn(salva()); });
    for (QLineEdit *edit : {m_olio, m_litri})
        connect(edit, &QLineEdit::returnPressed, principale(), &QPushButton::click);
}

QCoro::Task<> FoglioCambio::salva()
{
    if (isBusy())
        co_return;
    // The litres are required here: the old oil goes into the drum, and an empty field stops the
    // save with this question.
    const std::optional<double> quanti = litriPositivi(m_litri, QStringLiteral("Quanti litri di olio vecchio vanno nel fusto?"));
    if (!quanti)
        co_return;
    const qint64 id = m_friggitrice.id;
    const QString note = m_note->toPlainText().trimmed();
    const QString olio = m_olio->text().trimmed();
    const double litriVecchi = *quanti;
    // The snack repeats the amount through litri(): 12 reads "12 L", 2.5 reads "2,5 L".
    auto task = scrivi([=](HaccpApi &api) -> QCoro::Task<> { co_await api.cambioOlio(id, note, olio, litriVecchi); },
                       QStringLiteral("Cambio registrato: ") + litri(quanti) + QStringLiteral(" nel fusto dell'esausto"));
    co_await std::move(task);
}

// ---- the pick-up ----

FoglioRitiro::FoglioRitiro(const StatoOlio &stato, ContestoFoglio contesto)
    : FoglioOlio(QStringLiteral("foglioRitiro"), QStringLiteral("Ritiro dell'olio esausto"),
                 QStringLiteral("I litri che la ditta porta via escono dal fusto. Fotografa il documento che ti lascia."),
                 QStringLiteral("Registra il ritiro"), std::move(contesto))
{
    m_litri = campo(QStringLiteral("ritiroLitri"), QStringLiteral("Litri ritirati"), {}, QStringLiteral("L"));
    m_litri->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A snapshot of the drum when the sheet opens; salva checks against it, not against a reload.
    m_fusto = stato.fustoLitri;
    // Prefilled with the whole drum only when the drum holds something; an empty drum leaves the
    // field blank.
    if (stato.fustoLitri > 0)
        m_litri->setText(litriNelCampo(stato.fustoLitri));
    m_ditta = campo(QStringLiteral("ritiroDitta"), QStringLiteral("Ditta"));
    // Proposes the firm of the first pick-up in the list that is not cancelled and names one.
    m_ditta->setText(dittaDellUltimoRitiro(stato.movimenti));
    m_documento = campo(QStringLiteral("ritiroDocumento"), QStringLiteral("Numero del documento (se c'è)"));

    // Not made through campo: aggiungi puts it into the Tab chain because a push button takes Tab
    // focus.
    m_bottoneFoto = new QPushButton(this);
    m_bottoneFoto->setObjectName(QStringLiteral("ritiroFoto"));
    m_bottoneFoto->setProperty("variant", QStringLiteral("outlined"));
    m_bottoneFoto->setCursor(Qt::PointingHandCursor);
    m_bottoneFoto->setMinimumHeight(44);
    // The spinner is a child of the button and is centred on it by mostraFoto.
    auto *rotella = new RotellaAttesa(18, {}, m_bottoneFoto);
    rotella->setObjectName(QStringLiteral("ritiroFotoRotella"));
    rotella->hide();
    m_rotellaFoto = rotella;
    aggiungi(m_bottoneFoto);
    mostraFoto();
    connect(m_bottoneFoto, &QPushButton::clicked, this, [this] { spawn(fotografa()); });
    connect(principale(), &QPushButton::clicked, this, [this] { spawn(salva()); });
    for (QLineEdit *edit : {m_litri, m_ditta, m_documento})
        connect(edit, &QLineEdit::returnPressed, principale(), &QPushButton::click);
}

// Three looks: uploading (no text or icon, spinner visible, main button held), a photo held (check
// icon in the success colour), or none yet (camera icon in the accent colour).
void FoglioRitiro::mostraFoto()
{
    const bool held = !m_foto.isEmpty();
    m_bottoneFoto->setEnabled(!m_fotoBusy);
    m_bottoneFoto->setText(m_fotoBusy ? QString() : held ? QStringLiteral("Documento fotografato") : QStringLiteral("Fotografa il documento"));
    m_bottoneFoto->setIcon(m_fotoBusy ? QIcon()
                                      : materialIcon(held ? QStringLiteral("check_circle") : QStringLiteral("photo_camera"),
                                                     held ? successOf(this) : accentOf(this), 20));
    m_bottoneFoto->setAccessibleName(m_fotoBusy ? QStringLiteral("Caricamento della foto") : m_bottoneFoto->text());
    m_rotellaFoto->setVisible(m_fotoBusy);
    // Centred from the button's current size, recomputed on every call.
    m_rotellaFoto->move((m_bottoneFoto->width() - m_rotellaFoto->width()) / 2, (m_bottoneFoto->height() - m_rotellaFoto->height()) / 2);
    // The pick-up waits for its photo: saved meanwhile, it would go without it.
    setTrattenuto(m_fotoBusy);
}

// Does nothing while a photo is already uploading, without a scope, or when the platform offers no
// image picker.
QCoro::Task<> FoglioRitiro::fotografa()
{
    if (m_fotoBusy || !m_contesto.scope || !m_contesto.scope->platform().imagePicker)
        co_return;
    // The sheet can be dismissed during the capture; the check after the await relies on this.
    QPointer<FoglioRitiro> self(this);
    m_fotoBusy = true;
    mostraFoto();
    StateScope *scope = m_contesto.scope;
    std::optional<PhotoCaptureResult> result;
    std::exception_ptr failure;
    try {
        PhotoService service(*scope->platform().imagePicker, scope->clock(), this);
        const std::shared_ptr<HaccpApi> api = scope->haccpApi();
        // Kept in a local: g++ 12 mishandles temporaries inside a co_await expression.
        PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
        result = co_await service.captureAndUpload(std::move(upload), false);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the sheet gone the result is dropped.
    if (!self)
        co_return;
    // A failure or an empty result leaves any photo taken before in place.
    if (failure)
        setErrore(QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(failure));
    else if (result)
        m_foto = result->url;
    m_fotoBusy = false;
    mostraFoto();
}

// A save during an upload is refused here as well as by the disabled button, so the pick-up never
// goes without a photo still on its way.
QCoro::Task<> FoglioRitiro::salva()
{
    if (isBusy() || m_fotoBusy)
        co_return;
    const std::optional<double> quanti = litriPositivi(m_litri, QStringLiteral("Quanti litri ha ritirato la ditta?"));
    if (!quanti)
        co_return;
    // Taking out more than the drum holds would leave the drum's count wrong from then on.
    if (*quanti > m_fusto + 0.005) {
        // The 0.005 margin lets the full drum through despite rounding: drum 12.3 with "12,3"
        // typed passes, 12.31 is refused.
        setErrore(m_fusto > 0 ? QStringLiteral("Nel fusto ci sono solo ") + litri(m_fusto) + QStringLiteral(": la ditta non può ritirarne di più.")
                              : QStringLiteral("Il fusto è vuoto: non c'è olio esausto da ritirare."));
        co_return;
    }
    const QString ditta = m_ditta->text().trimmed();
    const QString documento = m_documento->text().trimmed();
    // An empty URL sends the pick-up without a photo.
    const QString foto = m_foto;
    const double ritirati = *quanti;
    auto task = scrivi([=](HaccpApi &api) -> QCoro::Task<> { co_await api.ritiroOlio(ditta, documento, foto, ritirati); },
                       QStringLiteral("Ritiro registrato: ") + litri(quanti));
    co_await std::move(task);
}

} // namespace haccp
