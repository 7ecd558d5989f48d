#pragma once

#include "core/platform/code_signing.h"
#include "core/platform/process_control.h"

#include <QList>
#include <QSet>
#include <QStringList>

namespace haccp::test {

// Signatures decided by the test: the files whose names are listed carry the running program's
// signature; nothing else does.
class FakeCodeSigning final : public CodeSigning {
public:
    bool selfSigned = true;
    // File names (without their folder, compared without regard to case).
    QSet<QString> signedNames;
    // Every file is signed by the same publisher.
    bool signAll = false;
    QStringList checked;

    [[nodiscard]] SignatureCheck runningProgram() override;
    [[nodiscard]] SignatureCheck samePublisher(const QString &filePath) override;
};

// Records the programs it is asked to start and the exits, never starting or leaving anything.
class FakeProcessControl final : public ProcessControl {
public:
    struct Started {
        QString program;
        QStringList arguments;
    };
    QList<Started> started;
    QList<int> exits;
    bool startSucceeds = true;
    QString executable = QStringLiteral("C:/Programmi/Ulmavia/haccp.exe");
    qint64 pid = 4242;

    bool startDetached(const QString &program, const QStringList &arguments) override;
    [[nodiscard]] QString executablePath() const override { return executable; }
    [[nodiscard]] qint64 processId() const override { return pid; }
    void exit(int code) override { exits.append(code); }
};

} // namespace haccp::test
