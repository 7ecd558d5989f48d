/*
 * A four-step onboarding screen (welcome, fridges and freezers, cleaning checklists, team
 * invitations) that keeps its drafts in m_points, m_checklists and m_invitations. Each step's page
 * is rebuilt from those lists by fillStep whenever the step or a list changes, and the old page is
 * hidden, detached and deleted later. Fields write their edits back into the lists by row index
 * without rebuilding. "Avanti" on the last step, or "Salta per ora", runs concludi as a coroutine:
 * it optionally seeds the server through semina, marks onboarding done, refreshes the user and
 * routes to /home. While it runs, m_busy makes every button and row action a no-op, and the bar
 * shows a spinner.
 */
#include "features/onboarding/benvenuto_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/brand_wordmark.h"
#include "widgets/flow_layout.h"
#include "widgets/rotella.h"
#include "widgets/stile.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// One title per step, indexed by m_step in the same order as the cases of fillStep; value() yields
// an empty title for an index past the end.
const QStringList kTitoli = {QStringLiteral("Benvenuto in Ulmavia"), QStringLiteral("I tuoi frigoriferi"),
                             QStringLiteral("Le pulizie"), QStringLiteral("La tua squadra")};
const QColor kBlu(0xFF3E7FA6u);

// The four equal segments of the progress bar.
class Progresso : public QWidget {
public:
    // The segment height is fixed at 5 px; only the width follows the layout.
    explicit Progresso(QWidget *parent) : QWidget(parent) { setFixedHeight(5); }
    // Set by renderBars to the current step: every segment whose index is at most this value is
    // drawn in the accent colour, so step 0 lights one segment and the last step lights all of
    // them.
    int step = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal gap = 6;
        // Width left after the gaps, shared equally: for a 400 px bar and kSteps of 4 this is (400
        // - 18) / 4 = 95.5 px per segment.
        const qreal w = (width() - gap * (BenvenutoScreen::kSteps - 1)) / BenvenutoScreen::kSteps;
        for (int i = 0; i < BenvenutoScreen::kSteps; ++i) {
            p.setBrush(i <= step ? accentOf(this) : borderOf(this));
            // Segment i starts at i * (w + gap), so with the numbers above the segments start at
            // 0, 101.5, 203 and 304.5.
            p.drawRoundedRect(QRectF(i * (w + gap), 0, w, height()), 2.5, 2.5);
        }
    }
};

// A read-only card: icon in a tinted rounded square, bold title, text.
QFrame *scheda(const QString &icon, QColor colour, const QString &title, const QString &text, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto *badge = new QLabel(card);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    setIconPixmap(badge, icon, colour, 24);
    // The badge background is the card's colour, resolved against the theme colours c, at 14%
    // opacity behind the full-strength icon.
    setThemeStyleSheet(badge, [tinta = ThemeTint(colour)](const ThemeColors &c) {
        return QStringLiteral("background: %1; border-radius: 12px;").arg(rgbaCss(tinta.in(c), 0.14));
    });
    // Top alignment keeps the badge beside the title when the body text wraps onto several lines.
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *head = new QLabel(title, card);
    head->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    auto *body = new QLabel(text, card);
    body->setWordWrap(true);
    column->addWidget(head);
    column->addWidget(body);
    row->addLayout(column, 1);
    return card;
}

// A bare card frame; the caller gives it its object name and its row layout.
QFrame *entryCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    return card;
}

