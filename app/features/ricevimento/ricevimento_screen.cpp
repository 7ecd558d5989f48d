/*
 * Builds the goods-receipt screen together with the plain rules it uses to register a delivery
 * note. The rules work on RigaBolla lists: which lines are tracked, which are returned, and what
 * verificaBolla refuses, in a fixed order. The screen holds each line as a shared_ptr that its
 * RigaCard edits in place. Each render() and registration works on a copy taken with righe(). Card
 * edits call back into render(), which recomputes counts, error marks and tab order. registra()
 * checks the lines, then sends the tracked and returned lines while m_busy locks the page. It then
 * reads the reply, clears the screen and offers labels.
 */
#include "features/ricevimento/ricevimento_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/ricevimento/etichette_bolla.h"
#include "features/ricevimento/lettura_bolla.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo.h"
#include "widgets/conferma.h"
#include "widgets/date_field_tile.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"
#include "widgets/fuoco.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace haccp {

// ---- rules ----

const QList<MotivoReso> &motiviReso()
{
    // The order here is the order of the radio buttons in the returns sheet. A line stores codice
    // in reso and shows etichetta.
    static const QList<MotivoReso> motivi{
        {QStringLiteral("danneggiato"), QStringLiteral("Rotto o danneggiato")},
        {QStringLiteral("temperatura"), QStringLiteral("Temperatura non conforme")},
        {QStringLiteral("scadenza"), QStringLiteral("Scaduto o scadenza troppo vicina")},
        {QStringLiteral("etichetta"), QStringLiteral("Etichetta mancante o sbagliata")},
        {QStringLiteral("altro"), QStringLiteral("Altro")},
    };
    return motivi;
}

QString etichettaMotivoReso(const QString &codice)
{
    for (const MotivoReso &m : motiviReso()) {
        if (m.codice == codice)
            return m.etichetta;
    }
    // An unknown code is shown as itself, so a returned line never shows an empty reason.
    return codice;
}

const QStringList &unitaBolla()
{
    // This is also the order of each card's unit box. An unknown unit falls back to the first
    // entry, pz.
    static const QStringList unita{QStringLiteral("pz"),   QStringLiteral("kg"),      QStringLiteral("g"),
                                   QStringLiteral("l"),    QStringLiteral("ml"),      QStringLiteral("conf"),
                                   QStringLiteral("cartoni"), QStringLiteral("casse"), QStringLiteral("buste")};
    return unita;
}

QString singolareConfezione(const QString &unita)
{
    if (unita == QLatin1String("conf"))
        return QStringLiteral("confezione");
    if (unita == QLatin1String("cartoni"))
        return QStringLiteral("cartone");
    if (unita == QLatin1String("casse"))
        return QStringLiteral("cassa");
    if (unita == QLatin1String("buste"))
        return QStringLiteral("busta");
    // Only the four package units have a singular. The empty result for any other unit hides the
    // pieces-per-package field in a card.
    return {};
}

RigaBolla rigaAMano()
{
    RigaBolla riga;
    riga.testoOriginale = QStringLiteral("(aggiunta a mano)");
    riga.unita = QStringLiteral("pz");
    // A new line starts ticked, so it counts as tracked as soon as it has a name.
    riga.spuntata = true;
    return riga;
}

namespace {

bool conNome(const RigaBolla &r)
{
    // A name made only of blanks counts as none.
    return !r.prodotto.trimmed().isEmpty();
}

// A line that goes out with the delivery note: tracked or returned.
bool inviata(const RigaBolla &r)
{
    // A returned line counts even though it is unticked, since rendi() clears the tick when a
    // reason is chosen.
    return conNome(r) && (!r.reso.isEmpty() || r.spuntata);
}

} // namespace

// An empty quantity is valid because the field is optional. A decimal comma becomes a point and
// the C locale parses the text, so "1,5" and "1.5" both give 1.5. Zero, negative, infinite and NaN
// results are refused.
bool quantitaValida(const QString &quantita)
{
    QString t = quantita.trimmed();
    if (t.isEmpty())
        return true;
    t.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(value) && value > 0;
}

QList<RigaBolla> righeDaTracciare(const QList<RigaBolla> &righe)
{
    QList<RigaBolla> out;
    for (const RigaBolla &r : righe) {
        // A returned line is never tracked, even when it has been ticked again by hand.
        if (r.spuntata && r.reso.isEmpty() && conNome(r))
            out.append(r);
    }
    return out;
}

QList<RigaBolla> righeRese(const QList<RigaBolla> &righe)
{
    QList<RigaBolla> out;
    for (const RigaBolla &r : righe) {
        // A return needs a name but no tick.
        if (!r.reso.isEmpty() && conNome(r))
            out.append(r);
    }
    return out;
}

// Only the first failure is reported, in this order: unnamed ticked lines, then supplier, then
// nothing to send, then missing expiry, then bad quantities. registra() sets its error marks from
// the kind of refusal.
VerificaBolla verificaBolla(const QList<RigaBolla> &righe, bool fornitoreScelto)
{
    // Counted over every line, returned ones included, before the supplier is even looked at.
    const auto senzaNome = std::count_if(righe.cbegin(), righe.cend(), [](const RigaBolla &r) { return r.spuntata && !conNome(r); });
    if (senzaNome > 0) {
        return {RifiutoBolla::SenzaNome,
                senzaNome == 1 ? QStringLiteral("Una riga spuntata non ha il nome del prodotto: scrivilo, o togli la spunta.")
                               : QStringLiteral("%1 righe spuntate non hanno il nome del prodotto: scrivilo, o togli la spunta.").arg(senzaNome)};
    }
    if (!fornitoreScelto)
        return {RifiutoBolla::SenzaFornitore, QStringLiteral("Di quale fornitore è la bolla? Indicalo qui sopra.")};
    const QList<RigaBolla> tracciare = righeDaTracciare(righe);
    // A delivery with only returns passes: nothing is tracked, but there is still something to
    // send.
    if (tracciare.isEmpty() && righeRese(righe).isEmpty())
        return {RifiutoBolla::Vuota, QStringLiteral("Spunta almeno un prodotto da tracciare")};
    QList<RigaBolla> senzaData;
    // Only tracked lines need an expiry; returns never do.
    for (const RigaBolla &r : tracciare) {
        if (!r.scadenza)
            senzaData.append(r);
    }
    if (senzaData.size() == 1) {
        return {RifiutoBolla::SenzaScadenza, QStringLiteral("Manca la scadenza di «") + senzaData.first().prodotto
                                                 + QStringLiteral("»: senza data il prodotto non finisce in nessuna scadenza.")};
    }
    if (senzaData.size() > 1)
        return {RifiutoBolla::SenzaScadenza, QStringLiteral("%1 prodotti sono senza scadenza: dagliela, o togli la spunta.").arg(senzaData.size())};
    // A quantity that is no number would reach the stock without one.
    QList<RigaBolla> senzaQuantita;
    // Runs over all the lines that are sent, so returns are checked here too, unlike for the
    // expiry.
    for (const RigaBolla &r : righe) {
        if (inviata(r) && !quantitaValida(r.quantita))
            senzaQuantita.append(r);
    }
    if (senzaQuantita.size() == 1) {
        return {RifiutoBolla::Quantita, QStringLiteral("La quantità di «") + senzaQuantita.first().prodotto.trimmed()
                                            + QStringLiteral("» non va: scrivi un numero maggiore di zero, o lasciala vuota.")};
    }
    if (senzaQuantita.size() > 1) {
        return {RifiutoBolla::Quantita,
                QStringLiteral("%1 righe hanno una quantità che non va: scrivi un numero maggiore di zero, o lasciala vuota.").arg(senzaQuantita.size())};
    }
    // Reached only when every check passed.
    return {};
}

