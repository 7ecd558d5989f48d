/*
 * Declares the class that holds the installation's settings in a Preferences store it borrows and
 * does not own. Each setting has a fixed key string, a synchronous reader with its own default and
 * an asynchronous writer. One key, the token, is listed as secret so that it goes to the
 * credential store. The defaults for the server address come from the build unless the caller
 * passes its own.
 */
#pragma once

#include "models/user.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class Preferences;

// What belongs to this installation rather than to the venue. Readers are synchronous and never
// fail; writers complete when the store has taken the value and pass its failures on.
class AuthStorage {
public:
    // These strings are the stored names; renaming one leaves values saved under the old name
    // unread.
    static inline const QString kServerBase = QStringLiteral("server_base");
    static inline const QString kJwtToken = QStringLiteral("jwt_token");
    static inline const QString kCurrentUser = QStringLiteral("current_user");
    static inline const QString kSelectedEnvId = QStringLiteral("selected_env_id");
    static inline const QString kDarkMode = QStringLiteral("dark_mode");
    static inline const QString kTourDaFare = QStringLiteral("tour_da_fare");
    static inline const QString kNiimbotEnabled = QStringLiteral("niimbot_enabled");
    static inline const QString kNiimbotDeviceId = QStringLiteral("niimbot_device_id");
    static inline const QString kNiimbotDeviceName = QStringLiteral("niimbot_device_name");
    static inline const QString kNiimbotLabelW = QStringLiteral("niimbot_label_w");
    static inline const QString kNiimbotLabelH = QStringLiteral("niimbot_label_h");
    static inline const QString kNiimbotLabelType = QStringLiteral("niimbot_label_type");
    static inline const QString kNiimbotDensity = QStringLiteral("niimbot_density");
    static inline const QString kPrinterAgentEnabled = QStringLiteral("printer_agent_enabled");

    // Keys kept in the credential store rather than in the preferences file.
    static QSet<QString> secretKeys() { return QSet<QString>{kJwtToken}; }

    // The build's settings: default backend address and the legacy ones it replaces.
    static QString buildDefaultServerBase();
    // Used only as default arguments of the constructor below.
    static QStringList buildLegacyServerBases();

    // Any address and legacy list can be passed in place of the build's own.
    explicit AuthStorage(Preferences &prefs, QString defaultServerBase = buildDefaultServerBase(),
                         QStringList legacyServerBases = buildLegacyServerBases());

    // Not const, unlike the other readers: it may write the default address over a legacy one.
    [[nodiscard]] QString serverBase();
    [[nodiscard]] std::optional<QString> token() const;
    [[nodiscard]] std::optional<User> user() const;
    [[nodiscard]] std::optional<qint64> selectedEnvironmentId() const;
    [[nodiscard]] QString darkMode() const;
    [[nodiscard]] bool tourDaFare() const;
    [[nodiscard]] bool niimbotEnabled() const;
    [[nodiscard]] bool printerAgentEnabled() const;
    [[nodiscard]] std::optional<QString> niimbotDeviceId() const;
    [[nodiscard]] std::optional<QString> niimbotDeviceName() const;
    [[nodiscard]] int niimbotLabelW() const;
    [[nodiscard]] int niimbotLabelH() const;
    [[nodiscard]] int niimbotLabelType() const;
    [[nodiscard]] int niimbotDensity() const;

    QCoro::Task<> setServerBase(QString value);
    QCoro::Task<> setToken(QString token);
    QCoro::Task<> clearToken();
    QCoro::Task<> setUser(User user);
    QCoro::Task<> setSelectedEnvironmentId(std::optional<qint64> id);
    QCoro::Task<> setDarkMode(QString mode);
    QCoro::Task<> setTourDaFare(bool value);
    QCoro::Task<> setNiimbotEnabled(bool value);
    QCoro::Task<> setPrinterAgentEnabled(bool value);
    QCoro::Task<> setNiimbotDevice(QString id, QString name);
    QCoro::Task<> setNiimbotLabel(int widthMm, int heightMm);
    QCoro::Task<> setNiimbotLabelType(int type);
    QCoro::Task<> setNiimbotDensity(int density);

    // The store this object reads and writes, handed out for callers that need other keys.
    [[nodiscard]] Preferences &preferences() { return m_prefs; }
    [[nodiscard]] const QString &defaultServerBase() const { return m_defaultServerBase; }

private:
    // Reads an integer key, falling back to the given value when it is absent; the label and
    // density readers go through it.
    int intOr(const QString &key, int fallback) const;

    // A reference: the Preferences object must outlive this one.
    Preferences &m_prefs;
    QString m_defaultServerBase;
    // Compared against the stored address after its trailing slashes are removed, so entries
    // should be written without them.
    QStringList m_legacyServerBases;
};

} // namespace haccp