// Each row's remove button gets its own object name, built from the row index by the caller.
QToolButton *togli(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(QStringLiteral("Togli"));
    button->setAccessibleName(QStringLiteral("Togli"));
    button->setAutoRaise(true);
    button->setIcon(materialIcon(QStringLiteral("close"), mutedOf(parent)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A frameless, transparent line edit, so an editable name reads like plain text inside its card.
QLineEdit *campoCompatto(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 2px 0; font-size: 15px; }"));
    return edit;
}

} // namespace

BenvenutoScreen::BenvenutoScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BenvenutoScreen"));
    // Default drafts: name, type, lower and upper limit in °C. Each checklist has a title, a
    // frequency, an optional due time, its items and whether it is kept, and all three start kept.
    // Invitations start empty.
    m_points = {{QStringLiteral("Frigo cucina"), QStringLiteral("fridge"), 0, 4},
                {QStringLiteral("Congelatore"), QStringLiteral("freezer"), -25, -18}};
    m_checklists = {
        {QStringLiteral("Pulizia di fine giornata"), QStringLiteral("daily"), QStringLiteral("22:00"),
         {QStringLiteral("Piani di lavoro"), QStringLiteral("Lavelli e rubinetti"), QStringLiteral("Pavimento cucina"),
          QStringLiteral("Cestini svuotati")},
         true},
        {QStringLiteral("Pulizia settimanale"), QStringLiteral("weekly"), std::nullopt,
         {QStringLiteral("Cappa e filtri"), QStringLiteral("Interno frigoriferi"), QStringLiteral("Scaffali e dispensa")},
         true},
        {QStringLiteral("Pulizia mensile"), QStringLiteral("monthly"), std::nullopt,
         {QStringLiteral("Sbrinamento congelatore"), QStringLiteral("Guarnizioni frigoriferi"), QStringLiteral("Pareti e soffitto")},
         true},
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("benvenutoBarra"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 0, 12, 0);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("benvenutoTitolo"));
    m_title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: bold;"));
    barRow->addWidget(m_title, 1);
    m_salta = new QPushButton(QStringLiteral("Salta per ora"), bar);
    m_salta->setObjectName(QStringLiteral("benvenutoSalta"));
    m_salta->setFlat(true);
    m_salta->setCursor(Qt::PointingHandCursor);
    // Skipping still finishes onboarding through concludi, but with salta true it seeds nothing on
    // the server.
    connect(m_salta, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            spawn(concludi(true));
    });
    barRow->addWidget(m_salta);
    outer->addWidget(bar);

    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(20, 4, 20, 8);
    // Stored as a plain widget pointer and cast back in renderBars to set its step.
    auto *progress = new Progresso(this);
    progress->setObjectName(QStringLiteral("benvenutoProgresso"));
    // The same maximum width as the content column, so the bar never grows wider than the page
    // below it.
    progress->setMaximumWidth(kMaxWidth);
    m_progress = progress;
    progressRow->addWidget(progress);
    outer->addLayout(progressRow);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("benvenutoScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below makes the scroll area its owner.
    m_page = new QWidget;
    auto *centre = new QHBoxLayout(m_page);
    centre->setContentsMargins(20, 12, 20, 20);
    auto *column = new QWidget(m_page);
    column->setMaximumWidth(kMaxWidth);
    // Each step's page is appended to this column by fillStep and removed by liberaDopo.
    m_pageColumn = new QVBoxLayout(column);
    m_pageColumn->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column, 1);
    scroll->setWidget(m_page);
    outer->addWidget(scroll, 1);

    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("benvenutoFondo"));
    bottom->setProperty("card", true);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(20, 12, 20, 12);
    m_indietro = new QPushButton(QStringLiteral("Indietro"), bottom);
    m_indietro->setObjectName(QStringLiteral("benvenutoIndietro"));
    m_indietro->setProperty("variant", QStringLiteral("outlined"));
    m_indietro->setCursor(Qt::PointingHandCursor);
    connect(m_indietro, &QPushButton::clicked, this, &BenvenutoScreen::indietro);
    bottomRow->addWidget(m_indietro);
    bottomRow->addStretch(1);
    m_avanti = new QPushButton(bottom);
    m_avanti->setObjectName(QStringLiteral("benvenutoAvanti"));
    m_avanti->setProperty("variant", QStringLiteral("filled"));
    m_avanti->setMinimumWidth(170);
    m_avanti->setCursor(Qt::PointingHandCursor);
    // The spinner is a child of the next button and is centred over it; renderBars clears the
    // button text while busy so only the spinner shows.
    m_spinner = new Rotella(18, Qt::white, m_avanti);
    m_spinner->setObjectName(QStringLiteral("benvenutoSpinner"));
    connect(m_avanti, &QPushButton::clicked, this, &BenvenutoScreen::avanti);
    bottomRow->addWidget(m_avanti);
    outer->addWidget(bottom);

    // Without a parent there is nothing above to search yet; event() repeats the lookup once the
    // widget is parented or shown.
    if (parent)
        m_scope = findAbove<StateScope>(this);
    // The first page is built before any state scope may be known, so the welcome text can start
    // with the generic venue name.
    fillStep();
    renderBars();
}

BenvenutoScreen::~BenvenutoScreen() = default;

