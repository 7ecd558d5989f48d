/*
 * Runs the guided tour as a layer over the window, driven by a TourState index found among the
 * widget's ancestors. The step list comes from a fixed table, filtered by whether the signed-in
 * user can manage. When the index or the user changes, rebuild fills the bubble and shows the
 * layer; on a new index, vai routes to the step's page. misura then finds the control carrying the
 * step's "tourKey" on the next event-loop turn and again after a timer, and placeBubble and
 * paintEvent follow that rectangle. While shown, an application-wide event filter holds the
 * keyboard; chiudi clears the index, routes to "/home" and gives the focus back.
 */
#include "features/onboarding/tour_guidato.h"

#include "core/auth/auth_controller.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_shell.h"
#include "widgets/stile.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace haccp {

namespace {

// Order is the tour's order. The trailing fields are ramo, suMenu, soloTitolare, soloDipendente
// and chiavePagina. Of the two "Il menu" entries, only one survives filtering: a manager gets 7
// steps (Home, Pulizie, Temperature, Storico, Menu, Dipendenti, Configurazione) and anyone else
// gets 5 (the first four plus the other Menu).
const QList<Tappa> &tabella()
{
    // Built once, on the first call, and shared by every overlay.
    static const QList<Tappa> steps = {
        {QStringLiteral("Home"),
         QStringLiteral("Il quadro del giorno: cosa è da fare, cosa è in ritardo, le anomalie aperte. Si parte sempre da qui."),
         QStringLiteral("/home"), 0},
        {QStringLiteral("Pulizie: come si fa"),
         QStringLiteral("In alto vedi quante pulizie mancano oggi. Apri quella da fare, spunta ogni voce man mano che la fai, poi "
                        "«Salva pulizia»: resta scritto chi l'ha fatta e a che ora."),
         QStringLiteral("/checklist"), 1},
        {QStringLiteral("Temperature: come si registra"),
         QStringLiteral("Premi «Registra», scegli il frigorifero, scrivi i gradi e conferma. Se sei fuori dai limiti si apre "
                        "un'anomalia: la prendi in carico e la chiudi quando rientra."),
         QStringLiteral("/temperature"), 2},
        {QStringLiteral("Storico"),
         QStringLiteral("Tutto quello che è stato registrato, giorno per giorno: è il registro da mostrare in un controllo. Da qui "
                        "si stampa o si esporta."),
         QStringLiteral("/history"), 4},
        {QStringLiteral("Il menu"),
         QStringLiteral("Da qui si arriva a tutto il resto: la gestione dei dipendenti, la configurazione, questa guida, e l'uscita."),
         std::nullopt, std::nullopt, true, true, false},
        {QStringLiteral("Il menu"), QStringLiteral("Da qui si torna alla home, si riapre questa guida e si esce dall'account."),
         std::nullopt, std::nullopt, true, false, true},
        {QStringLiteral("I dipendenti"),
         QStringLiteral("Qui inviti chi lavora con te: nome ed email, e il pulsante «Invita». Ricevono una mail, scelgono la "
                        "password ed entrano: registrano temperature e pulizie a nome loro. Loro non vedono questa pagina né la "
                        "configurazione."),
         QStringLiteral("/admin/users"), std::nullopt, false, true, false, kChiaveTourInvita},
        {QStringLiteral("Configurazione"),
         QStringLiteral("Frigoriferi e limiti, checklist e voci, stampante: tutto si cambia qui, e solo il titolare può farlo. "
                        "Quello che hai appena impostato è già qui dentro."),
         QStringLiteral("/config"), std::nullopt, false, true, false},
    };
    return steps;
}

} // namespace

TourState *TourState::of(const QWidget *context)
{
    return findAbove<TourState>(context);
}

void avviaTour(const QWidget *context)
{
    // With no TourState above the context the call does nothing; otherwise the index set to 0
    // reaches every connected overlay through its changed signal.
    if (TourState *tour = TourState::of(context))
        tour->set(0);
}

