/*
 * Maps location strings to pages and keeps the widget stacks in line with them. go resolves
 * redirects and finds the first matching route. It then either replaces the root navigator's
 * content with a full page, or builds a shell holding one navigator per branch and shows the route
 * in its branch, with its parent route's page beneath it. Each navigator entry keeps its page, its
 * location and the focus held before the push, so popping can restore focus. back closes the
 * highest open overlay first, then pops a page, then heads Home.
 */
#include "core/router/app_router.h"

#include "core/router/window_lookup.h"

#include <QDebug>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

namespace {

// The location stored for the shell's entry on the root navigator; ensureShell compares the first
// entry against it to tell that the shell is already shown.
const QString kShellKey = QStringLiteral("\x01shell");

// Empty segments are ignored, so '/a//b/' matches '/a/b'. A pattern segment starting with ':'
// captures the percent-decoded path segment under the rest of its name: pattern '/x/:id' with path
// '/x/42' gives id = '42'. params is written only on a match.
bool matchPattern(const QString &pattern, const QString &path, QHash<QString, QString> &params)
{
    const QStringList want = pattern.split(u'/', Qt::SkipEmptyParts);
    const QStringList have = path.split(u'/', Qt::SkipEmptyParts);
    if (want.size() != have.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':'))
            found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        else if (want[i] != have[i])
            return false;
    }
    params = found;
    return true;
}

// Each ':name' segment becomes its value, or an empty string when params lacks it, and empty
// segments are kept: '/a/:id' with id = '7' gives '/a/7'.
QString fillPattern(const QString &pattern, const QHash<QString, QString> &params)
{
    QStringList parts = pattern.split(u'/');
    for (auto &part : parts) {
        if (part.startsWith(u':'))
            part = params.value(part.mid(1));
    }
    return parts.join(u'/');
}