bool BenvenutoScreen::event(QEvent *event)
{
    // The lookup runs only until a scope is found; later parent changes or shows do not replace
    // it.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        // Step 0 is rebuilt because its text reads the venue name from the signed-in user, which
        // needs the scope.
        if (m_scope && m_step == 0)
            fillStep(); // the venue's name comes from the signed-in user
    }
    // The spinner's position depends on the button's size, which is only settled once the layout
    // has run, so it is recentred on every resize and show.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        m_spinner->move((m_avanti->width() - m_spinner->width()) / 2, (m_avanti->height() - m_spinner->height()) / 2);
    return QWidget::event(event);
}

// Whole values print without a decimal part, so -18.0 gives "-18"; others take the shortest form
// that reads back to the same value, so 2.5 gives "2.5".
QString BenvenutoScreen::fmt(double value)
{
    if (value == std::floor(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString BenvenutoScreen::frequenza(const ChecklistBozza &entry)
{
    // Any frequency other than "weekly" or "monthly" reads as daily.
    QString text = entry.frequency == QLatin1String("weekly")    ? QStringLiteral("ogni settimana")
                   : entry.frequency == QLatin1String("monthly") ? QStringLiteral("ogni mese")
                                                                 : QStringLiteral("ogni giorno");
    // The deadline is appended only when set and non-empty: "daily" with "22:00" gives "ogni
    // giorno, entro le 22:00", while the weekly default gives just "ogni settimana".
    if (entry.dueTime && !entry.dueTime->isEmpty())
        text += QStringLiteral(", entro le ") + *entry.dueTime;
    return text;
}

void BenvenutoScreen::avanti()
{
    // Ignored while concludi runs, so a double click cannot start a second finish.
    if (m_busy)
        return;
    // Before the last step this only moves forward; on the last step it finishes without skipping,
    // so the drafts are sent.
    if (m_step < kSteps - 1) {
        ++m_step;
        render();
        return;
    }
    spawn(concludi(false));
}

void BenvenutoScreen::indietro()
{
    // Ignored while busy and on the first step, so m_step never drops below zero.
    if (m_busy || m_step == 0)
        return;
    --m_step;
    render();
}

void BenvenutoScreen::render()
{
    // The page is rebuilt before the bar is updated; both read m_step, and the page also reads the
    // draft lists.
    fillStep();
    renderBars();
}

void BenvenutoScreen::renderBars()
{
    m_title->setText(kTitoli.value(m_step));
    // While busy the skip button is hidden, the back and next buttons are disabled, and the next
    // button shows only the spinner.
    m_salta->setVisible(!m_busy);
    static_cast<Progresso *>(m_progress)->step = m_step;
    m_progress->update();
    m_indietro->setVisible(m_step > 0);
    m_indietro->setEnabled(!m_busy);
    m_avanti->setEnabled(!m_busy);
    // Empty text while busy; otherwise the last step's button reads as starting work and every
    // other step's as going forward.
    m_avanti->setText(m_busy ? QString() : m_step == kSteps - 1 ? QStringLiteral("Inizia a lavorare") : QStringLiteral("Avanti"));
    m_spinner->move((m_avanti->width() - m_spinner->width()) / 2, (m_avanti->height() - m_spinner->height()) / 2);
    m_spinner->setRunning(m_busy);
}

void BenvenutoScreen::fillStep()
{
    QWidget *content = nullptr;
    // The default case covers step 3 and any higher value, so an out-of-range step shows the team
    // page.
    switch (m_step) {
    case 0:
        content = benvenuto();
        break;
    case 1:
        content = frigoriferi();
        break;
    case 2:
        content = pulizie();
        break;
    default:
        content = squadra();
        break;
    }
    // The new page is built before the old one is released, and it is appended at the end of the
    // column, so once the old page is removed the column holds only the new page.
    if (m_content)
        liberaDopo(m_content);
    m_content = content;
    m_pageColumn->addWidget(content);
}

void BenvenutoScreen::liberaDopo(QWidget *content)
{
    // The fields may still be in the middle of handling the click that removed them.
    content->hide();
    // Hiding makes the page vanish at once, and removing it from the column stops the layout from
    // placing it; the widget itself lives on until the event loop deletes it.
    m_pageColumn->removeWidget(content);
    content->deleteLater();
}

QWidget *BenvenutoScreen::intro(const QString &text)
{
    // Style sheets take whole pixel sizes only and no line height: both are set here. The text
    // holds the venue's name.
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("benvenutoIntro"));
    testoInterlineato(label, text);
    label->setWordWrap(true);
    QFont font = label->font();
    // 14.5 px converted to points for the label's logical DPI: at 96 dpi this is 14.5 × 72 / 96 =
    // 10.875 pt.
    font.setPointSizeF(14.5 * 72.0 / label->logicalDpiY());
    label->setFont(font);
    return label;
}

QPushButton *BenvenutoScreen::aggiungi(const QString &name, const QString &label, const QString &icon)
{
    // No parent is given; the flow layout that receives the chip reparents it.
    auto *chip = new QPushButton(materialIcon(icon, accentOf(this), 18), QStringLiteral("+ ") + label);
    chip->setObjectName(name);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 16px; padding: 6px 12px; }"));
    return chip;
}

QWidget *BenvenutoScreen::benvenuto()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(14);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new BrandSymbol(52, content));
    head->addWidget(new BrandWordmark(28, content));
    head->addStretch(1);
    column->addLayout(head);
    QString venue = QStringLiteral("il tuo locale");
    if (m_scope) {
        const auto &user = m_scope->authController().state().user;
        // A blank environment name keeps the generic wording, but a non-blank one is shown as
        // stored, untrimmed.
        if (user && user->environmentName && !user->environmentName->trimmed().isEmpty())
            venue = *user->environmentName;
    }
    column->addWidget(intro(venue + QStringLiteral(" è pronto. In due minuti sistemiamo le tre cose che servono per tenere il registro "
                                                   "di autocontrollo. Poi una guida di un minuto ti fa vedere dove sta cosa, "
                                                   "sull'app vera.")));
    column->addWidget(scheda(QStringLiteral("thermostat"), kBlu, QStringLiteral("Temperature"),
                             QStringLiteral("Ogni giorno si segna la temperatura di frigoriferi e congelatori. Se un punto esce "
                                            "dai limiti, l'app apre un'anomalia da chiudere."),
                             content));
    column->addWidget(scheda(QStringLiteral("checklist"), QColor(0xFF5F8446u), QStringLiteral("Pulizie"),
                             QStringLiteral("Le checklist con le voci da spuntare, la firma di chi le ha fatte e l'ora. In un "
                                            "controllo è la prima cosa che chiedono."),
                             content));
    column->addWidget(scheda(QStringLiteral("history"), QColor(0xFF8B6F47u), QStringLiteral("Storico"),
                             QStringLiteral("Tutto quello che è stato registrato resta, con chi e quando: è il registro da "
                                            "mostrare all'ispettore."),
                             content));
    column->addStretch(1);
    return content;
}