// Example: 3 tracked and 1 returned give "Registra: 3 tracciati, 1 reso". With no returns, 1
// tracked gives "Traccia 1 prodotto".
QString etichettaRegistra(qsizetype tracciare, qsizetype resi)
{
    if (resi > 0) {
        return QStringLiteral("Registra: %1 %2, %3 %4")
            .arg(tracciare)
            .arg(tracciare == 1 ? QStringLiteral("tracciato") : QStringLiteral("tracciati"))
            .arg(resi)
            .arg(resi == 1 ? QStringLiteral("reso") : QStringLiteral("resi"));
    }
    return QStringLiteral("Traccia %1 %2").arg(tracciare).arg(tracciare == 1 ? QStringLiteral("prodotto") : QStringLiteral("prodotti"));
}

QString esitoRicevimento(qsizetype prodotti, qsizetype resi)
{
    QStringList parts;
    // The tracked part is shown whenever something was tracked or nothing was returned, so 0 and 0
    // still read "0 prodotti tracciati". Both parts are joined with a middle dot.
    if (prodotti > 0 || resi == 0)
        parts << QStringLiteral("%1 %2").arg(prodotti).arg(prodotti == 1 ? QStringLiteral("prodotto tracciato") : QStringLiteral("prodotti tracciati"));
    if (resi > 0)
        parts << QStringLiteral("%1 %2 al fornitore: aperta la non conformità").arg(resi).arg(resi == 1 ? QStringLiteral("reso") : QStringLiteral("resi"));
    return parts.join(QStringLiteral(" · "));
}

RispostaRicevimento leggiRispostaRicevimento(const QJsonObject &risposta)
{
    RispostaRicevimento out;
    const QJsonValue prodotti = risposta.value(QStringLiteral("prodotti"));
    // A missing or non-array "prodotti" gives zero entries instead of an error.
    const QJsonArray voci = prodotti.isArray() ? prodotti.toArray() : QJsonArray();
    // voci counts every entry returned, readable or not. prodotti keeps only the readable ones,
    // and each failure adds one to illeggibili.
    out.voci = voci.size();
    for (const QJsonValue &v : voci) {
        // The delivery is registered already: an entry that cannot be read only loses its label.
        try {
            if (!v.isObject())
                throw ParseError(QStringLiteral("non è un oggetto"));
            out.prodotti.append(ExpiryItem::fromJson(v.toObject()));
        } catch (const std::exception &e) {
            ++out.illeggibili;
            qWarning().noquote() << QStringLiteral("Ricevimento: prodotto della risposta non letto (%1)").arg(QString::fromUtf8(e.what()));
        }
    }
    const QJsonValue resi = risposta.value(QStringLiteral("resi"));
    // Returns are only counted; their content is not read.
    out.resi = resi.isArray() ? resi.toArray().size() : 0;
    return out;
}

namespace {

// ---- the returns sheet ----

constexpr int kMaxNotaReso = 300;

// Bottom sheet that asks why a product goes back. The shared optional is filled only when the
// button is pressed with a reason checked. Any other way of closing leaves it empty, so
// chiediReso() yields nothing.
class FoglioReso : public QWidget {
public:
    FoglioReso(const QString &prodotto, std::shared_ptr<std::optional<EsitoReso>> esito, QWidget *context) : m_esito(std::move(esito))
    {
        setObjectName(QStringLiteral("foglioReso"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 20);
        column->setSpacing(10);
        auto *title = new QLabel(this);
        title->setObjectName(QStringLiteral("foglioResoTitolo"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700;"));
        // A name too long for a line is cut: a word-wrapped title is as wide as its longest word.
        title->ensurePolished();
        const QString nome = title->fontMetrics().elidedText(prodotto, Qt::ElideRight, 320);
        title->setText(QStringLiteral("Rendi «") + nome + QStringLiteral("» al fornitore"));
        column->addWidget(title);
        auto *text = new QLabel(QStringLiteral("Non entra in magazzino. Registrando la bolla si apre la non conformità coi prodotti resi."), this);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        column->addWidget(text);
        m_gruppo = new QButtonGroup(this);
        for (const MotivoReso &m : motiviReso()) {
            auto *radio = new QRadioButton(m.etichetta, this);
            radio->setObjectName(QStringLiteral("reso_") + m.codice);
            radio->setProperty("codice", m.codice);
            radio->setMinimumHeight(36);
            m_gruppo->addButton(radio);
            column->addWidget(radio);
        }
        // Picking a reason re-enables the button through render().
        connect(m_gruppo, &QButtonGroup::buttonClicked, this, [this] { render(); });

        auto *label = new QLabel(QStringLiteral("Nota (es. «yogurt a 10 °C», «2 confezioni rotte»)"), this);
        label->setProperty("role", QStringLiteral("muted"));
        label->setProperty("fieldLabel", true);
        column->addWidget(label);
        m_nota = new QLineEdit(this);
        m_nota->setObjectName(QStringLiteral("foglioResoNota"));
        m_nota->setMaxLength(kMaxNotaReso);
        m_nota->setMinimumHeight(44);
        column->addWidget(m_nota);
        m_contatore = new QLabel(this);
        m_contatore->setObjectName(QStringLiteral("foglioResoContatore"));
        m_contatore->setAlignment(Qt::AlignRight);
        m_contatore->setProperty("role", QStringLiteral("muted"));
        column->addWidget(m_contatore);
        // Keeps the character counter in step with each edit.
        connect(m_nota, &QLineEdit::textChanged, this, [this] { render(); });

        m_rendi = new QPushButton(QStringLiteral("Rendilo"), this);
        m_rendi->setObjectName(QStringLiteral("foglioResoRendi"));
        m_rendi->setProperty("variant", QStringLiteral("filled"));
        m_rendi->setMinimumHeight(46);
        m_rendi->setCursor(Qt::PointingHandCursor);
        // Filled, white on red: the light theme's red in both themes (on the dark one's, 2.8:1).
        const QColor danger = themeColors(false).danger;
        m_rendi->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                              "QPushButton:disabled { background: %2; color: white; }")
                                   .arg(danger.name(), rgbaCss(danger, 0.35)));
        connect(m_rendi, &QPushButton::clicked, this, [this] {
            QAbstractButton *scelto = m_gruppo->checkedButton();
            if (!scelto)
                return;
            *m_esito = EsitoReso{scelto->property("codice").toString(), m_nota->text().trimmed()};
            BottomSheet::closeWith(this, true);
        });
        // Return in the note field acts as pressing the button.
        connect(m_nota, &QLineEdit::returnPressed, m_rendi, &QPushButton::click);
        column->addWidget(m_rendi);
        setStyleSheet(campoStyleSheet());
        // A reason chosen or a note typed is not thrown away by a stray click outside.
        chiediPrimaDiChiudere(this, [this] { return m_gruppo->checkedButton() != nullptr || !m_nota->text().trimmed().isEmpty(); });
        render();
    }

private:
    void render()
    {
        m_rendi->setEnabled(m_gruppo->checkedButton() != nullptr);
        // Counts the characters as typed, untrimmed. setMaxLength stops at kMaxNotaReso, so the
        // counter never reads more than "300/300".
        m_contatore->setText(QStringLiteral("%1/%2").arg(m_nota->text().size()).arg(kMaxNotaReso));
    }

    // Shared with chiediReso(), which reads it after the sheet has closed and this widget may be
    // gone.
    std::shared_ptr<std::optional<EsitoReso>> m_esito;
    QButtonGroup *m_gruppo;
    QLineEdit *m_nota;
    QLabel *m_contatore;
    QPushButton *m_rendi;
};

// ---- a field that opens the date picker ----

class CampoData : public QFrame {
public:
    // Framed, focusable tile with a caption, a value and a calendar icon. Click, Return, Enter or
    // Space runs onTap; what opens is up to the caller.
    CampoData(const QString &name, const QString &caption, std::function<void()> onTap, QWidget *parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(name);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
        setAccessibleName(caption);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 10, 4);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = new QLabel(caption, this);
        label->setStyleSheet(fontSizeCss(11.5));
        label->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(label);
        m_valore = new QLabel(this);
        m_valore->setObjectName(name + QStringLiteral("Valore"));
        m_valore->setTextFormat(Qt::PlainText);
        texts->addWidget(m_valore);
        row->addLayout(texts, 1);
        auto *icon = new QLabel(this);
        setIconPixmap(icon, QStringLiteral("calendar_today"), mutedOf(parent), 20);
        row->addWidget(icon);
        onThemeChange(this, [this] { restyle(); });
    }

