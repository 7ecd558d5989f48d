/*
 * Turns the sender part of a delivery note into values that can be compared. normalizzaNome
 * lowercases a company name, blanks out the company forms matched by one shared pattern, keeps
 * letters a–z, digits and six accented vowels, and folds every other run of characters into a
 * single blank. pulisciPartitaIva reduces a VAT number to upper-case letters and digits, and
 * partitaIvaCoerente builds on it to check length, digits and check digit.
 */
#include "features/ricevimento/intestazione_bolla.h"

#include <QRegularExpression>

namespace haccp {

namespace {

// The company forms, written with or without dots and blanks between their letters.
const QRegularExpression &societa()
{
    // Built on first use and shared by every call. The lookarounds on both ends stop a form from
    // matching inside a longer word, so the "spa" in "spazio" stays.
    static const QRegularExpression re(
        QStringLiteral("(?<![a-z])(?:s\\s*\\.?\\s*r\\s*\\.?\\s*l\\s*\\.?(?:\\s*s\\.?)?|s\\s*\\.?\\s*p\\s*\\.?\\s*a\\s*\\.?"
                       "|s\\s*\\.?\\s*n\\s*\\.?\\s*c\\s*\\.?|s\\s*\\.?\\s*a\\s*\\.?\\s*s\\s*\\.?"
                       "|soc(?:iet[aà])?\\.?\\s*(?:coop(?:erativa)?|agricola|semplice)"
                       "|coop\\.?\\s*(?:a\\s*r\\.?\\s*l\\.?)?|ditta|&\\s*c\\.?)(?![a-z])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool carattereDelNome(QChar c)
{
    static const QString accentate = QStringLiteral("àèéìòù");
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || accentate.contains(c);
}

} // namespace

QString LettoreIntestazione::normalizzaNome(const QString &testo)
{
    QString s = testo.toLower();
    // Each form becomes a blank rather than nothing, so the words on either side of it stay apart.
    s.replace(societa(), QStringLiteral(" "));
    QString out;
    out.reserve(s.size());
    bool blank = false;
    // A run of characters outside the name set gives one blank only: "a.-b" gives "a b".
    for (const QChar c : std::as_const(s)) {
        if (carattereDelNome(c)) {
            out.append(c);
            blank = false;
        } else if (!blank) {
            out.append(u' ');
            blank = true;
        }
    }
    // Drops the blanks that a leading or trailing form, or leading punctuation, leaves behind.
    return out.simplified();
}

QString LettoreIntestazione::pulisciPartitaIva(const QString &testo)
{
    QString out;
    for (const QChar c : testo.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    }
    // Only a leading IT is removed: "it 012" becomes "IT012" and then "012".
    return out.startsWith(QLatin1String("IT")) ? out.mid(2) : out;
}

bool LettoreIntestazione::partitaIvaCoerente(const QString &testo)
{
    const QString piva = pulisciPartitaIva(testo);
    if (piva.size() != 11)
        return false;
    for (const QChar c : piva) {
        if (c < u'0' || c > u'9')
            return false;
    }
    int somma = 0;
    for (int i = 0; i < 10; ++i) {
        int cifra = piva.at(i).unicode() - u'0';
        // Positions counted from 1: the even ones are doubled.
        if (i % 2 == 1) {
            cifra *= 2;
            if (cifra > 9)
                cifra -= 9;
        }
        somma += cifra;
    }
    // The outer % 10 turns a sum that is a multiple of 10 into a check digit of 0 rather than 10.
    // Example: for "0123456789" the even digits give 20 and the doubled odd ones give 2+6+1+5+9 =
    // 23, so the sum is 43 and the check digit is 7.
    return (10 - somma % 10) % 10 == piva.at(10).unicode() - u'0';
}

} // namespace haccp
