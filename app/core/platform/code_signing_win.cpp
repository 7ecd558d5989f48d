/*
 * Implements the Authenticode checks, on Windows only. trustFailure asks WinVerifyTrust, with
 * revocation checked over the whole chain, whether a file's signature is valid, and returns an
 * empty string on success or an Italian reason otherwise. signerSubject reads the signer
 * certificate's subject name as raw bytes. runningProgram checks the running program with both;
 * samePublisher first requires that, then checks the downloaded file and compares its subject
 * bytes with the program's.
 */
#include "core/platform/code_signing.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <string>

#include <windows.h>
// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

namespace haccp {

namespace {

std::wstring nativePath(const QString &path)
{
    // Made absolute and given native separators, since the Win32 calls take a full wide-character
    // path.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// A valid Authenticode signature whose chain leads to a trusted root and is not revoked.
QString trustFailure(const std::wstring &path)
{
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    // No dialog is shown to the user; the result comes only from the return value.
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // A second call with the close action frees the state held since the verify call; it runs
    // whatever the result was.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == ERROR_SUCCESS)
        return {};
    if (status == static_cast<LONG>(TRUST_E_NOSIGNATURE))
        return QStringLiteral("il file non è firmato");
    // Any other status is shown as eight hex digits with leading zeros, for example 0x800b0100.
    return QStringLiteral("firma non valida (codice 0x%1)").arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'));
}

// The DER-encoded subject name of the certificate that signed the file; empty when unreadable.
QByteArray signerSubject(const std::wstring &path)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    // Only embedded PKCS#7 signatures in binary form are read; if the query fails, nothing was
    // opened and the subject is empty.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &store, &message,
                          nullptr))
        return {};
    QByteArray subject;
    DWORD size = 0;
    // The first call only asks for the size, the second fills a buffer of that size.
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        QByteArray buffer(static_cast<qsizetype>(size), '\0');
        if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
            const auto *signer = reinterpret_cast<const CMSG_SIGNER_INFO *>(buffer.constData());
            CERT_INFO wanted{};
            wanted.Issuer = signer->Issuer;
            wanted.SerialNumber = signer->SerialNumber;
            // The signer's certificate is found in the signature's own store by issuer and serial
            // number.
            PCCERT_CONTEXT certificate = CertFindCertificateInStore(
                store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
            if (certificate) {
                const CERT_NAME_BLOB &name = certificate->pCertInfo->Subject;
                subject = QByteArray(reinterpret_cast<const char *>(name.pbData), static_cast<qsizetype>(name.cbData));
                CertFreeCertificateContext(certificate);
            }
        }
    }
    // Message and store are closed on every path that got past the query, whether or not a subject
    // was found.
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return subject;
}

} // namespace

SignatureCheck AuthenticodeSigning::runningProgram()
{
    const std::wstring self = nativePath(QCoreApplication::applicationFilePath());
    // A program whose own signature fails the trust check gives no publisher to compare against.
    if (!trustFailure(self).isEmpty())
        return {false, QStringLiteral("il programma installato non è firmato: impossibile verificare l'editore")};
    if (signerSubject(self).isEmpty())
        return {false, QStringLiteral("editore del programma installato non leggibile")};
    return {true, {}};
}

SignatureCheck AuthenticodeSigning::samePublisher(const QString &filePath)
{
    const SignatureCheck self = runningProgram();
    if (!self.verified)
        return self;
    // Read again here because runningProgram returns only a verdict, not the subject.
    const QByteArray publisher = signerSubject(nativePath(QCoreApplication::applicationFilePath()));

    const std::wstring file = nativePath(filePath);
    const QString failure = trustFailure(file);
    if (!failure.isEmpty())
        return {false, failure};
    // The subjects are compared byte for byte, as DER encodings, not as display names.
    if (signerSubject(file) != publisher)
        return {false, QStringLiteral("il file è firmato da un altro editore")};
    return {true, {}};
}

} // namespace haccp

#endif
