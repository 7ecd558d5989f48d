#pragma once

#include "core/router/redirect_rules.h"
#include "core/utils/focus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QUrlQuery>
#include <functional>
#include <utility>

namespace haccp {

// What a route's page is built from.
struct RouteMatch {
    QString location;
    QString path;
    QUrlQuery query;
    QHash<QString, QString> params;

    // A path parameter read as a whole number; 0 when it is not one.
    [[nodiscard]] qint64 intParam(const QString &name) const;
    // A query parameter read as a whole number; none when absent or not one.
    [[nodiscard]] std::optional<qint64> intQuery(const QString &name) const;
};

struct RouteDef {
    // "/fornitori/:id": a segment starting with ':' matches any one segment.
    QString pattern;
    // Shell branch of the route, -1 for pages outside the shell.
    int branch = -1;
    // For a child route, the pattern of its parent, whose page lies beneath it.
    QString parent;
    std::function<QWidget *(const RouteMatch &)> build;
};

// A stack of pages: the root one holds the shell or a page outside it, each shell branch has its own.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(int branch, QWidget *parent = nullptr);

    struct Entry {
        QPointer<QWidget> page;
        // The location a route page was built for; empty for pages pushed by hand.
        QString location;
        // Where the focus was when the page was pushed: where it goes back when the page goes.
        FuocoPrima fuocoPrima;
    };

    [[nodiscard]] int branch() const { return m_branch; }
    [[nodiscard]] int depth() const { return int(m_entries.size()); }
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    [[nodiscard]] QWidget *top() const { return m_entries.isEmpty() ? nullptr : m_entries.last().page.data(); }
    // The location of the topmost route page.
    [[nodiscard]] QString routeLocation() const;

    void push(QWidget *page, const QString &location = {});
    void popTop();
    void truncate(int depth);

    // The navigator that holds `context`, or none.
    [[nodiscard]] static Navigator *of(const QWidget *context);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    int m_branch;
    QList<Entry> m_entries;
};

// Every screen is reached through this router: the route table, the redirect rules, the shell with
// its eight branches (each keeping its own pages) and the pages pushed on top.
class AppRouter : public QObject {
    Q_OBJECT
public:
    static constexpr int kBranchCount = 8;
    static inline const QString kInitialLocation = QStringLiteral("/home");

    // Wraps the branches' container into the shell's view.
    using ShellBuilder = std::function<QWidget *(AppRouter &router, QWidget *branches)>;

    explicit AppRouter(QList<RouteDef> routes, QObject *parent = nullptr);
    ~AppRouter() override;

    // The router placed on the window that holds `context`, or none.
    [[nodiscard]] static AppRouter *of(const QWidget *context);
    // Branch roots, in branch order.
    [[nodiscard]] static const QStringList &branchRoots();

    // The root navigator: what the application shows.
    [[nodiscard]] Navigator *rootNavigator() const { return m_root; }
    void setShellBuilder(ShellBuilder builder) { m_shellBuilder = std::move(builder); }
    void setRedirectRule(RedirectRule rule) { m_rule = std::move(rule); }

    [[nodiscard]] const RouterInputs &inputs() const { return m_inputs; }
    // New sign-in state: the rules are applied again to where the user is.
    void setInputs(RouterInputs inputs);
    void refresh();

    // Goes to a location (path and query), switching branch when it belongs to another one.
    void go(const QString &location);
    // Shows a branch as it was left (its first route when never shown).
    void goBranch(int index);

    [[nodiscard]] QString location() const { return m_location; }
    [[nodiscard]] QString path() const { return locationPath(m_location); }
    // The shell's branch shown, -1 when the shell is not shown.
    [[nodiscard]] int currentBranch() const { return m_branch; }
    [[nodiscard]] bool inShell() const { return m_branches; }
    [[nodiscard]] Navigator *branchNavigator(int index) const;
    [[nodiscard]] QString errorText() const { return m_error; }

    // Pages that are not routes: on the navigator nearest to `context`, or on the root one.
    void push(QWidget *page, const QWidget *context);
    void pushRoot(QWidget *page);
    [[nodiscard]] bool canPop(const QWidget *context) const;
    void pop(const QWidget *context);

    // A back gesture or key: closes what is open, pops, or follows the back guards. False when the
    // back is left to the platform.
    bool back();

    // For a shell built again once a full page opened from the old one has left with the focus
    // inside: where the focus was in the old shell when the page opened. Empty otherwise; given once.
    [[nodiscard]] FuocoPrima prendiFuocoDaRendere() { return std::exchange(m_fuocoDaRendere, {}); }
    // Where the focus was in the shell before a layer over every page (the guided tour) took it
    // and full pages replaced the shell meanwhile: the shell built again gives it back there.
    void ricordaFuocoDelGuscio(FuocoPrima prima) { m_fuocoGuscio = std::move(prima); }

signals:
    void locationChanged(const QString &location);
    void branchChanged(int index);

private:
    struct Found {
        const RouteDef *route = nullptr;
        RouteMatch match;
    };
    [[nodiscard]] Found find(const QString &location) const;
    [[nodiscard]] const RouteDef *byPattern(const QString &pattern) const;
    void showError(const QString &text, const QString &location);
    void showTopLevel(const Found &found);
    void showInBranch(const Found &found);
    void ensureShell();
    void clearRoot();
    void setLocation(const QString &location);
    void setBranch(int index);
    void popNavigator(Navigator *navigator);

    QList<RouteDef> m_routes;
    RedirectRule m_rule = redirectRule;
    RouterInputs m_inputs;
    ShellBuilder m_shellBuilder;
    QPointer<Navigator> m_root;
    QPointer<QStackedWidget> m_branches;
    QString m_location;
    QString m_error;
    int m_branch = -1;
    // Where the focus was in the shell when a full page replaced it, and what of it is to be given
    // to the shell built again.
    FuocoPrima m_fuocoGuscio;
    FuocoPrima m_fuocoDaRendere;
};

} // namespace haccp
