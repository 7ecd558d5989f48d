/*
 * Signature answers come from the test's fields: an unsigned running program fails every check,
 * and otherwise a file passes when signAll is set or its file name is listed. The process fake
 * records each start and reports the configured success.
 */
#include "support/fake_code_signing.h"

#include <QFileInfo>

namespace haccp::test {

SignatureCheck FakeCodeSigning::runningProgram()
{
    if (!selfSigned)
        return {false, QStringLiteral("il programma installato non è firmato")};
    return {true, {}};
}

SignatureCheck FakeCodeSigning::samePublisher(const QString &filePath)
{
    // Every path is recorded, even when the running program itself is unsigned.
    checked.append(filePath);
    if (!selfSigned)
        return runningProgram();
    // Only the file name is lowercased, so entries in signedNames must be lowercase to match.
    if (signAll || signedNames.contains(QFileInfo(filePath).fileName().toLower()))
        return {true, {}};
    return {false, QStringLiteral("il file non è firmato")};
}

bool FakeProcessControl::startDetached(const QString &program, const QStringList &arguments)
{
    started.append({program, arguments});
    return startSucceeds;
}

} // namespace haccp::test