    // `style`: the value's style sheet in the theme's colours, none for the plain one.
    void setValore(const QString &text, std::function<QString(const ThemeColors &)> style = {})
    {
        m_valore->setText(text);
        // A plain value still goes through the themed setter, with a style that yields an empty
        // sheet, so both cases take the same path.
        if (!style)
            style = [](const ThemeColors &) { return QString(); };
        setThemeStyleSheet(m_valore, std::move(style));
    }
    [[nodiscard]] QString valore() const { return m_valore->text(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left-button release inside the tile counts, so dragging off the tile cancels the
        // tap; a disabled tile ignores it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
            m_onTap();
            return;
        }
        // Keys other than Return, Enter and Space go on to QFrame.
        QFrame::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // The border is rebuilt on every focus change and theme change: 2 px in the accent colour
        // while focused, 1 px in the border colour otherwise.
        restyle();
        QFrame::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        restyle();
        QFrame::focusOutEvent(event);
    }

private:
    void restyle()
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        // The selector names this frame by object name, so the border and background do not spread
        // to the child labels.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 10px; }")
                          .arg(objectName(), c.surface.name())
                          .arg(hasFocus() ? 2 : 1)
                          .arg((hasFocus() ? c.accent : c.border).name()));
    }

    std::function<void()> m_onTap;
    QLabel *m_valore;
};

// Starts hidden; the cards show it only while a mark applies. Plain text, so a product name is
// never read as markup.
QLabel *erroreCampo(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("danger"));
    label->setProperty("fieldError", true);
    label->setTextFormat(Qt::PlainText);
    label->hide();
    return label;
}

} // namespace

QCoro::Task<std::optional<EsitoReso>> chiediReso(QWidget *context, QString prodotto)
{
    // Shared with the sheet, so the choice is still readable here after the sheet has closed.
    auto esito = std::make_shared<std::optional<EsitoReso>>();
    auto *foglio = new FoglioReso(prodotto, esito, context);
    BottomSheetOptions options;
    options.scrollControlled = true;
    QVariant chiuso = co_await BottomSheet::open(context, foglio, options);
    Q_UNUSED(chiuso);
    // The sheet's own close value is not used: only what the button stored counts.
    co_return *esito;
}

// ---- a line's card ----

namespace {

// Card for one line. Every edit goes straight into the shared RigaBolla it was given.
// azioni.cambiata is called when counts or marks may change. aggiorna() then refreshes only the
// derived parts.
class RigaCard : public QFrame {
public:
    struct Azioni {
        std::function<void()> cambiata;
        std::function<void()> togli;
        std::function<QDate()> oggi;
    };

    RigaCard(std::shared_ptr<RigaBolla> riga, Azioni azioni, QWidget *parent) : QFrame(parent), m_riga(std::move(riga)), m_azioni(std::move(azioni))
    {
        setObjectName(QStringLiteral("rigaBolla"));
        setProperty("card", true);
        setStyleSheet(campoStyleSheet());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 12);
        column->setSpacing(8);

        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        m_spunta = new QCheckBox(this);
        m_spunta->setObjectName(QStringLiteral("rigaSpunta"));
        m_spunta->setAccessibleName(QStringLiteral("Da tracciare"));
        m_spunta->setChecked(m_riga->spuntata);
        connect(m_spunta, &QCheckBox::toggled, this, [this](bool on) {
            // A tick changes what is tracked, so the screen is told at once.
            m_riga->spuntata = on;
            m_azioni.cambiata();
        });
        top->addWidget(m_spunta);
        m_nome = new QLineEdit(m_riga->prodotto, this);
        m_nome->setObjectName(QStringLiteral("rigaProdotto"));
        m_nome->setPlaceholderText(QStringLiteral("Prodotto"));
        m_nome->setAccessibleName(QStringLiteral("Prodotto"));
        m_nome->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; font-weight: 700; font-size: 15px; padding: 6px 4px; }"));
        // textEdited, not textChanged: only the user's typing writes back, never a text set from
        // code.
        connect(m_nome, &QLineEdit::textEdited, this, [this](const QString &text) {
            const bool prima = !m_riga->prodotto.trimmed().isEmpty();
            m_riga->prodotto = text;
            // Only a name that appears or goes changes the counts.
            if (prima != !text.trimmed().isEmpty())
                m_azioni.cambiata();
        });
        top->addWidget(m_nome, 1);
        auto *togli = new QToolButton(this);
        togli->setObjectName(QStringLiteral("rigaTogli"));
        togli->setToolTip(QStringLiteral("Togli questa riga"));
        togli->setAccessibleName(QStringLiteral("Togli questa riga"));
        togli->setIcon(materialIcon(QStringLiteral("close"), mutedOf(parent), 20));
        togli->setCursor(Qt::PointingHandCursor);
        connect(togli, &QToolButton::clicked, this, [this] { m_azioni.togli(); });
        top->addWidget(togli);
        column->addLayout(top);
        m_erroreNome = erroreCampo(QStringLiteral("rigaProdottoErrore"), this);
        column->addWidget(m_erroreNome);

