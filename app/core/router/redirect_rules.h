#pragma once

#include "models/user.h"

#include <QString>
#include <QUrlQuery>
#include <functional>
#include <optional>

namespace haccp {

// What the redirect rules read of the sign-in state at each evaluation.
struct RouterInputs {
    std::optional<User> user;
    // A platform administrator has chosen an environment in this run.
    bool ambienteScelto = false;

    bool operator==(const RouterInputs &) const = default;
};

// One evaluation of the rules for a path (without query) and its query: the location to go to,
// or none to stay.
using RedirectRule = std::function<std::optional<QString>(const QString &path, const QUrlQuery &query,
                                                          const RouterInputs &inputs)>;

[[nodiscard]] std::optional<QString> redirectRule(const QString &path, const QUrlQuery &query,
                                                  const RouterInputs &inputs);

// Paths that lead on by themselves once the rules let them through ("/apertura" → "/expiry").
[[nodiscard]] std::optional<QString> routeRedirect(const QString &path);

struct RedirectOutcome {
    QString location;
    int redirects = 0;
    // More redirects in a row than allowed: `location` is where it stopped.
    bool tooMany = false;
};

inline constexpr int kMaxRedirects = 5;

// Follows the rules (and the route redirects) from `location`, normalised first, until one says
// stay.
[[nodiscard]] RedirectOutcome resolveRedirects(const QString &location, const RouterInputs &inputs,
                                               const RedirectRule &rule = redirectRule);

// The location with its path in one form: no empty segments, no trailing "/" ("/config/" and
// "//config" are "/config"; "" is "/"). Query and fragment are kept as they are.
[[nodiscard]] QString normalizeLocation(const QString &location);

// Splits a location into its path and its query.
[[nodiscard]] QString locationPath(const QString &location);
[[nodiscard]] QUrlQuery locationQuery(const QString &location);

} // namespace haccp
