/*
 * Converts the backend's user JSON into a User and back. fromJson reads each key through the
 * json_read helpers. Keys that are not optional fall back to the struct's own defaults. toJson
 * writes every field under the same snake_case keys it was read from.
 */
#include "models/user.h"

#include "models/json_read.h"

namespace haccp {

User User::fromJson(const QJsonObject &json)
{
    User u;
    u.id = json::integerOrZero(json, QStringLiteral("id"));
    u.email = json::text(json, QStringLiteral("email"));
    u.name = json::text(json, QStringLiteral("name"));
    // An absent role becomes "dipendente", the same default the struct declares.
    u.role = json::text(json, QStringLiteral("role"), QStringLiteral("dipendente"));
    u.environmentId = json::integer(json, QStringLiteral("environment_id"));
    u.environmentName = json::textOpt(json, QStringLiteral("environment_name"));
    u.environmentSlug = json::textOpt(json, QStringLiteral("environment_slug"));
    u.onboardingDone = json::boolean(json, QStringLiteral("onboarding_done"), false);
    u.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    // Read with trueOnly, not boolean, so no default value is passed here.
    u.deveCambiarePassword = json::trueOnly(json, QStringLiteral("deve_cambiare_password"));
    return u;
}

QJsonObject User::toJson() const
{
    // An empty optional is written as JSON null, so toJson always emits all ten keys and never
    // drops one.
    auto opt = [](const auto &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("name"), name},
        {QStringLiteral("role"), role},
        {QStringLiteral("environment_id"), opt(environmentId)},
        {QStringLiteral("environment_name"), opt(environmentName)},
        {QStringLiteral("environment_slug"), opt(environmentSlug)},
        {QStringLiteral("onboarding_done"), onboardingDone},
        {QStringLiteral("is_active"), isActive},
        {QStringLiteral("deve_cambiare_password"), deveCambiarePassword},
    };
}

} // namespace haccp