        auto *quantita = new QHBoxLayout;
        quantita->setSpacing(10);
        auto *quantitaBox = new QVBoxLayout;
        quantitaBox->setSpacing(4);
        Campo q = campo(QStringLiteral("rigaQuantita"), QStringLiteral("Quantità"), {}, this);
        q.edit->setText(m_riga->quantita);
        q.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // No cambiata here: a quantity changes no count, so only this card's mark is refreshed.
        connect(q.edit, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_riga->quantita = text;
            // The mark follows the typing: mended, the error goes.
            mostraErroreQuantita();
        });
        quantitaBox->addWidget(q.box);
        m_erroreQuantita = erroreCampo(QStringLiteral("rigaQuantitaErrore"), this);
        m_erroreQuantita->setWordWrap(true);
        quantitaBox->addWidget(m_erroreQuantita);
        quantita->addLayout(quantitaBox, 1);
        auto *unitaBox = new QVBoxLayout;
        unitaBox->setSpacing(6);
        auto *unitaLabel = new QLabel(QStringLiteral("Unità"), this);
        unitaLabel->setProperty("role", QStringLiteral("muted"));
        unitaLabel->setProperty("fieldLabel", true);
        unitaBox->addWidget(unitaLabel);
        m_unita = new QComboBox(this);
        rotellaSoloConFuoco(m_unita);
        m_unita->setObjectName(QStringLiteral("rigaUnita"));
        m_unita->setAccessibleName(QStringLiteral("Unità"));
        m_unita->addItems(unitaBolla());
        m_unita->setMinimumHeight(44);
        // indexOf gives -1 for a unit not in the list, which std::max turns into index 0, pz.
        m_unita->setCurrentIndex(std::max<qsizetype>(0, unitaBolla().indexOf(m_riga->unita)));
        // activated fires only on a user choice, so the index set above writes nothing back into
        // the line.
        connect(m_unita, &QComboBox::activated, this, [this](int index) {
            m_riga->unita = unitaBolla().value(index);
            m_azioni.cambiata();
        });
        unitaBox->addWidget(m_unita);
        quantita->addLayout(unitaBox, 1);
        column->addLayout(quantita);

        m_pezzi = campo(QStringLiteral("rigaPezzi"), QStringLiteral("Pezzi in ogni"), {}, this,
                        QStringLiteral("Facoltativo: così si usano uno alla volta"));
        m_pezzi.edit->setText(m_riga->pezzi);
        m_pezzi.edit->setInputMethodHints(Qt::ImhDigitsOnly);
        // Pieces and lot change no count or mark, so they are stored without a callback.
        connect(m_pezzi.edit, &QLineEdit::textEdited, this, [this](const QString &text) { m_riga->pezzi = text; });
        column->addWidget(m_pezzi.box);

        auto *lottoRow = new QHBoxLayout;
        lottoRow->setSpacing(10);
        Campo lotto = campo(QStringLiteral("rigaLotto"), QStringLiteral("Lotto"), {}, this);
        lotto.edit->setText(m_riga->lotto);
        connect(lotto.edit, &QLineEdit::textEdited, this, [this](const QString &text) { m_riga->lotto = text; });
        lottoRow->addWidget(lotto.box, 1);
        auto *scadenzaBox = new QVBoxLayout;
        scadenzaBox->setSpacing(6);
        auto *spacer = new QLabel(QStringLiteral(" "), this);
        spacer->setProperty("fieldLabel", true);
        scadenzaBox->addWidget(spacer);
        // The picker runs as a detached coroutine; scegliScadenza() checks that the card still
        // exists when it resumes.
        m_scadenza = new CampoData(QStringLiteral("rigaScadenza"), QStringLiteral("Scadenza"), [this] { spawn(scegliScadenza()); }, this);
        scadenzaBox->addWidget(m_scadenza);
        m_erroreScadenza = erroreCampo(QStringLiteral("rigaScadenzaErrore"), this);
        scadenzaBox->addWidget(m_erroreScadenza);
        lottoRow->addLayout(scadenzaBox, 1);
        column->addLayout(lottoRow);

        m_reso = new QFrame(this);
        m_reso->setObjectName(QStringLiteral("rigaReso"));
        auto *resoRow = new QHBoxLayout(m_reso);
        resoRow->setContentsMargins(10, 6, 6, 6);
        m_resoTesto = new QLabel(m_reso);
        m_resoTesto->setObjectName(QStringLiteral("rigaResoTesto"));
        m_resoTesto->setWordWrap(true);
        m_resoTesto->setTextFormat(Qt::PlainText);
        resoRow->addWidget(m_resoTesto, 1);
        auto *annulla = new QPushButton(QStringLiteral("Annulla"), m_reso);
        annulla->setObjectName(QStringLiteral("rigaResoAnnulla"));
        annulla->setCursor(Qt::PointingHandCursor);
        // Cancelling a return leaves the tick off, so the line is neither tracked nor returned
        // until it is ticked again.
        connect(annulla, &QPushButton::clicked, this, [this] {
            m_riga->reso.clear();
            m_riga->notaReso.clear();
            m_azioni.cambiata();
        });
        resoRow->addWidget(annulla);
        column->addWidget(m_reso);
        m_rendi = new QPushButton(QStringLiteral("Non conforme? Rendilo al fornitore"), this);
        m_rendi->setObjectName(QStringLiteral("rigaRendi"));
        m_rendi->setCursor(Qt::PointingHandCursor);
        m_rendi->setIcon(materialIcon(QStringLiteral("assignment_return"), dangerOf(parent), 20));
        connect(m_rendi, &QPushButton::clicked, this, [this] { spawn(rendi()); });
        column->addWidget(m_rendi, 0, Qt::AlignLeft);
    }

    [[nodiscard]] const RigaBolla *riga() const { return m_riga.get(); }

    // The parts that follow the line and the screen's marks; typed text is never touched.
    void aggiorna(bool segnoNome, bool segnoScadenza, bool segnoQuantita, bool busy)
    {
        // Stored so that later typing can hide the quantity error on its own, without a new
        // render.
        m_segnoQuantita = segnoQuantita;
        mostraErroreQuantita();
        const RigaBolla &r = *m_riga;
        {
            // Blocked so that syncing the box does not fire toggled and call render() again from
            // inside render().
            const QSignalBlocker block(m_spunta);
            m_spunta->setChecked(r.spuntata);
        }
        const bool erroreNome = segnoNome && r.spuntata && r.prodotto.trimmed().isEmpty();
        m_erroreNome->setText(erroreNome ? QStringLiteral("Scrivi il nome, o togli la spunta") : QString());
        m_erroreNome->setVisible(erroreNome);
        const QString singolare = singolareConfezione(r.unita);
        m_pezzi.box->setVisible(!singolare.isEmpty());
        // Found by object name; the caption text is set even while the field is hidden and
        // singolare is empty.
        m_pezzi.box->findChild<QLabel *>(QStringLiteral("rigaPezziEtichetta"))->setText(QStringLiteral("Pezzi in ogni ") + singolare);

        // The red mark appears only on ticked lines after a refusal for a missing expiry. Until
        // then a missing date shows in the warning colour.
        const bool erroreData = segnoScadenza && r.spuntata && !r.scadenza;
        if (r.scadenza)
            m_scadenza->setValore(r.scadenza->toString(QStringLiteral("dd/MM/yyyy")));
        else
            m_scadenza->setValore(QStringLiteral("da indicare"), [erroreData](const ThemeColors &c) {
                return QStringLiteral("font-weight: 700; color: %1;").arg((erroreData ? c.danger : c.warning).name());
            });
        m_erroreScadenza->setText(erroreData ? QStringLiteral("obbligatoria") : QString());
        m_erroreScadenza->setVisible(erroreData);

        const bool reso = !r.reso.isEmpty();
        m_reso->setVisible(reso);
        m_rendi->setVisible(!reso);
        if (reso) {
            QString testo = QStringLiteral("Reso al fornitore: ") + etichettaMotivoReso(r.reso);
            if (!r.notaReso.isEmpty())
                testo += QStringLiteral(" (") + r.notaReso + QStringLiteral(")");
            m_resoTesto->setText(testo);
            // Styled only when the line is returned; otherwise the frame is hidden.
            setThemeStyleSheet(m_reso, [](const ThemeColors &c) {
                return QStringLiteral("QFrame#rigaReso { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                      "QLabel { color: %3; font-weight: 600; }")
                    .arg(rgbaCss(c.danger, 0.08), rgbaCss(c.danger, 0.4), c.danger.name());
            });
        }
        m_rendi->setStyleSheet(QStringLiteral("QPushButton { color: palette(link-visited); padding: 6px 8px; }"));
        // While a registration is running, the whole card, typed fields included, is disabled.
        setEnabled(!busy);
    }

private:
    void mostraErroreQuantita()
    {
        const RigaBolla &r = *m_riga;
        // Applies to ticked or returned lines, and only once the screen has marked quantities
        // after a refusal.
        const bool errore = m_segnoQuantita && (r.spuntata || !r.reso.isEmpty()) && !quantitaValida(r.quantita);
        m_erroreQuantita->setText(errore ? QStringLiteral("Scrivi un numero maggiore di zero, o lasciala vuota") : QString());
        m_erroreQuantita->setVisible(errore);
    }

    QCoro::Task<> scegliScadenza()
    {
        QPointer<RigaCard> self(this);
        const QDate oggi = m_azioni.oggi();
        // Opens on the line's date, or on today plus 7 days. The picker allows from 30 days back
        // to 1500 days ahead.
        const QDate iniziale = m_riga->scadenza.value_or(oggi.addDays(7));
        std::optional<QDate> scelta = co_await scegliData(this, iniziale, oggi.addDays(-30), oggi.addDays(1500), QStringLiteral("Scadenza"));
        // The card may have been deleted while the picker was open, by togliRiga() or reset().
        if (!self || !scelta)
            co_return;
        m_riga->scadenza = *scelta;
        m_azioni.cambiata();
    }

    QCoro::Task<> rendi()
    {
        QPointer<RigaCard> self(this);
        std::optional<EsitoReso> esito = co_await chiediReso(this, m_riga->prodotto.trimmed());
        if (!self || !esito)
            co_return;
        m_riga->reso = esito->motivo;
        m_riga->notaReso = esito->nota;
        // Unticked so the line leaves the tracked count; it is still sent as a return.
        m_riga->spuntata = false;
        m_azioni.cambiata();
    }

    // The same object the screen holds in m_righe, so edits here show up in the screen's snapshot.
    std::shared_ptr<RigaBolla> m_riga;
    Azioni m_azioni;
    QCheckBox *m_spunta;
    QLineEdit *m_nome;
    QLabel *m_erroreNome;
    QLabel *m_erroreQuantita;
    // Set by aggiorna(); read when typing refreshes the quantity error.
    bool m_segnoQuantita = false;
    QComboBox *m_unita;
    Campo m_pezzi{};
    CampoData *m_scadenza;
    QLabel *m_erroreScadenza;
    QFrame *m_reso;
    QLabel *m_resoTesto;
    QPushButton *m_rendi;
};

} // namespace

