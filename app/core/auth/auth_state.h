#pragma once

#include "models/user.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace haccp {

// Who is signed in, as the sign-in and registration forms and the router see it.
struct AuthState {
    bool isLoading = false;
    std::optional<User> user;
    // The sentence shown under the sign-in or registration form.
    std::optional<QString> error;
    // Counts the changes of environment in this run.
    int envTick = 0;

    // The fields a transition sets, by name: AuthState::Changes().isLoading(false).user(u).
    class Changes {
    public:
        Changes &isLoading(bool value)
        {
            m_isLoading = value;
            return *this;
        }
        Changes &user(User value)
        {
            m_user = std::move(value);
            return *this;
        }
        Changes &error(QString value)
        {
            m_error = std::move(value);
            return *this;
        }
        Changes &envTick(int value)
        {
            m_envTick = value;
            return *this;
        }

    private:
        friend struct AuthState;
        std::optional<bool> m_isLoading;
        std::optional<User> m_user;
        std::optional<QString> m_error;
        std::optional<int> m_envTick;
    };
    // Unnamed fields keep their value, except `error`, which is always replaced (by none when not
    // given), so every transition that sets no error clears the previous one. A user cannot be
    // removed this way: sign-out sets the signed-out state instead.
    [[nodiscard]] AuthState copyWith(const Changes &changes = Changes()) const
    {
        AuthState next = *this;
        if (changes.m_isLoading)
            next.isLoading = *changes.m_isLoading;
        if (changes.m_user)
            next.user = changes.m_user;
        next.error = changes.m_error;
        if (changes.m_envTick)
            next.envTick = *changes.m_envTick;
        return next;
    }

    [[nodiscard]] static AuthState signedOut() { return {}; }

    bool operator==(const AuthState &) const = default;
};

// The session the data belongs to: every change of user or environment makes a new one, and
// since the generation grows each time, two sessions of the same user and environment differ.
struct Sessione {
    std::optional<qint64> userId;
    std::optional<qint64> envId;
    int generation = 0;

    bool operator==(const Sessione &) const = default;
};

inline size_t qHash(const Sessione &s, size_t seed = 0)
{
    return qHashMulti(seed, s.userId.value_or(-1), s.userId.has_value(), s.envId.value_or(-1), s.envId.has_value(),
                      s.generation);
}

} // namespace haccp
