/*
 * Shows the "Cosa cucino" screen, which lists recipe ideas as clickable cards. CartaIdea lays out
 * and paints itself in one routine, disponi: called without a painter it only measures, and called
 * with one it draws, so the height given to the layout always matches what is painted.
 * CosaCucinoScreen builds a scrolled column with a spinner, an error label, an empty-state block
 * and a header, then finds IdeeRicetteProvider from its widget context once it has a parent or is
 * shown. From then on it re-renders on every provider change. render chooses what is visible from
 * the loader state and rebuilds the cards only when the list of ideas differs.
 */
#include "features/ricette/cosa_cucino_screen.h"

#include "core/api/api_client.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/ricette/idee_ricette.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"
#include "widgets/abitudini.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Pixel sizes for the card: the inner padding, the chip height, the horizontal padding inside a
// chip, and the gap between chips and between chip rows.
constexpr int kPad = 16;
constexpr int kChipH = 24;
constexpr int kChipPadX = 10;
constexpr int kGap = 6;

// Takes the widget's font with a pixel size and weight; px is truncated, so 12.5 becomes 12.
QFont fontOf(const QWidget *w, qreal px, int weight)
{
    QFont f = w->font();
    f.setPixelSize(int(px));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Wrapped text in a rectangle of the given width at `y`; returns its height. Draws only with a painter.
int testo(QPainter *p, const QFont &font, const QColor &color, const QString &text, int x, int y, int width)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics fm(font);
    // The 10000 height only bounds the measurement, so the wrapped height depends on the width
    // alone.
    const QRect bounds = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    if (p) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRect(x, y, width, bounds.height()), Qt::TextWordWrap, text);
    }
    return bounds.height();
}

} // namespace