// ---- the screen ----

namespace {

ConfermaOptions domandaUscitaRicevimento()
{
    ConfermaOptions domanda;
    domanda.titolo = QStringLiteral("Uscire senza tracciare?");
    domanda.testo = QStringLiteral("La foto della bolla e le righe lette non sono ancora registrate: uscendo si perdono, e per recuperarle "
                                   "bisogna rifotografare la bolla.");
    domanda.annulla = QStringLiteral("Resta");
    domanda.conferma = QStringLiteral("Esci");
    domanda.pericolo = true;
    return domanda;
}

} // namespace

RicevimentoScreen::RicevimentoScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RicevimentoScreen"));
    setStyleSheet(campoStyleSheet());
    // While the delivery is being registered its lines are on their way: no question then.
    chiediPrimaDiChiudere(this, [this] { return !m_busy && !m_righe.isEmpty(); }, domandaUscitaRicevimento());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The back action first gives trattieniIndietro() the chance to keep the screen; only when it
    // declines does the screen leave.
    m_barra = barraFornitori(this, QStringLiteral("Ricevimento merce"), QStringLiteral("/merce"), {},
                             [this] {
                                 if (!trattieniIndietro())
                                     lascia();
                             })
                  .barra;
    outer->addWidget(m_barra);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ricevimentoScorri"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 96);
    auto *body = new QWidget(page);
    body->setMaximumWidth(760);
    centre->addWidget(body, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The header card.
    auto *header = new QFrame(body);
    header->setObjectName(QStringLiteral("ricevimentoTestata"));
    header->setProperty("card", true);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(14, 14, 14, 14);
    headerColumn->setSpacing(12);
    m_boxFornitore = new QFrame(header);
    m_boxFornitore->setObjectName(QStringLiteral("ricevimentoFornitore"));
    // Only the layout is set here; renderFornitore() empties and refills it on every render.
    new QVBoxLayout(m_boxFornitore);
    headerColumn->addWidget(m_boxFornitore);

    auto *numeroRow = new QHBoxLayout;
    numeroRow->setSpacing(10);
    Campo numero = campo(QStringLiteral("ricevimentoNumero"), QStringLiteral("Numero bolla"), {}, header);
    m_numero = numero.edit;
    numeroRow->addWidget(numero.box, 1);
    auto *dataBox = new QVBoxLayout;
    dataBox->setSpacing(6);
    auto *spacer = new QLabel(QStringLiteral(" "), header);
    spacer->setProperty("fieldLabel", true);
    dataBox->addWidget(spacer);
    // Like the expiry tiles, the tap starts a detached coroutine that checks the screen is still
    // there.
    m_dataTile = new CampoData(QStringLiteral("ricevimentoData"), QStringLiteral("Data bolla"), [this] { spawn(scegliData()); }, header);
    dataBox->addWidget(m_dataTile);
    numeroRow->addLayout(dataBox, 1);
    headerColumn->addLayout(numeroRow);

    // With photo reading unavailable, a notice tells the user to add lines by hand.
    if (!LetturaBolla::disponibile) {
        auto *avviso = new QFrame(header);
        avviso->setObjectName(QStringLiteral("ricevimentoAvvisoFoto"));
        auto *avvisoRow = new QHBoxLayout(avviso);
        avvisoRow->setContentsMargins(10, 8, 10, 8);
        avvisoRow->setSpacing(8);
        auto *icon = new QLabel(avviso);
        avvisoRow->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QLabel(QStringLiteral("Su questo dispositivo non si può leggere il testo da una foto: aggiungi le righe a mano, o usa il "
                                               "telefono."),
                                avviso);
        text->setWordWrap(true);
        avvisoRow->addWidget(text, 1);
        setThemeStyleSheet(avviso, [](const ThemeColors &c) {
            return QStringLiteral("QFrame#ricevimentoAvvisoFoto { background: %1; border-radius: 10px; } QLabel { color: %2; }")
                .arg(rgbaCss(c.warning, 0.1), c.warning.name());
        });
        setIconPixmap(icon, QStringLiteral("info_outline"), warningOf(avviso), 20);
        headerColumn->addWidget(avviso);
    }
    m_aggiungi = new QPushButton(QStringLiteral("Aggiungi una riga a mano"), header);
    m_aggiungi->setObjectName(QStringLiteral("ricevimentoAggiungiRiga"));
    m_aggiungi->setProperty("variant", QStringLiteral("outlined"));
    m_aggiungi->setIcon(materialIcon(QStringLiteral("add"), accentOf(this), 20));
    m_aggiungi->setCursor(Qt::PointingHandCursor);
    connect(m_aggiungi, &QPushButton::clicked, this, &RicevimentoScreen::aggiungiRiga);
    headerColumn->addWidget(m_aggiungi);
    column->addWidget(header);

    // The lines.
    m_sezioneRighe = new QWidget(body);
    m_sezioneRighe->setObjectName(QStringLiteral("ricevimentoRighe"));
    auto *righe = new QVBoxLayout(m_sezioneRighe);
    righe->setContentsMargins(0, 4, 0, 0);
    righe->setSpacing(10);
    auto *heading = new QHBoxLayout;
    auto *titolo = new QLabel(QStringLiteral("Righe lette"), m_sezioneRighe);
    titolo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    heading->addWidget(titolo, 1);
    m_conteggio = new QLabel(m_sezioneRighe);
    m_conteggio->setObjectName(QStringLiteral("ricevimentoConteggio"));
    m_conteggio->setProperty("role", QStringLiteral("muted"));
    heading->addWidget(m_conteggio);
    righe->addLayout(heading);
    auto *hint = new QLabel(QStringLiteral("Spunta solo quello che vuoi tracciare, e correggi quello che è stato letto male."), m_sezioneRighe);
    hint->setWordWrap(true);
    hint->setProperty("role", QStringLiteral("muted"));
    righe->addWidget(hint);
    m_stessaScadenza = new QPushButton(QStringLiteral("Stessa scadenza per tutti"), m_sezioneRighe);
    m_stessaScadenza->setObjectName(QStringLiteral("ricevimentoStessaScadenza"));
    m_stessaScadenza->setIcon(materialIcon(QStringLiteral("event"), accentOf(this), 20));
    m_stessaScadenza->setCursor(Qt::PointingHandCursor);
    connect(m_stessaScadenza, &QPushButton::clicked, this, [this] { spawn(scadenzaPerTutti()); });
    righe->addWidget(m_stessaScadenza, 0, Qt::AlignLeft);
    // Cards are appended here, in the same order as m_righe and m_cards.
    m_colonnaRighe = new QVBoxLayout;
    m_colonnaRighe->setSpacing(10);
    righe->addLayout(m_colonnaRighe);
    column->addWidget(m_sezioneRighe);
    column->addStretch(1);
    m_scroll->setWidget(page);
    outer->addWidget(m_scroll, 1);

    // A direct child of the screen, not of the scrolled page, so it stays in place while the page
    // scrolls. placeFab() positions it.
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("ricevimentoRegistra"));
    m_fab->setProperty("variant", QStringLiteral("filled"));
    m_fab->setMinimumHeight(52);
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setIcon(materialIcon(QStringLiteral("check"), themeColors(isDarkContext(this)).onAccent, 20));
    connect(m_fab, &QPushButton::clicked, this, [this] { spawn(registra()); });

    // Without a parent there is no scope to find yet; event() binds on a later reparent or show.
    if (parent)
        bind();
    render();
}

