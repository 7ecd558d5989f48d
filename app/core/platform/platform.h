#pragma once

#include "core/platform/clock.h"
#include "core/platform/secret_store.h"

#include <QString>
#include <functional>
#include <memory>

namespace haccp {

// The platform services the application needs. The host fills it with the real ones,
// tests with fakes; the application never reaches the platform any other way.
struct Platform {
    Clock *clock = nullptr;
    SecretStore *secrets = nullptr;
    // Folder of the log and the preferences file; created when missing.
    QString appSupportDir;
    QString documentsDir;
    QString tempDir;
    // Whether the system is set to a dark appearance.
    std::function<bool()> systemPrefersDark = [] { return false; };
};

// The real services of this machine; keeps them alive as long as it lives.
class SystemPlatform {
public:
    SystemPlatform();
    ~SystemPlatform();
    Platform &platform() { return m_platform; }

private:
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<SecretStore> m_secrets;
    Platform m_platform;
};

// Application-support folder: the roaming application data of the company and product.
QString systemAppSupportDir();
bool systemPrefersDarkAppearance();

inline constexpr auto kCompanyName = "NORVELLO S.R.L.";
inline constexpr auto kProductName = "Ulmavia - Autocontrollo HACCP";

} // namespace haccp