QWidget *BenvenutoScreen::frigoriferi()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(intro(QStringLiteral("Quali frigoriferi e congelatori hai? Per ognuno si segna la temperatura una volta al "
                                           "giorno. Cambia i nomi come li chiami tu, togli quelli che non hai.")));
    // Each row captures its index i: edits write into m_points[i] without a rebuild, so the field
    // keeps focus, and every list change calls render, so the rows always match the list's current
    // indices.
    for (int i = 0; i < m_points.size(); ++i) {
        const PuntoBozza &entry = m_points[i];
        auto *card = entryCard(content);
        card->setObjectName(QStringLiteral("puntoBozza%1").arg(i));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 8, 6, 8);
        row->setSpacing(12);
        const bool freezer = entry.type == QLatin1String("freezer");
        auto *icon = new QLabel(card);
        setIconPixmap(icon, freezer ? QStringLiteral("ac_unit") : QStringLiteral("kitchen"), freezer ? kBlu : accentOf(this), 24);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = campoCompatto(QStringLiteral("puntoNome%1").arg(i), entry.name, card);
        name->setInputMethodHints(Qt::ImhNone);
        connect(name, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            // The bound check skips an index that no longer exists in the list.
            if (i < m_points.size())
                m_points[i].name = text;
        });
        texts->addWidget(name);
        // Both limits go through fmt: the freezer default reads "limiti -25 … -18 °C".
        auto *limits = new QLabel(QStringLiteral("limiti ") + fmt(entry.lower) + QStringLiteral(" … ") + fmt(entry.upper)
                                      + QStringLiteral(" °C"),
                                  card);
        limits->setObjectName(QStringLiteral("puntoLimiti%1").arg(i));
        limits->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(limits);
        row->addLayout(texts, 1);
        auto *remove = togli(QStringLiteral("puntoTogli%1").arg(i), card);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            // Removal rebuilds the page, so every later row is recreated with its index shifted
            // down by one.
            if (m_busy || i >= m_points.size())
                return;
            m_points.removeAt(i);
            render();
        });
        row->addWidget(remove);
        column->addWidget(card);
    }
    auto *chips = new QWidget(content);
    auto *flow = new FlowLayout(chips, 8);
    // Each chip's lambda holds its own copy of the entry, so every click appends a fresh default.
    // Repeated names are allowed here; semina saves only one point per case-insensitive name.
    const auto addChip = [&](const QString &name, const QString &label, const QString &icon, PuntoBozza entry) {
        QPushButton *chip = aggiungi(name, label, icon);
        connect(chip, &QPushButton::clicked, this, [this, entry] {
            if (m_busy)
                return;
            m_points.append(entry);
            render();
        });
        flow->addWidget(chip);
    };
    addChip(QStringLiteral("chipFrigorifero"), QStringLiteral("Frigorifero"), QStringLiteral("kitchen"),
            {QStringLiteral("Frigo"), QStringLiteral("fridge"), 0, 4});
    addChip(QStringLiteral("chipCella"), QStringLiteral("Cella (2–8 °C)"), QStringLiteral("door_sliding"),
            {QStringLiteral("Cella"), QStringLiteral("fridge"), 2, 8});
    addChip(QStringLiteral("chipCongelatore"), QStringLiteral("Congelatore"), QStringLiteral("ac_unit"),
            {QStringLiteral("Congelatore"), QStringLiteral("freezer"), -25, -18});
    column->addWidget(chips);
    auto *note = new QLabel(QStringLiteral("I limiti si cambiano dopo, in Configurazione → Punti temperatura."), content);
    note->setProperty("role", QStringLiteral("muted"));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
    return content;
}