bool RicevimentoScreen::event(QEvent *event)
{
    // Looks for a scope only until one is found; after that, parent changes do not look again.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void RicevimentoScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
}

QDate RicevimentoScreen::oggi() const
{
    // Falls back to the system date when there is no scope.
    return m_scope ? m_scope->clock().now().date() : QDate::currentDate();
}

QList<RigaBolla> RicevimentoScreen::righe() const
{
    // Copies the lines, so later edits to the cards do not change a list already being checked or
    // sent.
    QList<RigaBolla> out;
    out.reserve(m_righe.size());
    for (const auto &r : m_righe)
        out.append(*r);
    return out;
}

void RicevimentoScreen::render()
{
    renderFornitore();
    // m_dataTile is created as a CampoData in the constructor, which is what makes this cast hold.
    auto *data = static_cast<CampoData *>(m_dataTile);
    data->setValore(m_data ? m_data->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("—"));
    m_aggiungi->setEnabled(!m_busy);

    const QList<RigaBolla> tutte = righe();
    const qsizetype tracciare = righeDaTracciare(tutte).size();
    const qsizetype resi = righeRese(tutte).size();
    m_sezioneRighe->setVisible(!tutte.isEmpty());
    m_conteggio->setText(QStringLiteral("%1 di %2 da tracciare").arg(tracciare).arg(tutte.size()));
    // "Same expiry for all" shows only with two or more lines.
    m_stessaScadenza->setVisible(tutte.size() >= 2);
    m_stessaScadenza->setEnabled(!m_busy);
    for (QWidget *w : std::as_const(m_cards))
        static_cast<RigaCard *>(w)->aggiorna(m_segnoNome, m_segnoScadenza, m_segnoQuantita, m_busy);

    m_fab->setVisible(!tutte.isEmpty());
    abilitaTenendoIlFuoco(m_fab, !m_busy, m_scroll);
    m_fab->setText(etichettaRegistra(tracciare, resi));
    // Placed after the text change, since the button's width follows its label.
    placeFab();
    // The supplier's box is made again at each turn and the lines are added: Tab would reach them
    // after the rest of the page and the rail.
    QList<QWidget *> ordine{m_barra, m_boxFornitore, m_numero, m_dataTile, m_aggiungi, m_stessaScadenza};
    ordine += m_cards;
    ordine.append(m_fab);
    tabInOrdine(ordine);
}

