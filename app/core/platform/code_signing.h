#pragma once

#include <QString>

namespace haccp {

// The outcome of checking a file's code signature.
struct SignatureCheck {
    bool verified = false;
    // Why it was not verified, in Italian, for the error dialog and the log.
    QString reason;
};

// Decides whether a downloaded file may run: it must carry a valid signature with a trusted
// chain, issued to the same publisher as the running program. When the running program is not
// signed itself, nothing is verified.
class CodeSigning {
public:
    virtual ~CodeSigning() = default;
    // The running program itself carries a valid signature whose publisher can be read.
    [[nodiscard]] virtual SignatureCheck runningProgram() = 0;
    [[nodiscard]] virtual SignatureCheck samePublisher(const QString &filePath) = 0;
};

// Systems without a code-signature facility we trust: nothing downloaded is ever verified.
class UnverifiedCodeSigning final : public CodeSigning {
public:
    [[nodiscard]] SignatureCheck runningProgram() override;
    [[nodiscard]] SignatureCheck samePublisher(const QString &filePath) override;
};

#ifdef Q_OS_WIN
// Authenticode through WinVerifyTrust; the publisher is compared by the signer certificate's
// subject name.
class AuthenticodeSigning final : public CodeSigning {
public:
    [[nodiscard]] SignatureCheck runningProgram() override;
    [[nodiscard]] SignatureCheck samePublisher(const QString &filePath) override;
};
#endif

} // namespace haccp
