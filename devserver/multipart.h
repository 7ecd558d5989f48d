#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>

namespace devserver {

struct FormPart {
    QHash<QByteArray, QByteArray> disposition; // "name", "filename"
    QByteArray data;
};

// The parameters of a header value such as: form-data; name="photo"; filename="a;b.jpg".
[[nodiscard]] QHash<QByteArray, QByteArray> headerParams(const QByteArray &value);

// The parts of a multipart/form-data body; none when it is not one.
[[nodiscard]] std::optional<QList<FormPart>> formParts(const QByteArray &contentType, const QByteArray &body);

// The first part named `name`; with `file`, only one that carries a file name.
[[nodiscard]] const FormPart *formPart(const QList<FormPart> &parts, const QByteArray &name, bool file = false);

} // namespace devserver
