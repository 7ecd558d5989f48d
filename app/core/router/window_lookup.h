#pragma once

#include <QWidget>

namespace haccp {

// The application's shared objects (router, services, state) are children of the window or of
// one of the context's ancestors; this finds the nearest one of a kind.
template<typename T>
T *findAbove(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

// The nearest ancestor of `inside` (itself included) of type T, or none.
template<typename T>
T *enclosing(const QWidget *inside)
{
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *found = qobject_cast<T *>(const_cast<QWidget *>(w)))
            return found;
    }
    return nullptr;
}

} // namespace haccp
