/*
 * Holds the signed-in user as the backend describes it, with role checks based on exact string
 * comparison of role.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace haccp {

struct User {
    qint64 id = 0;
    QString email;
    QString name;
    QString role = QStringLiteral("dipendente");
    std::optional<qint64> environmentId;
    std::optional<QString> environmentName;
    std::optional<QString> environmentSlug;
    bool onboardingDone = false;
    bool isActive = true;
    bool deveCambiarePassword = false;

    // Throws ParseError when a value has the wrong kind.
    static User fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;

    // A manager or a super admin can manage. Any other role, including a differently cased
    // "Manager", cannot.
    [[nodiscard]] bool canManage() const { return isSuperAdmin() || isManager(); }
    [[nodiscard]] bool isManager() const { return role == QLatin1String("manager"); }
    [[nodiscard]] bool isSuperAdmin() const { return role == QLatin1String("super_admin"); }
    // Returns a copy with the must-change-password flag cleared and leaves this object unchanged.
    [[nodiscard]] User conPasswordScelta() const
    {
        User copy = *this;
        copy.deveCambiarePassword = false;
        return copy;
    }

    bool operator==(const User &) const = default;
};

} // namespace haccp