QWidget *BenvenutoScreen::pulizie()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(intro(QStringLiteral("Tre checklist tipiche, già scritte. Tieni quelle che ti servono: le voci si modificano "
                                           "dopo, in Configurazione → Pulizie.")));
    for (int i = 0; i < m_checklists.size(); ++i) {
        const ChecklistBozza &entry = m_checklists[i];
        auto *card = entryCard(content);
        card->setObjectName(QStringLiteral("checklistBozza%1").arg(i));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 14, 10);
        row->setSpacing(10);
        auto *kept = new QCheckBox(card);
        kept->setObjectName(QStringLiteral("checklistTieni%1").arg(i));
        kept->setChecked(entry.kept);
        kept->setAccessibleName(QStringLiteral("Tieni"));
        row->addWidget(kept, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = campoCompatto(QStringLiteral("checklistTitolo%1").arg(i), entry.title, card);
        // An unkept checklist's title cannot be edited until it is ticked again.
        title->setReadOnly(!entry.kept);
        connect(title, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            if (i < m_checklists.size())
                m_checklists[i].title = text;
        });
        texts->addWidget(title);
        auto *freq = new QLabel(frequenza(entry), card);
        freq->setObjectName(QStringLiteral("checklistFrequenza%1").arg(i));
        freq->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(freq);
        auto *items = new QWidget(card);
        auto *flow = new FlowLayout(items, 6);
        flow->setContentsMargins(0, 4, 0, 0);
        // Unkept checklists show their item chips faded to 35% opacity instead of 85%.
        const float alpha = entry.kept ? 0.85f : 0.35f;
        for (const QString &item : entry.items) {
            auto *chip = new QLabel(item, items);
            setThemeStyleSheet(chip, [alpha](const ThemeColors &c) {
                // Item text is white on dark themes and black on light ones, at the opacity chosen
                // above.
                QColor itemColour = c.dark ? QColor(Qt::white) : QColor(Qt::black);
                itemColour.setAlphaF(alpha);
                return QStringLiteral("font-size: 12px; color: %1; border: 1px solid %2; border-radius: 10px; padding: 2px 8px;")
                    .arg(rgbaCss(itemColour, itemColour.alphaF()), c.border.name());
            });
            flow->addWidget(chip);
        }
        texts->addWidget(items);
        row->addLayout(texts, 1);
        // Before the rebuild, the field's current text is copied into the draft along with the new
        // kept flag, and render then redraws the row read-only or editable.
        connect(kept, &QCheckBox::toggled, this, [this, i, title](bool on) {
            if (i >= m_checklists.size())
                return;
            m_checklists[i].kept = on;
            m_checklists[i].title = title->text();
            render();
        });
        column->addWidget(card);
    }
    column->addStretch(1);
    return content;
}