// The bubble's texts stay empty here; rebuild fills them once a step is shown.
TourOverlay::TourOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tourOverlay"));
    m_bubble = new QFrame(this);
    m_bubble->setObjectName(QStringLiteral("tourBolla"));
    m_bubble->setAttribute(Qt::WA_StyledBackground, true);
    auto *shadow = new QGraphicsDropShadowEffect(m_bubble);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_bubble->setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(m_bubble);
    column->setContentsMargins(18, 16, 18, 12);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    m_titolo = new QLabel(m_bubble);
    m_titolo->setObjectName(QStringLiteral("tourTitolo"));
    m_titolo->setWordWrap(true);
    head->addWidget(m_titolo, 1);
    m_contatore = new QLabel(m_bubble);
    m_contatore->setObjectName(QStringLiteral("tourContatore"));
    head->addWidget(m_contatore, 0, Qt::AlignTop);
    column->addLayout(head);
    m_testo = new QLabel(m_bubble);
    m_testo->setObjectName(QStringLiteral("tourTesto"));
    m_testo->setWordWrap(true);
    column->addWidget(m_testo);
    auto *buttons = new QHBoxLayout;
    m_chiudi = new QPushButton(QStringLiteral("Chiudi"), m_bubble);
    m_chiudi->setObjectName(QStringLiteral("tourChiudi"));
    m_chiudi->setFlat(true);
    buttons->addWidget(m_chiudi);
    buttons->addStretch(1);
    m_indietro = new QPushButton(QStringLiteral("Indietro"), m_bubble);
    m_indietro->setObjectName(QStringLiteral("tourIndietro"));
    m_indietro->setFlat(true);
    buttons->addWidget(m_indietro);
    m_avanti = new QPushButton(m_bubble);
    m_avanti->setObjectName(QStringLiteral("tourAvanti"));
    m_avanti->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(m_avanti);
    column->addLayout(buttons);
    // A click leaves the focus on the button the keys were on, where its ring shows.
    for (QPushButton *b : {m_chiudi, m_indietro, m_avanti}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::TabFocus);
    }

    connect(m_chiudi, &QPushButton::clicked, this, &TourOverlay::chiudi);
    connect(m_indietro, &QPushButton::clicked, this, [this] {
        // "Indietro" does nothing at step 0 or with no tour running.
        if (m_state && m_state->value() && *m_state->value() > 0)
            m_state->set(*m_state->value() - 1);
    });
    connect(m_avanti, &QPushButton::clicked, this, [this] {
        if (!m_state || !m_state->value())
            return;
        // Past the last step the tour closes: for a manager at index 6, next is 7, which is not
        // below the 7 steps, so chiudi runs.
        const int next = *m_state->value() + 1;
        if (next >= tappe().size())
            chiudi();
        else
            m_state->set(next);
    });
    // A page shown by a step (or loading behind the tour) that takes the focus gives it back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Only a widget of this window outside the layer counts; the focus is pulled back to the
        // bubble button the keys act on.
        if (now && isVisible() && now->window() == window() && !contiene(now))
            bottoneDelFuoco()->setFocus(Qt::OtherFocusReason);
    });
    // Hidden until rebuild finds a valid index; bind may already succeed if the parent was passed
    // in.
    hide();
    bind();
}

TourOverlay::~TourOverlay()
{
    // The filter is installed on every show, so it is removed here in case the layer is destroyed
    // while shown.
    qApp->removeEventFilter(this);
}

QList<Tappa> TourOverlay::tappePer(bool canManage)
{
    QList<Tappa> out;
    for (const Tappa &t : tabella()) {
        // Steps marked for neither role are kept for both.
        if (canManage ? !t.soloDipendente : !t.soloTitolare)
            out.append(t);
    }
    return out;
}

QList<Tappa> TourOverlay::tappe() const
{
    // With no StateScope found, the user is treated as not managing, so the shorter list applies.
    bool canManage = false;
    if (m_scope) {
        const auto &user = m_scope->authController().state().user;
        canManage = user && user->canManage();
    }
    return tappePer(canManage);
}

bool TourOverlay::event(QEvent *event)
{
    // The TourState and StateScope are found through ancestors, so the lookup is retried each time
    // the layer is reparented.
    if (event->type() == QEvent::ParentChange)
        bind();
    // Only a shown layer rebuilds, so the bubble's style sheet picks up the new dark or light
    // colors.
    if (event->type() == QEvent::PaletteChange && isVisible())
        rebuild();
    return QWidget::event(event);
}