void RicevimentoScreen::renderFornitore()
{
    QLayout *layout = m_boxFornitore->layout();
    // Old widgets are hidden at once and deleted later. The click handler that led to this render
    // may belong to one of them.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const ThemeColors &c = themeColors(isDarkContext(this));
    auto *box = new QWidget(m_boxFornitore);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    if (!m_fornitore) {
        auto *title = new QLabel(QStringLiteral("Fornitore"), box);
        title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
        column->addWidget(title);
        column->addWidget(new QLabel(QStringLiteral("Indica chi ha portato la merce:"), box));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto *scegli = new QPushButton(QStringLiteral("Scegli dall'elenco"), box);
        scegli->setObjectName(QStringLiteral("ricevimentoScegliFornitore"));
        scegli->setProperty("variant", QStringLiteral("outlined"));
        scegli->setIcon(materialIcon(QStringLiteral("list"), c.accent, 20));
        scegli->setCursor(Qt::PointingHandCursor);
        scegli->setEnabled(!m_busy);
        connect(scegli, &QPushButton::clicked, this, [this] { spawn(scegliFornitore()); });
        auto *nuovo = new QPushButton(QStringLiteral("Aggiungi nuovo"), box);
        nuovo->setObjectName(QStringLiteral("ricevimentoNuovoFornitore"));
        nuovo->setProperty("variant", QStringLiteral("outlined"));
        nuovo->setIcon(materialIcon(QStringLiteral("add_business"), c.accent, 20));
        nuovo->setCursor(Qt::PointingHandCursor);
        nuovo->setEnabled(!m_busy);
        connect(nuovo, &QPushButton::clicked, this, [this] { spawn(nuovoFornitore()); });
        buttons->addWidget(scegli);
        buttons->addWidget(nuovo);
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *check = new QLabel(box);
        setIconPixmap(check, QStringLiteral("verified"), c.success, 22);
        row->addWidget(check);
        // One line, cut with an ellipsis: a long name never widens the page.
        auto *name = new EtichettaTroncata(m_fornitore->nome, 1, box);
        name->setObjectName(QStringLiteral("ricevimentoFornitoreNome"));
        name->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
        row->addWidget(name, 1);
        auto *cambia = new QPushButton(QStringLiteral("Cambia"), box);
        cambia->setObjectName(QStringLiteral("ricevimentoCambiaFornitore"));
        cambia->setCursor(Qt::PointingHandCursor);
        cambia->setEnabled(!m_busy);
        connect(cambia, &QPushButton::clicked, this, [this] { spawn(scegliFornitore()); });
        row->addWidget(cambia);
        column->addLayout(row);
        auto *sub = new QLabel(m_fornitore->partitaIva.isEmpty() ? QStringLiteral("Fornitore confermato")
                                                                 : QStringLiteral("P.IVA ") + m_fornitore->partitaIva + QStringLiteral(" · confermato"),
                               box);
        sub->setObjectName(QStringLiteral("ricevimentoFornitoreDettagli"));
        sub->setProperty("role", QStringLiteral("muted"));
        column->addWidget(sub);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    // Shown now, not at the layout's next turn: what follows may look at it.
    box->show();
    // The red border shows only after a refusal for a missing supplier, and only until a supplier
    // is chosen.
    const bool segnato = m_segnoFornitore && !m_fornitore;
    const bool scelto = m_fornitore.has_value();
    setThemeStyleSheet(m_boxFornitore, [segnato, scelto](const ThemeColors &c) {
        const QColor tint = scelto ? c.success : c.muted;
        const QString edge = segnato ? c.danger.name() : scelto ? rgbaCss(c.success, 0.4) : c.border.name();
        return QStringLiteral("QFrame#ricevimentoFornitore { background: %1; border: %2px solid %3; border-radius: 12px; }")
            .arg(rgbaCss(tint, 0.1))
            .arg(segnato ? 2 : 1)
            .arg(edge);
    });
    m_boxFornitore->setProperty("segnato", segnato);
}

void RicevimentoScreen::aggiungiRiga()
{
    // No lines are added while a registration is running.
    if (m_busy)
        return;
    auto riga = std::make_shared<RigaBolla>(rigaAMano());
    RigaCard::Azioni azioni;
    azioni.cambiata = [this] { render(); };
    // The raw pointer is only used as a key to find the line; ownership stays with m_righe.
    const RigaBolla *chiave = riga.get();
    // The card names its own line, so removing another never moves typed text.
    azioni.togli = [this, chiave] { togliRiga(chiave); };
    azioni.oggi = [this] { return oggi(); };
    auto *card = new RigaCard(riga, azioni, m_sezioneRighe);
    m_righe.append(riga);
    m_cards.append(card);
    m_colonnaRighe->addWidget(card);
    card->show();
    // Rendered before focusing, so that the lines section, hidden while empty, is visible to take
    // the focus.
    render();
    QLineEdit *nome = card->findChild<QLineEdit *>(QStringLiteral("rigaProdotto"));
    nome->setFocus();
    // Laid out at the next turn; then its name comes into sight, clear of the floating button, so
    // what is typed lands where it is seen. A name in sight already moves nothing. The whole field:
    // ensureWidgetVisible() settles for its text cursor, which left the field's lower edge cut.
    QTimer::singleShot(0, nome, [this, nome] {
        const QPoint centre = nome->mapTo(m_scroll->widget(), nome->rect().center());
        // The vertical margin is half the field's height plus 80 px, so the whole field clears the
        // floating button.
        m_scroll->ensureVisible(centre.x(), centre.y(), 0, nome->height() / 2 + 80);
    });
}

void RicevimentoScreen::togliRiga(const RigaBolla *riga)
{
    // m_righe and m_cards share indices: they are always added to and removed from together.
    for (qsizetype i = 0; i < m_righe.size(); ++i) {
        if (m_righe.at(i).get() != riga)
            continue;
        QWidget *card = m_cards.takeAt(i);
        m_righe.removeAt(i);
        card->hide();
        card->deleteLater();
        break;
    }
    // Renders even when no line matched, so the page always matches the lists.
    render();
}

QCoro::Task<> RicevimentoScreen::scegliFornitore()
{
    QPointer<RicevimentoScreen> self(this);
    std::optional<Fornitore> scelto = co_await haccp::scegliFornitore(this);
    // A closed picker or a supplier with id 0 changes nothing.
    if (!self || !scelto || scelto->id == 0)
        co_return;
    m_fornitore = scelto;
    // Choosing a supplier clears the red border left by a refusal.
    m_segnoFornitore = false;
    render();
}

QCoro::Task<> RicevimentoScreen::nuovoFornitore()
{
    QPointer<RicevimentoScreen> self(this);
    std::optional<Fornitore> nuovo = co_await modificaFornitore(this);
    if (!self || !nuovo)
        co_return;
    m_fornitore = nuovo;
    m_segnoFornitore = false;
    render();
}

QCoro::Task<> RicevimentoScreen::scegliData()
{
    QPointer<RicevimentoScreen> self(this);
    const QDate today = oggi();
    // The delivery date may lie up to 365 days back and 30 days ahead. The picker opens on the
    // current choice or on today.
    std::optional<QDate> scelta = co_await haccp::scegliData(this, m_data.value_or(today), today.addDays(-365), today.addDays(30),
                                                             QStringLiteral("Data della bolla"));
    if (!self || !scelta)
        co_return;
    m_data = scelta;
    render();
}

QCoro::Task<> RicevimentoScreen::scadenzaPerTutti()
{
    QPointer<RicevimentoScreen> self(this);
    const QDate today = oggi();
    std::optional<QDate> scelta = co_await haccp::scegliData(this, today.addDays(7), today.addDays(-30), today.addDays(1500),
                                                             QStringLiteral("Scadenza per tutti i prodotti spuntati"));
    if (!self || !scelta)
        co_return;
    // Only ticked lines get the date, returned ones included if ticked again. Unticked lines keep
    // their own date.
    for (const auto &r : std::as_const(m_righe)) {
        if (r->spuntata)
            r->scadenza = *scelta;
    }
    // Clears the expiry marks left by a refusal.
    m_segnoScadenza = false;
    render();
}

QCoro::Task<> RicevimentoScreen::registra()
{
    // A second press while busy is ignored, and without a scope there is no API to call.
    if (m_busy || !m_scope)
        co_return;
    const QList<RigaBolla> tutte = righe();
    const VerificaBolla verifica = verificaBolla(tutte, m_fornitore.has_value());
    // Each mark follows the refusal just found. The exception is the expiry mark: refusals for a
    // name, a supplier or an empty delivery leave it as it was, so expiry errors already shown
    // stay. The supplier mark is only set here; choosing a supplier clears it.
    m_segnoNome = verifica.rifiuto == RifiutoBolla::SenzaNome;
    if (verifica.rifiuto == RifiutoBolla::SenzaFornitore)
        m_segnoFornitore = true;
    if (verifica.rifiuto == RifiutoBolla::SenzaScadenza)
        m_segnoScadenza = true;
    else if (verifica.rifiuto == RifiutoBolla::Nessuno || verifica.rifiuto == RifiutoBolla::Quantita)
        m_segnoScadenza = false;
    m_segnoQuantita = verifica.rifiuto == RifiutoBolla::Quantita;
    if (verifica.rifiuto != RifiutoBolla::Nessuno) {
        render();
        showAppSnack(this, verifica.messaggio, SnackOptions::errore());
        co_return;
    }

    // Set and rendered before the request, so every control is disabled while it runs.
    m_busy = true;
    render();
    QPointer<RicevimentoScreen> self(this);
    // Watched separately, since the scope can go away while the request runs.
    QPointer<StateScope> scope(m_scope);
    const auto api = scope->haccpApi();
    // Tracked lines first, then returns, all taken from the same snapshot that was checked.
    QList<RigaBolla> inviate = righeDaTracciare(tutte);
    inviate += righeRese(tutte);
    HaccpApi::RicevimentoOptions options;
    options.fornitoreId = m_fornitore->id;
    options.dataBolla = m_data;
    // No OCR text is sent, since lines are never read from a photo here.
    options.testoOcr = QString();
    // Copied before the await, because the screen may be gone when it resumes.
    const QString nome = m_fornitore->nome;
    const QString numero = m_numero->text().trimmed();
    std::optional<QJsonObject> risposta;
    QString fallito;
    try {
        QJsonObject answer = co_await api->registraRicevimento(nome, numero, inviate, options);
        risposta = answer;
    } catch (...) {
        fallito = ApiClient::errMessage(std::current_exception());
    }
    // Registered: the lists that show deliveries and stock reload, whatever became of this screen.
    if (risposta && scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    // Past this point the screen's own state is touched, so a screen that is gone ends here.
    if (!self)
        co_return;
    // Cleared before either outcome, so after a failure the page is editable again for another
    // try.
    m_busy = false;
    if (!risposta) {
        render();
        showAppSnack(this, QStringLiteral("Non riuscito: ") + fallito, SnackOptions::errore());
        co_return;
    }
    // The message counts every entry the server returned, readable or not, together with the
    // returns.
    const RispostaRicevimento letta = leggiRispostaRicevimento(*risposta);
    showAppSnack(this, esitoRicevimento(letta.voci, letta.resi));
    // Cleared before the label sheet opens, so closing it leaves an empty screen ready for the
    // next delivery.
    reset();
    if (letta.prodotti.isEmpty())
        co_return;
    // Labels are offered only for the entries that could be read.
    QCoro::Task<> etichette = proponiEtichetteBolla(this, letta.prodotti);
    co_await std::move(etichette);
}

void RicevimentoScreen::reset()
{
    // Deleted later rather than at once, for the same reason as the supplier box.
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_righe.clear();
    m_numero->clear();
    m_fornitore.reset();
    m_data.reset();
    m_segnoFornitore = false;
    m_segnoNome = false;
    m_segnoScadenza = false;
    m_segnoQuantita = false;
    // Render after clearing, which also hides the lines section and the register button.
    render();
}

bool RicevimentoScreen::trattieniIndietro()
{
    // While the delivery is being registered the screen stays: asking would call its lines
    // unregistered, and leaving them then invites registering the delivery twice.
    if (m_busy)
        return true;
    // Nothing to ask, so the caller leaves straight away.
    if (!vaChiestoPrimaDiChiudere(this))
        return false;
    // Returns true at once: the question runs on its own and leaves only if confirmed.
    spawn(esci());
    return true;
}

QCoro::Task<> RicevimentoScreen::esci()
{
    // A second back press while the question is open does not open another one.
    if (m_uscendo)
        co_return;
    m_uscendo = true;
    QPointer<RicevimentoScreen> self(this);
    const bool esci = co_await chiediUscitaDi(this);
    if (!self)
        co_return;
    // The flag is reset only if the screen still exists.
    m_uscendo = false;
    if (esci)
        lascia();
}

void RicevimentoScreen::lascia()
{
    AppRouter *router = AppRouter::of(this);
    if (!router)
        return;
    // Goes back when there is a screen to return to; otherwise it goes to the goods list route.
    if (router->canPop(this))
        router->pop(this);
    else
        router->go(QStringLiteral("/merce"));
}

void RicevimentoScreen::placeFab()
{
    m_fab->adjustSize();
    // Follows the label, capped at the scroll area's width minus 32 px. Example: a hint of 200 px
    // in a 180 px area gives min(208, 148) = 148 px.
    const int width = std::min(m_fab->sizeHint().width() + 8, std::max(0, m_scroll->width() - 32));
    m_fab->resize(width, std::max(52, m_fab->sizeHint().height()));
    // Sits 16 px inside the scroll area's bottom-right corner.
    m_fab->move(m_scroll->geometry().right() - m_fab->width() - 16, m_scroll->geometry().bottom() - m_fab->height() - 16);
    // Raised so that the scroll area, added later in the layout, does not cover it.
    m_fab->raise();
}

void RicevimentoScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the button in its corner whenever the screen changes size.
    placeFab();
}

} // namespace haccp
