/*
 * Parses multipart/form-data bodies by hand. headerParams splits a header value into lower-cased
 * keys and their values. formParts walks the body from one boundary delimiter to the next, keeping
 * each part's Content-Disposition parameters and its raw bytes, and formPart picks one part by
 * name. Any structural mismatch makes formParts give up on the whole body rather than return the
 * parts read so far.
 */
#include "multipart.h"

namespace devserver {

// The parameters of a header value such as: form-data; name="photo"; filename="a;b.jpg".
QHash<QByteArray, QByteArray> headerParams(const QByteArray &value)
{
    QHash<QByteArray, QByteArray> params;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        // Separators and blanks are skipped first, so ";;" or a trailing ";" produces an empty
        // key, which is then not stored.
        while (i < n && (value[i] == ';' || value[i] == ' ' || value[i] == '\t'))
            ++i;
        const qsizetype keyStart = i;
        // A key ends at '=' or at ';', so a bare word such as form-data is stored as a key with an
        // empty value.
        while (i < n && value[i] != '=' && value[i] != ';')
            ++i;
        const QByteArray key = value.mid(keyStart, i - keyStart).trimmed().toLower();
        QByteArray val;
        if (i < n && value[i] == '=') {
            ++i;
            if (i < n && value[i] == '"') {
                // A quoted value runs to the next quote, so semicolons inside it stay in the
                // value: filename="a;b.jpg" gives a;b.jpg. An unclosed quote takes the rest of the
                // text.
                const qsizetype end = value.indexOf('"', i + 1);
                val = value.mid(i + 1, (end < 0 ? n : end) - i - 1);
                i = end < 0 ? n : end + 1;
            } else {
                const qsizetype start = i;
                while (i < n && value[i] != ';')
                    ++i;
                val = value.mid(start, i - start).trimmed();
            }
        }
        if (!key.isEmpty())
            params.insert(key, val);
    }
    return params;
}

// The parts of a multipart/form-data body; none when it is not one.
std::optional<QList<FormPart>> formParts(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    // The boundary comes from the Content-Type's own parameters; boundary=xyz makes each part
    // start at "--xyz".
    const QByteArray boundary = headerParams(contentType).value("boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    QList<FormPart> parts;
    while (true) {
        pos += delimiter.size();
        // "--" right after a delimiter marks the closing one and ends the walk; anything other
        // than CRLF there means the body is malformed.
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return std::nullopt;
        FormPart part;
        // Splitting on '\n' leaves a trailing '\r' on each header line, which the trimmed() calls
        // drop. Only Content-Disposition is read; other part headers are ignored.
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition")
                part.disposition = headerParams(line.mid(colon + 1).trimmed());
        }
        const qsizetype dataStart = headersEnd + 4;
        // The data ends where CRLF plus the next delimiter begins, so that line break belongs to
        // the framing and not to the data; pos then points at the delimiter for the next round.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), dataStart);
        if (next < 0)
            return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        parts.append(part);
        pos = next + 2;
    }
}

const FormPart *formPart(const QList<FormPart> &parts, const QByteArray &name, bool file)
{
    for (const FormPart &part : parts) {
        // With file set, a field of the same name without a filename is skipped, so the first part
        // that carries a file is returned.
        if (part.disposition.value("name") == name && (!file || part.disposition.contains("filename")))
            return &part;
    }
    return nullptr;
}

} // namespace devserver