// Trims the text, then parses it in base 10; text that is empty, not a number, or out of qint64
// range gives nullopt.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Shown for an address that matches no route, or that keeps redirecting.
QWidget *errorPage(AppRouter *router, const QString &text, const QString &location)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("routerErrorPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    auto *title = new QLabel(text, page);
    title->setObjectName(QStringLiteral("routerErrorText"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    title->setAlignment(Qt::AlignCenter);
    auto *where = new QLabel(location, page);
    where->setProperty("role", QStringLiteral("muted"));
    where->setAlignment(Qt::AlignCenter);
    where->setTextFormat(Qt::PlainText);
    auto *home = new QPushButton(QStringLiteral("Torna alla Home"), page);
    home->setObjectName(QStringLiteral("routerErrorHome"));
    home->setProperty("variant", QStringLiteral("filled"));
    QObject::connect(home, &QPushButton::clicked, router, [router] { router->go(QStringLiteral("/home")); });
    layout->addWidget(title);
    layout->addWidget(where);
    layout->addSpacing(12);
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

// A missing or non-numeric parameter reads as 0.
qint64 RouteMatch::intParam(const QString &name) const
{
    return wholeNumber(params.value(name)).value_or(0);
}

// Gives nullopt when the item is absent or when its fully decoded value is not a whole number.
std::optional<qint64> RouteMatch::intQuery(const QString &name) const
{
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return wholeNumber(query.queryItemValue(name, QUrl::FullyDecoded));
}

Navigator::Navigator(int branch, QWidget *parent) : QStackedWidget(parent), m_branch(branch)
{
    setObjectName(branch < 0 ? QStringLiteral("rootNavigator") : QStringLiteral("branchNavigator%1").arg(branch));
}

// Scans from the top down, skipping pages pushed without a location, so the result is the newest
// route the stack stands for.
QString Navigator::routeLocation() const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (!it->location.isEmpty())
            return it->location;
    }
    return {};
}

// The focus is recorded before the page is added, while the old page is still current, so popTop
// can give it back.
void Navigator::push(QWidget *page, const QString &location)
{
    FuocoPrima prima = ricordaFuoco(window());
    addWidget(page);
    m_entries.append({page, location, std::move(prima)});
    setCurrentWidget(page);
}

void Navigator::popTop()
{
    if (m_entries.isEmpty())
        return;
    const Entry entry = m_entries.takeLast();
    // The focus inside the page that goes (or nowhere) goes back to the control that pushed it; Qt
    // would hand it to the first control of the page beneath, or past it to the window's first.
    QWidget *focus = window()->focusWidget();
    const bool ridare = !focus || (entry.page && (focus == entry.page || entry.page->isAncestorOf(focus)));
    // The page beneath becomes current before the old one is removed, so QStackedWidget does not
    // choose a page of its own.
    if (auto *below = top())
        setCurrentWidget(below);
    if (entry.page) {
        removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
    }
    if (ridare && isVisible())
        restituisciFuoco(entry.fuocoPrima);
}

bool Navigator::focusNextPrevChild(bool next)
{
    // Qt asks this when the focused control is hidden, disabled or going away (a list built again,
    // a button busy): its next stop may lie past the page, on the navigation. The focus stays in
    // the page: its next control there, else the nearest container still shown.
    QWidget *focus = window()->focusWidget();
    QWidget *page = currentWidget();
    // Steps in only when the focused control is inside the current page and can no longer hold
    // focus; otherwise Qt's usual chain applies.
    if (!focus || !page || !page->isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled()))
        return QStackedWidget::focusNextPrevChild(next);
    // First choice: the nearest tabbable, shown and enabled control in the chain that is still
    // inside the page. The walk stops when it leaves the page or comes back around.
    for (QWidget *w = focus;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == focus || !page->isAncestorOf(w))
            break;
        if (w->isVisible() && w->isEnabled() && !w->focusProxy() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Fallback: the closest shown and enabled ancestor, up to and including the page itself.
    for (QWidget *w = focus->parentWidget(); w; w = w->parentWidget()) {
        if (w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (w == page)
            break;
    }
    return QStackedWidget::focusNextPrevChild(next);
}

// Pops one entry at a time, so every page goes through popTop's focus and deletion handling; a
// depth of 0 empties the stack.
void Navigator::truncate(int depth)
{
    while (int(m_entries.size()) > depth)
        popTop();
}

Navigator *Navigator::of(const QWidget *context)
{
    return enclosing<Navigator>(context);
}

AppRouter::AppRouter(QList<RouteDef> routes, QObject *parent)
    : QObject(parent), m_routes(std::move(routes)), m_root(new Navigator(-1))
{
}

// Deletes the root only while no widget owns it; once the root has a parent, the parent deletes
// it.
AppRouter::~AppRouter()
{
    if (m_root && !m_root->parent())
        delete m_root;
}

AppRouter *AppRouter::of(const QWidget *context)
{
    return findAbove<AppRouter>(context);
}

// Entry i is where branch i starts when goBranch finds nothing shown in it; entry 0, '/home', is
// the branch that back treats as Home.
const QStringList &AppRouter::branchRoots()
{
    static const QStringList roots = {
        QStringLiteral("/home"),    QStringLiteral("/checklist"), QStringLiteral("/temperature"),
        QStringLiteral("/expiry"),  QStringLiteral("/history"),   QStringLiteral("/documents"),
        QStringLiteral("/merce"),   QStringLiteral("/cosa-cucino"),
    };
    return roots;
}

Navigator *AppRouter::branchNavigator(int index) const
{
    if (!m_branches || index < 0 || index >= m_branches->count())
        return nullptr;
    return static_cast<Navigator *>(m_branches->widget(index));
}

// Equal inputs do nothing; otherwise the current location is resolved again, because redirects
// depend on the inputs.
void AppRouter::setInputs(RouterInputs inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    // A shell of another session (or of the one ending now) is no place to give the focus back to.
    m_fuocoGuscio = {};
    refresh();
    // Cleared again so that a focus recorded while this refresh left the shell does not outlive
    // the change.
    m_fuocoGuscio = {};
}

void AppRouter::refresh()
{
    if (!m_location.isEmpty())
        go(m_location);
}

// Routes are tried in list order and the first match wins, so between patterns with the same
// number of segments the more specific one must come first. Routes without a builder never match.
AppRouter::Found AppRouter::find(const QString &location) const
{
    Found found;
    const QString path = locationPath(location);
    for (const auto &route : m_routes) {
        QHash<QString, QString> params;
        if (route.build && matchPattern(route.pattern, path, params)) {
            found.route = &route;
            found.match = RouteMatch{location, path, locationQuery(location), params};
            return found;
        }
    }
    return found;
}

const RouteDef *AppRouter::byPattern(const QString &pattern) const
{
    for (const auto &route : m_routes) {
        if (route.pattern == pattern)
            return &route;
    }
    return nullptr;
}

// Redirects are resolved before matching, and the location recorded is the one reached after them.
// Too many redirects, or no matching route, brings up the error page instead.
void AppRouter::go(const QString &location)
{
    const RedirectOutcome outcome = resolveRedirects(location, m_inputs, m_rule);
    if (outcome.tooMany) {
        showError(QStringLiteral("Troppi reindirizzamenti"), location);
        return;
    }
    const Found found = find(outcome.location);
    if (!found.route) {
        showError(QStringLiteral("Pagina non trovata"), outcome.location);
        return;
    }
    m_error.clear();
    if (found.route->branch >= 0)
        showInBranch(found);
    else
        showTopLevel(found);
    setLocation(outcome.location);
}

// Returns to where the branch was left, or to its root when nothing is shown there yet; an index
// out of range is ignored.
void AppRouter::goBranch(int index)
{
    if (index < 0 || index >= kBranchCount)
        return;
    const Navigator *nav = branchNavigator(index);
    const QString where = nav ? nav->routeLocation() : QString();
    go(where.isEmpty() ? branchRoots().at(index) : where);
}

// The shell page, if one is shown, is popped with everything else, so the branch pointer is reset
// and no branch stays current.
void AppRouter::clearRoot()
{
    m_root->truncate(0);
    m_branches = nullptr;
    setBranch(-1);
}

// Replaces everything with the error page and records the failing location, so it stays the
// current one.
void AppRouter::showError(const QString &text, const QString &location)
{
    qWarning().noquote() << QStringLiteral("Router: %1: %2").arg(text, location);
    clearRoot();
    m_error = text;
    m_root->push(errorPage(this, text, location), location);
    setLocation(location);
}

// A full page that is already shown for this location is kept, not rebuilt. Leaving the shell
// records where its focus was, so a later ensureShell can give it back.
void AppRouter::showTopLevel(const Found &found)
{
    const auto &entries = m_root->entries();
    if (!entries.isEmpty() && entries.first().location == found.match.location)
        return;
    if (m_branches)
        m_fuocoGuscio = ricordaFuoco(m_root->window());
    clearRoot();
    m_root->push(found.route->build(found.match), found.match.location);
}

// An existing shell is reused. Otherwise a new stack with one empty navigator per branch is built,
// and the shell builder wraps it when one is set.
void AppRouter::ensureShell()
{
    const auto &entries = m_root->entries();
    if (m_branches && !entries.isEmpty() && entries.first().location == kShellKey)
        return;
    // A full page left with the focus inside: the new shell gives it back where it was in the old.
    const QWidget *page = m_root->top();
    const QWidget *focus = m_root->window()->focusWidget();
    // The saved shell focus is handed over only when the focus was on the full page being left, or
    // nowhere. std::exchange empties m_fuocoGuscio, so it is used once at most.
    m_fuocoDaRendere = page && (!focus || page == focus || page->isAncestorOf(focus)) ? std::exchange(m_fuocoGuscio, {}) : FuocoPrima{};
    clearRoot();
    auto *branches = new QStackedWidget;
    branches->setObjectName(QStringLiteral("shellBranches"));
    for (int i = 0; i < kBranchCount; ++i)
        branches->addWidget(new Navigator(i, branches));
    m_branches = branches;
    QWidget *shell = m_shellBuilder ? m_shellBuilder(*this, branches) : branches;
    m_root->push(shell, kShellKey);
}

// The branch keeps its longest run of matching locations from the bottom up and rebuilds only what
// follows. For example, with ['/h', '/h/5'] shown and ['/h', '/h/7'] wanted, common is 1: '/h/5'
// is popped and '/h/7' is built. When every wanted location is already there and only pages
// without a location lie above them, nothing changes.
void AppRouter::showInBranch(const Found &found)
{
    ensureShell();
    // The pages this location stands for: a child route lies over its parent's page.
    QList<std::pair<const RouteDef *, RouteMatch>> wanted;
    if (!found.route->parent.isEmpty()) {
        if (const RouteDef *parent = byPattern(found.route->parent)) {
            const QString location = fillPattern(parent->pattern, found.match.params);
            // The parent's match reuses the child's parameters, so a parameter named in the parent
            // pattern but missing from the child's comes out as an empty segment.
            wanted.append({parent, RouteMatch{location, location, {}, found.match.params}});
        }
    }
    wanted.append({found.route, found.match});

    Navigator *nav = branchNavigator(found.route->branch);
    const auto &have = nav->entries();
    int common = 0;
    while (common < have.size() && common < wanted.size() && have[common].location == wanted[common].second.location)
        ++common;
    const bool same = common == wanted.size()
                      && std::all_of(have.begin() + common, have.end(), [](const auto &e) { return e.location.isEmpty(); });
    if (!same) {
        nav->truncate(common);
        for (qsizetype i = common; i < wanted.size(); ++i)
            nav->push(wanted[i].first->build(wanted[i].second), wanted[i].second.location);
    }
    m_branches->setCurrentWidget(nav);
    setBranch(found.route->branch);
}

void AppRouter::setLocation(const QString &location)
{
    if (location == m_location)
        return;
    m_location = location;
    emit locationChanged(location);
}

void AppRouter::setBranch(int index)
{
    if (index == m_branch)
        return;
    m_branch = index;
    emit branchChanged(index);
}

// Pushes onto the navigator that encloses context, or onto the root when there is none. The page
// has no location, so routeLocation skips it.
void AppRouter::push(QWidget *page, const QWidget *context)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    (nav ? nav : m_root.data())->push(page);
}

void AppRouter::pushRoot(QWidget *page)
{
    m_root->push(page);
}

bool AppRouter::canPop(const QWidget *context) const
{
    const Navigator *nav = Navigator::of(context);
    return nav && nav->depth() > 1;
}

void AppRouter::pop(const QWidget *context)
{
    Navigator *nav = Navigator::of(context);
    if (nav && nav->depth() > 1)
        popNavigator(nav);
}

// After a pop in the branch on screen, the location falls back to the route now on top; a pop in
// the root or in a hidden branch leaves it unchanged.
void AppRouter::popNavigator(Navigator *nav)
{
    nav->popTop();
    if (nav->branch() >= 0 && nav->branch() == m_branch) {
        const QString where = nav->routeLocation();
        if (!where.isEmpty())
            setLocation(where);
    }
}

namespace {

// A page with unsaved input may hold a back to ask first (its invokable "trattieniIndietro"
// answers true when it does).
bool trattieneIndietro(QWidget *page)
{
    if (!page || page->metaObject()->indexOfMethod("trattieniIndietro()") < 0)
        return false;
    bool held = false;
    QMetaObject::invokeMethod(page, "trattieniIndietro", Qt::DirectConnection, Q_RETURN_ARG(bool, held));
    return held;
}

} // namespace

// Returns false when nothing here handled the back. In order: the shown widget with the highest
// positive 'closesOnBack' level is dismissed; a root stack above one page pops; a lone full page
// follows its 'backTarget'; the current branch pops; any branch other than Home goes Home.
bool AppRouter::back()
{
    // Whatever is open above the pages closes first: sheets, then drawers.
    if (m_root && m_root->window()) {
        QWidget *best = nullptr;
        int bestLevel = 0;
        const auto candidates = m_root->window()->findChildren<QWidget *>();
        for (QWidget *w : candidates) {
            const int level = w->property("closesOnBack").toInt();
            if (level > bestLevel && w->isVisible()) {
                best = w;
                bestLevel = level;
            }
        }
        if (best) {
            QMetaObject::invokeMethod(best, "dismiss");
            return true;
        }
    }
    if (m_root->depth() > 1) {
        if (!trattieneIndietro(m_root->top()))
            popNavigator(m_root);
        // Held or not, the back counts as handled, so a page that asks first keeps it from going
        // any further.
        return true;
    }
    if (!m_branches) {
        QWidget *page = m_root->top();
        const QString target = page ? page->property("backTarget").toString() : QString();
        if (target.isEmpty())
            return false;
        go(target);
        return true;
    }
    if (Navigator *nav = branchNavigator(m_branch); nav && nav->depth() > 1) {
        if (!trattieneIndietro(nav->top()))
            popNavigator(nav);
        return true;
    }
    // A back may leave the shell only from Home; elsewhere it leads Home.
    if (m_branch != 0) {
        goBranch(0);
        return true;
    }
    return false;
}

} // namespace haccp