// The height-for-width policy makes layouts ask heightForWidth, so a card grows with wrapped text
// and extra chip rows.
CartaIdea::CartaIdea(IdeaRicetta idea, QWidget *parent) : QWidget(parent), m_idea(std::move(idea))
{
    setObjectName(QStringLiteral("cartaIdea"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setAccessibleName(m_idea.nome);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CartaIdea::heightForWidth(int width) const
{
    // A measuring pass with a null painter runs the same arithmetic as paintEvent.
    return disponi(width, nullptr);
}

QSize CartaIdea::sizeHint() const
{
    // A card not yet sized reports its hint at a width of at least 360.
    const int w = std::max(width(), 360);
    return {w, heightForWidth(w)};
}

// Advances y block by block and returns the total height; each optional block and its spacing is
// added only when its text is non-empty. Example: a card with only a one-line name 20 px high
// gives 16 + max(20, 22) + 16 = 54.
int CartaIdea::disponi(int width, QPainter *p) const
{
    const ThemeColors &c = themeColors(isDarkContext(this));
    const TestiIdea t = testiIdea(m_idea);
    // The inner width never drops below 40, even on very narrow cards.
    const int inner = std::max(40, width - 2 * kPad);
    int y = kPad;
    const QFont cat = fontOf(this, 11, QFont::Bold);
    y += testo(p, cat, c.muted, t.categoria, kPad, y, inner);
    if (!t.categoria.isEmpty())
        y += 4;
    const QFont piccolo = fontOf(this, 12.5, QFont::Normal);
    // The "manca" text sits right-aligned on the name's row, and the name is wrapped in the width
    // left after it plus 10 px, so the two never overlap.
    int mancaW = 0;
    if (!t.manca.isEmpty()) {
        mancaW = QFontMetrics(piccolo).horizontalAdvance(t.manca) + 2;
        if (p) {
            p->setFont(piccolo);
            p->setPen(c.muted);
            p->drawText(QRect(kPad + inner - mancaW, y, mancaW, 22), Qt::AlignRight | Qt::AlignVCenter, t.manca);
        }
    }
    const QFont nome = fontOf(this, 16, QFont::Bold);
    // The row is at least 22 px, the height of the "manca" text box.
    y += std::max(testo(p, nome, c.text, t.nome, kPad, y, inner - (mancaW ? mancaW + 10 : 0)), 22);
    if (!t.gettoni.isEmpty()) {
        y += 8;
        const QFont chipFont = fontOf(this, 12, QFont::DemiBold);
        const QFontMetrics fm(chipFont);
        int x = 0;
        for (const TestiIdea::Gettone &g : t.gettoni) {
            // A few pixels of slack: the advance is rounded, and a chip that fits is never elided.
            const int w = std::min(inner, fm.horizontalAdvance(g.testo) + 2 * kChipPadX + 4);
            // Chips flow left to right and wrap when the next one would pass the inner width.
            // Example: with inner 300 and chips 120 wide, x goes 0, 126, 252; the third would end
            // at 372, so it moves to x 0 and y grows by 30. The x > 0 test keeps a chip from
            // wrapping onto an empty row.
            if (x > 0 && x + w > inner) {
                x = 0;
                y += kChipH + kGap;
            }
            if (p) {
                const QColor col = coloreUrgenza(this, g.giorni);
                QColor tinta = col;
                // The chip background is its urgency colour at 12% opacity; the text uses the full
                // colour.
                tinta.setAlphaF(0.12f);
                p->setPen(Qt::NoPen);
                p->setBrush(tinta);
                const QRectF r(kPad + x, y, w, kChipH);
                p->drawRoundedRect(r, 8, 8);
                p->setFont(chipFont);
                p->setPen(col);
                p->drawText(r.adjusted(kChipPadX, 0, -kChipPadX + 4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                            fm.elidedText(g.testo, Qt::ElideRight, w - 2 * kChipPadX + 4));
            }
            x += w + kGap;
        }
        // After the loop y is still the top of the last row, so one chip height closes the block.
        y += kChipH;
    }
    if (!t.inMagazzino.isEmpty()) {
        y += 8;
        y += testo(p, piccolo, c.muted, t.inMagazzino, kPad, y, inner);
    }
    if (!t.mancanti.isEmpty()) {
        y += 6;
        y += testo(p, piccolo, c.danger, t.mancanti, kPad, y, inner);
    }
    return y + kPad;
}

void CartaIdea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors &c = themeColors(isDarkContext(this));
    // The half-pixel inset puts the 1 px border on pixel centres so antialiasing does not clip it.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(m_hover ? c.hover : c.surface);
    // When mostraFuoco reports true, the border is the accent colour at 2 px; otherwise it is the
    // plain border at 1 px.
    p.setPen(QPen(mostraFuoco(this) ? c.accent : c.border, mostraFuoco(this) ? 2 : 1));
    p.drawRoundedRect(card, 14, 14);
    disponi(width(), &p);
}

void CartaIdea::mouseReleaseEvent(QMouseEvent *event)
{
    // The card opens only if the release lands inside it, so dragging off before releasing
    // cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit aperta();
    QWidget::mouseReleaseEvent(event);
}

void CartaIdea::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space open the card and the key is consumed; other keys go to the base
    // class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit aperta();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CartaIdea::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void CartaIdea::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void CartaIdea::focusInEvent(QFocusEvent *event)
{
    // Repaints so the border follows the focus state.
    update();
    QWidget::focusInEvent(event);
}

void CartaIdea::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

CosaCucinoScreen::CosaCucinoScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CosaCucinoScreen"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("cosaCucinoScorri"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *body = new QWidget(page);
    // The content column is capped at 760 px wide inside the full-width scrolled page.
    body->setMaximumWidth(760);
    centre->addWidget(body, 1);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);

    m_attesa = new RotellaAttesa(28, {}, body);
    m_attesa->setObjectName(QStringLiteral("cosaCucinoAttesa"));
    m_column->addWidget(m_attesa, 0, Qt::AlignHCenter);

    m_errore = new QLabel(body);
    m_errore->setObjectName(QStringLiteral("cosaCucinoErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_column->addWidget(m_errore);

    m_vuoto = new QWidget(body);
    m_vuoto->setObjectName(QStringLiteral("cosaCucinoVuoto"));
    auto *vuoto = new QVBoxLayout(m_vuoto);
    vuoto->setContentsMargins(0, 40, 0, 0);
    auto *check = new QLabel(m_vuoto);
    check->setAlignment(Qt::AlignCenter);
    vuoto->addWidget(check);
    auto *niente = new QLabel(QStringLiteral("Niente in scadenza nella prossima settimana."), m_vuoto);
    niente->setObjectName(QStringLiteral("cosaCucinoNiente"));
    niente->setAlignment(Qt::AlignCenter);
    niente->setWordWrap(true);
    vuoto->addWidget(niente);
    m_column->addWidget(m_vuoto);

    m_testata = new QWidget(body);
    m_testata->setObjectName(QStringLiteral("cosaCucinoTestata"));
    auto *testata = new QHBoxLayout(m_testata);
    testata->setContentsMargins(0, 0, 0, 6);
    testata->setSpacing(12);
    auto *avatar = new QLabel(m_testata);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    testata->addWidget(avatar, 0, Qt::AlignTop);
    auto *testi = new QVBoxLayout;
    testi->setSpacing(2);
    auto *usa = new QLabel(QStringLiteral("Usa prima che scada"), m_testata);
    usa->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    testi->addWidget(usa);
    m_sottotitolo = new QLabel(m_testata);
    m_sottotitolo->setObjectName(QStringLiteral("cosaCucinoSottotitolo"));
    m_sottotitolo->setWordWrap(true);
    m_sottotitolo->setProperty("role", QStringLiteral("muted"));
    m_sottotitolo->setStyleSheet(fontSizeCss(12.5));
    testi->addWidget(m_sottotitolo);
    testata->addLayout(testi, 1);
    m_column->addWidget(m_testata);
    // The trailing stretch keeps the content at the top; render inserts the cards above it.
    m_column->addStretch(1);
    scroll->setWidget(page);

    // Colours that depend on the theme are set here and reapplied whenever the theme changes.
    onThemeChange(this, [this, check, niente, avatar] {
        setIconPixmap(check, QStringLiteral("check_circle"), successOf(this), 48);
        niente->setStyleSheet(QStringLiteral("color: %1;").arg(mutedOf(this).name()));
        m_errore->setStyleSheet(QStringLiteral("color: %1;").arg(dangerOf(this).name()));
        const QColor warning = warningOf(this);
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(rgbaCss(warning, 0.15)));
        setIconPixmap(avatar, QStringLiteral("restaurant_menu"), warning, 22);
    });

    ScaffoldArgs args;
    args.title = QStringLiteral("Cosa cucino");
    args.backgroundIcon = QStringLiteral("restaurant_menu");
    ContentScaffold::riempi(this, scroll, args);

    // Refreshing, by shortcut or by pull, does nothing until a provider is bound.
    const auto ricarica = [this] {
        if (m_provider)
            m_provider->reload();
    };
    connect(tastoAggiorna(this), &QShortcut::activated, this, ricarica);
    tiraPerAggiornare(scroll, ricarica);
    // Without a parent the provider cannot be found yet; event() retries the binding later.
    if (parent)
        bind();
    render();
}

bool CosaCucinoScreen::event(QEvent *event)
{
    // The binding is retried on each reparent or show until a provider is found; after that, each
    // show notifies the provider.
    if (!m_provider && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    if (m_provider && event->type() == QEvent::Show)
        m_provider->mostrato();
    return QWidget::event(event);
}

void CosaCucinoScreen::bind()
{
    m_provider = IdeeRicetteProvider::of(this);
    if (!m_provider)
        return;
    // The provider is told to follow this screen, and every change it reports triggers a
    // re-render.
    m_provider->segui(this);
    connect(m_provider, &StateHolder::changed, this, &CosaCucinoScreen::render);
    render();
}

void CosaCucinoScreen::render()
{
    const Loader<HaccpApi::IdeeRicette> *loader = m_provider ? &m_provider->valore() : nullptr;
    // An error is shown only once loading has finished; during a reload after a failure, the
    // spinner shows instead. Data counts only when no error is being shown.
    const bool errore = loader && loader->hasError() && !loader->isLoading();
    const bool dati = loader && loader->hasData() && !errore;
    m_attesa->setVisible(!errore && !dati);
    m_errore->setVisible(errore);
    if (errore)
        m_errore->setText(QStringLiteral("Idee non caricate: ") + ApiClient::errMessage(loader->error()));
    // With no data the list is empty, so any existing cards are removed below.
    const QList<IdeaRicetta> idee = dati ? loader->data()->idee : QList<IdeaRicetta>();
    m_vuoto->setVisible(dati && idee.isEmpty());
    m_testata->setVisible(dati && !idee.isEmpty());
    if (dati)
        m_sottotitolo->setText(sottotitoloIdee(loader->data()->inScadenza));
    // Cards already shown for the same ideas stay (and keep the focus).
    bool uguali = m_carte.size() == idee.size();
    for (qsizetype i = 0; uguali && i < idee.size(); ++i)
        uguali = m_carte.at(i)->idea() == idee.at(i);
    if (uguali)
        return;
    qDeleteAll(m_carte);
    m_carte.clear();
    QWidget *body = m_testata->parentWidget();
    // Cards go directly after the header and keep the order of the ideas.
    const int dopo = m_column->indexOf(m_testata) + 1;
    for (qsizetype i = 0; i < idee.size(); ++i) {
        auto *carta = new CartaIdea(idee.at(i), body);
        // The card is captured so each click opens the idea that card holds.
        connect(carta, &CartaIdea::aperta, this, [this, carta] { spawn(apriRicetta(this, carta->idea())); });
        m_column->insertWidget(dopo + int(i), carta);
        m_carte.append(carta);
    }
}

} // namespace haccp