void TourOverlay::bind()
{
    // Binding happens once: after a TourState is found, later parent changes keep the first
    // connections.
    if (m_state || !parentWidget())
        return;
    m_state = TourState::of(this);
    m_scope = findAbove<StateScope>(this);
    if (!m_state)
        return;
    // The step list depends on the user, so an auth change rebuilds too; an index can then fall
    // out of range.
    connect(m_state, &StateHolder::changed, this, &TourOverlay::rebuild);
    if (m_scope) {
        connect(&m_scope->authController(), &StateHolder::changed, this, &TourOverlay::rebuild);
        // The timer gives each step a second measurement kMisuraDopoMs (350 ms) after the first.
        m_timer = m_scope->clock().createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &AppTimer::timeout, this, &TourOverlay::misura);
    }
    // A step's page may show after the two measurements: measured again once it does.
    if (AppRouter *router = AppRouter::of(this)) {
        connect(router, &AppRouter::locationChanged, this, [this] {
            // Only steps that target a control of their own page need this; menu and branch steps
            // are found on the shell.
            if (!m_tappa || !m_tappa->chiavePagina)
                return;
            QPointer<TourOverlay> self(this);
            // Deferred to the next event-loop turn so the newly routed page is in place before
            // measuring.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->misura();
            });
        });
    }
    rebuild();
}

void TourOverlay::rebuild()
{
    const std::optional<int> index = m_state ? m_state->value() : std::nullopt;
    // Forgetting the last index makes a tour reopened at the same step route and measure again.
    if (!index) {
        m_ultimaTappa.reset();
        m_tappa.reset();
        hide();
        return;
    }
    const QList<Tappa> steps = tappe();
    // Out of range happens when the list shrinks under the index, e.g. index 6 after the user
    // loses manage rights and only 5 steps remain; closing is deferred to the next event-loop turn
    // instead of happening inside this handler.
    if (*index < 0 || *index >= steps.size()) {
        m_tappa.reset();
        hide();
        QPointer<TourOverlay> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->chiudi();
        });
        return;
    }
    const Tappa tappa = steps[*index];
    m_tappa = tappa;
    const bool dark = isDarkContext(this);
    const QColor accent = accentOf(this);
    // Dark themes get a fixed card color; light ones the light theme's surface color.
    const QColor card = dark ? QColor(0xFF223130u) : themeColors(false).surface;
    m_bubble->setStyleSheet(QStringLiteral("QFrame#tourBolla { background: %1; border: 1.2px solid %2; border-radius: 16px; }"
                                           "QLabel#tourTitolo { font-size: 17px; font-weight: bold; }"
                                           "QLabel#tourContatore { font-size: 12px; color: %3; }"
                                           "QLabel#tourTesto { font-size: 14px; }")
                                .arg(card.name(), rgbaCss(accent, dark ? 0.7 : 0.25), mutedOf(this).name()));
    m_titolo->setText(tappa.titolo);
    // Shown one-based: index 2 of 7 steps reads "3 di 7".
    m_contatore->setText(QStringLiteral("%1 di %2").arg(*index + 1).arg(steps.size()));
    m_testo->setText(tappa.testo);
    m_indietro->setVisible(*index > 0);
    m_avanti->setText(*index == steps.size() - 1 ? QStringLiteral("Fine") : QStringLiteral("Avanti"));
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Being hidden before show() means the tour is opening; the focus held then is remembered,
    // unless it already sits inside the layer.
    const bool apre = isHidden();
    if (apre && !contiene(window()->focusWidget()))
        m_fuocoPrima = ricordaFuoco(window());
    show();
    raise();
    // Return presses "Avanti" from the start; the page behind keeps no key.
    if (apre)
        m_avanti->setFocus(Qt::OtherFocusReason);
    // Routing and measuring happen only when the index changes; a rebuild from an auth or palette
    // change at the same step keeps the measured target.
    if (m_ultimaTappa != index) {
        m_ultimaTappa = index;
        // Until measured, the backdrop is fully dimmed and the bubble sits at the bottom.
        m_bersaglio.reset();
        QPointer<TourOverlay> self(this);
        // The step is captured by value, so a later rebuild cannot change what this call routes
        // to.
        QTimer::singleShot(0, this, [self, tappa] {
            if (self)
                self->vai(tappa);
        });
    }
    // The texts just changed can change the bubble's height, so it is placed again.
    placeBubble();
    update();
}

void TourOverlay::vai(const Tappa &tappa)
{
    // Steps without a path (the menu ones) stay on the current page.
    if (tappa.percorso) {
        if (AppRouter *router = AppRouter::of(this))
            router->go(*tappa.percorso);
    }
    QPointer<TourOverlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->misura();
    });
    // The page may still be laying out after the first measurement; the timer measures once more.
    if (m_timer)
        m_timer->start(kMisuraDopoMs);
}

