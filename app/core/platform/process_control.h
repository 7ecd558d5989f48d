#pragma once

#include <QString>
#include <QStringList>

namespace haccp {

// The running process and the programs it starts.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Starts `program` on its own, outliving this process; false when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    // Full path of the running executable.
    [[nodiscard]] virtual QString executablePath() const = 0;
    [[nodiscard]] virtual qint64 processId() const = 0;
    // Ends the application with that exit code.
    virtual void exit(int code) = 0;
};

class QtProcessControl final : public ProcessControl {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
    [[nodiscard]] QString executablePath() const override;
    [[nodiscard]] qint64 processId() const override;
    void exit(int code) override;
};

} // namespace haccp