QWidget *BenvenutoScreen::squadra()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(intro(QStringLiteral("Chi lavora con te? Ricevono una mail con un link, scelgono la password ed entrano come "
                                           "dipendenti: registrano temperature e pulizie a nome loro. Puoi farlo anche dopo, da "
                                           "Ambienti & Utenti.")));
    // Invitations start empty, so at first this page shows only the intro and the add chip.
    for (int i = 0; i < m_invitations.size(); ++i) {
        const InvitoBozza &entry = m_invitations[i];
        auto *card = entryCard(content);
        card->setObjectName(QStringLiteral("invitoBozza%1").arg(i));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 8, 6, 8);
        row->setSpacing(10);
        auto *name = new QLineEdit(entry.name, card);
        name->setObjectName(QStringLiteral("invitoNome%1").arg(i));
        name->setPlaceholderText(QStringLiteral("Nome"));
        name->setAccessibleName(QStringLiteral("Nome"));
        connect(name, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            if (i < m_invitations.size())
                m_invitations[i].name = text;
        });
        row->addWidget(name, 1);
        auto *email = new QLineEdit(entry.email, card);
        email->setObjectName(QStringLiteral("invitoEmail%1").arg(i));
        email->setPlaceholderText(QStringLiteral("Email"));
        email->setAccessibleName(QStringLiteral("Email"));
        email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        connect(email, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            if (i < m_invitations.size())
                m_invitations[i].email = text;
        });
        row->addWidget(email, 2);
        auto *remove = togli(QStringLiteral("invitoTogli%1").arg(i), card);
        // Like the point rows, removal rebuilds the page so the captured indices are renumbered.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (m_busy || i >= m_invitations.size())
                return;
            m_invitations.removeAt(i);
            render();
        });
        row->addWidget(remove);
        column->addWidget(card);
    }
    auto *chips = new QWidget(content);
    auto *flow = new FlowLayout(chips, 8);
    QPushButton *add = aggiungi(QStringLiteral("chipAggiungiPersona"), QStringLiteral("Aggiungi una persona"), QStringLiteral("person_add"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_busy)
            return;
        // An empty draft is appended; its name and email stay blank until typed, and a blank email
        // is skipped by semina.
        m_invitations.append(InvitoBozza{});
        render();
        // The old page still exists until its deferred deletion, but it has no field with the new
        // last index, so the search can only find the field just rebuilt.
        if (auto *field = findChild<QLineEdit *>(QStringLiteral("invitoNome%1").arg(m_invitations.size() - 1)))
            field->setFocus();
    });
    flow->addWidget(add);
    column->addWidget(chips);
    column->addStretch(1);
    return content;
}