void TourOverlay::misura()
{
    // A late timer or deferred call after the tour hides keeps the old target.
    if (!m_tappa || !isVisible())
        return;
    QString key;
    // The key is picked in priority order: the menu key, then a branch key, then the page's own
    // control.
    if (m_tappa->suMenu)
        key = kChiaveTourMenu;
    else if (m_tappa->ramo)
        key = chiaveTourBranch(*m_tappa->ramo);
    else if (m_tappa->chiavePagina) {
        // Only on the page the step names: until the router shows it there is nothing to measure.
        const AppRouter *router = AppRouter::of(this);
        if (router && m_tappa->percorso && router->path() == *m_tappa->percorso)
            key = *m_tappa->chiavePagina;
    }
    std::optional<QRect> found;
    if (!key.isEmpty() && window()) {
        // The first visible, non-empty widget in the window carrying the key wins.
        const auto all = window()->findChildren<QWidget *>();
        for (QWidget *w : all) {
            if (w->property("tourKey").toString() != key || !w->isVisible() || w->size().isEmpty())
                continue;
            for (QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                    // Only the nearest enclosing scroll area scrolls, with a margin of the
                    // widget's own height so it ends up with room around it.
                    scroll->ensureWidgetVisible(w, 0, w->height());
                    break;
                }
            }
            // Mapped through global coordinates into this layer's coordinates, which paintEvent
            // and placeBubble use.
            found = QRect(mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
            break;
        }
        if (!found && m_tappa->suMenu)
            found = QRect(QPoint(4, 4), QPoint(56, 52)); // the page frame's drawer button
    }
    // No match leaves no target: full dim and the bubble at the bottom.
    m_bersaglio = found;
    placeBubble();
    update();
}

void TourOverlay::chiudi()
{
    // The focus goes back once the router is home, where the control it came from shows again.
    m_chiudendo = true;
    // rebuild, connected in bind, hides the layer once it sees no index.
    if (m_state)
        m_state->set(std::nullopt);
    if (AppRouter *router = AppRouter::of(this)) {
        // Closed over a full page: the shell built again for "/home" gives the focus back, once
        // it is shown, where it was before the tour.
        if (QWidget *focus = window()->focusWidget(); !router->inShell() && contiene(focus)) {
            // The remembered focus moves to the router, so the ridaiFuoco call below finds nothing
            // to restore.
            router->ricordaFuocoDelGuscio(std::exchange(m_fuocoPrima, {}));
            focus->clearFocus();
        }
        router->go(QStringLiteral("/home"));
    }
    m_chiudendo = false;
    ridaiFuoco();
}

bool TourOverlay::contiene(const QWidget *widget) const
{
    // Null is never contained.
    return widget && (widget == this || isAncestorOf(widget));
}

QPushButton *TourOverlay::bottoneDelFuoco() const
{
    // The window's focused child, whether or not the window is active.
    const QWidget *focus = window()->focusWidget();
    // Only a visible button counts, so with "Indietro" hidden at step 0 the keys fall back to
    // "Avanti".
    for (QPushButton *b : {m_chiudi, m_indietro, m_avanti}) {
        if (b == focus && b->isVisibleTo(this))
            return b;
    }
    return m_avanti;
}

void TourOverlay::ridaiFuoco()
{
    // The remembered focus is taken and cleared even when the checks below return early, so it is
    // used at most once.
    const FuocoPrima prima = std::exchange(m_fuocoPrima, {});
    // Only when the focus is still on the tour: focus moved elsewhere on purpose stays there.
    QWidget *focus = window()->focusWidget();
    if (!isHidden() || !contiene(focus))
        return;
    // The control gone with its page (a full page left): the shell built again gives it.
    if (!restituisciFuoco(prima))
        focus->clearFocus();
}

void TourOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Installed on the whole application so key events aimed at any widget of the window pass
    // through eventFilter first.
    qApp->installEventFilter(this);
}

void TourOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hide event also comes when an ancestor hides; the filter stays until the layer itself is
    // hidden.
    if (isHidden())
        qApp->removeEventFilter(this);
}

bool TourOverlay::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Events other than keys and shortcuts are not touched.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys of another window, or any key while the layer is hidden, go on as usual.
    if (!widget || !isVisible() || widget->window() != window())
        return false;
    // No shortcut fires while the tour is shown: the page's, nor the window's Escape that would
    // close the drawer behind it. The key comes as a key press instead.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // Keys already aimed at the bubble reach its buttons and keyPressEvent normally.
    if (contiene(widget))
        return false;
    // A key meant for the page behind (the focus nowhere, or not yet given back) acts on the tour.
    if (type == QEvent::KeyPress) {
        QPushButton *button = bottoneDelFuoco();
        button->setFocus(Qt::OtherFocusReason);
        // The same event is handed to the chosen button, then swallowed; key releases from outside
        // are swallowed without being forwarded.
        QCoreApplication::sendEvent(button, event);
    }
    event->accept();
    return true;
}