QCoro::Task<> BenvenutoScreen::semina(StateScope &scope)
{
    // The screen may be destroyed while a call is awaited, so the API handle is held by shared
    // ownership and the drafts are copied before the first await.
    const std::shared_ptr<HaccpApi> api = scope.haccpApi();
    QPointer<BenvenutoScreen> self(this);
    const QList<PuntoBozza> points = m_points;
    const QList<ChecklistBozza> checklists = m_checklists;
    const QList<InvitoBozza> invitations = m_invitations;
    QSet<QString> known;
    try {
        // Existing names are keyed as "punto:" or "checklist:" plus the trimmed, lower-cased name,
        // so "Frigo Cucina " on the server matches the draft "frigo cucina".
        const QList<TemperaturePoint> existing = co_await api->listTemperaturePoints();
        for (const TemperaturePoint &p : existing)
            known.insert(QStringLiteral("punto:") + p.name.trimmed().toLower());
        const QList<ChecklistTemplate> templates = co_await api->listChecklistTemplates();
        for (const ChecklistTemplate &t : templates)
            known.insert(QStringLiteral("checklist:") + t.title.trimmed().toLower());
    } catch (...) {
        // Compared only with what was read.
    }

    // The order counts only points actually saved: if the first draft already exists, the second
    // is saved with order 0.
    qint64 order = 0;
    for (const PuntoBozza &entry : points) {
        const QString name = entry.name.trimmed();
        const QString key = QStringLiteral("punto:") + name.toLower();
        if (name.isEmpty() || known.contains(key))
            continue;
        // The key is added once a draft is accepted, so a second draft with the same name in the
        // same run is skipped.
        known.insert(key);
        // Save errors are not caught here; they end the seeding and reach concludi, which shows
        // the message.
        co_await api->saveTemperaturePoint(name, entry.type, entry.lower, entry.upper, order, QStringLiteral("daily"));
        ++order;
    }
    for (const ChecklistBozza &entry : checklists) {
        const QString title = entry.title.trimmed();
        const QString key = QStringLiteral("checklist:") + title.toLower();
        // Only kept checklists with a non-blank, unknown title are saved.
        if (!entry.kept || title.isEmpty() || known.contains(key))
            continue;
        known.insert(key);
        QList<ChecklistItem> items;
        for (const QString &item : entry.items)
            items.append(ChecklistItem{item, true, false, std::nullopt});
        co_await api->saveChecklistTemplate(title, entry.frequency, items, entry.dueTime);
    }
    int failed = 0;
    for (const InvitoBozza &entry : invitations) {
        const QString email = entry.email.trimmed();
        // Blank emails are skipped, and so is any email already invited by this screen, compared
        // lower-cased, so a retry after a later failure does not send the same invitation twice.
        if (email.isEmpty() || (self && self->m_invitati.contains(email.toLower())))
            continue;
        // A failed invitation is counted rather than thrown, so the other invitations and the rest
        // of the finish still go ahead.
        try {
            co_await api->invitaPersona(email, entry.name.trimmed());
            if (self)
                self->m_invitati.insert(email.toLower());
        } catch (...) {
            ++failed;
        }
    }
    // A single error snack covers every failed invitation, shown only while the screen still
    // exists and is visible.
    if (failed > 0 && self && self->isVisible())
        showAppSnack(self, QStringLiteral("Qualche invito non è partito: puoi rifarlo da Ambienti & Utenti."), SnackOptions::errore());
}

QCoro::Task<> BenvenutoScreen::concludi(bool salta)
{
    // Without a state scope there is no API to call, so finishing does nothing.
    if (m_busy || !m_scope)
        co_return;
    QPointer<BenvenutoScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // Busy is set and the bar redrawn before the first await, which disables every button while
    // the calls run.
    m_busy = true;
    renderBars();
    try {
        // Seeding is skipped when the user skipped, and also once m_done is set, so a later retry
        // never sends the drafts again.
        if (!salta && !m_done)
            co_await semina(*scope);
        // Onboarding is marked done and the tour flag set only once; m_done is set after both
        // succeed, so a failure in either repeats both on the next attempt.
        if (self && !self->m_done && scope) {
            co_await scope->haccpApi()->onboardingFatto();
            if (scope)
                co_await scope->authStorage().setTourDaFare(true);
            if (self)
                self->m_done = true;
        }
    } catch (...) {
        // The message is read before any further check, while the exception is still the current
        // one.
        const QString message = ApiClient::errMessage(std::current_exception());
        if (self) {
            self->m_busy = false;
            self->renderBars();
            if (self->isVisible())
                showAppSnack(self, message, SnackOptions::errore());
        }
        co_return;
    }
    if (!self || !scope)
        co_return;
    // Reloading the user confirms on the server that onboarding is marked done before leaving the
    // screen.
    co_await scope->authController().refreshMe();
    if (!self || !self->isVisible() || !scope)
        co_return;
    const auto &user = scope->authController().state().user;
    // m_done stays true here, so pressing again skips seeding and the onboarding call and only
    // retries the reload.
    if (!user || !user->onboardingDone) {
        m_busy = false;
        renderBars();
        showAppSnack(this, QStringLiteral("Il percorso è salvato, ma non riesco a ricaricare il tuo profilo. Controlla la connessione e riprova."),
                     SnackOptions::errore());
        co_return;
    }
    // On success m_busy stays set, so the buttons stay disabled while the router moves to the home
    // route.
    if (AppRouter *router = AppRouter::of(this))
        router->go(QStringLiteral("/home"));
}

} // namespace haccp