void TourOverlay::keyPressEvent(QKeyEvent *event)
{
    // A held Escape closes once, not again on each repeat.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat())
        chiudi();
    // Whatever the buttons leave stops here, short of the page.
    event->accept();
}

void TourOverlay::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

bool TourOverlay::focusNextPrevChild(bool next)
{
    // Qt asks this when the tour hides with the focus on it.
    if (isHidden()) {
        // During chiudi the focus stays put; chiudi calls ridaiFuoco itself after routing home.
        if (!m_chiudendo)
            ridaiFuoco();
        return true;
    }
    // Tab and Shift+Tab go round the bubble's buttons only, in the order they are shown.
    const QList<QPushButton *> giro = {m_chiudi, m_indietro, m_avanti};
    const auto n = giro.size();
    qsizetype at = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (giro.at(i) == window()->focusWidget())
            at = i;
    }
    // With no bubble button focused, the search starts at the end going forward (landing on
    // "Chiudi") or at the start going back (landing on "Avanti").
    if (at < 0)
        at = next ? n - 1 : 0;
    for (qsizetype step = 1; step <= n; ++step) {
        // With 3 buttons and "Avanti" (2) focused, Tab tries (2+1)%3 = 0, "Chiudi"; Shift+Tab from
        // "Chiudi" (0) tries (0+2)%3 = 2, "Avanti". Hidden or disabled buttons are skipped.
        QPushButton *b = giro.at((at + (next ? step : n - step)) % n);
        if (b->isVisibleTo(this) && b->isEnabled()) {
            b->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // True even when no button can take it, so Tab never moves the focus off the layer.
    return true;
}

QRect TourOverlay::bubbleGeometry() const
{
    return m_bubble->geometry();
}

void TourOverlay::placeBubble()
{
    const int w = width();
    const int h = height();
    // On wide layouts a target whose right edge is left of x 140 pushes the bubble's span to start
    // at 120, clear of it.
    const int left = m_bersaglio && m_bersaglio->right() + 1 < 140 && w >= kWideFrom ? 120 : 16;
    const int avail = std::max(0, w - left - 16);
    // At most 440 wide, centered in the span: for a width of 1000 and left 16, avail is 968 and
    // the bubble goes at x 16 + 264 = 280.
    const int bw = std::min(440, avail);
    m_bubble->setFixedWidth(bw);
    // The labels wrap, so the height is asked for the fixed width; sizeHint is the fallback when
    // no height-for-width is given.
    const int bh = m_bubble->heightForWidth(bw) > 0 ? m_bubble->heightForWidth(bw) : m_bubble->sizeHint().height();
    int y;
    // With no target the bubble sits 32 above the bottom; a target in the lower half gets the
    // bubble 16 above it, otherwise 16 below.
    if (!m_bersaglio)
        y = h - 32 - bh;
    else if (m_bersaglio->center().y() > h / 2.0)
        y = m_bersaglio->top() - 16 - bh;
    else
        y = m_bersaglio->bottom() + 1 + 16;
    m_bubble->setGeometry(left + (avail - bw) / 2, y, bw, bh);
}

void TourOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_tappa)
        placeBubble();
}

void TourOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkContext(this);
    // Dim alpha is 114 in dark themes and 158 in light ones.
    const QColor dim(0, 0, 0, int(255 * (dark ? 0.45 : 0.62)));
    QPainterPath all;
    all.addRect(rect());
    if (!m_bersaglio) {
        p.fillPath(all, dim);
        return;
    }
    const QRectF target(*m_bersaglio);
    QPainterPath hole;
    // The hole is 6 px larger than the target; a 35%-alpha, 8 px halo is drawn 9 px out, then a
    // 2.5 px accent line along the hole's edge.
    hole.addRoundedRect(target.adjusted(-6, -6, 6, 6), 14, 14);
    p.fillPath(all.subtracted(hole), dim);
    const QColor accent = accentOf(this);
    QColor halo = accent;
    halo.setAlphaF(0.35f);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(halo, 8));
    p.drawRoundedRect(target.adjusted(-9, -9, 9, 9), 17, 17);
    p.setPen(QPen(accent, 2.5));
    p.drawPath(hole);
}

// The backdrop takes every click and does nothing with it.
void TourOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

} // namespace haccp
